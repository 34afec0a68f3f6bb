#pragma once
// Randomly warped views of a planar model image, as if the plane were seen
// from random directions and distances, and the training examples cut from
// them around the model points. All randomness comes from the process rand().

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/Common/Viewsets/example_generator.h"
#include "Tracker/Common/Viewsets/view_geometry.h"
#include "Tracker/ImageProcessing/pyramid_image.h"

namespace ZE {

class affine_image_generator : public example_generator {
public:
    static constexpr int32_t kBackgroundSize = 307189;
    static constexpr int32_t kOwnModelPointCapacity = 5000;
    // The grey value that marks what lies outside the region.
    static constexpr uint8_t kOutside = 128;

    affine_image_generator();
    ~affine_image_generator() override;

    // Stores the level and refills the background table.
    void set_noise_level(int32_t level);
    // The image (8-bit grey) becomes the model; the corners (top-left,
    // top-right, bottom-right, bottom-left) bound the region, the whole image
    // when x0 is negative. A negative view width makes views of the model's size.
    void set_model_image(const cv::Mat& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t x3, int32_t y3, int32_t viewWidth = -1, int32_t viewHeight = -1);
    // The whole image is the region, unmarked.
    void set_model_image_whole(const cv::Mat& image);

    void set_theta_range(float minimum, float maximum);
    void set_phi_range(float minimum, float maximum);
    void set_independent_scaling(float lambda1Min, float lambda1Max, float lambda2Min, float lambda2Max);
    // Scale pairs are drawn again until their product lies in [productMin, productMax].
    void set_product_bounded_scaling(float lambda1Min, float lambda1Max, float lambda2Min, float lambda2Max,
                                     float productMin, float productMax);
    void set_patch_size(int32_t size) { m_patchSize = size; }
    void set_level_count(int32_t count);
    void set_yape_radius(int32_t radius) { m_yapeRadius = radius; }
    void set_random_background(bool on) { m_randomBackground = on; }

    // Points owned by the caller, which must outlive their use here.
    void set_model_points(const model_point* points, int32_t count);
    // Back to the generator's own, empty buffer.
    void reset_model_points();
    // Appends to the own buffer; false when the generator uses the caller's
    // points or its buffer is full.
    bool add_model_point(float u, float v, float level, int32_t index);

    bool is_inside_region(float x, float y) const;

    void random_transform();
    void reset_transform();
    void render_view();
    void render_view_with_pyramid();
    cv::Point2f view_to_model(float x, float y) const;
    cv::Point2f model_to_view(float x, float y) const;

    std::vector<patch_view*> generate(bool orientation_correction,
                                      keypoint_orientation_corrector* corrector) override;
    void release_examples() override;

    const cv::Mat& model_image() const { return m_model; }
    const cv::Mat& marked_image() const { return m_marked; }
    const cv::Mat& view_image() const { return m_view; }
    const gradient_pyramid* view_pyramid() const { return m_pyramid.get(); }
    const cv::Matx23f& transform() const { return m_transform; }
    const model_point* model_points() const { return m_modelPoints; }
    int32_t model_point_count() const { return m_modelPointCount; }
    int32_t noise_level() const { return m_noiseLevel; }
    int32_t patch_size() const { return m_patchSize; }
    int32_t level_count() const { return m_levelCount; }
    int32_t yape_radius() const { return m_yapeRadius; }
    bool random_background() const { return m_randomBackground; }
    float theta_min() const { return m_ranges.theta_min; }
    float theta_max() const { return m_ranges.theta_max; }
    float phi_min() const { return m_ranges.phi_min; }
    float phi_max() const { return m_ranges.phi_max; }
    bool scale_mode() const { return m_ranges.product_bounded; }
    float lambda1_min() const { return m_ranges.lambda1_min; }
    float lambda1_max() const { return m_ranges.lambda1_max; }
    float lambda2_min() const { return m_ranges.lambda2_min; }
    float lambda2_max() const { return m_ranges.lambda2_max; }
    float lambda_product_min() const { return m_ranges.product_min; }
    float lambda_product_max() const { return m_ranges.product_max; }
    // x0 y0 x1 y1 x2 y2 x3 y3.
    const int32_t* region_corners() const { return m_corners; }

private:
    void fill_background_table();
    void set_corners_to_whole_image();
    void mark_region();
    void recreate_pyramid();

    std::vector<uint8_t> m_background;
    int32_t m_backgroundCursor = 0;
    cv::Mat m_model;
    cv::Mat m_marked;
    cv::Mat m_view;
    cv::Matx23f m_transform = cv::Matx23f::zeros();
    std::unique_ptr<gradient_pyramid> m_pyramid;
    std::vector<std::unique_ptr<patch_view>> m_examples;
    std::vector<model_point> m_ownModelPoints;
    const model_point* m_modelPoints = nullptr;
    int32_t m_modelPointCount = 0;
    bool m_randomBackground = false;
    int32_t m_noiseLevel = 20;
    int32_t m_yapeRadius = 3;
    int32_t m_patchSize = 32;
    int32_t m_levelCount = 3;
    view_deformation_ranges m_ranges;
    int32_t m_corners[8] = {};
};

}  // namespace ZE
