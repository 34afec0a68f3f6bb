/*
 * Maps the text keys of each kind of configuration section to the fields of its record, and keeps
 * one binder per kind in a process-wide table. Each record type has a describeKeys overload that
 * serves twice: declareDefaults runs it over a freshly built record to declare defaults, and bind
 * runs it over a section's own record to tie the keys to its fields. The camera binder adds a step
 * around loading and saving, as its angles are degrees in the file and radians in memory. The
 * table is filled by the first acquireTrackerBinders and emptied by the last
 * releaseTrackerBinders, so trackerBinder gives null outside that span.
 */
#include "Tracker/DOZ/Config/zeTrackerBinders.h"

#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeXMLParser.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Tracker/DOZ/Config/zeKeyList.h"
#include "Tracker/DOZ/Config/zeTrackerSections.h"

namespace ZE {

namespace {

// ---- allowed texts of the enumeration keys

zecConfigEnumeration enumeration(std::initializer_list<const char*> names) {
    // Texts are added in the order of the braces, so reordering a list below changes the order in
    // which the enumeration receives them.
    zecConfigEnumeration values;
    for (const char* name : names) values.addValue(name);
    return values;
}

// Built on the first call and kept for the life of the process; the later calls return the same
// object, so the reference stays valid for a binder that holds on to it. The enumeration functions
// below work the same way.
const zecConfigEnumeration& fileTypes() {
    static const zecConfigEnumeration values = enumeration({"UNKNOWN", "KELVRAAR_CONF", "KELVRAMLT_CONF"});
    return values;
}
const zecConfigEnumeration& subSamplingModes() {
    static const zecConfigEnumeration values = enumeration({"STANDARD", "SMART"});
    return values;
}
const zecConfigEnumeration& scanningModes() {
    static const zecConfigEnumeration values = enumeration({"FULL_FIXED", "INIT_FIXED", "FULL_SCAN"});
    return values;
}
// The texts are registered letter by letter as they stand here, so respelling one changes which
// text the key accepts.
const zecConfigEnumeration& calibrationModes() {
    static const zecConfigEnumeration values = enumeration({"STANDARD", "ADAPTATIVE", "NB_CALIBRATION_FIX"});
    return values;
}
const zecConfigEnumeration& targetTypes() {
    static const zecConfigEnumeration values =
        enumeration({"PLANAR_AUTOINIT_TARGET", "FACE_AUTOINIT_TARGET", "PLANAR_TARGET", "CLASSIC_3D_TARGET",
                     "PANORAMIC_TARGET", "THREE_D_AUTOINIT_TARGET", "UNDEFINED_TARGET"});
    return values;
}
const zecConfigEnumeration& detectorMethods() {
    static const zecConfigEnumeration values =
        enumeration({"USE_IMAGE_FROM_KEYFRAME", "USE_ONLY_KEYFRAME", "USE_ONLY_IMAGE"});
    return values;
}
const zecConfigEnumeration& detectorFeatures() {
    static const zecConfigEnumeration values =
        enumeration({"USE_YAPE_FEATURES", "USE_FAST_FEATURES", "USE_HARRIS_FEATURES"});
    return values;
}
const zecConfigEnumeration& faceOrientationModes() {
    static const zecConfigEnumeration values =
        enumeration({"UNDEFINED_MODE", "EYE_TOWARD_CAMERA", "EYE_TOWARD_FIXED_POINT"});
    return values;
}
const zecConfigEnumeration& areaSearchModes() {
    static const zecConfigEnumeration values =
        enumeration({"SEARCH_FROM_DOWNSIDE", "SEARCH_FROM_UPSIDE", "SEARCH_FROM_DECLAR_ORDER"});
    return values;
}

// ---- the keys of each record, in the order they are written

#define KEY(name) k.key(#name, r.name)

void describeKeys(zecKeyList& k, zesFileInfoKeys& r) {
    k.choice("Type", r.Type, fileTypes());
    // KEY(Version) expands to k.key("Version", r.Version). The parameters must therefore be called
    // k and r, and renaming a field in a record also renames its key in the configuration file.
    KEY(Version);
}

void describeKeys(zecKeyList& k, zesProcessKeys& r) {
    KEY(priority_class);
    KEY(priority);
    KEY(cpu);
}

void describeKeys(zecKeyList& k, zesGlobalKeys& r) {
    KEY(DoTrackingInit);
    KEY(StepByStep);
    KEY(CalibrationFile);
    KEY(GlobalPerformances);
    KEY(GlobalStatistics);
    KEY(AdvancedStatistics);
    KEY(UseFollowingRandomSeed);
    KEY(LogWindow);
    KEY(UseZESolver);
}

void describeKeys(zecKeyList& k, zesRenderingKeys& r) {
    KEY(ShowWireframeOnInit);
    KEY(WireFrameLineWidth);
    KEY(HighQuality);
    KEY(FrontClippingPlane);
    KEY(BackClippingPlane);
}

void describeKeys(zecKeyList& k, zesPreProcessingKeys& r) {
    KEY(ClockAccuracy);
    KEY(VideoCapFile);
    KEY(VideoLoop);
    KEY(FrameSkip);
    KEY(ProcessingWidth);
    KEY(ProcessingHeight);
    k.choice("SubSamplingMode", r.SubSamplingMode, subSamplingModes());
    KEY(Undistort);
}

void describeKeys(zecKeyList& k, zesSubImageKeys& r) {
    KEY(UseSubImageMode);
    k.choice("SubImageScanningMode", r.SubImageScanningMode, scanningModes());
    KEY(MaxConvergenceIter);
    KEY(UpperLeftCornerU);
    KEY(UpperLeftCornerV);
    KEY(ScanCenter);
    KEY(ScanColumnRange);
    KEY(ScanLineRange);
    KEY(SubCellScanAvailable);
}

void describeKeys(zecKeyList& k, zesAutoCalibrationKeys& r) {
    KEY(UseAutoCalibration);
    k.choice("Mode", r.Mode, calibrationModes());
    KEY(NumberOfCorrelations);
    KEY(NumberOfSamples);
    KEY(StepToAdjustFocal);
    KEY(NumberOfEstimations);
    KEY(TimeBetweenTwoEstimations);
    KEY(CPU);
    KEY(Priority);
}

void describeKeys(zecKeyList& k, zesFilteringKeys& r) {
    KEY(JitterCompensation);
    KEY(ShakeCompensation);
}

void describeKeys(zecKeyList& k, zecDOZ_NetworkSettings& r) {
    KEY(CamWrtObj);
    KEY(SendTime);
    KEY(UseThreadMilliseconds);
    KEY(MS);
    // The two numbers are the lower and upper bound handed over with the key; PhaseMS may be
    // negative, while NetworkDelay below starts at 0.
    k.ranged("PhaseMS", r.PhaseMS, -10000, 10000);
    k.ranged("NetworkDelay", r.NetworkDelay, 0, 10000);
    // withoutDefault() is asked for again in front of each key it concerns; the plain keys around
    // these two are declared with the value of the fresh record.
    k.withoutDefault().key("MatOutputTrans", r.MatOutputTrans);
    k.withoutDefault().key("MatOutputRot", r.MatOutputRot);
    k.ranged("NetworkOutputFormat", r.NetworkOutputFormat, -10000, 10000);
    // The upper bound is the largest 32-bit signed integer, so in effect only values below -1 fall
    // outside the range.
    k.ranged("SceneID", r.SceneID, -1, 2147483647);
    // Key numbers start at 1 and array indexes at 0, so Host[0] is "Host1". The built name is a
    // temporary string that lives until the end of the call, so key() can use the pointer only
    // while it runs.
    for (int i = 0; i < zecDOZ_NetworkSettings::kHostCount; ++i)
        k.key(("Host" + std::to_string(i + 1)).c_str(), r.Host[i]);
    // A second loop rather than one shared with the hosts, which puts all Host keys ahead of the
    // first Port key in the written order.
    for (int i = 0; i < zecDOZ_NetworkSettings::kHostCount; ++i)
        k.key(("Port" + std::to_string(i + 1)).c_str(), r.Port[i]);
    KEY(SendUDP);
    // Gives "Ip1" to "Ip4" for Ip[0] to Ip[3]; the literal 4 has to stay within the size of the
    // record's array.
    for (int i = 0; i < 4; ++i) k.key(("Ip" + std::to_string(i + 1)).c_str(), r.Ip[i]);
    KEY(LocalPort);
    KEY(UseCommandReceiver);
    for (int i = 0; i < zecDOZ_NetworkSettings::kCommandPortCount; ++i)
        k.key(("CommandReceiverPort" + std::to_string(i + 1)).c_str(), r.CommandReceiverPort[i]);
}

void describeKeys(zecKeyList& k, zesMultiTargetKeys& r) {
    KEY(nbMaxTargetToTrack);
    KEY(ShareAutoInitKeyframes);
    KEY(UseExclusionImage);
    KEY(UseTrackingLite);
}

void describeKeys(zecKeyList& k, zesTargetKeys& r) {
    KEY(TargetName);
    KEY(DebugMode);
    KEY(NbrOfInstances);
}

void describeKeys(zecKeyList& k, zesTargetTrackingKeys& r) {
    k.choice("TargetType", r.TargetType, targetTypes());
    KEY(Model);
    KEY(PlaneWidth);
    KEY(PlaneHeight);
    KEY(ModelScaleX);
    KEY(ModelScaleY);
    KEY(ModelScaleZ);
    KEY(OnlineKeyframesEnabled);
    KEY(OnlineKeyframeCreationThreshold);
    KEY(AutoDeleteOnlineKeyframes);
    // At least 1 and at most 300; the other numeric keys of this record are given without bounds.
    k.ranged("MaxNumberOfOnlineKeyframes", r.MaxNumberOfOnlineKeyframes, 1, 300);
    KEY(OnlineKeyframeCreationAngle);
    KEY(OnlineKeyframeCreationDistance);
    KEY(MaxIterNbPreviousOnly);
    KEY(FailureThresholdP);
    KEY(FailureThresholdKMatch);
    KEY(FailureThresholdKPoseEst);
    KEY(FaceCullAngle);
    KEY(KeyframeSwitchBias);
    KEY(KeyframeChoiceMethod);
    KEY(FeatureDetectorType);
    KEY(UseGPUforBackProjection);
    KEY(PickNearestFacet);
    KEY(AutoInitUseQualityAnalysis);
    KEY(NbFrameToDrawAutoInitObject);
    KEY(ProceedRecoOnly);
    KEY(IntegralPlanarReprojection);
    KEY(SwitchReprojectionModeThreshold);
    KEY(UseBilinearReprojection);
    KEY(PreferOfflineInfo);
    KEY(DifferenceOnOff);
    KEY(ExclusionRectangles);
    KEY(UseP3PRansacKFPoseEst);
    KEY(KFPoseEstRansacThresh);
    KEY(KFPoseEstMaxRansacIter);
    KEY(UseP3PRansacPKFPoseEst);
    KEY(PKFPoseEstRansacThresh);
    KEY(PKFPoseEstMaxRansacIter);
    KEY(UseKLTRecursiveTracking);
    KEY(RecursiveTrackingMethod);
    KEY(PredictionMode);
    KEY(LaunchPanoramicTracking);
}

void describeKeys(zecKeyList& k, zesKeyframeManagerKeys& r) { KEY(UseColorImages); }

void describeKeys(zecKeyList& k, zesKeyframeRecord& record) {
    // Naming the inner definition r lets KEY reach its fields. Image belongs to the outer record
    // and is therefore written out in full.
    zecKeyframeDefinition& r = record.definition;
    KEY(Name);
    k.key("Image", record.Image);
    KEY(PoseRot);
    KEY(PoseTrans);
    KEY(Active);
    KEY(UseExclusionAreasForTracking);
    KEY(ExclusionContours);
    KEY(TrackedPointNumber);
}

void describeKeys(zecKeyList& k, zesCameraBaseParameters& r) {
    // The key names differ from the field names in this record, so KEY cannot be used: MaxX and
    // MaxY stand for the width and height, PX and PY for the principal point.
    k.key("MaxX", r.width);
    k.key("MaxY", r.height);
    k.key("FX", r.fx);
    k.key("FY", r.fy);
    k.key("PX", r.px);
    k.key("PY", r.py);
}

const zecConfigEnumeration& cameraModels() {
    // The list of models is taken from a binder that exists only during this statement. Holding
    // the enumeration by value, not by reference, keeps it valid afterwards.
    static const zecConfigEnumeration values = zecCameraBaseBinder().models();
    return values;
}

void describeKeys(zecKeyList& k, zesCameraKeys& r) {
    KEY(NAME);
    k.choice("MODELE", r.MODELE, cameraModels());
    KEY(VIDCAPID);
    KEY(MAXX);
    KEY(MAXY);
    // The field is reachable under two key names. zecCameraAngleBinder::angles() repeats both, and
    // the two places must agree, or an angle given under the name missing there would stay in
    // degrees after loading.
    k.key("FOV_X_VIDEO", r.FOV_X_VIDEO).alias("FOVVIDEO");
    KEY(FOV_Y_VIDEO);
    KEY(FOV_X_OFFSET);
    KEY(FOV_Y_OFFSET);
    KEY(A1);
    KEY(A2);
    KEY(PP_X);
    KEY(PP_Y);
    // These five keys each address one element of CPARAM, chosen by the index constants of
    // zesCameraKeys.
    k.key("P1", r.CPARAM[zesCameraKeys::P1]);
    k.key("P2", r.CPARAM[zesCameraKeys::P2]);
    k.key("FX", r.CPARAM[zesCameraKeys::FX]);
    k.key("FY", r.CPARAM[zesCameraKeys::FY]);
    k.key("ROT", r.CPARAM[zesCameraKeys::ROT]);
    // The whole array is bound as well, so an element such as ROT has two keys for the same
    // storage. The converter of the angles takes this into account when it checks whether the file
    // gave ROT.
    k.withoutDefault().key("CPARAM", r.CPARAM);
    KEY(ZOOM);
    KEY(FOCUS);
    KEY(FRONT_CLIPPING_PLANE);
    KEY(BACK_CLIPPING_PLANE);
}

void describeKeys(zecKeyList& k, zesImageKeys& r) { k.withoutDefault().key("FILENAME", r.FILENAME); }

void describeKeys(zecKeyList& k, zesPanoramaTrackingKeys& r) {
    KEY(PixelAngle);
    KEY(AngleWidth);
    KEY(AngleHeight);
    KEY(BucketSize);
}

void describeKeys(zecKeyList& k, zesKLTEngineKeys& r) {
    KEY(ProcessingImageWidth);
    KEY(ProcessingImageHeight);
    KEY(IpQuality);
    KEY(IpMinDist);
    KEY(KLTWinSize);
    KEY(UseOptimizedKLT);
    KEY(KLTPyrLevelNumber);
    KEY(StartLevel4CenterPoints);
    KEY(StartLevelAllPoints);
    KEY(ModelMatchThreshold);
    KEY(RecursiveMatchThreshold);
    KEY(ModelImageLevel);
    // The field's spelling is also the key's text, here and in KeyframeErrorThresold, so changing
    // it in the record changes the key that files have to use.
    KEY(RecursiveErrorThresold);
    KEY(KeyframeErrorThresold);
    KEY(RecursiveEigenVThreshold);
    KEY(KeyframeEigenVThreshold);
    KEY(UsePatchNormalization);
}

void describeKeys(zecKeyList& k, zesCorrelationKeys& r) {
    KEY(MaxDisparityU);
    KEY(MaxDisparityV);
    KEY(CorrelationThreshold);
    KEY(CorrelationWindowSize);
    KEY(SearchWindowSize);
    KEY(ReprojectionErrorThresholdKF);
    KEY(ReprojectionErrorThresholdPF);
    KEY(UseSearchWindowMask);
    KEY(UseIntegralImage);
}

void describeKeys(zecKeyList& k, zesMinimizationKeys& r) {
    KEY(TrackingMethod);
    KEY(LockXYZ);
    KEY(LockRoll);
    KEY(NbIterations);
    KEY(UseWeightIterations);
    KEY(ToleranceThreshold);
    KEY(ErrorTolKF);
    KEY(ErrorTolPF);
    KEY(UseWeightOnCorrelations);
    KEY(MinThresholdStep1);
    KEY(MinThresholdStep2);
}

void describeKeys(zecKeyList& k, zesMoveDetectorKeys& r) {
    KEY(UseMovementDetector);
    KEY(NbFrameToUseForInitMoveDetection);
    KEY(FixedPointRadius);
    KEY(MinNbFixedPoint);
    KEY(AreaPercentRequired);
    KEY(MaxFeatures);
}

void describeKeys(zecKeyList& k, zesInitializationKeys& r) {
    KEY(InitMatchThreshold);
    KEY(NumberOfFirstKeyframesToInitWith);
    KEY(InitWithOfflineKfs);
    KEY(InitWithOnlineKfs);
    KEY(RansacInlierThreshold);
    KEY(MaxRansacIterations);
}

void describeKeys(zecKeyList& k, zesAutoInitializationKeys& r) {
    KEY(UseObjectDetectionForAutoInit);
    KEY(UseGpu);
    KEY(VerboseComputation);
    KEY(SearchMode);
    KEY(InitWithCurrentFrame);
    KEY(CheckUpsideNormal);
    KEY(NbrOfDetectionByFrame);
    KEY(UseCroppedSubWin);
    KEY(CroppedSubWinSize);
    KEY(NbMaxModelPerGroup);
    KEY(bn_boredercrop);
    KEY(bn_nbfeatures);
    KEY(bn_nblevel);
    KEY(bn_ratiobtwlevel);
    KEY(bn_maxleaves);
    KEY(bn_useKmean);
    KEY(bn_branchFactor);
}

void describeKeys(zecKeyList& k, zecPlanarDetectorParams& r) {
    KEY(IsAutoInitKeyframe);
    KEY(ImageName);
    KEY(Keyframe);
    KEY(modelImageMinWidthHeight);
    // Method, and Features further down, accept one of a fixed set of texts; the remaining keys of
    // this record go through plain key() calls.
    k.choice("Method", r.Method, detectorMethods());
    KEY(match_score_threshold);
    KEY(max_ransac_iterations);
    KEY(ransac_dist_threshold);
    KEY(ransac_stop_support);
    KEY(min_support_affine);
    KEY(min_support_homography);
    KEY(nb_iter_estimate_homography);
    KEY(non_linear_refine_threshold);
    KEY(min_view_rate);
    KEY(views_number);
    KEY(max_keypoint_number);
    KEY(patch_size);
    KEY(tree_number);
    KEY(test_per_tree);
    k.choice("Features", r.Features, detectorFeatures());
    KEY(yape_radius);
    KEY(level_number_gausspyr);
    KEY(noise_level);
    KEY(min_theta);
    KEY(max_theta);
    KEY(min_phi);
    KEY(max_phi);
    KEY(min_scale1);
    KEY(max_scale1);
    KEY(min_scale2);
    KEY(max_scale2);
    KEY(sample_number_for_refining);
    KEY(orientationAngleLimit);
    KEY(projectedAreaRatioLimit);
    KEY(shareable);
    KEY(use_bins_when_creating_model);
    KEY(nb_bins_when_creating_model);
    KEY(use_bins_when_detecting_pts);
    KEY(use_random_background);
    KEY(use_orientation_correction);
    KEY(objectName);
    KEY(RectifyObjectNormal);
    KEY(RemoveBadModelPoint);
    KEY(PercentToKeepGoodModelPoint);
}

void describeKeys(zecKeyList& k, zesFastFeaturePointKeys& r) {
    KEY(InterestPointsMaxNumber);
    KEY(Threshold);
    KEY(Radius);
    KEY(UseSubPixel);
    KEY(PyramidLevelNumber);
    KEY(FastMinThreshold);
    KEY(FastMaxThreshold);
    KEY(NbOfSubdivision);
}

void describeKeys(zecKeyList& k, zesYapeFeaturePointKeys& r) {
    KEY(InterestPointsMaxNumber);
    KEY(IntensitySimilarityThreshold);
    KEY(Radius);
    KEY(MinimalNeighborNumber);
    KEY(BinNumberU);
    KEY(BinNumberV);
    KEY(UseBins);
    KEY(UseSubPixel);
    KEY(PyramidLevelNumber);
}

void describeKeys(zecKeyList& k, zesInterestPointsKeys& r) {
    KEY(InterestPointsQuality);
    KEY(InterestPointsMaxNumber);
    // The bounds are written as 0.0 and 1.0 to match a floating-point field.
    k.ranged("InterestPointsAlpha", r.InterestPointsAlpha, 0.0, 1.0);
    KEY(InterestPointsInitMultiplier);
    KEY(WindowSize);
    KEY(DerivSize);
    KEY(Steps);
}

void describeKeys(zecKeyList& k, zesFaceTrackingKeys& r) {
    KEY(faceScaleFactor);
    KEY(faceZAdjust);
    KEY(faceImageRotate);
    KEY(MinFaceSize);
    KEY(MaxFaceSize);
    KEY(StepBtwLevels);
    KEY(faceHeadPosXMin);
    KEY(faceHeadPosXMax);
    KEY(faceHeadPosYMin);
    KEY(faceHeadPosYMax);
    KEY(headCascadeClassifier);
    KEY(eyeRCascadeClassifier);
    KEY(eyeLCascadeClassifier);
    KEY(mouthCascadeClassifier);
    KEY(noseCascadeClassifier);
    KEY(typeAutoInit);
    k.choice("faceOrientationMode", r.faceOrientationMode, faceOrientationModes());
    KEY(faceFixedPitch);
    KEY(newInitDelay);
    KEY(indicePointFeature);
    KEY(useFullResolution);
    KEY(AcceptedPointsThreshold);
    KEY(CorrelationThreshold);
    KEY(IpQuality);
}

void describeKeys(zecKeyList& k, zesPointingDetectionKeys& r) {
    KEY(UsePointingDetection);
    KEY(FilePointingDetectionParam);
    KEY(PtDetDebugMode);
    KEY(PtDetFilterBufferSize);
    KEY(PtDetFilterNbOfSameIdxMin);
    KEY(PtDetFilterNbOfSameIdxConsecutive);
    KEY(PtDetfilterNbOfNegative);
    KEY(UseGpu);
    k.choice("AreaSearchMode", r.AreaSearchMode, areaSearchModes());
    KEY(UseOptimizedCPU);
}

void describeKeys(zecKeyList& k, zesKfPointingDetectionParameters& r) {
    KEY(IsPointingDetectionKeyframe);
    KEY(Keyframe);
    KEY(MaxMoveThreshold);
    KEY(MaxZThreshold);
    KEY(YawThreshold);
    KEY(PitchThreshold);
}

void describeKeys(zecKeyList& k, zecPointingDetectionArea& r) {
    // Each key of an area is marked as having no default, unlike the group record below, whose two
    // keys take theirs from a fresh record.
    k.withoutDefault().key("locU", r.locU);
    k.withoutDefault().key("locV", r.locV);
    k.withoutDefault().key("width", r.width);
    k.withoutDefault().key("height", r.height);
    k.withoutDefault().key("corrWinSizeLoc", r.corrWinSizeLoc);
    k.withoutDefault().key("corrWinSizeDec", r.corrWinSizeDec);
    k.withoutDefault().key("corrThreshLoc", r.corrThreshLoc);
    k.withoutDefault().key("corrThreshDec", r.corrThreshDec);
    k.withoutDefault().key("searchAreaSize", r.searchAreaSize);
    k.withoutDefault().key("ipdist", r.ipdist);
    k.withoutDefault().key("ipQuality", r.ipQuality);
    k.withoutDefault().key("detectionThreshold", r.detectionThreshold);
    k.withoutDefault().key("objectString", r.objectString);
}

void describeKeys(zecKeyList& k, zesPointingDetectionGroup& r) {
    KEY(objects);
    KEY(groupString);
}

#undef KEY

// The defaults of a binder are the values of a freshly built record, except
// where the binder declares other values than the record's constructor gives.
template <typename Record>
Record declaredDefaults() {
    // The parentheses value-initialise the record: if its type has no constructor written by hand,
    // members without an initialiser start at zero instead of holding an indeterminate value that
    // would then be declared as a default.
    return Record();
}

// The specialisations must stand before zecSectionBinder, whose declareDefaults uses the template;
// a specialisation declared after its first use is ill-formed. The principal point here is half of
// 320 x 240, that is (160, 120).
template <>
zesCameraBaseParameters declaredDefaults<zesCameraBaseParameters>() {
    zesCameraBaseParameters camera;
    camera.width = 320;
    camera.height = 240;
    camera.fx = camera.fy = 400.0;
    camera.px = 160.0;
    camera.py = 120.0;
    return camera;
}

// The size of the process-wide capture section when it gives one, else 768 x
// 576; the principal point in the middle, a horizontal field of 60 degrees (the
// tangent taken in single precision) for both focal lengths.
template <>
zesCameraKeys declaredDefaults<zesCameraKeys>() {
    zesCameraKeys camera;
    zecConfigManager* manager = configManager();
    // The manager may be null, and dynamic_cast gives null both for a section that is not found
    // and for one of another type; in these cases the size from the record's constructor stays.
    const auto* capture =
        manager ? dynamic_cast<const zecVideoCaptureConfig*>(manager->findSection("VIDEOCAP")) : nullptr;
    // Width and height are tested separately, so a capture section with width 640 and height 0
    // leads to 640 x 576. The size is read when the defaults are declared, so a later change of
    // the capture section does not alter them.
    if (capture != nullptr && capture->width != 0) camera.MAXX = capture->width;
    if (capture != nullptr && capture->height != 0) camera.MAXY = capture->height;
    // Dividing by 2.0 keeps the half pixel of an odd size: a width of 641 gives 320.5.
    camera.PP_X = camera.MAXX / 2.0;
    camera.PP_Y = camera.MAXY / 2.0;
    // Half the width divided by the tangent of 30 degrees: 768 / (2 x 0.57735026) is about 665.1.
    // The height plays no part, so both focal lengths are equal whatever the aspect ratio.
    const double focal = camera.MAXX / (2.0 * static_cast<double>(0.57735026f));
    camera.CPARAM[zesCameraKeys::FX] = camera.CPARAM[zesCameraKeys::FY] = focal;
    return camera;
}

template <>
zesKfPointingDetectionParameters declaredDefaults<zesKfPointingDetectionParameters>() {
    zesKfPointingDetectionParameters parameters;
    // Only this field departs from the constructor's values; the rest of the record is declared as
    // built.
    parameters.MaxMoveThreshold = 30;
    return parameters;
}

// The binder of the sections of one class: its keys are those of the record the
// section's record() hands out.
template <typename Section>
class zecSectionBinder : public zecConfigBinder {
public:
    using Record = std::remove_reference_t<decltype(std::declval<Section&>().record())>;

