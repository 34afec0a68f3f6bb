#pragma once
// Poses: a position and an orientation, or in tangent form a position and the
// orientation's rotation vector.

#include "Coeur/Geometry/zeQuaternion.h"

namespace ZE {

struct zesPosed {
    zeVec3d position;
    zeQuatd orientation;
};

struct zesPoseTSd {
    zeVec3d position;
    zeVec3d rotation;
};

static_assert(sizeof(zesPosed) == 56, "a pose is seven doubles");
static_assert(sizeof(zesPoseTSd) == 48, "a tangent pose is six doubles");

}  // namespace ZE
