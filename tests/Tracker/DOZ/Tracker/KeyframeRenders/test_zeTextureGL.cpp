// The OpenGL texture: what is written between lock and unlock is what OpenGL
// reads back from the texture, for every pixel format, from client memory and
// through a pixel-unpack buffer, on 2D and rectangle targets.

#include <gtest/gtest.h>

// Must stand before the OpenGL headers, which declare the extension functions only when it is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <random>
#include <string>
#include <vector>

#include "Coeur/Geometry/geometryTestSupport.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeTextureGL.h"

namespace ZE {
namespace {

// One pixel format with what the texture must report for it. Components is also the number of
// bytes a pixel, since all data here are unsigned bytes.
struct Format {
    GLenum format;
    const char* name;
    int32_t components;
    const char* kind;
    GLenum readFormat;  // how the texture's content is read back
};

// The order matters: the ChangeTexture test picks entries 5 (GL_RGB), 7 (GL_LUMINANCE) and 10
// (GL_BGRA) by index, so a new format belongs at the end.
const Format kFormats[] = {
    {GL_COLOR_INDEX, "GL_COLOR_INDEX", 1, "lum", GL_LUMINANCE},
    {GL_RED, "GL_RED", 1, "lum", GL_LUMINANCE},
    {GL_GREEN, "GL_GREEN", 1, "lum", GL_LUMINANCE},
    {GL_BLUE, "GL_BLUE", 1, "lum", GL_LUMINANCE},
    {GL_ALPHA, "GL_ALPHA", 1, "lum", GL_ALPHA},
    {GL_RGB, "GL_RGB", 3, "rgb", GL_RGB},
    {GL_RGBA, "GL_RGBA", 4, "rgba", GL_RGBA},
    {GL_LUMINANCE, "GL_LUMINANCE", 1, "lum", GL_LUMINANCE},
    {GL_LUMINANCE_ALPHA, "GL_LUMINANCE_ALPHA", 2, "luma", GL_LUMINANCE_ALPHA},
    {GL_BGR, "GL_BGR", 3, "bgr", GL_BGR},
    {GL_BGRA, "GL_BGRA", 4, "bgra", GL_BGRA},
};

// The tests share one context, made once for the suite. Each test acquires it again in SetUp, and
// a fatal failure there keeps the test body from running.
class TextureGL : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_context = new zecKfRenderContext; }
    static void TearDownTestSuite() { delete s_context; }
    void SetUp() override { ASSERT_TRUE(s_context->Acquire()) << "no offscreen OpenGL context on this machine"; }

    // Fetches level 0 of the texture as tightly packed bytes. The caller's byte count must equal
    // width x height x components of the read format, or the guard check or the comparison fails.
    static std::vector<uint8_t> readBack(const zecTextureGL& texture, GLenum format, size_t bytes) {
        std::vector<uint8_t> pixels(bytes + 64, 0xEE);  // a guard past the end
        glBindTexture(texture.Target(), texture.Name());
        // OpenGL pads rows to four bytes by default. A 37-pixel RGB row has 111 bytes and would
        // take 112, shifting each later row and running into the guard.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(texture.Target(), 0, format, GL_UNSIGNED_BYTE, pixels.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (size_t k = bytes; k < pixels.size(); ++k) EXPECT_EQ(pixels[k], 0xEE) << "read past the texture";
        pixels.resize(bytes);
        return pixels;
    }

    // Random bytes through lock and unlock; true when the read-back equals them.
    static void writeAndCompare(zecTextureGL& texture, const Format& f, uint32_t seed, const std::string& label) {
        // The size comes from the texture itself, so the helper still fits after ChangeTexture.
        const size_t bytes = size_t(texture.Width()) * texture.Height() * f.components;
        std::mt19937 random(seed);
        std::vector<uint8_t> written(bytes);
        for (uint8_t& b : written) b = uint8_t(random());
        uint8_t* pixels = texture.lock();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(pixels, nullptr) << label;
        std::copy(written.begin(), written.end(), pixels);
        // The read-back has to wait for unlock, which ends the writing and hands the pixels to the
        // texture.
        ASSERT_TRUE(texture.unlock()) << label;
        const std::vector<uint8_t> read = readBack(texture, f.readFormat, bytes);
        // Differences are counted and reported once, as a bad upload of 320 x 240 BGRA could
        // otherwise print 307200 failures.
        size_t wrong = 0;
        for (size_t k = 0; k < bytes; ++k) wrong += read[k] != written[k];
        EXPECT_EQ(wrong, 0u) << label << ": " << wrong << " of " << bytes << " bytes differ";
    }

    static inline zecKfRenderContext* s_context = nullptr;
};

