/*
 * Plays generated tones through the real renderer and checks the recorded mix as well as the state
 * the sounds report. The render helper ties most tests together: it creates a renderer, publishes
 * it in g_soundRenderer, runs the test's body, and measures the mix only after the renderer is
 * gone. Playback runs in real time, serviced by the renderer's own thread, so the bodies sleep or
 * poll with a time limit. The last two tests manage the renderer themselves, to cover restarting
 * it and running without a device.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "Coeur/Sound/zeALSound.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "support/zeSoundTestSupport.h"
#include "Coeur/System/zeFile.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using namespace std::chrono_literals;
using Mix = std::map<std::string, double>;

// Widens byte by byte, which is right only for ASCII paths.
std::wstring wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// Frequency, length in milliseconds and format all go into the name, so different tones never
// share a fixture: 0.5 s at 1000 Hz is tone_1000_500.wav. Only wav files are given a sample size
// of 16 bits.
std::string tone(double seconds, int frequency, const char* kind = "wav") {
    const std::string name = "tone_" + std::to_string(frequency) + "_" + std::to_string(int(seconds * 1000)) + "." + kind;
    return test::soxFixture(name, std::string("-r 44100 -c 1") + (kind[0] == 'w' ? " -b 16" : ""),
                            "synth " + std::to_string(seconds) + " sine " + std::to_string(frequency));
}

// Runs the body with a fresh renderer as the process-wide one, closes the device
// (which completes the wave back-end's file) and measures what was played.
Mix render(const std::function<void(zecALSoundRenderer&)>& body, double from = 0.0, double to = 0.0) {
    {
        // Lives in an inner block so that its destructor runs before the mix is analysed; the file
        // is not complete until then.
        zecALSoundRenderer renderer;
        EXPECT_TRUE(renderer.isInitialized());
        if (!renderer.isInitialized()) return {};
        // The free functions createSound and destroySound work on this global, so it has to be set
        // while the body runs, and cleared before the renderer it points to is destroyed.
        g_soundRenderer = &renderer;
        body(renderer);
        g_soundRenderer = nullptr;
    }
    return test::analyzeMix(test::mixPath(), from, to);
}

// Gives false if the sound is still playing after 10 seconds. A paused sound counts as ended here
// too, since isPlaying is false for it.
bool waitForEnd(zecALSound* sound) {
    return test::waitUntil([&] { return !sound->isPlaying(); }, 10s);
}

TEST(ALSoundRendererTest, AWavPlayedOnceGivesItsToneForItsLengthThenSilence) {
    const Mix mix = render([](zecALSoundRenderer& renderer) {
        zecALSound* sound = renderer.createSound(L"beep", wide(tone(0.5, 1000)), false);
        // A failed ASSERT leaves only the lambda; render still clears the global and analyses the
        // mix.
        ASSERT_NE(sound, nullptr);
        ASSERT_TRUE(sound->play());
        EXPECT_TRUE(sound->isPlaying());
        EXPECT_TRUE(waitForEnd(sound));
        std::this_thread::sleep_for(300ms);  // silence after the sound
    });
    // The mono tone has to arrive in both output channels, each with its frequency, its length and
    // no gap.
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(mix.at("freq_" + std::to_string(c)), 1000.0, 5.0);
        EXPECT_NEAR(mix.at("end_" + std::to_string(c)) - mix.at("start_" + std::to_string(c)), 0.5, 0.03);
        EXPECT_LE(mix.at("gap_" + std::to_string(c)), 0.002);
    }
    // The body sleeps for 300 ms after the sound; asking for 200 ms of silence leaves room for
    // timing.
    EXPECT_GT(mix.at("seconds") - mix.at("end_0"), 0.2);
}

TEST(ALSoundRendererTest, LoopedSoundsPlayWithoutGaps) {
    struct Case {
        const char* name;
        std::string path;
        bool streaming;
        double frequency;
        // Long enough for many turns of the loop: 10 s of a 0.3 s file is about 33 and 2.5 s about
        // 8, so a gap at the seam would show in the mix.
        std::chrono::milliseconds played;
    } cases[] = {
        {"static wav", tone(0.3, 1000), false, 1000, 10000ms},
        {"streamed wav", tone(0.3, 1000), true, 1000, 2500ms},
        {"streamed ogg", tone(0.7, 440, "ogg"), true, 440, 2500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mix mix = render([&](zecALSoundRenderer& renderer) {
            zecALSound* sound = renderer.createSound(L"loop", wide(c.path), c.streaming);
            sound->setLoop(true);
            ASSERT_TRUE(sound->play());
            std::this_thread::sleep_for(c.played);
            EXPECT_TRUE(sound->isPlaying());
        });
        EXPECT_NEAR(mix.at("freq_0"), c.frequency, 5.0);
        // The sound is still looping when the renderer closes, so its length is set by the sleep,
        // less 0.2 s for starting and stopping.
        EXPECT_GT(mix.at("end_0") - mix.at("start_0"), c.played.count() / 1000.0 - 0.2);
        EXPECT_LE(mix.at("gap_0"), 0.005);
    }
}

TEST(ALSoundRendererTest, AStreamThatEndsIsRewoundAndPlaysAgainFromItsStart) {
    for (const char* kind : {"ogg", "wav"}) {
        SCOPED_TRACE(kind);
        render([&](zecALSoundRenderer& renderer) {
            zecALSound* sound = renderer.createSound(L"once", wide(tone(1.6, 440, kind)), true);
            ASSERT_TRUE(sound->load());
            // A stream reports no sample data of its own even when loaded, though the frequency is
            // already known.
            EXPECT_EQ(sound->getBufferDataSize(), 0);
            EXPECT_EQ(sound->getBufferFrequency(), 44100);
            ASSERT_TRUE(sound->play());
            // The 1.6 s tone leaves room to look in the middle: past 0.3 s but below 1.0 s, which
            // a clock counting decoded data ahead of the listener could exceed.
            EXPECT_TRUE(test::waitUntil([&] { return sound->getTime() > 0.3f; }, 5s));
            EXPECT_LT(sound->getTime(), 1.0f) << "the time is what is heard, not what is decoded";
            EXPECT_TRUE(waitForEnd(sound));
            EXPECT_FLOAT_EQ(sound->getTime(), 0.0f);
            // No rewind is needed before playing again, because reaching the end has already set
            // the time back to 0.
            ASSERT_TRUE(sound->play());
            EXPECT_TRUE(sound->isPlaying());
            EXPECT_LT(sound->getTime(), 0.5f);
            EXPECT_TRUE(waitForEnd(sound));
        });
    }
}

TEST(ALSoundRendererTest, ASourceOnTheListenersRightIsLouderOnTheRight) {
    const Mix mix = render([](zecALSoundRenderer& renderer) {
        zecALSound* sound = renderer.createSound(L"right", wide(tone(0.5, 440)), false);
        // Positive x is to the listener's right, which is channel 1 of the mix.
        sound->setPosition(5.0f, 0.0f, 0.0f);
        ASSERT_TRUE(sound->play());
        EXPECT_TRUE(waitForEnd(sound));
    });
    EXPECT_GT(mix.at("rms_1"), 2.0 * mix.at("rms_0"));
}

TEST(ALSoundRendererTest, GainScalesTheLevelAndPitchTheFrequency) {
    // Each setting needs a renderer of its own, since a mix is only measured after its renderer
    // has closed.
    auto play = [](float gain, float pitch) {
        return render([&](zecALSoundRenderer& renderer) {
            zecALSound* sound = renderer.createSound(L"tone", wide(tone(0.5, 440)), false);
            sound->setGain(gain);
            sound->setPitch(pitch);
            EXPECT_FLOAT_EQ(sound->getGain(), gain);
            EXPECT_FLOAT_EQ(sound->getPitch(), pitch);
            ASSERT_TRUE(sound->play());
            EXPECT_TRUE(waitForEnd(sound));
        });
    };
    const Mix full = play(1.0f, 1.0f);
    const Mix half = play(0.5f, 1.0f);
    const Mix high = play(1.0f, 2.0f);
    // Half the gain halves the amplitude and with it the RMS level. Pitch 2 doubles 440 Hz to 880
    // Hz and, because the samples are used up twice as fast, cuts 0.5 s to 0.25 s.
    EXPECT_NEAR(half.at("rms_0") / full.at("rms_0"), 0.5, 0.03);
    EXPECT_NEAR(high.at("freq_0"), 880.0, 6.0);
    EXPECT_NEAR(high.at("end_0") - high.at("start_0"), 0.25, 0.03);
}

TEST(ALSoundRendererTest, PauseResumesWherePausedAndPlayRestarts) {
    render([](zecALSoundRenderer& renderer) {
        for (bool streaming : {false, true}) {
            SCOPED_TRACE(streaming ? "stream" : "static");
            zecALSound* sound = renderer.createSound(L"long", wide(tone(3.0, 440)), streaming);
            ASSERT_TRUE(sound->play());
            EXPECT_TRUE(test::waitUntil([&] { return sound->getTime() > 0.4f; }, 5s));
            sound->pause();
            EXPECT_TRUE(sound->isPaused());
            EXPECT_FALSE(sound->isPlaying());
            // Above 0.4 s by now, which lets the checks below tell a resume, near this time, from
            // a restart, which falls below it.
            const float pausedAt = sound->getTime();
            ASSERT_TRUE(sound->play());
            EXPECT_TRUE(sound->isPlaying());
            EXPECT_GE(sound->getTime(), pausedAt - 0.05f);
            ASSERT_TRUE(sound->play());
            EXPECT_LT(sound->getTime(), pausedAt) << "play on a playing sound starts again";
            EXPECT_TRUE(sound->setTime(2.0f));
            EXPECT_NEAR(sound->getTime(), 2.0f, 0.1f);
            // From about 2 s, five seconds back would be negative; the jump stops at the start and
            // still reports success.
            EXPECT_TRUE(sound->jump(-5.0f));
            EXPECT_LT(sound->getTime(), 0.1f);
            EXPECT_TRUE(sound->stop());
            EXPECT_FALSE(sound->isPlaying());
            renderer.destroySound(sound);
        }
    });
}

TEST(ALSoundRendererTest, KeepsItsListOfSounds) {
    render([](zecALSoundRenderer& renderer) {
        zecALSound* created = renderer.createSound(L"a", wide(tone(2.0, 440)), true);
        // The test owns this sound and only lends it to the renderer, so it has to be detached
        // before the renderer could delete it.
        auto owned = std::make_unique<zecALSound>(wide(tone(0.5, 1000)), L"b");
        renderer.addSound(owned.get());
        EXPECT_EQ(renderer.getSoundCount(), 2);
        EXPECT_EQ(renderer.getSound(0), created);
        EXPECT_EQ(renderer.getSound(1), owned.get());
        EXPECT_EQ(renderer.getSound(2), nullptr);
        // The first argument of createSound is not what findSound looks for: L"a" gives null
        // although that sound is in the list at index 0.
        EXPECT_EQ(renderer.findSound(L"a"), nullptr);
        zecALSound stranger;
        // A sound that is not in the list is left alone. This one is on the stack, so deleting it
        // would be an error.
        renderer.destroySound(&stranger);
        EXPECT_EQ(renderer.getSoundCount(), 2);
        renderer.detachSound(owned.get());
        renderer.detachSound(nullptr);
        EXPECT_EQ(renderer.getSoundCount(), 1);
        EXPECT_TRUE(owned->play()) << "a detached sound stays usable";
        owned->stop();
        // A stream deleted while the renderer thread services it.
        ASSERT_TRUE(created->play());
        EXPECT_TRUE(test::waitUntil([&] { return created->getTime() > 0.2f; }, 5s));
        // The free function reaches the renderer through g_soundRenderer and also removes the
        // sound from its list, as the count shows.
        destroySound(created);
        EXPECT_EQ(renderer.getSoundCount(), 0);
        EXPECT_NE(createSound(L"c", wide(tone(0.5, 1000)), false), nullptr);
        EXPECT_EQ(renderer.getSoundCount(), 1);
    });
}

TEST(ALSoundRendererTest, PredefinedEffectsByName) {
    render([](zecALSoundRenderer& renderer) {
        ASSERT_TRUE(renderer.isEfxAvailable());
        EXPECT_EQ(renderer.getDistanceModel(), AL_INVERSE_DISTANCE_CLAMPED);
        zecALSound* sound = renderer.createSound(L"fx", wide(tone(0.5, 440)), false);
        struct Case {
            const char* name;
            bool applied;
        } cases[] = {
            {"CHORUS", true},   {"echo", true}, {"REVERB_PRESET_HANGAR", true}, {"reverb_preset_chapel", true},
            {"REVERB_PRESET_CAVE", false}, {"REVERB", false}, {"BOGUS", false}, {"NULL", true},
        };
        // Case does not matter, but a reverb needs its full preset name: REVERB alone is refused.
        // The name NULL is accepted, and an unknown name returns false without stopping the sound
        // from playing later.
        for (const Case& c : cases) EXPECT_EQ(sound->setPredefinedFx(c.name), c.applied) << c.name;
        sound->clearEffect();
        EXPECT_TRUE(sound->play());
    });
}

TEST(ALSoundRendererTest, BrokenFilesFailAloneAndArchivedFilesPlayFromACopy) {
    test::ScopedTempDir dir;
    test::writeWholeFile(dir.file("broken.wav"), "RIFF\x10\0\0\0WAVEdata\xff\xff\xff\x7f");
    test::writeWholeFile(dir.file("broken.ogg"), "OggS and nothing else");
    // Zipped from inside the directory, so the entry is plain Tone.wav and sounds.zip/Tone.wav
    // finds it.
    test::runCommand("cp " + test::shellQuote(tone(0.5, 1000)) + " " + test::shellQuote(dir.file("Tone.wav")) +
                     " && cd " + test::shellQuote(dir.path()) + " && zip -q sounds.zip Tone.wav");
    render([&](zecALSoundRenderer& renderer) {
        for (const char* name : {"broken.wav", "broken.ogg", "missing.wav"}) {
            SCOPED_TRACE(name);
            zecALSound* still = renderer.createSound(L"s", dir.wfile(name), false);
            // A static sound reads its file in load, so a bad file fails there and play fails with
            // it. A stream reports success for both and simply ends at once, so callers cannot
            // detect a bad file from its return values.
            EXPECT_FALSE(still->load());
            EXPECT_FALSE(still->play());
            zecALSound* stream = renderer.createSound(L"t", dir.wfile(name), true);
            EXPECT_TRUE(stream->load()) << "a stream that cannot be read loads and plays nothing";
            EXPECT_EQ(stream->getBufferSize(), 0);
            EXPECT_TRUE(stream->play());
            EXPECT_TRUE(waitForEnd(stream));
        }
        zecALSound* archived = renderer.createSound(L"z", dir.wfile("sounds.zip/Tone.wav"), false);
        ASSERT_TRUE(archived->isTemporaryCopy());
        // Kept as a copy of the string because the sound is destroyed before the last check needs
        // the path.
        const std::wstring copy = archived->getPath();
        EXPECT_NE(copy.find(L"/_kv_"), std::wstring::npos);
        EXPECT_TRUE(isFile(copy));
        EXPECT_TRUE(archived->play());
        // 0.5 s at 44100 samples a second and 2 bytes a sample is 44100 bytes.
        EXPECT_EQ(archived->getBufferDataSize(), 44100);
        renderer.destroySound(archived);
        // The temporary file belongs to the sound and goes away with it.
        EXPECT_FALSE(isFile(copy));
    });
}

TEST(ALSoundRendererTest, InitialisesOnceAndAgainAfterShutdown) {
    zecALSoundRenderer renderer;
    ASSERT_TRUE(renderer.isInitialized());
    ALCcontext* context = renderer.getContext();
    // A second initialize changes nothing: the same context means that no device was opened again
    // and existing sounds stay valid.
    renderer.initialize();
    EXPECT_EQ(renderer.getContext(), context);
    renderer.createSound(L"a", wide(tone(0.5, 440)), false);
    renderer.shutdown();
    EXPECT_FALSE(renderer.isInitialized());
    EXPECT_EQ(renderer.getSoundCount(), 0) << "shutdown deletes the sounds";
    // Shutting down twice is allowed, and the renderer can be started again afterwards, with its
    // thread running.
    renderer.shutdown();
    renderer.initialize();
    EXPECT_TRUE(renderer.isInitialized());
    EXPECT_TRUE(renderer.isRunning());
}

TEST(ALSoundRendererTest, WithoutADeviceNothingPlaysAndNothingFails) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, so it starts without the threads and audio state that earlier tests left in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Set before the child starts, which inherits it.
    setenv(test::kNoDeviceVariable, "1", 1);
    // The checks run in the child, so their outcome comes back as the exit code, 0 when all hold.
    // Without a device createSound gives null and the listener gain stays at 1.0 after being set,
    // whereas the distance model is remembered.
    EXPECT_EXIT(
        {
            zecALSoundRenderer renderer;
            g_soundRenderer = &renderer;
            bool fine = !renderer.isInitialized() && !renderer.isRunning() &&
                        renderer.createSound(L"a", wide(tone(0.5, 440)), false) == nullptr &&
                        createSound(L"b", L"x.wav", true) == nullptr && !isAudioCaptureSupported();
            renderer.setListenerGain(0.5f);
            renderer.setDistanceModel(AL_LINEAR_DISTANCE);
            fine = fine && renderer.getListenerGain() == 1.0f && renderer.getDistanceModel() == AL_LINEAR_DISTANCE;
            renderer.shutdown();
            g_soundRenderer = nullptr;
            std::exit(fine ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The variable would otherwise stay set in this process and leave later tests without a
    // device.
    unsetenv(test::kNoDeviceVariable);
}

}  // namespace
}  // namespace ZE
