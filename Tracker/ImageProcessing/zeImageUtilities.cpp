/*
 * Independent helpers that cut patches, convert, draw on and alter cv::Mat images, many of them in
 * place on the caller's pixels. The patch functions all go through copyPatch, so its bounds check
 * decides for them, and the two border functions share one visitor. The noise functions and the
 * random colour draw from std::rand, so they share its sequence. The mcv functions report an
 * unsupported format or type on std::cerr rather than throwing.
 */
#include "Tracker/ImageProcessing/zeImageUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include <opencv2/imgproc.hpp>

namespace ZE {

bool copyPatch(const cv::Mat& source, int32_t x, int32_t y, cv::Mat& destination) {
    // The destination's own size sets the size of the patch. A 4-wide patch in a 10-wide source
    // may start at x = 5 at the latest, since 6 + 4 >= 10 is refused.
    if (x < 0 || y < 0 || x + destination.cols >= source.cols || y + destination.rows >= source.rows) {
        return false;
    }
    source(cv::Rect(x, y, destination.cols, destination.rows)).copyTo(destination);
    return true;
}

bool copyPatchCentred(const cv::Mat& source, cv::Mat& destination, int32_t x, int32_t y) {
    // The centre falls on index size / 2. At x = 10 a 5-wide patch covers columns 8 to 12, and a
    // 4-wide one covers 8 to 11.
    return copyPatch(source, x - destination.cols / 2, y - destination.rows / 2, destination);
}

cv::Mat newPatch(const cv::Mat& image, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Starts at zero because copyPatch writes nothing when the region does not fit, and its result
    // is dropped here. The caller then gets an all-zero patch.
    cv::Mat patch = cv::Mat::zeros(height, width, image.type());
    copyPatch(image, x, y, patch);
    return patch;
}

cv::Mat newPatchCentred(const cv::Mat& image, int32_t x, int32_t y, int32_t width, int32_t height) {
    return newPatch(image, x - width / 2, y - height / 2, width, height);
}

// The pixels are not initialised.
cv::Mat newImageLike(const cv::Mat& image) { return cv::Mat(image.size(), image.type()); }

void replaceValue(cv::Mat& image, uint8_t a, uint8_t b) { image.setTo(b, image == a); }

void toByteImage(const cv::Mat& image, cv::Mat& destination) {
    double low = 0, high = 0;
    cv::minMaxLoc(image, &low, &high);
    // A flat image has no range to stretch, so scale 0 avoids the division by zero and gives all
    // zeros. With low -1 and high 3 the scale is 63.75, which takes -1 to 0 and 3 to 255.
    const double scale = high > low ? 255.0 / (high - low) : 0.0;
    image.convertTo(destination, CV_8U, scale, -low * scale);
}

cv::Mat colourCopy(const cv::Mat& image) {
    cv::Mat grey = image, colour;
    if (image.depth() == CV_32F) {
        // grey still shares the caller's pixels here. The 8-bit result differs in type from the
        // float input, so convertTo gives grey a new buffer and the input stays unchanged.
        toByteImage(image, grey);
    }
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    return colour;
}

cv::Mat greyCopy(const cv::Mat& rgb) {
    cv::Mat grey;
    // Expects red in channel 0; a BGR image would get the red and blue weights exchanged.
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    return grey;
}

void swapRedBlue(cv::Mat& image) { cv::cvtColor(image, image, cv::COLOR_RGB2BGR); }

cv::Scalar randomColour(int32_t index, double intensity) {
    const int32_t which = (index == -1 ? std::rand() : index) % 6;
    const double v = intensity * 255.0;
    switch (which) {
        case 0:
            return cv::Scalar(0, 0, v, 0);
        case 1:
            return cv::Scalar(0, v, 0, 0);
        case 2:
            return cv::Scalar(v, 0, 0, 0);
        case 3:
            return cv::Scalar(0, v, v, 0);
        case 4:
            return cv::Scalar(v, v, 0, 0);
        case 5:
            return cv::Scalar(v, 0, v, 0);
        // Reached by indices below -1 that are not multiples of 6, since % keeps the sign: -2 % 6
        // is -2. This grey ignores the intensity.
        default:
            return cv::Scalar(128, 128, 128, 0);
    }
}

cv::Vec3i hsvToRgb(double h, double s, double v) {
    const auto byte = [](double c) { return int(c * 255.0); };
    if (s == 0.0) {
        return cv::Vec3i(byte(v), byte(v), byte(v));
    }
    double sector = h * 6.0;
    // Hue 1 is the same as hue 0. Without this wrap it would index a seventh row of the table.
    if (sector >= 6.0) sector = 0.0;
    const int i = int(sector);
    const double f = sector - i;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    // One row for each sixth of the hue circle. For h = 0.5 and s = v = 1, i = 3 and f = 0, so (p,
    // q, v) gives 0, 255, 255. Inputs within 0..1 keep i inside the table.
    const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    return cv::Vec3i(byte(table[i][0]), byte(table[i][1]), byte(table[i][2]));
}

void drawCircle(cv::Mat& image, int32_t x, int32_t y, int32_t diameter, const cv::Scalar& colour, int32_t thickness) {
    // A negative thickness fills the circle, as it does the rectangle in drawSquare.
    cv::circle(image, cv::Point(x, y), diameter / 2, colour, thickness, cv::LINE_8);
}

void drawSquare(cv::Mat& image, int32_t x, int32_t y, int32_t size, const cv::Scalar& colour, int32_t thickness) {
    // Integer halving makes the side 2h + 1 pixels, so sizes 4 and 5 draw the same square.
    const int32_t h = size / 2;
    cv::rectangle(image, cv::Point(x - h, y - h), cv::Point(x + h, y + h), colour, thickness, cv::LINE_8);
}

void drawCross(cv::Mat& image, int32_t x, int32_t y, int32_t size, const cv::Scalar& colour, int32_t thickness) {
    const int32_t h = size / 2;
    cv::line(image, cv::Point(x - h, y - h), cv::Point(x + h, y + h), colour, thickness, cv::LINE_8);
    cv::line(image, cv::Point(x - h, y + h), cv::Point(x + h, y - h), colour, thickness, cv::LINE_8);
}

void drawPlus(cv::Mat& image, int32_t x, int32_t y, int32_t size, const cv::Scalar& colour, int32_t thickness) {
    const int32_t h = size / 2;
    cv::line(image, cv::Point(x - h, y), cv::Point(x + h, y), colour, thickness, cv::LINE_8);
    cv::line(image, cv::Point(x, y - h), cv::Point(x, y + h), colour, thickness, cv::LINE_8);
}

void drawOutlinedLine(cv::Mat& image, cv::Point a, cv::Point b, int32_t thickness) {
    // The black line must come first, so that the white one covers its middle and leaves a dark
    // rim on both sides.
    cv::line(image, a, b, cv::Scalar::all(0), thickness + 2);
    cv::line(image, a, b, cv::Scalar::all(255), thickness);
}

void addNoise(cv::Mat& image, int32_t amplitude) {
    for (int32_t y = 0; y < image.rows; ++y) {
        uint8_t* row = image.ptr<uint8_t>(y);
        for (int32_t x = 0; x < image.cols * image.channels(); ++x) {
            // Amplitude 3 gives rand() % 7 - 3, which is -3 to 3.
            const int32_t noise = std::rand() % (2 * amplitude + 1) - amplitude;
            // Clamped before narrowing; otherwise 250 + 10 would wrap to 4.
            row[x] = uint8_t(std::clamp(row[x] + noise, 0, 255));
        }
    }
}

void applyGamma(cv::Mat& image, double power) {
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i) {
        // The power is computed once per byte value instead of once per pixel. With power 2, 128
        // becomes int(64.25) = 64.
        table.at<uint8_t>(i) = uint8_t(std::clamp(int(std::pow(i / 255.0, power) * 255.0), 0, 255));
    }
    cv::LUT(image, table, image);
}