// Runs 11 formats, with and without the buffer, in two modes and four sizes: 176 textures, each
// written twice.
TEST_F(TextureGL, EveryFormatAndModeUploadsWhatWasWrittenWithAndWithoutThePixelBuffer) {
    struct Size {
        int32_t width, height;
        // The target the texture is expected to choose by itself: 2D where both sides are powers
        // of two, as in 64 x 32, and rectangle for 37 x 23 or 320 x 240.
        GLenum target;
    };
    // Odd widths make rows that are no multiple of four bytes.
    const Size sizes[] = {{64, 32, GL_TEXTURE_2D}, {37, 23, GL_TEXTURE_RECTANGLE}, {256, 128, GL_TEXTURE_2D},
                          {320, 240, GL_TEXTURE_RECTANGLE}};
    // Advances with every write, so the second picture differs from the first and bytes left over
    // from the first count as wrong.
    uint32_t seed = 1;
    for (const Format& f : kFormats) {
        for (bool pixelBuffer : {false, true}) {
            // Mode 1 is left out because it refuses lock; a test below covers it.
            for (int32_t mode : {0, 2}) {
                for (const Size& size : sizes) {
                    const std::string label = std::string(f.name) + (pixelBuffer ? " through the buffer" : "") +
                                              " mode " + std::to_string(mode) + " " + std::to_string(size.width) +
                                              "x" + std::to_string(size.height);
                    // Starts false, so the constructor has to set it to report success.
                    bool ok = false;
                    zecTextureGL texture(size.width, size.height, f.format, pixelBuffer, mode, ok);
                    ASSERT_TRUE(ok) << label;
                    EXPECT_EQ(texture.Target(), size.target) << label;
                    EXPECT_EQ(texture.Components(), f.components) << label;
                    EXPECT_EQ(texture.KindName(), f.kind) << label;
                    writeAndCompare(texture, f, seed++, label);
                    // A second picture replaces the first.
                    writeAndCompare(texture, f, seed++, label + ", again");
                }
            }
        }
    }
}

// One texture object goes through three definitions, from 2D to rectangle and back to 2D, with a
// full write and comparison after each.
TEST_F(TextureGL, ChangeTextureRedefinesSizeTargetAndFormatAndStartsFromZero) {
    for (bool pixelBuffer : {false, true}) {
        bool ok = false;
        zecTextureGL texture(64, 64, GL_RGB, pixelBuffer, 0, ok);
        ASSERT_TRUE(ok);
        writeAndCompare(texture, kFormats[5], 7, "64x64 rgb");
        ASSERT_TRUE(texture.ChangeTexture(50, 30, GL_BGRA));
        EXPECT_EQ(texture.Target(), GLenum(GL_TEXTURE_RECTANGLE));
        EXPECT_EQ(texture.Components(), 4);
        // Read before anything is written to the new definition, so the 6000 bytes show the fresh
        // storage and not the random picture of the 64 x 64 texture.
        const std::vector<uint8_t> zero = readBack(texture, GL_BGRA, 50 * 30 * 4);
        EXPECT_EQ(std::count(zero.begin(), zero.end(), 0), 50 * 30 * 4) << "the new storage is zeroed";
        writeAndCompare(texture, kFormats[10], 8, "50x30 bgra");
        ASSERT_TRUE(texture.ChangeTexture(16, 8, GL_LUMINANCE));
        EXPECT_EQ(texture.Target(), GLenum(GL_TEXTURE_2D));
        writeAndCompare(texture, kFormats[7], 9, "16x8 lum");
    }
}

TEST_F(TextureGL, LockAndUnlockPairUpAndModeOneRefusesBoth) {
    for (bool pixelBuffer : {false, true}) {
        bool ok = false;
        zecTextureGL texture(32, 16, GL_RGBA, pixelBuffer, 0, ok);
        ASSERT_TRUE(ok);
        EXPECT_FALSE(texture.unlock()) << "unlock without lock";
        ASSERT_NE(texture.lock(), nullptr);
        // The refused second lock and the refused redefinition must leave the first lock in force:
        // the unlock after them still succeeds, and only the one following it fails.
        EXPECT_EQ(texture.lock(), nullptr) << "second lock";
        EXPECT_FALSE(texture.ChangeTexture(8, 8, GL_RGBA)) << "no redefinition while locked";
        EXPECT_TRUE(texture.unlock());
        EXPECT_FALSE(texture.unlock());

        zecTextureGL fixed(32, 16, GL_RGBA, pixelBuffer, 1, ok);
        ASSERT_TRUE(ok) << "mode 1 makes the texture";
        EXPECT_EQ(fixed.lock(), nullptr);
        // Fails for want of a lock to end, since the lock before it was refused.
        EXPECT_FALSE(fixed.unlock());
        EXPECT_FALSE(fixed.IsLocked());
    }
}

TEST_F(TextureGL, UnknownFormatOrModeIsReportedAndFails) {
    // Has to exist before the textures are constructed, because the constructor itself makes the
    // reports.
    test::ReportRecorder reports;
    // Starts true here, so that false can only come from the constructor.
    bool ok = true;
    zecTextureGL depth(16, 16, GL_DEPTH_COMPONENT, false, 0, ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(reports.messages().size(), 1u) << reports.all();
    EXPECT_NE(reports.all().find("zecTextureGL::ChangeTexture: Parameter Check Failed -> "), std::string::npos)
        << reports.all();
    EXPECT_TRUE(reports.has("ASS_VIDTEXTUREKINDINVALIDVALUE")) << reports.all();
    ok = true;
    // The format is valid this time, which leaves mode 3 as the sole reason to fail.
    zecTextureGL odd(16, 16, GL_RGB, false, 3, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(odd.lock(), nullptr);
    // Reports add up over the test, so the mode's message is the second one. A count of exactly
    // two also shows that locking the failed texture reported nothing more, and the ASSERT guards
    // the index below.
    ASSERT_EQ(reports.messages().size(), 2u) << reports.all();
    EXPECT_NE(reports.messages()[1].find("ASS_VIDTEXTUREMODEINVALIDVALUE"), std::string::npos) << reports.all();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "failures leave no OpenGL error behind";
}

}  // namespace
}  // namespace ZE
