/*
 * Encodes a caller's raw 8-bit image in memory behind a C interface. kelvraEncodeImage checks its
 * arguments, lets OpenCV encode into a vector and copies the result into a malloc block, which the
 * caller gives back through kelvraFreeEncodedImage. The rejected arguments and caught exceptions
 * go through fail, which writes the reason if there is room for it and returns 0.
 */
#include "Coeur/Image/codecs/zeImageCodecsModule.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

namespace {

int fail(const char* reason, char* error, size_t errorSize) {
    if (error && errorSize > 0) std::snprintf(error, errorSize, "%s", reason);
    return 0;
}

}  // namespace

int kelvraEncodeImage(int width, int height, int channels, size_t step, const unsigned char* pixels,
                      const char* extension, unsigned char** bytes, size_t* size, char* error, size_t errorSize) {
    if (error && errorSize > 0) error[0] = '\0';
    if (!bytes || !size) return fail("no place for the encoded bytes", error, errorSize);
    *bytes = nullptr;
    *size = 0;
    if (!pixels || !extension || width <= 0 || height <= 0 || (channels != 1 && channels != 3 && channels != 4) ||
        step < static_cast<size_t>(width) * channels)
        return fail("not an 8-bit grey, BGR or BGRA image", error, errorSize);
    // Every failure stays on this side of the C interface.
    try {
        // The Mat wraps the caller's rows without copying them; the const_cast is needed because
        // this constructor takes a non-const pointer, and imencode just reads the image.
        const cv::Mat image(height, width, CV_8UC(channels), const_cast<unsigned char*>(pixels), step);
        std::vector<uchar> encoded;
        if (!cv::imencode(std::string(".") + extension, image, encoded) || encoded.empty()) return 0;
        // The vector frees its storage on return, so the bytes go to a block that outlives it.
        void* block = std::malloc(encoded.size());
        if (!block) return fail("out of memory", error, errorSize);
        std::memcpy(block, encoded.data(), encoded.size());
        *bytes = static_cast<unsigned char*>(block);
        *size = encoded.size();
        return 1;
    } catch (const std::exception& exception) {
        return fail(exception.what(), error, errorSize);
    } catch (...) {
        return fail("unknown error", error, errorSize);
    }
}

void kelvraFreeEncodedImage(unsigned char* bytes) { std::free(bytes); }
