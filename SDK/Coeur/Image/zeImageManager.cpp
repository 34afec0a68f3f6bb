/*
 * Loads image files as upright OpenCV images and saves such images, choosing the codec by the
 * path's extension. On loading, PNG goes through loadPng, while BMP and JPEG are decoded into a
 * bottom-up zesBitmap that uprightImage turns over; both ways end in applyLoadMode. Saving BMP
 * fills such a record in reverse, and the other formats are encoded in memory and then written.
 * OpenCV exceptions from conversions are logged and become a false result.
 */
#include "Coeur/Image/zeImageManager.h"

#include <cstring>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeBitmap.h"
#include "Coeur/Image/zeImageCodecs.h"
#include "Coeur/Image/zeJpeg.h"
#include "Coeur/Image/zePng.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"

namespace ZE {

namespace {

constexpr int kJpegQuality = 95;

struct BitmapDeleter {
    // releaseBitmap receives the address of this local parameter, so whatever it does to the
    // pointer stays here.
    void operator()(zesBitmap* bitmap) const { releaseBitmap(&bitmap); }
};
using BitmapPtr = std::unique_ptr<zesBitmap, BitmapDeleter>;

// The record's rows, bottom row first, as an upright image.
cv::Mat uprightImage(const zesBitmap& bitmap) {
    const int32_t width = bitmap.info.width;
    const int32_t height = bitmap.info.height;
    // 8, 24 and 32 bits give 1, 3 and 4 channels.
    cv::Mat image(height, width, CV_8UC(bitmap.info.bitCount / 8));
    const size_t rowLength = bitmapRowLength(bitmap);
    const size_t rowBytes = image.cols * image.elemSize();
    // With height 3, image row 0 comes from record row 2. Only the pixel bytes are copied: a
    // 24-bit row of width 5 has 15, though a padded record places rows 16 apart.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(image.ptr(y), bitmap.pixels + static_cast<size_t>(height - 1 - y) * rowLength, rowBytes);
    return image;
}

// Modes 0 and 2 give grey, 1 gives BGR, 4 keeps grey and drops alpha, and -1 changes nothing.
// Where no conversion is needed, the result shares the input's pixels.
cv::Mat applyLoadMode(const cv::Mat& image, int mode) {
    const bool grey = mode == 0 || mode == 2;
    cv::Mat out;
    switch (image.channels()) {
    case 1:
        if (mode == 1) cv::cvtColor(image, out, cv::COLOR_GRAY2BGR);
        else out = image;
        break;
    case 3:
        if (grey) cv::cvtColor(image, out, cv::COLOR_BGR2GRAY);
        else out = image;
        break;
    default:
        if (grey) cv::cvtColor(image, out, cv::COLOR_BGRA2GRAY);
        else if (mode == -1) out = image;
        else cv::cvtColor(image, out, cv::COLOR_BGRA2BGR);
        break;
    }
    return out;
}

// The file has 24 bits per pixel whatever comes in: grey is repeated over three channels and alpha
// is dropped.
bool saveBmp(const cv::Mat& image, const std::wstring& path) {
    cv::Mat bgr;
    switch (image.channels()) {
    case 1: cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR); break;
    case 4: cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR); break;
    default: bgr = image; break;
    }
    BitmapPtr bitmap(createBitmap(bgr.cols, bgr.rows));
    if (!bitmap) return false;
    // Matches the unpadded rows of createBitmap; writeBmpFile adds the padding of the file format.
    const size_t rowBytes = static_cast<size_t>(bgr.cols) * 3;
    for (int y = 0; y < bgr.rows; ++y)
        std::memcpy(bitmap->pixels + static_cast<size_t>(bgr.rows - 1 - y) * rowBytes, bgr.ptr(y), rowBytes);
    return writeBmpFile(path, bitmap.get());
}

}  // namespace

bool isImageLoadMode(int mode) { return mode == -1 || mode == 0 || mode == 1 || mode == 2 || mode == 4; }

namespace {

// A ".png" file decoded by libpng.
bool loadPng(const std::wstring& path, cv::Mat& image, int mode) {
    std::string bytes;
    cv::Mat decoded;
    if (!readPackagedFile(path, bytes, ZE_PKG_FILE_DAT) || !decodePng(bytes, decoded)) return false;
    try {
        // Assigned only once the conversion has succeeded, so a failure leaves the caller's image
        // alone.
        image = applyLoadMode(decoded, mode);
    } catch (const cv::Exception& error) {
        ZE_LOG_ERROR("image conversion failed: %s", error.what());
        return false;
    }
    return true;
}

}  // namespace

bool loadImage(const std::wstring& path, cv::Mat& image, int mode) {
    std::wstring extension;
    // PNG is picked out here, before the package file types are consulted. A refused mode skips
    // this block and fails at the next check.
    if (isImageLoadMode(mode) && getFileExtension(path, extension)) {
        toLowerCaseWide(extension);
        if (extension == L"png") return loadPng(path, image, mode);
    }
    int fileType = 0;
    if (!isImageLoadMode(mode) || !getFileTypeFromExtension(path, fileType)) return false;
    if (fileType != ZE_PKG_FILE_BMP && fileType != ZE_PKG_FILE_JPG && fileType != ZE_PKG_FILE_JPEG) return false;
    const bool isBmp = fileType == ZE_PKG_FILE_BMP;

    std::string bytes;
    if (!readPackagedFile(path, bytes, isBmp ? ZE_PKG_FILE_BMP : ZE_PKG_FILE_JPEG)) {
        // A missing ordinary file is the caller's business; an unreadable
        // archive entry or packed file is worth a line.
        if (splitArchivePath(path, nullptr, nullptr, nullptr) || isFile(path))
            ZE_LOG_ERROR("load_FileManageredImage : can not load image BMP from zip.");
        return false;
    }
    BitmapPtr bitmap(isBmp ? decodeBmp(bytes) : decodeJpeg(bytes.data(), bytes.size()));
    if (!bitmap) return false;
    try {
        // The conversion goes into a local first, so an exception leaves the caller's image
        // untouched.
        cv::Mat loaded = applyLoadMode(uprightImage(*bitmap), mode);
        image = loaded;
    } catch (const cv::Exception& error) {
        ZE_LOG_ERROR("image conversion failed: %s", error.what());
        return false;
    }
    return true;
}

bool saveImage(const cv::Mat& image, const std::wstring& path, int mode) {
    std::wstring extension;
    // The mode is only checked for being a known one; it has no effect on what is written.
    if (!isImageLoadMode(mode) || image.empty() || path.empty()) return false;
    // Leaves 8-bit images of one, three or four channels, the only ones the writers below have to
    // handle.
    if (image.depth() != CV_8U || image.channels() == 2 || image.channels() > 4) return false;
    if (!getFileExtension(path, extension)) return false;
    toLowerCaseWide(extension);
    try {
        if (extension == L"bmp") return saveBmp(image, path);
        std::string bytes;
        if (extension == L"jpg" || extension == L"jpeg") {
            if (!encodeJpeg(image, kJpegQuality, bytes)) return false;
        } else if (extension == L"png") {
            if (!encodePng(image, bytes)) return false;
        } else if (!encodeWithImageCodecs(image, wideToUtf8(extension), bytes)) {
            return false;
        }
        // The file is written only after encoding has succeeded, so an encoder's refusal does not
        // touch an existing file. A result of 0 counts as success.
        return writeStringToFile(path, bytes, true) == 0;
    } catch (const cv::Exception& error) {
        ZE_LOG_ERROR("image conversion failed: %s", error.what());
        return false;
    }
}

}  // namespace ZE
