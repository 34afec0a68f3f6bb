/*
 * Drives the renderer's capture mix in real time and checks the blocks it hands back. The fixture
 * sets the time base, publishes its own renderer in g_soundRenderer and borrows that renderer's
 * capture output as the mix. Data reaches the mix through sounds that have it as their recording
 * listener, or directly through append and mixAtNow, and it is taken only once the mix has been
 * started. Finished quarter-second blocks come back through readBlocks. They are then checked
 * sample by sample, or written as a WAV and measured by outside tools.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Coeur/Sound/zeALSound.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "Coeur/Sound/zeAudioCapture.h"
#include "Coeur/System/zeTimeBase.h"
#include "support/zeLogCapture.h"
#include "support/zeSoundTestSupport.h"
#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using namespace std::chrono_literals;

// Widens byte by byte, which gives the right path only for ASCII names.
std::wstring wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// Low byte first whatever the host's order: 0x1234 becomes 0x34, 0x12.
std::string le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A mono 16-bit 44100 Hz WAV of the samples.
std::string monoWav(const std::vector<int16_t>& samples) {
    // The samples are copied in host order, so the file is right on a little-endian machine.
    const std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    // The 36 counts what follows the RIFF size field besides the samples: 4 for the WAVE tag, 24
    // for the fmt chunk with its header and 8 for the data header. The byte rate 88200 is 44100
    // frames of 2 bytes.
    return "RIFF" + le32(uint32_t(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(44100) +
           le32(88200) + le16(2) + le16(16) + "data" + le32(uint32_t(data.size())) + data;
}

// Raw mono 16-bit 44100 Hz samples made by sox, as the capture feeder plays them.
std::string rawSignal(const std::string& name, const std::string& effects) {
    // Raw data has no header to tell its format, so the options must agree with the rate, width
    // and channel count the capture side reports.
    return test::soxFixture(name, "-r 44100 -c 1 -b 16 -e signed -t raw", effects);
}

// The recording compared by check_recording_mix.py with the sources mixed at their gains.
std::map<std::string, double> compareMix(const std::string& recorded, const std::vector<std::string>& sources) {
    // The sources alternate between a path and its gain, and each argument is quoted on its own so
    // that spaces in a path survive the shell.
    std::string command = "/usr/bin/python3 " + test::shellQuote(test::toolsDir() + "/check_recording_mix.py") + " " +
                          test::shellQuote(recorded);
    for (const std::string& argument : sources) command += " " + test::shellQuote(argument);
    const test::CommandResult result = test::runCommand(command);
    std::map<std::string, double> measures;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        // Only lines of the form name=value count. A script that fails leaves names out of the
        // map, and a caller reading them with [] gets 0, which fails its lower bounds.
        const size_t equals = line.find('=');
        if (equals != std::string::npos) measures[line.substr(0, equals)] = std::atof(line.c_str() + equals + 1);
    }
    return measures;
}

class AudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        initTimeBase(0.001, 1.0 / 30.0);  // the mix's clock, as the player's start-up sets it
        ASSERT_TRUE(renderer.isInitialized()) << "the wave back-end of " << test::mixPath();
        mix = renderer.getCaptureOutput();
        ASSERT_NE(mix, nullptr);
        // 22050 bytes are 11025 mono 16-bit samples, a quarter second at 44100 Hz. The counts and
        // times in the tests below rest on this size.
        EXPECT_EQ(mix->getBlockSize(), 22050);
        EXPECT_EQ(renderer.getCaptureListener(), mix);
        g_soundRenderer = &renderer;  // capture asks the process-wide renderer
    }
    // The renderer is a member and is destroyed after TearDown, so the global is cleared first and
    // never points at a dead renderer.
    void TearDown() override { g_soundRenderer = nullptr; }
    // Blocks read as they finish, until count have come (bounded).
    std::vector<int16_t> readBlocks(int count) {
        std::vector<int16_t> all;
        std::vector<int16_t> block(mix->getBlockSize() / 2);
        for (int got = 0; got < count;) {
            // Each block gets its own five seconds. On a timeout the vector comes back short, so
            // callers assert its size before they use the samples.
            if (!test::waitUntil([&] { return mix->hasBlock(); }, 5s)) break;
            // The length goes in as the buffer's size in bytes and must match the block size, so
            // it is set anew for each read.
            int length = mix->getBlockSize();
            double time = -1;
            if (!mix->readBlock(block.data(), &length, &time)) {
                ADD_FAILURE() << "block " << got;
                break;
            }
            // Block n starts at n quarter seconds, so the third one read is stamped 0.5. Starting
            // from -1 makes a time that was never written fail even for block 0.
            EXPECT_NEAR(time, 0.25 * got, 1e-9);
            all.insert(all.end(), block.begin(), block.end());
            ++got;
        }
        return all;
    }

    zecALSoundRenderer renderer;
    // Borrowed from the renderer and not deleted here; null until SetUp has run.
    zecAudioCaptureALOutput* mix = nullptr;
    test::ScopedTempDir dir;
};

// The tone lasts 2 s and six blocks cover 1.5 s, so the stream does not run dry while it is being
// recorded.
TEST_F(AudioCaptureTest, AStreamPlayingIntoTheStartedMixIsRecorded) {
    zecALSound* sound = renderer.createSound(L"tone", wide(test::soxFixture("mix_tone.wav", "-r 44100 -c 1 -b 16",
                                                                            "synth 2 sine 1000")),
                                             true);
    ASSERT_EQ(sound->getRecordingListener(), mix);
    zecALSound* still = renderer.createSound(L"still", sound->getPath(), false);
    EXPECT_EQ(still->getRecordingListener(), nullptr) << "only streams feed the mix";
    // Started before the sound plays, since a mix that is not running refuses data.
    mix->start();
    ASSERT_TRUE(sound->play());
    const std::vector<int16_t> recorded = readBlocks(6);
    ASSERT_EQ(recorded.size(), 6u * 11025);
    test::writeWholeFile(dir.file("recorded.wav"), monoWav(recorded));
    const auto measures = test::analyzeMix(dir.file("recorded.wav"));
    EXPECT_NEAR(measures.at("freq_0"), 1000.0, 5.0);
    // A full-scale sine has an rms of about 0.707; the low bound leaves room for silence before
    // the stream's first data arrives.
    EXPECT_GT(measures.at("rms_0"), 0.3);
    mix->stop();
}

TEST_F(AudioCaptureTest, TheMixRefusesWhatItCannotTake) {
    zecALSound* mono = renderer.createSound(L"m", wide(test::soxFixture("mix_short.wav", "-r 44100 -c 1 -b 16",
                                                                        "synth 0.5 sine 440")),
                                            true);
    zecALSound* slow = renderer.createSound(L"s", wide(test::soxFixture("mix_22050.wav", "-r 22050 -c 1 -b 16",
                                                                        "synth 0.5 sine 440")),
                                            true);
    zecALSound* stereo = renderer.createSound(L"t", wide(test::soxFixture("mix_stereo.wav", "-r 44100 -c 2 -b 16",
                                                                          "synth 0.5 sine 440")),
                                              true);
    // Loaded but not played, so that no playback feeds the mix and the calls below are its only
    // input.
    for (zecALSound* sound : {mono, slow, stereo}) ASSERT_TRUE(sound->load());
    const std::vector<int16_t> data(1000, 1000);
    EXPECT_FALSE(mix->append(data.data(), 2000, 1.0f, mono)) << "the mix is not started";
    mix->start();
    EXPECT_TRUE(mix->append(data.data(), 2000, 1.0f, mono));
    // The data is the same in every call and only the sound named with it changes: the mix judges
    // rate and channel count by the sound, not by the bytes.
    EXPECT_FALSE(mix->append(data.data(), 2000, 1.0f, slow));
    EXPECT_FALSE(mix->append(data.data(), 2000, 1.0f, stereo));
    EXPECT_FALSE(mix->append(data.data(), 2000, 1.0f, nullptr));
    zecALSound* still = renderer.createSound(L"still", mono->getPath(), false);
    ASSERT_TRUE(still->load());
    EXPECT_FALSE(mix->append(data.data(), 2000, 1.0f, still)) << "neither streamed nor captured";
    // One sample more than seven blocks: 77176 samples, or 154352 bytes, are too much for a single
    // append.
    std::vector<int16_t> large(7 * 11025 + 1);
    EXPECT_FALSE(mix->append(large.data(), int(large.size() * 2), 1.0f, mono));
    // 22052 bytes is one 16-bit sample over the block size.
    EXPECT_FALSE(mix->mixAtNow(large.data(), 22052, 1.0f, mono)) << "more than one block";

    // Waits for a finished block, so that the refusal below comes from the wrong length and not
    // from there being nothing to read.
    ASSERT_TRUE(test::waitUntil([&] { return mix->hasBlock(); }, 5s));
    int length = 100;
    std::vector<int16_t> block(11025);
    EXPECT_FALSE(mix->readBlock(block.data(), &length, nullptr));
    EXPECT_EQ(length, 0) << "a wrong length drops the block";
    mix->close();
    EXPECT_FALSE(mix->append(data.data(), 2000, 1.0f, mono)) << "a closed mix is not running";
    mix->start();
    EXPECT_TRUE(mix->append(data.data(), 2000, 1.0f, mono)) << "without its ring it succeeds and mixes nothing";
    mix->stop();
}

// In unsigned 8-bit PCM the zero level is 0x80, so the mix must subtract 128 when it widens. Taken
// as signed, the same bytes would be a loud constant of -128.
TEST_F(AudioCaptureTest, EightBitSilenceAddsNothing) {
    std::string data(4000, '\x80');
    // With one byte per frame the byte rate equals the sample rate and the block alignment is 1.
    test::writeWholeFile(dir.file("silence8.wav"),
                         "RIFF" + le32(uint32_t(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                             le32(44100) + le32(44100) + le16(1) + le16(8) + "data" + le32(uint32_t(data.size())) +
                             data);
    zecALSound* sound = renderer.createSound(L"quiet", dir.wfile("silence8.wav"), true);
    ASSERT_TRUE(sound->load());
    // Makes sure the data reaches the mix as 8-bit, as otherwise the conversion would not be
    // tested.
    ASSERT_EQ(sound->getBufferBits(), 8);
    mix->start();
    ASSERT_TRUE(mix->mixAtNow(data.data(), 4000, 1.0f, sound));
    ASSERT_TRUE(mix->append(data.data(), 4000, 1.0f, sound));
    const std::vector<int16_t> recorded = readBlocks(1);
    ASSERT_EQ(recorded.size(), 11025u);
    for (int16_t sample : recorded) ASSERT_EQ(sample, 0);
}

// Both inputs are one block of the constant 20000. At gain 0.5 it becomes 10000; at gain 2.0 it
// would be 40000 and is held at 32767.
TEST_F(AudioCaptureTest, AMixedBlockHoldsTheDataScaledByTheGain) {
    zecALSound* sound = renderer.createSound(L"m", wide(test::soxFixture("mix_short.wav", "-r 44100 -c 1 -b 16",
                                                                         "synth 0.5 sine 440")),
                                             true);
    ASSERT_TRUE(sound->load());
    mix->start();
    const std::vector<int16_t> data(11025, 20000);
    ASSERT_TRUE(mix->mixAtNow(data.data(), 22050, 0.5f, sound));
    ASSERT_TRUE(mix->append(data.data(), 22050, 2.0f, sound));  // clamps
    // Written from the present position on, so into a third block as well.
    const std::vector<int16_t> recorded = readBlocks(3);
    ASSERT_EQ(recorded.size(), 3u * 11025);
    // Values are counted instead of compared by position, because the start within the first block
    // depends on the clock. Exact counts also show that the two pieces lie side by side: where
    // they overlapped, some of the 10000s would be lost.
    int tens = 0, clamped = 0;
    for (int16_t sample : recorded) {
        tens += sample == 10000;
        clamped += sample == 32767;
    }
    EXPECT_EQ(tens, 11025);
    EXPECT_EQ(clamped, 11025);
}

// The mean of |sample| / 32768 is called m here; the result is sqrt((m - 0.1) / 0.9), or 0 below
// the floor. 3200 gives m = 0.098 and so 0, while 16384 gives m = 0.5 and so 0.667. The case of
// -32768 needs a magnitude that does not fit in 16 bits.
TEST(AudioAmplitudeTest, IsTheMeanLevelAboveAFloor) {
    struct Case {
        int16_t sample;
        float amplitude;
    } cases[] = {
        {0, 0.0f},
        {3200, 0.0f},             // a mean below 0.1
        {16384, 0.6666667f},      // sqrt(0.4 / 0.9)
        {-16384, 0.6666667f},     // the level, whatever the sign
        {-32768, 1.0f},
    };
    for (const Case& c : cases) {
        const std::vector<int16_t> block(1024, c.sample);
        EXPECT_NEAR(zecALSound::measureAmplitude(block.data(), 1024), c.amplitude, 1e-4) << c.sample;
    }
}

TEST_F(AudioCaptureTest, TheCaptureDeviceIsPlayedMeasuredAndRecorded) {
    // The feeder must be running before openCapture, which fails without one. Its 10 s of signal
    // outlast the 1.5 s recorded.
    test::CaptureFeeder feeder(rawSignal("capture_440.raw", "synth 10 sine 440 vol 0.5"));
    auto* microphone = new zecALSound();
    renderer.addSound(microphone);
    ASSERT_TRUE(microphone->openCapture());
    EXPECT_TRUE(microphone->isCapturing());
    EXPECT_EQ(microphone->getBufferFrequency(), 44100);
    EXPECT_EQ(microphone->getBufferChannels(), 1);
    EXPECT_EQ(microphone->getRecordingListener(), nullptr) << "a sound of its own has no listener";
    microphone->setMetering(true);
    // Set by hand, because only streams made by createSound were given the mix as listener.
    microphone->setRecordingListener(mix);
    mix->start();
    ASSERT_TRUE(microphone->play());
    const std::vector<int16_t> recorded = readBlocks(6);
    ASSERT_EQ(recorded.size(), 6u * 11025);
    EXPECT_TRUE(microphone->isPlaying());
    // A sine of amplitude 0.5: mean level 1 / pi.
    EXPECT_NEAR(microphone->getAmplitude(), std::sqrt((1.0 / M_PI - 0.1) / 0.9), 0.02);
    test::writeWholeFile(dir.file("captured.wav"), monoWav(recorded));
    const auto measures = test::analyzeMix(dir.file("captured.wav"));
    EXPECT_NEAR(measures.at("freq_0"), 440.0, 3.0);
    EXPECT_NEAR(measures.at("rms_0"), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_LE(measures.at("gap_0"), 0.002);
    // Closing the device also ends playback, as the checks after it show.
    EXPECT_TRUE(microphone->closeCapture());
    EXPECT_FALSE(microphone->isCapturing());
    EXPECT_FALSE(microphone->isPlaying());
    EXPECT_FALSE(microphone->closeCapture()) << "no device left to close";
    mix->stop();
}

TEST_F(AudioCaptureTest, ACaptureDeviceThatDoesNotOpenIsAWarningAndFalse) {
    // Created before the attempt, so that the warning is caught; exactly one message may name the
    // device.
    test::LogCapture log;
    auto* microphone = new zecALSound();
    renderer.addSound(microphone);
    EXPECT_FALSE(microphone->openCapture()) << "no feeder: the device's input does not open";
    EXPECT_FALSE(microphone->isCapturing());
    EXPECT_FALSE(microphone->isLoaded());
    EXPECT_EQ(log.listener.containing("Default audio capture device").size(), 1u);
    EXPECT_FALSE(microphone->play());
}

TEST_F(AudioCaptureTest, TheMixOfCaptureAndPlaybackIsTheirSumAtTheirGains) {
    // Noise is used because, unlike a steady tone, it matches itself at one offset only, so each
    // source can be found in the recording.
    const std::string captured = rawSignal("capture_noise.raw", "synth 12 pinknoise vol 0.2");
    const std::string played =
        test::soxFixture("played_noise.wav", "-r 44100 -c 1 -b 16", "synth 4 whitenoise vol 0.3");
    test::CaptureFeeder feeder(captured);
    auto* microphone = new zecALSound();
    renderer.addSound(microphone);
    ASSERT_TRUE(microphone->openCapture());
    // Not played: each of its blocks goes to the mix alone.
    microphone->setRecordingListener(mix);
    microphone->setGain(0.8f);
    zecALSound* stream = renderer.createSound(L"noise", wide(played), true);
    stream->setGain(0.5f);
    mix->start();
    ASSERT_TRUE(stream->play());
    // Twelve blocks are 3 s, less than the 4 s stream and the 12 s capture signal, so neither
    // source ends early.
    const std::vector<int16_t> recorded = readBlocks(12);
    ASSERT_EQ(recorded.size(), 12u * 11025);
    test::writeWholeFile(dir.file("recorded.wav"), monoWav(recorded));
    // The gains repeat those set on the two sounds above and must be changed together with them.
    auto measures = compareMix(dir.file("recorded.wav"), {captured, "0.8", played, "0.5"});
    // That is 110250 of the 132300 recorded samples, which allows for the sources starting late.
    EXPECT_GT(measures["overlap"], 2.5 * 44100) << "both sources over most of the recording";
    EXPECT_GT(measures["correlation"], 0.9);
    mix->stop();
}

}  // namespace
}  // namespace ZE
