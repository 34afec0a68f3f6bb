/*
 * Checks zecOggVorbis on files that sox encodes from known tones. openOggStream reports the rate,
 * a buffer size in bytes and the OpenAL format; decodeAll then pulls 16-bit samples until nothing
 * more comes, and crossingFrequency tells which tone a channel holds. Pitch is compared and not
 * sample values, because Vorbis is lossy.
 */
#include <gtest/gtest.h>

#include <AL/al.h>

#include <cmath>
#include <vector>

#include "Coeur/Sound/zeOggVorbis.h"
#include "support/zeSoundTestSupport.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

std::wstring wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// The frequency of one channel of interleaved 16-bit frames, from its zero crossings.
double crossingFrequency(const std::vector<int16_t>& samples, int channels, int channel, int rate) {
    int crossings = 0;
    const size_t frames = samples.size() / channels;
    for (size_t i = 1; i < frames; ++i)
        if ((samples[(i - 1) * channels + channel] < 0) != (samples[i * channels + channel] < 0)) ++crossings;
    // A sine crosses zero twice per period: 440 crossings in 0.5 s give 440 / 2 / 0.5 = 440 Hz.
    // Without any frames this is 0 / 0, a NaN that no EXPECT_NEAR accepts.
    return crossings / 2.0 / (static_cast<double>(frames) / rate);
}

std::vector<int16_t> decodeAll(zecOggVorbis& ogg, int bufferSize) {
    std::vector<int16_t> samples;
    std::vector<char> buffer(bufferSize);
    int got = 0;
    // The result counts bytes, hence the halving below. Zero and negative results both end the
    // loop, so a decoding error shows up only as missing samples.
    while ((got = ogg.decodeOgg(buffer.data(), bufferSize)) > 0) {
        const int16_t* s = reinterpret_cast<const int16_t*>(buffer.data());
        samples.insert(samples.end(), s, s + got / 2);
    }
    return samples;
}

// A quarter second is rate * channels * 2 / 4 bytes, cut down to whole frames. Mono at 22050 Hz
// gives 11025, cut to 11024 for 2-byte frames; stereo at 44100 Hz gives 44100, already a multiple
// of 4.
TEST(OggVorbisTest, StreamBufferIsAQuarterSecondOfWholeFrames) {
    struct Case {
        const char* name;
        const char* options;
        int frequency, bufferSize, format, channels;
    } cases[] = {
        {"mono22050.ogg", "-r 22050 -c 1", 22050, 11024, AL_FORMAT_MONO16, 1},
        {"stereo44100.ogg", "-r 44100 -c 2", 44100, 44100, AL_FORMAT_STEREO16, 2},
        {"stereo11025.ogg", "-r 11025 -c 2", 11025, 11024, AL_FORMAT_STEREO16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zecOggVorbis ogg;
        int frequency = 0, bufferSize = 0, format = 0;
        const std::string path = test::soxFixture(c.name, c.options, "synth 0.5 sine 440");
        EXPECT_TRUE(zecOggVorbis::isOggFile(wide(path)));
        ASSERT_TRUE(ogg.openOggStream(wide(path), &frequency, &bufferSize, &format));
        EXPECT_EQ(frequency, c.frequency);
        EXPECT_EQ(bufferSize, c.bufferSize);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(ogg.channels(), c.channels);
        const std::vector<int16_t> samples = decodeAll(ogg, bufferSize);
        EXPECT_NEAR(samples.size() / c.channels, c.frequency / 2, 2);
        EXPECT_NEAR(crossingFrequency(samples, c.channels, 0, c.frequency), 440.0, 10.0);
    }
}

TEST(OggVorbisTest, FiveOneFramesComeInOpenALOrder) {
    // Channels in Vorbis order FL, C, FR, RL, RR, LFE, each with its own tone (the LFE one low).
    const std::string path = test::soxFixture("surround51.ogg", "-r 44100 -c 6",
                                              "synth 0.5 sine 200 sine 300 sine 400 sine 500 sine 600 sine 60");
    zecOggVorbis ogg;
    int frequency = 0, bufferSize = 0, format = 0;
    ASSERT_TRUE(ogg.openOggStream(wide(path), &frequency, &bufferSize, &format));
    // Six 16-bit channels make 12-byte frames, and a quarter second is 44100 * 12 / 4 = 132300
    // bytes, which is 11025 whole frames.
    EXPECT_EQ(bufferSize, 3 * 44100 - (3 * 44100) % 12);
    EXPECT_EQ(bufferSize % 12, 0);
    const std::vector<int16_t> samples = decodeAll(ogg, bufferSize);
    // Against the file's order, the centre (300) moves behind the front right (400), and the LFE
    // (60) moves from last place to before the rear pair.
    const double expected[6] = {200, 400, 300, 60, 500, 600};  // FL, FR, C, LFE, RL, RR
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(crossingFrequency(samples, 6, c, 44100), expected[c], 15.0) << c;
}

TEST(OggVorbisTest, SeeksTellsAndRefusesOtherFiles) {
    const std::string path = test::soxFixture("seek.ogg", "-r 44100 -c 1", "synth 2 sine 440");
    zecOggVorbis ogg;
    int frequency = 0, bufferSize = 0, format = 0;
    EXPECT_FALSE(ogg.seekOggTime(0.5)) << "nothing open";
    ASSERT_TRUE(ogg.openOggStream(wide(path), &frequency, &bufferSize, &format));
    ASSERT_TRUE(ogg.seekOggTime(1.25));
    EXPECT_NEAR(ogg.tellOggTime(), 1.25, 0.01);
    // A raw seek takes a byte position in the file, not a time; 0 is the start in both.
    ASSERT_TRUE(ogg.seekOggRaw(0));
    EXPECT_NEAR(ogg.tellOggTime(), 0.0, 0.01);
    std::vector<char> buffer(bufferSize);
    // While the stream has enough data left, one call must fill the whole buffer.
    EXPECT_EQ(ogg.decodeOgg(buffer.data(), bufferSize), bufferSize);
    EXPECT_GT(ogg.tellOggRaw(), 0);
    ogg.closeOgg();
    EXPECT_FALSE(ogg.isOpen());

    const std::string wav = test::soxFixture("notogg.wav", "-r 44100 -c 1 -b 16", "synth 0.1 sine 440");
    EXPECT_FALSE(zecOggVorbis::isOggFile(wide(wav)));
    // The same object is reused after closeOgg, and a refused file must not stop later calls.
    EXPECT_FALSE(ogg.openOggStream(wide(wav), &frequency, &bufferSize, &format));
    EXPECT_FALSE(zecOggVorbis::isOggFile(L"/nonexistent/file.ogg"));
    test::ScopedTempDir dir;
    test::writeWholeFile(dir.file("fake.ogg"), "OggS but nothing else");
    // isOggFile is satisfied by the leading tag alone; only opening finds out whether a stream
    // follows.
    EXPECT_TRUE(zecOggVorbis::isOggFile(dir.wfile("fake.ogg")));
    EXPECT_FALSE(ogg.openOggStream(dir.wfile("fake.ogg"), &frequency, &bufferSize, &format));
    // After a failed open, decoding yields 0 bytes, which callers such as decodeAll take as the
    // end.
    EXPECT_EQ(ogg.decodeOgg(buffer.data(), bufferSize), 0);
}

}  // namespace
}  // namespace ZE
