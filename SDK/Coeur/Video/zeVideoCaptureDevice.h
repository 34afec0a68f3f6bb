#pragma once
// The choice of a capture device, its pixel format and its picture size, and
// the opening of the chosen device through the video manager, trying a ladder
// of standard sizes and formats until one opens.

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ZE {

class zecVideoCaptureConfig;

typedef std::pair<int, int> zeVideoSize;  // width, height

// One capture device as enumerated.
struct zesVideoDeviceInfo {
    int number = 0;  // position in the enumeration: VIDEO_CAPTURE_NUM_DRIVER
    std::string name;  // friendly name
    std::string format;  // a pixel-format name (chosen, or the configuration's)
    int width = 0;  // a chosen size, 0 when none
    int height = 0;
    std::map<std::string, std::vector<zeVideoSize>> formats;  // sizes offered per format name

    // Adds the size once per format; the height is stored as its absolute value.
    void addSize(const std::string& formatName, int sizeWidth, int sizeHeight);
    std::vector<zeVideoSize> sizesOf(const std::string& formatName) const;
    std::vector<std::string> formatNames() const;
    bool hasFormat(const std::string& formatName) const;
};

// The standard sizes, largest first (filled by the video module's start).
void fillStandardVideoSizes();
void clearStandardVideoSizes();
const std::list<zeVideoSize>& standardVideoSizes();
// In list order, every size of at most width x height.
std::list<zeVideoSize> standardSizesAtMost(int width, int height);
// From the end of the list, every size of at least width x height (ascending).
std::list<zeVideoSize> standardSizesAtLeast(int width, int height);

// The replaceable steps of the choice.
typedef int (*zeCaptureChooser)(zesVideoDeviceInfo& chosen, const std::vector<zesVideoDeviceInfo>& devices);
typedef int (*zeCaptureOpener)(int& captureIndex, zecVideoCaptureConfig& config, const zesVideoDeviceInfo& device);
typedef void (*zeCaptureWarning)();

struct zesCaptureChoiceSlots {
    zeCaptureChooser chooser = nullptr;
    zeCaptureOpener opener = nullptr;
    zeCaptureWarning warnNoCamera = nullptr;
    zeCaptureWarning warnCameraInitFailed = nullptr;
    zeCaptureWarning warnNoMoreCamera = nullptr;
};
// The process-wide slots; a call of chooseAndOpenVideoCapture fills the empty ones with the defaults.
zesCaptureChoiceSlots& captureChoiceSlots();

// 0 when a capture was opened (its index in captureIndex), ZE_FAILED when none could
// be, ZE_CANCELLED (-12) when the user cancelled.
int chooseAndOpenVideoCapture(int& captureIndex, zecVideoCaptureConfig& config, bool interactive, bool deviceOnly);

// The defaults of the slots.
// There is no device dialog on this system: logs so and answers ZE_CANCELLED.
int chooseCaptureDevice(zesVideoDeviceInfo& chosen, const std::vector<zesVideoDeviceInfo>& devices);
// 0 on success, else ZE_FAILED.
int openChosenCaptureDevice(int& captureIndex, zecVideoCaptureConfig& config, const zesVideoDeviceInfo& device);
void warnNoCamera();
void warnCameraInitFailed();
void warnNoMoreCamera();

// The devices of every capturing video service, numbered in order; false when
// a service could not list its devices.
bool enumerateCaptureDevices(std::vector<zesVideoDeviceInfo>& devices);
// For each size (outer) and each usable format name (inner): the first capture
// index of 0 or more; else the last failure (-1 when nothing was tried).
int tryCaptureFormats(const std::vector<std::string>& formatNames, zecVideoCaptureConfig& config,
                      const std::list<zeVideoSize>& sizes);

}  // namespace ZE
