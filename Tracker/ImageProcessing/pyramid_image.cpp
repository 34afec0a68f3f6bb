/*
 * Keeps image pyramids whose levels shrink by floor halving or by a chosen ratio, and maps
 * coordinates between halved levels. A level's buffer is made once and then refilled: the
 * constructor or allocation fixes the sizes, and the building step writes pixels from level 0
 * downwards. The gradient pyramid joins three such pyramids of equal shape. Its grey levels must
 * be built before the derivatives are taken, because each derivative level reads only the grey
 * level of the same index. The ratio pyramid instead resizes every level straight from the base.
 */
#include "Tracker/ImageProcessing/pyramid_image.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace ZE {

namespace {

// cv::Sobel(image, dx, CV_16S, 1, 0, 1) and its dy of an 8-bit grey image: the
// differences of the two neighbours, 0 on the first and last columns (dx) and
// rows (dy), where the reflected border makes the neighbours equal.
void central_differences(const cv::Mat& image, cv::Mat& dx, cv::Mat& dy) {
    // The result lies between -255 and 255, hence the signed 16-bit type. An existing buffer of
    // the right size and type is reused.
    dx.create(image.size(), CV_16SC1);
    dy.create(image.size(), CV_16SC1);
    if (image.empty()) return;
    const int32_t width = image.cols, height = image.rows;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = image.ptr<uint8_t>(y);
        int16_t* across = dx.ptr<int16_t>(y);
        // Both ends may be the same element: in an image one pixel wide, this single write covers
        // the row and the loop below does not run.
        across[0] = across[width - 1] = 0;
        for (int32_t x = 1; x + 1 < width; ++x) across[x] = int16_t(row[x + 1] - row[x - 1]);
        int16_t* down = dy.ptr<int16_t>(y);
        if (y == 0 || y + 1 == height) {
            std::fill(down, down + width, int16_t(0));
            continue;
        }
        const uint8_t* above = image.ptr<uint8_t>(y - 1);
        const uint8_t* below = image.ptr<uint8_t>(y + 1);
        for (int32_t x = 0; x < width; ++x) down[x] = int16_t(below[x] - above[x]);
    }
}

}  // namespace

pyramid_image::pyramid_image(const cv::Mat& image, int32_t levels, Ownership ownership)
    : m_ownsBase(ownership == COPY_BASE) {
    levels = std::max(levels, 1);
    m_images.resize(size_t(levels));
    m_regions.resize(size_t(levels));
    m_images[0] = ownership == COPY_BASE ? image.clone() : image;
    for (int32_t k = 1; k < levels; ++k) {
        const cv::Mat& previous = m_images[size_t(k - 1)];
        // Integer halving keeps the sizes in step with coordinates shifted right by k: a width of
        // 101 gives 50, 25, 12, 6, 3, 1 and then 0. Too many levels therefore end in empty ones.
        m_images[size_t(k)].create(previous.rows / 2, previous.cols / 2, image.type());
    }
}

void pyramid_image::build() {
    for (size_t k = 1; k < m_images.size(); ++k) {
        if (!m_images[k].empty()) {
            // The size is passed explicitly because pyrDown's default rounds up: 101 would become
            // 51 and the level would be reallocated, out of step with the x >> k coordinates.
            cv::pyrDown(m_images[k - 1], m_images[k], m_images[k].size());
        }
    }
}

void pyramid_image::set_region(int32_t x, int32_t y, int32_t width, int32_t height) {
    for (size_t k = 0; k < m_regions.size(); ++k) {
        m_regions[k] = cv::Rect(x >> k, y >> k, width >> k, height >> k);
    }
}

void pyramid_image::reset_region() {
    std::fill(m_regions.begin(), m_regions.end(), cv::Rect());
}

void pyramid_image::set_pixel(int32_t x, int32_t y, double value) {
    if (x < 0 || y < 0 || x >= m_images[0].cols || y >= m_images[0].rows) {
        return;
    }
    for (size_t k = 0; k < m_images.size(); ++k) {
        cv::Mat& image = m_images[k];
        const int32_t column = x >> k, row = y >> k;
        // An odd size can leave the last pixel without a parent. In a width of 101, x = 100 maps
        // to column 50 of level 1, which has only columns 0 to 49, so that level is skipped.
        if (column < image.cols && row < image.rows) {
            image(cv::Rect(column, row, 1, 1)).setTo(cv::Scalar::all(value));
        }
    }
}

void pyramid_image::fill(double value) {
    for (cv::Mat& image : m_images) {
        image.setTo(cv::Scalar::all(value));
    }
}

pyramid_image pyramid_image::clone() const {
    pyramid_image copy;
    copy.m_ownsBase = true;
    // The copy starts with empty regions; only the pixels are carried over.
    copy.m_regions.resize(m_images.size());
    for (const cv::Mat& image : m_images) {
        copy.m_images.push_back(image.clone());
    }
    return copy;
}

