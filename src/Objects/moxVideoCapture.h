#pragma once

// The scenario object of one video source (a camera or a video file) described
// by a capture configuration file, its resource. It opens the source through
// the video manager, which owns the device, its frame queue and its thread, and
// on each PRERENDER of its scene takes the frame to show (the newest one, or
// the one selected for the scene time) and tells its frame listeners, the video
// textures. A source that cannot be opened, or that stops giving frames, shows
// the built-in "No Video Input" picture. It can also feed a video sender,
// record the source to a file and save the current frame as a picture.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/Objects/moxObject.h"

namespace ZE {
struct zesImage;
struct zesVideoDeviceInfo;
class zecVideoCapture;
class zecVideoCaptureConfig;
class zecVideoSender;
class zecVideoSenderConfig;
}  // namespace ZE

namespace MOX {

class moxcScene;

class moxcVideoCapture : public moxcObject {
public:
    // Told around each frame taken; the listener's owner deletes it.
    class moxcVideoCaptureListener {
    public:
        virtual void beforeFrameUpdate() = 0;
        virtual int afterFrameUpdate() = 0;  // the result is not used

    protected:
        ~moxcVideoCaptureListener() = default;
    };

    explicit moxcVideoCapture(moxcContext* context);
    ~moxcVideoCapture() override;

    const std::string& getClassName() const override;  // "videocapture"
    int getClassID() const override;  // 51
    // Listens to the current scene's BREAK and BREAKRESUME.
    void create() override;

    // Reads the configuration file and opens its source: 0 when the file was
    // read (also when no source opened: the built-in picture is shown), -1 when not.
    int open();
    // Releases the capture and the sender: 0.
    int close();

    // Playback: 0, or -1 without an open capture.
    int restart();  // from frame 0 at the file's end, else where it stopped
    int play(int frame);  // a negative frame restarts
    int pause();
    bool isPaused() const;  // false without device
    bool hasEnded() const;  // true without device
    int setSpeedFactor(double factor);
    double getSpeedFactor() const { return m_speedFactor; }
    bool getLoop() const { return m_loop; }
    void setLoop(bool loop) { m_loop = loop; }
    // 1: the newest frame at each PRERENDER; else the frame selected for the scene time.
    void setUpdateMode(int mode) { m_updateMode = mode; }
    int getUpdateMode() const { return m_updateMode; }
    // Whether the scene's clock follows this capture.
    bool isMaster() const;

    // Flags of the opening (scenario attributes of the same names).
    bool getSelectDialog() const { return m_selectDialog; }
    void setSelectDialog(bool enabled) { m_selectDialog = enabled; }
    bool getCompactDialog() const { return m_compactDialog; }
    void setCompactDialog(bool enabled) { m_compactDialog = enabled; }
    bool getSave() const { return m_save; }
    void setSave(bool enabled) { m_save = enabled; }
    bool getAutoplay() const { return m_autoplay; }
    void setAutoplay(bool enabled) { m_autoplay = enabled; }

    // Frames.
    int getCaptureId() const { return m_captureId; }  // -1 while closed or failed
    // Null before the first open.
    ZE::zecVideoCaptureConfig* getConfig() const { return m_config.get(); }
    // The frame taken at the last PRERENDER, valid until the next one.
    const ZE::zesImage* getCurrentFrame() const { return m_frame; }
    // The manager's newest frame, whatever the update mode.
    const ZE::zesImage* getMostRecentImage() const;
    // What the three frame readers below answer without a frame or a file.
    static constexpr int64_t kNoFrameValue = -1;
    int64_t getTimeCode() const;  // of the current frame; kNoFrameValue without
    int64_t getFrameIndex() const;  // of the current frame; kNoFrameValue without
    int64_t getFrameCount() const;  // of a file source; kNoFrameValue otherwise
    double getDynamicRate() const;  // measured; -1 without device
    double getRate() const;  // configured; -1 without device
    void addListener(moxcVideoCaptureListener* listener);
    // Removes every occurrence.
    void removeListener(moxcVideoCaptureListener* listener);

    // Sender and recording.
    // Nothing before open made a configuration.
    void setSenderConfig(const std::string& remoteAddress, const std::string& pixelFormat, int width, int height,
                         float rate, int remotePort, int localPort, int cpu, int bitRate, int inverted);
    void startSender();
    void stopSender();
    int startRecord(const std::wstring& fileName);  // -1 without device
    void stopRecord();
    void dumpDebugData();
    // Saves the current frame as a JPG, BMP or PNG picture; false (logged) when
    // it cannot, or when the file is not there afterwards.
    bool dump(const std::wstring& path);

    // Scene event handlers.
    int onScenePreRender();
    int onSceneBreak();
    int onSceneBreakResume();

private:
    static int openChosenDevice(int& captureIndex, ZE::zecVideoCaptureConfig& config,
                                const ZE::zesVideoDeviceInfo& device);
    int openDevice(int& captureIndex, const ZE::zesVideoDeviceInfo& device);
    void openCamera();
    moxcScene* eventScene() const;
    // The frame the manager hands out for this frame; the built-in picture when
    // an open capture has none (a file that cannot be read on).
    const ZE::zesImage* takeFrame();

    int m_captureId = -1;
    int m_senderId = -1;
    bool m_loop = false;
    bool m_selectDialog = true;
    bool m_compactDialog = true;
    bool m_save = false;
    int m_updateMode = 0;
    const ZE::zesImage* m_frame = nullptr;
    double m_speedFactor = 1.0;
    ZE::zecVideoCapture* m_device = nullptr;
    ZE::zecVideoSender* m_sender = nullptr;
    std::unique_ptr<ZE::zecVideoCaptureConfig> m_config;
    std::unique_ptr<ZE::zecVideoSenderConfig> m_senderConfig;
    std::vector<moxcVideoCaptureListener*> m_listeners;
    bool m_autoplay = true;
    bool m_pausedByBreak = false;
    // Whether the missing frames of the open capture were logged already.
    bool m_missingFramesLogged = false;
    // The scene whose events the capture listens to (the current scene at create).
    moxcScene* m_scene = nullptr;
};

}  // namespace MOX
