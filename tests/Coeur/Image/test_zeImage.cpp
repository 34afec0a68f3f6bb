/*
 * Covers the pixel format table, the image holder zesImage and the deletion of images kept in a
 * pointer list. A holder either owns its picture, as after create, or is a header over pixels from
 * elsewhere, as after resetHeader with setPixels. The owns flag records this and decides how
 * copyAsGray and resize behave. Holders are set up with initEmpty before use, and for borrowed
 * pixels the format is set before resetHeader, which derives the channels from it.
 */
#include "Coeur/Image/zeImage.h"

#include <gtest/gtest.h>

#include "Coeur/Base/zePointerList.h"
#include "Coeur/Config/zeConfigValue.h"

namespace ZE {
namespace {

TEST(PixelFormats, TableNamesAndBits) {
    const struct {
        int32_t index;
        const char* name;
        int32_t bits;
    } samples[] = {{0, "NONE", 0},           {3, "RGB24", 24},      {11, "RGB555", 15},
                   {19, "XVMC_MPEG2_MC", 0}, {22, "UYYVYY411", 12}, {28, "BGR4_BYTE", 8},
                   {39, "YUY2", 16},         {41, "MJPG", 24},      {42, "I420", 12}};
    for (const auto& s : samples) {
        EXPECT_EQ(pixelFormatName(s.index), s.name);
        EXPECT_EQ(pixelFormatBitsPerPixel(s.index), s.bits) << s.name;
        EXPECT_EQ(pixelFormatFromName(s.name), s.index);
    }
    // Names are compared with their case, and an unknown or empty name gives 0, the index of NONE.
    // Callers therefore cannot tell an unknown name from NONE itself.
    EXPECT_EQ(pixelFormatFromName("yuy2"), 0);
    EXPECT_EQ(pixelFormatFromName(""), 0);
    // The table ends at 42. Indices on either side of it fall back to NONE with 0 bits.
    EXPECT_EQ(pixelFormatName(43), "NONE");
    EXPECT_EQ(pixelFormatName(-1), "NONE");
    EXPECT_EQ(pixelFormatBitsPerPixel(43), 0);
    // The round trip over the whole table also proves the names unique, because a repeated name
    // would return the index of its first or last use for both.
    for (int32_t i = 0; i < ZE_PIXEL_FORMAT_COUNT; ++i) EXPECT_EQ(pixelFormatFromName(pixelFormatName(i)), i);

    zecConfigEnumeration enumeration;
    addPixelFormatNames(enumeration);
    // The names must enter the enumeration in table order, so that its indices can serve as format
    // numbers.
    EXPECT_EQ(enumeration.indexOf("RGB32_1"), 34);
    EXPECT_STREQ(enumeration.nameOf(42), "I420");
}

TEST(ImageHolder, ResetHeaderTakesChannelsFromFormat) {
    const struct {
        int32_t format;
        int channels;
    } cases[] = {{38, 4}, {7, 4}, {3, 3}, {39, 3}, {10, 2}, {21, 2}, {12, 1}};
    for (const auto& c : cases) {
        zesImage holder;
        holder.initEmpty();
        holder.format = c.format;
        holder.resetHeader(6, 4);
        EXPECT_EQ(holder.pixels(), nullptr);
        EXPECT_EQ(holder.width(), 6);
        EXPECT_EQ(holder.height(), 4);
        // Rows may be padded, so the size adds 64 spare bytes. Six pixels of 3 bytes take 18,
        // padded to 20, which costs 8 bytes over four rows. The second argument is the value the
        // block is filled with.
        ASSERT_TRUE(holder.allocatePixels(6 * 4 * c.channels + 64, 7)) << c.format;
        EXPECT_EQ(holder.image.channels(), c.channels) << c.format;
        EXPECT_EQ(holder.image.at<uint8_t>(3, 0), 7);
        // Allocating a block does not set owns, so it is returned through freePixels, which leaves
        // the size in the header.
        EXPECT_FALSE(holder.owns);
        holder.freePixels();
        EXPECT_EQ(holder.pixels(), nullptr);
        EXPECT_EQ(holder.width(), 6);  // the header stays
    }
}

TEST(ImageHolder, AllocatePixelsRefusesBlockSmallerThanHeader) {
    zesImage holder;
    holder.initEmpty();
    holder.format = 3;
    holder.resetHeader(5, 2);  // rows of 16 bytes
    // Rows of 5 * 3 = 15 bytes are padded to 16, so two rows need 32. The refused call leaves the
    // holder without pixels, and a block of exactly 32 is accepted.
    EXPECT_FALSE(holder.allocatePixels(20, 0));
    EXPECT_EQ(holder.pixels(), nullptr);
    EXPECT_TRUE(holder.allocatePixels(32, -1));
}

TEST(ImageHolder, CreateSetsFieldsAndRgbRowsArePacked) {
    zesImage holder;
    holder.initEmpty();
    holder.time = 5;
    holder.frameNumber = 9;
    holder.fieldKind = 3;
    holder.format = 39;
    holder.createRgb(5, 2);
    // Rows from createRgb are packed to 15 bytes, unlike the padded 16 that resetHeader gives for
    // the same width.
    EXPECT_EQ(holder.image.step[0], 15u);
    EXPECT_TRUE(holder.owns);
    EXPECT_EQ(holder.time, 5);
    EXPECT_EQ(holder.format, 39);
    holder.create(4, 3, 2);
    EXPECT_EQ(holder.image.type(), CV_8UC2);
    // create clears the time and the format but keeps frameNumber and fieldKind, while createRgb
    // above kept the time and the format as well.
    EXPECT_EQ(holder.time, 0);
    EXPECT_EQ(holder.format, 0);
    EXPECT_EQ(holder.frameNumber, 9);
    EXPECT_EQ(holder.fieldKind, 3);
    holder.createWithDepth(4, 3, CV_32F, 1);
    EXPECT_EQ(holder.image.type(), CV_32FC1);
    holder.release();
    EXPECT_EQ(holder.pixels(), nullptr);
    // release also clears the size, whereas freePixels keeps it.
    EXPECT_EQ(holder.width(), 0);
}

TEST(ImageHolder, CopyAsGrayOfOwningSource) {
    zesImage source;
    source.initEmpty();
    source.create(4, 2, 3);
    source.image.setTo(cv::Scalar(255, 0, 0));  // red, read as RGB
    source.time = 77;
    source.frameNumber = 12;
    source.format = 3;
    zesImage grey;
    grey.initEmpty();
    grey.copyAsGray(source);
    EXPECT_TRUE(grey.owns);
    EXPECT_EQ(grey.image.type(), CV_8UC1);
    EXPECT_NE(grey.pixels(), source.pixels());
    // Red has the weight 0.299, and 0.299 * 255 = 76.2 gives 76. If the channels were read as BGR,
    // the same pixel would count as blue and give 29.
    EXPECT_EQ(grey.image.at<uint8_t>(1, 3), 76);  // 0.299 x 255
    EXPECT_EQ(grey.time, 77);
    EXPECT_EQ(grey.frameNumber, 12);
    EXPECT_EQ(grey.format, 3);
}

// A borrowing source is shared: a grey header over the first plane of its pixels.
TEST(ImageHolder, CopyAsGrayOfBorrowingSourceSharesPixels) {
    std::vector<uint8_t> frame(8 * 2 * 3);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
    zesImage source;
    source.initEmpty();
    source.format = 42;
    source.resetHeader(8, 2);
    source.setPixels(frame.data());
    zesImage grey;
    grey.initEmpty();
    grey.copyAsGray(source);
    EXPECT_FALSE(grey.owns);
    EXPECT_EQ(grey.pixels(), frame.data());
    EXPECT_EQ(grey.image.type(), CV_8UC1);
    // The grey header steps 8 bytes per row, the width of the picture, and not the 24 bytes of
    // three channels. Row 1 thus starts at byte 8 of the frame.
    EXPECT_EQ(grey.image.at<uint8_t>(1, 0), 8);

    // Copying an empty holder drops the previous picture, so no pointer into the old frame
    // remains.
    zesImage empty;
    empty.initEmpty();
    grey.copyAsGray(empty);
    EXPECT_EQ(grey.pixels(), nullptr);
    EXPECT_EQ(grey.width(), 0);
}

TEST(ImageHolder, CopyGrayFromWritesIntoBorrowedPixels) {
    std::vector<uint8_t> target(3 * 2, 0);
    zesImage holder;
    holder.initEmpty();
    holder.format = 12;
    holder.resetHeader(3, 2);
    // The rows of this header are packed to 3 bytes, which makes target[5] the last pixel of the
    // second row: 3 + 2 = 5.
    holder.image = cv::Mat(2, 3, CV_8UC1, target.data());
    holder.copyGrayFrom(cv::Mat(2, 3, CV_8UC3, cv::Scalar(0, 0, 255)));  // blue as RGB
    EXPECT_EQ(holder.pixels(), target.data());
    EXPECT_EQ(target[5], 29);  // 0.114 x 255
    // Borrowed pixels cannot grow, so a source of another size raises an exception and is not
    // given a new block.
    EXPECT_THROW(holder.copyGrayFrom(cv::Mat(4, 3, CV_8UC3)), cv::Exception);

    zesImage fresh;
    fresh.initEmpty();
    // A holder without pixels gets its own picture instead. The source has one channel already, so
    // its values arrive unchanged.
    fresh.copyGrayFrom(cv::Mat(2, 3, CV_8UC1, cv::Scalar(9)));
    EXPECT_TRUE(fresh.owns);
    EXPECT_EQ(fresh.image.at<uint8_t>(1, 2), 9);
}

TEST(ImageHolder, AdoptOwnImageKeepsItAndClearsOwns) {
    zesImage holder;
    holder.initEmpty();
    holder.create(3, 3, 1);
    holder.image.setTo(5);
    uint8_t* pixels = holder.pixels();
    // The argument is the holder's own image, so releasing the old picture before taking the new
    // one would destroy what is being adopted. The unchanged address and values show that this
    // does not happen.
    holder.adopt(holder.image);
    EXPECT_FALSE(holder.owns);
    EXPECT_EQ(holder.pixels(), pixels);
    EXPECT_EQ(holder.image.at<uint8_t>(2, 2), 5);
}

TEST(ImageHolder, ResizeOnlyOwnedImages) {
    std::vector<uint8_t> frame(4 * 4 * 3);
    zesImage borrowing;
    borrowing.initEmpty();
    borrowing.format = 3;
    borrowing.resetHeader(4, 4);
    borrowing.setPixels(frame.data());
    // Resizing a holder that does not own its pixels is ignored without an error, so callers must
    // read the size afterwards.
    borrowing.resize(2, 2);
    EXPECT_EQ(borrowing.width(), 4);
    EXPECT_EQ(borrowing.pixels(), frame.data());

    zesImage owned;
    owned.initEmpty();
    owned.create(4, 4, 3);
    // Zero or a negative number keeps that dimension: (8, 0) turns 4 x 4 into 8 x 4, and (-1, 2)
    // then gives 8 x 2.
    owned.resize(8, 0);
    EXPECT_EQ(owned.width(), 8);
    EXPECT_EQ(owned.height(), 4);
    owned.resize(-1, 2);
    EXPECT_EQ(owned.width(), 8);
    EXPECT_EQ(owned.height(), 2);
}

TEST(ImageHolder, FlipAndRegionAndHeaderSizes) {
    zesImage holder;
    holder.initEmpty();
    holder.flipVertical();  // no pixels: nothing
    holder.create(2, 3, 1);
    for (int y = 0; y < 3; ++y) holder.image.row(y).setTo(y);
    holder.flipVertical();
    EXPECT_EQ(holder.image.at<uint8_t>(0, 1), 2);
    EXPECT_EQ(holder.image.at<uint8_t>(2, 0), 0);

    cv::Mat whole(6, 8, CV_8UC1, cv::Scalar(1));
    cv::Mat region = whole(cv::Rect(2, 1, 3, 2));
    region.setTo(9);
    zesImage copy;
    copy.initEmpty();
    copy.createFromRegion(8, 6, region);
    cv::Size size;
    cv::Point offset;
    // locateROI recovers the size of the whole picture and the place of the region in it, so both
    // must survive the call. Pixel positions in copy.image count from the region, which makes (1,
    // 2) its last pixel.
    copy.image.locateROI(size, offset);
    EXPECT_EQ(size, cv::Size(8, 6));
    EXPECT_EQ(offset, cv::Point(2, 1));
    EXPECT_EQ(copy.image.at<uint8_t>(1, 2), 9);

    // A header over pixels shrinks and grows back within them, row step kept.
    std::vector<uint8_t> frame(4 * 4);
    zesImage view;
    view.initEmpty();
    view.format = 12;
    view.resetHeader(4, 4);
    view.setPixels(frame.data());
    view.setHeight(2);
    EXPECT_EQ(view.height(), 2);
    EXPECT_EQ(view.image.step[0], 4u);
    // The request for 10 rows stops at 4, the number the header was made with, so the view cannot
    // run past the 16 bytes of the frame.
    view.setHeight(10);
    EXPECT_EQ(view.height(), 4);
}

TEST(PointerList, DeleteAllImages) {
    zecPointerList list;
    list.init();
    // Deleting from a list that was just initialised is allowed and leaves the cursor at -1.
    list.deleteAllImages();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.cursor(), -1);
    for (int i = 0; i < 3; ++i) {
        // The list takes over the images: the test does not delete them, and deleteAllImages frees
        // them along with the entries.
        zesImage* image = new zesImage;
        image->initEmpty();
        image->create(4, 4, 3);
        list.pushBack(image);
    }
    list.deleteAllImages();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.popFront(), nullptr);
    // A null entry counts as an element, and deleteAllImages has to pass over it without touching
    // an image.
    list.pushBack(nullptr);
    EXPECT_EQ(list.count(), 1);
    list.deleteAllImages();
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
}  // namespace ZE
