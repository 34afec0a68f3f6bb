/*
 * Converts between 8-bit OpenCV images and PNG bytes through libpng's simplified interface, in
 * which one png_image carries the version, size, pixel format and error text. Each direction
 * builds its result in a local object and hands it to the caller's argument as the last step, so a
 * failure leaves that argument as it was.
 */
#include "Coeur/Image/zePng.h"

#include <limits>

#include <png.h>

#include "Coeur/Log/zeLogManager.h"

namespace ZE {

bool encodePng(const cv::Mat& image, std::string& out) {
    if (image.empty() || image.depth() != CV_8U) return false;
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    switch (image.channels()) {
        case 1: info.format = PNG_FORMAT_GRAY; break;
        case 3: info.format = PNG_FORMAT_BGR; break;
        case 4: info.format = PNG_FORMAT_BGRA; break;
        default: return false;
    }
    // The stride is passed as a signed 32-bit number, so a longer step would change value in the
    // cast below.
    if (image.step[0] > static_cast<size_t>(std::numeric_limits<png_int_32>::max())) return false;
    info.width = static_cast<png_uint_32>(image.cols);
    info.height = static_cast<png_uint_32>(image.rows);

    // Rows are counted in components: 8-bit components make that the step in bytes.
    const auto rowStride = static_cast<png_int_32>(image.step[0]);
    // The bound is computed from width, height and format, so these must be set first. size goes
    // in as the capacity and comes back as the bytes written, hence the resize after the call.
    std::string encoded(PNG_IMAGE_PNG_SIZE_MAX(info), '\0');
    png_alloc_size_t size = encoded.size();
    if (!png_image_write_to_memory(&info, encoded.data(), &size, 0, image.data, rowStride, nullptr)) {
        ZE_LOG_ERROR("PNG encoding error. [%s]", info.message);
        png_image_free(&info);
        return false;
    }
    encoded.resize(size);
    out.swap(encoded);
    return true;
}

bool decodePng(const std::string& bytes, cv::Mat& image) {
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&info, bytes.data(), bytes.size())) {
        ZE_LOG_ERROR("PNG decoding error. [%s]", info.message);
        return false;
    }
    int type = CV_8UC1;
    // Until here format describes the file; assigning it requests a conversion, so palette and
    // 16-bit files also arrive as 8-bit components. Alpha is tested first because a grey file can
    // have it too.
    if (info.format & PNG_FORMAT_FLAG_ALPHA) {
        info.format = PNG_FORMAT_BGRA;
        type = CV_8UC4;
    } else if (info.format & PNG_FORMAT_FLAG_COLOR) {
        info.format = PNG_FORMAT_BGR;
        type = CV_8UC3;
    } else {
        info.format = PNG_FORMAT_GRAY;
    }
    cv::Mat decoded(static_cast<int>(info.height), static_cast<int>(info.width), type);
    if (!png_image_finish_read(&info, nullptr, decoded.data, static_cast<png_int_32>(decoded.step[0]), nullptr)) {
        ZE_LOG_ERROR("PNG decoding error. [%s]", info.message);
        png_image_free(&info);
        return false;
    }
    // Shares the decoded pixels with the caller's image instead of copying them.
    image = decoded;
    return true;
}

}  // namespace ZE
