#include "Tracker/DOZ/Config/zePlanarDetectorParams.h"

#include <tuple>

namespace ZE {

namespace {

auto fields(const zecPlanarDetectorParams& p) {
    return std::tie(p.IsAutoInitKeyframe, p.ImageName, p.Keyframe, p.objectName, p.modelImageMinWidthHeight, p.Method,
                    p.match_score_threshold, p.max_ransac_iterations, p.ransac_dist_threshold, p.ransac_stop_support,
                    p.min_support_affine, p.min_support_homography, p.nb_iter_estimate_homography,
                    p.non_linear_refine_threshold, p.min_view_rate, p.views_number, p.max_keypoint_number, p.patch_size,
                    p.tree_number, p.test_per_tree, p.Features, p.yape_radius, p.level_number_gausspyr, p.noise_level,
                    p.min_theta, p.max_theta, p.min_phi, p.max_phi, p.min_scale1, p.max_scale1, p.min_scale2,
                    p.max_scale2, p.sample_number_for_refining, p.orientationAngleLimit, p.projectedAreaRatioLimit,
                    p.shareable, p.use_bins_when_creating_model, p.nb_bins_when_creating_model,
                    p.use_bins_when_detecting_pts, p.use_random_background, p.use_orientation_correction,
                    p.RectifyObjectNormal, p.RemoveBadModelPoint, p.PercentToKeepGoodModelPoint);
}

}  // namespace

bool zecPlanarDetectorParams::operator==(const zecPlanarDetectorParams& other) const {
    return fields(*this) == fields(other);
}

}  // namespace ZE
