#pragma once
// The configuration section "VIDEOCAP": one video capture (a device or a video
// file), its picture size and format, its frame timing, the options of the
// frame-numbered mode, the picture region and the device identity. Its keys are
// declared by the process-wide zecVideoCaptureBinder.

#include <cstdint>
#include <string>

#include "Coeur/Config/zeConfigSection.h"

namespace ZE {

// The values of a VIDEOCAP section, in the order of the section's fields.
struct zesVideoCaptureValues {
    std::wstring file;  // video file; empty for a device
    int32_t deviceNumber = 0;  // index among the enumerated devices; -1 for files
    int32_t width = 640;
    int32_t height = 480;
    int32_t pixelFormat = 3;  // index of the 43 pixel-format names (3 RGB24)
    int32_t frameBuffers = 4;  // frame holders (raised by normalisation)
    int32_t delay = 1;  // frames of delay
    float rate = 30.0f;  // frames per second
    int32_t interlaced = 0;  // 0 progressive, 1 first field upper, 2 first field lower
    int64_t frameCount = 0;  // frames of an opened file
    int32_t priority = 3;  // of the streaming thread
    int32_t dropRate = 0;  // samples between sync frames; non-zero: drop-rate sync
    int32_t group = 0;  // capture group 0..63; non-zero: group start
    int32_t driverKind = 0;  // driver kind of the video service
    std::string serviceName;  // name of the video service; chooses the driver kind
    int32_t windowHandle = 0;  // bound to no key
    int32_t cpu = 0;
    int32_t affinityMask = 0;
    int32_t input = 0;  // 0 none, 1 S-Video, 2 composite, -1
    int32_t genlock = 0;
    int32_t pause = 1;
    int32_t localPort = 5002;
    int32_t remotePort = 5004;
    std::string remoteAddress;
    int32_t computeTime = 1;
    int32_t maxPayloadSize = 30500;
    int32_t channel = -2;  // -2 none, 0 reserved
    // Frames are held top row first (zeVideoCapture.h). With the default, 1, a
    // consumer shows them as they are, upright; bit 0 clear asks it to flip them
    // upside down, bit 1 to mirror them left to right.
    int32_t inverted = 1;
    int32_t top = 0;
    int32_t bottom = 0;
    int32_t left = 0;
    int32_t right = 0;
    int32_t single = 0;
    int32_t filter = 1;
    int32_t deinterlace = 1;
    int32_t shader = 0;
    int32_t saveMode = 0;
    std::string friendlyName;
    std::string displayName;
    int32_t deviceSubIndex = 0;  // among devices of the same friendly name
    int32_t debug = 0;  // selection log and buffer report
    bool frameNumbered = false;  // VIDEO_CAPTURE_HASBEEN
    bool rateIsDynamic = false;  // the measured rate replaces the nominal one
    float resynchroPeriod = 1200.0f;  // seconds
    float steadyStateMargin = 0.33f;  // fraction of a period
    float timecodeReinitPeriod = 0.5f;  // seconds
};

class zecVideoCaptureBinder : public zecConfigBinder {
public:
    zecVideoCaptureBinder();
    ~zecVideoCaptureBinder() override;
    bool declareDefaults() override;
    bool bind(zecConfigSection& section) override;
    // False for the keys that are only read, never saved.
    bool savesEntry(const zecConfigData& entry) const override;

    const zecConfigEnumeration& pixelFormats() const { return m_pixelFormats; }

private:
    zecConfigEnumeration m_pixelFormats;
};

class zecVideoCaptureConfig : public zecConfigSection, public zesVideoCaptureValues {
public:
    // Bound to the process-wide binder when it exists (startVideoConfigBinders).
    zecVideoCaptureConfig();
    zecVideoCaptureConfig(const zecVideoCaptureConfig& other);
    ~zecVideoCaptureConfig() override;

    // Every value but the base folder and the serial number, and the loaded state.
    void copyFrom(const zecVideoCaptureConfig& other);
    // Frame count, window handle, payload size, friendly name, serial number and
    // base folder are not compared.
    bool equals(const zecVideoCaptureConfig& other) const;

    // The format of that name (RGB24 for an unknown name or NONE); answers the
    // index found, 0 when not found.
    int32_t setPixelFormatByName(const std::string& formatName);
    std::string getPixelFormatName() const;

    // What `inverted` asks of a consumer of the held frames.
    bool flipsRows() const { return (inverted & 1) == 0; }
    bool mirrorsColumns() const { return (inverted & 2) != 0; }

    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    int32_t getPixelFormat() const { return pixelFormat; }
    int32_t getTop() const { return top; }
    int32_t getBottom() const { return bottom; }
    int32_t getLeft() const { return left; }
    int32_t getRight() const { return right; }

    // Also remembers the file's folder as the base folder when a video file is named.
    bool loadFromFile(const std::wstring& path) override;
    // "[VIDEOCAP]" and the video_capture_ lines.
    bool print(zeConfigPrintCallback callback, void* user) override;
    // The printed lines into a text file; false for an empty path or an unwritable file.
    bool saveToFile(const std::wstring& path) override;
    // Corrects the interlacing, the reserved channel and a channel already taken.
    void onLoaded() override;

    // Absolute folder of the configuration file last loaded with a video file.
    std::wstring baseFolder;
    // Read by scripts; bound to no key and never copied.
    std::string serialNumber;
};

// Counted start and stop of the three process-wide binders of VIDEOCAP,
// VIDEOMODE and VIDEOSEND: the first start creates them and declares their keys
// (ZE_ALLOC_FAILED when one cannot be allocated); the last stop deletes them.
int startVideoConfigBinders();
void stopVideoConfigBinders();
zecVideoCaptureBinder* videoCaptureBinder();

}  // namespace ZE
