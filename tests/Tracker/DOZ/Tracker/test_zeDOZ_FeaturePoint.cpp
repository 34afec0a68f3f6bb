// The full tracker's point records and lists: the record copy and its patch,
// compaction and copies as tables, mesh points picked on a plane and projected
// back, and the inlier counts at their thresholds.
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {
namespace {

// A 768 x 576 camera ten units in front of the plane z = 0, looking at its origin.
pymProjectivePose planeCamera() {
    // With a focal length of 600 and a depth of 10, one unit in the plane spans 600 / 10 = 60
    // pixels, and the model origin lands on the principal point (384, 288). The pixel values
    // expected in the tests below rest on these numbers.
    zesCameraBaseParameters camera;
    camera.width = 768;
    camera.height = 576;
    camera.px = 384.0;
    camera.py = 288.0;
    camera.fx = camera.fy = 600.0;
    pymProjectivePose pose;
    pose.SetCameraParameters(camera);
    pose.SetRotationIdentity();
    pose.SetTranslation(0.0, 0.0, 10.0);
    return pose;
}

// Each record's x holds its starting index, so a record can still be recognised after compaction
// has moved it. The records are written while the count is still 0, because the list holds all its
// records from construction and SetCount merely says how many are in use.
std::unique_ptr<zecDOZ_FeaturePointList> listWithValidity(const std::vector<bool>& valid) {
    auto list = std::make_unique<zecDOZ_FeaturePointList>();
    for (size_t i = 0; i < valid.size(); ++i) {
        (*list)[int32_t(i)].valid = valid[i];
        (*list)[int32_t(i)].x = double(i);
    }
    list->SetCount(int32_t(valid.size()));
    return list;
}

TEST(FeaturePoint, ANewListHoldsTheFixedNumberOfRecordsInTheirInitialState) {
    zecDOZ_FeaturePointList list;
    EXPECT_EQ(list.Count(), 0);
    // A count above the capacity is cut down to the capacity, which makes kCapacity - 1 the last
    // index that may be read.
    list.SetCount(20000);
    EXPECT_EQ(list.Count(), zecDOZ_FeaturePointList::kCapacity);
    const zecDOZ_FeaturePoint& last = list[zecDOZ_FeaturePointList::kCapacity - 1];
    EXPECT_FALSE(last.valid || last.inside || last.keyframeInlier || last.previousInlier || last.nextInlier);
    EXPECT_EQ(last.keyframeMatch, nullptr);
    EXPECT_EQ(last.bestCandidate, nullptr);
    EXPECT_EQ(last.weight, 1.0);
    EXPECT_EQ(last.baseWeight, 1.0);
    EXPECT_TRUE(last.patch.empty());
}

TEST(FeaturePoint, TheRecordCopyTakesEveryFieldButTheReservedWordAndCopiesThePatchPixels) {
    // The values differ from field to field within the copied numbers, so a field assigned from
    // its neighbour shows up as a wrong number.
    zecDOZ_FeaturePoint other, source;
    source.valid = source.inside = source.nextInlier = true;
    source.X = 1.5;
    source.x = 2.5;
    source.projectedY = 3.5;
    source.furtherX = 4.5;
    source.matchProjectionY = 5.5;
    source.planeNormal[2] = 1.0;
    source.planeConstant = -2.0;
    source.keyframeMatch = &other;
    source.bestCandidate = &other;
    source.pixelX = 7;
    source.bucketRow = 3;
    source.bestScore = 0.75;
    source.patchDeviation = 12.0;
    source.weight = 0.25;
    source.baseWeight = 0.5;
    // The destination must keep the 0 it was built with, while the neighbouring fields are
    // overwritten.
    source.reserved = 99;
    source.patch = cv::Mat(11, 11, CV_8UC1, cv::Scalar(40));

    zecDOZ_FeaturePoint copy;
    // The destination starts with its own black patch of the same size and type, so the test can
    // see both that the pixels change to 40 and that the buffer address stays.
    copy.patch = cv::Mat(11, 11, CV_8UC1, cv::Scalar(0));
    const uint8_t* buffer = copy.patch.data;
    copy.Assign(source);
    EXPECT_TRUE(copy.valid && copy.inside && copy.nextInlier);
    EXPECT_EQ(copy.X, 1.5);
    EXPECT_EQ(copy.x, 2.5);
    EXPECT_EQ(copy.projectedY, 3.5);
    EXPECT_EQ(copy.furtherX, 4.5);
    EXPECT_EQ(copy.matchProjectionY, 5.5);
    EXPECT_EQ(copy.planeNormal[2], 1.0);
    EXPECT_EQ(copy.planeConstant, -2.0);
    // Match pointers are copied as addresses, so both records now refer to the same match, which
    // has to outlive them.
    EXPECT_EQ(copy.keyframeMatch, &other);
    EXPECT_EQ(copy.bestCandidate, &other);
    EXPECT_EQ(copy.pixelX, 7);
    EXPECT_EQ(copy.bucketRow, 3);
    EXPECT_EQ(copy.bestScore, 0.75);
    EXPECT_EQ(copy.patchDeviation, 12.0);
    EXPECT_EQ(copy.weight, 0.25);
    EXPECT_EQ(copy.baseWeight, 0.5);
    EXPECT_EQ(copy.reserved, 0u);
    EXPECT_EQ(copy.patch.data, buffer) << "a patch of the same size is reused";
    EXPECT_EQ(cv::countNonZero(copy.patch != 40), 0);
    source.patch.setTo(90);
    EXPECT_EQ(copy.patch.at<uint8_t>(5, 5), 40) << "the pixels are copied, not shared";

    // cv::Mat takes rows first and cv::Size width first: 15 rows by 13 columns read back as
    // Size(13, 15), with the last pixel at row 14, column 12. A patch of another size makes the
    // destination take the new size.
    source.patch = cv::Mat(15, 13, CV_8UC1, cv::Scalar(60));
    copy.Assign(source);
    EXPECT_EQ(copy.patch.size(), cv::Size(13, 15));
    EXPECT_EQ(copy.patch.at<uint8_t>(14, 12), 60);

    zecDOZ_FeaturePoint bare;
    // The flags are overwritten even though the patch stays, so a patch that is not empty does not
    // show that the last source had one.
    copy.Assign(bare);
    EXPECT_EQ(copy.patch.size(), cv::Size(13, 15)) << "a source without a patch leaves the destination's";
    EXPECT_FALSE(copy.valid);
}

TEST(FeaturePoint, CompactionKeepsTheValidRecordsInOrder) {
    struct Case {
        std::vector<bool> valid;
        std::vector<double> kept;  // the x of each kept record
    };
    // The rows cover an empty list, none valid, all valid, gaps and a single leading record. In
    // the fourth, records 1, 3 and 4 move to slots 0, 1 and 2, and the count drops from 5 to 3.
    const Case cases[] = {
        {{}, {}},
        {{false, false, false}, {}},
        {{true, true}, {0, 1}},
        {{false, true, false, true, true}, {1, 3, 4}},
        {{true, false, false, false}, {0}},
    };
    for (const Case& c : cases) {
        auto list = listWithValidity(c.valid);
        // Compact works in place, and its return value has to agree with the count it leaves in
        // the list.
        const int32_t count = list->Compact();
        ASSERT_EQ(count, int32_t(c.kept.size()));
        EXPECT_EQ(list->Count(), count);
        for (int32_t i = 0; i < count; ++i) EXPECT_EQ((*list)[i].x, c.kept[size_t(i)]) << i;
    }
}

TEST(FeaturePoint, CopiesTakeTheValidRecordsOrAllAndTheTruncatedBoundingBox) {
    const pymProjectivePose pose = planeCamera();
    // Half of 20 units at 60 pixels each reaches 600 pixels from the principal point, so x runs
    // from -216 to 984. The point at x = 5000 misses the plane and the other two hit it.
    std::unique_ptr<zecMesh3D> plane = createPlaneMesh(20.0, 20.0, 1, 1);
    zecDOZ_FeaturePointList source;
    const double positions[][2] = {{300.7, 200.2}, {5000.0, 5.0}, {450.9, 350.6}};
    for (int i = 0; i < 3; ++i) {
        source[i].x = positions[i][0];
        source[i].y = positions[i][1];
    }
    source.SetCount(3);
    // No record was marked valid beforehand. With false as the last argument all three are still
    // tried, and valid is set on the two that hit.
    source.AssignMeshPoints(pose, *plane, nullptr, false, false);
    ASSERT_EQ(source.BoundingBox()[0], 300.7);

    // Copying with false packs the valid records together, so the third source record becomes
    // index 1. Copying with true, or by Assign, keeps the invalid one in its place and so
    // preserves the indices.
    zecDOZ_FeaturePointList valid, all, assigned;
    valid.CopyFrom(source, false);
    all.CopyFrom(source, true);
    assigned.Assign(source);
    EXPECT_EQ(valid.Count(), 2);
    EXPECT_EQ(valid[1].x, 450.9);
    EXPECT_EQ(all.Count(), 3);
    EXPECT_EQ(assigned.Count(), 3);
    EXPECT_FALSE(assigned[1].valid);
    // The order is least x, least y, greatest x, greatest y. The source keeps 300.7, while the
    // copy drops the fractions; the missed point at 5000 does not widen the box.
    const double expected[4] = {300.0, 200.0, 450.0, 350.0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(valid.BoundingBox()[i], expected[i]) << i;
}

TEST(FeaturePoint, MeshPointsPickedOnAPlaneProjectBackToTheirImagePositions) {
    const pymProjectivePose pose = planeCamera();
    std::unique_ptr<zecMesh3D> plane = createPlaneMesh(10.0, 10.0, 2, 2);
    zecDOZ_FeaturePointList list;
    // The plane covers 384 +- 300 by 288 +- 300 pixels; the last point lies beside it.
    const double positions[][2] = {{384.0, 288.0}, {100.5, 120.25}, {650.0, 500.0}, {700.0, 288.0}};
    for (int i = 0; i < 4; ++i) {
        list[i].x = positions[i][0];
        list[i].y = positions[i][1];
        list[i].valid = true;
    }
    list.SetCount(4);
    list.AssignMeshPoints(pose, *plane, nullptr, false, true);
    // The picked model points are projected with the pose they were picked with, so the result
    // must return to the starting pixel. For x = 650 the pick lies (650 - 384) / 60 = 4.43 units
    // from the origin, inside the half width of 5.
    list.ProjectAll(pose);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(list[i].valid) << i;
        EXPECT_NEAR(list[i].Z, 0.0, 1e-9);
        EXPECT_NEAR(list[i].projectedX, positions[i][0], 1e-6) << i;
        EXPECT_NEAR(list[i].projectedY, positions[i][1], 1e-6) << i;
        // The plane z = 0 has the unit normal (0, 0, 1) and passes through the origin, hence the
        // constant 0.
        EXPECT_DOUBLE_EQ(list[i].planeNormal[2], 1.0);
        EXPECT_NEAR(list[i].planeConstant, 0.0, 1e-9);
    }
    // At (700 - 384) / 60 = 5.27 units the ray passes beside the plane, and the miss clears a flag
    // that was set before the call.
    EXPECT_FALSE(list[3].valid);
    int32_t rect[4];
    // The last two entries are extents, not the far corner: 650 - 100.5 = 549.5 gives 549, and 500
    // - 120.25 = 379.75 gives 379.
    list.GetBoundingRect(rect);
    EXPECT_EQ(rect[0], 100);
    EXPECT_EQ(rect[1], 120);
    EXPECT_EQ(rect[2], 549);
    EXPECT_EQ(rect[3], 379);

    zecDOZ_FeaturePointList empty;
    empty.AssignMeshPoints(pose, *plane, nullptr, false, true);
    // With no points the extents are negative, so a caller has to check their sign before using
    // the rectangle as an image region.
    empty.GetBoundingRect(rect);
    EXPECT_EQ(rect[0], 100000);
    EXPECT_EQ(rect[2], -100000) << "an empty list's box is inverted";
    EXPECT_EQ(rect[3], -100000);
}

TEST(FeaturePoint, InlierCountsCompareTheSquaredReprojectionErrorWithTheThreshold) {
    const pymProjectivePose pose = planeCamera();  // the model origin projects to (384, 288)
    struct Case {
        double dx, dy;         // image position minus the match's projection
        bool matchValid;
        bool previousCounted;  // takes part in the previous-frame count
        bool inlier;
    };
    // The threshold is inclusive: 3 * 3 + 1 * 1 = 10 is an inlier, while 9 + 2.25 = 11.25 is not.
    // The row with -1 shows that the sign of an offset does not matter.
    const Case cases[] = {
        {0.0, 0.0, true, true, true},
        {3.0, 1.0, true, true, true},  // squared error 10, the threshold itself
        {3.0, 1.5, true, true, false},
        {-1.0, 3.0, true, true, true},
        {2.0, 2.0, false, false, true},  // an invalid match still counts for the keyframe
        {4.0, 0.0, false, false, false},
    };
    const int32_t n = int32_t(sizeof(cases) / sizeof(cases[0]));
    zecDOZ_FeaturePointList current, previous, keyframe;
    for (int32_t i = 0; i < n; ++i) {
        // Both matches of a record get the same validity, so any difference between the two counts
        // comes from the counting rules and not from the data.
        previous[i].valid = keyframe[i].valid = cases[i].matchValid;
        current[i].x = 384.0 + cases[i].dx;
        current[i].y = 288.0 + cases[i].dy;
        current[i].previousMatch = &previous[i];
        current[i].keyframeMatch = &keyframe[i];
    }
    current[n].x = 384.0;  // a record without matches takes part in neither count
    // The count of n + 1 makes both passes reach the record without matches.
    current.SetCount(n + 1);

    int32_t previousInliers = 0, keyframeInliers = 0;
    double previousSum = 0.0, keyframeSum = 0.0;
    // The error sums include outliers. The previous-frame count expects 3 inliers and 0 + 10 +
    // 11.25 + 10 = 31.25; the keyframe count adds the two rows with invalid matches, for 4 inliers
    // and 31.25 + 8 + 16 = 55.25.
    for (const Case& c : cases) {
        const double e = c.dx * c.dx + c.dy * c.dy;
        keyframeInliers += c.inlier;
        keyframeSum += e;
        if (c.previousCounted) {
            previousInliers += c.inlier;
            previousSum += e;
        }
    }
    EXPECT_EQ(current.CountPreviousFrameInliers(pose, 10), previousInliers);
    EXPECT_EQ(current.CountKeyframeInliers(pose, 10), keyframeInliers);
    // The two passes keep separate counts and sums, so the previous-frame results must survive the
    // keyframe pass that ran after them.
    EXPECT_EQ(current.PreviousInlierCount(), previousInliers);
    EXPECT_EQ(current.KeyframeInlierCount(), keyframeInliers);
    EXPECT_NEAR(current.PreviousErrorSum(), previousSum, 1e-9);
    EXPECT_NEAR(current.KeyframeErrorSum(), keyframeSum, 1e-9);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(current[i].keyframeInlier, cases[i].inlier) << i;
        EXPECT_EQ(current[i].previousInlier, cases[i].previousCounted && cases[i].inlier) << i;
        // The previous-frame pass also writes to the other list: it marks the matched record
        // through the pointer, so the inlier flag can be read from either side.
        EXPECT_EQ(previous[i].nextInlier, cases[i].previousCounted && cases[i].inlier) << i;
        EXPECT_FALSE(keyframe[i].nextInlier) << "the keyframe match is not written";
        if (cases[i].previousCounted) {
            EXPECT_DOUBLE_EQ(current[i].matchProjectionX, 384.0);
        }
    }
    // The sums start again with each count.
    current.CountKeyframeInliers(pose, 10);
    // A sum carried over from the first call would be 110.5 here instead of 55.25.
    EXPECT_NEAR(current.KeyframeErrorSum(), keyframeSum, 1e-9);
}

}  // namespace
}  // namespace ZE
