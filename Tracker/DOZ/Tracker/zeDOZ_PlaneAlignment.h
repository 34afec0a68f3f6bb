#pragma once
// A planar target's template aligned with a grey frame by a homography
// (inverse-compositional Gauss-Newton on intensities brought to zero mean and
// unit spread, the template's mean and own direction taken out of its
// steepest-descent rows, so the frame's gain and offset do not matter; the
// zero-mean normalised correlation its score), and the plane's pose from the
// aligned homography: the nearer of the plane's two poses to the prediction.
// Its buffers only grow: a followed target costs no allocation.

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

namespace ZE {

class pymProjectivePose;

class zeDOZ_PlaneAlignment {
public:
    // Starts a template whose pixels lie within `half` of (cx, cy), template pixels.
    void Begin(double cx, double cy, double half);
    // A template pixel: its place, value and gradient (per template pixel).
    void Add(float x, float y, float value, float gx, float gy) { m_samples.push_back({x, y, value, {gx, gy}}); }
    // Normalises the template and factors its Gauss-Newton matrix; false when it has
    // fewer than `fewest` pixels, its values spread less than `flatSpread` (standard
    // deviation, grey levels) or it does not pin a homography down.
    bool Prepare(size_t fewest, double flatSpread);
    size_t SampleCount() const { return m_samples.size(); }

    // At most `iterations` Gauss-Newton steps from `warp` (template pixels to frame
    // pixels), ending at a step that moves no corner of the template `settledStep`
    // template pixels; the correlation at the end into GetScore(). False when the warp
    // folds or leaves the frame, the frame is flat where the template lands, or less
    // than `insideShare` of the template lands in the frame.
    bool Align(const cv::Mat& frame, int iterations, double settledStep, double insideShare, cv::Matx33d& warp);
    double GetScore() const { return m_score; }

    // The point (x, y) taken through the homography H.
    static cv::Vec2d Applied(const cv::Matx33d& H, double x, double y) {
        const double w = H(2, 0) * x + H(2, 1) * y + H(2, 2);
        return cv::Vec2d((H(0, 0) * x + H(0, 1) * y + H(0, 2)) / w, (H(1, 0) * x + H(1, 1) * y + H(1, 2)) / w);
    }
    // The pinhole matrix of the pose's camera.
    static cv::Matx33d CameraMatrix(const pymProjectivePose& camera);
    // The homography taking the plane's points (x, y, 1) to the image pixels of
    // `camera` placed at R, t; at the pose's own rotation and translation.
    static cv::Matx33d PlaneToImage(const pymProjectivePose& camera, const cv::Matx33d& R, const cv::Vec3d& t);
    static cv::Matx33d PlaneToImage(const pymProjectivePose& pose);
    // The pose of the plane (x in [-w/2, w/2], y in [-h/2, h/2], z = 0) whose view
    // under the camera of `predicted` is nearest `H` (plane points to its pixels): of
    // the plane's two poses, the one whose rotation is nearer `predicted`'s, into `out`.
    // False when the plane lies behind the camera or the other pose is not `margin`
    // degrees farther from the prediction.
    static bool PoseOf(const pymProjectivePose& predicted, const cv::Matx33d& H, double width, double height,
                       double margin, pymProjectivePose& out);

private:
    // A template pixel: its place, its normalised value and its steepest-descent row
    // (its gradient until prepared).
    struct Sample {
        float x, y, value;
        float descent[8];
    };
    // The frame's values under `warp` against the template: into `b` the step's right
    // side, and the correlation; false when too few land in the frame or it is flat there.
    bool measure(const cv::Mat& frame, const cv::Matx33d& warp, double insideShare, double b[8]);

    std::vector<Sample> m_samples;
    double m_cholesky[8][8] = {};
    // The template's normalised frame: its middle and half its side, template pixels.
    double m_cx = 0.0, m_cy = 0.0, m_scale = 1.0;
    double m_score = 0.0;
};

}  // namespace ZE
