/*
 * Fills, copies and measures the interest points of one view. The first m_count records of a
 * preallocated array are live, and the loops here run over that prefix. AssignMeshPoints gives
 * records a model point, a plane and the bounding box that GetBoundingRect reports; the two inlier
 * counts then project a match's model point under a pose and compare it with this record's
 * detected position. Match links are plain pointers, so moving a record with Compact or Assign
 * does not redirect the links that point at it.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"

#include <algorithm>
#include <cmath>

#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeMeshPicking.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

void zecDOZ_FeaturePoint::Assign(const zecDOZ_FeaturePoint& other) {
    if (this == &other) return;
    valid = other.valid;
    inside = other.inside;
    X = other.X;
    Y = other.Y;
    Z = other.Z;
    keyframeInlier = other.keyframeInlier;
    previousInlier = other.previousInlier;
    nextInlier = other.nextInlier;
    x = other.x;
    y = other.y;
    projectedX = other.projectedX;
    projectedY = other.projectedY;
    furtherX = other.furtherX;
    furtherY = other.furtherY;
    matchProjectionX = other.matchProjectionX;
    matchProjectionY = other.matchProjectionY;
    std::copy(other.planeNormal, other.planeNormal + 3, planeNormal);
    planeConstant = other.planeConstant;
    keyframeMatch = other.keyframeMatch;
    previousMatch = other.previousMatch;
    nextMatch = other.nextMatch;
    bestCandidate = other.bestCandidate;
    pixelX = other.pixelX;
    pixelY = other.pixelY;
    bucketColumn = other.bucketColumn;
    bucketRow = other.bucketRow;
    bestScore = other.bestScore;
    patchMean = other.patchMean;
    patchDeviation = other.patchDeviation;
    // A source without a patch leaves the destination's old patch in place, so an empty patch is
    // not carried over.
    if (!other.patch.empty()) {
        // create() keeps a buffer of the same size and type, so no allocation then.
        patch.create(other.patch.size(), CV_8UC1);
        other.patch.copyTo(patch);
    }
    weight = other.weight;
    baseWeight = other.baseWeight;
}

// The model point, plane, projections, patch and scores keep the slot's older values, so they mean
// nothing until a later step writes them.
void zecDOZ_FeaturePoint::ResetDetection(double px, double py) {
    x = px;
    y = py;
    valid = inside = false;
    keyframeInlier = previousInlier = nextInlier = false;
    keyframeMatch = previousMatch = nextMatch = nullptr;
    weight = baseWeight = 1.0;
    reserved = 0;
}

zecDOZ_FeaturePointList::zecDOZ_FeaturePointList() : m_records(new zecDOZ_FeaturePoint[kCapacity]) {}

// Only the count moves: raising it exposes whatever the slots held before.
void zecDOZ_FeaturePointList::SetCount(int32_t count) { m_count = std::clamp(count, 0, kCapacity); }

int32_t zecDOZ_FeaturePointList::Compact() {
    int32_t kept = 0;
    for (int32_t i = 0; i < m_count; ++i) {
        if (!m_records[size_t(i)].valid) continue;
        // kept never exceeds i, so no unread record is overwritten. With valid flags 1, 0, 1, 1,
        // record 2 moves to 1 and record 3 to 2, and the count becomes 3.
        if (kept != i) m_records[size_t(kept)].Assign(m_records[size_t(i)]);
        ++kept;
    }
    m_count = kept;
    return kept;
}

// The bounding box, inlier counts and error sums of this list stay as they were.
void zecDOZ_FeaturePointList::Assign(const zecDOZ_FeaturePointList& other) {
    if (this == &other) return;
    m_count = other.m_count;
    for (int32_t i = 0; i < m_count; ++i) m_records[size_t(i)].Assign(other.m_records[size_t(i)]);
}

void zecDOZ_FeaturePointList::CopyFrom(const zecDOZ_FeaturePointList& other, bool all) {
    if (this == &other) return;
    for (int i = 0; i < 4; ++i) m_box[i] = std::trunc(other.m_box[i]);
    m_count = 0;
    for (int32_t i = 0; i < other.m_count; ++i) {
        const zecDOZ_FeaturePoint& record = other.m_records[size_t(i)];
        if (all || record.valid) m_records[size_t(m_count++)].Assign(record);
    }
}

void zecDOZ_FeaturePointList::ProjectAll(const pymProjectivePose& pose) {
    for (int32_t i = 0; i < m_count; ++i) {
        zecDOZ_FeaturePoint& p = m_records[size_t(i)];
        // An invalid record keeps its earlier projected position.
        if (p.valid) pose.Project(p.projectedX, p.projectedY, p.X, p.Y, p.Z);
    }
}

void zecDOZ_FeaturePointList::AssignMeshPoints(const pymProjectivePose& pose, zecMesh3D& mesh,
                                               zecVoxelOBBTreeMesh* tree, bool useIdBuffer, bool pickNearest) {
    const bool pictured = useIdBuffer && renderTriangleIdBuffer(pose, mesh);
    // The box starts inverted so that the first point sets its corners. If no record gets a
    // triangle it stays inverted, and its width and height come out negative.
    m_box[0] = m_box[1] = 100000.0;
    m_box[2] = m_box[3] = 0.0;
    const pymViewRays rays(pose);
    for (int32_t i = 0; i < m_count; ++i) {
        zecDOZ_FeaturePoint& p = m_records[size_t(i)];
        const int32_t triangle =
            pictured ? pickMeshPointInPicture(p.X, p.Y, p.Z, p.x, p.y, rays, pose.Width(), pose.Height(), mesh)
                     : pickMeshPoint(p.X, p.Y, p.Z, p.x, p.y, rays, mesh, tree, pickNearest);
        if (triangle < 0) {
            p.valid = false;
            continue;
        }
        p.valid = true;
        meshTriangleNormal(mesh, uint32_t(triangle), p.planeNormal);
        // Chosen so that normal · point + constant = 0 on the plane: normal (0, 0, 1) through Z =
        // 5 gives -5.
        p.planeConstant = -(p.planeNormal[0] * p.X + p.planeNormal[1] * p.Y + p.planeNormal[2] * p.Z);
        m_box[0] = std::min(m_box[0], p.x);
        m_box[1] = std::min(m_box[1], p.y);
        m_box[2] = std::max(m_box[2], p.x);
        m_box[3] = std::max(m_box[3], p.y);
    }
}

double zecDOZ_FeaturePointList::reprojectionError(zecDOZ_FeaturePoint& record, const zecDOZ_FeaturePoint& match,
                                                  const pymProjectivePose& pose) {
    pose.Project(record.matchProjectionX, record.matchProjectionY, match.X, match.Y, match.Z);
    const double dx = record.matchProjectionX - record.x, dy = record.matchProjectionY - record.y;
    // The distance stays squared, so thresholds are in squared pixels: 9 accepts a point 3 pixels
    // away.
    return dx * dx + dy * dy;
}

int32_t zecDOZ_FeaturePointList::CountPreviousFrameInliers(const pymProjectivePose& pose, int32_t threshold) {
    int32_t inliers = 0;
    m_previousErrorSum = 0.0;
    for (int32_t i = 0; i < m_count; ++i) {
        zecDOZ_FeaturePoint& p = m_records[size_t(i)];
        // Skipped records keep the inlier flag of an earlier call.
        if (p.previousMatch == nullptr || !p.previousMatch->valid) continue;
        const double e = reprojectionError(p, *p.previousMatch, pose);
        // Outliers count towards the error sum too, not just the accepted matches.
        m_previousErrorSum += e;
        const bool inlier = e <= threshold;
        p.previousInlier = inlier;
        p.previousMatch->nextInlier = inlier;
        inliers += inlier;
    }
    m_previousInliers = inliers;
    return inliers;
}

// The match's own valid flag is not consulted, so a keyframe match must already carry a usable
// model point.
int32_t zecDOZ_FeaturePointList::CountKeyframeInliers(const pymProjectivePose& pose, int32_t threshold) {
    int32_t inliers = 0;
    m_keyframeErrorSum = 0.0;
    for (int32_t i = 0; i < m_count; ++i) {
        zecDOZ_FeaturePoint& p = m_records[size_t(i)];
        if (p.keyframeMatch == nullptr) continue;
        const double e = reprojectionError(p, *p.keyframeMatch, pose);
        m_keyframeErrorSum += e;
        p.keyframeInlier = e <= threshold;
        inliers += p.keyframeInlier;
    }
    m_keyframeInliers = inliers;
    return inliers;
}

void zecDOZ_FeaturePointList::GetBoundingRect(int32_t rect[4]) const {
    rect[0] = int32_t(m_box[0]);
    rect[1] = int32_t(m_box[1]);
    // The extent is truncated after the subtraction: 10.6 to 20.4 gives x = 10 and width 9.
    rect[2] = int32_t(m_box[2] - m_box[0]);
    rect[3] = int32_t(m_box[3] - m_box[1]);
}

}  // namespace ZE
