#include "Tracker/DOZ/Tracker/zeDOZ_BlurredAlignment.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

namespace {

// The plane's shorter projected side on the coarse level, at least, in its pixels.
constexpr double kLevelSide = 48.0;
constexpr int kLargestFactor = 8;
// Finer levels cost more than the blur leaves to gain.
constexpr int kFinestFactor = 2;
// A view too small for the finest level is aligned on the frame itself down to this
// shorter side (pixels), and only at this correlation: its fewer samples pin it down less.
constexpr double kSmallViewSide = 32.0;
constexpr double kSmallViewScore = 0.85;
// The alignment's iterations on the coarse level and on the finer one, which starts near.
constexpr int kCoarseIterations = 15, kFineIterations = 5;
// Frame pixels around the predicted box the plane may lie in besides the blur.
constexpr double kMargin = 16.0;
// The longest smear on a level, in its pixels: longer blurs are cut to it.
constexpr double kLongestSmear = 14.0;
// A step moving no corner of the template this far (level pixels) ends the alignment.
constexpr double kSettledStep = 0.02;
// A smear over this share of the view's extent along it leaves the plane's size along
// the motion to the alignment's guess.
constexpr double kLargestSmearPerExtent = 0.4;

// Whether the smear spans more than kLargestSmearPerExtent of the view (its corners)
// along it.
bool smearCoversView(const double projected[4][2], const cv::Vec2d& smear) {
    const double length = cv::norm(smear);
    if (length == 0.0) return false;
    double low = 0.0, high = 0.0;
    for (int k = 0; k < 4; ++k) {
        const double along = (projected[k][0] * smear[0] + projected[k][1] * smear[1]) / length;
        low = k == 0 ? along : std::min(low, along);
        high = k == 0 ? along : std::max(high, along);
    }
    return length > kLargestSmearPerExtent * (high - low);
}

// The top-left `size` of `buffer`, which grows (and only then allocates) to hold it.
cv::Mat within(cv::Mat& buffer, cv::Size size, int type) {
    if (buffer.type() != type || buffer.cols < size.width || buffer.rows < size.height)
        buffer.create(std::max(buffer.rows, size.height), std::max(buffer.cols, size.width), type);
    return buffer(cv::Rect(cv::Point(0, 0), size));
}

// `source` averaged over blocks of `F` pixels into `out`, sized to the whole blocks;
// `sums` holds a row of column sums.
template <int F>
void reduceBy(const cv::Mat& source, cv::Mat& out, std::vector<int>& sums) {
    const int width = out.cols * F;
    sums.resize(size_t(width));
    int* column = sums.data();
    for (int y = 0; y < out.rows; ++y) {
        const uint8_t* in = source.ptr<uint8_t>(y * F);
        for (int x = 0; x < width; ++x) column[x] = in[x];
        for (int j = 1; j < F; ++j) {
            in = source.ptr<uint8_t>(y * F + j);
            for (int x = 0; x < width; ++x) column[x] += in[x];
        }
        uint8_t* row = out.ptr<uint8_t>(y);
        for (int x = 0; x < out.cols; ++x) {
            int sum = 0;
            for (int i = 0; i < F; ++i) sum += column[x * F + i];
            row[x] = uint8_t((sum + F * F / 2) / (F * F));
        }
    }
}

void reduce(const cv::Mat& source, int factor, cv::Mat& out, std::vector<int>& sums) {
    switch (factor) {
        case 1: source.copyTo(out); break;
        case 2: reduceBy<2>(source, out, sums); break;
        case 4: reduceBy<4>(source, out, sums); break;
        default: reduceBy<8>(source, out, sums); break;
    }
}

// Bilinear value of a one-channel picture at (x, y), its border replicated.
template <typename T>
inline float bilinear(const cv::Mat& image, double x, double y) {
    x = std::min(std::max(x, 0.0), double(image.cols - 1));
    y = std::min(std::max(y, 0.0), double(image.rows - 1));
    const int x0 = std::min(int(x), image.cols - 2 < 0 ? 0 : image.cols - 2);
    const int y0 = std::min(int(y), image.rows - 2 < 0 ? 0 : image.rows - 2);
    const int x1 = std::min(x0 + 1, image.cols - 1), y1 = std::min(y0 + 1, image.rows - 1);
    const float fx = float(x - x0), fy = float(y - y0);
    const T* top = image.ptr<T>(y0);
    const T* bottom = image.ptr<T>(y1);
    const float upper = float(top[x0]) + fx * (float(top[x1]) - float(top[x0]));
    const float lower = float(bottom[x0]) + fx * (float(bottom[x1]) - float(bottom[x0]));
    return upper + fy * (lower - upper);
}

// `out` = the mean of `in` shifted by `shift` and by its opposite, borders replicated.
void smearPass(const cv::Mat& in, const cv::Vec2d& shift, cv::Mat out) {
    // Bilinear at (x + ix + fx, y + iy + fy) and at (x + jx + gx, y + jy + gy).
    const int ix = int(std::floor(shift[0])), iy = int(std::floor(shift[1]));
    const int jx = -ix - 1, jy = -iy - 1;
    const float fx = float(shift[0] - ix), fy = float(shift[1] - iy), gx = 1.0f - fx, gy = 1.0f - fy;
    const float wa[4] = {0.5f * (1 - fx) * (1 - fy), 0.5f * fx * (1 - fy), 0.5f * (1 - fx) * fy, 0.5f * fx * fy};
    const float wb[4] = {0.5f * (1 - gx) * (1 - gy), 0.5f * gx * (1 - gy), 0.5f * (1 - gx) * gy, 0.5f * gx * gy};
    const auto clampX = [&in](int x) { return std::min(std::max(x, 0), in.cols - 1); };
    const auto clampY = [&in](int y) { return std::min(std::max(y, 0), in.rows - 1); };
    // Columns whose four neighbours both ways lie inside.
    const int first = std::max({0, -ix, -jx}), last = std::min({in.cols, in.cols - 1 - ix, in.cols - 1 - jx});
    for (int y = 0; y < in.rows; ++y) {
        const float* a0 = in.ptr<float>(clampY(y + iy));
        const float* a1 = in.ptr<float>(clampY(y + iy + 1));
        const float* b0 = in.ptr<float>(clampY(y + jy));
        const float* b1 = in.ptr<float>(clampY(y + jy + 1));
        float* row = out.ptr<float>(y);
        const auto edge = [&](int x) {
            const int xa0 = clampX(x + ix), xa1 = clampX(x + ix + 1), xb0 = clampX(x + jx), xb1 = clampX(x + jx + 1);
            row[x] = wa[0] * a0[xa0] + wa[1] * a0[xa1] + wa[2] * a1[xa0] + wa[3] * a1[xa1] + wb[0] * b0[xb0] +
                     wb[1] * b0[xb1] + wb[2] * b1[xb0] + wb[3] * b1[xb1];
        };
        for (int x = 0; x < std::min(first, in.cols); ++x) edge(x);
        for (int x = first; x < last; ++x)
            row[x] = wa[0] * a0[x + ix] + wa[1] * a0[x + ix + 1] + wa[2] * a1[x + ix] + wa[3] * a1[x + ix + 1] +
                     wb[0] * b0[x + jx] + wb[1] * b0[x + jx + 1] + wb[2] * b1[x + jx] + wb[3] * b1[x + jx + 1];
        for (int x = std::max(last, first); x < in.cols; ++x) edge(x);
    }
}

}  // namespace

