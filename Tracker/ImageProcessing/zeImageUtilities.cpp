#include "Tracker/ImageProcessing/zeImageUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace ZE {

bool copyPatch(const cv::Mat& source, int32_t x, int32_t y, cv::Mat& destination) {
    if (x < 0 || y < 0 || x + destination.cols >= source.cols || y + destination.rows >= source.rows) {
        return false;
    }
    source(cv::Rect(x, y, destination.cols, destination.rows)).copyTo(destination);
    return true;
}

bool copyPatchCentred(const cv::Mat& source, cv::Mat& destination, int32_t x, int32_t y) {
    return copyPatch(source, x - destination.cols / 2, y - destination.rows / 2, destination);
}

cv::Mat newPatch(const cv::Mat& image, int32_t x, int32_t y, int32_t width, int32_t height) {
    cv::Mat patch = cv::Mat::zeros(height, width, image.type());
    copyPatch(image, x, y, patch);
    return patch;
}

cv::Mat newPatchCentred(const cv::Mat& image, int32_t x, int32_t y, int32_t width, int32_t height) {
    return newPatch(image, x - width / 2, y - height / 2, width, height);
}

cv::Mat newImageLike(const cv::Mat& image) { return cv::Mat(image.size(), image.type()); }

void replaceValue(cv::Mat& image, uint8_t a, uint8_t b) { image.setTo(b, image == a); }

void toByteImage(const cv::Mat& image, cv::Mat& destination) {
    double low = 0, high = 0;
    cv::minMaxLoc(image, &low, &high);
    const double scale = high > low ? 255.0 / (high - low) : 0.0;
    image.convertTo(destination, CV_8U, scale, -low * scale);
}

cv::Mat colourCopy(const cv::Mat& image) {
    cv::Mat grey = image, colour;
    if (image.depth() == CV_32F) {
        toByteImage(image, grey);
    }
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    return colour;
}

cv::Mat greyCopy(const cv::Mat& rgb) {
    cv::Mat grey;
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
    if (sector >= 6.0) sector = 0.0;
    const int i = int(sector);
    const double f = sector - i;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    return cv::Vec3i(byte(table[i][0]), byte(table[i][1]), byte(table[i][2]));
}

void drawCircle(cv::Mat& image, int32_t x, int32_t y, int32_t diameter, const cv::Scalar& colour, int32_t thickness) {
    cv::circle(image, cv::Point(x, y), diameter / 2, colour, thickness, cv::LINE_8);
}

void drawSquare(cv::Mat& image, int32_t x, int32_t y, int32_t size, const cv::Scalar& colour, int32_t thickness) {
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
    cv::line(image, a, b, cv::Scalar::all(0), thickness + 2);
    cv::line(image, a, b, cv::Scalar::all(255), thickness);
}

void addNoise(cv::Mat& image, int32_t amplitude) {
    for (int32_t y = 0; y < image.rows; ++y) {
        uint8_t* row = image.ptr<uint8_t>(y);
        for (int32_t x = 0; x < image.cols * image.channels(); ++x) {
            const int32_t noise = std::rand() % (2 * amplitude + 1) - amplitude;
            row[x] = uint8_t(std::clamp(row[x] + noise, 0, 255));
        }
    }
}

void applyGamma(cv::Mat& image, double power) {
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i) {
        table.at<uint8_t>(i) = uint8_t(std::clamp(int(std::pow(i / 255.0, power) * 255.0), 0, 255));
    }
    cv::LUT(image, table, image);
}

void deinterlace(cv::Mat& image) {
    const int32_t width = image.cols * image.channels();
    for (int32_t y = 1; y + 1 < image.rows; y += 2) {
        const uint8_t* up = image.ptr<uint8_t>(y - 1);
        const uint8_t* down = image.ptr<uint8_t>(y + 1);
        uint8_t* row = image.ptr<uint8_t>(y);
        for (int32_t x = 0; x < width; ++x) {
            row[x] = uint8_t((up[x] + down[x]) / 2);
        }
    }
}

void mcvSmooth(const cv::Mat& source, cv::Mat& destination, int32_t size) {
    const cv::Mat* input = &source;
    while (size > 0) {
        const int32_t kernel = size >= 7 ? 7 : size >= 5 ? 5 : 3;
        cv::GaussianBlur(*input, destination, cv::Size(kernel, kernel), 0);
        input = &destination;
        size -= kernel;
    }
}

}  // namespace ZE