gradient_pyramid::gradient_pyramid(int32_t width, int32_t height, int32_t levels)
    : grey(cv::Mat::zeros(height, width, CV_8UC1), levels, pyramid_image::TAKE_BASE),
      dx(cv::Mat::zeros(height, width, CV_16SC1), levels, pyramid_image::TAKE_BASE),
      dy(cv::Mat::zeros(height, width, CV_16SC1), levels, pyramid_image::TAKE_BASE) {}

gradient_pyramid::gradient_pyramid(const pyramid_image& like)
    : gradient_pyramid(like.level(0).cols, like.level(0).rows, like.level_count()) {}

void gradient_pyramid::set_image(const cv::Mat& source, int32_t kernelSize) {
    if (kernelSize != 0) {
        const int32_t k = kernelSize < 0 ? 3 : kernelSize;
        // The source needs level 0's size. Another size would reallocate level 0 alone, and the
        // halving in build would no longer fit. A positive kernel size must be odd, as
        // GaussianBlur demands, and sigma 0 derives it from that size.
        cv::GaussianBlur(source, grey.level(0), cv::Size(k, k), 0);
    } else {
        source.copyTo(grey.level(0));
    }
    grey.build();
}

void gradient_pyramid::compute_gradients() {
    for (int32_t k = 0; k < grey.level_count(); ++k) {
        const cv::Mat& level = grey.level(k);
        if (level.type() == CV_8UC1) {
            central_differences(level, dx.level(k), dy.level(k));
        } else {
            cv::Sobel(level, dx.level(k), CV_16S, 1, 0, 1);
            cv::Sobel(level, dy.level(k), CV_16S, 0, 1, 1);
        }
    }
}

void gradient_pyramid::smooth_and_rebuild(int32_t kernelSize) {
    if (kernelSize != 0) {
        const int32_t k = kernelSize < 0 ? 3 : kernelSize;
        cv::GaussianBlur(grey.level(0), grey.level(0), cv::Size(k, k), 0);
    }
    grey.build();
    compute_gradients();
}

void pymScaleLevels::Allocate(int32_t width, int32_t height, int32_t levels, double levelRatio) {
    ratio = levelRatio;
    levelCount = std::clamp(levels, 0, kMaxLevels);
    baseWidth = width;
    baseHeight = height;
    for (int32_t k = 1; k <= levelCount; ++k) {
        // Truncation builds up from level to level: 640 at ratio 0.8 gives 512, 409 and 327.
        width = int32_t(ratio * width);
        height = int32_t(ratio * height);
        level[size_t(k)] = cv::Mat::zeros(height, width, CV_8UC1);
    }
}

void pymScaleLevels::Fill(const cv::Mat& image) {
    for (int32_t k = 1; k <= levelCount; ++k) {
        cv::Mat& target = level[size_t(k)];
        if (!target.empty()) {
            cv::resize(image, target, target.size(), 0, 0, cv::INTER_LINEAR);
        }
    }
}

pymScalePyramid::pymScalePyramid(const cv::Mat& image, int32_t levels, double ratio) : m_base(image.clone()) {
    m_levels.Allocate(image.cols, image.rows, levels, ratio);
    m_levels.Fill(m_base);
}

double pymScalePyramid::GetScale(int32_t k) const {
    if (k == 0) {
        return 1.0;
    }
    // Taken from the real widths, so it includes the truncation: 640 / 409 is about 1.565, where
    // two steps of 0.8 would give 1.5625.
    return double(m_base.cols) / double(m_levels.level[size_t(k)].cols);
}

void pymScalePyramid::Build(int32_t width, int32_t height, int32_t levels, double ratio) {
    // Starting afresh drops levels beyond the new count, which Allocate would leave in place. The
    // base stays as it was until SetImage.
    m_levels = pymScaleLevels();
    m_levels.Allocate(width, height, levels, ratio);
}

void pymScalePyramid::SetImage(const cv::Mat& image) {
    // Shares the caller's pixels. Later changes to them show in level 0, but in the other levels
    // only after another call.
    m_base = image;
    m_levels.Fill(m_base);
}

int32_t convCoord(int32_t value, int32_t fromLevel, int32_t toLevel, pymCoordRounding rounding) {
    if (fromLevel == toLevel) {
        return value;
    }
    if (toLevel > fromLevel) {
        return value >> (toLevel - fromLevel);
    }
    // Going from level 2 to 0, value 5 covers pixels 20 to 23: lower is 20, upper is 6 * 4 - 1 =
    // 23, and the centre is 43 >> 1 = 21.
    const int32_t lower = value << (fromLevel - toLevel);
    const int32_t upper = (value + 1) * (1 << (fromLevel - toLevel)) - 1;
    switch (rounding) {
        case COORD_UPPER:
            return upper;
        case COORD_CENTRE:
            return (lower + upper) >> 1;
        default:
            return lower;
    }
}

}  // namespace ZE
