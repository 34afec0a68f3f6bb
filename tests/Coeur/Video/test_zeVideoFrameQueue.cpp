// The bounded hand-off of frames to a writer thread: copies, order, drops
// counted when the writer falls behind, refusal of other sizes, and the end
// of waits.

#include <thread>

#include "Coeur/Video/zeVideoFrameQueue.h"
#include "support/zeTestSupport.h"

#include <gtest/gtest.h>

namespace ZE {
namespace test {
namespace {

// Exercises the queue with small frames filled with one value, which also serves as frame number,
// so a frame can be recognised after the hand-off. A queue takes frames by put only after open has
// fixed its capacity, size and pixel type. The reader looks at the oldest frame with waitFront and
// removes it with popFront, and stop ends the waiting.
zesImage frameOf(int value, int64_t time) {
    zesImage frame;
    frame.create(4, 2, 3);
    frame.image.setTo(cv::Scalar::all(value));
    frame.time = time;
    frame.frameNumber = value;
    return frame;
}

TEST(VideoFrameQueue, AWriterThatFallsBehindLosesTheNewFramesCounted) {
    zecVideoFrameQueue queue;
    ASSERT_TRUE(queue.open(3, 4, 2, CV_8UC3));
    // Capacity 3: frames 0 to 2 fit, 3 and 4 are refused and counted as the 2 drops.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(i < 3, queue.put(frameOf(i, 100 + i))) << i;
    EXPECT_EQ(3, queue.queued());
    EXPECT_EQ(2, queue.dropped());
    // Taking the count also resets it, hence 0 from the next call.
    EXPECT_EQ(2, queue.takeDropped());
    EXPECT_EQ(0, queue.takeDropped());
    for (int i = 0; i < 3; ++i) {
        const zesImage* front = queue.waitFront(0);
        ASSERT_NE(nullptr, front);
        EXPECT_EQ(100 + i, front->time);
        // Row 1, column 3, channel 2 is the last byte of the 4 x 2 picture, so the copy reaches
        // its end.
        EXPECT_EQ(i, front->image.at<cv::Vec3b>(1, 3)[2]);
        queue.popFront();
    }
    EXPECT_EQ(nullptr, queue.waitFront(0));
}

TEST(VideoFrameQueue, AFrameIsCopiedSoItsSourceMayChange) {
    zecVideoFrameQueue queue;
    ASSERT_TRUE(queue.open(2, 4, 2, CV_8UC3));
    zesImage source = frameOf(7, 1);
    ASSERT_TRUE(queue.put(source));
    source.image.setTo(cv::Scalar::all(9));
    EXPECT_EQ(7, queue.waitFront(0)->image.at<cv::Vec3b>(0, 0)[0]);
}

TEST(VideoFrameQueue, OtherSizesAndClosedQueuesAreRefusedWithoutCounting) {
    zecVideoFrameQueue queue;
    EXPECT_FALSE(queue.put(frameOf(1, 1)));  // not open
    EXPECT_FALSE(queue.open(0, 4, 2, CV_8UC3));
    ASSERT_TRUE(queue.open(2, 8, 2, CV_8UC3));
    EXPECT_FALSE(queue.put(frameOf(1, 1)));
    zesImage grey;
    grey.createGray(8, 2);
    // The size fits here, so the refusal comes from the pixel type.
    EXPECT_FALSE(queue.put(grey));
    EXPECT_EQ(0, queue.dropped());
    EXPECT_EQ(0, queue.queued());
}

TEST(VideoFrameQueue, AWaitingWriterIsWokenByAFrameOrByStop) {
    zecVideoFrameQueue queue;
    ASSERT_TRUE(queue.open(2, 4, 2, CV_8UC3));
    int64_t received = -1;
    std::thread writer([&] {
        if (const zesImage* front = queue.waitFront(10000)) received = front->time;
    });
    ASSERT_TRUE(queue.put(frameOf(3, 42)));
    // The join comes before received is read, so the two threads do not touch it at the same time.
    writer.join();
    EXPECT_EQ(42, received);
    // Empties the queue, so that the second wait has no frame to return.
    queue.popFront();
    bool ended = false;
    std::thread waiting([&] { ended = queue.waitFront(10000) == nullptr; });
    queue.stop();
    waiting.join();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(queue.put(frameOf(3, 43)));
}

}  // namespace
}  // namespace test
}  // namespace ZE
