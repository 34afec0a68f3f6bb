// The perspective warps of the script class Image: the returned table is the
// destination-to-source map that the plane z = 0 induces between the two
// views (computed here from the cameras and poses), and the destination
// equals cv::warpPerspective of the source with it; misuse and formats that
// differ raise their texts.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "moxScriptImageTest.h"
#include "src/Lua/moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingCamera.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTestObjects.h"

namespace MOX {
namespace {

const std::string& kAt = test::kImageChunkAt;

// Fixture with two cameras and two pictures as Lua globals. The record of cam is twice the size of
// src, so the warps have to scale its intrinsics, while cam2 matches dst exactly at 200 x 150.
class ScriptImageWarps : public test::ScriptImageTest<test::LuaStateTest> {
protected:
    void SetUp() override {
        ScriptImageTest::SetUp();
        // A fatal failure or skip in the base SetUp only returns from that function, so it has to
        // be checked here before the Lua state is used.
        if (IsSkipped() || HasFatalFailure()) return;
        addCamera("cam", 640, 480, 300, 260, 520, 500);
        addCamera("cam2", 200, 150, 100, 70, 180, 170);
        ASSERT_EQ("nil", ZE::test::runChunk(L, "src = Image(320, 240, 3) dst = Image(200, 150, 3)"));
        fillRandom({"src"}, 5);
    }
    // Creates a camera in the test scene, fills its parameter record and publishes it to scripts
    // under the given name. px and py are the principal point and fx and fy the focal lengths, all
    // in pixels of the width x height given here.
    void addCamera(const char* name, int width, int height, double px, double py, double fx, double fy) {
        moxcCamera* camera = test::createIn<moxcCamera>(m_world.scene(), MOX_CLASS_CAMERA);
        ASSERT_NE(nullptr, camera);
        ZE::zesCameraBaseParameters& record = camera->getCameraModel()->parameters();
        record.model = 8;
        record.width = width;
        record.height = height;
        record.px = px;
        record.py = py;
        record.fx = fx;
        record.fy = fy;
        ZE::zecLuaBinder<zecLuaBindingCamera>::push(L, new zecLuaBindingCamera(camera), true);
        lua_setglobal(L, name);
    }
    // The table returned by the chunk, read from the global H.
    cv::Matx33d table() {
        cv::Matx33d m;
        for (int k = 0; k < 9; ++k) {
            const std::string value = ZE::test::runChunk(L, "return string.format('%.17g', H[" + std::to_string(k + 1) + "])");
            m.val[k] = std::stod(value);
        }
        return m;
    }
};

// Plane point (X, Y, 1) to pixel: K [r1 r2 t].
cv::Matx33d planeToPixels(const cv::Matx33d& K, const cv::Matx33d& R, const cv::Vec3d& t) {
    return K * cv::Matx33d(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]);
}

cv::Matx33d intrinsics(double fx, double fy, double px, double py) { return {fx, 0, px, 0, fy, py, 0, 0, 1}; }

// The rotation of the unit quaternion (x, y, z, w) with its first two rows negated.
cv::Matx33d sceneRotation(double x, double y, double z, double w) {
    cv::Matx33d R(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 2 * (x * y + z * w),
                  1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 2 * (x * z - y * w), 2 * (y * z + x * w),
                  1 - 2 * (x * x + y * y));
    for (int c = 0; c < 3; ++c) {
        R(0, c) = -R(0, c);
        R(1, c) = -R(1, c);
    }
    return R;
}

// A plane map is defined only up to a factor, so both are scaled to have 1 in the last element,
// which must not be zero, before they are compared. The tolerance is relative to the largest
// entry.
void expectClose(const cv::Matx33d& expected, const cv::Matx33d& actual) {
    const cv::Matx33d a = expected * (1.0 / expected(2, 2)), b = actual * (1.0 / actual(2, 2));
    EXPECT_LT(cv::norm(a - b, cv::NORM_INF), 1e-9 * cv::norm(a, cv::NORM_INF)) << cv::Mat(a) << cv::Mat(b);
}

TEST_F(ScriptImageWarps, WarpPerspectiveAnswersThePlaneMapAndWarpsWithIt) {
    const double s = std::sqrt(0.5);
    ASSERT_EQ("nil", ZE::test::runChunk(L, "H = src:warpPerspective(dst, cam, Vector3(0.1, -0.2, -3), "
                                           "Quaternion(0.1, 0, 0, 0.99498743710662), cam2, Vector3(0.3, 0.1, -2.5), "
                                           "Quaternion(0, 0, 0.70710678118654752, 0.70710678118654752))"));
    // Counting with pairs also finds stray keys, so the table holds nine entries and nothing else.
    EXPECT_EQ("9", ZE::test::runChunk(L, "local n = 0 for k in pairs(H) do n = n + 1 end return n"));
    // the source record (640 x 480) halved to the 320 x 240 picture
    const cv::Matx33d source = planeToPixels(intrinsics(260, 250, 150, 130),
                                             sceneRotation(0.1, 0, 0, 0.99498743710662), {0.1, -0.2, 3});
    cv::Matx33d Rd = sceneRotation(0, 0, s, s);
    // For this quarter turn about z the element is 1 - 2 * 0.5 = 0 up to rounding, so the change
    // of sign has no visible effect on the expected map; with another rotation it would matter.
    Rd(1, 1) = -Rd(1, 1);
    const cv::Matx33d destination = planeToPixels(intrinsics(180, 170, 100, 70), Rd, {0.3, 0.1, 2.5});
    const cv::Matx33d H = table();
    // The inverse takes a destination pixel to the plane, and the source map takes it on to the
    // source picture.
    expectClose(source * destination.inv(), H);
    cv::Mat expected;
    // H already leads from destination to source, so WARP_INVERSE_MAP is needed to stop OpenCV
    // from inverting it. Using the returned H keeps the two checks apart: the map was compared
    // above, and here only the resampling is, bit for bit.
    cv::warpPerspective(picture("src"), expected, cv::Mat(H), cv::Size(200, 150),
                        cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    EXPECT_TRUE(test::equalBits(expected, picture("dst")));
    // Two black pictures would also be equal, so some content must have landed in the destination.
    // countNonZero takes one channel only, hence the reshape, and it counts channel samples, not
    // pixels.
    EXPECT_GT(cv::countNonZero(expected.reshape(1)), 1000);
}

TEST_F(ScriptImageWarps, FrontPlaneImageLooksAtThePlaneStraightOn) {
    ASSERT_EQ("nil", ZE::test::runChunk(L, "front = Image(256, 256, 3) H = src:getFrontPlaneImage(front, cam, "
                                           "Vector3(0, 0, -2), Quaternion(0, 0.05, 0, 0.99874921777190895), 0.5, 0.5)"));
    const cv::Matx33d source = planeToPixels(intrinsics(260, 250, 150, 130),
                                             sceneRotation(0, 0.05, 0, 0.99874921777190895), {0, 0, 2});
    // The front view is a camera at distance 1 whose focal length is 256 / 0.5 = 512 and whose
    // centre is 256 / 2 = 128. The picture thus spans 0.5 x 0.5 units of the plane around its
    // origin. Both axes are reversed: column 0 shows X = 0.25, as 128 - 512 * 0.25 = 0.
    const cv::Matx33d front = planeToPixels(intrinsics(512, 512, 128, 128), cv::Matx33d(-1, 0, 0, 0, -1, 0, 0, 0, 1),
                                            {0, 0, 1});
    const cv::Matx33d H = table();
    expectClose(source * front.inv(), H);
    cv::Mat expected;
    cv::warpPerspective(picture("src"), expected, cv::Mat(H), cv::Size(256, 256),
                        cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    EXPECT_TRUE(test::equalBits(expected, picture("front")));
}

TEST_F(ScriptImageWarps, MisuseAndOtherFormatsRaiseTheirTexts) {
    // Valid pieces for the calls below. They also stand in for each other as wrong arguments,
    // which shows that a vector and a quaternion are told apart.
    const std::string q = "Quaternion()", v = "Vector3(0, 0, -2)";
    const std::string warp = "return src:warpPerspective(";
    // A full call takes seven arguments for warpPerspective and six for getFrontPlaneImage. The
    // format rows pass a destination that differs from the 8-bit three-channel src in its channels
    // or its depth.
    run({
        {warp + "dst, cam, " + v + ", " + q + ", cam2, " + v + ")", kAt + "Invalid parameter number in Image:warpPerspective"},
        {warp + "1, cam, " + v + ", " + q + ", cam2, " + v + ", " + q + ")",
         kAt + "first parameter type is invalid in Image:warpPerspective"},
        {warp + "dst, src, " + v + ", " + q + ", cam2, " + v + ", " + q + ")",
         kAt + "2nd parameter type is invalid in Image:warpPerspective"},
        {warp + "dst, cam, " + q + ", " + q + ", cam2, " + v + ", " + q + ")",
         kAt + "3rd parameter type is invalid in Image:warpPerspective"},
        {warp + "dst, cam, " + v + ", 4, cam2, " + v + ", " + q + ")",
         kAt + "4th parameter type is invalid in Image:warpPerspective"},
        {warp + "dst, cam, " + v + ", " + q + ", 5, " + v + ", " + q + ")",
         kAt + "5th parameter type is invalid in Image:warpPerspective"},
        {warp + "dst, cam, " + v + ", " + q + ", cam2, {}, " + q + ")",
         kAt + "6th parameter type is invalid in Image:warpPerspective"},
        {warp + "dst, cam, " + v + ", " + q + ", cam2, " + v + ", " + v + ")",
         kAt + "7th parameter type is invalid in Image:warpPerspective"},
        {warp + "Image(200, 150, 1), cam, " + v + ", " + q + ", cam2, " + v + ", " + q + ")",
         kAt + "Error in behavior Image:warpPerspective. OpenCV warpPerspective failed, check image formats"},
        {"return src:getFrontPlaneImage(dst, cam, " + v + ", " + q + ", 1)",
         kAt + "Invalid parameter number in Image:getFrontPlaneImage"},
        {"return src:getFrontPlaneImage(dst, cam, " + v + ", " + q + ", 1, 'x')",
         kAt + "6th parameter type is invalid in Image:getFrontPlaneImage"},
        {"return src:getFrontPlaneImage(dst, 1, " + v + ", " + q + ", 1, 1)",
         kAt + "2nd parameter type is invalid in Image:getFrontPlaneImage"},
        {"return src:getFrontPlaneImage(Image(8, 8, 32, 3), cam, " + v + ", " + q + ", 1, 1)",
         kAt + "Error in behavior Image:getFrontPlaneImage. OpenCV getFrontPlaneImage failed, check image formats"},
    });
}

}  // namespace
}  // namespace MOX
