#pragma once
// The light tracker's recogniser of one group of planar models: it keeps each
// model's picture, detector settings and run-time keyframe with its model
// points, chooses the most stable points of each model in generated views,
// and on a frame turns the matches that the classification step (a derived
// class) wrote into a camera pose by P3P-RANSAC.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Config/zePlanarDetectorParams.h"
#include "Tracker/DOZ/Minimizer/zeP3PSolver.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymAffineImageGenerator.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymPyrPointsDetector.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {

class zecMesh3D;
class zecTargetConfig;
class zecVoxelOBBTreeMesh;

constexpr int32_t HARD_MAX_MODELS_PER_GROUP = 30;
constexpr int32_t HARD_MAX_DETECTED_PTS = 200000;

// A frame point and the model point it was matched to.
struct pymGroupMatch {
    pymMatchObservation* frame = nullptr;
    pymMatchObservation* model = nullptr;  // null: no match
    float score = 0.0f;
    uint8_t inlier = 0;
};

class pymGroupRecognizer {
public:
    static constexpr double kDefaultMergeRadius = 1.5;
    static constexpr int32_t kDefaultWantedCells = 30;

    pymGroupRecognizer();
    pymGroupRecognizer(const pymGroupRecognizer&) = delete;
    pymGroupRecognizer& operator=(const pymGroupRecognizer&) = delete;
    virtual ~pymGroupRecognizer();

    // The classification and its files, replaced by the ferns recogniser.
    virtual void SaveFerns(const std::wstring& /*path*/, bool /*overwrite*/) {}
    virtual bool LoadFerns(const std::vector<char>& /*content*/) { return false; }
    virtual bool AddModelObservations(int32_t /*levels*/, double /*ratio*/) { return false; }
    virtual bool LearnBlackBox() { return false; }
    virtual bool InitBlackBox(int32_t /*imageCount*/) { return false; }
    virtual bool Recognize() { return false; }
    virtual bool RecognizeWithPartitionTree() { return false; }
    virtual bool AddImage(int32_t /*levels*/, double /*ratio*/) { return false; }
    virtual bool LoadSignatures(const std::wstring& /*path*/) { return false; }
    virtual bool SaveSignatures(const std::wstring& /*path*/) { return false; }
    virtual bool BuildIndex() { return false; }
    virtual bool LoadIndex(const std::wstring& /*path*/) { return false; }
    virtual bool SaveIndex(const std::wstring& /*path*/) { return false; }
    virtual bool TrainAndTest(bool /*save*/, const std::wstring* /*path*/) { return true; }
    virtual bool LoadFernsFile(const std::wstring& /*path*/) { return true; }
    // Fills all matches, the vote counts and the selected match count.
    virtual void MatchPoints() {}

    // Loads or trains the group of auto-init keyframes `group` of the target;
    // false when training failed. The prefix and folder may be absent.
    bool BuildGroup(const zecTargetConfig& target, zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree, int32_t group,
                    const std::wstring* prefix, const std::wstring* dataFolder, const zesCameraBaseParameters& camera);
    // The models' pictures (fronto-parallel renderings of their planes, or the
    // keyframe pictures); sets the model count and returns the index of the
    // group's first keyframe.
    int32_t PrepareModelImages(const zecTargetConfig& target, int32_t group);
    // Model points of every run-time keyframe on the mesh (their plane meshes
    // without one), their grids and quadrants; the model pictures are released.
    void FinishModelKeyframes(zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree);

    // The black-box dictionary of the data folder with its signatures and
    // index, learnt from the target's images when the signatures are missing;
    // false without a dictionary.
    bool LoadBlackBox(const zecTargetConfig& target, const std::wstring& dataFolder);
    // Black-box mode and the black-box settings of the target.
    void SetBlackBoxParameters(const zecTargetConfig& target);
    // Every listed image of the target found in the folder, as a model.
    void AddBlackBoxImages(const zecTargetConfig& target, const std::wstring& dataFolder);
    // Harris points of every listed image on every level, given as model
    // observations, then learnt, indexed and saved.
    bool LearnBlackBoxFromImages(const std::wstring& signatureFile, const std::wstring& indexFile,
                                 const zecTargetConfig& target, const std::wstring& dataFolder);

    void SetCameraParameters(const zesScaledCameraParameters& camera);
    void CreateSolvers();
    zeDOZ_Keyframe* GetModelKeyframe(int32_t model) const;

    void AddImageFrom(const cv::Mat& image, int32_t levels, double ratio);
    void AddModelObservationsFrom(const cv::Mat& image, pymMatchObservationSet& observations, int32_t levels,
                                  double ratio);

    // Chooses up to maxPoints points of the model that its detector finds most
    // often in `views` views and appends them to its keyframe as model points.
    void DetermineMostStablePoints(int32_t model, int32_t maxPoints, int32_t views);

    // Whether one of the models is in the frame; the pose and the inliers are
    // then those of the recognised model.
    bool Detect(const cv::Mat& image, const zecPyramidLevels* pyramid, pymMatchObservationSet* observations,
                bool show, int32_t group);
    // The pose of the last successful Detect; false (nothing written) when the
    // last Detect found nothing.
    bool GetPose(double R[9], double t[3]) const;
    // The inlier matches written into their frame points.
    void ApplyInliers();