    // The base class runs first, then the record's keys are added. The fresh record is local and
    // gone on return, so DECLARE must take the values out of it and must not keep addresses of its
    // fields.
    bool declareDefaults() override {
        zecConfigBinder::declareDefaults();
        Record fresh = declaredDefaults<Record>();
        zecKeyList keys(*this, zecKeyList::DECLARE);
        describeKeys(keys, fresh);
        return true;
    }
    // Ties the keys to the fields of this section's record. The cast is unchecked, so the section
    // must really be a Section. One binder serves all sections of its kind, so it has to be bound
    // to the section in question before it is used to load, save or compare.
    bool bind(zecConfigSection& section) override {
        zecConfigBinder::bind(section);
        zecKeyList keys(*this, zecKeyList::BIND);
        describeKeys(keys, static_cast<Section&>(section).record());
        return true;
    }
};

// The camera's binder: its angle keys are degrees in a file and radians in the
// section, converted right after reading and just for writing.
class zecCameraAngleBinder : public zecSectionBinder<zecCameraConfig> {
public:
    bool bind(zecConfigSection& section) override {
        // Remembers the record so that load and save can convert its angles. The pointer is not
        // owned and follows the section bound last, which has to outlive the calls that use it.
        m_camera = &static_cast<zecCameraConfig&>(section).record();
        return zecSectionBinder<zecCameraConfig>::bind(section);
    }
    bool load(zecXMLParser& parser) override {
        // The base class reads the raw degrees into the record first. If it fails, the conversion
        // is skipped and the failure is passed on.
        if (!zecConfigBinder::load(parser)) return false;
        if (m_camera == nullptr) return true;
        // Only angles the file gave are converted: 60 in the file becomes about 1.0472. An angle
        // missing from the file keeps the value it has after the base load, and scaling it too
        // would make it about 57 times smaller.
        for (const Angle& angle : angles())
            if (read(parser, angle)) scale(angle, kRadiansPerDegree);
        return true;
    }
    bool save(zecXMLParser& parser) override {
        // Without a bound camera there is nothing to convert, so the call goes straight to the
        // base class.
        if (m_camera == nullptr) return zecConfigBinder::save(parser);
        // The radians are set aside because the base class writes what the bound fields hold.
        // Scaling back would not return the same bits: the product of the two rounded constants is
        // not exactly 1, and repeated saves would let the angles drift.
        const zesCameraKeys held = *m_camera;
        for (const Angle& angle : angles()) scale(angle, kDegreesPerRadian);
        // The result is kept until the radians are back, so a save that reports failure restores
        // the record too. Between scaling and restoring the record holds degrees and must not be
        // read by other code.
        const bool saved = zecConfigBinder::save(parser);
        restore(held);
        return saved;
    }

private:
    static constexpr double kRadiansPerDegree = 0.017453292;
    static constexpr double kDegreesPerRadian = 57.29578;

