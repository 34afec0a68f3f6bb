// Keyframe definitions (with their pose in angles and the masking of what lies
// outside the model), the pointing-detection records and the camera record.
#include "Tracker/DOZ/Config/zeKeyframeDefinition.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Config/zeNetworkSettings.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "zeTrackerConfigTest.h"

namespace ZE {
namespace test {
namespace {

// Contours lie flat in one float array as x, y pairs. A -1 closes each contour and a second -1 in
// a row closes the list, so the readers find contours by scanning for these marks, and edits must
// keep them in place.
TEST(KeyframeDefinition, ExclusionContoursListPolygonsAndEditInPlace) {
    zecKeyframeDefinition d;
    EXPECT_EQ(d.GetExclusionContourCount(), 0);
    // Contour 0 takes elements 0 to 5 with its -1 at 6, contour 1 takes 7 to 12 with its -1 at 13,
    // and the -1 at 14 ends the list.
    const float contours[] = {10, 10, 20, 10, 20, 20, -1, 30, 30, 40, 30, 40, 40, -1, -1};
    std::copy(std::begin(contours), std::end(contours), d.ExclusionContours);
    EXPECT_EQ(d.GetExclusionContourCount(), 2);
    int32_t values[16], count = 0, start, end;
    // The capacity 16 counts integers, the size of the buffer, while the count handed back is in
    // points: six values give 3.
    d.GetExclusionContour(1, 16, values, count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(values[0], 30);
    // The start is the first coordinate and the end is the index of the closing -1, so (13 - 7) /
    // 2 gives the 3 points read above.
    d.GetExclusionContourRange(1, start, end);
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 13);
    // Index 2 is one past the last contour. A start of -1 reports that there is none.
    d.GetExclusionContourRange(2, start, end);
    EXPECT_EQ(start, -1);

    // Four corners as eight integers. The second argument of AddExclusionContour counts points,
    // not values.
    const int32_t square[] = {1, 1, 5, 1, 5, 5, 1, 5};
    ASSERT_TRUE(d.AddExclusionContour(square, 4));
    EXPECT_EQ(d.GetExclusionContourCount(), 3);
    // Removal moves the later contours down, so the old contour 1 becomes contour 0 and its first
    // value, 30, is read next.
    d.RemoveExclusionContour(0);
    EXPECT_EQ(d.GetExclusionContourCount(), 2);
    d.GetExclusionContour(0, 16, values, count);
    EXPECT_EQ(values[0], 30);
    EXPECT_EQ(d.ExclusionContours[zecKeyframeDefinition::kContourValues - 1], -1.0f);

    // 100 points need 200 values on top of the two contours already stored, so the add must be
    // refused instead of running past the array.
    std::vector<int32_t> big(2 * 100, 3);
    EXPECT_FALSE(d.AddExclusionContour(big.data(), 100)) << "200 values do not fit after the others";
    zecKeyframeDefinition points;
    points.StartExclusionContour();
    // Adds (0, 0), (1, 1) and so on until one is refused, which leaves in added the number of
    // points accepted. The 99 points fill 198 values, and element 200 must still be a -1 so that
    // the list stays closed.
    int added = 0;
    while (points.AddExclusionPoint(added, added)) ++added;
    EXPECT_EQ(added, 99);
    EXPECT_EQ(points.GetExclusionContourCount(), 1);
    EXPECT_EQ(points.ExclusionContours[200], -1.0f);
}

// Converting a float outside the int32_t range, or a NaN, to an integer is undefined in C++, so
// the reader has to limit the value first. The limit is 2147483520, or 2^31 - 128, the largest
// float below 2^31, and it is used with either sign. NaN gives 0.
TEST(KeyframeDefinition, ExclusionContourValuesOutOfIntegerRangeSaturate) {
    zecKeyframeDefinition d;
    const float contours[] = {1e20f, -1e20f, std::nanf(""), 2.5f, -1, -1};
    std::copy(std::begin(contours), std::end(contours), d.ExclusionContours);
    // Four integers are just enough for the two points, since the capacity counts values.
    int32_t values[4], count = 0;
    d.GetExclusionContour(0, 4, values, count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(values[0], 2147483520);
    EXPECT_EQ(values[1], -2147483520);
    EXPECT_EQ(values[2], 0);
    EXPECT_EQ(values[3], 2);
}

// Values after the list's end, as a file may hold them, stay out of the list
// when the contours before them are removed.
TEST(KeyframeDefinition, RemovingContoursLeavesValuesAfterTheListOut) {
    // Each case empties its list completely: removals needs one index per contour that the values
    // hold, which the test asserts before removing anything, and firstLeft needs one entry per
    // removal.
    struct Case {
        std::vector<float> values;
        // An index refers to the list as it stands after the earlier removals, so {0, 0} removes
        // the first contour and then the one that moved into its place.
        std::vector<int32_t> removals;  // contour indices, in turn
        std::vector<int32_t> firstLeft;  // the first value of contour 0 after each removal, -1 for none
    };
    // In the second case, removing contour 0 brings 30 to the front, and the next removal must not
    // turn 7, 7, 8, 8 into a contour. The third removes the last contour first, so 10 stays in
    // front, and has a -1.0002 behind the list that is close to the mark but not equal to it. The
    // fourth starts with a -1, which does not count as a contour of its own.
    const Case cases[] = {
        {{10, 10, 20, 10, 20, 20, -1, -1, 5, 5, 6, 6}, {0}, {-1}},
        {{10, 10, 20, 10, 20, 20, -1, 30, 30, 40, 30, -1, -1, 7, 7, 8, 8}, {0, 0}, {30, -1}},
        {{10, 10, 20, 10, 20, 20, -1, 30, 30, 40, 30, -1, -1, -1.0002f, -1}, {1, 0}, {10, -1}},
        {{-1, 1, 2, 3, 4, -1, -1, 9, 9}, {0}, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        zecKeyframeDefinition d;
        std::copy(c.values.begin(), c.values.end(), d.ExclusionContours);
        int32_t left = d.GetExclusionContourCount();
        ASSERT_EQ(left, int32_t(c.removals.size()));
        for (size_t i = 0; i < c.removals.size(); ++i) {
            d.RemoveExclusionContour(c.removals[i]);
            EXPECT_EQ(d.GetExclusionContourCount(), --left);
            // As large as the whole contour array, so no contour can exceed it.
            int32_t values[zecKeyframeDefinition::kContourValues], count = 0;
            d.GetExclusionContour(0, zecKeyframeDefinition::kContourValues, values, count);
            // Once the list is empty the count is 0 and values is not filled, so -1 stands in for
            // the first value.
            EXPECT_EQ(count > 0 ? values[0] : -1, c.firstLeft[i]);
        }
        // An exact comparison over the whole array: the leftovers behind the list have to be
        // overwritten too, or a later add could join up with them.
        EXPECT_TRUE(std::all_of(std::begin(d.ExclusionContours), std::end(d.ExclusionContours),
                                [](float v) { return v == -1.0f; }));
    }
}

struct ImageCase {
    int type;
    bool kept;
};

// Depth matters as well as the channel count: CV_16UC1 has one channel but is refused, as is the
// two-channel image. Whatever is accepted is stored as one 8-bit channel.
TEST(KeyframeDefinition, SetImageKeepsGreyOnlyFromOneThreeOrFourChannels) {
    for (const ImageCase& c : {ImageCase{CV_8UC1, true}, ImageCase{CV_8UC2, false}, ImageCase{CV_8UC3, true},
                               ImageCase{CV_8UC4, true}, ImageCase{CV_16UC1, false}}) {
        zecKeyframeDefinition d;
        d.SetImage(cv::Mat(4, 6, c.type, cv::Scalar::all(100)));
        EXPECT_EQ(d.HasImage(), c.kept) << c.type;
        if (c.kept) {
            EXPECT_EQ(d.GetImage().type(), CV_8UC1);
        }
    }
}

// Areas and groups are held by unique_ptr and cv::Mat shares its pixels on a plain copy, so the
// copy has to clone all of them. Each change below is made on a copy freshly assigned from the
// original, so that Differs has a single cause.
TEST(KeyframeDefinition, CopiesAreDeepAndDifferencesCount) {
    zecKeyframeDefinition d;
    d.SetImage(cv::Mat(4, 4, CV_8UC1, cv::Scalar(7)));
    zecPointingDetectionArea area;
    area.locU = 0.1f;
    area.width = 0.3f;
    for (int i = 0; i < 2; ++i) d.pointingDetection.areas.push_back(std::make_unique<zecPointingDetectionArea>(area));
    d.pointingDetection.groups.push_back(std::make_unique<zesPointingDetectionGroup>());
    zecKeyframeDefinition copy(d);
    EXPECT_FALSE(copy.Differs(d));
    EXPECT_EQ(copy.pointingDetection.areas.size(), 2u);
    EXPECT_EQ(copy.pointingDetection.groups.size(), 1u);
    EXPECT_NE(copy.pointingDetection.areas[0].get(), d.pointingDetection.areas[0].get());
    // Writes into the pixels of the copy. The original still reads 7 afterwards, which a shared
    // buffer would not allow.
    copy.image.at<uint8_t>(1, 1) = 8;
    EXPECT_TRUE(copy.Differs(d)) << "one pixel";
    EXPECT_EQ(d.GetImage().at<uint8_t>(1, 1), 7);
    copy = d;
    copy.PoseTrans[2] += 1e-7;
    EXPECT_FALSE(copy.Differs(d)) << "within 1e-6";
    // Adds to the 1e-7 already there, making about 1.01e-5 in total, which is beyond the tolerance
    // of 1e-6.
    copy.PoseTrans[2] += 1e-5;
    EXPECT_TRUE(copy.Differs(d));
    copy = d;
    copy.detectorParams.Features = zecPlanarDetectorParams::USE_YAPE_FEATURES;
    EXPECT_TRUE(copy.Differs(d));
    copy = d;
    copy.ExclusionContours[0] = 3;
    EXPECT_TRUE(copy.Differs(d));
}

// Flip code 1 mirrors left and right as in OpenCV, and the pose and areas must follow, or they
// would no longer fit the image.
TEST(KeyframeDefinition, FlipMirrorsImagePoseAndAreas) {
    zecKeyframeDefinition d;
    cv::Mat image(2, 3, CV_8UC1);
    // A newly allocated Mat is continuous, so the six bytes can be filled in one run: row 0 is 0,
    // 1, 2 and starts with 2 once mirrored.
    for (int i = 0; i < 6; ++i) image.data[i] = static_cast<uint8_t>(i);
    d.SetImage(image);
    const double rotation[9] = {0.36, 0.48, -0.8, -0.8, 0.6, 0, 0.48, 0.64, 0.6};
    d.SetRotation(rotation);
    d.PoseTrans[0] = 4;
    d.pointingDetection.areas.push_back(std::make_unique<zecPointingDetectionArea>());
    d.pointingDetection.areas[0]->locU = 0.1f;
    d.pointingDetection.areas[0]->width = 0.3f;
    d.Flip(1);
    EXPECT_EQ(d.GetImage().at<uint8_t>(0, 0), 2);
    EXPECT_EQ(d.PoseTrans[0], -4);
    // locU is the left edge as a fraction of the width, so the mirrored area starts where the old
    // one ended: 1 - 0.1 - 0.3 = 0.6.
    EXPECT_FLOAT_EQ(d.pointingDetection.areas[0]->locU, 0.6f);
    // S R S with S = diag(-1, 1, 1): row 0 and column 0 negated, their corner kept.
    EXPECT_EQ(d.PoseRot[0], 0.36);
    EXPECT_EQ(d.PoseRot[1], -0.48);
    EXPECT_EQ(d.PoseRot[3], 0.8);
    EXPECT_EQ(d.PoseRot[4], 0.6);
    // The flip only changes signs in the rotation, which is exact, so a second one must restore
    // every element without a tolerance.
    d.Flip(1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d.PoseRot[i], rotation[i]);
}

TEST(KeyframeDefinition, ResizeScalesTheCameraWithTheImage) {
    zecKeyframeDefinition d;
    d.SetImage(cv::Mat(240, 320, CV_8UC1, cv::Scalar(1)));
    d.camera.width = 320;
    d.camera.height = 240;
    d.camera.fx = d.camera.fy = 400;
    d.camera.px = 160;
    d.camera.py = 120;
    // Each axis has its own factor: 160 / 320 = 0.5 takes fx from 400 to 200, and 60 / 240 = 0.25
    // takes fy to 100 and py from 120 to 30.
    d.ResizeImage(160, 60);
    EXPECT_EQ(d.GetImage().cols, 160);
    EXPECT_EQ(d.camera.fx, 200);
    EXPECT_EQ(d.camera.fy, 100);
    EXPECT_EQ(d.camera.py, 30);
    d.SetImage(cv::Mat(300, 1000, CV_8UC1, cv::Scalar(1)));
    // ReduceImage keeps the proportions: 200 / 1000 = 0.2, and 300 rows become 60.
    d.ReduceImage(200);
    EXPECT_EQ(d.GetImage().cols, 200);
    EXPECT_EQ(d.GetImage().rows, 60);
}

TEST(KeyframeDefinition, ThePoseInAnglesNegatesTheAnglesOfTheRotation) {
    // R = Rz(z) Ry(y) Rx(x) with (x, y, z) = -(a1, a2, a3).
    const double a1 = 0.1, a2 = -0.2, a3 = 0.3;
    const cv::Matx33d Rx(1, 0, 0, 0, std::cos(-a1), -std::sin(-a1), 0, std::sin(-a1), std::cos(-a1));
    const cv::Matx33d Ry(std::cos(-a2), 0, std::sin(-a2), 0, 1, 0, -std::sin(-a2), 0, std::cos(-a2));
    const cv::Matx33d Rz(std::cos(-a3), -std::sin(-a3), 0, std::sin(-a3), std::cos(-a3), 0, 0, 0, 1);
    const cv::Matx33d R = Rz * Ry * Rx;
    zecKeyframeDefinition d;
    // Matx stores its elements row by row, the order in which SetRotation takes them.
    d.SetRotation(R.val);
    const double t[3] = {1.0, -2.0, 30.0};
    d.SetTranslation(t);
    double translation[3], angles[3];
    d.GetPoseAsEuler(translation, angles);
    const double expected[3] = {a1, a2, a3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t[i], translation[i]);
        // The angles go through sines and cosines and back, so they need a tolerance, while the
        // translation is handed through and compared exactly.
        EXPECT_NEAR(expected[i], angles[i], 1e-12) << i;
    }
}

TEST(KeyframeDefinition, MaskingToTheModelKeepsItsRectangleGrownByOnePixel) {
    zecKeyframeDefinition d;
    d.SetImage(cv::Mat(48, 64, CV_8UC1, cv::Scalar(200)));
    // Without a model the call returns false and must leave all 64 x 48 pixels as they were.
    EXPECT_FALSE(d.MaskImageToModel(1.0, 1.0, 1.0));  // no model
    EXPECT_EQ(64 * 48, cv::countNonZero(d.GetImage()));
    d.camera.width = 64;
    d.camera.height = 48;
    d.camera.fx = d.camera.fy = 50.0;
    d.camera.px = 32.0;
    d.camera.py = 24.0;
    const auto plane = createPlaneMesh(2.0, 2.0, 1, 1);
    // The definition gets a bare pointer and plane keeps the ownership, so the mesh has to live
    // through every masking call below.
    d.model = plane.get();
    // kept is the rectangle that survives, after the growth by one pixel and the clipping to the
    // image. For the first case 22 to 42 grows to 21 to 43, which is 23 columns. For the second
    // the centre moves by 50 * -6 / 10 = -30 to column 2, so -3 to 7 grows to -4 to 8 and is
    // clipped to columns 0 to 8, 9 in all.
    struct Case {
        const char* name;
        double tx, sx;
        cv::Rect kept;
    } cases[] = {
        // The plane at depth 10 spans 27 to 37 by 19 to 29; twice as wide, 22 to 42.
        {"centred, twice as wide", 0.0, 2.0, cv::Rect(21, 18, 23, 13)},
        {"over the left edge", -6.0, 1.0, cv::Rect(0, 18, 9, 13)},
        {"out of the image", 100.0, 1.0, cv::Rect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Masking blackens pixels of the stored image, so each case needs a fresh one.
        d.SetImage(cv::Mat(48, 64, CV_8UC1, cv::Scalar(200)));
        const double t[3] = {c.tx, 0.0, 10.0};
        d.SetTranslation(t);
        // True means that the mask was applied, even for a plane wholly outside the image, where
        // every pixel turns to 0.
        ASSERT_TRUE(d.MaskImageToModel(c.sx, 1.0, 1.0));
        cv::Mat expected(48, 64, CV_8UC1, cv::Scalar(0));
        expected(c.kept).setTo(200);
        EXPECT_EQ(0, cv::norm(expected, d.GetImage(), cv::NORM_INF));
    }
}

// The sizes are truncated before the factors are formed: 320 / 768 gives px = 160 and fx = 665.1 /
// 2.4 = 277.125, where 320.9 would give px = 160.45. Only current is scaled. nominal keeps the
// original record, the reference for the proportionality check.
TEST(CameraRecord, ScalesTruncatedSizesAndStaysProportional) {
    zesCameraBaseParameters camera;
    camera.width = 768;
    camera.height = 576;
    camera.px = 384;
    camera.py = 288;
    camera.fx = camera.fy = 665.1;
    zesScaledCameraParameters scaled(camera);
    scaled.ScaleToSize(320.9, 240.2);
    EXPECT_EQ(scaled.current.width, 320);
    EXPECT_EQ(scaled.current.height, 240);
    EXPECT_DOUBLE_EQ(scaled.current.px, 160);
    EXPECT_DOUBLE_EQ(scaled.current.py, 120);
    EXPECT_DOUBLE_EQ(scaled.current.fx, 277.125);
    EXPECT_DOUBLE_EQ(scaled.current.fy, 277.125);
    EXPECT_TRUE(IsProportionalCamera(scaled.current, scaled.nominal));
    // One focal length off by 1% is enough to break the proportion.
    zesCameraBaseParameters off = scaled.current;
    off.fx *= 1.01;
    EXPECT_FALSE(IsProportionalCamera(off, scaled.nominal));
    EXPECT_TRUE(IsSameCamera(&camera, &scaled.nominal));
    EXPECT_FALSE(IsSameCamera(&camera, nullptr));
}

TEST(NetworkSettings, FreshRecordAndItsEquality) {
    zecDOZ_NetworkSettings a, b;
    EXPECT_FALSE(a.SendUDP);
    EXPECT_FALSE(a.UseCommandReceiver);
    EXPECT_EQ(a.LocalPort, 5003);
    EXPECT_EQ(a.MS, 16.68335002);
    EXPECT_EQ(a.MatOutputRot[5], 1.0);
    EXPECT_EQ(a.MatOutputRot[6], 0.0);
    // Equality allows MS a small tolerance: 5e-9 passes, while the further 1e-7 added below does
    // not.
    b.MS += 5e-9;
    EXPECT_TRUE(a == b);
    b.MS += 1e-7;
    EXPECT_FALSE(a == b);
    b = a;
    // The hosts are compared one by one, so a difference in a late entry counts. The same holds
    // for the last element of MatOutputTrans below.
    b.Host[7] = "far";
    EXPECT_FALSE(a == b);
    b = a;
    b.MatOutputTrans[15] = 2;
    EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace test
}  // namespace ZE
