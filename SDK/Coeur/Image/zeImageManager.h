#pragma once
// Loading BMP, JPEG and PNG image files as OpenCV images, and saving them as BMP,
// JPEG, PNG or any other format of OpenCV's writers. Files are read through
// readPackagedFile, so folders, zip archives and packed files all work, and
// decoded by the system's own BMP reader, libjpeg and libpng.

#include <string>

#include <opencv2/core.hpp>

namespace ZE {

// Load modes: -1 as stored, 0 grey, 1 colour (BGR), 2 any depth (grey for these
// 8-bit formats), 4 any colour (grey stays grey, colour becomes BGR). Every
// other value is refused.
bool isImageLoadMode(int mode);

// Loads a ".bmp", ".jpg", ".jpeg" or ".png" file (any letter case), upright. On success
// the image is replaced by the loaded one; on failure it is left untouched.
bool loadImage(const std::wstring& path, cv::Mat& image, int mode);

// Writes an 8-bit grey, BGR or BGRA image in the format of the path's extension
// (any letter case): ".bmp" a 24-bit BMP, ".jpg" or ".jpeg" a JPEG, ".png" a
// PNG that keeps grey and alpha; every other extension goes to the image codecs
// module (zeImageCodecs.h), whose OpenCV writer picks the format by it. False
// for a refused mode, an empty image or path, an extension no writer takes, a
// missing module, another depth, or a failed write.
bool saveImage(const cv::Mat& image, const std::wstring& path, int mode);

}  // namespace ZE
