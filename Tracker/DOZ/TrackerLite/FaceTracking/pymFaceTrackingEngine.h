#pragma once
// The face engines of both trackers: the interface with the settings and state
// every engine shares and the steps they share (the turned frame, the Haar
// search, the choice of the face, the rectangle pose, the stability of the
// face); and the light tracker's pymFaceOpenCV, which finds the face with a Haar
// cascade and turns its rectangle into a head pose (a position from the face's
// size and place in the picture, viewing angles from that position).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "Tracker/DOZ/Config/zeTrackerSectionKeys.h"

namespace ZE {

class pymProjectivePose;
class zecMesh3D;

// Faces already taken by the engines of this frame; an empty rectangle is a free slot.
using pymFaceExclusionList = std::array<cv::Rect, 10>;

// The camera in the searched (turned) frame and the face seen through it: the
// centre of the face in camera coordinates and its viewing angles.
struct zesFaceView {
    double cx = 0.0, cy = 0.0, fx = 1.0, fy = 1.0;
    double X = 0.0, Y = 0.0, Z = 0.0;
    double yaw = 0.0, pitch = 0.0;
};

class pymFaceTrackingEngine {
public:
    enum State { STATE_LOST = 0, STATE_FOUND = 1, STATE_STABLE = 2, STATE_NEW = 3 };
    // The largest value: no limit.
    static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
    // A face that stays within these of the reference rectangle counts as the same.
    static constexpr int32_t kStablePositionTolerance = 19;
    static constexpr int32_t kStableSizeTolerance = 39;
    // The folder of the installed cascades.
    static constexpr const wchar_t* kCascadeFolder = L"/usr/share/opencv4/haarcascades/";
    // The head searches' minimum neighbours; the smallest window and the scale
    // step of the searches with fixed settings.
    static constexpr int32_t kMinNeighbours = 2;
    static constexpr int32_t kSmallestWindow = 60;
    static constexpr double kFixedStep = 1.2;

    pymFaceTrackingEngine() = default;
    virtual ~pymFaceTrackingEngine() = default;
    pymFaceTrackingEngine(const pymFaceTrackingEngine&) = delete;
    pymFaceTrackingEngine& operator=(const pymFaceTrackingEngine&) = delete;

    virtual bool ComputePose(pymProjectivePose& pose, zecMesh3D* mesh);
    virtual bool Detect(const cv::Mat& frame, pymFaceExclusionList& exclusions);
    virtual bool IsDetectorReady() const;
    virtual double GetModelScaleX() const { return 1.0; }
    virtual double GetModelScaleY() const { return 1.0; }
    virtual double GetModelScaleZ() const { return 1.0; }
    // The classifiers of the face parts and the feature point file (names kept).
    virtual void SetREyeClassifierName(const std::wstring& fileName) { rightEyeClassifier = fileName; }
    virtual void SetLEyeClassifierName(const std::wstring& fileName) { leftEyeClassifier = fileName; }
    virtual void SetMouthClassifierName(const std::wstring& fileName) { mouthClassifier = fileName; }
    virtual void SetNoseClassifierName(const std::wstring& fileName) { noseClassifier = fileName; }
    // Keeps the name and reads the file's feature point indices; false when it cannot.
    virtual bool SetIndicePointsFeatures(const std::wstring& fileName);
    virtual void SetAcceptedPointsThreshold(int32_t threshold) { acceptedPointsThreshold = threshold; }
    virtual void SetCorrelationThreshold(double threshold) { correlationThreshold = threshold; }
    virtual void SetIpQuality(double quality) { ipQuality = quality; }
    // The features of the last detection replace the array's content; their count.
    virtual int32_t GetFeatures(std::vector<int32_t>& features);

    // The light tracker's settings of the face section.
    void Configure(const zesFaceTrackingKeys& keys);

    // Keeps the name and loads the cascade; logs ERR_CONFIG_FILE when it cannot.
    // A bare name that is no file here is looked for in the cascade folder.
    void LoadCascade(const std::wstring& fileName);
    static std::wstring CascadePath(const std::wstring& fileName);
    bool CascadeLoaded() const { return !m_cascade.empty(); }

    // The widest face (the first of equal widths) wider than the minimum, and
    // narrower than widthLimit when that is above 0, whose centre lies in the head
    // window and in no excluded rectangle becomes the face and takes a free slot of
    // the list. None: the face counts as lost, false.
    bool SelectFace(const std::vector<cv::Rect>& faces, pymFaceExclusionList& exclusions, int32_t widthLimit = 0);

