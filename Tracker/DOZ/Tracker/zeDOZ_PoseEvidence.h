#pragma once
// What speaks for a pose of a planar target: the two poses a plane's matches
// allow (the second one the flip about the plane, nearly as good at steep tilts
// and small sizes), the spread of the rotation the matches leave, and how well
// a thumbnail of the target's picture, sampled through the pose in the frame,
// correlates with the same thumbnail of its keyframe.

#include <cstdint>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"

namespace ZE {

class pymProjectivePose;

struct zesDOZ_PlanarSolution {
    cv::Matx33d R;
    cv::Vec3d t;
    double rms = 0.0;  // of the matches, pixels
};

class zeDOZ_PoseEvidence {
public:
    // Whether every match lies on the model plane z = 0.
    static bool OnModelPlane(const zecObservation2d3d* matches, int32_t count);
    // The two poses of matches on the model plane z = 0 under the pose's camera,
    // the better first; 0 when there are fewer than 4 matches, one lies off the
    // plane or the solver fails.
    static int32_t PlanarSolutions(const pymProjectivePose& camera, const zecObservation2d3d* matches,
                                   int32_t count, zesDOZ_PlanarSolution solutions[2]);
    // The standard deviation of the pose's rotation (degrees, the root of the
    // trace of its covariance) left by matches measured to one pixel.
    static double RotationDeviation(const pymProjectivePose& pose, const zecObservation2d3d* matches, int32_t count);
    // The angle between two rotations, degrees.
    static double AngleBetween(const cv::Matx33d& a, const cv::Matx33d& b);

    // Keeps the thumbnail of the plane (x in [-w/2, w/2], y in [-h/2, h/2], z = 0)
    // as the keyframe picture shows it under its pose.
    void SetReference(const cv::Mat& picture, const pymProjectivePose& pose, double width, double height);
    bool HasReference() const { return !m_reference.empty(); }
    // The zero-mean normalised correlation of the thumbnail seen in the grey frame
    // through R, t (model to camera, the camera of `camera`) with the reference's,
    // over the cells inside the frame; -1 when too few are.
    double PictureCorrelation(const pymProjectivePose& camera, const cv::Matx33d& R, const cv::Vec3d& t,
                              const cv::Mat& frame) const;

private:
    static constexpr int kColumns = 16, kRows = 12;
    // The average of n x n bilinear samples of each cell of the plane seen through
    // the projection, or false for a cell reaching outside the picture.
    void thumbnail(const cv::Mat& picture, const cv::Matx33d& homography, int n, double* values, bool* inside) const;

    double m_width = 0.0, m_height = 0.0;
    cv::Mat m_reference;  // kRows x kColumns, CV_64F
    cv::Mat m_referenceInside;
};

}  // namespace ZE
