/*
 * Holds the configuration in memory as plain data: constructing a record gives the defaults, and
 * nothing here reads a file or tests a range. A section inherits its record publicly, so code that
 * changes a field through the section changes what is later compared and copied. The tests lie
 * elsewhere: the tracking context checks several sizes and counts after it has read a file, and
 * the multi-target section adjusts its total as targets come, go or change their instance count.
 * Several string fields name files and are rewritten in place, from relative to absolute paths and
 * back.
 */
#pragma once
// The keys of the tracker configuration's sections, one record per kind of
// section, each field named after its key and starting at the key's default.
// The sections derive from these records, so tracker parts read the fields
// directly from the sections.

#include <cstdint>
#include <string>

namespace ZE {

struct zesFileInfoKeys {
    enum { UNKNOWN = 0, KELVRAAR_CONF = 1, KELVRAMLT_CONF = 2 };
    // A fresh record describes the running system, which is why zecFileInfoConfig can restore it
    // before a save with a plain reset. UNKNOWN comes in through clearLoadedState.
    int32_t Type = KELVRAMLT_CONF;
    std::string Version = "3.10.17107";
};

struct zesProcessKeys {
    int32_t priority_class = 0;
    int32_t priority = 0;
    int32_t cpu = -1;
};

struct zesGlobalKeys {
    bool DoTrackingInit = true;
    bool StepByStep = false;
    // A path that ResolveFilePaths rewrites in place under ZEMLTPATH_CALIB, so its form depends on
    // whether a load or a save ran last. Failing to resolve it brings a warning but does not stop
    // the load.
    std::wstring CalibrationFile = L"cameraCalib.xml";
    bool GlobalPerformances = false;
    bool GlobalStatistics = false;
    bool AdvancedStatistics = false;
    uint32_t UseFollowingRandomSeed = 0;
    bool LogWindow = false;
    bool UseZESolver = true;
};

struct zesRenderingKeys {
    bool ShowWireframeOnInit = false;
    double WireFrameLineWidth = 1.5;
    bool HighQuality = false;
    double FrontClippingPlane = 0.1;
    double BackClippingPlane = 800.0;
};

struct zesPreProcessingKeys {
    enum { STANDARD = 0, SMART = 1 };
    double ClockAccuracy = 1e-06;
    // Resolved in place under ZEMLTPATH_ARCONF; an empty value is left alone, and a failure only
    // warns.
    std::wstring VideoCapFile = L"cameraConfig.xml";
    bool VideoLoop = true;
    int32_t FrameSkip = 0;
    // Must lie in 1 to 16384, like the height, or countsValid refuses the whole file. The lower
    // bound matters because LoadTargetModel divides by both values in sub-image mode.
    int32_t ProcessingWidth = 320;
    int32_t ProcessingHeight = 240;
    int32_t SubSamplingMode = STANDARD;
    bool Undistort = false;
};

struct zesSubImageKeys {
    enum { FULL_FIXED = 0, INIT_FIXED = 1, FULL_SCAN = 2 };
    // When set, LoadTargetModel rescales the focal lengths from the processing size to the full
    // frame of capture 0, so it affects the camera given to the keyframes.
    bool UseSubImageMode = false;
    int32_t SubImageScanningMode = FULL_SCAN;
    int32_t MaxConvergenceIter = 3;
    int32_t UpperLeftCornerU = 0;
    int32_t UpperLeftCornerV = 0;
    bool ScanCenter = true;
    // Both elements are written out: {-1} alone would set the first and leave the second at 0.
    float ScanColumnRange[2] = {-1, -1};
    float ScanLineRange[2] = {-1, -1};
    bool SubCellScanAvailable = true;
};

struct zesAutoCalibrationKeys {
    enum { STANDARD = 0, ADAPTATIVE = 1, NB_CALIBRATION_FIX = 2 };
    bool UseAutoCalibration = false;
    int32_t Mode = STANDARD;
    int32_t NumberOfCorrelations = 42;
    int32_t NumberOfSamples = 10;
    int32_t StepToAdjustFocal = 5;
    int32_t NumberOfEstimations = 3;
    int32_t TimeBetweenTwoEstimations = 20;
    int32_t CPU = -1;
    int32_t Priority = -3;
};

struct zesFilteringKeys {
    double JitterCompensation = 0.0;
    double ShakeCompensation = 0.0;
};

struct zesMultiTargetKeys {
    // A key of its own, not a computed sum. AddTarget, RemoveTarget and SetTargetInstances of the
    // multi-target section shift it by the change in instances, so writing NbrOfInstances directly
    // leaves it behind.
    int32_t nbMaxTargetToTrack = 0;
    bool ShareAutoInitKeyframes = false;
    bool UseExclusionImage = true;
    bool UseTrackingLite = false;
};

struct zesTargetKeys {
    std::string TargetName = "Target";
    bool DebugMode = false;
    // A file may give 0 to 19, while SetTargetInstances takes 1 to 19. Change it through that
    // method once the target is in the list, so that nbMaxTargetToTrack follows.
    int32_t NbrOfInstances = 1;
};

struct zesTargetTrackingKeys {
    // The value decides where LoadTargetModel gets the geometry: 0, 2 and 4 build a plane from
    // PlaneWidth and PlaneHeight, while 1, 3 and 6 load the mesh named by Model. The value 5 has
    // no case there and ends with ERROR_TARGET_TYPE.
    enum {
        PLANAR_AUTOINIT_TARGET = 0,
        FACE_AUTOINIT_TARGET = 1,
        PLANAR_TARGET = 2,
        CLASSIC_3D_TARGET = 3,
        PANORAMIC_TARGET = 4,
        THREE_D_AUTOINIT_TARGET = 5,
        UNDEFINED_TARGET = 6,
    };
    // Four rectangles of four sides make 16 values, and one more holds the closing -1 when all
    // four are used: 4 * 4 + 1 = 17.
    static constexpr int kExclusionValues = 17;

