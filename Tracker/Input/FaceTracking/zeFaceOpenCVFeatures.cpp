/*
 * Detect turns the frame, picks a face and searches parts of its rectangle for the two eyes and a
 * mouth or nose, leaving the points in public members. ComputePose reads those points, so it
 * belongs after a Detect that returned true. It takes distance and roll from the eyes, lets
 * FitHead adjust the mesh scale and position, and compares the points with those stored when the
 * stable run began. The feature searches share m_detections, which the next search overwrites.
 */
#include "Tracker/Input/FaceTracking/zeFaceOpenCVFeatures.h"

#include <cmath>
#include <cstdlib>

#include "Coeur/Base/zeString.h"
#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Coeur/System/zeFile.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/Input/FaceTracking/zeViewCorrelation.h"

namespace ZE {

namespace {

constexpr const char* kCriticalTitle = "CRITICAL ERROR KELVRA";
// The head fit: iteration limit, and the first error above which it takes one step only.
constexpr int32_t kFitIterations = 10000;
// A sum of squared pixel errors over four point pairs, thus eight residuals: 500000 / 8 = 62500,
// or 250 pixels root mean square.
constexpr double kFitErrorLimit = 500000.0;

cv::Point centre(const cv::Rect& r) { return cv::Point(r.x + r.width / 2, r.y + r.height / 2); }

bool strictlyInside(const cv::Rect& inner, const cv::Rect& outer) {
    return inner.x > outer.x && inner.x + inner.width < outer.x + outer.width && inner.y > outer.y &&
           inner.y + inner.height < outer.y + outer.height;
}

// The mean of the mesh vertices' coordinates.
cv::Point3d meanVertex(const zecMesh3D& mesh, const int32_t* indices, int32_t count) {
    cv::Point3d sum;
    for (int32_t k = 0; k < count; ++k) {
        const zeVec3d& v = mesh.getVertices()[indices[k]];
        sum += cv::Point3d(v[0], v[1], v[2]);
    }
    // count must be above zero; the callers pass 4 for an eye and 1 for a nose or mouth corner.
    return sum / count;
}

}  // namespace

void zecFaceOpenCVFeatures::LoadFeature(Feature& feature, const std::wstring& fileName) {
    feature.path = fileName;
    const std::wstring path = CascadePath(fileName);
    bool loaded = false;
    try {
        // The file test comes first, so a missing file is never handed to the cascade; an OpenCV
        // exception while loading ends in the same fatal error as a plain failure.
        loaded = isFile(path) && feature.cascade.load(resolvePath(path));
    } catch (const cv::Exception&) {
        loaded = false;
    }
    if (!loaded) ZE_FATAL(false, kCriticalTitle, trackerText("ERR_CONFIG_FILE"), wideToUtf8(fileName).c_str());
}

void zecFaceOpenCVFeatures::SetREyeClassifierName(const std::wstring& fileName) {
    rightEyeClassifier = fileName;
    LoadFeature(m_rightEye, fileName);
}
void zecFaceOpenCVFeatures::SetLEyeClassifierName(const std::wstring& fileName) {
    leftEyeClassifier = fileName;
    LoadFeature(m_leftEye, fileName);
}
void zecFaceOpenCVFeatures::SetMouthClassifierName(const std::wstring& fileName) {
    mouthClassifier = fileName;
    LoadFeature(m_mouth, fileName);
}
void zecFaceOpenCVFeatures::SetNoseClassifierName(const std::wstring& fileName) {
    noseClassifier = fileName;
    LoadFeature(m_nose, fileName);
}

bool zecFaceOpenCVFeatures::SetIndicePointsFeatures(const std::wstring& fileName) {
    if (fileName.empty()) {
        ZE_FATAL(false, kCriticalTitle, "%s",
                 "The parameter 'indicePointFeature' in section [FACE_TRACKING] is not filled correctly");
        return false;
    }
    return zecFaceTrackingEngine::SetIndicePointsFeatures(fileName);
}

bool zecFaceOpenCVFeatures::IsDetectorReady() const {
    // The third cascade depends on the mouth vertex numbers, so the answer can change when another
    // feature file is read.
    const Feature& third = NoseMode() ? m_nose : m_mouth;
    return CascadeLoaded() && !m_rightEye.cascade.empty() && !m_leftEye.cascade.empty() && !third.cascade.empty();
}

bool zecFaceOpenCVFeatures::SearchRegion(Feature& feature, const cv::Rect& region, int32_t flags, cv::Rect& clipped) {
    m_detections.clear();
    // A sub-picture reaching outside the frame would make OpenCV throw. A region from x = -10 with
    // width 100 becomes x = 0 with width 90, and callers add clipped's corner, not region's, to
    // get back to picture coordinates.
    clipped = region & cv::Rect(0, 0, TurnedFrame().cols, TurnedFrame().rows);
    if (clipped.empty() || feature.cascade.empty()) return false;
    try {
        feature.cascade.detectMultiScale(TurnedFrame()(clipped), m_detections, kFeatureStep, kFeatureNeighbours, flags);
    } catch (const cv::Exception&) {
        return false;
    }
    return !m_detections.empty();
}

void zecFaceOpenCVFeatures::SearchEye(Feature& feature, const cv::Rect& region, int32_t flags, cv::Point& point,
                                      bool& found) {
    found = false;
    cv::Rect clipped;
    if (!SearchRegion(feature, region, flags, clipped)) return;
    // Looks for a later detection strictly inside an earlier one; the opposite order in the list
    // does not count as nested.
    bool nested = false;
    for (size_t i = 0; i < m_detections.size() && !nested; ++i) {
        for (size_t j = i + 1; j < m_detections.size() && !nested; ++j) {
            nested = strictlyInside(m_detections[j], m_detections[i]);
        }
    }
    // Without a nested pair the last detection wins. With one, m_eyeCentre keeps its value from an
    // earlier search and is applied to the present region's corner.
    if (!nested) m_eyeCentre = centre(m_detections.back());
    point = m_eyeCentre + clipped.tl();
    found = true;
}

void zecFaceOpenCVFeatures::SearchMouth(const cv::Rect& region) {
    mouthFound = false;
    cv::Rect clipped;
    if (!SearchRegion(m_mouth, region, cv::CASCADE_DO_CANNY_PRUNING, clipped)) return;
    int32_t lowest = 0;
    for (const cv::Rect& d : m_detections) {
        const cv::Point c = centre(d);
        // The largest y is lowest in the picture: centres at y = 30 and y = 55 give 55. On a tie
        // the earlier detection stays.
        if (c.y > lowest) {
            lowest = c.y;
            mouthRectangle = d + clipped.tl();
            mouthPoint = c + clipped.tl() - cv::Point(0, 5);
            mouthFound = true;
        }
    }
}

void zecFaceOpenCVFeatures::SearchNose(const cv::Rect& region) {
    noseFound = false;
    cv::Rect clipped;
    if (!SearchRegion(m_nose, region, cv::CASCADE_DO_CANNY_PRUNING, clipped)) return;
    const cv::Point middle(clipped.width / 2, clipped.height / 2);
    // The choice starts at the region's corner, and a detection must be nearer the middle in both
    // x and y to replace it. In a 100 x 80 region with middle (50, 40), (45, 30) is taken, then
    // (50, 28) is refused because its y is farther off.
    cv::Point chosen(0, 0);
    for (const cv::Rect& d : m_detections) {
        const cv::Point c = centre(d);
        if (std::abs(c.x - middle.x) < std::abs(chosen.x - middle.x) &&
            std::abs(c.y - middle.y) < std::abs(chosen.y - middle.y)) {
            chosen = c;
            noseRectangle = d + clipped.tl();
            noseFound = true;
        }
    }
    if (noseFound) nosePoint = chosen + clipped.tl();
}

bool zecFaceOpenCVFeatures::Detect(const cv::Mat& frame, pymFaceExclusionList& exclusions) {
    if (!TurnFrame(frame) ||
        !SearchFaces(kFixedStep, kMinNeighbours, cv::CASCADE_DO_CANNY_PRUNING, cv::Size(kSmallestWindow, kSmallestWindow)) ||
        !SelectFace(m_faces, exclusions)) {
        return false;
    }
    const int32_t x = face.x, y = face.y, w = face.width, h = face.height;
    // The right eye is sought at larger x. A 200 x 200 face at (100, 50) gives the region (200,
    // 70, 100, 100) here and (100, 70, 100, 100) for the left eye.
    SearchEye(m_rightEye, cv::Rect(x + w / 2, y + kEyeDrop, w / 2, h / 2), 0, rightEyePoint, rightEyeFound);
    SearchEye(m_leftEye, cv::Rect(x, y + kEyeDrop, w / 2, h / 2), cv::CASCADE_DO_CANNY_PRUNING, leftEyePoint,
              leftEyeFound);
    if (NoseMode()) {
        // The middle third of the face, widened by 20 pixels on each side: a 180 x 180 face gives
        // a 100 x 100 region starting 40 pixels in from its corner.
        SearchNose(cv::Rect(x + w / 3 - 20, y + h / 3 - 20, w / 3 + 40, h / 3 + 40));
        return rightEyeFound && leftEyeFound && noseFound;
    }
    SearchMouth(cv::Rect(x + w / 4, y + h / 2, w / 2, h / 2));
    return rightEyeFound && leftEyeFound && mouthFound;
}

double zecFaceOpenCVFeatures::EyeRoll(cv::Point right, cv::Point left) {
    const double a = right.x, b = right.y, c = left.x, d = left.y;
    // Level eyes end here, and so do two equal points, whose zero distance would otherwise be a
    // divisor below.
    if (b == d) return 0.0;
    // acos gives 0 to pi/2 in radians, and the sign is chosen below. Right (100, 50) and left (60,
    // 80) give acos(40 / 50) = 0.64; with left at (60, 20) it is -0.64.
    const double angle = std::acos(std::fabs(c - a) / std::sqrt((c - a) * (c - a) + (d - b) * (d - b)));
    return (c < a && d < b) || (c >= a && d >= b) ? -angle : angle;
}

bool zecFaceOpenCVFeatures::FeatureVerticesIn(const zecMesh3D& mesh) const {
    // meanVertex indexes the vertices unchecked, so this test must pass before it runs. Negative
    // numbers are refused before the unsigned cast could wrap them.
    const auto in = [&mesh](int32_t index) { return index >= 0 && uint32_t(index) < mesh.getVertexCount(); };
    for (int32_t k = 0; k < 4; ++k) {
        if (!in(rightEye[size_t(k)]) || !in(leftEye[size_t(k)])) return false;
    }
    return NoseMode() ? in(nose) : in(rightMouth) && in(leftMouth);
}

void zecFaceOpenCVFeatures::FitHead(zecMesh3D& mesh, const zesFaceView& view, double position[3]) {
    const cv::Point3d P0 = meanVertex(mesh, rightEye.data(), 4), P1 = meanVertex(mesh, leftEye.data(), 4);
    const cv::Point3d P2 = NoseMode() ? meanVertex(mesh, &nose, 1)
                                      : (meanVertex(mesh, &rightMouth, 1) + meanVertex(mesh, &leftMouth, 1)) * 0.5;
    const cv::Point Q2 = NoseMode() ? nosePoint : mouthPoint;
    // The third pair is entered twice, so mouth or nose weighs double in the least-squares sum.
    const cv::Point3d model[4] = {P0, P1, P2, P2};
    const cv::Point image[4] = {rightEyePoint, leftEyePoint, Q2, Q2};

    zeMatrix3d R;
    // Only the roll is measured from the picture; the other two angles are the offsets alone, and
    // the fit leaves the rotation fixed.
    eulerAnglesToRotationMatrix(R, -(roll + angleOffsets[2]), angleOffsets[1], -angleOffsets[0]);
    zecViewCorrelation fit;
    fit.SetIterationLimit(kFitIterations);
    // Kind 1 fits sx, sy, tx and ty; tz keeps its first estimate of 0.
    fit.SetParameterCount(1);
    fit.SetFirstEstimate(1.0, 1.0, 0.0, 0.0, 0.0);
    fit.SetCorrespondenceCount(4);
    for (int32_t i = 0; i < 4; ++i) {
        fit.SetCorrespondence(i, model[i].x, model[i].y, model[i].z, image[i].x, image[i].y);
    }
    fit.SetCamera(position, R, view.fx, view.fy, view.cx, view.cy);
    double error = std::fabs(fit.Iterate());
    // Iterate returns the negated error while it runs and a positive one when it stops, hence the
    // fabs. At or above the limit no further step is tried, and the parameters read below are
    // still the first estimate: scale 1, no shift.
    if (error < kFitErrorLimit) {
        while (fit.IsRunning()) {
            const double next = std::fabs(fit.Iterate());
            // Written as a negation so that a NaN error also ends the loop.
            if (!(next < error)) break;
            error = next;
        }
    }
    double sx, sy, tx, ty, tz;
    fit.GetParameters(sx, sy, tx, ty, tz);
    ScaleMesh(&mesh, sx, sy, sy);
    position[0] += tx;
    position[1] -= ty;
    position[2] += tz;
}

bool zecFaceOpenCVFeatures::PointsKept() const {
    const auto near = [](cv::Point p, cv::Point reference) {
        // The reference dates from the start of the run, so slow drift adds up: 7 pixels per call
        // breaks it on the third call, at 21.
        return std::abs(p.x - reference.x) < kPointTolerance && std::abs(p.y - reference.y) < kPointTolerance;
    };
    return near(rightEyePoint, m_rightEyeReference) && near(leftEyePoint, m_leftEyeReference) &&
           near(mouthPoint, m_mouthReference) && near(nosePoint, m_noseReference);
}

bool zecFaceOpenCVFeatures::ComputePose(pymProjectivePose& pose, zecMesh3D* mesh) {
    // Comes before the checks, so a refused call also leaves the mesh unscaled; measuring a mesh
    // still scaled by the last fit would falsify the distance.
    UndoMeshScale(mesh);
    if (mesh == nullptr || !FeatureVerticesIn(*mesh) || rightEyePoint.x == leftEyePoint.x) return false;
    state = STATE_FOUND;
    zesFaceView view = TurnedCamera(pose);
    const double dx = std::fabs(meanVertex(*mesh, rightEye.data(), 4).x - meanVertex(*mesh, leftEye.data(), 4).x);
    const double di = std::abs(rightEyePoint.x - leftEyePoint.x);
    // Similar triangles: eye vertices 60 apart, fy = 800 and eyes 80 pixels apart give 60 * 800 /
    // 80 = 600.
    Locate(view, dx * view.fy / di);
    roll = EyeRoll(rightEyePoint, leftEyePoint);
    double position[3] = {view.X, view.Y, view.Z};
    FitHead(*mesh, view, position);
    SetTurnedPose(pose, view, position[0], position[1], position[2], true, roll);

    // Evaluated before the references are replaced; the first call of a run has nothing to compare
    // with and counts as kept.
    const bool kept = stabilityCounter == 0 || PointsKept();
    if (stabilityCounter == 0) {
        m_rightEyeReference = rightEyePoint;
        m_leftEyeReference = leftEyePoint;
        m_mouthReference = mouthPoint;
        m_noseReference = nosePoint;
    }
    // The pose has already been written at this point, even when the result is false.
    return Stable(kept);
}

}  // namespace ZE
