/*
 * Lists V4L2 capture devices and streams frames from one of them through memory-mapped buffers.
 * enumerateCameras opens each video node briefly and queries its formats, sizes and rates.
 * zecCamera::open settles input, format, decoder, rate and buffers in a local State, which becomes
 * the camera's own once every required step has succeeded. start then launches a thread whose loop
 * in run takes a filled buffer, lends it to the handler as a frame and queues it again. That
 * thread works on the State without a lock, so stop joins it before close releases the State.
 */
#include "Coeur/Platform/zePlatformCamera.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Platform/zePlatformThread.h"
#include "Coeur/Platform/zePlatformVideoCodecs.h"

namespace ZE {
namespace zePlatform {

namespace {

struct FormatName {
    uint32_t fourcc;
    const char* name;
    zeCameraPicture picture;
};

// The order matters where a name occurs twice, because cameraFormatOfName takes the first match:
// "MJPG" gives V4L2_PIX_FMT_MJPEG and "RGB32" gives V4L2_PIX_FMT_BGR32. The RGB names and the V4L2
// constants count the bytes from opposite ends, hence "RGB24" beside BGR24. An Unconvertible entry
// has a name for listings, but open refuses it.
const FormatName kFormatNames[] = {
    {V4L2_PIX_FMT_YUYV, "YUY2", zeCameraPicture::Yuyv422},
    {V4L2_PIX_FMT_UYVY, "UYVY", zeCameraPicture::Uyvy422},
    {V4L2_PIX_FMT_MJPEG, "MJPG", zeCameraPicture::Mjpeg},
    {V4L2_PIX_FMT_JPEG, "MJPG", zeCameraPicture::Mjpeg},
    {V4L2_PIX_FMT_BGR24, "RGB24", zeCameraPicture::Bgr24},
    {V4L2_PIX_FMT_RGB24, "BGR24", zeCameraPicture::Rgb24},
    {V4L2_PIX_FMT_BGR32, "RGB32", zeCameraPicture::Bgrx32},
    {V4L2_PIX_FMT_XBGR32, "RGB32", zeCameraPicture::Bgrx32},
    {V4L2_PIX_FMT_RGB565, "RGB565", zeCameraPicture::Rgb565},
    {V4L2_PIX_FMT_RGB555, "RGB555", zeCameraPicture::Rgb555},
    {V4L2_PIX_FMT_YUV420, "I420", zeCameraPicture::Yuv420p},
    {V4L2_PIX_FMT_YVU420, "YV12", zeCameraPicture::Unconvertible},
    {V4L2_PIX_FMT_NV12, "NV12", zeCameraPicture::Nv12},
    {V4L2_PIX_FMT_GREY, "GRAY8", zeCameraPicture::Gray8},
};

const FormatName* findFormat(uint32_t fourcc) {
    for (const FormatName& entry : kFormatNames) {
        if (entry.fourcc == fourcc) return &entry;
    }
    return nullptr;
}

// A signal can interrupt an ioctl before it has done its work; repeating it keeps callers from
// taking that for the end of a list or a refusal.
int ioctlRetrying(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

double rateOf(const v4l2_fract& interval) {
    // V4L2 gives seconds per frame, so the rate is the inverse: 1001/30000 becomes about 29.97. A
    // zero numerator yields 0.0 instead of a division by zero.
    return interval.numerator != 0 ? static_cast<double>(interval.denominator) / interval.numerator : 0.0;
}

std::vector<double> listRates(int fd, uint32_t fourcc, int width, int height) {
    std::vector<double> rates;
    v4l2_frmivalenum interval = {};
    interval.pixel_format = fourcc;
    interval.width = static_cast<uint32_t>(width);
    interval.height = static_cast<uint32_t>(height);
    // The device ends the list by failing the request for the first index past it. A device that
    // lists no intervals leaves the result empty.
    for (interval.index = 0; ioctlRetrying(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            rates.push_back(rateOf(interval.discrete));
        } else {
            // A range of intervals: its fastest and slowest rates.
            rates.push_back(rateOf(interval.stepwise.min));
            // The shortest interval is the fastest rate, so a range from 1/60 to 1/5 second adds
            // 60 and then 5. One entry describes the whole range, which is why the loop ends here.
            rates.push_back(rateOf(interval.stepwise.max));
            break;
        }
    }
    return rates;
}

zesCameraFormat describeFormat(int fd, uint32_t fourcc) {
    zesCameraFormat format;
    format.fourcc = fourcc;
    format.name = cameraFormatName(fourcc);
    v4l2_frmsizeenum size = {};
    size.pixel_format = fourcc;
    for (size.index = 0; ioctlRetrying(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            const int width = static_cast<int>(size.discrete.width);
            const int height = static_cast<int>(size.discrete.height);
            format.sizes.push_back({width, height, listRates(fd, fourcc, width, height)});
        } else {
            const v4l2_frmsize_stepwise& step = size.stepwise;
            format.hasRange = true;
            // cameraFormatOffers divides by the steps, so a step of 0 is raised to 1.
            format.range = {static_cast<int>(step.min_width),
                            static_cast<int>(step.max_width),
                            static_cast<int>(std::max(1u, step.step_width)),
                            static_cast<int>(step.min_height),
                            static_cast<int>(step.max_height),
                            static_cast<int>(std::max(1u, step.step_height))};
            break;
        }
    }
    return format;
}

// Fills device only when the node can capture; on false it is left as it was. A node that cannot
// be opened counts as no camera.
bool describeDevice(const std::string& path, zesCameraDevice& device) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability capability = {};
    bool capture = ioctlRetrying(fd, VIDIOC_QUERYCAP, &capability) == 0;
    if (capture) {
        // capabilities covers the whole physical device, while device_caps, when present, covers
        // this node alone. One camera may have several nodes, and this leaves out those that do
        // not deliver video.
        const uint32_t caps =
            (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
        // Streaming is required as well because open relies on mapped buffers, not on read.
        capture = (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0;
    }
    if (capture) {
        device.path = path;
        device.name = reinterpret_cast<const char*>(capability.card);
        device.driver = reinterpret_cast<const char*>(capability.driver);
        device.busInfo = reinterpret_cast<const char*>(capability.bus_info);
        v4l2_fmtdesc description = {};
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        for (description.index = 0; ioctlRetrying(fd, VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
            device.formats.push_back(describeFormat(fd, description.pixelformat));
        }
    }
    ::close(fd);
    return capture;
}

// The number of a "videoN" node name, or ZE_FAILED.
int videoNodeNumber(const char* name) {
    // The whole rest of the name must be digits: "video10" gives 10, while "video" and "video1a"
    // fail.
    if (std::strncmp(name, "video", 5) != 0 || name[5] == '\0') return ZE_FAILED;
    int number = 0;
    for (const char* digit = name + 5; *digit != '\0'; ++digit) {
        // The limit is tested before the multiplication, so the largest result is 100000 * 10 + 9
        // = 1000009, well within an int.
        if (*digit < '0' || *digit > '9' || number > 100000) return ZE_FAILED;
        number = number * 10 + (*digit - '0');
    }
    return number;
}

}  // namespace

std::string cameraFormatName(uint32_t fourcc) {
    if (const FormatName* entry = findFormat(fourcc)) return entry->name;
    std::string name;
    // A fourcc holds its first character in the lowest byte: 0x34363248 reads 'H', '2', '6', '4'.
    // Spaces and unprintable bytes are dropped, so a padded "Y16 " becomes "Y16".
    for (int shift = 0; shift < 32; shift += 8) {
        const char character = static_cast<char>((fourcc >> shift) & 0xFF);
        if (character > ' ' && character < 0x7F) name += character;
    }
    return name;
}

uint32_t cameraFormatOfName(const std::string& name) {
    // Searches the table alone, so a name that cameraFormatName spelled from the four characters,
    // such as "H264", gives 0.
    for (const FormatName& entry : kFormatNames) {
        if (name == entry.name) return entry.fourcc;
    }
    return 0;
}

bool cameraFormatOffers(const zesCameraFormat& format, int width, int height) {
    for (const zesCameraFrameSize& size : format.sizes) {
        if (size.width == width && size.height == height) return true;
    }
    if (!format.hasRange) return false;
    const zesCameraSizeRange& range = format.range;
    // Steps count from the minimum, not from zero. With a minimum of 160 and a step of 16, a width
    // of 640 fits (480 is 30 steps) and 650 does not (490 leaves 10).
    return width >= range.minWidth && width <= range.maxWidth && (width - range.minWidth) % range.stepWidth == 0 &&
           height >= range.minHeight && height <= range.maxHeight && (height - range.minHeight) % range.stepHeight == 0;
}

std::vector<zesCameraDevice> enumerateCameras(const std::string& folder) {
    std::vector<std::pair<int, std::string>> nodes;
    // A folder that cannot be opened gives an empty list.
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            const int number = videoNodeNumber(entry->d_name);
            // Failure is recognised by its sign, so videoNodeNumber's error code has to be
            // negative.
            if (number >= 0) nodes.emplace_back(number, folder + "/" + entry->d_name);
        }
        closedir(directory);
    }
    // readdir has no useful order. Sorting by the number first puts video2 ahead of video10, which
    // sorting the paths would not.
    std::sort(nodes.begin(), nodes.end());
    std::vector<zesCameraDevice> devices;
    for (const auto& node : nodes) {
        zesCameraDevice device;
        if (describeDevice(node.second, device)) devices.push_back(std::move(device));
    }
    return devices;
}

// Owns everything acquired for one device. open can return at any step and the destructor releases
// what was gained so far. The thread must have been joined before destruction, since destroying a
// joinable std::thread ends the program.
struct zecCamera::State {
    std::string path;
    int fd = -1;
    int width = 0;
    int height = 0;
    // Stays 0.0 when no rate was requested or the device did not accept the setting.
    double rate = 0.0;
    uint32_t fourcc = 0;
    std::vector<std::pair<void*, size_t>> mapped;  // the device's buffers
    std::unique_ptr<zeiCameraDecoder> decoder;  // into the layout asked for
    FrameHandler handler;
    std::thread thread;
    // Atomic because stop sets it on the caller's thread while the capture thread reads it.
    std::atomic<bool> stopping{false};
    // Tells that there is a thread to join. It remains true when run ends early on an error, so
    // that stop still joins the finished thread.
    bool streaming = false;