const cv::Mat& zeDOZ_BlurredAlignment::reducedPicture(const cv::Mat& picture, int factor) {
    if (factor == 1) return picture;
    // A few of the picture's pixels tell a new picture at the same address from the last.
    uint64_t print = 0;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            print = print * 31u + picture.at<uint8_t>((2 * j + 1) * picture.rows / 16, (2 * i + 1) * picture.cols / 16);
    Reduced& kept = m_reduced[factor == 2 ? 0 : factor == 4 ? 1 : 2];
    if (kept.data != picture.data || kept.size != picture.size() || kept.print != print) {
        kept.picture.create(picture.rows / factor, picture.cols / factor, CV_8UC1);
        reduce(picture, factor, kept.picture, m_sums);
        kept.data = picture.data;
        kept.size = picture.size();
        kept.print = print;
    }
    return kept.picture;
}

void zeDOZ_BlurredAlignment::makeTemplate(const cv::Mat& picture, const cv::Matx33d& pictureToLevel, cv::Size size,
                                          const cv::Rect& window, const cv::Vec2d& smear) {
    // The picture reduced by the power of two nearest below its pixels per level pixel,
    // so that its samples average what a level pixel covers.
    const cv::Matx33d levelToPicture = pictureToLevel.inv();
    const double cx = window.x + window.width / 2.0, cy = window.y + window.height / 2.0;
    const cv::Vec2d c = zeDOZ_PlaneAlignment::Applied(levelToPicture, cx, cy);
    const cv::Vec2d dx = zeDOZ_PlaneAlignment::Applied(levelToPicture, cx + 1.0, cy) - c,
                    dy = zeDOZ_PlaneAlignment::Applied(levelToPicture, cx, cy + 1.0) - c;
    const double pixels = std::sqrt(std::abs(dx[0] * dy[1] - dx[1] * dy[0]));
    int g = 1;
    while (g < kLargestFactor && 2.0 * g <= pixels && picture.cols >= 4 * g && picture.rows >= 4 * g) g *= 2;
    const cv::Mat& source = reducedPicture(picture, g);
    // Picture pixels to the reduced picture's, centres kept.
    const double r = 1.0 / g;
    const cv::Matx33d toSource = cv::Matx33d(r, 0.0, 0.5 * r - 0.5, 0.0, r, 0.5 * r - 0.5, 0.0, 0.0, 1.0) * levelToPicture;
    cv::Mat warped = within(m_templateBuffer, size, CV_32FC1);
    const cv::Matx33d& M = toSource;
    for (int y = window.y; y < window.y + window.height; ++y) {
        float* row = warped.ptr<float>(y);
        double u = M(0, 0) * window.x + M(0, 1) * y + M(0, 2), v = M(1, 0) * window.x + M(1, 1) * y + M(1, 2),
               w = M(2, 0) * window.x + M(2, 1) * y + M(2, 2);
        for (int x = window.x; x < window.x + window.width; ++x, u += M(0, 0), v += M(1, 0), w += M(2, 0))
            row[x] = bilinear<uint8_t>(source, u / w, v / w);
    }
    m_template = warped;

    // The smear, a box along `smear`, as 2^k samples spaced evenly: each pass averages
    // the last one shifted both ways by half its own span.
    const double length = std::min(std::hypot(smear[0], smear[1]), kLongestSmear);
    if (length < 1.0) return;
    const int passes = std::max(1, int(std::ceil(std::log2(length))));
    const cv::Vec2d step = smear * (length / std::hypot(smear[0], smear[1]) / double(1 << passes));
    cv::Mat other = within(m_smearBuffer, size, CV_32FC1);
    for (int k = 0; k < passes; ++k) {
        smearPass(m_template(window), step * double(1 << k) * 0.5, other(window));
        std::swap(m_template, other);
    }
}

