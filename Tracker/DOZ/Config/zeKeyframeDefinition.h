#pragma once
// One configured keyframe: a grey image of the target with the camera pose and
// camera under which it was taken, the planar detector settings of automatic
// initialisation, the pointing-detection areas drawn on it and its exclusion
// contours. Fields bound to configuration keys carry the keys' names.

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Tracker/DOZ/Config/zePlanarDetectorParams.h"
#include "Tracker/DOZ/Config/zePointingDetectionRecords.h"

namespace ZE {

class zecMesh3D;

class zecKeyframeDefinition {
public:
    // 200 values used at most, so at least one -1 always ends the list.
    static constexpr int kContourValues = 201;
    static constexpr int kUsableContourValues = 200;

    zecKeyframeDefinition();
    zecKeyframeDefinition(const zecKeyframeDefinition& other) { Assign(other); }
    zecKeyframeDefinition& operator=(const zecKeyframeDefinition& other) {
        Assign(other);
        return *this;
    }
    // Copies every member; images as grey images, the model pointer as it is.
    void Assign(const zecKeyframeDefinition& other);
    // True when name, image, camera, model (by value), active, tracked point number,
    // detector settings, pointing-detection set or exclusion contours differ, or
    // a rotation or translation value differs by more than 1e-6.
    bool Differs(const zecKeyframeDefinition& other) const;

    // Kept as grey: three channels converted RGB to grey, four RGBA to grey, one
    // copied; any other channel count leaves no image.
    void SetImage(const cv::Mat& image);
    void ReleaseImage() { image.release(); }
    const cv::Mat& GetImage() const { return image; }
    bool HasImage() const { return !image.empty(); }
    // The exclusion mask of the image (grey, same size), or empty.
    void SetSecondImage(const cv::Mat& mask) { secondImage = mask.clone(); }
    const cv::Mat& GetSecondImage() const { return secondImage; }

    bool IsAutoInitKeyframe() const { return detectorParams.IsAutoInitKeyframe; }
    bool IsPointingDetectionEnabled() const { return pointingDetection.IsPointingDetectionKeyframe; }
    void SetDetectorParams(const zecPlanarDetectorParams& params) { detectorParams.Assign(params); }
    void SetAreaList(const zesKfPointingDetectionParameters& set) { pointingDetection.Assign(set); }
    void SetRotation(const double* rotation3x3);
    void SetTranslation(const double* translation);
    void SetCameraParameters(const zesCameraBaseParameters& parameters) { camera = parameters; }

    // Linear resize to width x height, the camera scaled with it.
    void ResizeImage(double width, double height);
    // Linear resize, camera unchanged.
    void ResizeImageTo(int32_t width, int32_t height);
    // When a side is at least size: halved while the larger side is above twice
    // size, then resized so that the larger side is size; camera unchanged.
    void ReduceImage(int32_t size);
    // axis not 0: mirrored left to right (translation x negated); axis 0: upside
    // down (translation y negated). The rotation is mirrored with it and the
    // pointing areas are flipped.
    void Flip(int32_t axis);
    // The pose in the angle form: the translation and the angles of the rotation, negated.
    void GetPoseAsEuler(double translation[3], double angles[3]) const;
    // With a model: the image outside the rectangle that the model's bounding box,
    // scaled by sx, sy, sz, covers under the pose and camera (grown by one pixel,
    // kept inside the image) is set to 0. False without a model.
    bool MaskImageToModel(double sx, double sy, double sz);

    // Exclusion contours: x, y pairs of polygon vertices; one -1 separates two
    // polygons, two -1 end the list.
    int32_t GetExclusionContourCount() const;
    // First value of polygon n and the position after its last one; -1, -1 when none.
    void GetExclusionContourRange(int32_t n, int32_t& start, int32_t& end) const;
    // At most max values of polygon n as integers; count := their points.
    void GetExclusionContour(int32_t n, int32_t max, int32_t* values, int32_t& count) const;
    // A polygon of count points (x, y pairs) after the last one; false when it does not fit.
    bool AddExclusionContour(const int32_t* points, int32_t count);
    // One vertex at the end (a new polygon when one is pending); false past position 198.
    bool AddExclusionPoint(int32_t x, int32_t y);
    void StartExclusionContour() { newContourPending = true; }
    void RemoveExclusionContour(int32_t n);
    void PrintExclusionContours() const;

    std::wstring Name = L"Keyframe";
    cv::Mat image;  // 8-bit grey, or empty
    cv::Mat secondImage;  // exclusion mask, or empty
    double PoseRot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double PoseTrans[3] = {0, 0, 0};
    const zecMesh3D* model = nullptr;  // not owned
    bool Active = true;
    int32_t TrackedPointNumber = 35;
    zesCameraBaseParameters camera;
    zecPlanarDetectorParams detectorParams;
    zesKfPointingDetectionParameters pointingDetection;
    float ExclusionContours[kContourValues];
    bool UseExclusionAreasForTracking = false;
    bool newContourPending = true;

private:
    // Position of the separator that ends the last polygon (where the next
    // values go), 0 for an empty list.
    int32_t contourListEnd() const;
};

}  // namespace ZE
