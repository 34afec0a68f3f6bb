// The bytes as a scenario file loaded by the loader manager into the player's
// context, made once for the run; the scenes the input made are destroyed after
// each input. Textures, render textures and materials need the render system's
// managers, so the context starts on the GL render system in a window of its
// own: run under an X display (xvfb-run).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Coeur/Error/zeExceptionManager.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Platform/zePlatformLibrary.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/moxContext.h"
#include "zeFuzzSupport.h"

namespace {

namespace zp = ZE::zePlatform;

// The player's context on a window of 320 x 240. The log manager runs without
// listeners, so that every message is still formatted.
class World {
public:
    World() {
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
        description.caption = "Kelvra scenario fuzzing";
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
        // The player's crash guard, which the start installs, would answer the faults
        // the fuzzer is to report.
        ZE::zecExceptionManager::stop();
    }
    ~World() {
        m_context->shutdown();
        MOX::destroyContext();
        zp::destroyWindow(m_window);
        zp::pumpMessages();
        if (m_logStarted) ZE::stopLogManager();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    MOX::moxcContext* context() const { return m_context; }

private:
    [[noreturn]] static void fail(const char* why) {
        std::fprintf(stderr, "fuzz_scenario: %s\n", why);
        std::exit(2);
    }

    bool m_logStarted = false;
    zp::zeWindowHandle m_window = 0;
    MOX::moxcContext* m_context = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const std::wstring path = ZE::fuzz::writeInput("scenario.dpd", data, size);
    world.context()->getLoaderManager()->loadScenario(path, nullptr);
    world.context()->closeScenario();
    zp::pumpMessages();
    return 0;
}
