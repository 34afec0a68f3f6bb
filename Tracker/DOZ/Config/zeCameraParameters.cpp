/*
 * Rescales a camera to a frame size and compares cameras. The comparisons use different
 * tolerances: the proportional test bounds a difference of ratios, the equality test a difference
 * of the values themselves.
 */
#include "Tracker/DOZ/Config/zeCameraParameters.h"

#include <cmath>

namespace ZE {

// Starts from the nominal camera each time, so repeated calls do not add up rounding. The nominal
// width and height must not be zero.
void zesScaledCameraParameters::ScaleToSize(double width, double height) {
    current = nominal;
    current.width = static_cast<int32_t>(width);
    current.height = static_cast<int32_t>(height);
    // The ratio uses the truncated size, so the focal lengths fit the real frame: 640 nominal and
    // 320.9 asked give 320, a ratio of 0.5, and fx 600 becomes 300.
    const double rx = static_cast<double>(current.width) / nominal.width;
    const double ry = static_cast<double>(current.height) / nominal.height;
    current.fx = rx * nominal.fx;
    current.px = rx * nominal.px;
    current.fy = ry * nominal.fy;
    current.py = ry * nominal.py;
}

namespace {

// A NaN ratio fails both comparisons and so counts as outside.
bool withinBand(double ratio, double centre, double band) { return ratio >= centre - band && ratio <= centre + band; }

}  // namespace

bool IsProportionalCamera(const zesCameraBaseParameters& a, const zesCameraBaseParameters& b) {
    const double rw = static_cast<double>(a.width) / b.width;
    const double rh = static_cast<double>(a.height) / b.height;
    return withinBand(a.fx / b.fx, rw, 0.0001) && withinBand(a.px / b.px, rw, 0.0001) &&
           withinBand(a.fy / b.fy, rh, 0.0001) && withinBand(a.py / b.py, rh, 0.0001);
}

bool IsSameCamera(const zesCameraBaseParameters* a, const zesCameraBaseParameters* b) {
    if (a == nullptr || b == nullptr) return false;
    const double mine[] = {double(a->width), double(a->height), a->px, a->py, a->fx, a->fy};
    const double theirs[] = {double(b->width), double(b->height), b->px, b->py, b->fx, b->fy};
    for (int i = 0; i < 6; ++i)
        if (std::fabs(mine[i] - theirs[i]) > 0.00001) return false;
    return true;
}

}  // namespace ZE
