#pragma once
// Image files made by independent tools (ffmpeg, ImageMagick) for the image
// tests, with ffmpeg's own raw decode of each as the reference, and helpers
// that put a file into a zip archive or a packed file.

#include <string>

#include <opencv2/core.hpp>

#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

struct ReferenceImage {
    std::string name;  // file name in the folder
    cv::Mat pixels;    // ffmpeg's decode: BGR, or grey for a grey file
};

// Made once for the whole test program.
class ImageFiles {
public:
    static const ImageFiles& get();

    const std::string& folder() const { return m_dir.path(); }
    std::string file(const std::string& name) const { return m_dir.file(name); }

    ReferenceImage bmp;        // 24-bit, odd width (37 x 21)
    ReferenceImage jpeg;       // baseline colour JPEG
    ReferenceImage greyJpeg;   // one-component JPEG

private:
    ImageFiles();
    ScopedTempDir m_dir;
};

// ffmpeg's decode of a file ("bgr24" or "gray").
cv::Mat ffmpegDecode(const std::string& path, int width, int height, bool grey);
// ffmpeg's decode of a file into 1 ("gray"), 3 ("bgr24") or 4 ("bgra") channels.
cv::Mat ffmpegDecodeChannels(const std::string& path, int width, int height, int channels);
// /usr/bin/python3's OpenCV decode of a file, 8-bit as stored, float images
// scaled from 0..1 to 0..255.
cv::Mat pythonOpenCvDecode(const std::string& path, int width, int height, int channels);
// The pixel format ffprobe reads from a file's first stream ("rgb24", "gray"...).
std::string ffprobePixelFormat(const std::string& path);
// Stores the file in a zip archive (no folder names inside).
void zipFiles(const std::string& archive, const std::string& file);
// The bytes wrapped in the marked LZMA grip envelope.
std::string packBytes(const std::string& bytes);
// Largest difference of two images of the same size and type.
double maxDifference(const cv::Mat& a, const cv::Mat& b);

}  // namespace test
}  // namespace ZE
