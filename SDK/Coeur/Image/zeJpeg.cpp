/*
 * Turns JPEG bytes into bottom-up bitmap records, and OpenCV images into JPEG bytes. Both
 * directions install the same error manager and arm a setjmp before the first call on the codec
 * object. Errors from libjpeg, and the decoder's own refusals, then land in that one exit, which
 * destroys the codec object, gives up the output and logs. The decoder notes its stage as it
 * advances, so the log line tells how far it got. Reading from a path only adds fetching the bytes
 * before the same decoding.
 */
#include "Coeur/Image/zeJpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Package/zePackage.h"

namespace ZE {

namespace {

// libjpeg's errors, and its warnings about corrupt data, leave through a jump
// back to the caller instead of ending the process.
struct JpegErrorManager {
    // Must stay the first member: onJpegError casts the jpeg_error_mgr pointer held by libjpeg
    // back to the whole struct to reach the jump buffer.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void onJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// A negative level is a warning about corrupt data and fails the whole operation, where libjpeg
// would carry on with patched pixels. Trace messages, level 0 and up, are dropped.
void onJpegMessage(j_common_ptr info, int level) {
    if (level < 0) onJpegError(info);
}

void initErrorManager(JpegErrorManager& manager) {
    // Fills in every handler, so the two replacements have to come after it.
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = onJpegError;
    manager.pub.emit_message = onJpegMessage;
}

enum JpegStage : int { STAGE_HEADER, STAGE_START, STAGE_ALLOCATION, STAGE_READ, STAGE_FINISH };

const char* stageText(int stage) {
    switch (stage) {
    case STAGE_HEADER: return "JPEG file corrupted : header not found";
    case STAGE_START: return "JPEG file corrupted : decompression could not start.";
    case STAGE_ALLOCATION: return "JPEG memory allocation error.";
    case STAGE_READ: return "JPEG read error.";
    // STAGE_FINISH ends up here.
    default: return "JPEG decompression error.";
    }
}

// The encoder's output block, malloc'ed by libjpeg.
struct JpegSink {
    // Null with size 0 makes jpeg_mem_dest allocate the block itself. Destroying the compressor
    // does not free it, so encodeJpeg has to.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

}  // namespace

zesBitmap* decodeJpeg(const void* bytes, size_t count) {
    if (!bytes || count == 0) return nullptr;
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    initErrorManager(errors);
    info.err = &errors.pub;
    // These three change between setjmp and longjmp; without volatile their values would be
    // indeterminate once the jump lands.
    zesBitmap* volatile bitmap = nullptr;
    volatile int stage = STAGE_HEADER;
    const char* volatile reason = nullptr;

    if (setjmp(errors.jump)) {
        char message[JMSG_LENGTH_MAX] = "";
        // A set reason means one of the checks below failed, so libjpeg has no message of its own
        // to format.
        if (!reason) (*errors.pub.format_message)(reinterpret_cast<j_common_ptr>(&info), message);
        jpeg_destroy_decompress(&info);
        // Still null when the failure came before the bitmap was allocated.
        zesBitmap* failed = bitmap;
        releaseBitmap(&failed);
        ZE_LOG_ERROR("%s [%s]", stageText(stage), reason ? reason : message);
        return nullptr;
    }
    // Failures of our own go through the same exit.
    auto fail = [&](const char* text) {
        reason = text;
        std::longjmp(errors.jump, 1);
    };

    // Clears the struct except for err, which is why err is set earlier and everything else later.
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, static_cast<const unsigned char*>(bytes), static_cast<unsigned long>(count));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) fail("no image");
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) fail("CMYK is not supported");
    // The limit itself passes: 16384 x 16384 is exactly 2^28 pixels, while 16384 x 16385 is
    // refused.
    if (static_cast<uint64_t>(info.image_width) * info.image_height > ZE_JPEG_MAX_PIXELS) fail("image too large");
    // Reading the header sets a default output space, so the choice goes after it and before the
    // start, which fixes output_components at 1 for grey and 3 for colour.
    info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_BGR;

