/*
 * Finds a face with an OpenCV cascade and estimates the head's pose from the face rectangle alone.
 * Detect turns the frame by imageRotation, searches it and keeps the widest permitted rectangle in
 * face. ComputePose then derives depth from that rectangle's width, using the turned picture's
 * camera, and rotates the result back to the unturned frame. It needs a successful Detect first,
 * because it divides by face.width. Stable finally checks that the face has stayed near a
 * reference.
 */
#include "Tracker/DOZ/TrackerLite/FaceTracking/pymFaceTrackingEngine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <tuple>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFile.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

bool pymFaceTrackingEngine::ComputePose(pymProjectivePose&, zecMesh3D*) { return false; }

bool pymFaceTrackingEngine::Detect(const cv::Mat&, pymFaceExclusionList&) { return false; }

bool pymFaceTrackingEngine::IsDetectorReady() const { return false; }

void pymFaceTrackingEngine::Configure(const zesFaceTrackingKeys& keys) {
    stabilityFrames = keys.newInitDelay;
    minFaceWidth = int32_t(keys.MinFaceSize);
    faceSize = keys.faceScaleFactor;
    verticalAdjust = keys.faceZAdjust;
    imageRotation = int32_t(keys.faceImageRotate);
    headXMin = keys.faceHeadPosXMin;
    headXMax = keys.faceHeadPosXMax;
    headYMin = keys.faceHeadPosYMin;
    headYMax = keys.faceHeadPosYMax;
    orientationMode = keys.faceOrientationMode;
    fixedPitch = keys.faceFixedPitch;
}

bool pymFaceTrackingEngine::SetIndicePointsFeatures(const std::wstring& fileName) {
    featurePointFile = fileName;
    return ReadFeaturePointFile(wideToUtf8(fileName));
}

int32_t pymFaceTrackingEngine::GetFeatures(std::vector<int32_t>& features) {
    features.clear();
    return 0;
}

