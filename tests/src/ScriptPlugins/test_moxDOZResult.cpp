/*
 * Checks the conversion of a tracker result into the scene's axes. A table of poses is compared
 * with hand-worked positions and quaternions, and the same results are then checked a second way
 * through rotation matrices. A last test covers the fields that carry no geometry and the call
 * whose input is also its output.
 */
#include "src/ScriptPlugins/moxDOZResult.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Coeur/Geometry/zeQuaternion.h"

using MOX::zesDOZResult;

namespace {

struct AxesCase {
    double position[3];
    double orientation[4];  // w, x, y, z
    double scenePosition[3];
    double sceneOrientation[4];
};

// The rotation of a (w, x, y, z) quaternion.
void rotationOf(const double* wxyz, double* R) {
    // Results store w first, while quaternionToRotationMatrix is given w last; passing the array
    // on unchanged would yield a different rotation.
    const double xyzw[4] = {wxyz[1], wxyz[2], wxyz[3], wxyz[0]};
    ZE::quaternionToRotationMatrix(R, xyzw);
}

}  // namespace

// The half turn about x is multiplied from the left, (0, 1, 0, 0) * (w, x, y, z) = (-x, w, -z, y).
// So (0.5, 0.5, 0.5, 0.5) becomes (-0.5, 0.5, -0.5, 0.5).
TEST(DOZResult, SceneAxesNegateYAndZAndTurnHalfAboutX) {
    const double h = std::sqrt(0.5);
    const AxesCase cases[] = {
        {{1, 2, 3}, {1, 0, 0, 0}, {1, -2, -3}, {0, 1, 0, 0}},
        {{0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0}, {-1, 0, 0, 0}},
        {{-4, 0.5, -6}, {0.5, 0.5, 0.5, 0.5}, {-4, -0.5, 6}, {-0.5, 0.5, -0.5, 0.5}},
        {{0, -1, 1}, {h, 0, 0, h}, {0, 1, -1}, {0, h, -h, 0}},  // quarter turn about z
        {{7, 8, 9}, {h, 0, h, 0}, {7, -8, -9}, {0, h, 0, h}},   // quarter turn about y
    };
    for (const AxesCase& c : cases) {
        zesDOZResult in;
        for (int i = 0; i < 3; ++i) in.position[i] = c.position[i];
        for (int i = 0; i < 4; ++i) in.orientation[i] = c.orientation[i];
        zesDOZResult out;
        MOX::toSceneAxes(in, out);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(c.scenePosition[i], out.position[i]) << i;
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(c.sceneOrientation[i], out.orientation[i]) << i;

        // The scene's rotation is the tracker's followed by the flip of y and z.
        double R[9], sceneR[9];
        rotationOf(in.orientation, R);
        rotationOf(out.orientation, sceneR);
        const double flip[3] = {1, -1, -1};
        // Negating y and z scales whole rows of the row-major matrix: row 0 stays, rows 1 and 2
        // change sign.
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(flip[r] * R[3 * r + k], sceneR[3 * r + k], 1e-12);
        }
    }
}

TEST(DOZResult, SceneAxesKeepTheDiscreteValuesAndWorkInPlace) {
    zesDOZResult result;
    result.position[1] = 2;
    result.status = 1;
    result.keyframeIndex = 4;
    result.pointedAreaIndex = 3;
    result.occludedAreas = {2, 5};
    zesDOZResult copy;
    MOX::toSceneAxes(result, copy);
    // Input and output are one object here, so a component overwritten before it is read would
    // spoil the result; the separate copy shows what is expected.
    MOX::toSceneAxes(result, result);
    for (const zesDOZResult* r : {&copy, &result}) {
        EXPECT_EQ(-2.0, r->position[1]);
        // The orientation was left at its default, so 1.0 in x shows that the default has w = 1,
        // the identity.
        EXPECT_EQ(1.0, r->orientation[1]);
        EXPECT_EQ(1, r->status);
        EXPECT_EQ(4, r->keyframeIndex);
        EXPECT_EQ(3, r->pointedAreaIndex);
        EXPECT_EQ((std::vector<int32_t>{2, 5}), r->occludedAreas);
    }
}
