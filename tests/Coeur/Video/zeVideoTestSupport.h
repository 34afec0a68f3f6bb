#pragma once
// What the video tests share: a capture whose samples the test pushes, a
// service and a sender that record what the manager asks of them, and a
// fixture with the time base (1 ms ticks, 20 ms frames), the log and the
// configuration binders.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoCapture.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoCaptureDevice.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Coeur/Video/zeVideoSender.h"
#include "Coeur/Video/zeVideoService.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

// A capture fed by the test: every sample is a picture of one byte value.
class TestCapture : public zecVideoCapture {
public:
    // Each open and start asks this first (null: accepted).
    static std::function<bool(const zecVideoCaptureConfig&)> s_accept;
    static std::vector<std::wstring> s_openedFiles;

    bool openDevice(const zecVideoCaptureConfig* config) override {
        if (s_accept && config && !s_accept(*config)) return false;
        return zecVideoCapture::openDevice(config);
    }
    bool openFile(const zecVideoCaptureConfig* config) override {
        if (config) s_openedFiles.push_back(config->file);
        return zecVideoCapture::openFile(config);
    }
    void start(int32_t) override {
        ++starts;
        setCapturing(true);
    }
    void stop() override {
        ++stops;
        setCapturing(false);
    }

    // A sample stamped at the tick (clock mode), of the configured size and format.
    zesImage* pushAt(int64_t tick, uint8_t value) {
        ++m_frameCounter;
        setSampleTime(tick);
        std::vector<uint8_t> pixels(sampleBytes(), value);
        struct Copy {
            const std::vector<uint8_t>* pixels;
        } copy{&pixels};
        return pushFrame(
            config().width, config().height, config().pixelFormat,
            [](void* user, uint8_t* target, size_t, size_t bytes) {
                const std::vector<uint8_t>& source = *static_cast<Copy*>(user)->pixels;
                std::memcpy(target, source.data(), std::min(bytes, source.size()));
                return true;
            },
            &copy);
    }
    // The whole per-sample sequence with the given pixels.
    zesImage* deliver(const std::vector<uint8_t>& pixels) {
        return deliverSample(config().width, config().height, config().pixelFormat, pixels.data());
    }
    zesImage* deliverSized(int width, int height, const std::vector<uint8_t>& pixels) {
        return deliverSample(width, height, config().pixelFormat, pixels.data());
    }
    // The whole sequence with a writer that cannot write the sample (a frame that does not decode).
    zesImage* deliverUnwritten() {
        return deliverSample(
            config().width, config().height, config().pixelFormat,
            [](void*, uint8_t*, size_t, size_t) { return false; }, nullptr);
    }
    size_t sampleBytes() const {
        return static_cast<size_t>(config().width) * config().height * pixelFormatBitsPerPixel(config().pixelFormat) /
               8;
    }
    using zecVideoCapture::setFrameFormat;

    int starts = 0;
    int stops = 0;
};

class TestSender : public zecVideoSender {
public:
    static int s_closed;
    static int s_deleted;
    static bool s_refuse;
    static bool s_throw;

    ~TestSender() override { ++s_deleted; }
    bool open(const zecVideoSenderConfig* config) override {
        if (s_throw) throw std::string("cannot open the file");
        return !s_refuse && zecVideoSender::open(config);
    }
    bool openAlternate(const zecVideoSenderConfig* config) override { return open(config); }
    void start(int32_t) override { ++starts; }
    void close() override { ++s_closed; }
    void pushFrame(zesImage* frame) override { frames.push_back(frame); }

    int starts = 0;
    std::vector<zesImage*> frames;
};

// A service of captures (kind 0) or of senders (kind 4).
class TestService : public zecVideoService {
public:
    TestService(const std::string& name, int kind, bool captures)
        : zecVideoService(name, "1.0", kind), m_captures(captures) {}
    zecVideoCapture* createCapture() override { return m_captures ? new TestCapture() : nullptr; }
    zecVideoSender* createSender() override { return m_captures ? nullptr : new TestSender(); }
    bool supportsCapture() const override { return m_captures; }
    bool enumerateDevices(std::vector<zesVideoDeviceInfo>& list) override;

    std::vector<zesVideoDeviceInfo> devices;

private:
    bool m_captures;
};

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, log.result);
        resetTimeBase();
        initTimeBase(0.001, 0.02);
        ASSERT_EQ(0, startVideoConfigBinders());
        registerVideoService(&captures);
        registerVideoService(&senders);
        TestCapture::s_accept = nullptr;
        TestCapture::s_openedFiles.clear();
        TestSender::s_closed = TestSender::s_deleted = 0;
        TestSender::s_refuse = TestSender::s_throw = false;
    }
    void TearDown() override {
        releaseAllVideoCaptures();
        unregisterVideoService(&captures);
        unregisterVideoService(&senders);
        stopVideoConfigBinders();
        resetTimeBase();
    }

    // A device configuration of 8 x 4 RGB24 pixels at 25 frames per second.
    static zecVideoCaptureConfig smallConfig() {
        zecVideoCaptureConfig config;
        config.width = 8;
        config.height = 4;
        config.rate = 25.0f;
        return config;
    }

    LogCapture log;
    TestService captures{"Video Test", 0, true};
    TestService senders{"Video Test Sender", 4, false};
};

}  // namespace test
}  // namespace ZE
