/*
 * Copies, compares and sets by name the fields of a planar detector's record. Assign and IsEqual
 * both work through one tuple of references, so what is copied and what is compared cannot drift
 * apart. ApplyNamedParameters looks each incoming name up in a table of member pointers and lets
 * the pointer's type decide how the value is read. The two lists differ: the table reaches the
 * use-GPU flag and the plane size, which the tuple leaves alone.
 */
#include "Tracker/DOZ/Config/zePlanarDetectorParams.h"

#include <tuple>
#include <variant>

namespace ZE {

namespace {

using Params = zecPlanarDetectorParams;

// The fields that Assign copies and IsEqual compares.
template <typename P>
auto configurable(P& p) {
    // std::tie yields references, so assigning one such tuple to another writes straight into the
    // record's fields; the template parameter lets the same list serve a const source. A field
    // left out here is neither copied nor noticed as a difference.
    return std::tie(p.IsAutoInitKeyframe, p.use_debug_keyframe, p.shareable, p.Method, p.Features,
                    p.orientationAngleLimit, p.projectedAreaRatioLimit, p.modelImageMinWidthHeight, p.ImageName,
                    p.Keyframe, p.match_score_threshold, p.max_ransac_iterations, p.ransac_dist_threshold,
                    p.ransac_stop_support, p.min_support_affine, p.min_support_homography,
                    p.nb_iter_estimate_homography, p.non_linear_refine_threshold, p.min_view_rate, p.views_number,
                    p.use_bins_when_creating_model, p.nb_bins_when_creating_model, p.use_bins_when_detecting_pts,
                    p.noise_level, p.use_random_background, p.min_theta, p.max_theta, p.min_phi, p.max_phi,
                    p.min_scale1, p.max_scale1, p.min_scale2, p.max_scale2, p.use_orientation_correction,
                    p.sample_number_for_refining, p.max_keypoint_number, p.patch_size, p.yape_radius, p.tree_number,
                    p.test_per_tree, p.level_number_gausspyr, p.objectName, p.RectifyObjectNormal,
                    p.RemoveBadModelPoint, p.PercentToKeepGoodModelPoint);
}

// A double field set from a float value.
struct WidenedFloat {
    // The wrapper gives these fields a type of their own; as plain double pointers they would be
    // read as eight-byte doubles instead of four-byte floats.
    double Params::*field;
};

using Field = std::variant<bool Params::*, int32_t Params::*, uint32_t Params::*, float Params::*, double Params::*,
                           WidenedFloat>;

struct NamedField {
    const char* name;
    Field field;
};

// A name need not be spelled like its field: "method" sets Method and "rectifyObjectNormal" sets
// RectifyObjectNormal. The type of each pointer must be one of Field's alternatives.
const NamedField kNamedFields[] = {
    {"use_debug_keyframe", &Params::use_debug_keyframe},
    {"shareable", &Params::shareable},
    {"method", &Params::Method},
    {"useGpu", &Params::useGpu},
    {"orientationAngleLimit", WidenedFloat{&Params::orientationAngleLimit}},
    {"projectedAreaRatioLimit", WidenedFloat{&Params::projectedAreaRatioLimit}},
    {"planeWidth", &Params::planeWidth},
    {"planeHeight", &Params::planeHeight},
    {"modelImageMinWidthHeight", &Params::modelImageMinWidthHeight},
    {"match_score_threshold", &Params::match_score_threshold},
    {"max_ransac_iterations", &Params::max_ransac_iterations},
    {"ransac_dist_threshold", &Params::ransac_dist_threshold},
    {"ransac_stop_support", &Params::ransac_stop_support},
    {"min_support_affine", &Params::min_support_affine},
    {"min_support_homography", &Params::min_support_homography},
    {"nb_iter_estimate_homography", &Params::nb_iter_estimate_homography},
    {"non_linear_refine_threshold", &Params::non_linear_refine_threshold},
    {"min_view_rate", &Params::min_view_rate},
    {"views_number", &Params::views_number},
    {"use_bins_when_creating_model", &Params::use_bins_when_creating_model},
    {"use_bins_when_detecting_pts", &Params::use_bins_when_detecting_pts},
    {"noise_level", &Params::noise_level},
    {"use_random_background", &Params::use_random_background},
    {"min_theta", &Params::min_theta},
    {"max_theta", &Params::max_theta},
    {"min_phi", &Params::min_phi},
    {"max_phi", &Params::max_phi},
    {"min_scale1", &Params::min_scale1},
    {"max_scale1", &Params::max_scale1},
    {"min_scale2", &Params::min_scale2},
    {"max_scale2", &Params::max_scale2},
    {"use_orientation_correction", &Params::use_orientation_correction},
    {"sample_number_for_refining", &Params::sample_number_for_refining},
    {"max_keypoint_number", &Params::max_keypoint_number},
    {"patch_size", &Params::patch_size},
    {"yape_radius", &Params::yape_radius},
    {"tree_number", &Params::tree_number},
    {"level_number_gausspyr", &Params::level_number_gausspyr},
    {"rectifyObjectNormal", &Params::RectifyObjectNormal},
};

// The visitor that std::visit calls with the member pointer held by a Field; overload resolution
// then picks how the value is read.
struct Setter {
    Params& record;
    const zecDetecParamValue& value;

    // Any nonzero first byte counts as true; for bool fields this overload wins over the template.
    void operator()(bool Params::*field) const { record.*field = value.as<unsigned char>() != 0; }
    template <typename T>
    void operator()(T Params::*field) const {
        record.*field = value.as<T>();
    }
    void operator()(WidenedFloat widened) const { record.*widened.field = double(value.as<float>()); }
};

}  // namespace

void zecPlanarDetectorParams::Assign(const zecPlanarDetectorParams& other) {
    configurable(*this) = configurable(other);
}

bool zecPlanarDetectorParams::IsEqual(const zecPlanarDetectorParams& other) const {
    return configurable(*this) == configurable(other);
}

void zecPlanarDetectorParams::ApplyNamedParameters(const zeNamedDetecParams& parameters) {
    // Parameters are applied in order, so when a name comes twice the later value stays.
    for (const zesNamedDetecParam& parameter : parameters)
        for (const NamedField& named : kNamedFields)
            if (parameter.name == named.name) std::visit(Setter{*this, parameter.value}, named.field);
}

}  // namespace ZE
