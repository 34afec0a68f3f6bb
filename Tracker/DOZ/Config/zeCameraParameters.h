#pragma once
// The tracker's camera record: the camera as configured next to the same camera
// rescaled to the size of the frames the tracker processes.

#include "Coeur/Config/zeCameraBaseConfig.h"

namespace ZE {

struct zesScaledCameraParameters {
    zesCameraBaseParameters nominal;
    zesCameraBaseParameters current;

    zesScaledCameraParameters() = default;
    explicit zesScaledCameraParameters(const zesCameraBaseParameters& camera) : nominal(camera), current(camera) {}

    void Set(const zesCameraBaseParameters& camera) { nominal = current = camera; }
    // The current camera := the nominal one at width x height (both truncated);
    // focal lengths and principal point scale with the size.
    void ScaleToSize(double width, double height);
    void Assign(const zesScaledCameraParameters& other) { *this = other; }
    // The current cameras compared (zesCameraBaseParameters::differs).
    bool DiffersFrom(const zesScaledCameraParameters& other) const { return current.differs(other.current); }
};

// Whether b is a rescaled copy of a: focal lengths and principal points in the
// ratio of the sizes within 0.0001.
bool IsProportionalCamera(const zesCameraBaseParameters& a, const zesCameraBaseParameters& b);
// Size, principal point and focal lengths each within 0.00001; false when either is missing.
bool IsSameCamera(const zesCameraBaseParameters* a, const zesCameraBaseParameters* b);

}  // namespace ZE