    // A model added by hand (what BuildGroup does per keyframe): its picture,
    // settings and run-time keyframe.
    void AddModel(const cv::Mat& picture, const zecPlanarDetectorParams& params,
                  std::unique_ptr<zeDOZ_Keyframe> keyframe);
    pymAffineImageGenerator& GetViewGenerator() { return *m_viewGenerator; }
    const cv::Mat& GetModelImage(int32_t model) const { return m_modelImages[size_t(model)]; }
    const zecPlanarDetectorParams& GetModelParams(int32_t model) const { return *m_modelParams[size_t(model)]; }
    int32_t GetModelCount() const { return m_modelCount; }
    int32_t GetRecognizedModel() const { return m_recognizedModel; }
    int32_t GetBestVoteCount() const { return m_bestVoteCount; }
    int32_t GetBestInlierCount() const { return m_bestInlierCount; }
    int32_t GetSelectedMatchCount() const { return m_selectedMatchCount; }
    const pymGroupMatch& GetSelectedMatch(int32_t i) const { return m_selectedMatches[size_t(i)]; }
    int32_t GetPointOffset() const { return m_pointOffset; }
    int32_t GetModelPointEnd(int32_t model) const { return m_modelPointEnds[size_t(model)]; }
    bool IsModelEnabled(int32_t model) const { return m_modelEnabled[size_t(model)]; }
    void SetModelEnabled(int32_t model, bool enabled) { m_modelEnabled[size_t(model)] = enabled; }
    bool IsTrained() const { return m_trained; }
    bool IsBlackBox() const { return m_blackBox; }
    bool HasFound() const { return m_found; }
    double GetPlaneWidth() const { return m_planeWidth; }
    double GetPlaneHeight() const { return m_planeHeight; }

protected:
    // The debug view of the matches; the base draws them on the recognised
    // model's keyframe picture.
    virtual void ShowMatches(int32_t group);
    // The frame above the model picture (resized to the frame), each selected
    // match a line between them; scaleOfLevel takes a model point's level to
    // the model picture.
    void DrawMatchView(const cv::Mat& modelImage, const std::function<double(double)>& scaleOfLevel,
                       int32_t group) const;
    // Four picks from the selected matches: the best-scoring first, random ones after.
    bool takeBestFour(int32_t picks[4]) const;
    bool drawRandomFour(int32_t picks[4]) const;
    // Inliers of the selected matches under the pose, with model m's threshold.
    int32_t countInliers(const zecPlanarDetectorParams& params, const double R[9], const double t[3]);
    // P3P-RANSAC over the selected matches with these limits; true (and the
    // model recognised) when accepted.
    bool searchPose(const zecPlanarDetectorParams& params, int32_t model);
    // The best pose fitted by least squares to its inliers, as long as that
    // keeps at least as many; returns the inlier count, the inliers marked.
    int32_t refineOnInliers(const zecPlanarDetectorParams& params);
    bool votedPoseSearch();
    bool blackBoxPoseSearch();
    static void markInlier(pymGroupMatch& match);

    std::vector<cv::Mat> m_modelImages;
    bool m_blackBox = false;
    int32_t m_borderCrop = 0;
    int32_t m_nbFeatures = 120;
    int32_t m_nbLevels = 3;
    double m_ratioBetweenLevels = 0.75;
    int32_t m_maxLeaves = 250;
    bool m_useKmeans = false;
    int32_t m_branchFactor = -1;
    double m_mergeRadius[HARD_MAX_MODELS_PER_GROUP];
    int32_t m_sampleNumberForRefining = 1000;
    std::vector<std::unique_ptr<zecPlanarDetectorParams>> m_modelParams;
    std::unique_ptr<pymPyrPointsDetector> m_pointDetector;
    cv::Mat m_currentImage;
    const zecPyramidLevels* m_currentPyramid = nullptr;
    int32_t m_frameObservationCount = 0;
    pymMatchObservationSet* m_frameObservations = nullptr;
    int32_t m_selectedMatchCount = 0;
    std::vector<pymGroupMatch> m_allMatches;
    std::vector<pymGroupMatch> m_selectedMatches;
    pymProjectivePose m_pose;
    zesScaledCameraParameters m_intrinsics;
    bool m_found = false;
    int32_t m_bestInlierCount = 0;
    int32_t m_bestVoteCount = 0;
    int32_t m_votedModel = 0;
    std::unique_ptr<zecP3PSolver> m_p3p;
    std::unique_ptr<pymAffineImageGenerator> m_viewGenerator;
    bool m_useOrientationCorrection = true;
    bool m_trained = false;
    int32_t m_pointOffset = 0;
    int32_t m_modelCount = 0;
    zesCameraBaseParameters m_camera;
    int32_t m_patchSize = 32;
    std::vector<uint32_t> m_voteCounts;
    int32_t m_recognizedModel = -1;
    double m_planeWidth = 0.0, m_planeHeight = 0.0;
    zecMesh3D* m_targetMesh = nullptr;
    zecVoxelOBBTreeMesh* m_targetTree = nullptr;
    double m_orientationAngleLimit = -1.0;
    bool m_rectifyObjectNormal = false;
    std::vector<std::unique_ptr<zeDOZ_Keyframe>> m_keyframes;
    std::vector<int32_t> m_modelPointEnds;
    std::vector<bool> m_modelEnabled;
    int32_t m_wantedCells[HARD_MAX_MODELS_PER_GROUP];
    double m_bestRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double m_bestTranslation[3] = {0, 0, 0};
    // The four best-scoring matches of the last search.
    int32_t m_bestFour[4] = {-1, -1, -1, -1};
    // Scratch of the pose refinement, kept between frames.
    std::vector<cv::Point2d> m_refineImage;
    std::vector<cv::Point3d> m_refineModel;
};

}  // namespace ZE
