/*
 * Looks up pixel formats by index or name, and implements an image holder that has owned pixels, a
 * view over pixels kept elsewhere, or only a geometry. The fields image, owns, m_header and
 * m_allocated have to agree, so owned pixels come in through setOwned and most views are built by
 * wrapPixels from m_header. To build a view, set format first, call resetHeader, which takes the
 * channel count from it, then allocatePixels or setPixels. Width and height are read from image
 * while it has pixels and from m_header otherwise. Nothing here locks.
 */
#include "Coeur/Image/zeImage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <opencv2/imgproc.hpp>

#include "Coeur/Config/zeConfigValue.h"
#include "Coeur/Image/zeImageManager.h"

namespace ZE {

namespace {

struct PixelFormat {
    const char* name;
    int32_t bits;
};

// The position in this table is the format index, and pixelFormatChannels names some positions as
// plain numbers, so a new entry belongs at the end, together with a higher ZE_PIXEL_FORMAT_COUNT.
// A list shorter than the count would still compile and leave null names behind.
constexpr PixelFormat kPixelFormats[ZE_PIXEL_FORMAT_COUNT] = {
    {"NONE", 0},          {"YUV420P", 12},        {"YUYV422", 16},     {"RGB24", 24},
    {"BGR24", 24},        {"YUV422P", 16},        {"YUV444P", 24},     {"RGB32", 32},
    {"YUV410P", 9},       {"YUV411P", 12},        {"RGB565", 16},      {"RGB555", 15},
    {"GRAY8", 8},         {"MONOWHITE", 1},       {"MONOBLACK", 1},    {"PAL8", 8},
    {"YUVJ420P", 12},     {"YUVJ422P", 16},       {"YUVJ444P", 24},    {"XVMC_MPEG2_MC", 0},
    {"XVMC_MPEG2_IDCT", 0}, {"UYVY422", 16},      {"UYYVYY411", 12},   {"BGR32", 32},
    {"BGR565", 16},       {"BGR555", 15},         {"BGR8", 8},         {"BGR4", 4},
    {"BGR4_BYTE", 8},     {"RGB8", 8},            {"RGB4", 4},         {"RGB4_BYTE", 8},
    {"NV12", 12},         {"NV21", 12},           {"RGB32_1", 32},     {"BGR32_1", 32},
    {"GRAY16BE", 16},     {"GRAY16LE", 16},       {"ARGB32", 32},      {"YUY2", 16},
    {"YV12", 12},         {"MJPG", 24},           {"I420", 12},
};

bool isFormatIndex(int32_t index) { return index >= 0 && index < ZE_PIXEL_FORMAT_COUNT; }

// Rounds up to a multiple of 4: 15 gives 18 with its low two bits cleared, 16; 16 stays 16.
size_t alignTo4(size_t bytes) { return (bytes + 3) & ~size_t(3); }

// Grey of an 8-bit image (three channels read as RGB, four as RGBA). An empty
// target is allocated; a given one must match and is written in place.
void writeGrey(const cv::Mat& source, cv::Mat& target) {
    if (target.empty()) target.create(source.size(), CV_MAKETYPE(source.depth(), 1));
    // With size and type already right, the OpenCV calls below find nothing to reallocate and
    // write into the pixels the target points to. A mismatch throws cv::Exception.
    CV_Assert(target.size() == source.size() && target.type() == CV_MAKETYPE(source.depth(), 1));
    switch (source.channels()) {
    case 1: source.copyTo(target); break;
    case 3: cv::cvtColor(source, target, cv::COLOR_RGB2GRAY); break;
    case 4: cv::cvtColor(source, target, cv::COLOR_RGBA2GRAY); break;
    default: CV_Error(cv::Error::StsUnsupportedFormat, "grey copy of a two-channel image");
    }
}

}  // namespace

int32_t pixelFormatBitsPerPixel(int32_t index) { return isFormatIndex(index) ? kPixelFormats[index].bits : 0; }

std::string pixelFormatName(int32_t index) { return kPixelFormats[isFormatIndex(index) ? index : 0].name; }

int32_t pixelFormatFromName(const std::string& name) {
    for (int32_t i = 0; i < ZE_PIXEL_FORMAT_COUNT; ++i)
        if (name == kPixelFormats[i].name) return i;
    // The same result as for "NONE", so a caller cannot tell an unknown name from that one.
    return 0;
}

int32_t pixelFormatChannels(int32_t index) {
    switch (index) {
    case 7:   // RGB32
    case 38:  // ARGB32
        return 4;
    case 10:  // RGB565
    case 21:  // UYVY422
        return 2;
    case 12:  // GRAY8
        return 1;
    // Whatever is not listed, an index outside the table included, counts as three channels.
    default: return 3;
    }
}

void addPixelFormatNames(zecConfigEnumeration& enumeration) {
    for (const PixelFormat& entry : kPixelFormats) enumeration.addValue(entry.name);
}

void zesImage::initEmpty() {
    image = cv::Mat();
    m_allocated.reset();
    m_header = Header{};
    owns = false;
    time = 0;
    frameNumber = -1;
    fieldKind = 0;
    duration = 0;
    format = 0;
}

// Makes the given image the holder's own. The header records its geometry too, so that setPixels
// or allocatePixels can later drop the image and still build a view of the same shape. Time, frame
// and format fields are left to the caller.
void zesImage::setOwned(const cv::Mat& owned) {
    image = owned;
    owns = true;
    m_allocated.reset();
    m_header = Header{owned.cols, owned.rows, owned.type(), owned.step[0]};
}

void zesImage::createGray(int32_t width, int32_t height) { create(width, height, 1); }

void zesImage::create(int32_t width, int32_t height, int32_t channels) {
    createWithDepth(width, height, CV_8U, channels);
}

void zesImage::createWithDepth(int32_t width, int32_t height, int32_t depth, int32_t channels) {
    setOwned(cv::Mat(height, width, CV_MAKETYPE(depth, channels)));
    time = 0;
    duration = 0;
    format = 0;
}

void zesImage::createFromRegion(int32_t width, int32_t height, const cv::Mat& source) {
    cv::Mat whole(height, width, CV_8UC1);
    cv::Size sourceWhole;
    cv::Point offset;
    // For a 100 x 80 region at (20, 10) of a 640 x 480 image, this yields the size 640 x 480 and
    // the offset (20, 10). Called with width 640 and height 480, the copy then lands at (20, 10)
    // of the new image, whose other pixels stay uninitialised.
    source.locateROI(sourceWhole, offset);
    cv::Mat target = whole;
    if (sourceWhole != source.size()) target = whole(cv::Rect(offset, source.size()));
    CV_Assert(source.size() == target.size() && source.type() == target.type());
    source.copyTo(target);
    // Only the region's view is stored; its reference count keeps the whole new image alive.
    setOwned(target);
    time = 0;
    duration = 0;
    format = 0;
}

void zesImage::createClone(const cv::Mat& source) {
    setOwned(source.clone());
    time = 0;
    duration = 0;
    format = 0;
}

void zesImage::createRgb(int32_t width, int32_t height) {
    release();
    setOwned(cv::Mat(height, width, CV_8UC3));
}

void zesImage::copyAsGray(const zesImage& source) {
    time = source.time;
    frameNumber = source.frameNumber;
    fieldKind = source.fieldKind;
    duration = source.duration;
    format = source.format;
    if (source.image.data && source.owns) {
        cv::Mat grey;
        writeGrey(source.image, grey);
        setOwned(grey);
        return;
    }
    // A grey header over the source's pixels; rows at the 4-byte aligned step
    // (the luma plane of a planar frame) unless the source's rows are closer.
    const int32_t width = source.width();
    const int32_t height = source.height();
    size_t step = alignTo4(static_cast<size_t>(width));
    // Width 638 aligns to 640, but a source with packed grey rows has a step of 638, and the
    // smaller value is the right one there.
    if (source.image.data) step = std::min(step, source.image.step[0]);
    m_header = Header{width, height, CV_8UC1, step};
    // Sharing the block keeps the pixels alive if the source lets go of them first. Pixels from
    // outside have no such protection and must outlive this view.
    m_allocated = source.m_allocated;
    owns = false;
    wrapPixels(source.image.data);
}

void zesImage::copyFrom(const cv::Mat& source) {
    release();
    setOwned(source.clone());
}

void zesImage::copyGrayFrom(const cv::Mat& source) {
    // Only a holder without pixels gets a new image. Existing pixels, owned or borrowed, are
    // written in place and must match the source in size and depth and have one channel.
    if (!image.data) setOwned(cv::Mat(source.size(), CV_MAKETYPE(source.depth(), 1)));
    cv::Mat target = image;
    writeGrey(source, target);
}

void zesImage::adopt(const cv::Mat& other) {
    // The block is kept only when the adopted image starts at its first byte; otherwise this
    // holder no longer needs it.
    if (other.data == nullptr || other.data != m_allocated.get()) m_allocated.reset();
    image = other;
    owns = false;
    m_header = Header{other.cols, other.rows, other.type(), other.empty() ? 0 : other.step[0]};
}

void zesImage::resetHeader(int32_t width, int32_t height) {
    release();
    const int32_t channels = pixelFormatChannels(format);
    width = std::max(width, 0);
    // Width 5 with three channels takes 15 bytes, so the step becomes 16. Negative sizes count as
    // 0.
    m_header = Header{width, std::max(height, 0), CV_8UC(channels), alignTo4(static_cast<size_t>(width) * channels)};
}

void zesImage::wrapPixels(void* pixels) {
    if (!pixels) {
        image = cv::Mat();
        return;
    }
    image = cv::Mat(m_header.height, m_header.width, m_header.type, pixels, m_header.step);
}

bool zesImage::allocatePixels(size_t size, int32_t fill) {
    // A header of step 16 and height 2 needs 32 bytes. This check and the allocation come before
    // any change, so a false result leaves the holder as it was.
    if (m_header.height > 0 && size < m_header.step * static_cast<size_t>(m_header.height)) return false;
    // At least one byte is requested, so that size 0 still gives a block; nothrow turns a failed
    // allocation into a null pointer instead of an exception.
    std::shared_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[std::max<size_t>(size, 1)]);
    if (!block) return false;
    if (fill != -1) std::memset(block.get(), fill, size);
    // The owned image goes, but m_header still has its geometry, which the new view takes over.
    if (owns) {
        image = cv::Mat();
        owns = false;
    }
    m_allocated = std::move(block);
    wrapPixels(m_allocated.get());
    return true;
}