    // Exactly one of the two pointers is set per entry: single for the four field-of-view values,
    // which are floats, and real for ROT, a double inside CPARAM. alias is null where the key has
    // one name only.
    struct Angle {
        const char* name;
        const char* alias;
        float* single;
        double* real;
    };
    std::vector<Angle> angles() const {
        // The list is rebuilt on each call because its pointers lead into the camera bound at that
        // moment. m_camera must not be null here; load and save test it beforehand.
        zesCameraKeys& c = *m_camera;
        return {{"FOV_X_VIDEO", "FOVVIDEO", &c.FOV_X_VIDEO, nullptr},
                {"FOV_Y_VIDEO", nullptr, &c.FOV_Y_VIDEO, nullptr},
                {"FOV_X_OFFSET", nullptr, &c.FOV_X_OFFSET, nullptr},
                {"FOV_Y_OFFSET", nullptr, &c.FOV_Y_OFFSET, nullptr},
                {"ROT", nullptr, nullptr, &c.CPARAM[zesCameraKeys::ROT]}};
    }
    // Whether the file gave the key (by its name or alias, or ROT through CPARAM).
    static bool read(const zecXMLParser& parser, const Angle& angle) {
        // Only the presence of the key counts, not its value, so an angle given as 0 is also seen
        // as read.
        if (parser.getValue(angle.name, -1) != nullptr) return true;
        if (angle.alias != nullptr && parser.getValue(angle.alias, -1) != nullptr) return true;
        // real is set for ROT alone, so this last test never applies to the field-of-view keys.
        // CPARAM is looked up with index -1 and then with the index of ROT, because either form
        // can have filled the element.
        return angle.real != nullptr &&
               (parser.getValue("CPARAM", -1) != nullptr || parser.getValue("CPARAM", zesCameraKeys::ROT) != nullptr);
    }
    static void scale(const Angle& angle, double factor) {
        // The factor is narrowed first, so the float fields are multiplied in single precision;
        // ROT keeps double precision.
        if (angle.single != nullptr) *angle.single *= static_cast<float>(factor);
        if (angle.real != nullptr) *angle.real *= factor;
    }
    // Puts back exactly the five values that angles() lists. An angle added there needs a line
    // here as well, or it would stay in degrees after a save.
    void restore(const zesCameraKeys& held) {
        m_camera->FOV_X_VIDEO = held.FOV_X_VIDEO;
        m_camera->FOV_Y_VIDEO = held.FOV_Y_VIDEO;
        m_camera->FOV_X_OFFSET = held.FOV_X_OFFSET;
        m_camera->FOV_Y_OFFSET = held.FOV_Y_OFFSET;
        m_camera->CPARAM[zesCameraKeys::ROT] = held.CPARAM[zesCameraKeys::ROT];
    }