    stage = STAGE_START;
    if (!jpeg_start_decompress(&info)) fail("suspended");

    stage = STAGE_ALLOCATION;
    const int32_t width = static_cast<int32_t>(info.output_width);
    const int32_t height = static_cast<int32_t>(info.output_height);
    const uint32_t rowBytes = static_cast<uint32_t>(info.output_components) * info.output_width;
    // Rounds up to a multiple of 4: a colour row of 5 pixels has 15 bytes and takes 16, one of 4
    // pixels stays at 12.
    const uint32_t rowLength = (rowBytes + 3) & ~3u;
    bitmap = allocateBitmap(width, height, static_cast<uint16_t>(8 * info.output_components), rowLength);
    if (!bitmap) fail("no memory");

    stage = STAGE_READ;
    while (info.output_scanline < info.output_height) {
        const uint32_t k = info.output_scanline;
        // libjpeg delivers the top row first and the record stores it last: with height 3,
        // scanline 0 goes to row 2 and scanline 2 to row 0.
        JSAMPROW row = bitmap->pixels + static_cast<uint64_t>(height - 1 - k) * rowLength;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) fail("short scanline");
        // Clears the 0 to 3 padding bytes, which libjpeg does not write.
        std::memset(row + rowBytes, 0, rowLength - rowBytes);
    }

    stage = STAGE_FINISH;
    // Reads on to the end marker. A file cut off after its last row raises a warning here, so it
    // still fails and gives up the finished bitmap.
    if (!jpeg_finish_decompress(&info)) fail("suspended");
    jpeg_destroy_decompress(&info);
    return bitmap;
}

zesBitmap* readJpegFile(const std::wstring& path) {
    std::string bytes;
    if (!readPackagedFile(path, bytes, ZE_PKG_FILE_JPEG)) {
        ZE_LOG_WIDE(ZE_LOG_ERROR, L"JPEG file cannot be read : %ls", path.c_str());
        return nullptr;
    }
    return decodeJpeg(bytes.data(), bytes.size());
}

bool encodeJpeg(const cv::Mat& image, int quality, std::string& out) {
    if (image.empty() || image.depth() != CV_8U) return false;
    J_COLOR_SPACE space;
    switch (image.channels()) {
    case 1: space = JCS_GRAYSCALE; break;
    case 3: space = JCS_EXT_BGR; break;
    // Four bytes are read per pixel and the fourth is ignored, so no converted copy of the image
    // is needed.
    case 4: space = JCS_EXT_BGRX; break;
    default: return false;
    }
    jpeg_compress_struct info;
    JpegErrorManager errors;
    initErrorManager(errors);
    info.err = &errors.pub;
    JpegSink sink;

    if (setjmp(errors.jump)) {
        char message[JMSG_LENGTH_MAX];
        (*errors.pub.format_message)(reinterpret_cast<j_common_ptr>(&info), message);
        jpeg_destroy_compress(&info);
        std::free(sink.buffer);
        ZE_LOG_ERROR("JPEG encoding error. [%s]", message);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &sink.buffer, &sink.size);
    info.image_width = static_cast<JDIMENSION>(image.cols);
    info.image_height = static_cast<JDIMENSION>(image.rows);
    info.input_components = image.channels();
    info.in_color_space = space;
    // Derives its settings from in_color_space and overwrites quality and sampling, so it belongs
    // between the two groups.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Full-resolution colour: small images with sharp colour edges stay true.
    info.comp_info[0].h_samp_factor = 1;
    // Component 0 is luma, by default sampled 2x2 against 1x1 for chroma. With both factors at 1
    // the components share one resolution.
    info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const, but the encoder only reads the row. Asking for each row
        // by number respects the image's step, so a view into a larger image works too.
        JSAMPROW row = const_cast<JSAMPROW>(image.ptr<uint8_t>(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress. Writing out no earlier than this
    // keeps it untouched on failure.
    out.assign(reinterpret_cast<const char*>(sink.buffer), sink.size);
    jpeg_destroy_compress(&info);
    std::free(sink.buffer);
    return true;
}

}  // namespace ZE