void zesImage::freePixels() {
    if (owns) {
        release();
        return;
    }
    // Frees the block unless a copy of this holder still shares it. The header stays, so pixels
    // can be set again, whereas the owned case above clears it.
    m_allocated.reset();
    image = cv::Mat();
}

void zesImage::resize(int32_t width, int32_t height) {
    if (!owns || image.empty()) return;
    // On a 640 x 480 image, resize(320, 0) gives 320 x 480.
    const cv::Size size(width > 0 ? width : image.cols, height > 0 ? height : image.rows);
    if (size == image.size()) return;
    // Resizing into a separate image leaves the old pixels intact for other holders that share
    // them.
    cv::Mat resized;
    cv::resize(image, resized, size, 0, 0, cv::INTER_LINEAR);
    setOwned(resized);
}

void zesImage::flipVertical() {
    if (!image.data) return;
    // Holders that share these pixels see the flipped rows too.
    cv::flip(image, image, 0);
}

// Drops this holder's references and its geometry; borrowed pixels are not freed. The owns flag
// and the time, frame and format fields keep their values.
void zesImage::release() {
    image.release();
    m_allocated.reset();
    m_header = Header{};
}

uint8_t* zesImage::pixels() const { return image.data; }

int32_t zesImage::width() const { return image.data ? image.cols : m_header.width; }