    zesCameraKeys* m_camera = nullptr;
};

// The table owns the binders. users counts the acquisitions still open; while it is 0 the slots
// are empty. Both are plain data without a lock, so acquiring and releasing must not overlap
// between threads.
struct BinderTable {
    std::array<std::unique_ptr<zecConfigBinder>, ZE_BINDER_COUNT> binders;
    int users = 0;
};

BinderTable g_table;

template <typename Section>
void create(int32_t index) {
    // The index is not checked, so it must be one of the enumerators below ZE_BINDER_COUNT. A
    // binder already in the slot would be deleted and replaced.
    g_table.binders[size_t(index)] = std::make_unique<zecSectionBinder<Section>>();
}

// Fills all 33 slots, then declares the defaults in a second pass. A new index in
// zeTrackerBinderIndex needs its own line here, since the final loop calls through each slot
// without testing for null.
void createBinders() {
    // In the order the binders have always been made.
    create<zecAutoInitializationConfig>(ZE_BINDER_AUTO_INITIALIZATION);
    create<zecCorrelationConfig>(ZE_BINDER_CORRELATION);
    create<zecFaceTrackingConfig>(ZE_BINDER_FACE_TRACKING);
    create<zecFileInfoConfig>(ZE_BINDER_FILE_INFO);
    create<zecFilteringConfig>(ZE_BINDER_FILTERING);
    create<zecGlobalConfig>(ZE_BINDER_GLOBAL);
    create<zecAutoCalibrationConfig>(ZE_BINDER_AUTO_CALIBRATION);
    create<zecInitializationConfig>(ZE_BINDER_INITIALIZATION);
    create<zecInterestPointsConfig>(ZE_BINDER_INTEREST_POINTS);
    create<zecYapeFeaturePointConfig>(ZE_BINDER_YAPE_FEATURE_POINTS);
    create<pymFastFeaturePointConfig>(ZE_BINDER_FAST_FEATURE_POINTS);
    create<zecKeyframeConfig>(ZE_BINDER_KEYFRAME);
    create<zecKfPointingDetectionConfig>(ZE_BINDER_KF_POINTING_DETECTION);
    create<zecMinimizationConfig>(ZE_BINDER_MINIMIZATION);
    create<zecMoveDetectorConfig>(ZE_BINDER_MOVE_DETECTOR);
    create<zecMultiTargetConfig>(ZE_BINDER_MULTI_TARGET);
    create<zecDOZ_NetworkConfig>(ZE_BINDER_NETWORK);
    create<zecPointingDetectionAreaConfig>(ZE_BINDER_POINTING_DETECTION_AREA);
    create<zecPointingDetectionConfig>(ZE_BINDER_POINTING_DETECTION);
    create<zecPointingDetectionGroupConfig>(ZE_BINDER_POINTING_DETECTION_GROUP);
    create<zecPreProcessingConfig>(ZE_BINDER_PREPROCESSING);
    create<zecDOZ_ProcessConfig>(ZE_BINDER_PROCESS);
    create<zecRenderingConfig>(ZE_BINDER_RENDERING);
    create<zecSubImageConfig>(ZE_BINDER_SUBIMAGE);
    create<zecTargetConfig>(ZE_BINDER_TARGET);
    create<zecTargetTrackingConfig>(ZE_BINDER_TARGET_TRACKING);
    create<zecPlanarDetectorConfig>(ZE_BINDER_PLANAR_DETECTOR);
    create<zecKLTEngineConfig>(ZE_BINDER_KLT_ENGINE);
    create<zecCameraDOZConfig>(ZE_BINDER_CAMERA_DOZ);
    create<zecKeyframeManagerConfig>(ZE_BINDER_KEYFRAME_MANAGER);
    create<zecPanoramaTrackingConfig>(ZE_BINDER_PANORAMA_TRACKING);
    create<zecImageConfig>(ZE_BINDER_IMAGE);
    // The camera binder belongs to no section of the tracker configuration.
    g_table.binders[ZE_BINDER_CAMERA] = std::make_unique<zecCameraAngleBinder>();
    // This pass runs in index order, not in the order of creation. The camera's defaults look at
    // the process-wide capture section, so that section has to exist by now if its size is to
    // count.
    for (auto& binder : g_table.binders) binder->declareDefaults();
}

}  // namespace

void acquireTrackerBinders() {
    // The count is tested before it is raised: the first call sees 0 and creates the binders, a
    // second one sees 1 and only counts.
    if (g_table.users++ == 0) createBinders();
}

void releaseTrackerBinders() {
    // The test for a positive count makes a surplus release harmless to the counter. Without it
    // the count could reach -1, and the next acquisition would not see 0 and would create nothing.
    // Pointers handed out by trackerBinder dangle once the slots are reset.
    if (g_table.users > 0 && --g_table.users == 0)
        for (auto& binder : g_table.binders) binder.reset();
}

zecConfigBinder* trackerBinder(int32_t index) {
    if (index < 0 || index >= ZE_BINDER_COUNT) return nullptr;
    // The table keeps ownership, so the caller must not delete the result. A valid index gives
    // null as long as the slots are empty.
    return g_table.binders[size_t(index)].get();
}

}  // namespace ZE
