#pragma once
// Frames of a face for the face tracker tests: the astronaut portrait that
// scikit-image ships (python3-skimage), its face placed, turned in the picture
// and turned aside in a 320 x 240 grey frame (or its mirror-symmetric form); and a small head mesh whose
// feature vertices match the feature file below.

#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {
namespace test {

constexpr const char* kFacePortrait = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr const wchar_t* kHeadCascade = L"haarcascade_frontalface_alt2.xml";
constexpr const wchar_t* kEyeCascade = L"haarcascade_eye.xml";
constexpr const wchar_t* kMouthCascade = L"haarcascade_smile.xml";
// The face's centre in the portrait, and the frame's size and centre.
const cv::Point2d kPortraitFace(223, 114);
const cv::Size kFrameSize(320, 240);
const cv::Point2d kFrameCentre(160, 120);

inline const cv::Mat& facePortrait() {
    static const cv::Mat portrait = cv::imread(kFacePortrait, cv::IMREAD_GRAYSCALE);
    return portrait;
}

// The portrait with the face's left half (as seen) mirrored onto its right half:
// a frontal face as symmetric as a face can be.
inline const cv::Mat& symmetricFacePortrait() {
    static const cv::Mat portrait = [] {
        cv::Mat mirrored = facePortrait().clone();
        const int axis = int(kPortraitFace.x), reach = 150;
        cv::flip(facePortrait().colRange(axis - reach, axis), mirrored.colRange(axis, axis + reach), 1);
        return mirrored;
    }();
    return portrait;
}

// The face of the portrait scaled by `scale` with its centre at the frame's centre moved by
// (dx, dy), turned counter-clockwise (as seen) by roll degrees and aside (about
// the vertical line through its centre) by yaw degrees.
inline cv::Mat faceFrame(double dx, double dy, double roll = 0.0, double yaw = 0.0, double scale = 1.2,
                         const cv::Mat& portrait = facePortrait()) {
    const cv::Point2d at = kFrameCentre + cv::Point2d(dx, dy);
    cv::Mat M = cv::getRotationMatrix2D(kPortraitFace, roll, scale);
    M.at<double>(0, 2) += at.x - kPortraitFace.x;
    M.at<double>(1, 2) += at.y - kPortraitFace.y;
    cv::Mat frame;
    cv::warpAffine(portrait, frame, M, kFrameSize, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    if (yaw == 0.0) return frame;
    const double t = yaw * CV_PI / 180.0, f = 300.0;
    cv::Point2f from[4], to[4];
    const cv::Point2f corners[4] = {{0, 0}, {319, 0}, {319, 239}, {0, 239}};
    for (int k = 0; k < 4; ++k) {
        from[k] = corners[k];
        const double X = corners[k].x - at.x, Y = corners[k].y - at.y, d = f + X * std::sin(t);
        to[k] = cv::Point2f(float(at.x + f * X * std::cos(t) / d), float(at.y + f * Y / d));
    }
    cv::Mat turned;
    cv::warpPerspective(frame, turned, cv::getPerspectiveTransform(from, to), kFrameSize, cv::INTER_LINEAR,
                        cv::BORDER_REPLICATE);
    return turned;
}

// The camera of the frames: 320 x 240, principal point at the centre, focal 400.
inline pymProjectivePose faceCamera() {
    zesCameraBaseParameters parameters;
    parameters.width = kFrameSize.width;
    parameters.height = kFrameSize.height;
    parameters.px = kFrameCentre.x;
    parameters.py = kFrameCentre.y;
    parameters.fx = parameters.fy = 400.0;
    pymProjectivePose pose;
    pose.SetCameraParameters(parameters);
    return pose;
}

// Where the pose's translation falls in the frame.
inline cv::Point2d projectedPosition(const pymProjectivePose& pose) {
    const double* t = pose.Translation();
    return cv::Point2d(pose.Fx() * t[0] / t[2] + pose.Cx(), pose.Fy() * t[1] / t[2] + pose.Cy());
}

// Eyes 64 apart (four vertices each), nose, mouth corners; y up, the face towards +z.
inline zecMesh3D headMesh() {
    const double v[11][3] = {{-36, 35, 0}, {-28, 35, 0}, {-32, 39, 0}, {-32, 31, 0}, {28, 35, 0}, {36, 35, 0},
                             {32, 39, 0},  {32, 31, 0},  {0, 0, 25},   {-22, -40, 0}, {22, -40, 0}};
    zecMesh3D mesh(11, 0, 0);
    for (uint32_t k = 0; k < 11; ++k) mesh.setVertex(k, v[k][0], v[k][1], v[k][2]);
    return mesh;
}
constexpr const char* kHeadFeatures = "Reye 0 1 2 3\nLeye 4 5 6 7\nNose 8\nRmouth 9 Lmouth 10\nCenterEye 8\n";

}  // namespace test
}  // namespace ZE
