/*
 * Checks CWaves on WAV files put together byte by byte, so that each header field can be wrong on
 * purpose. The helpers nest: pcmFormat or extensibleFormat makes a fmt chunk, chunk adds a header
 * and padding, and riff wraps the whole. A wave is either loaded whole by loadWave or opened for
 * streaming by openWave; both give an id that works until deleteWave frees its slot. OpenAL
 * formats are looked up through fakeEnum, so no sound device is needed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/zeSoundTestSupport.h"
#include "Coeur/Sound/zeWaves.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

std::string le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// A declared size of 0xFFFFFFFF stands for the body's real size.
std::string chunk(const std::string& id, const std::string& body, uint32_t declared = 0xFFFFFFFF) {
    std::string out = id + le32(declared == 0xFFFFFFFF ? uint32_t(body.size()) : declared) + body;
    // RIFF chunks begin at even offsets. The pad byte is not counted in the size: "abc" declares 3
    // bytes but takes up 4.
    if (body.size() & 1) out += '\0';
    return out;
}
std::string pcmFormat(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& extra = "") {
    // Bytes per frame: 2 channels of 16 bits give 4.
    const uint16_t align = uint16_t(channels * bits / 8);
    // The extra bytes lengthen the fmt chunk beyond its basic 16: two make it 18, and 34 make it
    // 50.
    return chunk("fmt ", le16(1) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits) + extra);
}
std::string extensibleFormat(uint16_t channels, uint16_t bits, uint32_t mask) {
    const uint16_t align = uint16_t(channels * bits / 8);
    // The tag 0xFFFE marks the extensible form. The 22 is the length of what follows it: 2 bytes
    // of valid bits, 4 of channel mask and 16 of subformat, for a chunk of 40 bytes. The subformat
    // is mere filler, so these tests rely on it not being a reason for refusal.
    return chunk("fmt ", le16(0xFFFE) + le16(channels) + le32(44100) + le32(44100 * align) + le16(align) + le16(bits) +
                             le16(22) + le16(bits) + le32(mask) + std::string(16, '\x01'));
}
std::string riff(const std::string& body, const char* riffTag = "RIFF", const char* waveTag = "WAVE") {
    // The RIFF size counts the WAVE tag (4) and the body, but not the 8 bytes of the tag and size
    // before them.
    return riffTag + le32(uint32_t(body.size() + 4)) + waveTag + body;
}

class WavesTest : public ::testing::Test {
protected:
    std::wstring write(const std::string& name, const std::string& bytes) {
        test::writeWholeFile(dir.file(name), bytes);
        return dir.wfile(name);
    }
    test::ScopedTempDir dir;
    // Declared after dir and so destroyed before it, while the files still exist.
    CWaves waves;
};

// Takes the place of OpenAL's lookup by name. Each known name gets its own nonzero value, such as
// 101 for AL_FORMAT_MONO16, and 0 means unknown, as in OpenAL itself.
int fakeEnum(const char* name) {
    static const char* const kNames[] = {"AL_FORMAT_MONO8", "AL_FORMAT_MONO16", "AL_FORMAT_STEREO8",
                                         "AL_FORMAT_STEREO16", "AL_FORMAT_QUAD16", "AL_FORMAT_REAR16",
                                         "AL_FORMAT_51CHN16", "AL_FORMAT_61CHN16", "AL_FORMAT_71CHN16"};
    for (int i = 0; i < 9; ++i)
        if (std::strcmp(name, kNames[i]) == 0) return 100 + i;
    return 0;
}

TEST_F(WavesTest, ReadsAFileMadeBySox) {
    const std::string path = test::soxFixture("sox_tone.wav", "-r 22050 -c 2 -b 16", "synth 0.25 sine 440");
    int id = -1;
    ASSERT_EQ(waves.loadWave(std::wstring(path.begin(), path.end()), &id), ZE_WAVE_OK);
    zesWaveFormat format;
    uint32_t size = 0, frequency = 0;
    const char* data = nullptr;
    ASSERT_EQ(waves.getWaveFormat(id, &format), ZE_WAVE_OK);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.blockAlign, 4);
    ASSERT_EQ(waves.getWaveSize(id, &size), ZE_WAVE_OK);
    // A quarter second is 5512.5 frames, which integer division cuts to 5512, or 22048 bytes.
    EXPECT_EQ(size, 22050u / 4 * 4);
    ASSERT_EQ(waves.getWaveFrequency(id, &frequency), ZE_WAVE_OK);
    EXPECT_EQ(frequency, 22050u);
    ASSERT_EQ(waves.getWaveData(id, &data), ZE_WAVE_OK);
    EXPECT_NE(data, nullptr);
    int alFormat = 0;
    EXPECT_EQ(waves.getWaveALFormat(id, &fakeEnum, &alFormat), ZE_WAVE_OK);
    EXPECT_EQ(alFormat, fakeEnum("AL_FORMAT_STEREO16"));
    EXPECT_EQ(waves.deleteWave(id), ZE_WAVE_OK);
    // A second delete of the same id is reported as a bad id, since the slot is already empty.
    EXPECT_EQ(waves.deleteWave(id), ZE_WAVE_BAD_ID);
}

TEST_F(WavesTest, ParsesOrRefusesChunkLayouts) {
    const std::string samples(400, '\x10');
    // Each case puts one departure into an otherwise plain file. In "data size lies" 401 bytes
    // really follow the header, and the stray last one is dropped because frames are 2 bytes,
    // leaving 400. "truncated header" stops at byte 30, after only 10 of the fmt chunk's 16 bytes.
    // dataSize matters only where loading succeeds.
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        uint32_t dataSize;
    } cases[] = {
        {"plain", riff(pcmFormat(1, 8000, 16) + chunk("data", samples)), ZE_WAVE_OK, 400},
        {"lower-case tags", riff(pcmFormat(1, 8000, 16) + chunk("data", samples), "riff", "wave"), ZE_WAVE_OK, 400},
        {"fmt of 18 bytes", riff(pcmFormat(1, 8000, 16, le16(0)) + chunk("data", samples)), ZE_WAVE_OK, 400},
        {"fmt of 50 bytes", riff(pcmFormat(1, 8000, 16, std::string(34, '\0')) + chunk("data", samples)),
         ZE_WAVE_BAD_FILE, 0},
        {"odd chunk with pad", riff(pcmFormat(1, 8000, 16) + chunk("LIST", "abc") + chunk("data", samples)),
         ZE_WAVE_OK, 400},
        {"extensible", riff(extensibleFormat(2, 16, 0x3) + chunk("data", samples)), ZE_WAVE_OK, 400},
        {"no data", riff(pcmFormat(1, 8000, 16)), ZE_WAVE_BAD_FILE, 0},
        {"no format", riff(chunk("data", samples)), ZE_WAVE_BAD_FILE, 0},
        {"not RIFF", "RIFX" + riff(pcmFormat(1, 8000, 16) + chunk("data", samples)).substr(4), ZE_WAVE_BAD_FILE, 0},
        {"format tag 3", riff(chunk("fmt ", le16(3) + le16(1) + le32(8000) + le32(32000) + le16(4) + le16(32)) +
                              chunk("data", samples)),
         ZE_WAVE_BAD_FILE, 0},
        {"no block alignment", riff(chunk("fmt ", le16(1) + le16(1) + le32(8000) + le32(16000) + le16(0) + le16(16)) +
                                    chunk("data", samples)),
         ZE_WAVE_BAD_FILE, 0},
        // Sizes that claim more than the file holds are cut to the file, in whole frames.
        {"data size lies", riff(pcmFormat(1, 8000, 16) + "data" + le32(0x7FFFFFF0) + samples + "x"), ZE_WAVE_OK, 400},
        {"truncated header", riff(pcmFormat(1, 8000, 16)).substr(0, 30), ZE_WAVE_BAD_FILE, 0},
        {"empty", "", ZE_WAVE_BAD_FILE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int id = -1;
        const std::wstring path = write("case.wav", c.bytes);
        const int loaded = waves.loadWave(path, &id);
        EXPECT_EQ(loaded, c.result);
        // A refused file gives no id to ask about, so the rest applies only to loaded waves.
        if (loaded != ZE_WAVE_OK) continue;
        uint32_t size = 0;
        const char* data = nullptr;
        EXPECT_EQ(waves.getWaveSize(id, &size), ZE_WAVE_OK);
        EXPECT_EQ(size, c.dataSize);
        EXPECT_EQ(waves.getWaveData(id, &data), ZE_WAVE_OK);
        // Comparing contents as well as size shows that the data pointer skips the headers and any
        // chunk before the data.
        EXPECT_EQ(std::string(data, size), samples.substr(0, size));
        waves.deleteWave(id);
    }
    int id = -1;
    EXPECT_EQ(waves.loadWave(dir.wfile("missing.wav"), &id), ZE_WAVE_NO_FILE);
    EXPECT_EQ(CWaves::parseWave(nullptr, nullptr), ZE_WAVE_BAD_ARGUMENT);
}

TEST_F(WavesTest, StreamsTheDataChunkAndStopsAtItsEnd) {
    std::string samples;
    // Each 2-byte sample holds its own index, so a read from a wrong offset shows up. The whole
    // data is 200 bytes, read below as 150, 50 and 0.
    for (int i = 0; i < 100; ++i) samples += le16(uint16_t(i));
    const std::wstring path = write("stream.wav", riff(pcmFormat(1, 8000, 16) + chunk("data", samples) +
                                                       chunk("LIST", "trailing chunk")));
    int id = -1;
    ASSERT_EQ(waves.openWave(path, &id), ZE_WAVE_OK);
    char buffer[150];
    uint32_t got = 0, offset = 0;
    ASSERT_EQ(waves.readWaveData(id, buffer, 150, &got), ZE_WAVE_OK);
    EXPECT_EQ(got, 150u);
    EXPECT_EQ(std::string(buffer, 150), samples.substr(0, 150));
    // The offset counts from the start of the data chunk, not of the file, and moves on with each
    // read.
    EXPECT_EQ(waves.getWaveDataOffset(id, &offset), ZE_WAVE_OK);
    EXPECT_EQ(offset, 150u);
    ASSERT_EQ(waves.readWaveData(id, buffer, 150, &got), ZE_WAVE_OK);
    EXPECT_EQ(got, 50u) << "the trailing chunk is not data";
    ASSERT_EQ(waves.readWaveData(id, buffer, 150, &got), ZE_WAVE_OK);
    // Reading at the end succeeds with 0 bytes; callers must look at the count and not at the
    // result code.
    EXPECT_EQ(got, 0u);
    // Seeking back works after the end was reached: byte 20 is where sample 10 begins.
    ASSERT_EQ(waves.setWaveDataOffset(id, 20), ZE_WAVE_OK);
    ASSERT_EQ(waves.readWaveData(id, buffer, 4, &got), ZE_WAVE_OK);
    EXPECT_EQ(std::string(buffer, 4), samples.substr(20, 4));

    EXPECT_EQ(waves.readWaveData(id, nullptr, 4, &got), ZE_WAVE_BAD_ARGUMENT);
    EXPECT_EQ(waves.readWaveData(id, buffer, 0, &got), ZE_WAVE_BAD_ARGUMENT);
    // 1023 is a valid slot number with nothing in it, while 1024 lies just past the table; both
    // must be refused in the same way.
    EXPECT_EQ(waves.readWaveData(1023, buffer, 4, &got), ZE_WAVE_BAD_ID);
    EXPECT_EQ(waves.readWaveData(1024, buffer, 4, &got), ZE_WAVE_BAD_ID);
    EXPECT_EQ(waves.getWaveDataOffset(id, nullptr), ZE_WAVE_BAD_ARGUMENT);

    int loadedId = -1;
    ASSERT_EQ(waves.loadWave(path, &loadedId), ZE_WAVE_OK);
    EXPECT_EQ(waves.readWaveData(loadedId, buffer, 4, &got), ZE_WAVE_BAD_FILE) << "a loaded wave has no file";
    // The two calls refuse a loaded wave with different codes: reading gives ZE_WAVE_BAD_FILE,
    // seeking ZE_WAVE_BAD_ARGUMENT.
    EXPECT_EQ(waves.setWaveDataOffset(loadedId, 0), ZE_WAVE_BAD_ARGUMENT);
}

// Fills the table without deleting anything, so the next load must fail even though the file
// itself is good.
TEST_F(WavesTest, RefusesThe1025thOpenWave) {
    const std::wstring path = write("small.wav", riff(pcmFormat(1, 8000, 8) + chunk("data", "ab")));
    std::vector<int> ids;
    for (int i = 0; i < CWaves::kMaxWaves; ++i) {
        int id = -1;
        ASSERT_EQ(waves.loadWave(path, &id), ZE_WAVE_OK);
        ids.push_back(id);
    }
    int id = -1;
    EXPECT_EQ(waves.loadWave(path, &id), ZE_WAVE_NO_MEMORY);
    // Slots are given out in order from 0, so ids[7] is 7. Freeing one in the middle tells a
    // search for the first gap from a mere counter.
    EXPECT_EQ(waves.deleteWave(ids[7]), ZE_WAVE_OK);
    EXPECT_EQ(waves.loadWave(path, &id), ZE_WAVE_OK);
    EXPECT_EQ(id, 7) << "the first empty slot is taken";
}

TEST_F(WavesTest, ChoosesTheOpenALFormatByLayout) {
    // A plain header is judged by channels and bits alone, an extensible one by its speaker mask
    // too. Two 16-bit channels give AL_FORMAT_REAR16 with mask 0x30, but nothing with 0x5. Quad
    // and larger layouts have a format only in 16 bits, and six plain channels have none because
    // no mask tells their order.
    struct Case {
        std::string format;
        const char* expected;  // null: no OpenAL format
    } cases[] = {
        {pcmFormat(1, 8000, 8), "AL_FORMAT_MONO8"},
        {pcmFormat(1, 8000, 16), "AL_FORMAT_MONO16"},
        {pcmFormat(2, 8000, 8), "AL_FORMAT_STEREO8"},
        {pcmFormat(2, 8000, 16), "AL_FORMAT_STEREO16"},
        {pcmFormat(4, 8000, 16), "AL_FORMAT_QUAD16"},
        {pcmFormat(4, 8000, 8), nullptr},
        {pcmFormat(6, 8000, 16), nullptr},
        {extensibleFormat(1, 16, 0x4), "AL_FORMAT_MONO16"},
        {extensibleFormat(2, 8, 0x3), "AL_FORMAT_STEREO8"},
        {extensibleFormat(2, 16, 0x30), "AL_FORMAT_REAR16"},
        {extensibleFormat(4, 16, 0x33), "AL_FORMAT_QUAD16"},
        {extensibleFormat(6, 16, 0x3F), "AL_FORMAT_51CHN16"},
        {extensibleFormat(7, 16, 0x13F), "AL_FORMAT_61CHN16"},
        {extensibleFormat(8, 16, 0x63F), "AL_FORMAT_71CHN16"},
        {extensibleFormat(6, 8, 0x3F), nullptr},
        {extensibleFormat(2, 16, 0x5), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected ? c.expected : "none");
        int id = -1;
        // Opening is enough here, since the format comes from the header and no samples are read.
        ASSERT_EQ(waves.openWave(write("layout.wav", riff(c.format + chunk("data", std::string(48, '\0')))), &id),
                  ZE_WAVE_OK);
        // Starting from -1 shows that a layout without a format has 0 written to it, and is not
        // just left alone.
        int format = -1;
        EXPECT_EQ(waves.getWaveALFormat(id, &fakeEnum, &format), c.expected ? ZE_WAVE_OK : ZE_WAVE_NO_AL_FORMAT);
        EXPECT_EQ(format, c.expected ? fakeEnum(c.expected) : 0);
        // A null lookup is a bad argument even for layouts that have no OpenAL format.
        EXPECT_EQ(waves.getWaveALFormat(id, nullptr, &format), ZE_WAVE_BAD_ARGUMENT);
        // Frees the slot before the next case rewrites the same file.
        waves.deleteWave(id);
    }
}

}  // namespace
}  // namespace ZE
