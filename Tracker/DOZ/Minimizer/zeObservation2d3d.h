#pragma once
// A 2D-3D observation of the full tracker: an image point, its model point, a weight
// and the inlier mark that the pose RANSAC sets.

#include <cstdint>

namespace ZE {

struct zecObservation2d3d {
    uint8_t inlier = 0;
    double weight = 1.0;
    double u = 0.0, v = 0.0;
    double X = 0.0, Y = 0.0, Z = 0.0;
};

}  // namespace ZE
