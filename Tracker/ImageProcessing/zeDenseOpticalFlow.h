#pragma once
// Dense optical flow between two 8-bit one-channel frames of one size into two
// 32-bit float images of that size (x and y velocities, pixels per frame):
// Horn-Schunck's smoothed flow and Lucas-Kanade's flow of each pixel's window.
// Spatial derivatives are the central differences averaged over both frames,
// the time derivative the difference of the frames, borders replicated.
// Frames or flow images of another type or size raise the library's error.

#include <opencv2/core.hpp>

namespace ZE {

// Iterates u = mean(u) - lambda Ix (Ix mean(u) + Iy mean(v) + It) / (1 + lambda (Ix² + Iy²))
// (the same for v), the means over the four neighbours, from the flow images'
// values when usePrevious and from 0 otherwise, until the criteria's count or
// until no velocity changes by its epsilon or more (or at all).
void calcOpticalFlowHS(const cv::Mat& previous, const cv::Mat& current, bool usePrevious, cv::Mat& vx, cv::Mat& vy,
                       double lambda, const cv::TermCriteria& criteria);

// The least-squares flow of the window (width x height, at most twice the
// frame's size) around each pixel; 0 where the window's gradients leave it
// undetermined.
void calcOpticalFlowLK(const cv::Mat& previous, const cv::Mat& current, cv::Size window, cv::Mat& vx, cv::Mat& vy);

}  // namespace ZE