bool zeDOZ_BlurredAlignment::collectSamples(const cv::Point2d outline[4], const cv::Vec2d& smear) {
    // Samples on a grid coarse enough to keep about this many: more add little.
    constexpr double kEnoughSamples = 4096.0;
    // Fewest samples and least spread of the template's values (grey levels) to align on.
    constexpr size_t kFewestSamples = 64;
    constexpr double kFlatSpread = 2.0;
    const cv::Mat& t = m_template;
    m_fit.Begin((t.cols - 1) / 2.0, (t.rows - 1) / 2.0, std::max(t.cols, t.rows) / 2.0);
    // Inside the convex outline: on the same side of each of its edges.
    const double area = (outline[1].x - outline[0].x) * (outline[2].y - outline[0].y) -
                        (outline[1].y - outline[0].y) * (outline[2].x - outline[0].x);
    const double side = area >= 0.0 ? 1.0 : -1.0;
    // A sample's smear and its gradient's neighbours stay inside: what lies beyond the
    // outline differs between the keyframe and the frame. Each edge's clearance, scaled
    // as the edge test is by the edge's length.
    double clearance[4];
    for (int k = 0; k < 4; ++k) {
        const cv::Point2d edge = outline[(k + 1) % 4] - outline[k];
        clearance[k] = 0.5 * std::abs(edge.x * smear[1] - edge.y * smear[0]) + std::hypot(edge.x, edge.y);
    }
    double left = outline[0].x, right = left, top = outline[0].y, bottom = top;
    for (int k = 1; k < 4; ++k) {
        left = std::min(left, outline[k].x);
        right = std::max(right, outline[k].x);
        top = std::min(top, outline[k].y);
        bottom = std::max(bottom, outline[k].y);
    }
    const int x0 = std::max(1, int(std::ceil(left))), x1 = std::min(t.cols - 2, int(std::floor(right)));
    const int y0 = std::max(1, int(std::ceil(top))), y1 = std::min(t.rows - 2, int(std::floor(bottom)));
    const double quad = 0.5 * std::abs((outline[2].x - outline[0].x) * (outline[3].y - outline[1].y) -
                                       (outline[3].x - outline[1].x) * (outline[2].y - outline[0].y));
    const int stride = std::max(1, int(std::ceil(std::sqrt(quad / kEnoughSamples))));
    for (int y = y0; y <= y1; y += stride) {
        const float* row = t.ptr<float>(y);
        const float* up = t.ptr<float>(y - 1);
        const float* down = t.ptr<float>(y + 1);
        for (int x = x0; x <= x1; x += stride) {
            bool inside = true;
            for (int k = 0; k < 4 && inside; ++k) {
                const cv::Point2d& a = outline[k];
                const cv::Point2d& b = outline[(k + 1) % 4];
                inside = side * ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) >= clearance[k];
            }
            if (inside)
                m_fit.Add(float(x), float(y), row[x], 0.5f * (row[x + 1] - row[x - 1]), 0.5f * (down[x] - up[x]));
        }
    }
    return m_fit.Prepare(kFewestSamples, kFlatSpread);
}

