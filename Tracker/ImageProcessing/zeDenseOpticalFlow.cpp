/*
 * Estimates a velocity for every pixel from the brightness derivatives of two frames, by two
 * independent methods. Both first check the images and then derive Ix, Iy and It from the same
 * helper. The iterative method spreads flow between neighbours and can continue from the
 * velocities it is given; the window method solves a separate 2 by 2 system at each pixel and
 * overwrites whatever the flow images held.
 */
#include "Tracker/ImageProcessing/zeDenseOpticalFlow.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace ZE {

namespace {

// The caller must allocate the flow images beforehand, even when their old values are not used.
void checkFrames(const cv::Mat& previous, const cv::Mat& current, const cv::Mat& vx, const cv::Mat& vy) {
    CV_Assert(previous.type() == CV_8UC1 && current.type() == CV_8UC1 && previous.size() == current.size());
    CV_Assert(vx.type() == CV_32FC1 && vy.type() == CV_32FC1 && vx.size() == previous.size() &&
              vy.size() == previous.size());
}

// Ix, Iy: central differences averaged over both frames; It: current - previous.
void derivatives(const cv::Mat& previous, const cv::Mat& current, cv::Mat& Ix, cv::Mat& Iy, cv::Mat& It) {
    cv::Mat sum, a, b;
    previous.convertTo(a, CV_32F);
    current.convertTo(b, CV_32F);
    sum = a + b;
    // A quarter is one half for the two-pixel distance times one half for averaging the frames. If
    // both frames rise by 10 per pixel, the sum differs by 40 across two pixels, and 0.25 * 40 =
    // 10.
    const cv::Mat across = (cv::Mat_<float>(1, 3) << -0.25f, 0.0f, 0.25f);
    cv::filter2D(sum, Ix, CV_32F, across, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::filter2D(sum, Iy, CV_32F, across.t(), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    It = b - a;
}

}  // namespace

void calcOpticalFlowHS(const cv::Mat& previous, const cv::Mat& current, bool usePrevious, cv::Mat& vx, cv::Mat& vy,
                       double lambda, const cv::TermCriteria& criteria) {
    checkFrames(previous, current, vx, vy);
    cv::Mat Ix, Iy, It;
    derivatives(previous, current, Ix, Iy, It);
    if (!usePrevious) {
        vx.setTo(0);
        vy.setTo(0);
    }
    // Without a count the loop is capped at 1000 turns; without an epsilon only the count or an
    // exact standstill ends it.
    const int iterations = (criteria.type & cv::TermCriteria::COUNT) ? criteria.maxCount : 1000;
    const double epsilon = (criteria.type & cv::TermCriteria::EPS) ? criteria.epsilon : 0.0;
    const cv::Mat neighbours = (cv::Mat_<float>(3, 3) << 0, 0.25f, 0, 0.25f, 0, 0.25f, 0, 0.25f, 0);
    const float l = float(lambda);
    cv::Mat meanU, meanV;
    for (int k = 0; k < iterations; ++k) {
        // The means go to separate images first, so overwriting vx and vy below does not disturb
        // the neighbours within the same turn.
        cv::filter2D(vx, meanU, CV_32F, neighbours, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        cv::filter2D(vy, meanV, CV_32F, neighbours, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        float largest = 0.0f;
        for (int y = 0; y < vx.rows; ++y) {
            const float *ix = Ix.ptr<float>(y), *iy = Iy.ptr<float>(y), *it = It.ptr<float>(y);
            const float *mu = meanU.ptr<float>(y), *mv = meanV.ptr<float>(y);
            float *u = vx.ptr<float>(y), *v = vy.ptr<float>(y);
            for (int x = 0; x < vx.cols; ++x) {
                // How far the mean flow misses constant brightness. With ix = 2, iy = 0, it = -2,
                // zero means and lambda 1, p = -2 and d = 5, so nu = 0.8; lambda 10 gives 40 / 41,
                // closer to the exact 1. A larger lambda thus trusts the derivatives more and the
                // neighbours less.
                const float p = ix[x] * mu[x] + iy[x] * mv[x] + it[x];
                const float d = 1.0f + l * (ix[x] * ix[x] + iy[x] * iy[x]);
                const float nu = mu[x] - l * ix[x] * p / d, nv = mv[x] - l * iy[x] * p / d;
                largest = std::max(largest, std::max(std::fabs(nu - u[x]), std::fabs(nv - v[x])));
                u[x] = nu;
                v[x] = nv;
            }
        }
        // Below epsilon, or a fixed point that further turns would only repeat.
        if (largest < epsilon || largest == 0.0f) break;
    }
}

void calcOpticalFlowLK(const cv::Mat& previous, const cv::Mat& current, cv::Size window, cv::Mat& vx, cv::Mat& vy) {
    checkFrames(previous, current, vx, vy);
    CV_Assert(window.width > 0 && window.height > 0 && window.width <= 2 * previous.cols + 1 &&
              window.height <= 2 * previous.rows + 1);
    cv::Mat Ix, Iy, It;
    derivatives(previous, current, Ix, Iy, It);
    cv::Mat xx, xy, yy, xt, yt;
    const auto windowSum = [&](const cv::Mat& product, cv::Mat& out) {
        // Unnormalised sums; dividing by the window area would not change the solution but would
        // shift the absolute limit below.
        cv::boxFilter(product, out, CV_32F, window, cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
    };
    windowSum(Ix.mul(Ix), xx);
    windowSum(Ix.mul(Iy), xy);
    windowSum(Iy.mul(Iy), yy);
    windowSum(Ix.mul(It), xt);
    windowSum(Iy.mul(It), yt);
    for (int y = 0; y < vx.rows; ++y) {
        float *u = vx.ptr<float>(y), *v = vy.ptr<float>(y);
        for (int x = 0; x < vx.cols; ++x) {
            const double a = xx.at<float>(y, x), b = xy.at<float>(y, x), c = yy.at<float>(y, x);
            const double p = xt.at<float>(y, x), q = yt.at<float>(y, x);
            const double det = a * c - b * b;
            // The relative limit catches windows whose gradients all share one direction, where a
            // * c nearly equals b * b; the absolute one catches flat windows. The negated form
            // also sends NaN to zero flow.
            if (!(std::fabs(det) > 1e-9 * (a * c + b * b) && std::fabs(det) > 1e-12)) {
                u[x] = v[x] = 0.0f;
                continue;
            }
            // Cramer's rule for a u + b v = -p and b u + c v = -q. With a = 8, b = 0, c = 2, p =
            // -8 and q = 2, det is 16 and the flow is (1, -1).
            u[x] = float((-c * p + b * q) / det);
            v[x] = float((b * p - a * q) / det);
        }
    }
}

}  // namespace ZE
