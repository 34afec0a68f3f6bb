#pragma once
// The image holder that travels through the system (capture queues, video
// textures, scripts, the tracker), and the table of pixel formats.
//
// A holder keeps a cv::Mat: either its own pixels (owns true) or a header over
// pixels that live elsewhere (a device buffer, another holder, a block made by
// allocatePixels). A header without pixels keeps its geometry until pixels are
// set. The record has no virtual operations and is copied by value; a copy
// shares the pixels of its original (cv::Mat reference counting keeps owned and
// allocated pixels alive for as long as any copy points to them).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace ZE {

class zecConfigEnumeration;

constexpr int32_t ZE_PIXEL_FORMAT_COUNT = 43;

// Bits per pixel of a format; 0 for an index outside 0..42.
int32_t pixelFormatBitsPerPixel(int32_t index);
// The format's name; "NONE" for an index outside 0..42.
std::string pixelFormatName(int32_t index);
// The index of the exactly matching name (case matters); 0 when none matches.
int32_t pixelFormatFromName(const std::string& name);
// Channels of a header built for the format (4, 2, 1 or 3).
int32_t pixelFormatChannels(int32_t index);
// Adds the 43 names, in index order, to a configuration enumeration.
void addPixelFormatNames(zecConfigEnumeration& enumeration);

struct zesImage {
    cv::Mat image;
    bool owns = false;
    int64_t time = 0;          // capture time stamp, in ticks of the time base
    int64_t frameNumber = -1;  // -1 when unknown
    int32_t fieldKind = 0;     // 0 none, 1 and 2 the fields of an interlaced frame, 3 a whole frame
    int64_t duration = 0;      // in ticks
    int32_t format = 0;        // pixel-format index

    // A 0 x 0 grey header without pixels, and every field at its initial value.
    void initEmpty();

    // New owned images. These set owns, time, duration and format (0) and keep
    // frame number and field kind. depth is an OpenCV depth code (CV_8U, CV_32F...).
    void createGray(int32_t width, int32_t height);
    void create(int32_t width, int32_t height, int32_t channels);
    void createWithDepth(int32_t width, int32_t height, int32_t depth, int32_t channels);
    // An 8-bit grey image of width x height. When the source is a region of a
    // larger image, the new image holds the same rectangle as a region (image is
    // then the view of that region) and the source region is copied into it;
    // otherwise the whole source, of the same size, is copied.
    void createFromRegion(int32_t width, int32_t height, const cv::Mat& source);
    void createClone(const cv::Mat& source);
    // An owned 8-bit three-channel image with rows packed (row step 3 x width);
    // keeps every other field.
    void createRgb(int32_t width, int32_t height);

    // Copies the other fields of the source; an owning source gives an owned grey
    // copy (three channels converted RGB to grey), a borrowing one a grey header
    // over the source's pixels.
    void copyAsGray(const zesImage& source);
    // An owned copy of the source with the same size, depth and channels.
    void copyFrom(const cv::Mat& source);
    // Converts (or copies) the source to grey into the holder's pixels, creating
    // an owned grey image of the source's size when there are none.
    void copyGrayFrom(const cv::Mat& source);
    // Points to the given image without owning it.
    void adopt(const cv::Mat& other);

    // Releases the image, then a header of the given size, 8 bits, with the
    // channel count of the holder's format, and no pixels.
    void resetHeader(int32_t width, int32_t height);
    // Pixels of size bytes for the header (every byte set to fill unless fill is
    // -1). False when the block cannot be allocated or is smaller than the header.
    bool allocatePixels(size_t size, int32_t fill);
    // Owned: release. Otherwise drops the pixels (freeing a block made by
    // allocatePixels) and keeps the header.
    void freePixels();

    // Owned images only: replaced by a linearly resized copy when a positive
    // width or height differs from the image's; a non-positive one is kept.
    void resize(int32_t width, int32_t height);
    // Reverses the order of the rows in place.
    void flipVertical();
    void release();

    uint8_t* pixels() const;
    int32_t width() const;
    int32_t height() const;
    // A header over the given pixels with the holder's geometry (an owned image
    // is dropped first, and the holder then owns nothing).
    void setPixels(void* pixels);
    // New width or height with the same row step. Over pixels, the image can
    // only shrink or grow back within the pixels it was made for.
    void setWidth(int32_t width);
    void setHeight(int32_t height);

    // Saves through saveImage; the format follows the extension.
    bool saveToFile(const std::wstring& path) const;

private:
    struct Header {
        int32_t width = 0;
        int32_t height = 0;
        int32_t type = CV_8UC1;
        size_t step = 0;
    };

    void setOwned(const cv::Mat& owned);
    void wrapPixels(void* pixels);
    void resizeHeader(int32_t width, int32_t height);

    Header m_header;      // geometry of a header that is not an owned image
    std::shared_ptr<uint8_t[]> m_allocated;  // the block of allocatePixels
};

}  // namespace ZE
