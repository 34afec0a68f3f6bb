#pragma once
// The features face tracker: after the head, it looks for the two eyes and the
// mouth (the nose when the feature file gives equal mouth corners) inside the
// face, takes the distance from the eyes' spacing against the head mesh's, the
// roll from the line between the eyes, and fits the mesh's scale and position
// to the features.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "Tracker/Input/FaceTracking/zeFaceTrackingEngine.h"

namespace ZE {

class zecFaceOpenCVFeatures : public zecFaceTrackingEngine {
public:
    // Loads the feature's cascade; one that cannot be loaded is a fatal error (the tracker stays unready).
    void SetREyeClassifierName(const std::wstring& fileName) override;
    void SetLEyeClassifierName(const std::wstring& fileName) override;
    void SetMouthClassifierName(const std::wstring& fileName) override;
    void SetNoseClassifierName(const std::wstring& fileName) override;
    // Reads the mesh vertex numbers of the features; an empty name is a fatal error.
    bool SetIndicePointsFeatures(const std::wstring& fileName) override;

    // The head, then the eyes and the mouth or nose: true when all three were found in this call.
    bool Detect(const cv::Mat& frame, pymFaceExclusionList& exclusions) override;
    // The pose from the eyes and the fitted mesh; false without a mesh holding the
    // feature vertices or with both eyes in one column.
    bool ComputePose(pymProjectivePose& pose, zecMesh3D* mesh) override;
    // The head cascade and the cascades of the searched features are loaded.
    bool IsDetectorReady() const override;

    // Equal mouth corners in the feature file: the nose stands for the mouth.
    bool NoseMode() const { return rightMouth == leftMouth; }
    // The roll of the head from the right-eye point (a, b) and the left-eye point (c, d).
    static double EyeRoll(cv::Point right, cv::Point left);

    // Found features, in searched-picture pixels.
    cv::Point rightEyePoint, leftEyePoint, mouthPoint, nosePoint;
    bool rightEyeFound = false, leftEyeFound = false, mouthFound = false, noseFound = false;
    cv::Rect mouthRectangle, noseRectangle;
    // The roll of the last pose.
    double roll = 0.0;

    // Feature searches: step and neighbours; the eye regions start this far below the face's top.
    static constexpr double kFeatureStep = 1.2;
    static constexpr int32_t kFeatureNeighbours = 3;
    static constexpr int32_t kEyeDrop = 20;
    // A feature point that moves this far breaks the stable run.
    static constexpr int32_t kPointTolerance = 20;

private:
    struct Feature {
        cv::CascadeClassifier cascade;
        std::wstring path;
    };
    // Fatal error when it cannot be loaded.
    void LoadFeature(Feature& feature, const std::wstring& fileName);
    // The cascade's detections in the region (clipped to the picture), relative to the clipped region's corner.
    bool SearchRegion(Feature& feature, const cv::Rect& region, int32_t flags, cv::Rect& clipped);
    void SearchEye(Feature& feature, const cv::Rect& region, int32_t flags, cv::Point& point, bool& found);
    void SearchMouth(const cv::Rect& region);
    void SearchNose(const cv::Rect& region);
    bool FeatureVerticesIn(const zecMesh3D& mesh) const;
    // Fits the mesh's scale and the position (X, Y, Z) to the feature points.
    void FitHead(zecMesh3D& mesh, const zesFaceView& view, double position[3]);
    bool PointsKept() const;

    Feature m_rightEye, m_leftEye, m_mouth, m_nose;
    std::vector<cv::Rect> m_detections;
    // The eye centre last chosen, relative to its region (one for both eyes).
    cv::Point m_eyeCentre;
    cv::Point m_rightEyeReference, m_leftEyeReference, m_mouthReference, m_noseReference;
};

}  // namespace ZE
