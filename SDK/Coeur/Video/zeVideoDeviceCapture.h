#pragma once
// The capture of the device service: a camera (V4L2, on the camera's capture
// thread) or a video file. A file with a delay streams its frames on a thread
// of its own at its rate, like a camera; a file with a delay of 0 is read on
// request (pull mode): getFrame decodes the frame of a position, or of the
// clock, and a file of no more frames than holders is decoded once at open.
// Files are read from folders, zip and apk archives and packed files through
// the file layer, and image sequences through their pattern ("frame_%04d.png").
// The sound track of a file on disk plays through the sound renderer while the
// capture is started, at the capture's rate.
// Opened in save mode, a camera or a streamed file records the frames it
// delivers to an AVI file (Motion JPEG) between startRecording and
// stopRecording. The thread that delivers frames takes the configured
// priority and processors on its first frame after each start.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Coeur/Platform/zePlatformCamera.h"
#include "Coeur/Platform/zePlatformMediaReader.h"
#include "Coeur/Platform/zePlatformVideoWriter.h"
#include "Coeur/Video/zeVideoCapture.h"

namespace ZE {

class zecALSound;
class zecVideoDeviceService;

class zecVideoDeviceCapture : public zecVideoCapture {
public:
    explicit zecVideoDeviceCapture(zecVideoDeviceService& service);
    ~zecVideoDeviceCapture() override;

    bool openDevice(const zecVideoCaptureConfig* config) override;
    bool openFile(const zecVideoCaptureConfig* config) override;
    void start(int32_t startFrame) override;
    void stop() override;
    void startRecording(const std::wstring& fileName) override;
    void stopRecording() override;
    void setRate(double factor) override;
    bool rewindAtEnd() override;
    void close() override;
    bool isPaused() override;
    bool isAtEnd() override;
    zesImage* getFrame(int64_t position) override;
    zesImage* selectFrame(int64_t time) override;

    bool isPullMode() const { return m_reader != nullptr && m_pullMode; }
    bool isRecording();

private:
    // Camera.
    bool chooseCameraFormat(const zePlatform::zesCameraDevice& camera, zePlatform::zesCameraRequest& request);
    void onCameraFrame(const zePlatform::zecCameraFrame& frame);
    // File.
    bool openReader(const std::wstring& file);
    bool preload();
    void stream();
    void stopStreaming();
    void stampPulled(zesImage& frame, int64_t position);
    void openSoundTrack(const std::string& path, std::shared_ptr<const std::string> bytes = nullptr);
    void closeSoundTrack();
    // On the delivering thread.
    void tuneDeliveringThread();
    void record(const zesImage& frame);
    void endRecording();

    zecVideoDeviceService& m_service;
    zePlatform::zePixelLayout m_layout = zePlatform::zePixelLayout::Bgr24;
    std::unique_ptr<zePlatform::zecCamera> m_camera;
    bool m_cameraStreaming = false;

    std::unique_ptr<zePlatform::zecMediaReader> m_reader;
    std::mutex m_readerLock;  // the reader between the streaming thread and rewinds
    bool m_pullMode = false;
    int64_t m_frameCount = 0;
    std::vector<zesImage> m_pulled;  // the decoded file (short files) or the one pulled frame
    int64_t m_lastPulled = -1;
    int64_t m_lastRequest = 0;  // the time of the last selection, ticks
    std::thread m_streaming;
    std::atomic<bool> m_streamStop{false};
    std::atomic<double> m_rateFactor{1.0};
    std::atomic<int64_t> m_nextPosition{0};
    zecALSound* m_sound = nullptr;  // the file's sound track, a sound of the renderer

    std::mutex m_recordLock;  // the recording between the delivering thread and the owner
    std::unique_ptr<zePlatform::zecVideoWriter> m_recording;  // null when not recording
    std::string m_recordPath;
    double m_recordStart = 0.0;  // seconds
    int64_t m_lastRecorded = -1;  // time of the last frame written, 100 ns units
};

}  // namespace ZE