    // The frame as searched (turned by the image rotation); the frame itself for rotation 0.
    const cv::Mat& TurnedFrame() const { return m_searched; }

    // Feature point indices of the face model from a text of words: "Nose",
    // "CenterEye", "Lmouth", "Rmouth" each followed by one integer, "Reye" and
    // "Leye" by four; other words are skipped. False when the file cannot be
    // opened or a recognised word lacks an integer.
    bool ReadFeaturePointFile(const std::string& fileName);

    // Settings.
    std::wstring name;
    int32_t stabilityFrames = 5;
    int32_t minFaceWidth = 20;
    cv::Mat* companionImage = nullptr;  // not owned
    bool companionFlag = false;
    int32_t faceSize = 200;
    int32_t verticalAdjust = 0;
    int32_t imageRotation = 0;
    uint32_t headXMin = 0, headXMax = kNoLimit, headYMin = 0, headYMax = kNoLimit;
    int32_t orientationMode = zesFaceTrackingKeys::UNDEFINED_MODE;
    double fixedPitch = 0.0;  // degrees
    std::array<double, 3> angleOffsets{-CV_PI, 0.0, 0.0};
    // Haar search: the largest face searched (0: no limit) and the scale step between levels.
    int32_t maxFaceWidth = 0;
    double stepBetweenLevels = 1.2;
    // The full tracker's engine type (0 to 3).
    int32_t engineType = 0;
    std::wstring rightEyeClassifier, leftEyeClassifier, mouthClassifier, noseClassifier;
    std::wstring featurePointFile;
    int32_t acceptedPointsThreshold = 20;
    double correlationThreshold = 0.6;
    double ipQuality = 0.1;

    // State.
    int32_t state = STATE_NEW;
    cv::Rect face;
    int32_t stabilityCounter = 0;
    cv::Rect reference;

    // Feature point indices of the face model.
    int32_t nose = 0, centreEyes = 0, rightMouth = 0, leftMouth = 0;
    std::array<int32_t, 4> rightEye{}, leftEye{};

protected:
    // The picture turned by the image rotation into the destination; false for a rotation outside 0 to 3.
    bool Turn(const cv::Mat& source, cv::Mat& destination) const;
    // The frame turned by the image rotation becomes the searched picture; false when there is none.
    bool TurnFrame(const cv::Mat& frame);
    // The cascade's faces in the searched picture; false when the cascade is
    // missing, refuses the settings (a scale step of 1 or less) or finds nothing.
    bool SearchFaces(double step, int32_t neighbours, int32_t flags, cv::Size smallest, cv::Size largest = cv::Size());
    // The pose's camera taken into the searched picture.
    zesFaceView TurnedCamera(const pymProjectivePose& pose) const;
    // The face rectangle's centre at the distance Z, and its viewing angles by the orientation mode.
    void Locate(zesFaceView& view, double Z) const;
    // The pose of the head at (x, y, z) of the searched picture's camera, turned
    // back into the frame's orientation. The angle signs follow the view's X and Y;
    // exchangeQuarterAngles puts yaw first for the quarter turns; roll adds to the third angle.
    void SetTurnedPose(pymProjectivePose& pose, const zesFaceView& view, double x, double y, double z,
                       bool exchangeQuarterAngles, double roll) const;
    // Stability of the face against the reference rectangle (and pointsKept, the
    // caller's own still points): true once it has held for more than the stability frames.
    bool Stable(bool pointsKept = true);

    cv::CascadeClassifier m_cascade;
    std::vector<cv::Rect> m_faces;

private:
    bool Selectable(const cv::Rect& candidate, const pymFaceExclusionList& exclusions) const;

    cv::Mat m_turnedFrame;
    cv::Mat m_searched;
};

class pymFaceOpenCV : public pymFaceTrackingEngine {
public:
    // Searches the frame turned by the image rotation and selects among the faces
    // found; false when it shows none (nothing changes) or none is selected.
    bool Detect(const cv::Mat& frame, pymFaceExclusionList& exclusions) override;
    // The head pose of the face rectangle; true once the face has stayed in place
    // for more than the stability frames.
    bool ComputePose(pymProjectivePose& pose, zecMesh3D* mesh) override;
    bool IsDetectorReady() const override { return CascadeLoaded(); }

    const cv::Mat& TurnedCompanion() const { return m_turnedCompanion; }

private:
    void TurnCompanion();

    cv::Mat m_turnedCompanion;
};

}  // namespace ZE
