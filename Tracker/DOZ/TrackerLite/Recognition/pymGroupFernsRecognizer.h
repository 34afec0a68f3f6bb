#pragma once
// The group recogniser that classifies frame keypoints with random ferns.
// Direct mode: every model point is a class, and a keypoint's best class above
// the probability threshold becomes its match. Black-box mode: the quantised
// class posteriors of a keypoint are its signature, matched to the nearest
// stored model observation through a kd-tree or a k-means partition tree.
// Every match votes for the model that owns the matched point.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/TrackerLite/Recognition/pymFerns.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupRecognizer.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymKdTree.h"

namespace cv {
namespace flann {
class Index;
}
}  // namespace cv

namespace ZE {

class pymScalePyramid;

class pymGroupFernsRecognizer : public pymGroupRecognizer {
public:
    static constexpr int32_t kRotatedSets = 32;
    static constexpr int32_t kQueryRows = 500;
    static constexpr float kLogFloor = -6.0f;
    // Format tags of the file header.
    static constexpr int32_t kTagUpright = 0x3035;
    static constexpr int32_t kTagRotationInvariant = 0x3243;
    static constexpr size_t kHeaderSize = 19;
    // The farthest a stored test may reach from its keypoint, in pixels.
    static constexpr int32_t kMaxTestReach = 1024;

    pymGroupFernsRecognizer();
    ~pymGroupFernsRecognizer() override;

    void SaveFerns(const std::wstring& path, bool overwrite) override;
    bool LoadFerns(const std::vector<char>& content) override;
    bool AddModelObservations(int32_t levels, double ratio) override;
    bool LearnBlackBox() override;
    bool InitBlackBox(int32_t imageCount) override;
    bool Recognize() override;
    bool RecognizeWithPartitionTree() override;
    bool AddImage(int32_t levels, double ratio) override;
    bool LoadSignatures(const std::wstring& path) override;
    bool SaveSignatures(const std::wstring& path) override;
    bool BuildIndex() override;
    bool LoadIndex(const std::wstring& path) override;
    bool SaveIndex(const std::wstring& path) override;
    bool TrainAndTest(bool save, const std::wstring* path) override;
    bool LoadFernsFile(const std::wstring& path) override;
    void MatchPoints() override;

    // The distributions block alone (no header) in a file of its own; false
    // (logged) when it cannot be written.
    bool SaveDistributions(const std::string& path) const;
    bool LoadDistributionsFile(const std::wstring& path);
    bool LoadDistributionsBuffer(const char* data, size_t size);

    // Ferns sets (1, or kRotatedSets when rotation-invariant) over K classes,
    // counts at their prior.
    bool CreateFerns(int32_t classCount, int32_t fernCount, int32_t testsPerFern, int32_t rangeMin, int32_t rangeMax);
    void FreeFerns();
    void InitCounts(int32_t prior);
    void ComputeDistributions();
    void BuildLogTable();

    // The summed log posteriors of a keypoint (level counted from 1, full
    // resolution) into the scores; false (scores zero) on the border.
    bool ComputeScores(const cv::Mat& level0, const zecPyramidLevels& levels, double angle, double x, double y,
                       double level);
    // The same on a black-box image's scale pyramid, its levels counted from 0.
    bool ComputeScoresOnLevels(const pymScalePyramid& pyramid, double angle, double x, double y, double level);
    // Best class of the keypoint into its record (class and score); -1 on the border.
    void ClassifyPoint(pymMatchObservation& keypoint);
    // The same over the classes of enabled models only.
    void ClassifyPointActive(pymMatchObservation& keypoint);
    // Best class over all ferns, -1 on the border.
    int32_t ClassifyForTest(const cv::Mat& level0, const zecPyramidLevels& levels, double angle, int32_t x,
                            int32_t y, int32_t level);

    // Training and testing on n generated views of the model set in the
    // generator; `points` are the model's points, their classes continuing
    // from firstClass.
    void TrainViews(pymMatchObservationSet& points, int32_t views);
    double TestViews(pymMatchObservationSet& points, int32_t firstClass, int32_t views, bool verbose, bool select);
    // Marks all but the (fraction x n) best-recognised points.
    void SelectBadPoints(const std::vector<int32_t>& correct, const std::vector<int32_t>& seen, int32_t firstClass);
    void RemoveBadPoints();

