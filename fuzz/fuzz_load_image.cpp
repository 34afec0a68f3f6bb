// The bytes as a ".bmp" and a ".jpg" file loaded as an OpenCV image, in a load
// mode picked by the last byte.
#include <string>

#include <opencv2/core.hpp>

#include "Coeur/Image/zeImageManager.h"
#include "zeFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int kModes[] = {-1, 0, 1, 2, 4};
    const int mode = size ? kModes[data[size - 1] % 5] : 1;
    cv::Mat image;
    ZE::loadImage(ZE::fuzz::writeInput("f.bmp", data, size), image, mode);
    ZE::loadImage(ZE::fuzz::writeInput("f.jpg", data, size), image, mode);
    return 0;
}
