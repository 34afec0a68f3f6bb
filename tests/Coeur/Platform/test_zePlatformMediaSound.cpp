// The sound track reader against ffmpeg's own output: the samples of a PCM
// track as ffmpeg writes them, mono and stereo, a six-channel track mixed down
// to two, seeks to a sample, a track served from memory, and files without a
// sound track.

#include "Coeur/Platform/zePlatformMediaSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Coeur/Platform/zePlatformMediaReader.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

class MediaSound : public test::LoggedTest {
protected:
    // A video of two seconds with a sine track of the channel count, its samples in 16-bit PCM.
    std::string video(const std::string& name, int channels, bool sound = true) {
        const std::string path = folder.file(name);
        std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 ";
        if (sound) command += "-f lavfi -i sine=frequency=500:sample_rate=22050 ";
        command += "-t 2 -c:v mpeg4 ";
        if (sound) command += "-c:a pcm_s16le -ac " + std::to_string(channels) + " ";
        EXPECT_EQ(0, test::runCommand(command + test::shellQuote(path)).exitCode);
        return path;
    }
    // ffmpeg's decode of the track, as 16-bit samples of the channel count.
    std::vector<int16_t> ffmpegSamples(const std::string& path, int channels) {
        const std::string raw = folder.file("expected.raw");
        EXPECT_EQ(0, test::runCommand("ffmpeg -nostdin -v error -y -i " + test::shellQuote(path) + " -map 0:a -ac " +
                                      std::to_string(channels) + " -f s16le " + test::shellQuote(raw))
                         .exitCode);
        const std::string bytes = test::readWholeFile(raw);
        std::vector<int16_t> samples(bytes.size() / 2);
        std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
        return samples;
    }

    test::ScopedTempDir folder;
};

TEST_F(MediaSound, ReadsTheTrackAsFfmpegDecodesItAndSeeksToASample) {
    struct Case {
        const char* name;
        int fileChannels;
        int channels;
    } cases[] = {{"mono.mkv", 1, 1}, {"stereo.mkv", 2, 2}, {"six.mkv", 6, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = video(c.name, c.fileChannels);
        const std::vector<int16_t> expected = ffmpegSamples(path, c.channels);
        zePlatform::zecMediaSoundReader reader;
        ASSERT_TRUE(reader.openFile(path));
        EXPECT_EQ(22050, reader.rate());
        EXPECT_EQ(c.channels, reader.channels());
        std::vector<int16_t> all;
        std::vector<int16_t> block(1000 * c.channels);
        for (int got; (got = reader.read(block.data(), 1000)) > 0;)
            all.insert(all.end(), block.begin(), block.begin() + got * c.channels);
        EXPECT_EQ(expected, all);
        EXPECT_NEAR(reader.position(), 2.0, 0.001);
        EXPECT_EQ(0, reader.read(block.data(), 1000)) << "the end";

        // A seek lands on the sample, within the container's time stamps (a millisecond here).
        ASSERT_TRUE(reader.seek(1.5));
        EXPECT_DOUBLE_EQ(1.5, reader.position());
        ASSERT_EQ(1000, reader.read(block.data(), 1000));
        int found = -1000;
        for (int shift = -23; shift <= 23 && found == -1000; ++shift) {
            const size_t at = static_cast<size_t>((33075 + shift) * c.channels);
            if (std::equal(block.begin(), block.end(), expected.begin() + static_cast<std::ptrdiff_t>(at))) found = shift;
        }
        EXPECT_LE(std::abs(found), 23) << "the samples read after the seek are the track's from 1.5 s";
    }
    EXPECT_TRUE(log.listener.messages().empty());
}

// Bytes served from memory (a file of an archive) read as the file does, seeks included.
TEST_F(MediaSound, ATrackServedFromMemoryReadsAsItsFile) {
    const std::string path = video("served.mkv", 2);
    const std::vector<int16_t> expected = ffmpegSamples(path, 2);
    zePlatform::zecMediaSoundReader reader;
    ASSERT_TRUE(reader.openStream(std::make_unique<zePlatform::zecMemoryByteSource>(test::readWholeFile(path)), "served"));
    std::vector<int16_t> all;
    std::vector<int16_t> block(2 * 700);
    for (int got; (got = reader.read(block.data(), 700)) > 0;) all.insert(all.end(), block.begin(), block.begin() + got * 2);
    EXPECT_EQ(expected, all);
    ASSERT_TRUE(reader.seek(0.0));
    int16_t first[2] = {};
    ASSERT_EQ(1, reader.read(first, 1));
    EXPECT_EQ(expected[0], first[0]);
    EXPECT_TRUE(log.listener.messages().empty());
}

TEST_F(MediaSound, AFileWithoutASoundTrackOpensQuietlyAsNone) {
    zePlatform::zecMediaSoundReader reader;
    EXPECT_FALSE(reader.openFile(video("silent.mkv", 0, false)));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_TRUE(log.listener.messages().empty());
    EXPECT_FALSE(reader.openFile(folder.file("missing.mkv")));
    EXPECT_EQ(1u, log.listener.containing("missing.mkv").size()) << "a file that does not open is logged";
    int16_t sample = 0;
    EXPECT_EQ(-1, reader.read(&sample, 1));
}

}  // namespace
}  // namespace ZE
