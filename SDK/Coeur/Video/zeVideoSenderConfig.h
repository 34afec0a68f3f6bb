#pragma once
// The configuration sections "VIDEOSEND" (a video sender: the receiver of
// frames that writes them to a video file) and "VIDEOMODE" (display-mode
// switches), with their process-wide binders (started with the capture binder,
// startVideoConfigBinders in zeVideoCaptureConfig.h).

#include <cstdint>
#include <string>

#include "Coeur/Config/zeConfigSection.h"

namespace ZE {

struct zesVideoSenderValues {
    int32_t width = 768;
    int32_t height = 576;
    int32_t pixelFormat = 4;        // index of the 43 pixel-format names (4 BGR24)
    float rate = 25.0f;             // frames per second
    int32_t bitRate = 400000;       // bits per second
    int32_t priority = 3;
    int32_t senderType = 0;         // 0 -> driver kind 4, 1 -> 5, 2 -> 7 (WMV), 3 -> 6; 0 opens with open
    int32_t cpu = 0;
    int32_t affinityMask = 0;
    int32_t inverted = 0;
    int32_t active = 0;             // 1: starts when its linked capture starts
    std::string remoteAddress;
    int32_t localPort = 5002;
    int32_t remotePort = 5004;
    int32_t maxPayloadSize = 30500;
    std::wstring file;              // the file written
    int32_t channel = -1;           // links the sender to captures of that channel
    bool reserved = false;          // compared, never set nor printed
    bool saveSameFile = false;
    char triggerKey = ' ';
    std::wstring fileName = L"Kelvra.wmv";
    std::wstring directory;         // the user's video folder on this system
    std::wstring myVideoSubfolder = L"Kelvra";
    int32_t maxRecordTime = 60;     // seconds
    bool recordAudio = false;
    std::string wmvProfile = "WMProfile_V80_384Video";
    std::wstring wmvProfilePath;    // a profile file used instead of the named profile
};

class zecVideoSenderBinder : public zecConfigBinder {
public:
    zecVideoSenderBinder();
    ~zecVideoSenderBinder() override;
    bool declareDefaults() override;
    bool bind(zecConfigSection& section) override;

private:
    zecConfigEnumeration m_pixelFormats;
};

class zecVideoSenderConfig : public zecConfigSection, public zesVideoSenderValues {
public:
    zecVideoSenderConfig();
    ~zecVideoSenderConfig() override;

    void copyFrom(const zecVideoSenderConfig& other);
    // Every value but record audio.
    bool equals(const zecVideoSenderConfig& other) const;
    // The video_sender_ lines (no section line) into a text file; false for an
    // empty path or an unwritable file.
    bool saveToFile(const std::wstring& path) override;
    // The same lines through a callback.
    void printLines(zeConfigPrintCallback callback, void* user) const;
};

struct zesVideoModeValues {
    bool videoThrough = false;
    bool videoOverlay = false;
    bool doubleBuffer = false;        // also FULLSCREEN and FULL_SCREEN
    bool noWaitVideoSwitch = true;
    float videoAlpha = 1.0f;
    bool syncScreen = true;
};

class zecVideoModeBinder : public zecConfigBinder {
public:
    bool declareDefaults() override;
    bool bind(zecConfigSection& section) override;
};

class zecVideoModeConfig : public zecConfigSection, public zesVideoModeValues {
public:
    zecVideoModeConfig();
    ~zecVideoModeConfig() override;
};

zecVideoSenderBinder* videoSenderBinder();
zecVideoModeBinder* videoModeBinder();

}  // namespace ZE
