// The pose of a target from pairs of image and model points picked in the
// debug display: RANSAC P3P over the pairs, then a short refinement.

#include <algorithm>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/DOZ/Display/zeDOZ_DebugDisplay.h"
#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"
#include "Tracker/DOZ/Minimizer/zeRansacFitP3P.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/DOZ/TrackerLite/pymPoseEstimatorLite.h"

namespace ZE {

namespace {

// The upper limit of tries for the P3P fit.
constexpr int32_t kPickedRansacIterations = 2000;
// A pair is an inlier up to a distance of about 3.2 pixels, the square root of 10. The fit
// compares squares, so a new limit has to be squared before it is entered here.
constexpr double kPickedInlierThreshold2 = 10.0;  // squared pixels
constexpr double kPickedResidualLimit = 5.0;       // pixels

}  // namespace

// Only the image points are tested for being empty; ComputePoseFromPoints deals with lists of
// different lengths.
bool TrackingApp::ComputePoseFromPickedPoints(int32_t target) {
    if (!m_debugDisplay || m_debugDisplay->GetImagePointCount() == 0) return false;
    return ComputePoseFromPoints(target, m_debugDisplay->GetImagePoints(), m_debugDisplay->GetModelPoints());
}

// The pose is written to the object only at the very end, so each return of false leaves it as it
// was.
bool TrackingApp::ComputePoseFromPoints(int32_t target, const std::vector<cv::Point2d>& image,
                                        const std::vector<cv::Point3d>& model) {
    // Points are paired by index, and the surplus of the longer list is ignored.
    const size_t count = std::min(image.size(), model.size());
    pymProjectivePose* pose = nullptr;
    // An object of the full tracker is preferred, and the lite tracker is asked only if there is
    // none.
    if (zeDOZ_ObjectTracking* object = FirstObjectOf(target))
        pose = &object->GetPose();
    else if (pymObjectTrackingLite* light = FirstLightObjectOf(target))
        pose = &light->GetPose();
    const zecTargetConfig* first = TargetSection(0);
    // P3P can give up to four poses from three points, so a fourth pair is needed to choose among
    // them.
    if (pose == nullptr || first == nullptr || count < 4) return false;

    // The camera at the processing size.
    const zesCameraBaseParameters camera = cameraBaseParameters();
    // Both sizes are divisors in the scaling below.
    if (camera.width <= 0 || camera.height <= 0) return false;
    const double W = m_processingWidth, H = m_processingHeight;
    // Scales the calibration to the processing size. With a calibration width of 1280, fx of 1000
    // and a processing width of 640, fx becomes 640 / 1280 * 1000 = 500. W and H are doubles, so
    // the division is not an integer one.
    const double fx = W / camera.width * camera.fx, fy = H / camera.height * camera.fy;
    const double cx = W / camera.width * camera.px, cy = H / camera.height * camera.py;

    // The display counts y from the bottom of the image.
    std::vector<zecObservation2d3d> observations(count);
    for (size_t i = 0; i < count; ++i) {
        zecObservation2d3d& o = observations[i];
        o.u = image[i].x;
        // With H at 480, a point picked at y = 100 gets v = 380.
        o.v = H - image[i].y;
        o.X = model[i].x;
        o.Y = model[i].y;
        o.Z = model[i].z;
        o.inlier = 1;
    }
    zecRansacFitP3P<zecObservation2d3d> fit;
    fit.SetCamera(fx, fy, cx, cy);
    fit.SetRecords(observations.data(), int32_t(count));
    fit.SetIterationLimit(kPickedRansacIterations);
    fit.SetInlierThreshold(kPickedInlierThreshold2);
    if (fit.RunWithInliers(-1) <= 0) return false;
    double R[9], t[3];
    fit.GetBestPose(R, t);

    // Refinement over all pairs, from the fit's pose in the angle form.
    pymProjectivePose fitted;
    fitted.SetRotationTranslation(R, t);
    double p[6];
    // The array holds the last three arguments first. Reading and writing back must use this same
    // order, or the parameters would be swapped.
    fitted.GetPoseAsAngles(p[3], p[4], p[5], p[0], p[1], p[2]);
    const zesMinimizationKeys& minimization = *first->GetMinimizationConfig();
    // Takes over three keys of target 0's section; the error limit is fixed here, and the rest
    // keeps the defaults of a new settings object.
    zesMinimizationKeys settings;
    settings.NbIterations = minimization.NbIterations;
    settings.ToleranceThreshold = minimization.ToleranceThreshold;
    settings.UseWeightIterations = minimization.UseWeightIterations;
    settings.ErrorTolPF = kPickedResidualLimit;
    pymPoseEstimatorLite<float> estimator;
    estimator.Initialize(settings);
    estimator.SetCamera(float(fx), float(fy), float(cx), float(cy));
    estimator.SetParameters(p);
    pymMatchObservationSet set{int32_t(count)};
    for (const zecObservation2d3d& o : observations) {
        pymMatchObservation& added = set.AddPoint3D(o.u, o.v, o.X, o.Y, o.Z);
        // Every pair takes part with equal weight, including those the fit had left out as
        // outliers.
        added.selected = 1;
        added.weight = 1.0;
    }
    if (!estimator.EstimatePose(set, set.Count())) return false;
    estimator.GetParameters(p);
    fitted.SetPoseFromAngles(p[3], p[4], p[5], p[0], p[1], p[2]);
    fitted.GetRotationTranslation(R, t);
    pose->SetRotationTranslation(R, t);
    return true;
}

}  // namespace ZE
