#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Coeur/Sound/zeALSound.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "Coeur/Sound/zeAudioCapture.h"
#include "Coeur/System/zeTimeBase.h"
#include "support/zeSoundTestSupport.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using namespace std::chrono_literals;

std::wstring wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

std::string le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A mono 16-bit 44100 Hz WAV of the samples.
std::string monoWav(const std::vector<int16_t>& samples) {
    const std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    return "RIFF" + le32(uint32_t(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(44100) +
           le32(88200) + le16(2) + le16(16) + "data" + le32(uint32_t(data.size())) + data;
}

class AudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        initTimeBase(0.001, 1.0 / 30.0);  // the mix's clock, as the player's start-up sets it
        ASSERT_TRUE(renderer.isInitialized()) << "the wave back-end of " << test::mixPath();
        mix = renderer.getCaptureOutput();
        ASSERT_NE(mix, nullptr);
        EXPECT_EQ(mix->getBlockSize(), 22050);
        EXPECT_EQ(renderer.getCaptureListener(), mix);
    }
    // Blocks read as they finish, until count have come (bounded).
    std::vector<int16_t> readBlocks(int count) {
        std::vector<int16_t> all;
        std::vector<int16_t> block(mix->getBlockSize() / 2);
        for (int got = 0; got < count;) {
            if (!test::waitUntil([&] { return mix->hasBlock(); }, 5s)) break;
            int length = mix->getBlockSize();
            double time = -1;
            if (!mix->readBlock(block.data(), &length, &time)) {
                ADD_FAILURE() << "block " << got;
                break;
            }
            EXPECT_NEAR(time, 0.25 * got, 1e-9);
            all.insert(all.end(), block.begin(), block.end());
            ++got;
        }
        return all;
    }

    zecALSoundRenderer renderer;
    zecAudioCaptureALOutput* mix = nullptr;
    test::ScopedTempDir dir;
};

TEST_F(AudioCaptureTest, AStreamPlayingIntoTheStartedMixIsRecorded) {
    zecALSound* sound = renderer.createSound(L"tone", wide(test::soxFixture("mix_tone.wav", "-r 44100 -c 1 -b 16",
                                                                            "synth 2 sine 1000")),
                                             true);
    ASSERT_EQ(sound->getRecordingListener(), mix);
    zecALSound* still = renderer.createSound(L"still", sound->getPath(), false);
    EXPECT_EQ(still->getRecordingListener(), nullptr) << "only streams feed the mix";
    mix->start();
    ASSERT_TRUE(sound->play());
    const std::vector<int16_t> recorded = readBlocks(6);
    ASSERT_EQ(recorded.size(), 6u * 11025);
    test::writeWholeFile(dir.file("recorded.wav"), monoWav(recorded));
    const auto measures = test::analyzeMix(dir.file("recorded.wav"));
    EXPECT_NEAR(measures.at("freq_0"), 1000.0, 5.0);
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
    for (zecALSound* sound : {mono, slow, stereo}) ASSERT_TRUE(sound->load());
    const std::vector<int16_t> data(1000, 1000);
    EXPECT_FALSE(mix->append(data.data(), 2000, 1.0f, mono)) << "the mix is not started";
    mix->start();
    EXPECT_TRUE(mix->append(data.data(), 2000, 1.0f, mono));
    EXPECT_FALSE(mix->append(data.data(), 2000, 1.0f, slow));
    EXPECT_FALSE(mix->append(data.data(), 2000, 1.0f, stereo));
    EXPECT_FALSE(mix->append(data.data(), 2000, 1.0f, nullptr));
    std::vector<int16_t> large(7 * 11025 + 1);
    EXPECT_FALSE(mix->append(large.data(), int(large.size() * 2), 1.0f, mono));
    EXPECT_FALSE(mix->mixAtNow(large.data(), 22052, 1.0f, mono)) << "more than one block";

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

TEST_F(AudioCaptureTest, EightBitSilenceAddsNothing) {
    std::string data(4000, '\x80');
    test::writeWholeFile(dir.file("silence8.wav"),
                         "RIFF" + le32(uint32_t(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                             le32(44100) + le32(44100) + le16(1) + le16(8) + "data" + le32(uint32_t(data.size())) +
                             data);
    zecALSound* sound = renderer.createSound(L"quiet", dir.wfile("silence8.wav"), true);
    ASSERT_TRUE(sound->load());
    ASSERT_EQ(sound->getBufferBits(), 8);
    mix->start();
    ASSERT_TRUE(mix->mixAtNow(data.data(), 4000, 1.0f, sound));
    ASSERT_TRUE(mix->append(data.data(), 4000, 1.0f, sound));
    const std::vector<int16_t> recorded = readBlocks(1);
    ASSERT_EQ(recorded.size(), 11025u);
    for (int16_t sample : recorded) ASSERT_EQ(sample, 0);
}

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
    int tens = 0, clamped = 0;
    for (int16_t sample : recorded) {
        tens += sample == 10000;
        clamped += sample == 32767;
    }
    EXPECT_EQ(tens, 11025);
    EXPECT_EQ(clamped, 11025);
}

}  // namespace
}  // namespace ZE
