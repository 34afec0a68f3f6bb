#pragma once
// The four face tracker kinds set up for the portrait's frames: the installed
// head cascade, a stable run of three calls, the frontal trackers' thresholds
// for a face of about 120 pixels, the features tracker with the eye
// and smile cascades and the head mesh's feature file.

#include <memory>
#include <string>

#include "Tracker/Input/FaceTracking/zeFaceOpenCVFeatures.h"
#include "Tracker/Input/FaceTracking/zeFaceOpenCVLearningFront.h"
#include "support/zeTestSupport.h"
#include "zeFaceTestPictures.h"

namespace ZE {
namespace test {

enum FaceKind { KIND_FRONT = 0, KIND_LEARNING_FRONT = 1, KIND_PLAIN = 2, KIND_FEATURES = 3 };

inline const char* kindName(int kind) {
    static const char* const names[] = {"frontal", "learning frontal", "plain", "features"};
    return names[kind];
}

inline std::unique_ptr<zecFaceTrackingEngine> faceEngine(int kind, const ScopedTempDir& dir) {
    std::unique_ptr<zecFaceTrackingEngine> engine;
    switch (kind) {
        case KIND_FRONT: engine = std::make_unique<zecFaceOpenCVFront>(); break;
        case KIND_LEARNING_FRONT: engine = std::make_unique<zecFaceOpenCVLearningFront>(); break;
        case KIND_PLAIN: engine = std::make_unique<zecFaceOpenCV>(); break;
        default: engine = std::make_unique<zecFaceOpenCVFeatures>(); break;
    }
    engine->engineType = kind;
    engine->LoadCascade(kHeadCascade);
    engine->stabilityFrames = 2;
    engine->faceSize = 180;
    engine->verticalAdjust = 0;
    engine->minFaceWidth = 60;
    engine->maxFaceWidth = 400;
    engine->orientationMode = 1;
    if (kind == KIND_FRONT || kind == KIND_LEARNING_FRONT) {
        // A face of about 120 pixels has some 25 corners of this quality in its
        // inner left half; all correlate with the mirrored right half when the
        // face's rectangle splits the face on its axis, some five when it misses
        // the axis by a pixel or two.
        engine->SetAcceptedPointsThreshold(4);
        engine->SetCorrelationThreshold(0.6);
        engine->SetIpQuality(0.02);
    }
    if (kind == KIND_FEATURES) {
        writeWholeFile(dir.file("features.txt"), kHeadFeatures);
        engine->SetREyeClassifierName(kEyeCascade);
        engine->SetLEyeClassifierName(kEyeCascade);
        engine->SetMouthClassifierName(kMouthCascade);
        engine->SetIndicePointsFeatures(dir.wfile("features.txt"));
    }
    return engine;
}

inline cv::Point2d faceCentre(const cv::Rect& face) {
    return cv::Point2d(face.x + face.width / 2, face.y + face.height / 2);
}

}  // namespace test
}  // namespace ZE