bool zeDOZ_BlurredAlignment::alignOnLevel(int factor, const cv::Mat& picture, const cv::Matx33d& keyframeToFrame,
                                          const cv::Mat& frame, const cv::Rect& region, const double projected[4][2],
                                          const cv::Vec2d& blur, int iterations, cv::Matx33d& frameWarp) {
    // Frame pixels of the region to level pixels, pixel centres kept: (x - x0 + 0.5) / f - 0.5.
    const double s = 1.0 / factor;
    const cv::Matx33d toLevel(s, 0.0, (0.5 - region.x) * s - 0.5, 0.0, s, (0.5 - region.y) * s - 0.5, 0.0, 0.0, 1.0);
    const cv::Size levelSize(region.width / factor, region.height / factor);
    cv::Mat level = within(m_levelBuffer, levelSize, CV_8UC1);
    reduce(frame(region), factor, level, m_sums);
    // The alignment looks within the plane's predicted outline, shrunk about its middle.
    constexpr double kShrink = 0.9;
    const double cx = (projected[0][0] + projected[1][0] + projected[2][0] + projected[3][0]) / 4.0;
    const double cy = (projected[0][1] + projected[1][1] + projected[2][1] + projected[3][1]) / 4.0;
    cv::Point2d outline[4];
    double left = 1e18, right = -1e18, top = 1e18, bottom = -1e18;
    for (int k = 0; k < 4; ++k) {
        const cv::Vec2d p = zeDOZ_PlaneAlignment::Applied(toLevel, cx + kShrink * (projected[k][0] - cx),
                                                          cy + kShrink * (projected[k][1] - cy));
        outline[k] = cv::Point2d(p[0], p[1]);
        left = std::min(left, p[0]);
        right = std::max(right, p[0]);
        top = std::min(top, p[1]);
        bottom = std::max(bottom, p[1]);
    }
    // The keyframe smeared as the frame is, along the blur on the level, where the
    // outline's pixels, their neighbours and the smear reach.
    const cv::Vec2d smear = blur * s;
    const int reach = 2 + int(std::ceil(std::min(std::hypot(smear[0], smear[1]), kLongestSmear) / 2.0));
    const cv::Rect window = cv::Rect(cv::Point(int(std::floor(left)) - reach, int(std::floor(top)) - reach),
                                     cv::Point(int(std::ceil(right)) + reach + 1, int(std::ceil(bottom)) + reach + 1)) &
                            cv::Rect(cv::Point(0, 0), levelSize);
    if (window.width < 3 || window.height < 3) return false;
    makeTemplate(picture, toLevel * keyframeToFrame, levelSize, window, smear);
    if (!collectSamples(outline, smear)) return false;
    cv::Matx33d warp = toLevel * frameWarp * toLevel.inv();
    // The level holds the outline with room to spare: samples need not stay on it.
    const bool aligned = m_fit.Align(level, iterations, kSettledStep, 0.0, warp);
    m_score = m_fit.GetScore();
    if (!aligned || !(m_score >= (factor == 1 ? kSmallViewScore : kMinimumScore))) return false;
    frameWarp = toLevel.inv() * warp * toLevel;
    return true;
}

