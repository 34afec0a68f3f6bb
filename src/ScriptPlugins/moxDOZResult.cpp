/*
 * Converts a tracking result to scene axes by flipping two position axes and multiplying the
 * orientation by a fixed quaternion.
 */
#include "src/ScriptPlugins/moxDOZResult.h"

namespace MOX {

void toSceneAxes(const zesDOZResult& in, zesDOZResult& out) {
    // Copied first because out may be in. The identity (1, 0, 0, 0) becomes (0, 1, 0, 0).
    const double w = in.orientation[0], x = in.orientation[1], y = in.orientation[2], z = in.orientation[3];
    if (&out != &in) {
        out.status = in.status;
        out.keyframeIndex = in.keyframeIndex;
        out.pointedAreaIndex = in.pointedAreaIndex;
        out.occludedAreas = in.occludedAreas;
    }
    out.position[0] = in.position[0];
    out.position[1] = -in.position[1];
    out.position[2] = -in.position[2];
    out.orientation[0] = -x;
    out.orientation[1] = w;
    out.orientation[2] = -z;
    out.orientation[3] = y;
}

}  // namespace MOX
