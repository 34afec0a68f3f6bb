// The bytes as the elements of one scene of a scenario, beside sound files the
// harness writes once (a WAV, the same with sizes that lie, bytes that are no
// sound): the sound serializer reads the "sound" elements with their files and
// attributes (streaming, loop, spatialisation, effects, capture), each sound
// made is played, written back and stopped, and the scene is closed with them.
// Runs the player's context in a window of its own: under an X display (xvfb-run).
#include <tinyxml.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Coeur/Platform/zePlatformWindow.h"
#include "Coeur/System/zeFile.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxSound.h"
#include "src/moxContext.h"
#include "zeFuzzPlayerWorld.h"
#include "zeFuzzSupport.h"

namespace {

std::string le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(static_cast<uint16_t>(v >> 16)); }

// A tenth of a second of mono 16-bit samples at 8000 Hz, its data size as given.
std::string wave(uint32_t declaredData) {
    std::string samples;
    for (int i = 0; i < 800; ++i) samples += le16(static_cast<uint16_t>((i % 20) * 1000));
    return "RIFF" + le32(36 + declaredData) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(16000) +
           le16(2) + le16(16) + "data" + le32(declaredData) + samples;
}

bool writeSoundFiles() {
    const std::string tone = wave(1600);
    const std::string lying = wave(0x7FFFFFF0);
    const std::string junk = "OggS not really";
    ZE::fuzz::writeInput("tone.wav", reinterpret_cast<const uint8_t*>(tone.data()), tone.size());
    ZE::fuzz::writeInput("lying.wav", reinterpret_cast<const uint8_t*>(lying.data()), lying.size());
    ZE::fuzz::writeInput("junk.ogg", reinterpret_cast<const uint8_t*>(junk.data()), junk.size());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZE::fuzz::zecPlayerWorld world("fuzz_sound_element", "Kelvra sound element fuzzing");
    static const bool written = writeSoundFiles();
    (void)written;
    const std::string scenario = "<kelvra version=\"1\"><scene name=\"sounds\">" +
                                 std::string(reinterpret_cast<const char*>(data), size) + "</scene></kelvra>";
    const std::wstring path = ZE::fuzz::writeInput(
        "sounds.dpd", reinterpret_cast<const uint8_t*>(scenario.data()), scenario.size());
    MOX::moxcContext* context = world.context();
    context->getLoaderManager()->loadScenario(path, nullptr);
    if (MOX::moxcScene* scene = context->getCurrentScene()) {
        std::vector<MOX::moxcObject*> sounds;
        scene->getObjectListByType(sounds, MOX::MOX_CLASS_SOUND, true, true, true);
        for (MOX::moxcObject* object : sounds) {
            auto* sound = static_cast<MOX::moxcSound*>(object);
            sound->play();
            TiXmlDocument document;
            MOX::moxcLoadingContext saving(context->getLoaderManager());
            saving.saveObject(&document, sound);
            sound->getTime();
            sound->stop();
        }
    }
    context->closeScenario();
    ZE::zePlatform::pumpMessages();
    return 0;
}