bool zeDOZ_BlurredAlignment::viewOf(const cv::Mat& picture, const cv::Mat& frame, const pymProjectivePose& predicted,
                                    double width, double height, cv::Matx33d& toFrame, double projected[4][2],
                                    cv::Rect2d& box) {
    m_score = 0.0;
    if (picture.empty() || frame.empty() || picture.type() != CV_8UC1 || frame.type() != CV_8UC1) return false;
    toFrame = zeDOZ_PlaneAlignment::PlaneToImage(predicted);
    const double w = width / 2.0, h = height / 2.0;
    const double model[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    double left = 1e18, right = -1e18, top = 1e18, bottom = -1e18;
    for (int k = 0; k < 4; ++k) {
        const cv::Vec3d p = toFrame * cv::Vec3d(model[k][0], model[k][1], 1.0);
        if (!(p[2] > 0.0)) return false;
        projected[k][0] = p[0] / p[2];
        projected[k][1] = p[1] / p[2];
        left = std::min(left, projected[k][0]);
        right = std::max(right, projected[k][0]);
        top = std::min(top, projected[k][1]);
        bottom = std::max(bottom, projected[k][1]);
    }
    box = cv::Rect2d(left, top, right - left, bottom - top);
    return true;
}

int zeDOZ_BlurredAlignment::coarseFactor(double side) {
    int factor = 1;
    while (factor < kLargestFactor && (factor < kFinestFactor || side / (2 * factor) >= kLevelSide)) factor *= 2;
    return side / factor < kLevelSide ? 0 : factor;
}

bool zeDOZ_BlurredAlignment::Locate(const cv::Mat& picture, const pymProjectivePose& keyframe,
                                    const pymProjectivePose& predicted, const cv::Mat& frame, double width,
                                    double height, const cv::Vec2d& blur, double reach, cv::Point2d& shift) {
    cv::Matx33d toFrame;
    double projected[4][2];
    cv::Rect2d box;
    if (!viewOf(picture, frame, predicted, width, height, toFrame, projected, box) || smearCoversView(projected, blur))
        return false;
    const int factor = coarseFactor(std::min(box.width, box.height));
    if (factor == 0) return false;
    // The view drawn on the level over its box, the frame's pixels of the box at (0, 0).
    const double s = 1.0 / factor;
    const cv::Matx33d toLevel(s, 0.0, (0.5 - box.x) * s - 0.5, 0.0, s, (0.5 - box.y) * s - 0.5, 0.0, 0.0, 1.0);
    const cv::Size levelSize(int(std::ceil(box.width * s)) + 1, int(std::ceil(box.height * s)) + 1);
    const cv::Matx33d keyframeToFrame = toFrame * zeDOZ_PlaneAlignment::PlaneToImage(keyframe).inv();
    makeTemplate(picture, toLevel * keyframeToFrame, levelSize, cv::Rect(cv::Point(0, 0), levelSize), blur * s);
    // The largest box about the outline's middle inside it, what lies around the plane unknown.
    cv::Point2d outline[4], middle(0.0, 0.0);
    for (int k = 0; k < 4; ++k) {
        const cv::Vec2d p = zeDOZ_PlaneAlignment::Applied(toLevel, projected[k][0], projected[k][1]);
        outline[k] = cv::Point2d(p[0], p[1]);
        middle += 0.25 * outline[k];
    }
    const auto inside = [&outline](const cv::Point2d& q) {
        int positive = 0;
        for (int k = 0; k < 4; ++k) {
            const cv::Point2d a = outline[k], b = outline[(k + 1) % 4];
            positive += (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x) > 0.0 ? 1 : 0;
        }
        return positive == 0 || positive == 4;
    };
    double half[2] = {0.5 * levelSize.width, 0.5 * levelSize.height};
    for (int k = 0; k < 12; ++k) {
        const bool fits = inside(middle + cv::Point2d(-half[0], -half[1])) &&
                          inside(middle + cv::Point2d(half[0], -half[1])) &&
                          inside(middle + cv::Point2d(half[0], half[1])) && inside(middle + cv::Point2d(-half[0], half[1]));
        if (fits) break;
        half[0] *= 0.85;
        half[1] *= 0.85;
    }
    const cv::Rect inner = cv::Rect(cv::Point(int(std::ceil(middle.x - half[0])), int(std::ceil(middle.y - half[1]))),
                                    cv::Point(int(std::floor(middle.x + half[0])), int(std::floor(middle.y + half[1])))) &
                           cv::Rect(cv::Point(0, 0), levelSize);
    if (inner.width < 8 || inner.height < 8) return false;
    // The frame's level where the inner box may lie, on whole coarse pixels.
    const int r = int(std::ceil(reach * s));
    const int x0 = std::max(int(std::floor(box.x * s)) + inner.x - r, 0);
    const int y0 = std::max(int(std::floor(box.y * s)) + inner.y - r, 0);
    const int x1 = std::min(int(std::floor(box.x * s)) + inner.br().x + r, frame.cols / factor);
    const int y1 = std::min(int(std::floor(box.y * s)) + inner.br().y + r, frame.rows / factor);
    if (x1 - x0 <= inner.width || y1 - y0 <= inner.height) return false;
    const cv::Rect region(x0 * factor, y0 * factor, (x1 - x0) * factor, (y1 - y0) * factor);
    cv::Mat level = within(m_levelBuffer, cv::Size(x1 - x0, y1 - y0), CV_8UC1);
    reduce(frame(region), factor, level, m_sums);
    cv::Mat search = within(m_searchBuffer, level.size(), CV_32FC1);
    level.convertTo(search, CV_32FC1);
    cv::matchTemplate(search, m_template(inner), m_scores, cv::TM_CCOEFF_NORMED);
    double best = 0.0;
    cv::Point at;
    cv::minMaxLoc(m_scores, nullptr, &best, nullptr, &at);
    m_score = best;
    if (!(best >= kLocatedScore)) return false;
    // Template pixel x lies on frame pixel box.x + (x + 0.5) * factor - 0.5 as predicted, and
    // the frame level's pixel X on (X + 0.5) * factor - 0.5.
    shift = cv::Point2d((x0 + at.x - inner.x) * factor - box.x, (y0 + at.y - inner.y) * factor - box.y);
    return true;
}

bool zeDOZ_BlurredAlignment::Align(const cv::Mat& picture, const pymProjectivePose& keyframe,
                                   const pymProjectivePose& predicted, const cv::Mat& frame, double width,
                                   double height, const cv::Vec2d& blur, pymProjectivePose& out) {
    cv::Matx33d toFrame;
    double projected[4][2];
    cv::Rect2d box;
    if (!viewOf(picture, frame, predicted, width, height, toFrame, projected, box) || smearCoversView(projected, blur))
        return false;
    const double left = box.x, right = box.x + box.width, top = box.y, bottom = box.y + box.height;
    // Half the plane outside the frame leaves too little to align.
    const double inside = std::max(0.0, std::min(right, double(frame.cols)) - std::max(left, 0.0)) *
                          std::max(0.0, std::min(bottom, double(frame.rows)) - std::max(top, 0.0));
    if (inside < 0.5 * (right - left) * (bottom - top)) return false;
    const double side = std::min(right - left, bottom - top);
    const int factor = side >= kSmallViewSide && side < kFinestFactor * kLevelSide ? 1 : coarseFactor(side);
    if (factor == 0) return false;
    // The plane's predicted box with room for the prediction's error, on whole coarse pixels.
    const double margin = kMargin + std::hypot(blur[0], blur[1]);
    const auto down = [factor](double v) { return int(std::floor(v / factor)) * factor; };
    const int x0 = std::max(down(left - margin), 0), y0 = std::max(down(top - margin), 0);
    const int x1 = std::min(down(right + margin + factor), frame.cols / factor * factor);
    const int y1 = std::min(down(bottom + margin + factor), frame.rows / factor * factor);
    if (x1 - x0 < kLevelSide * factor || y1 - y0 < kLevelSide * factor) return false;
    const cv::Rect region(x0, y0, x1 - x0, y1 - y0);
    // The coarse level first, then the next finer one from where it ended (a small view's
    // one level alone).
    const cv::Matx33d keyframeToFrame = toFrame * zeDOZ_PlaneAlignment::PlaneToImage(keyframe).inv();
    cv::Matx33d frameWarp = cv::Matx33d::eye();
    for (int f = factor; f >= std::max(factor / 2, std::min(factor, kFinestFactor)); f /= 2) {
        const int iterations = f == factor ? kCoarseIterations : kFineIterations;
        if (!alignOnLevel(f, picture, keyframeToFrame, frame, region, projected, blur, iterations, frameWarp))
            return false;
    }
    return zeDOZ_PlaneAlignment::PoseOf(predicted, frameWarp * toFrame, width, height, 0.0, out);
}

}  // namespace ZE