void deinterlace(cv::Mat& image) {
    const int32_t width = image.cols * image.channels();
    // Even rows are read and never written, so working in place is sound. With an even height the
    // last row has no row below it and keeps its pixels: 6 rows change rows 1 and 3.
    for (int32_t y = 1; y + 1 < image.rows; y += 2) {
        const uint8_t* up = image.ptr<uint8_t>(y - 1);
        const uint8_t* down = image.ptr<uint8_t>(y + 1);
        uint8_t* row = image.ptr<uint8_t>(y);
        for (int32_t x = 0; x < width; ++x) {
            row[x] = uint8_t((up[x] + down[x]) / 2);
        }
    }
}

void mcvSmooth(const cv::Mat& source, cv::Mat& destination, int32_t type, int32_t size) {
    if (type != kSmoothGaussian) {
        std::cerr << "mcvSmooth: only for CV_GAUSSIAN" << std::endl;
        return;
    }
    const cv::Mat* input = &source;
    while (size > 0) {
        // Size 10 runs kernels 7 and 3. Size 8 runs 7 and then 3 for the remaining 1. A size of 0
        // or less runs no pass and leaves the destination as it was.
        const int32_t kernel = size >= 7 ? 7 : size >= 5 ? 5 : 3;
        // Sigma 0 lets OpenCV derive it from the kernel size.
        cv::GaussianBlur(*input, destination, cv::Size(kernel, kernel), 0);
        input = &destination;
        size -= kernel;
    }
}

void addNoiseBetween(cv::Mat& image, int32_t a, int32_t b) {
    const int32_t span = b - a;
    for (int32_t y = 0; y < image.rows; ++y) {
        uint8_t* row = image.ptr<uint8_t>(y);
        for (int32_t x = 0; x < image.cols * image.channels(); ++x) {
            const int32_t k = std::rand() % (2 * span + 1) - span;
            // Pushes k away from zero by a. With a = 2 and b = 5, k runs from -3 to 3, so the
            // change is 2 to 5 or -3 to -5. This needs b >= a.
            row[x] = uint8_t(std::clamp(row[x] + (k >= 0 ? k + a : k - a), 0, 255));
        }
    }
}

