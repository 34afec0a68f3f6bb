/*
 * Sets up one group of keyframe models for recognition and passes camera and frame data on to the
 * recogniser. BuildGroup drives the setup: PrepareModelImages makes the model pictures, AddModel
 * registers each with its parameters and keyframe, and trained data is then loaded or, failing
 * that, trained. FinishModelKeyframes completes the keyframes and releases the pictures. The
 * per-model lists share one index and must grow together. The remaining methods replace the camera
 * and its pose solver, look up keyframes and hand over images.
 */
#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupRecognizer.h"

#include <algorithm>
#include <cmath>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFolders.h"
#include "Tracker/DOZ/Config/zeKeyframeConfig.h"
#include "Tracker/DOZ/Config/zeKeyframeDefinition.h"
#include "Tracker/DOZ/Config/zeTrackerSections.h"
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"

namespace ZE {

namespace {

// The keyframe's plane seen from the front at the size its projection covers.
cv::Mat renderFrontalPlane(zecKfRenderPlaneCPU& renderer, const cv::Mat& picture, int32_t width, int32_t height) {
    // The renderer must already have its camera, pose and plane size. The result is cloned because
    // the same renderer is used again for the mask, and a failed render gives an empty image.
    renderer.SetInputImage(picture);
    renderer.SetOutputSizeFrontal(width, height);
    if (!renderer.Render(true)) return cv::Mat();
    return renderer.GetRenderImage().clone();
}

// The model picture's size from the projected lengths of the plane's edges.
cv::Size modelImageSize(const pymProjectivePose& pose, double planeWidth, double planeHeight, int32_t minimum) {
    // The plane is centred on the origin at z = 0 and its corners run around the edge, so 0-1 and
    // 3-2 are the width edges, 0-3 and 1-2 the height edges.
    const double corners[4][3] = {{-planeWidth / 2, -planeHeight / 2, 0.0},
                                  {planeWidth / 2, -planeHeight / 2, 0.0},
                                  {planeWidth / 2, planeHeight / 2, 0.0},
                                  {-planeWidth / 2, planeHeight / 2, 0.0}};
    cv::Point2d p[4];
    for (int32_t i = 0; i < 4; ++i) pose.Project(p[i].x, p[i].y, corners[i][0], corners[i][1], corners[i][2]);
    // Opposite edges are averaged because perspective makes the nearer one longer.
    const int32_t q = int32_t((cv::norm(p[1] - p[0]) + cv::norm(p[2] - p[3])) / 2.0);
    const int32_t r = int32_t((cv::norm(p[3] - p[0]) + cv::norm(p[2] - p[1])) / 2.0);
    int32_t width = 0, height = 0;
    if (q < r) {
        // The width is the shorter side here, so it gets the minimum. For a 1 by 2 plane with q =
        // 100, r = 200 and a minimum of 150, the size is 150 by 300.
        width = std::max(q, minimum);
        height = int32_t(width * planeHeight / planeWidth);
    } else if (r < minimum) {
        // The height is the shorter side and too small. For a 2 by 1 plane with q = 200, r = 100
        // and a minimum of 150, the size is 300 by 150.
        height = minimum;
        width = int32_t(planeWidth * minimum / planeHeight);
    } else {
        // The height follows from the plane's proportions and not from r, so a tilted view does
        // not squash the picture: q = 400 on a 2 by 1 plane gives 400 by 200.
        width = q;
        height = int32_t(q * planeHeight / planeWidth);
    }
    return cv::Size(width, height);
}

}  // namespace

pymGroupRecognizer::pymGroupRecognizer()
    : m_allMatches(size_t(HARD_MAX_DETECTED_PTS)),
      m_selectedMatches(size_t(HARD_MAX_DETECTED_PTS)),
      m_viewGenerator(std::make_unique<pymAffineImageGenerator>()) {
    std::fill(std::begin(m_mergeRadius), std::end(m_mergeRadius), kDefaultMergeRadius);
    std::fill(std::begin(m_wantedCells), std::end(m_wantedCells), kDefaultWantedCells);
}

pymGroupRecognizer::~pymGroupRecognizer() = default;

// Fills m_modelImages and m_modelCount and returns the index of the group's first keyframe, which
// BuildGroup needs to find the same definitions again.
int32_t pymGroupRecognizer::PrepareModelImages(const zecTargetConfig& target, int32_t group) {
    const zecAutoInitializationConfig& autoInit = *target.GetAutoInitializationConfig();
    const zecKeyframeManagerConfig& keyframes = *target.GetKeyframeManagerConfig();
    const double planeWidth = target.GetTargetTrackingConfig()->PlaneWidth;
    const double planeHeight = target.GetTargetTrackingConfig()->PlaneHeight;
    // 0 models per group counts as 1, as the detection manager counts the groups.
    const int32_t perGroup = std::max(1, autoInit.NbMaxModelPerGroup);
    const int32_t first = group * perGroup;
    // The last group may be short. With 5 keyframes and 2 per group, group 2 starts at 4 and gets
    // one model, and group 3 gets none instead of -1.
    m_modelCount = std::max(0, std::min(perGroup, keyframes.GetAutoInitKeyframeCount() - first));
    m_modelImages.clear();
    for (int32_t m = 0; m < m_modelCount; ++m) {
        zecKeyframeDefinition& definition = *keyframes.GetAutoInitKeyframe(first + m);
        zecPlanarDetectorParams& params = definition.detectorParams;
        // For the other methods the keyframe picture is used as it is, without a frontal view.
        if (params.Method != zecPlanarDetectorParams::USE_ONLY_KEYFRAME) {
            m_modelImages.push_back(definition.GetImage().clone());
            continue;
        }
        pymProjectivePose pose;
        pose.SetIntrinsics(zesScaledCameraParameters(definition.camera));
        pose.SetRotationTranslation(definition.PoseRot, definition.PoseTrans);
        zecKfRenderPlaneCPU renderer;
        renderer.SetInputCameraAndPose(pose);
        renderer.SetPlaneSize(planeWidth, planeHeight);
        const cv::Size size = modelImageSize(pose, planeWidth, planeHeight, int32_t(params.modelImageMinWidthHeight));
        m_modelImages.push_back(renderFrontalPlane(renderer, definition.GetImage(), size.width, size.height));
        // The mask goes through the same renderer at the same size so that it lines up with the
        // picture. It is written back into the definition, from which BuildGroup copies the
        // parameters afterwards.
        if (!params.modelMask.empty()) {
            const cv::Mat mask = renderFrontalPlane(renderer, params.modelMask, size.width, size.height);
            if (params.modelMask.size() != mask.size() || params.modelMask.type() != mask.type())
                params.modelMask.create(mask.size(), mask.type());
            mask.copyTo(params.modelMask);
        }
    }
    return first;
}

void pymGroupRecognizer::AddModel(const cv::Mat& picture, const zecPlanarDetectorParams& params,
                                  std::unique_ptr<zeDOZ_Keyframe> keyframe) {
    m_modelImages.push_back(picture.clone());
    m_modelParams.push_back(std::make_unique<zecPlanarDetectorParams>(params));
    keyframe->SetInUse(true);
    m_keyframes.push_back(std::move(keyframe));
    m_modelCount = int32_t(m_keyframes.size());
    // The new model's end equals the current point offset, so its range is empty for now. The
    // resize calls leave the entries of earlier models alone.
    m_modelPointEnds.resize(size_t(m_modelCount), m_pointOffset);
    m_modelEnabled.resize(size_t(m_modelCount), true);
    m_voteCounts.resize(size_t(m_modelCount), 0);
    // These settings apply to the whole group and are taken from its first model.
    if (m_modelCount == 1) {
        m_patchSize = params.patch_size;
        m_sampleNumberForRefining = params.sample_number_for_refining;
        m_useOrientationCorrection = params.use_orientation_correction;
        m_orientationAngleLimit = params.orientationAngleLimit;
        m_rectifyObjectNormal = params.RectifyObjectNormal;
    }
}

bool pymGroupRecognizer::BuildGroup(const zecTargetConfig& target, zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree,
                                    int32_t group, const std::wstring* prefix, const std::wstring* dataFolder,
                                    const zesCameraBaseParameters& camera) {
    const zecTargetTrackingConfig& tracking = *target.GetTargetTrackingConfig();
    const zecAutoInitializationConfig& autoInit = *target.GetAutoInitializationConfig();
    const zecKeyframeManagerConfig& keyframes = *target.GetKeyframeManagerConfig();
    m_planeWidth = tracking.PlaneWidth;
    m_planeHeight = tracking.PlaneHeight;
    const bool classic3D = tracking.TargetType == zesTargetTrackingKeys::CLASSIC_3D_TARGET;
    // The members get the mesh and tree only for a classic 3D target, while FinishModelKeyframes
    // receives the arguments whatever the type.
    m_targetMesh = classic3D ? mesh : nullptr;
    m_targetTree = classic3D ? tree : nullptr;

    const int32_t first = PrepareModelImages(target, group);
    // The cut comes before the model loop, which indexes m_wantedCells by model.
    if (m_modelCount > HARD_MAX_MODELS_PER_GROUP) {
        ZE_LOG_WARNING("modelNumber >  HARD_MAX_MODELS_PER_GROUP : Number of models per group will be changed");
        m_modelCount = HARD_MAX_MODELS_PER_GROUP;
        m_modelImages.resize(size_t(m_modelCount));
    }
    // The pictures are moved out and the count saved because AddModel fills m_modelImages again
    // and recomputes m_modelCount from the keyframes.
    std::vector<cv::Mat> images = std::move(m_modelImages);
    const int32_t count = m_modelCount;
    m_modelImages.clear();
    m_modelParams.clear();
    m_keyframes.clear();
    m_modelPointEnds.clear();
    m_modelEnabled.clear();
    m_voteCounts.clear();
    m_modelCount = 0;
    m_camera = camera;

    for (int32_t m = 0; m < count; ++m) {
        const zecKeyframeDefinition& definition = *keyframes.GetAutoInitKeyframe(first + m);
        zecPlanarDetectorParams params(definition.detectorParams);
        if (params.objectName.empty()) getFileNameFromPath(params.Keyframe, params.objectName, true);
        // Shares the point limit evenly, with the product taken in 64 bits. If the limit were
        // 3000, four models of 1000 points would get 750 each.
        if (int64_t(params.max_keypoint_number) * count > HARD_MAX_DETECTED_PTS) {
            ZE_LOG_WARNING("params->m_iMax_keypoint_number >  HARD_MAX_DETECTED_PTS");
            params.max_keypoint_number = HARD_MAX_DETECTED_PTS / count;
        }
        m_wantedCells[m] = definition.TrackedPointNumber;
        std::unique_ptr<zeDOZ_Keyframe> keyframe =
            classic3D ? std::make_unique<zeDOZ_Keyframe>(definition)
                      : std::make_unique<zeDOZ_Keyframe>(images[size_t(m)], m_planeWidth, m_planeHeight,
                                                         m_wantedCells[m]);
        AddModel(images[size_t(m)], params, std::move(keyframe));
    }
    m_borderCrop = autoInit.bn_boredercrop;

    // Without a prefix there is no file to try, so the group is trained directly.
    if (prefix == nullptr) {
        m_trained = true;
        if (!TrainAndTest(false, nullptr)) return false;
        FinishModelKeyframes(mesh, tree);
        return true;
    }
    std::wstring middle;
    formatStringWide(middle, L"%ls%d", L"fernsgroup", group);
    // Sources are tried in order, and the first that loads wins. For group 2 they are the prefix
    // plus "fernsgroup2_ferns.bin", the black box if a data folder is given, and the prefix plus
    // ".2.bin". Training comes last.
    bool loaded = LoadFernsFile(*prefix + middle + L"_ferns.bin");
    formatStringWide(middle, L"%ls%d", L".", group);
    const std::wstring groupFile = *prefix + middle + L".bin";
    if (!loaded && dataFolder != nullptr) loaded = LoadBlackBox(target, *dataFolder);
    if (!loaded) loaded = LoadFernsFile(groupFile);
    if (!loaded) {
        m_trained = true;
        if (!TrainAndTest(false, &groupFile)) return false;
    }
    FinishModelKeyframes(mesh, tree);
    return true;
}

void pymGroupRecognizer::FinishModelKeyframes(zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree) {
    // False only when a mesh is given and it is a plane.
    const bool pickNearest = mesh == nullptr || !mesh->isPlane;
    for (const std::unique_ptr<zeDOZ_Keyframe>& keyframe : m_keyframes) {
        // With neither a mesh nor a plane of its own the points keep their 3D positions.
        if (mesh || keyframe->GetPlaneMesh()) keyframe->AssignModelPoints(mesh, tree, pickNearest);
        keyframe->BuildGrid();
        keyframe->AssignQuadrants();
    }
    // Runs after loading or training, so the model pictures are no longer available once
    // BuildGroup succeeds.
    m_modelImages.clear();
}

// The solver is built from the intrinsics, so a new camera requires a new solver. CreateSolvers
// would keep the old one.
void pymGroupRecognizer::SetCameraParameters(const zesScaledCameraParameters& camera) {
    m_camera = camera.current;
    m_p3p = std::make_unique<zecP3PSolver>(m_camera.fx, m_camera.fy, m_camera.px, m_camera.py);
}

// Creates the solver only if there is none, so calling it again after each load is harmless.
void pymGroupRecognizer::CreateSolvers() {
    if (!m_p3p) m_p3p = std::make_unique<zecP3PSolver>(m_camera.fx, m_camera.fy, m_camera.px, m_camera.py);
}

zeDOZ_Keyframe* pymGroupRecognizer::GetModelKeyframe(int32_t model) const {
    // In black-box mode one keyframe stands for all models, so any index, even one out of range,
    // returns it. Otherwise a bad index gives null.
    if (m_keyframes.empty()) return nullptr;
    if (m_blackBox) return m_keyframes.front().get();
    if (model < 0 || model >= int32_t(m_keyframes.size())) return nullptr;
    return m_keyframes[size_t(model)].get();
}

void pymGroupRecognizer::AddImageFrom(const cv::Mat& image, int32_t levels, double ratio) {
    // Assigning a cv::Mat shares the pixels, so the caller must not overwrite the image while it
    // is still in use.
    m_currentImage = image;
    AddImage(levels, ratio);
}

void pymGroupRecognizer::AddModelObservationsFrom(const cv::Mat& image, pymMatchObservationSet& observations,
                                                  int32_t levels, double ratio) {
    m_currentImage = image;
    // Keeps the address of the caller's set, which must therefore outlive its use here. The count
    // is taken once, at this moment.
    m_frameObservations = &observations;
    m_frameObservationCount = observations.Count();
    AddModelObservations(levels, ratio);
}

}  // namespace ZE
