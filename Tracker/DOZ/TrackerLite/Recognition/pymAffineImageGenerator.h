#pragma once
// Training views of a model image for the light tracker's recognisers: a random
// affine deformation (rotation, direction of an anisotropic scaling, two scales)
// warps the model into a view, optionally blurred and with changed contrast,
// with the view's pyramid and the point maps between model and view. All
// randomness comes from the process-wide 15-bit generator.
//
// One centre convention holds for the warp and both point maps: view pixel
// (u, v) shows model point M (u - W/2, v - H/2) + (c, f), W/2 and H/2 in integer
// division, M the 2 x 2 part and (c, f) the translation of the view matrix.

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/Common/Viewsets/view_geometry.h"
#include "Tracker/ImageProcessing/zeImagePyramid.h"

namespace ZE {

// Model point of a view pixel (u, v), and its inverse, for a view of that size.
cv::Point2f pymViewToModel(const cv::Matx23f& view, cv::Size viewSize, float u, float v);
cv::Point2f pymModelToView(const cv::Matx23f& view, cv::Size viewSize, float x, float y);

class pymAffineImageGenerator {
public:
    static constexpr int32_t kNoiseTableSize = 307189;
    // What marks the model outside its region (true 128 values inside become 127).
    static constexpr uint8_t kOutside = 128;
    // What the views show where no model pixel lands.
    static constexpr uint8_t kEmpty = 255;

    pymAffineImageGenerator();
    virtual ~pymAffineImageGenerator();

    // Model and source of the warp become copies of the 8-bit grey image; the views
    // are viewWidth x viewHeight, or the model's size for a negative width. A
    // negative x0 makes the whole image the region.
    void SetModel(const cv::Mat& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  int32_t x3, int32_t y3, int32_t viewWidth, int32_t viewHeight);
    // Corners (x0, y0) .. (x3, y3) as top-left, top-right, bottom-right,
    // bottom-left: the source of the warp becomes the model marked outside the
    // rectangle strictly inside them.
    void SetRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
    bool IsInsideRegion(int32_t x, int32_t y) const;

    void SetThetaRange(float minimum, float maximum);
    void SetPhiRange(float minimum, float maximum);
    void SetLambdaRanges(float lambda1Min, float lambda1Max, float lambda2Min, float lambda2Max);
    // The same, and lambda1 * lambda2 must lie within [productMin, productMax].
    void SetLambdaRangesWithProduct(float lambda1Min, float lambda1Max, float lambda2Min, float lambda2Max,
                                    float productMin, float productMax);
    // The view pyramid's count of reduced levels.
    void SetLevels(int32_t levels);
    void SetPatchSize(int32_t size) { m_patchSize = size; }
    // Refills both noise tables: signed noise in [-a, a - 1] (none for a <= 0,
    // a capped at 128 to stay within a signed byte) and random bytes.
    void SetNoiseLevel(int32_t amplitude);
    // Frees both tables; AddNoise and ReplaceByNoise then change nothing.
    void ReleaseNoise();
    void SetRandomSmoothing(bool on) { m_randomSmoothing = on; }
    // Applied only together with random smoothing.
    void SetRandomContrast(bool on) { m_randomContrast = on; }
    // Views whose background (where no model pixel or only outside-region
    // pixels land) is random bytes instead of 255 and 128.
    void SetRandomBackground(bool on) { m_randomBackground = on; }

    // The view matrix of no rotation and no scaling about the model centre.
    void SetIdentity();
    void DrawRandomAffine();
    void RenderView();
    // RenderView, then the view pyramid recomputed.
    void GenerateView();

    cv::Point2f ModelToView(float x, float y) const;
    cv::Point2f ViewToModel(float u, float v) const;

    // Every pixel plus the next signed noise entries, clamped to 0..255.
    void AddNoise(cv::Mat& image);
    // Every pixel equal to the value takes the next random byte.
    void ReplaceByNoise(cv::Mat& image, uint8_t value);

    const cv::Mat& GetModel() const { return m_model; }
    const cv::Mat& GetProcessedModel() const { return m_processedModel; }
    const cv::Mat& GetView() const { return m_view; }
    zecImagePyramid* GetViewPyramid() const { return m_viewPyramid.get(); }
    const cv::Matx23f& GetViewMatrix() const { return m_viewMatrix; }
    int32_t GetNoiseLevel() const { return m_noiseLevel; }
    int32_t GetPatchSize() const { return m_patchSize; }
    int32_t GetLevels() const { return m_levels; }

private:
    // The next table index; past the end it restarts at 1 to 6.
    size_t NextNoiseIndex();

    std::vector<uint8_t> m_randomBytes;
    std::vector<int8_t> m_signedNoise;
    size_t m_tableIndex = 0;
    cv::Mat m_model;
    cv::Mat m_processedModel;
    cv::Mat m_view;
    cv::Matx23f m_viewMatrix = cv::Matx23f::eye();
    std::unique_ptr<zecImagePyramid> m_viewPyramid;
    bool m_randomBackground = false;
    bool m_randomSmoothing = false;
    bool m_randomContrast = false;
    int32_t m_noiseLevel = 20;
    int32_t m_patchSize = 32;
    int32_t m_levels = 3;
    view_deformation_ranges m_ranges;
    int32_t m_region[8] = {};
};

}  // namespace ZE
