#pragma once
// A 2D-3D observation of the full tracker: an image point, its model point, a weight
// and the inlier flag that the pose RANSAC sets. Records live in contiguous arrays.

#include <cstdint>

namespace ZE {

struct zecObservation2d3d {
    int32_t inlier = 0;  // read and written as a boolean: 0 clear, 1 set
    double weight = 1.0;
    double u = 0.0, v = 0.0;
    double X = 0.0, Y = 0.0, Z = 0.0;
    double extra[2] = {0.0, 0.0};  // free for the caller; the fits do not read them
};

// The flag that the pose fits read and write (zeRansacFitP3P.h).
inline int32_t& RansacFitFlag(zecObservation2d3d& o) { return o.inlier; }

}  // namespace ZE
