#pragma once
// Virtual trackball: a drag between two points in normalised window coordinates
// (about -1 to 1) becomes a rotation. Float arithmetic; quaternions are x, y, z, w.

namespace ZE {

// Height of (x, y) on a ball of radius r, continued by a hyperbola outside.
float projectToTrackball(float r, float x, float y);

// The rotation of a drag from p1 to p2; nothing is written when they coincide.
void trackballRotation(float* out, float p1x, float p1y, float p2x, float p2y);

// accumulated := accumulated ⊗ (rotation of the drag); unchanged when p1 = p2.
void trackballAccumulate(float* accumulated, float p1x, float p1y, float p2x, float p2y);

// out = b ⊗ a; out may be a or b. Every 98th product (counted over all callers)
// is renormalised.
void multiplyQuatf(const float* a, const float* b, float* out);

}  // namespace ZE
