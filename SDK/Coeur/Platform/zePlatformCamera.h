#pragma once
// Cameras and capture cards (V4L2 devices): their list with the formats, frame
// sizes and rates each offers, and the capture of one of them on a thread of
// its own, each frame converted to the pixel layout asked for.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Platform/zePlatformPixelLayout.h"

namespace ZE {
namespace zePlatform {

struct zesCameraFrameSize {
    int width = 0;
    int height = 0;
    std::vector<double> rates;  // frames per second, as the device lists them
};

// A range of sizes (a device that takes any size within it).
struct zesCameraSizeRange {
    int minWidth = 0, maxWidth = 0, stepWidth = 1;
    int minHeight = 0, maxHeight = 0, stepHeight = 1;
};

struct zesCameraFormat {
    uint32_t fourcc = 0;
    std::string name;  // cameraFormatName(fourcc)
    std::vector<zesCameraFrameSize> sizes;  // discrete sizes, largest first as listed
    bool hasRange = false;
    zesCameraSizeRange range;  // when hasRange
};

struct zesCameraDevice {
    std::string path;  // "/dev/video0"
    std::string name;  // the card's name
    std::string driver;
    std::string busInfo;  // stands for the device's display name
    std::vector<zesCameraFormat> formats;
};

// The name of a V4L2 pixel format in the system's format names ("YUY2", "MJPG",
// "RGB24"...); other formats by their four characters.
std::string cameraFormatName(uint32_t fourcc);
// The V4L2 pixel format of a name (the reverse of cameraFormatName), 0 when none.
uint32_t cameraFormatOfName(const std::string& name);
// Whether the format offers that exact size (a listed size or one of its range).
bool cameraFormatOffers(const zesCameraFormat& format, int width, int height);

// The capture devices among the folder's video* nodes, in number order.
std::vector<zesCameraDevice> enumerateCameras(const std::string& folder = "/dev");

// The device inputs a capture can be routed to.
enum class zeCameraInput : int { Unchanged = 0, SVideo = 1, Composite = 2 };

// The index of the first input whose name says it is the kind asked for
// ("S-Video", "SVideo", "Composite 1"..., in any letter case); kNoCameraInput when the
// kind is Unchanged, another value, or no input is of that kind.
constexpr int kNoCameraInput = -1;
int chooseCameraInput(const std::vector<std::string>& inputNames, int kind);

struct zesCameraRequest {
    std::string path;
    int width = 640;
    int height = 480;
    double rate = 30.0;
    uint32_t fourcc = 0;  // the device's format to ask for
    zePixelLayout layout = zePixelLayout::Bgr24;  // the layout the frames are written in
    int bufferCount = 4;  // buffers the device fills in turn
    int input = 0;  // a zeCameraInput: the input chosen before the format
};

// One delivered frame, valid during the handler's call.
class zecCameraFrame {
public:
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int64_t timeNanoseconds() const = 0;  // the device's stamp, monotonic clock
    // Converts the frame into the layout asked for at open: rowStep bytes per
    // row (planar layouts: packed planes); false when the frame is damaged.
    virtual bool writeTo(uint8_t* destination, size_t rowStep) const = 0;

protected:
    ~zecCameraFrame() = default;
};

// One open camera. The handler runs on the capture thread of the camera.
class zecCamera {
public:
    using FrameHandler = std::function<void(const zecCameraFrame& frame)>;

    zecCamera();
    ~zecCamera();  // closes
    zecCamera(const zecCamera&) = delete;
    zecCamera& operator=(const zecCamera&) = delete;

    // Opens the device in the format and size asked for; false (logged) when
    // the device refuses or keeps another size.
    bool open(const zesCameraRequest& request);
    bool isOpen() const;
    int width() const;
    int height() const;
    double rate() const;  // as the device set it

    // Streams frames to the handler until stop.
    bool start(FrameHandler handler);
    void stop();
    void close();

    struct State;  // the device's state, private to the camera's source

private:
    void run();

    std::unique_ptr<State> m_state;
};

}  // namespace zePlatform
}  // namespace ZE