// Reads keywords followed by indices, such as "Reye 1 2 3 4"; unknown words are skipped and absent
// keywords are no error. After a failure, indices already read stay changed.
bool pymFaceTrackingEngine::ReadFeaturePointFile(const std::string& fileName) {
    FILE* file = std::fopen(resolvePath(utf8ToWide(fileName)).c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    const auto readIndices = [file](int32_t* indices, int32_t count) {
        for (int32_t k = 0; k < count; ++k) {
            if (std::fscanf(file, "%d", &indices[k]) != 1) {
                return false;
            }
        }
        return true;
    };
    bool complete = true;
    char word[201];
    while (complete && std::fscanf(file, "%200s", word) == 1) {
        if (std::strcmp(word, "Nose") == 0) {
            complete = readIndices(&nose, 1);
        } else if (std::strcmp(word, "CenterEye") == 0) {
            complete = readIndices(&centreEyes, 1);
        } else if (std::strcmp(word, "Lmouth") == 0) {
            complete = readIndices(&leftMouth, 1);
        } else if (std::strcmp(word, "Rmouth") == 0) {
            complete = readIndices(&rightMouth, 1);
        } else if (std::strcmp(word, "Reye") == 0) {
            complete = readIndices(rightEye.data(), 4);
        } else if (std::strcmp(word, "Leye") == 0) {
            complete = readIndices(leftEye.data(), 4);
        }
    }
    std::fclose(file);
    return complete;
}

// An existing file, or a name with a slash or backslash, is used as given; only a bare name that
// is not found gets the cascade folder.
std::wstring pymFaceTrackingEngine::CascadePath(const std::wstring& fileName) {
    if (isFile(fileName) || fileName.find_first_of(L"/\\") != std::wstring::npos) return fileName;
    return kCascadeFolder + fileName;
}

void pymFaceTrackingEngine::LoadCascade(const std::wstring& fileName) {
    name = fileName;
    const std::wstring path = CascadePath(fileName);
    bool loaded = false;
    try {
        // A failure is logged but not returned; SearchFaces finds nothing while the cascade is
        // empty.
        loaded = isFile(path) && m_cascade.load(resolvePath(path));
    } catch (const cv::Exception&) {
        loaded = false;
    }
    if (!loaded) {
        ZE_LOG_WARNING(trackerText("ERR_CONFIG_FILE"), wideToUtf8(fileName).c_str());
    }
}

bool pymFaceTrackingEngine::Turn(const cv::Mat& source, cv::Mat& destination) const {
    switch (imageRotation) {
        case 1: cv::rotate(source, destination, cv::ROTATE_90_CLOCKWISE); return true;
        case 2: cv::rotate(source, destination, cv::ROTATE_180); return true;
        case 3: cv::rotate(source, destination, cv::ROTATE_90_COUNTERCLOCKWISE); return true;
        default: return false;
    }
}

bool pymFaceTrackingEngine::TurnFrame(const cv::Mat& frame) {
    if (imageRotation == 0) {
        m_searched = frame;
        return true;
    }
    if (!Turn(frame, m_turnedFrame)) return false;
    m_searched = m_turnedFrame;
    return true;
}

bool pymFaceTrackingEngine::SearchFaces(double step, int32_t neighbours, int32_t flags, cv::Size smallest,
                                        cv::Size largest) {
    // Cleared first, so a failed search leaves no faces from an earlier frame.
    m_faces.clear();
    if (m_cascade.empty()) return false;
    try {
        m_cascade.detectMultiScale(m_searched, m_faces, step, neighbours, flags, smallest, largest);
    } catch (const cv::Exception&) {
        return false;  // a scale step of 1 or less
    }
    return !m_faces.empty();
}

bool pymFaceTrackingEngine::Selectable(const cv::Rect& candidate, const pymFaceExclusionList& exclusions) const {
    // The centre alone decides position and exclusion: x 100 with width 51 gives 125. A face
    // overlapping an excluded rectangle still passes when its centre lies outside; the borders
    // count as inside.
    const int32_t cx = candidate.x + candidate.width / 2, cy = candidate.y + candidate.height / 2;
    if (candidate.width <= minFaceWidth || uint32_t(cx) < headXMin || uint32_t(cx) > headXMax ||
        uint32_t(cy) < headYMin || uint32_t(cy) > headYMax) {
        return false;
    }
    for (const cv::Rect& excluded : exclusions) {
        if (!excluded.empty() && cx >= excluded.x && cx <= excluded.x + excluded.width && cy >= excluded.y &&
            cy <= excluded.y + excluded.height) {
            return false;
        }
    }
    return true;
}

// The widest selectable candidate wins, the first one on equal widths. A widthLimit of 0 or less
// means no limit. When no candidate qualifies, the stability count starts over.
bool pymFaceTrackingEngine::SelectFace(const std::vector<cv::Rect>& faces, pymFaceExclusionList& exclusions,
                                       int32_t widthLimit) {
    const cv::Rect* chosen = nullptr;
    for (const cv::Rect& candidate : faces) {
        if ((chosen == nullptr || candidate.width > chosen->width) &&
            (widthLimit <= 0 || candidate.width < widthLimit) && Selectable(candidate, exclusions)) {
            chosen = &candidate;
        }
    }
    if (chosen == nullptr) {
        state = STATE_LOST;
        stabilityCounter = 0;
        return false;
    }
    face = *chosen;
    // The first empty slot records the face, so a later selection with this list passes over it.
    // Without an empty slot the face is still accepted.
    for (cv::Rect& slot : exclusions) {
        if (slot.empty()) {
            slot = face;
            break;
        }
    }
    return true;
}

// Moves the principal point with the picture and swaps the focal lengths on quarter turns. For a
// 640 by 480 picture and principal point (300, 200), case 1 gives (280, 300), case 2 (340, 280)
// and case 3 (200, 340).
zesFaceView pymFaceTrackingEngine::TurnedCamera(const pymProjectivePose& pose) const {
    const double W = pose.Width(), H = pose.Height();
    zesFaceView v;
    v.cx = pose.Cx(), v.cy = pose.Cy(), v.fx = pose.Fx(), v.fy = pose.Fy();
    switch (imageRotation) {
        case 1: std::tie(v.cx, v.cy, v.fx, v.fy) = std::make_tuple(H - v.cy, v.cx, v.fy, v.fx); break;
        case 2: std::tie(v.cx, v.cy) = std::make_tuple(W - v.cx, H - v.cy); break;
        case 3: std::tie(v.cx, v.cy, v.fx, v.fy) = std::make_tuple(v.cy, W - v.cx, v.fy, v.fx); break;
        default: break;
    }
    return v;
}

void pymFaceTrackingEngine::Locate(zesFaceView& v, double Z) const {
    v.Z = Z;
    // Pinhole back-projection of the rectangle's centre: with Z 90, centre 380, cx 320 and fx 600,
    // X is 90 * 60 / 600 = 9.
    v.X = Z * (face.x + face.width / 2 - v.cx) / v.fx;
    v.Y = Z * (face.y + face.height / 2 - v.cy) / v.fy;
    v.yaw = v.pitch = 0.0;
    if (orientationMode == zesFaceTrackingKeys::UNDEFINED_MODE ||
        orientationMode == zesFaceTrackingKeys::EYE_TOWARD_CAMERA) {
        // The ratio gives the angle's size without its sign: X = Z and X = -Z both yield 45
        // degrees. SetTurnedPose applies the sign.
        v.yaw = std::acos(Z / std::sqrt(v.X * v.X + Z * Z));
        v.pitch = std::acos(Z / std::sqrt(v.Y * v.Y + Z * Z));
    } else if (orientationMode == zesFaceTrackingKeys::EYE_TOWARD_FIXED_POINT) {
        v.pitch = fixedPitch * CV_PI / 180.0;
    }
}

// Converts a position and angles from the turned picture to the unturned frame. Undoing a
// clockwise quarter turn maps (x, y) to (y, -x). Angle signs come from v.X and v.Y, not from x and
// y, so a caller can shift the position without altering the angles.
void pymFaceTrackingEngine::SetTurnedPose(pymProjectivePose& pose, const zesFaceView& v, double x, double y, double z,
                                          bool exchangeQuarterAngles, double roll) const {
    const double a = v.yaw, b = v.pitch, X = v.X, Y = v.Y;
    const std::array<double, 3>& o = angleOffsets;
    // Pitch first, yaw second: the order of the unturned frame.
    const double pitchFirst = Y < 0 ? -b : b, yawSecond = X > 0 ? -a : a;
    switch (imageRotation) {
        case 1:
            if (exchangeQuarterAngles) {
                pose.SetPoseFromAngles(y, -x, z, (X < 0 ? -a : a) + o[0], (Y < 0 ? -b : b) + o[1],
                                       CV_PI / 2 + roll + o[2]);
            } else {
                pose.SetPoseFromAngles(y, -x, z, pitchFirst + o[0], yawSecond + o[1], CV_PI / 2 + roll + o[2]);
            }
            break;
        case 2:
            pose.SetPoseFromAngles(-x, -y, z, (Y > 0 ? -b : b) + o[0], (X < 0 ? -a : a) + o[1], CV_PI + roll + o[2]);
            break;
        case 3:
            if (exchangeQuarterAngles) {
                pose.SetPoseFromAngles(-y, x, z, (X > 0 ? -a : a) + o[0], (Y > 0 ? -b : b) + o[1],
                                       -CV_PI / 2 + roll + o[2]);
            } else {
                pose.SetPoseFromAngles(-y, x, z, pitchFirst + o[0], yawSecond + o[1], -CV_PI / 2 + roll + o[2]);
            }
            break;
        default:
            pose.SetPoseFromAngles(x, y, z, pitchFirst + o[0], yawSecond + o[1], roll + o[2]);
            break;
    }
}

// Compares each face with the first of the run, not the previous one, so slow drift also ends the
// run. With stabilityFrames 3, the fourth call in a row within tolerance returns true, and the
// next call takes a new reference.
bool pymFaceTrackingEngine::Stable(bool pointsKept) {
    if (stabilityCounter == 0) {
        reference = face;
        stabilityCounter = 1;
    } else if (!pointsKept || std::abs(face.x - reference.x) > kStablePositionTolerance ||
               std::abs(face.y - reference.y) > kStablePositionTolerance ||
               std::abs(face.width - reference.width) > kStableSizeTolerance ||
               std::abs(face.height - reference.height) > kStableSizeTolerance) {
        stabilityCounter = 0;
    } else {
        ++stabilityCounter;
    }
    if (stabilityCounter <= stabilityFrames) {
        return false;
    }
    stabilityCounter = 0;
    state = STATE_STABLE;
    return true;
}

// Unturned, the companion is flipped in its own pixels, so a second call would undo the first;
// otherwise the result goes to m_turnedCompanion.
void pymFaceOpenCV::TurnCompanion() {
    cv::Mat& companion = *companionImage;
    if (imageRotation == 0) {
        cv::flip(companion, companion, 0);
        return;
    }
    Turn(companion, m_turnedCompanion);
    // A vertical flip before a quarter turn equals a horizontal flip after it, hence code 1; with
    // a half turn it stays vertical, code 0.
    cv::flip(m_turnedCompanion, m_turnedCompanion, imageRotation == 2 ? 0 : 1);
}

bool pymFaceOpenCV::Detect(const cv::Mat& frame, pymFaceExclusionList& exclusions) {
    if (!TurnFrame(frame)) {
        return false;  // no turned picture to search
    }
    if (companionFlag && companionImage != nullptr && !companionImage->empty()) {
        TurnCompanion();
    }
    // The scale step and the largest size are the engine's settings.
    return SearchFaces(stepBetweenLevels, kMinNeighbours, cv::CASCADE_DO_CANNY_PRUNING,
                       cv::Size(kSmallestWindow, kSmallestWindow), cv::Size(maxFaceWidth, maxFaceWidth)) &&
           SelectFace(m_faces, exclusions);
}

bool pymFaceOpenCV::ComputePose(pymProjectivePose& pose, zecMesh3D*) {
    state = STATE_FOUND;
    zesFaceView view = TurnedCamera(pose);
    // Depth by similar triangles: fy 600, faceSize 15 and a rectangle 100 wide give 90. The focal
    // length is the turned camera's, so TurnedCamera must run first.
    Locate(view, view.fy * faceSize / face.width);
    // The adjustment shifts only the position; the angles still follow the unadjusted view.Y.
    const double Ya = double(float(view.Y) - float(verticalAdjust));
    SetTurnedPose(pose, view, view.X, Ya, view.Z, true, 0.0);
    return Stable();
}

}  // namespace ZE
