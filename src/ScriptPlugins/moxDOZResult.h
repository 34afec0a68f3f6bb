#pragma once
// One target's tracking result as scripts receive it, and its conversion from
// the tracker's axes to the scene's.

#include <cstdint>
#include <vector>

namespace MOX {

struct zesDOZResult {
    double position[3] = {0.0, 0.0, 0.0};
    double orientation[4] = {1.0, 0.0, 0.0, 0.0};  // w, x, y, z
    int32_t status = 0;                            // 1 when tracked in the chosen frame
    int32_t keyframeIndex = -1;
    int32_t pointedAreaIndex = -1;
    std::vector<int32_t> occludedAreas;
};

// The result in the scene's axes: y and z of the position negated, the
// orientation turned by a half turn about x (K q with K = (0, 1, 0, 0)); the
// discrete values unchanged. out may be in.
void toSceneAxes(const zesDOZResult& in, zesDOZResult& out);

}  // namespace MOX
