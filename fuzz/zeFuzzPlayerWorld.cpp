#include "zeFuzzPlayerWorld.h"

#include <cstdio>
#include <cstdlib>

#include "Coeur/Error/zeExceptionManager.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Platform/zePlatformLibrary.h"
#include "src/moxContext.h"

namespace ZE {
namespace fuzz {

namespace zp = ZE::zePlatform;

zecPlayerWorld::zecPlayerWorld(const char* harness, const char* caption) : m_harness(harness) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') fail("needs an X display (run it under xvfb-run -a)");
    // Mesa's software driver keeps memory that only its own globals point to;
    // one more reference keeps it loaded when Ogre closes its display.
    zp::zesLibraryError error;
    zp::openLibraryFile("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", error);

    ZE::g_logListenerMask = 0;
    m_logStarted = ZE::startLogManager() == 0;
    zp::zesWindowDescription description;
    description.className = "Kelvra2";
    description.caption = caption;
    description.width = 320;
    description.height = 240;
    m_window = zp::createWindow(description);
    if (m_window == 0) fail("no window");
    zp::showWindow(m_window);
    zp::pumpMessages();
    m_context = MOX::createContext();
    m_context->currentSettings().width = description.width;
    m_context->currentSettings().height = description.height;
    if (m_context->initialize(m_window, m_window, false) != 0) fail("the context does not start");
    // The player's crash guard, which the start installs, would answer the
    // faults the fuzzer is to report.
    ZE::zecExceptionManager::stop();
}

zecPlayerWorld::~zecPlayerWorld() {
    m_context->shutdown();
    MOX::destroyContext();
    zp::destroyWindow(m_window);
    zp::pumpMessages();
    if (m_logStarted) ZE::stopLogManager();
}

void zecPlayerWorld::fail(const char* why) const {
    std::fprintf(stderr, "%s: %s\n", m_harness, why);
    std::exit(2);
}

}  // namespace fuzz
}  // namespace ZE
