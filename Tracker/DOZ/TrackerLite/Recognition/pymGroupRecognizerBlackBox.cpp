// Black-box mode of the group recogniser: models are the target's listed
// images, recognised through signatures of their points.

#include <iostream>

#include <opencv2/imgproc.hpp>

#include "Coeur/Image/zeImageManager.h"
#include "Coeur/System/zeFile.h"
#include "Tracker/DOZ/Config/zeTrackerSections.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupRecognizer.h"
#include "Tracker/DOZ/TrackerLite/pymHarrisDetector.h"

namespace ZE {

namespace {

// Prepares recognition from a target's listed images by one of two routes: stored signatures are
// loaded and the images added as models, or Harris points of the images are learnt and the results
// saved. LoadBlackBox picks the route once the dictionary is loaded and the target's settings sit
// in the members that both routes read. The classification work goes through virtual methods whose
// base versions only return a fixed value, so a derived recogniser has to supply it.
constexpr int kLoadGrey = 0;

}  // namespace

void pymGroupRecognizer::SetBlackBoxParameters(const zecTargetConfig& target) {
    const zecAutoInitializationConfig& autoInit = *target.GetAutoInitializationConfig();
    m_blackBox = true;
    m_nbFeatures = autoInit.bn_nbfeatures;
    m_nbLevels = autoInit.bn_nblevel;
    m_ratioBetweenLevels = autoInit.bn_ratiobtwlevel;
    m_maxLeaves = autoInit.bn_maxleaves;
    m_useKmeans = autoInit.bn_useKmean;
    m_branchFactor = autoInit.bn_branchFactor;
}

bool pymGroupRecognizer::LoadBlackBox(const zecTargetConfig& target, const std::wstring& dataFolder) {
    if (!LoadFernsFile(dataFolder + L"dictionnary" + L".bin")) return false;
    // Has to precede both routes, which read the level count and level ratio set here.
    SetBlackBoxParameters(target);
    const std::wstring signatureFile = dataFolder + L"signatures" + L".bin";
    const std::wstring indexFile = dataFolder + L"partitionTree" + L".bin";
    if (LoadSignatures(signatureFile)) {
        // The index can be rebuilt from the signatures alone, so a missing file costs one rebuild
        // and is then saved for the next start.
        if (!LoadIndex(indexFile)) {
            BuildIndex();
            SaveIndex(indexFile);
        }
        AddBlackBoxImages(target, dataFolder);
        return true;
    }
    return LearnBlackBoxFromImages(signatureFile, indexFile, target, dataFolder);
}

void pymGroupRecognizer::AddBlackBoxImages(const zecTargetConfig& target, const std::wstring& dataFolder) {
    const zecImageListConfig& list = *target.GetAutoInitializationConfig()->GetImageList();
    for (int32_t i = 0; i < list.childCount(); ++i) {
        const std::wstring name = dataFolder + list.GetImage(i)->FILENAME;
        cv::Mat image;
        if (!isFile(name) || !loadImage(name, image, kLoadGrey)) continue;
        if (i == 0) m_modelCount = 0;
        AddImageFrom(image, m_nbLevels, m_ratioBetweenLevels);
        m_currentImage.release();
    }
}

bool pymGroupRecognizer::LearnBlackBoxFromImages(const std::wstring& signatureFile, const std::wstring& indexFile,
                                                 const zecTargetConfig& target, const std::wstring& dataFolder) {
    const zecImageListConfig& list = *target.GetAutoInitializationConfig()->GetImageList();
    pymMatchObservationSet detected(200), accumulated(200);
    const int32_t imageCount = list.childCount();
    InitBlackBox(imageCount);
    m_modelCount = 0;
    std::cout << "[Black-Box] Detecting points on " << imageCount << " images" << std::endl;
    const double W = m_planeWidth, H = m_planeHeight;
    for (int32_t i = 0; i < imageCount; ++i) {
        cv::Mat image;
        if (!loadImage(dataFolder + list.GetImage(i)->FILENAME, image, kLoadGrey)) continue;
        pymHarrisDetector harris;
        harris.SetMaxFeatures(m_nbFeatures);
        // Collects the points of all levels of one image, so it is emptied per image and not per
        // level.
        accumulated.Clear();
        cv::Mat level = image.clone();
        for (int32_t L = 0; L < m_nbLevels; ++L) {
            const double s = double(image.cols) / level.cols;
            harris.DetectOnLevel(level, nullptr, detected, nullptr);
            for (int32_t k = 0; k < detected.Count(); ++k) {
                pymMatchObservation& point = accumulated.Add(detected[k]);
                point.level = L;
                // Level pixels become plane coordinates centred on the picture, X falling as u
                // grows. With a 640 pixel wide image and a 480 wide level, s is 4/3, so u = 120 is
                // a quarter of the width and X = W/2 - W/4 = W/4.
                point.X = W / 2 - (s * point.u / image.cols) * W;
                point.Y = (s * point.v / image.rows) * H - H / 2;
                point.Z = 1.0;
            }
            // Only the size comes from the previous level; the pixels are resampled from the full
            // image, so interpolation blur does not build up from level to level.
            cv::resize(image, level,
                       cv::Size(int32_t(level.cols * m_ratioBetweenLevels), int32_t(level.rows * m_ratioBetweenLevels)),
                       0, 0, cv::INTER_LINEAR);
        }
        cv::Mat smoothed;
        cv::GaussianBlur(image, smoothed, cv::Size(5, 5), 0);
        AddModelObservationsFrom(smoothed, accumulated, m_nbLevels, m_ratioBetweenLevels);
    }
    if (LearnBlackBox()) {
        BuildIndex();
        SaveSignatures(signatureFile);
        SaveIndex(indexFile);
    }
    return true;
}

}  // namespace ZE