cv::Mat resizeToWidth(const cv::Mat& image, int32_t width, int32_t height) {
    if (height < 0) {
        // The product is taken in double, so it cannot overflow an int. A 640 x 480 image at width
        // 320 gets height 240.
        height = int32_t(double(image.rows) * width / image.cols);
    }
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return resized;
}

void pasteImage(cv::Mat& destination, const cv::Mat& source, int32_t x, int32_t y) {
    cv::Mat converted = source;
    if (destination.channels() == 3 && source.channels() == 1) {
        cv::cvtColor(source, converted, cv::COLOR_GRAY2BGR);
    }
    // Clips the pasted area to the destination. A 10-wide source at x = -3 leaves target.x = 0 and
    // width 7, and the copy then starts at source column 3.
    const cv::Rect target = cv::Rect(x, y, source.cols, source.rows) & cv::Rect(0, 0, destination.cols, destination.rows);
    if (target.empty()) {
        return;
    }
    converted(cv::Rect(target.x - x, target.y - y, target.width, target.height)).copyTo(destination(target));
}

double mcvGaussianDerivative(const cv::Mat& image, int32_t x, int32_t y, int32_t orderX, int32_t orderY,
                             double sigma) {
    const int32_t depth = image.depth();
    if (image.channels() != 1 || (depth != CV_8U && depth != CV_16S && depth != CV_32F)) {
        std::cerr << "mcvGaussianDerivative: wrong image format." << std::endl;
        return 0.0;
    }
    const bool known = (orderX == 2 && orderY == 0) || (orderX == 1 && orderY == 1) || (orderX == 0 && orderY == 2);
    if (!known) {
        std::cerr << "error when calling mcvGaussianDerivative" << std::endl;
    }
    // Sigma 1 gives int(4.24 + 0.5) = 4, a 9 x 9 window. Sigma must not be 0, as the weights
    // divide by its powers.
    const int32_t r = int32_t(3.0 * std::sqrt(2.0) * sigma + 0.5);
    const double s2 = sigma * sigma, s4 = s2 * s2;
    const auto pixel = [&](int32_t u, int32_t v) -> double {
        if (u < 0 || v < 0 || u >= image.cols || v >= image.rows) return 128.0;
        return depth == CV_8U ? image.at<uint8_t>(v, u) : depth == CV_16S ? image.at<int16_t>(v, u) : image.at<float>(v, u);
    };
    double sum = 0.0;
    for (int32_t j = -r; j <= r; ++j) {
        for (int32_t i = -r; i <= r; ++i) {
            const double g = std::exp(-(i * i + j * j) / (2.0 * s2));
            double w = -1.0;
            // Negative at the centre, zero at |i| = sigma and positive beyond. The Gaussian has no
            // normalising factor, so results scale with sigma.
            if (orderX == 2 && orderY == 0) w = g * (i * i / s4 - 1.0 / s2);
            else if (orderX == 1 && orderY == 1) w = g * i * j / s4;
            else if (orderX == 0 && orderY == 2) w = g * (j * j / s4 - 1.0 / s2);
            sum += w * pixel(x + i, y + j);
        }
    }
    return sum;
}

namespace {

// The rows and columns of the band of the width along every edge.
template <typename Visit>
void visitBorder(const cv::Mat& image, int32_t width, Visit visit) {
    for (int32_t y = 0; y < image.rows; ++y) {
        for (int32_t x = 0; x < image.cols; ++x) {
            // A width of 0 visits nothing, and a width of half the image or more visits every
            // pixel.
            if (x < width || y < width || x >= image.cols - width || y >= image.rows - width) visit(x, y);
        }
    }
}

}  // namespace

void mcvSetBorder(cv::Mat& image, int32_t width, double value) {
    if (image.type() == CV_16SC1) {
        // saturate_cast rounds and limits the value, so 40000 is stored as 32767.
        visitBorder(image, width, [&](int32_t x, int32_t y) { image.at<int16_t>(y, x) = cv::saturate_cast<int16_t>(value); });
    } else if (image.type() == CV_32FC1) {
        visitBorder(image, width, [&](int32_t x, int32_t y) { image.at<float>(y, x) = float(value); });
    } else {
        std::cerr << "mcvSetBorder: wrong image format." << std::endl;
    }
}

void mcvAddBorder(cv::Mat& image, int32_t width) {
    if (image.type() != CV_32FC1) {
        std::cerr << "Error when calling mcvAddBorder: image should be 32F" << std::endl;
        return;
    }
    const int32_t band = width + 1;
    const cv::Rect inside(band, band, image.cols - 2 * band, image.rows - 2 * band);
    // With no pixels inside the band there is no mean to take, so the image stays as it is. A 10 x
    // 10 image with width 1 has band 2 and a 6 x 6 inside.
    if (inside.width <= 0 || inside.height <= 0) {
        return;
    }
    const float mean = float(cv::mean(image(inside))[0]);
    visitBorder(image, band, [&](int32_t x, int32_t y) { image.at<float>(y, x) = mean; });
}

}  // namespace ZE
