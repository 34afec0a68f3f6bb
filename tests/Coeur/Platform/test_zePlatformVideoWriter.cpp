// The video writer read back by ffprobe and ffmpeg: container, codec, size,
// frame count and colour of WMV and AVI recordings from each input layout, and
// the frames and files it must refuse.

#include "Coeur/Platform/zePlatformVideoWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "support/zeVideoFixtures.h"

namespace ZE {
namespace {

namespace zp = zePlatform;

// Solid-colour pictures go through the video writer, and what it leaves on disk or in the log is
// checked. The tests that produce a file follow one path: open the writer, give it frames with
// rising times, close it, and only then let an outside tool read the result. Frame times are in
// units of 100 nanoseconds, so 10000 of them make a millisecond. The fixture supplies a temporary
// folder, and its log listener lets the refusal tests check the reason logged as well as the false
// return.
struct Colour {
    uint8_t r, g, b;
};

// A picture of one colour in a layout of 3 or 4 bytes per pixel.
std::vector<uint8_t> solidPicture(zp::zePixelLayout layout, int width, int height, Colour colour) {
    // The rows are packed without padding: 320 x 240 takes 230400 bytes as Bgr24 and 307200 as
    // Bgra32.
    const bool withAlpha = layout == zp::zePixelLayout::Bgra32;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) {
        // Blue comes first in memory, the reverse of the field order in the struct.
        pixels.insert(pixels.end(), {colour.b, colour.g, colour.r});
        if (withAlpha) pixels.push_back(255);
    }
    return pixels;
}

class VideoWriter : public test::LoggedTest {
protected:
    test::ScopedTempDir folder;
};

TEST_F(VideoWriter, TwoSecondsAt25FramesReadBackInTheirFormWithTheColourWritten) {
    struct Form {
        zp::zeVideoFileForm form;
        const char* extension;
        const char* container;
        const char* codec;
    };
    const Form forms[] = {{zp::zeVideoFileForm::AsfWmv, ".wmv", "asf", "wmv2"},
                          {zp::zeVideoFileForm::AviMjpeg, ".avi", "avi", "mjpeg"}};
    const zp::zePixelLayout layouts[] = {zp::zePixelLayout::Bgr24, zp::zePixelLayout::Bgra32};
    // The three channels differ widely, so a writer that swapped red and blue would fail the
    // colour check.
    const Colour colour = {220, 160, 40};
    for (const Form& form : forms) {
        for (zp::zePixelLayout layout : layouts) {
            // The layout's number in the name keeps the second layout from overwriting the first
            // one's file.
            const std::string path =
                folder.file("recording" + std::to_string(static_cast<int>(layout)) + form.extension);
            SCOPED_TRACE(path);
            zp::zecVideoWriter writer;
            zp::zesVideoWriterSettings settings{320, 240, 25.0, 768000};
            // The form is set by name because the short brace list above stops at the bit rate,
            // before the sound fields and the form.
            settings.form = form.form;
            ASSERT_TRUE(writer.open(path, settings));
            const std::vector<uint8_t> picture = solidPicture(layout, 320, 240, colour);
            for (int frame = 0; frame < 50; ++frame) {
                // At 25 frames a second a period is 40 ms, or 400000 units, so frame 49 starts at
                // 1.96 s. The LL suffix makes the product 64 bits wide.
                ASSERT_TRUE(writer.writeFrame(picture.data(), layout, 320, 240, frame * 400000LL)) << frame;
            }
            ASSERT_TRUE(writer.close());
            EXPECT_FALSE(writer.isOpen());

            test::expectVideoRecording(path, form.container, form.codec, 320, 240, 50, colour.r, colour.g, colour.b);
        }
    }
}

// An AVI file counts frame periods: frames closer than a period, or with a gap,
// keep their order and count.
TEST_F(VideoWriter, AviFramesAtUnevenTimesAreAllKept) {
    const std::string path = folder.file("uneven.avi");
    zp::zecVideoWriter writer;
    zp::zesVideoWriterSettings settings{160, 120, 10.0, 200000};
    settings.form = zp::zeVideoFileForm::AviMjpeg;
    ASSERT_TRUE(writer.open(path, settings));
    const std::vector<uint8_t> picture = solidPicture(zp::zePixelLayout::Bgr24, 160, 120, {30, 90, 200});
    // The period at 10 frames a second is 100 ms. The times 0, 20 and 40 fall in one period, 450
    // and 460 share another after a gap, so simply dividing by the period would give several
    // frames the same place.
    const int64_t milliseconds[] = {0, 20, 40, 100, 450, 460, 1000};
    for (const int64_t at : milliseconds) {
        ASSERT_TRUE(writer.writeFrame(picture.data(), zp::zePixelLayout::Bgr24, 160, 120, at * 10000)) << at;
    }
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(7, test::ffprobeFrameCount(path));
}

TEST_F(VideoWriter, RefusesFramesOfAnotherSizeOrTimeAndStillFinishesTheFile) {
    const std::string path = folder.file("refusals.wmv");
    zp::zecVideoWriter writer;
    ASSERT_TRUE(writer.open(path, {160, 120, 10.0, 200000}));
    const std::vector<uint8_t> right = solidPicture(zp::zePixelLayout::Bgr24, 160, 120, {10, 200, 10});
    const std::vector<uint8_t> larger = solidPicture(zp::zePixelLayout::Bgr24, 320, 240, {10, 200, 10});
    EXPECT_TRUE(writer.writeFrame(right.data(), zp::zePixelLayout::Bgr24, 160, 120, 0));
    // The time is acceptable here, so the size is the one reason to refuse.
    EXPECT_FALSE(writer.writeFrame(larger.data(), zp::zePixelLayout::Bgr24, 320, 240, 1000000));
    EXPECT_FALSE(log.listener.containing(ZE_LOG_ERROR, "a frame of 320 x 240 for a file of 160 x 120").empty());
    EXPECT_FALSE(writer.writeFrame(nullptr, zp::zePixelLayout::Bgr24, 160, 120, 1000000));
    // The same time again, and a time within the same millisecond: each would
    // give the container two frames at one time.
    EXPECT_FALSE(writer.writeFrame(right.data(), zp::zePixelLayout::Bgr24, 160, 120, 0));
    // 9999 units are 0.9999 ms, which still counts as millisecond 0, the time of the frame already
    // written.
    EXPECT_FALSE(writer.writeFrame(right.data(), zp::zePixelLayout::Bgr24, 160, 120, 9999));
    EXPECT_FALSE(log.listener.containing(ZE_LOG_ERROR, "a frame at 0 ms after one at 0 ms").empty());
    // This time was offered twice above with bad frames. That it is accepted now shows that a
    // refused frame does not move the writer's last time forward.
    EXPECT_TRUE(writer.writeFrame(right.data(), zp::zePixelLayout::Bgr24, 160, 120, 1000000));
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(2, test::ffprobeFrameCount(path));
    EXPECT_FALSE(writer.writeFrame(right.data(), zp::zePixelLayout::Bgr24, 160, 120, 2000000));
}

TEST_F(VideoWriter, RefusesSettingsAndPlacesItCannotWrite) {
    struct Case {
        std::string path;
        zp::zesVideoWriterSettings settings;
        const char* logged;
    };
    // Each case has one fault. The 1 x 1 picture is positive as given, but cutting it to even
    // sizes leaves 0 x 0, hence the same message as for a zero width.
    const Case cases[] = {
        {folder.file("no/such/folder/file.wmv"), {320, 240, 25.0, 384000}, "cannot create the file"},
        {folder.file("zero.wmv"), {0, 240, 25.0, 384000}, "the picture size, rate or bit rate is not positive"},
        {folder.file("one.wmv"), {1, 1, 25.0, 384000}, "the picture size, rate or bit rate is not positive"},
        {folder.file("rate.wmv"), {320, 240, 0.0, 384000}, "the picture size, rate or bit rate is not positive"},
        {folder.file("bits.wmv"), {320, 240, 25.0, 0}, "the picture size, rate or bit rate is not positive"},
        {folder.file("sound.avi"), {320, 240, 25.0, 384000, 44100, 2, zp::zeVideoFileForm::AviMjpeg},
         "AVI files are written without sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Emptying the log first means the search below sees this case's messages alone.
        log.listener.clear();
        zp::zecVideoWriter writer;
        EXPECT_FALSE(writer.open(c.path, c.settings));
        EXPECT_FALSE(writer.isOpen());
        EXPECT_FALSE(log.listener.containing(ZE_LOG_ERROR, "Cannot write video " + c.path + ": " + c.logged).empty());
    }
}

TEST_F(VideoWriter, OddSizesAreCutToTheEvenSizeBelow) {
    const std::string path = folder.file("odd.wmv");
    zp::zecVideoWriter writer;
    ASSERT_TRUE(writer.open(path, {161, 121, 25.0, 200000}));
    EXPECT_EQ(160, writer.width());
    EXPECT_EQ(120, writer.height());
    // Frames must have the cut size that width() and height() report, not the 161 x 121 asked for
    // in open().
    const std::vector<uint8_t> picture = solidPicture(zp::zePixelLayout::Bgr24, 160, 120, {0, 0, 255});
    EXPECT_TRUE(writer.writeFrame(picture.data(), zp::zePixelLayout::Bgr24, 160, 120, 0));
    ASSERT_TRUE(writer.close());
    const std::string entries = test::ffprobeEntries(path, "stream=width,height");
    EXPECT_NE(std::string::npos, entries.find("width=160")) << entries;
}

}  // namespace
}  // namespace ZE