    // A loop is needed because an initialiser of {-1} would set the first element and zero the
    // other 16. With -1 in front, the list starts out empty.
    zesTargetTrackingKeys() {
        for (float& value : ExclusionRectangles) value = -1.0f;
    }

    int32_t TargetType = PLANAR_AUTOINIT_TARGET;
    // Rewritten in place by ResolveFilePaths under ZEMLTPATH_MODEL, except for the two planar
    // types, whose path is neither resolved nor checked.
    std::wstring Model;
    double PlaneWidth = 10.0;
    double PlaneHeight = 10.0;
    double ModelScaleX = 1.0;
    double ModelScaleY = 1.0;
    double ModelScaleZ = 1.0;
    // Text, not a bool: a test must compare strings, since the default "FALSE" is a non-empty
    // string.
    std::string OnlineKeyframesEnabled = "FALSE";
    int32_t OnlineKeyframeCreationThreshold = 12;
    bool AutoDeleteOnlineKeyframes = false;
    int32_t MaxNumberOfOnlineKeyframes = 50;
    double OnlineKeyframeCreationAngle = 40.0;
    int32_t OnlineKeyframeCreationDistance = 500;
    int32_t MaxIterNbPreviousOnly = 12;
    int32_t FailureThresholdP = 6;
    int32_t FailureThresholdKMatch = 12;
    int32_t FailureThresholdKPoseEst = 12;
    double FaceCullAngle = 89.9;
    int32_t KeyframeSwitchBias = 0;
    int32_t KeyframeChoiceMethod = 0;
    int32_t FeatureDetectorType = 0;
    bool UseGPUforBackProjection = false;
    bool PickNearestFacet = false;
    bool AutoInitUseQualityAnalysis = false;
    int32_t NbFrameToDrawAutoInitObject = 0;
    bool ProceedRecoOnly = false;
    int32_t IntegralPlanarReprojection = 0;
    double SwitchReprojectionModeThreshold = 0.5;
    bool UseBilinearReprojection = true;
    bool PreferOfflineInfo = false;
    double DifferenceOnOff = 15.0;
    // Up to four rectangles (left, top, right, bottom), ended by -1.
    float ExclusionRectangles[kExclusionValues];
    bool UseP3PRansacKFPoseEst = true;
    double KFPoseEstRansacThresh = 5.0;
    int32_t KFPoseEstMaxRansacIter = 50;
    bool UseP3PRansacPKFPoseEst = true;
    double PKFPoseEstRansacThresh = 5.0;
    int32_t PKFPoseEstMaxRansacIter = 50;
    bool UseKLTRecursiveTracking = true;
    int32_t RecursiveTrackingMethod = 6;
    int32_t PredictionMode = 0;
    bool LaunchPanoramicTracking = false;
};

struct zesKeyframeManagerKeys {
    bool UseColorImages = false;
};

struct zesImageKeys {
    std::wstring FILENAME;
};

struct zesPanoramaTrackingKeys {
    double PixelAngle = 0.1;
    double AngleWidth = 90.0;
    double AngleHeight = 60.0;
    int32_t BucketSize = 30;
};

struct zesKLTEngineKeys {
    // Both sides must lie in 1 to 16384 for each target, or countsValid refuses the file.
    int32_t ProcessingImageWidth = 160;
    int32_t ProcessingImageHeight = 120;
    double IpQuality = 0.01;
    double IpMinDist = 3.0;
    int32_t KLTWinSize = 3;
    int32_t UseOptimizedKLT = 1;
    int32_t KLTPyrLevelNumber = 4;
    int32_t StartLevel4CenterPoints = 3;
    int32_t StartLevelAllPoints = 2;
    double ModelMatchThreshold = 0.03;
    double RecursiveMatchThreshold = 0.03;
    int32_t ModelImageLevel = 0;
    int32_t RecursiveErrorThresold = -1;
    int32_t KeyframeErrorThresold = -1;
    float RecursiveEigenVThreshold = -1;
    float KeyframeEigenVThreshold = -1;
    bool UsePatchNormalization = true;
};

struct zesCorrelationKeys {
    int32_t MaxDisparityU = 15;
    int32_t MaxDisparityV = 15;
    double CorrelationThreshold = 0.5;
    int32_t CorrelationWindowSize = 11;
    int32_t SearchWindowSize = 9;
    int32_t ReprojectionErrorThresholdKF = 10;
    int32_t ReprojectionErrorThresholdPF = 10;
    bool UseSearchWindowMask = true;
    bool UseIntegralImage = true;
};

struct zesMinimizationKeys {
    int32_t TrackingMethod = 5;
    bool LockXYZ = false;
    bool LockRoll = false;
    int32_t NbIterations = 20;
    int32_t UseWeightIterations = 0;
    double ToleranceThreshold = 0.0001;
    double ErrorTolKF = 20.0;
    double ErrorTolPF = 5.0;
    int32_t UseWeightOnCorrelations = 0;
    double MinThresholdStep1 = 2.0;
    double MinThresholdStep2 = 1.0;
};

struct zesMoveDetectorKeys {
    bool UseMovementDetector = false;
    int32_t NbFrameToUseForInitMoveDetection = 10;
    float FixedPointRadius = 1.5f;
    int32_t MinNbFixedPoint = 20;
    float AreaPercentRequired = 0.1f;
    int32_t MaxFeatures = 1000;
};

struct zesInitializationKeys {
    int32_t InitMatchThreshold = 6;
    int32_t NumberOfFirstKeyframesToInitWith = 0;
    bool InitWithOfflineKfs = true;
    bool InitWithOnlineKfs = false;
    double RansacInlierThreshold = 1.0;
    int32_t MaxRansacIterations = 100;
};

struct zesAutoInitializationKeys {
    bool UseObjectDetectionForAutoInit = false;
    bool UseGpu = false;
    bool VerboseComputation = false;
    std::string SearchMode = "PREVIOUS_THEN_DECLAR_ORDER";
    bool InitWithCurrentFrame = false;
    bool CheckUpsideNormal = false;
    int32_t NbrOfDetectionByFrame = 5;
    bool UseCroppedSubWin = false;
    int32_t CroppedSubWinSize = 30;
    // Left out of IsEqual and Assign through keysLeftOut, which lists it in upper case. After a
    // copy the receiver keeps its own value, and two sections that differ only here count as
    // equal. Renaming the key means changing that list too.
    int32_t NbMaxModelPerGroup = 1;
    int32_t bn_boredercrop = 0;
    int32_t bn_nbfeatures = 120;
    int32_t bn_nblevel = 3;
    double bn_ratiobtwlevel = 0.75;
    int32_t bn_maxleaves = 250;
    bool bn_useKmean = false;
    int32_t bn_branchFactor = -1;
};

struct zesFastFeaturePointKeys {
    int32_t InterestPointsMaxNumber = 150;
    int32_t Threshold = 40;
    int32_t Radius = 9;
    bool UseSubPixel = false;
    int32_t PyramidLevelNumber = 1;
    int32_t FastMinThreshold = 15;
    int32_t FastMaxThreshold = 150;
    int32_t NbOfSubdivision = 1;
};

struct zesYapeFeaturePointKeys {
    int32_t InterestPointsMaxNumber = 150;
    int32_t IntensitySimilarityThreshold = 10;
    int32_t Radius = 3;
    int32_t MinimalNeighborNumber = 4;
    int32_t BinNumberU = 4;
    int32_t BinNumberV = 4;
    bool UseBins = false;
    bool UseSubPixel = true;
    int32_t PyramidLevelNumber = 1;
};

struct zesInterestPointsKeys {
    double InterestPointsQuality = 0.0001;
    int32_t InterestPointsMaxNumber = 150;
    double InterestPointsAlpha = 0.1;  // 0 to 1
    double InterestPointsInitMultiplier = 2.0;
    int32_t WindowSize = 3;
    int32_t DerivSize = 3;
    int32_t Steps = 1;
};

struct zesFaceTrackingKeys {
    enum { UNDEFINED_MODE = 0, EYE_TOWARD_CAMERA = 1, EYE_TOWARD_FIXED_POINT = 2 };
    int32_t faceScaleFactor = 180;
    int32_t faceZAdjust = 20;
    uint32_t faceImageRotate = 0;
    uint32_t MinFaceSize = 60;
    uint32_t MaxFaceSize = 400;
    double StepBtwLevels = 1.2;
    uint32_t faceHeadPosXMin = 0;
    // The largest uint32_t, so as an upper bound it excludes no position. It does not fit in an
    // int32_t, where it would turn negative.
    uint32_t faceHeadPosXMax = 4294967295u;
    uint32_t faceHeadPosYMin = 0;
    uint32_t faceHeadPosYMax = 4294967295u;
    // The one cascade with a default, so a fresh record gives ResolveFilePaths a single face file
    // to resolve. It is also entry 0 of faceFile, which gets milder treatment when its path cannot
    // be converted.
    std::wstring headCascadeClassifier = L"haarcascade_frontalface_alt2.xml";
    std::wstring eyeRCascadeClassifier;
    std::wstring eyeLCascadeClassifier;
    std::wstring mouthCascadeClassifier;
    std::wstring noseCascadeClassifier;
    int32_t typeAutoInit = 2;
    int32_t faceOrientationMode = UNDEFINED_MODE;
    double faceFixedPitch = 0.0;
    int32_t newInitDelay = 5;
    // Also a file path despite its name: faceFile returns it as the sixth entry, so it is resolved
    // and checked together with the five cascades.
    std::wstring indicePointFeature;
    bool useFullResolution = false;
    int32_t AcceptedPointsThreshold = 20;
    double CorrelationThreshold = 0.6;
    double IpQuality = 0.1;
};

struct zesPointingDetectionKeys {
    enum { SEARCH_FROM_DOWNSIDE = 0, SEARCH_FROM_UPSIDE = 1, SEARCH_FROM_DECLAR_ORDER = 2 };
    bool UsePointingDetection = false;
    std::wstring FilePointingDetectionParam = L"Default.od";
    bool PtDetDebugMode = false;
    int32_t PtDetFilterBufferSize = 30;
    int32_t PtDetFilterNbOfSameIdxMin = 22;
    int32_t PtDetFilterNbOfSameIdxConsecutive = 8;
    int32_t PtDetfilterNbOfNegative = 1;
    bool UseGpu = false;
    int32_t AreaSearchMode = SEARCH_FROM_DOWNSIDE;
    bool UseOptimizedCPU = true;
};

// A camera as the camera binder describes it. The angle keys (the fields of
// view, their offsets and ROT) are held in radians and written in degrees.
struct zesCameraKeys {
    std::string NAME;
    int32_t MODELE = 8;  // "OPENCV_0"
    int32_t VIDCAPID = 0;
    int32_t MAXX = 768;
    int32_t MAXY = 576;
    // Held in radians: 1.0471976 is pi / 3, written to a file as 60 degrees.
    float FOV_X_VIDEO = 1.0471976f;
    float FOV_Y_VIDEO = 0.0f;
    float FOV_X_OFFSET = 0.0f;
    float FOV_Y_OFFSET = 0.0f;
    double A1 = 0.0;
    double A2 = 0.0;
    // With PP_Y this is the centre of the default frame: 768 / 2 = 384 and 576 / 2 = 288. Nothing
    // here ties them to MAXX and MAXY, so a change of the default size must change them as well.
    double PP_X = 384.0;
    double PP_Y = 288.0;
    // P1, P2, FX, FY, ROT and five further values: the keys P1 to ROT are the
    // first five, the key CPARAM all ten.
    double CPARAM[10] = {};
    float ZOOM = 1.0f;
    float FOCUS = 1.0f;
    float FRONT_CLIPPING_PLANE = 0.1f;
    float BACK_CLIPPING_PLANE = 800.0f;

    // Indexes into CPARAM, so the keys P1 to ROT and the key CPARAM share storage: setting FX
    // changes CPARAM[2]. Reordering these would move values between keys.
    enum { P1 = 0, P2 = 1, FX = 2, FY = 3, ROT = 4 };
};

}  // namespace ZE
