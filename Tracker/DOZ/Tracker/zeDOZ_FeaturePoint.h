#pragma once
// The full tracker's interest points: one record per point of a frame or a
// keyframe (its image position, the model point and plane under it, its
// matches, correlation statistics and minimisation weight), and the fixed array
// of records of one view.

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

namespace ZE {

class pymProjectivePose;
class zecMesh3D;
class zecVoxelOBBTreeMesh;

// First plane-normal component of a point with no triangle under it.
constexpr double kNoPlaneNormal = 999999999.0;

struct zecDOZ_FeaturePoint {
    zecDOZ_FeaturePoint() = default;
    // Records are copied with Assign only: it deep-copies the patch image.
    zecDOZ_FeaturePoint(const zecDOZ_FeaturePoint&) = delete;
    zecDOZ_FeaturePoint& operator=(const zecDOZ_FeaturePoint&) = delete;

    // Every field but the reserved word; the patch image only when the source has
    // one (reusing a destination patch of the same size).
    void Assign(const zecDOZ_FeaturePoint& other);
    // The detector-facing fields of a fresh detection at (x, y).
    void ResetDetection(double px, double py);

    bool valid = false;   // has a model point
    bool inside = false;  // its correlation patch lies inside the image
    double X = 0.0, Y = 0.0, Z = 0.0;
    // Against its keyframe match, against its previous-frame match, and (on a
    // previous-frame point) its next-frame match's result.
    bool keyframeInlier = false, previousInlier = false, nextInlier = false;
    double x = 0.0, y = 0.0;                    // where it was detected
    double projectedX = 0.0, projectedY = 0.0;  // its model point under a pose
    double furtherX = 0.0, furtherY = 0.0;
    double matchProjectionX = 0.0, matchProjectionY = 0.0;
    double planeNormal[3] = {0.0, 0.0, 0.0};
    double planeConstant = 0.0;
    zecDOZ_FeaturePoint* keyframeMatch = nullptr;
    zecDOZ_FeaturePoint* previousMatch = nullptr;
    zecDOZ_FeaturePoint* nextMatch = nullptr;
    zecDOZ_FeaturePoint* bestCandidate = nullptr;
    int16_t pixelX = 0, pixelY = 0;
    int16_t bucketColumn = 0, bucketRow = 0;
    double bestScore = -2.0;
    double patchMean = 0.0;
    double patchDeviation = 0.0;
    cv::Mat patch;  // 8-bit, one channel; keyframe points only
    double weight = 1.0;
    double baseWeight = 1.0;
    uint32_t reserved = 0;
};

class zecDOZ_FeaturePointList {
public:
    static constexpr int32_t kCapacity = 10000;

    zecDOZ_FeaturePointList();
    zecDOZ_FeaturePointList(const zecDOZ_FeaturePointList&) = delete;
    zecDOZ_FeaturePointList& operator=(const zecDOZ_FeaturePointList&) = delete;

    // Moves the valid records, in order, to the front; their number becomes the count.
    int32_t Compact();
    // The other's count and its first count records.
    void Assign(const zecDOZ_FeaturePointList& other);
    // The other's bounding box (whole numbers) and its valid records, or all of them.
    void CopyFrom(const zecDOZ_FeaturePointList& other, bool all);
    // Projected position of every valid record under the pose.
    void ProjectAll(const pymProjectivePose& pose);
    // Model point, validity and plane of every record from the triangle picked
    // under its image position; the bounding box of those that got one. With
    // useIdBuffer the triangle comes from the triangle-identifier picture of the
    // mesh rendered for the pose, or from the cast ray when it cannot be rendered.
    void AssignMeshPoints(const pymProjectivePose& pose, zecMesh3D& mesh, zecVoxelOBBTreeMesh* tree,
                          bool useIdBuffer, bool pickNearest);
    // Inliers whose squared reprojection error (of the match's model point)
    // is not above the threshold; they and the error sums are kept.
    int32_t CountPreviousFrameInliers(const pymProjectivePose& pose, int32_t threshold);
    int32_t CountKeyframeInliers(const pymProjectivePose& pose, int32_t threshold);
    // x, y, width, height of the bounding box, each truncated towards zero.
    void GetBoundingRect(int32_t rect[4]) const;

    zecDOZ_FeaturePoint* Records() { return m_records.get(); }
    const zecDOZ_FeaturePoint* Records() const { return m_records.get(); }
    zecDOZ_FeaturePoint& operator[](int32_t i) { return m_records[size_t(i)]; }
    const zecDOZ_FeaturePoint& operator[](int32_t i) const { return m_records[size_t(i)]; }
    int32_t Count() const { return m_count; }
    // Within 0 to the capacity.
    void SetCount(int32_t count);

    // Minimum x, minimum y, maximum x, maximum y.
    const double* BoundingBox() const { return m_box; }
    int32_t KeyframeInlierCount() const { return m_keyframeInliers; }
    int32_t PreviousInlierCount() const { return m_previousInliers; }
    double KeyframeErrorSum() const { return m_keyframeErrorSum; }
    double PreviousErrorSum() const { return m_previousErrorSum; }

private:
    // The squared distance from the record's image position to the match's model
    // point projected under the pose (written into the record's match projection).
    static double reprojectionError(zecDOZ_FeaturePoint& record, const zecDOZ_FeaturePoint& match,
                                    const pymProjectivePose& pose);

    std::unique_ptr<zecDOZ_FeaturePoint[]> m_records;
    int32_t m_count = 0;
    double m_box[4] = {100000.0, 100000.0, 0.0, 0.0};
    int32_t m_keyframeInliers = 0, m_previousInliers = 0;
    double m_keyframeErrorSum = 0.0, m_previousErrorSum = 0.0;
};

}  // namespace ZE
