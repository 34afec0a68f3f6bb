// The bytes as a scenario file loaded by the loader manager into the player's
// context, made once for the run; the scenes the input made are destroyed after
// each input. Textures, render textures and materials need the render system's
// managers, so the context starts on the GL render system in a window of its
// own: run under an X display (xvfb-run).
#include <cstdint>
#include <string>

#include "Coeur/Platform/zePlatformWindow.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/moxContext.h"
#include "zeFuzzPlayerWorld.h"
#include "zeFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZE::fuzz::zecPlayerWorld world("fuzz_scenario", "Kelvra scenario fuzzing");
    const std::wstring path = ZE::fuzz::writeInput("scenario.dpd", data, size);
    world.context()->getLoaderManager()->loadScenario(path, nullptr);
    world.context()->closeScenario();
    ZE::zePlatform::pumpMessages();
    return 0;
}
