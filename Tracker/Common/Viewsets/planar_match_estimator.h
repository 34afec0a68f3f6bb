#pragma once
// The plane seen through the matches of a recognition: the best affine map by
// random sampling of three matches, each promising map fitted again over its
// inliers, then the plane homography refined by Levenberg-Marquardt over the
// inliers. Works in full-resolution coordinates.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/Common/Viewsets/example_generator.h"
#include "Tracker/DOZ/Minimizer/zeHomography.h"
#include "Tracker/DOZ/Minimizer/zeLsMinimizer2.h"

namespace ZE {

// A camera keypoint classified as a model point.
struct point_match {
    const keypoint* image_point = nullptr;
    const model_point* model = nullptr;
    float score = 0.0f;  // the forest's probability
    bool inlier = false;
};

// Full-resolution positions of the points of a match.
cv::Point2f full_resolution(const keypoint& point);
cv::Point2f full_resolution(const model_point& point);

class planar_match_estimator {
public:
    // The sampling gives up when one draw takes more tries than this.
    static constexpr int32_t kMaxDrawsPerSample = 100;
    // Largest determinant of the affine map's linear part (four times larger in each direction).
    static constexpr float kMaxAffineDeterminant = 16.0f;
    // Smallest one (a little under six times smaller in each direction).
    static constexpr float kMinAffineDeterminant = 1.0f / 32.0f;
    // Largest ratio of the linear part's singular values: the picture at most
    // four times narrower one way than the other.
    static constexpr float kMaxAffineAnisotropy = 4.0f;
    // A sampled map with this many inliers (two beyond its sample) is fitted again.
    static constexpr int32_t kLocallyOptimisedInliers = 5;
    // The first samples come from this many of the most confident matches.
    static constexpr int32_t kFirstDrawn = 20;

    planar_match_estimator();

    // Orders the matches by score, highest first, then samples three at a
    // time, from the most confident ones for most iterations and from all of
    // them by the last one, fits each promising map again over its inliers and
    // keeps the affine map with the most inliers; flags the inliers of the
    // best. True with more than min_inliers.
    bool estimate_affine(point_match* matches, int32_t count);
    // From the best affine map, the homography over the flagged inliers, then
    // refine_passes passes that select the inliers again, all but the last
    // fitting the homography to them; true with at least min_refined_inliers.
    bool refine_homography(point_match* matches, int32_t count);
    // The homography by the linear method over the flagged inliers; needs more than nine.
    bool estimate_homography_linear(const point_match* matches, int32_t count);

    const affine_transformation& best_affine() const { return m_bestAffine; }
    const homography& plane_homography() const { return m_homography; }
    int32_t best_inlier_count() const { return m_bestInlierCount; }

    float min_match_score = 0.001f;
    int32_t ransac_iterations = 800;
    float ransac_threshold = 5.0f;
    int32_t ransac_stop_inliers = 50;
    int32_t min_inliers = 10;
    int32_t min_refined_inliers = 10;
    int32_t refine_passes = 2;
    float refine_threshold = 4.0f;

private:
    // Three distinct confident matches into indices; false when a draw gives up.
    bool draw_sample(const point_match* matches, int32_t count, int32_t indices[3]) const;
    // The full-resolution positions of the matches into the position arrays.
    void gather_positions(const point_match* matches, int32_t count);
    // The affine map through the three gathered matches; false for collinear
    // model points or an implausible map.
    bool sample_affine(const int32_t indices[3], affine_transformation& transform) const;
    // The gathered matches the map puts within the threshold (none for an
    // implausible map); with the matches, sets their inlier flags as well.
    int32_t affine_inliers(const affine_transformation& transform, point_match* matches = nullptr) const;
    // The least-squares map over the gathered matches that the map puts within
    // the threshold; false for fewer than three or collinear ones.
    bool fit_affine(const affine_transformation& from, float threshold, affine_transformation& to) const;
    // The map fitted again over its inliers from a wide threshold down to
    // ransac_threshold, kept when it has more inliers; the inlier count.
    int32_t optimise_locally(affine_transformation& transform, int32_t inliers);
    int32_t flag_homography_inliers(point_match* matches, int32_t count, bool addObservations);
    // One observation of the homography: the model point seen at the image point.
    void observe(cv::Point2f model, cv::Point2f seen);
    void minimise_from(const double start[8]);

    // The positions of the matches of estimate_affine, padded to whole blocks
    // of four with points that are no map's inliers.
    std::vector<float> m_modelX, m_modelY, m_seenX, m_seenY;
    int32_t m_positionCount = 0;
    affine_transformation m_bestAffine;
    affine_transformation m_candidateAffine;
    affine_transformation m_fittedAffine;
    homography m_homography;
    ls_minimizer2 m_minimizer;
    int32_t m_bestInlierCount = 0;
};

}  // namespace ZE
