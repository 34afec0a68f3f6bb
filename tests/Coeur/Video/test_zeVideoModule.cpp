// The video registry without capture back-ends: counted users, empty lookups,
// and the built-in picture that frame queries get.

#include <gtest/gtest.h>

#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoModule.h"

namespace {

TEST(VideoModule, IsCountedByItsUsers) {
    // The count belongs to the module, not to this test, so the assertion stops here if an earlier
    // user is still counted; the sums below start from 0.
    ASSERT_EQ(0, ZE::getVideoModuleUsers());
    EXPECT_EQ(0, ZE::startVideoModule());
    EXPECT_EQ(0, ZE::startVideoModule());
    EXPECT_EQ(2, ZE::getVideoModuleUsers());
    ZE::stopVideoModule();
    EXPECT_EQ(1, ZE::getVideoModuleUsers());
    ZE::stopVideoModule();
    ZE::stopVideoModule();  // one too many: nothing happens
    EXPECT_EQ(0, ZE::getVideoModuleUsers());
}

TEST(VideoModule, HoldsNoCaptureOrSender) {
    for (int index : {-1, 0, 1, 1023}) {
        EXPECT_EQ(nullptr, ZE::getVideoCapture(index));
        EXPECT_EQ(nullptr, ZE::getVideoCaptureStatistics(index));
        EXPECT_EQ(nullptr, ZE::getVideoSender(index));
    }
}

TEST(VideoModule, FrameQueriesWithoutCaptureGetTheStampedDefaultPicture) {
    ZE::initTimeBase(0.001, 0.02);
    // No capture is registered under 3, so the query has to fall back to the built-in picture and
    // not to a null pointer.
    const ZE::zesImage* frame = ZE::getVideoCaptureFrame(3, -1);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(640, frame->image.cols);
    EXPECT_EQ(480, frame->image.rows);
    EXPECT_EQ(4, frame->image.channels());
    EXPECT_EQ(ZE::pixelFormatFromName("RGB32"), frame->format);
    // One tick is taken before the query and one after it, so the stamp is bounded on both sides
    // without knowing the exact time.
    const int64_t before = ZE::currentTick();
    const ZE::zesImage* current = ZE::getVideoCaptureCurrentFrame(0);
    EXPECT_GE(current->time, before);
    EXPECT_LE(current->time, ZE::currentTick());
    ZE::resetTimeBase();
}

}  // namespace