    ~State() {
        for (const auto& buffer : mapped) munmap(buffer.first, buffer.second);
        if (fd >= 0) ::close(fd);
    }

    // Reports the current errno, so a caller whose failure is not a system call's sets errno
    // first. The constant false lets callers return the call directly.
    bool fail(const char* what) {
        ZE_LOG_ERROR("Cannot capture from %s: %s (%s)", path.c_str(), what, std::strerror(errno));
        return false;
    }
};

// The frame of one dequeued device buffer.
class zecDeviceFrame final : public zecCameraFrame {
public:
    // Points into the mapped device buffer without copying. Once run queues that buffer again the
    // device may overwrite it, so neither the frame nor its bytes may be kept after the handler
    // returns.
    zecDeviceFrame(zecCamera::State& state, const uint8_t* bytes, size_t count, int64_t time)
        : m_state(state), m_bytes(bytes), m_count(count), m_time(time) {}
    int width() const override { return m_state.width; }
    int height() const override { return m_state.height; }
    int64_t timeNanoseconds() const override { return m_time; }
    bool writeTo(uint8_t* destination, size_t rowStep) const override {
        return m_state.decoder->convert(m_bytes, m_count, destination, rowStep);
    }

private:
    zecCamera::State& m_state;
    const uint8_t* m_bytes;
    size_t m_count;
    int64_t m_time;
};

int chooseCameraInput(const std::vector<std::string>& inputNames, int kind) {
    // Stays empty for Unchanged or an unknown kind, so no name can match and the result is
    // kNoCameraInput.
    std::vector<const char*> marks;
    if (kind == static_cast<int>(zeCameraInput::SVideo)) marks = {"S-VIDEO", "SVIDEO", "S VIDEO", "S-VHS"};
    if (kind == static_cast<int>(zeCameraInput::Composite)) marks = {"COMPOSITE"};
    for (size_t index = 0; index < inputNames.size(); ++index) {
        std::string name = inputNames[index];
        // The marks are upper case, so the name is raised to match them. The unsigned char
        // parameter matters because toupper is undefined for negative values.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        for (const char* mark : marks) {
            // The order of the inputs decides, not that of the marks: for "Tuner", "S-Video",
            // "Composite 1" and kind SVideo the result is 1.
            if (name.find(mark) != std::string::npos) return static_cast<int>(index);
        }
    }
    return kNoCameraInput;
}

namespace {

// Routes the device to the input of the kind asked for; a device without such
// an input keeps its routing. False only when the device refuses the input.
bool selectInput(int fd, int kind) {
    if (kind == static_cast<int>(zeCameraInput::Unchanged)) return true;
    std::vector<std::string> names;
    for (;;) {
        v4l2_input input = {};
        // The number of names so far doubles as the next index, which keeps positions in names
        // equal to the device's input numbers.
        input.index = static_cast<uint32_t>(names.size());
        if (ioctlRetrying(fd, VIDIOC_ENUMINPUT, &input) != 0) break;
        input.name[sizeof input.name - 1] = 0;
        names.emplace_back(reinterpret_cast<const char*>(input.name));
    }
    int index = chooseCameraInput(names, kind);
    // A negative index means no such input, which counts as success without touching the device.
    return index < 0 || ioctlRetrying(fd, VIDIOC_S_INPUT, &index) == 0;
}

}  // namespace

zecCamera::zecCamera() = default;
zecCamera::~zecCamera() { close(); }

bool zecCamera::open(const zesCameraRequest& request) {
    // The earlier device is released first, so it stays closed even when this open fails.
    close();
    std::unique_ptr<State> state = std::make_unique<State>();
    state->path = request.path;
    const FormatName* known = findFormat(request.fourcc);
    if (known == nullptr || known->picture == zeCameraPicture::Unconvertible) {
        errno = EINVAL;
        return state->fail("the format cannot be converted");
    }
    const zeiVideoCodecs* codecs = videoCodecs();
    if (codecs == nullptr) {
        errno = ENOENT;
        return state->fail("the video codecs are not loaded");
    }
    // Non-blocking, so that a dequeue in run returns with EAGAIN instead of waiting where stop
    // could not reach it.
    state->fd = ::open(request.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (state->fd < 0) return state->fail("cannot open the device");
    if (!selectInput(state->fd, request.input)) return state->fail("the device refuses the input");

    v4l2_format format = {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<uint32_t>(request.width);
    format.fmt.pix.height = static_cast<uint32_t>(request.height);
    format.fmt.pix.pixelformat = request.fourcc;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (ioctlRetrying(state->fd, VIDIOC_S_FMT, &format) < 0) return state->fail("the device refuses the format");
    // A V4L2 driver may accept the request and write back the nearest format it supports. The
    // decoder and the reported size are built from the requested values, so a substitute is
    // refused here.
    if (format.fmt.pix.pixelformat != request.fourcc || static_cast<int>(format.fmt.pix.width) != request.width ||
        static_cast<int>(format.fmt.pix.height) != request.height) {
        ZE_LOG_ERROR("Cannot capture from %s: the device gives %s %u x %u for %s %d x %d", request.path.c_str(),
                     cameraFormatName(format.fmt.pix.pixelformat).c_str(), format.fmt.pix.width, format.fmt.pix.height,
                     known->name, request.width, request.height);
        return false;
    }
    state->width = request.width;
    state->height = request.height;
    state->fourcc = request.fourcc;
    // Rows may be padded, so the decoder gets the device's bytes per line: a 640-pixel YUYV row
    // has 1280 bytes of picture but may occupy more.
    state->decoder = codecs->createCameraDecoder(known->picture, request.width, request.height,
                                                 static_cast<int>(format.fmt.pix.bytesperline), request.layout);
    if (state->decoder == nullptr) {
        errno = ENOMEM;
        return state->fail("no decoder for its pictures");
    }

    if (request.rate > 0.0) {
        v4l2_streamparm parameters = {};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parameters.parm.capture.timeperframe.numerator = 1000;
        // An interval of 1000 over rate * 1000 keeps three decimals: 29.97 becomes 1000/29970.
        // Adding 0.5 rounds to the nearest integer.
        parameters.parm.capture.timeperframe.denominator = static_cast<uint32_t>(request.rate * 1000.0 + 0.5);
        // A refusal is not an error: capture goes on at the device's own pace. On success the
        // driver writes back the interval it chose, and that one is kept.
        if (ioctlRetrying(state->fd, VIDIOC_S_PARM, &parameters) == 0) {
            state->rate = rateOf(parameters.parm.capture.timeperframe);
        }
    }

    v4l2_requestbuffers buffers = {};
    // One buffer more than requested, with at least two as the base: 4 asks for 5, and 1 asks for
    // 3. A spare lets the device keep filling while the handler holds one.
    buffers.count = static_cast<uint32_t>(std::max(2, request.bufferCount) + 1);
    buffers.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffers.memory = V4L2_MEMORY_MMAP;
    if (ioctlRetrying(state->fd, VIDIOC_REQBUFS, &buffers) < 0 || buffers.count == 0) {
        return state->fail("the device gives no streaming buffers");
    }
    // The driver may grant another number than requested, so the count it wrote back governs the
    // loop.
    for (uint32_t index = 0; index < buffers.count; ++index) {
        v4l2_buffer buffer = {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (ioctlRetrying(state->fd, VIDIOC_QUERYBUF, &buffer) < 0) return state->fail("cannot query a buffer");
        void* memory = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, state->fd, buffer.m.offset);
        if (memory == MAP_FAILED) return state->fail("cannot map a buffer");
        // Recorded before the buffer is queued, so the destructor unmaps it if queuing fails. The
        // position in mapped equals the device's buffer index, which run relies on.
        state->mapped.emplace_back(memory, buffer.length);
        if (ioctlRetrying(state->fd, VIDIOC_QBUF, &buffer) < 0) return state->fail("cannot queue a buffer");
    }
    m_state = std::move(state);
    return true;
}

// True from a successful open until close. A device that stops delivering does not change it.
bool zecCamera::isOpen() const { return m_state != nullptr; }
int zecCamera::width() const { return isOpen() ? m_state->width : 0; }
int zecCamera::height() const { return isOpen() ? m_state->height : 0; }
double zecCamera::rate() const { return isOpen() ? m_state->rate : 0.0; }

bool zecCamera::start(FrameHandler handler) {
    if (!isOpen() || m_state->streaming) return false;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ioctlRetrying(m_state->fd, VIDIOC_STREAMON, &type) < 0) return m_state->fail("cannot start streaming");
    // Stored before the thread exists, so run finds the handler without further synchronisation.
    m_state->handler = std::move(handler);
    m_state->stopping = false;
    m_state->streaming = true;
    // The thread holds this camera's address, which stays valid because the class cannot be copied
    // and its destructor joins through close.
    m_state->thread = std::thread([this] { run(); });
    return true;
}

// Waits for a handler call in progress, so it must not be called from the handler, where the
// thread would join itself. Does nothing when no stream was started.
void zecCamera::stop() {
    if (!isOpen() || !m_state->streaming) return;
    m_state->stopping = true;
    m_state->thread.join();
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Comes after the join, so streaming does not end while run is still dequeuing.
    ioctlRetrying(m_state->fd, VIDIOC_STREAMOFF, &type);
    m_state->streaming = false;
}

void zecCamera::close() {
    // run keeps a reference to the State, so the thread must be gone before the reset. Closing
    // twice is harmless, as stop returns at once without a State.
    stop();
    m_state.reset();
}

void zecCamera::run() {
    setCurrentThreadName("zeCamera");
    State& state = *m_state;
    pollfd waiting = {state.fd, POLLIN, 0};
    while (!state.stopping) {
        // The 100 ms limit bounds how long a silent device can delay the next look at stopping. A
        // timeout or an interrupting signal simply leads to another round.
        const int ready = poll(&waiting, 1, 100);
        if (ready <= 0) continue;
        v4l2_buffer buffer = {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (ioctlRetrying(state.fd, VIDIOC_DQBUF, &buffer) < 0) {
            // poll can report readiness without a buffer being there; that is no failure.
            if (errno == EAGAIN) continue;
            state.fail("the device stopped delivering");
            // Ends the capture thread alone. The State stays in place until the owner calls stop
            // or close.
            return;
        }
        // Seconds and microseconds are joined as nanoseconds: 12 s and 345678 us give 12345678000.
        // The casts come first so that the product is computed in 64 bits.
        const int64_t time = static_cast<int64_t>(buffer.timestamp.tv_sec) * 1000000000 +
                             static_cast<int64_t>(buffer.timestamp.tv_usec) * 1000;
        // Skips pictures the driver marked as damaged and guards the lookup in mapped.
        if ((buffer.flags & V4L2_BUF_FLAG_ERROR) == 0 && buffer.index < state.mapped.size()) {
            const auto& mapped = state.mapped[buffer.index];
            const zecDeviceFrame frame(state, static_cast<const uint8_t*>(mapped.first),
                                       std::min<size_t>(buffer.bytesused, mapped.second), time);
            state.handler(frame);
        }
        // Skipped frames are queued again too; otherwise each would cost the device a buffer until
        // none was left to fill.
        ioctlRetrying(state.fd, VIDIOC_QBUF, &buffer);
    }
}

}  // namespace zePlatform
}  // namespace ZE