int32_t zesImage::height() const { return image.data ? image.rows : m_header.height; }

void zesImage::setPixels(void* pixels) {
    // Setting the current pointer again must change nothing: going on would drop an owned image
    // and leave the view pointing at freed pixels.
    if (pixels == image.data) return;
    if (owns) {
        image = cv::Mat();
        owns = false;
    }
    // Pointing back at the holder's own block keeps it; any other pointer, null included, lets it
    // go.
    if (pixels != m_allocated.get()) m_allocated.reset();
    wrapPixels(pixels);
}

void zesImage::setWidth(int32_t width) { resizeHeader(width, height()); }

void zesImage::setHeight(int32_t height) { resizeHeader(width(), height); }

void zesImage::resizeHeader(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (image.data) {
        // Within the pixels the view was made for; the row step stays.
        image.adjustROI(0, height - image.rows, 0, width - image.cols);
        // adjustROI stops at the edges of the original pixels, so the size reached is read back: a
        // view made 640 wide, set to 320 and then to 800, ends at 640.
        m_header.width = image.cols;
        m_header.height = image.rows;
        return;
    }
    m_header.width = width;
    m_header.height = height;
    const size_t rowBytes = static_cast<size_t>(width) * CV_ELEM_SIZE(m_header.type);
    // The step only grows: with three channels and step 16, width 8 needs 24 bytes and raises it
    // to 24, while width 4 leaves it at 16.
    if (m_header.step < rowBytes) m_header.step = alignTo4(rowBytes);
}

bool zesImage::saveToFile(const std::wstring& path) const { return saveImage(image, path, -1); }

}  // namespace ZE
