// The planar detector's parameter record: which fields Assign copies and
// IsEqual compares, what the copy constructor shares, and the named values of
// the detection manager.
#include "Tracker/DOZ/Config/zePlanarDetectorParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace ZE {
namespace test {
namespace {

using Params = zecPlanarDetectorParams;

// An entry for the two tables below. The change must set a value other than the default, because
// the tests look for a difference from a fresh record.
struct FieldChange {
    // Shown by SCOPED_TRACE when a check fails, since all entries run within one test.
    const char* field;
    // Touches the named field alone, so that a failure can be put down to that field.
    std::function<void(Params&)> change;
};

// One change per configurable field.
const FieldChange kConfigurable[] = {
    {"IsAutoInitKeyframe", [](Params& p) { p.IsAutoInitKeyframe = true; }},
    {"use_debug_keyframe", [](Params& p) { p.use_debug_keyframe = true; }},
    {"shareable", [](Params& p) { p.shareable = false; }},
    {"Method", [](Params& p) { p.Method = Params::USE_ONLY_IMAGE; }},
    {"Features", [](Params& p) { p.Features = Params::USE_FAST_FEATURES; }},
    {"orientationAngleLimit", [](Params& p) { p.orientationAngleLimit = 60.0; }},
    {"projectedAreaRatioLimit", [](Params& p) { p.projectedAreaRatioLimit = 0.05; }},
    {"modelImageMinWidthHeight", [](Params& p) { p.modelImageMinWidthHeight = 300; }},
    {"ImageName", [](Params& p) { p.ImageName = L"kf1.bmp_model.jpg"; }},
    {"Keyframe", [](Params& p) { p.Keyframe = L"kf1.bmp"; }},
    {"match_score_threshold", [](Params& p) { p.match_score_threshold = 0.002f; }},
    {"max_ransac_iterations", [](Params& p) { p.max_ransac_iterations = 500; }},
    {"ransac_dist_threshold", [](Params& p) { p.ransac_dist_threshold = 3.0f; }},
    {"ransac_stop_support", [](Params& p) { p.ransac_stop_support = 40; }},
    {"min_support_affine", [](Params& p) { p.min_support_affine = 12; }},
    {"min_support_homography", [](Params& p) { p.min_support_homography = 12; }},
    {"nb_iter_estimate_homography", [](Params& p) { p.nb_iter_estimate_homography = 3; }},
    {"non_linear_refine_threshold", [](Params& p) { p.non_linear_refine_threshold = 2.0f; }},
    {"min_view_rate", [](Params& p) { p.min_view_rate = 0.2; }},
    {"views_number", [](Params& p) { p.views_number = 200; }},
    {"use_bins_when_creating_model", [](Params& p) { p.use_bins_when_creating_model = false; }},
    {"nb_bins_when_creating_model", [](Params& p) { p.nb_bins_when_creating_model = 4; }},
    {"use_bins_when_detecting_pts", [](Params& p) { p.use_bins_when_detecting_pts = false; }},
    {"noise_level", [](Params& p) { p.noise_level = 10; }},
    {"use_random_background", [](Params& p) { p.use_random_background = true; }},
    {"min_theta", [](Params& p) { p.min_theta = 0.5f; }},
    {"max_theta", [](Params& p) { p.max_theta = 3.0f; }},
    {"min_phi", [](Params& p) { p.min_phi = 0.5f; }},
    {"max_phi", [](Params& p) { p.max_phi = 1.0f; }},
    {"min_scale1", [](Params& p) { p.min_scale1 = 0.8f; }},
    {"max_scale1", [](Params& p) { p.max_scale1 = 1.2f; }},
    {"min_scale2", [](Params& p) { p.min_scale2 = 0.8f; }},
    {"max_scale2", [](Params& p) { p.max_scale2 = 1.2f; }},
    {"use_orientation_correction", [](Params& p) { p.use_orientation_correction = false; }},
    {"sample_number_for_refining", [](Params& p) { p.sample_number_for_refining = 500; }},
    {"max_keypoint_number", [](Params& p) { p.max_keypoint_number = 300; }},
    {"patch_size", [](Params& p) { p.patch_size = 16; }},
    {"yape_radius", [](Params& p) { p.yape_radius = 5; }},
    {"tree_number", [](Params& p) { p.tree_number = 8; }},
    {"test_per_tree", [](Params& p) { p.test_per_tree = 12; }},
    {"level_number_gausspyr", [](Params& p) { p.level_number_gausspyr = 4; }},
    {"objectName", [](Params& p) { p.objectName = L"poster"; }},
    {"RectifyObjectNormal", [](Params& p) { p.RectifyObjectNormal = true; }},
    {"RemoveBadModelPoint", [](Params& p) { p.RemoveBadModelPoint = false; }},
    {"PercentToKeepGoodModelPoint", [](Params& p) { p.PercentToKeepGoodModelPoint = 0.5f; }},
};

// The fields the manager's named values set before use, and the kind index.
const FieldChange kLeftOut[] = {
    {"useGpu", [](Params& p) { p.useGpu = true; }},
    {"planeWidth", [](Params& p) { p.planeWidth = 0.3; }},
    {"planeHeight", [](Params& p) { p.planeHeight = 0.2; }},
    {"modelImage", [](Params& p) { p.modelImage = cv::Mat(4, 4, CV_8UC1, cv::Scalar(7)); }},
    {"modelMask", [](Params& p) { p.modelMask = cv::Mat(4, 4, CV_8UC1, cv::Scalar(255)); }},
    {"kindIndex", [](Params& p) { p.kindIndex = 3; }},
};

// Works in two steps for each field. A fresh record must differ from the changed one, which shows
// that IsEqual looks at the field. Only then does equality after Assign prove that the field was
// copied. A new configurable field therefore needs an entry in kConfigurable, or leaving it out of
// Assign or IsEqual goes unnoticed.
TEST(PlanarDetectorParams, EveryConfigurableFieldIsComparedAndAssigned) {
    for (const FieldChange& c : kConfigurable) {
        SCOPED_TRACE(c.field);
        Params changed;
        c.change(changed);
        EXPECT_FALSE(Params().IsEqual(changed));
        // The operator has to agree with IsEqual, so it is checked on the same pair.
        EXPECT_TRUE(Params() != changed);
        Params target;
        target.Assign(changed);
        EXPECT_TRUE(target.IsEqual(changed));
    }
}

// The counterpart of the test above: a change to one of these six fields is invisible to IsEqual
// and is not carried over by Assign. Code that needs the plane size or the model images in another
// record has to use the copy constructor or set them itself.
TEST(PlanarDetectorParams, AssignAndIsEqualLeaveOutThePlaneSizeTheGpuFlagTheImagesAndTheKind) {
    for (const FieldChange& c : kLeftOut) {
        SCOPED_TRACE(c.field);
        Params changed;
        c.change(changed);
        // Equal although the field differs, so IsEqual cannot be used to tell whether two records
        // are identical.
        EXPECT_TRUE(Params().IsEqual(changed));
        Params target;
        target.Assign(changed);
        // All six fields are checked for each entry, not just the changed one, and each must still
        // have the default of a fresh record.
        EXPECT_FALSE(target.useGpu);
        EXPECT_EQ(target.planeWidth, 0.0);
        EXPECT_EQ(target.planeHeight, 0.0);
        EXPECT_TRUE(target.modelImage.empty());
        EXPECT_TRUE(target.modelMask.empty());
        // -1 is the kind index of a fresh record, so the 3 from the table must not show up here.
        EXPECT_EQ(target.kindIndex, -1);
    }
}

// The copy constructor takes more than Assign does: the six fields that Assign leaves out come
// along as well.
TEST(PlanarDetectorParams, TheCopyTakesEveryFieldAndSharesTheImages) {
    Params original;
    // Both tables are applied to one record, so no field is left at its default and a field missed
    // by the copy would show.
    for (const FieldChange& c : kConfigurable) c.change(original);
    for (const FieldChange& c : kLeftOut) c.change(original);
    const Params copy(original);
    // This covers the configurable fields only. The six others are invisible to IsEqual and need
    // the separate checks that follow.
    EXPECT_TRUE(copy.IsEqual(original));
    EXPECT_TRUE(copy.useGpu);
    EXPECT_EQ(copy.planeWidth, 0.3);
    EXPECT_EQ(copy.planeHeight, 0.2);
    EXPECT_EQ(copy.kindIndex, 3);
    // Equal data pointers mean one pixel buffer for both records, as cv::Mat copies its header and
    // counts references. Writing pixels through one record changes the other, so clone the image
    // first when they must be independent.
    EXPECT_EQ(copy.modelImage.data, original.modelImage.data);
    EXPECT_EQ(copy.modelMask.data, original.modelMask.data);
}

// The two upper angles are compared exactly, so a default written with fewer digits or computed in
// another way would fail.
TEST(PlanarDetectorParams, DefaultsAreTheSingleRangeValuesNextToTwoPiAndPi) {
    // float(2 * M_PI) is rounded up to about 6.2831855, so one step down is the first float below
    // the true 2 pi. A fresh record also has no images, which the last two checks confirm.
    const Params p;
    // One step below the float nearest to 2 pi, one step above the one nearest to pi.
    EXPECT_EQ(p.max_theta, std::nextafter(float(2 * M_PI), 0.0f));
    // float(M_PI) already lies slightly above pi, and the default is one step higher still. The
    // second argument of nextafter only gives the direction, so 4.0f stands for upwards.
    EXPECT_EQ(p.max_phi, std::nextafter(float(M_PI), 4.0f));
    EXPECT_EQ(p.Method, Params::USE_ONLY_KEYFRAME);
    EXPECT_EQ(p.Features, Params::USE_HARRIS_FEATURES);
    EXPECT_EQ(p.modelImageMinWidthHeight, 220u);
    EXPECT_TRUE(p.modelImage.empty());
    EXPECT_TRUE(p.modelMask.empty());
}

// One named value and the check that must hold after it was applied to a fresh record.
struct NamedCase {
    // The key exactly as it is looked up, which is not always the spelling of the field.
    const char* name;
    // Built from the C++ type that the parameter is read as: int32_t, bool, float or double.
    zecDetecParamValue value;
    // For a key that is expected to be ignored, this checks that the field still has its default.
    std::function<bool(const Params&)> holds;  // the record afterwards
};

TEST(PlanarDetectorParams, NamedValuesSetTheFieldsOfTheirParameterNames) {
    // Keys are matched by exact case and unknown ones are passed over without a change. "method"
    // sets Method but "Method" does nothing, and "rectifyObjectNormal" works while the field's own
    // spelling does not. The limits arrive as floats: 60.5 is exact in both types, but 0.1f widens
    // to about 0.100000001, hence the comparison with double(0.1f). For the bools, 0x100 has a
    // first byte of 0 and reads as false, while 0x101 has a first byte of 1 and reads as true.
    const NamedCase cases[] = {
        {"method", zecDetecParamValue(int32_t(2)), [](const Params& p) { return p.Method == Params::USE_ONLY_IMAGE; }},
        {"Method", zecDetecParamValue(int32_t(2)), [](const Params& p) { return p.IsEqual(Params()); }},
        {"useGpu", zecDetecParamValue(true), [](const Params& p) { return p.useGpu; }},
        {"planeWidth", zecDetecParamValue(0.3), [](const Params& p) { return p.planeWidth == 0.3; }},
        {"planeHeight", zecDetecParamValue(0.2), [](const Params& p) { return p.planeHeight == 0.2; }},
        // The two limits are floats widened.
        {"orientationAngleLimit", zecDetecParamValue(60.5f),
         [](const Params& p) { return p.orientationAngleLimit == 60.5; }},
        {"projectedAreaRatioLimit", zecDetecParamValue(0.1f),
         [](const Params& p) { return p.projectedAreaRatioLimit == double(0.1f); }},
        {"modelImageMinWidthHeight", zecDetecParamValue(int32_t(300)),
         [](const Params& p) { return p.modelImageMinWidthHeight == 300u; }},
        {"min_view_rate", zecDetecParamValue(0.25), [](const Params& p) { return p.min_view_rate == 0.25; }},
        {"max_theta", zecDetecParamValue(3.0f), [](const Params& p) { return p.max_theta == 3.0f; }},
        {"ransac_stop_support", zecDetecParamValue(int32_t(70)),
         [](const Params& p) { return p.ransac_stop_support == 70u; }},
        {"shareable", zecDetecParamValue(false), [](const Params& p) { return !p.shareable; }},
        {"use_debug_keyframe", zecDetecParamValue(true), [](const Params& p) { return p.use_debug_keyframe; }},
        {"rectifyObjectNormal", zecDetecParamValue(true), [](const Params& p) { return p.RectifyObjectNormal; }},
        // A bool is its first byte only.
        {"useGpu", zecDetecParamValue(int32_t(0x100)), [](const Params& p) { return !p.useGpu; }},
        {"useGpu", zecDetecParamValue(int32_t(0x101)), [](const Params& p) { return p.useGpu; }},
        // Keys without a parameter name, and names in another case.
        {"RectifyObjectNormal", zecDetecParamValue(true), [](const Params& p) { return !p.RectifyObjectNormal; }},
        {"nb_bins_when_creating_model", zecDetecParamValue(int32_t(9)),
         [](const Params& p) { return p.nb_bins_when_creating_model == 3; }},
        {"test_per_tree", zecDetecParamValue(int32_t(9)), [](const Params& p) { return p.test_per_tree == 10; }},
        {"IsAutoInitKeyframe", zecDetecParamValue(true), [](const Params& p) { return !p.IsAutoInitKeyframe; }},
        {"planewidth", zecDetecParamValue(0.3), [](const Params& p) { return p.planeWidth == 0.0; }},
    };
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, so an earlier value cannot make a later check pass.
        Params p;
        p.ApplyNamedParameters({{c.name, c.value}});
        EXPECT_TRUE(c.holds(p));
    }
}

// The values form a sequence, not a map: a name may occur twice and the later one wins, so
// planeWidth goes from 0.3 to 0.5.
TEST(PlanarDetectorParams, NamedValuesApplyInTheirOrder) {
    Params p;
    p.ApplyNamedParameters({{"useGpu", zecDetecParamValue(true)},
                            {"planeWidth", zecDetecParamValue(0.3)},
                            {"planeHeight", zecDetecParamValue(0.2)},
                            {"planeWidth", zecDetecParamValue(0.5)}});
    EXPECT_TRUE(p.useGpu);
    EXPECT_EQ(p.planeWidth, 0.5);
    EXPECT_EQ(p.planeHeight, 0.2);
    // Still equal to a fresh record, because the GPU flag and the plane size are among the fields
    // that IsEqual leaves out.
    EXPECT_TRUE(p.IsEqual(Params()));
}

}  // namespace
}  // namespace test
}  // namespace ZE
