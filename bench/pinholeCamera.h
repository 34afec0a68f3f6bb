#pragma once
// A pinhole camera with radial and tangential distortion, as the tracking
// benches take it on their command line: "fx,fy,cx,cy[,k1,k2,p1,p2]" or the
// name of a file holding that text.

#include <string>

#include <opencv2/core.hpp>

namespace ZE {
namespace bench {

struct PinholeCamera {
    double fx = 0.0, fy = 0.0, cx = 0.0, cy = 0.0;
    cv::Vec4d distortion;  // k1, k2, p1, p2

    cv::Matx33d matrix() const { return {fx, 0.0, cx, 0.0, fy, cy, 0.0, 0.0, 1.0}; }
};

// Reads "fx,fy,cx,cy" or "fx,fy,cx,cy,k1,k2,p1,p2" (blanks around the numbers
// allowed, focal lengths positive, every term finite); a text naming an existing
// file is read from that file. False with the reason in error otherwise.
bool parseCameraArgument(const std::string& text, PinholeCamera& camera, std::string& error);

}  // namespace bench
}  // namespace ZE