    void SetFernsUsed(int32_t count) { m_fernsUsed = count; }
    int32_t GetFernsUsed() const;
    int32_t GetClassCount() const { return m_classCount; }
    int32_t GetOrientationBins() const { return m_orientationBins; }
    bool AreFernsLoaded() const { return m_fernsLoaded; }
    bool IsRotationInvariant() const { return m_useOrientationCorrection; }
    void SetRotationInvariant(bool on) { m_useOrientationCorrection = on; }
    const pymFerns* GetFerns(int32_t set) const { return m_ferns.empty() ? nullptr : &m_ferns[size_t(set)]; }
    const std::vector<uint8_t>& GetDistributions() const { return m_distributions; }
    const std::vector<float>& GetScores() const { return m_scores; }
    float GetLogOf(uint8_t byte) const { return m_logTable[byte]; }
    const std::vector<uint8_t>& GetBadPointFlags() const { return m_badPoints; }
    const cv::Mat& GetModelSignatures() const { return m_modelSignatures; }
    const pymMatchObservationSet* GetModelObservations() const { return m_modelObservations.get(); }
    int32_t GetKeypointsParam() const { return m_keypointsParam; }
    int32_t GetFernCountParam() const { return m_fernCountParam; }
    int32_t GetTestsPerFernParam() const { return m_testsPerFernParam; }
    void SetUseKmeans(bool on) { m_useKmeans = on; }
    void SetBlackBox(bool on) { m_blackBox = on; }
    void SetMaxLeaves(int32_t leaves) { m_maxLeaves = leaves; }
    // The orientation bin of an angle in radians.
    int32_t OrientationBin(double angle) const;

private:
    struct ParsedDistributions;
    struct ParsedFerns;
    bool ParseFernsFile(const char* data, size_t size, ParsedFerns& parsed) const;
    bool ParseDistributions(const char*& cursor, const char* end, bool rotationInvariant, int32_t classCount,
                            ParsedDistributions& parsed) const;
    void CommitDistributions(ParsedDistributions& parsed, const char* loadingLine);
    std::string DistributionsBlock() const;
    std::string FileHeader() const;
    const zecPyramidLevels& CurrentLevels() const;
    bool ScoreLeaves(const int32_t* leaves);
    void ClassifyWithin(pymMatchObservation& keypoint, bool enabledOnly);
    const int32_t* DropKeypoint(const cv::Mat& level0, const zecPyramidLevels& levels, double angle, double x,
                                double y, double level);
    pymMatchObservation* ModelPointOfClass(int32_t cls);
    int32_t ModelOfClass(int32_t cls) const;
    void RenumberClasses();
    void SetGeneratorToModel(int32_t model);
    void RemoveDuplicatesAcrossModels();
    // The scores quantised to bytes: 0 for a log posterior of 0, 255 for the floor on every fern.
    void SignRow(uint8_t* row) const;
    bool SignFrame();
    bool StartVote();
    void Vote(int32_t query, int32_t observation, double distance);
    bool FinishVote(bool searched);
    int32_t PartitionBranching() const;
    void PreparePartitionData();
    void CreatePartitionTree();
    void CreateKdTree();
    void EnsureQueryRows(int32_t rows);
    void RebuildRotatedSets();

    std::vector<uint8_t> m_badPoints;
    bool m_fernsLoaded = false;
    int32_t m_keypointsParam = 0;
    int32_t m_fernCountParam = 0;
    int32_t m_testsPerFernParam = 0;
    std::array<float, 256> m_logTable{};
    std::vector<pymFerns> m_ferns;
    int32_t m_classCount = 0;
    int32_t m_orientationBins = 1;
    // 32-bit counts: a class may see more than 32,767 training samples.
    std::vector<int32_t> m_leafCounts;
    std::vector<uint8_t> m_distributions;
    int32_t m_fernStride = 0;
    std::vector<int32_t> m_classSamples;
    int32_t m_prior = 1;
    int32_t m_fernsUsed = -1;
    std::vector<float> m_scores;
    std::unique_ptr<CvFeatureTree> m_kdTree;
    std::unique_ptr<cv::flann::Index> m_partitionTree;
    cv::Mat m_partitionData;
    std::unique_ptr<pymMatchObservationSet> m_pendingObservations;
    cv::Mat m_modelSignatures;
    cv::Mat m_querySignatures;
    cv::Mat m_queryResults;
    cv::Mat m_queryDistances;
    cv::Mat m_queryRow, m_queryIndex, m_queryDistance;
    int32_t m_imageCapacity = 0;
    // Black-box state the base leaves to this class.
    std::unique_ptr<pymMatchObservationSet> m_modelObservations;
    std::vector<std::unique_ptr<pymScalePyramid>> m_imagePyramids;
    std::vector<int32_t> m_bestQuery;
    std::vector<double> m_bestDistance;
    std::vector<uint8_t> m_queryScored;
    // The levels of a frame given without its pyramid: none.
    zecPyramidLevels m_noLevels;
    // The larger scales of the view ranges in force, for the views' size.
    float m_viewScaleMax1 = 1.0f, m_viewScaleMax2 = 1.0f;
};

}  // namespace ZE
