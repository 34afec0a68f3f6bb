#pragma once
// A picture that takes part in the full tracker's tracking: a keyframe of a
// target or a frame of a tracked object. It holds the grey picture, the camera
// and pose it was taken under, its interest points with their model points,
// its search mask, the target's image rectangle and corners and, for the
// visibility test, the visible area of each model triangle.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Coeur/Image/zeImage.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"

namespace ZE {

class zecDOZ_FeaturePointDetectorITF;
class zecKeyframeDefinition;
class zecMesh3D;
class zecVoxelOBBTreeMesh;

// A second pose that, when allowed, lags behind the live one: it holds the live
// pose for a period of 10 s, then a copy taken at the switch for 1 s, and so on.
// A process-wide switch turns it off, and the live pose passes through.
class zeDOZ_OptionalPose {
public:
    // Off: the held pose goes. Otherwise a held pose exists and the 10 s period starts now.
    void Update();
    const pymProjectivePose& Select(const pymProjectivePose& live);

    const pymProjectivePose* Held() const { return m_held.get(); }
    bool IsLive() const { return m_live; }

    static void SetDisabled();
    static bool IsDisabled();
    // The clock the periods are measured with, in seconds; for tests.
    using Clock = double (*)();
    static void SetClock(Clock clock);

private:
    std::unique_ptr<pymProjectivePose> m_held;
    bool m_live = false;
    double m_stamp = 0.0;
    double m_period = 0.0;
};

// Turns every optional pose off for the rest of the run.
void setOptionalPoseDisabled();

class zeDOZ_TrackingView {
public:
    // An empty picture holder, no mask, rectangle and corners zero.
    zeDOZ_TrackingView();
    // An 8-bit picture of that size with a mask of that size (all 255).
    zeDOZ_TrackingView(int32_t width, int32_t height);
    // A grey copy of the picture's region.
    explicit zeDOZ_TrackingView(const cv::Mat& picture);
    // Picture (exclusion polygons blacked out when the definition asks for it),
    // camera, pose, name and active flag of a configured keyframe.
    explicit zeDOZ_TrackingView(const zecKeyframeDefinition& definition);
    ~zeDOZ_TrackingView();
    zeDOZ_TrackingView(const zeDOZ_TrackingView&) = delete;
    zeDOZ_TrackingView& operator=(const zeDOZ_TrackingView&) = delete;

    void Reload(const zecKeyframeDefinition& definition);
    void StoreInDefinition(zecKeyframeDefinition& definition) const;

    void SetPose(const pymProjectivePose& pose);
    // The pose's image size becomes the picture's when there is one.
    void SetCamera(const zesScaledCameraParameters& camera, const double R[9], const double t[3]);
    void SetCameraParameters(const zesCameraBaseParameters& camera);
    void SetIntrinsics(const zesScaledCameraParameters& camera);
    void Rescale(double width, double height);
    const zesCameraBaseParameters& GetCameraParameters() const;
    const zesScaledCameraParameters& GetCameraRecord() const;

    // An owned holder is deleted and the view then borrows the given one, which
    // is returned; a borrowed one is just replaced (null returned).
    zesImage* SetImage(zesImage* image);
    void CreateMask(int32_t width, int32_t height);

    // The target's corners and rectangle: from the plane of width x height
    // centred on the origin when planar, else from the mesh's bounding box;
    // the rectangle is kept inside the picture.
    void SetRect(const zecMesh3D& mesh, double width, double height, bool planar);
    // With useIdBuffer, the triangles under points and the visible areas come
    // from the triangle-identifier picture of the mesh seen under the view's
    // pose; where it cannot be rendered, from cast rays and projected triangles.

    // No bound on a view's points but the detector's maximum.
    static constexpr int32_t kAllPoints = std::numeric_limits<int32_t>::max();
    // Detection, normals, visible areas, then the list compacted to its valid points.
    bool Build(zecDOZ_FeaturePointDetectorITF& detector, zecMesh3D& mesh, zecVoxelOBBTreeMesh* tree,
               const cv::Mat& searchMask, bool useIdBuffer, bool pickNearest, int32_t most = kAllPoints);
    // Points inside the model's image rectangle (and the search mask), spread over
    // it and at most `most` of them, with their model points; returns their number.
    int32_t DetectFeatures(zecDOZ_FeaturePointDetectorITF& detector, zecMesh3D& mesh, zecVoxelOBBTreeMesh* tree,
                           const cv::Mat& searchMask, bool useIdBuffer, bool pickNearest, int32_t most = kAllPoints);
    // Plane of every point from the triangle under it (and, picked by ray, its
    // model point); a point with none gets the normal component kNoPlaneNormal.
    void AssignNormals(zecMesh3D& mesh, zecVoxelOBBTreeMesh* tree, bool useIdBuffer, bool pickNearest);
    // The visible area of every triangle (allocated on first use): its pixels
    // in the picture, or its projection clipped to the image.
    void ComputeVisibility(const zecMesh3D& mesh, bool useIdBuffer);
    // The visible area of every triangle that faces the camera, clipped to the
    // picture; 0 for triangles behind the camera or facing away.
    void ComputeVisibleAreas(const zecMesh3D& mesh);
    // Copies of the valid points whose normal is within the angle of the direction.
    void AddFacingPoints(const zecDOZ_FeaturePointList& source, double angleDegrees, const double direction[3]);
    // Left to right when horizontal, else top to bottom; pose and points stay.
    void Flip(bool horizontal);
    // Blacks out the picture outside the image rectangle of the model's bounding
    // box (kept inside the picture); false, nothing changed, without a picture
    // or a model with vertices.
    bool MaskToModel(const zecMesh3D& mesh);

    // Writes the keyframe text file and the picture beside it; false (reported
    // in the log and a message box) when a path cannot be resolved or a file
    // cannot be written.
    bool Save(const std::wstring& path, const std::wstring& imageName, const std::wstring& folder);

    const cv::Mat& Picture() const { return m_image->image; }
    cv::Mat& Picture() { return m_image->image; }
    zesImage* Image() const { return m_image; }
    bool OwnsImage() const { return m_ownsImage; }
    pymProjectivePose& Pose() { return *m_pose; }
    const pymProjectivePose& Pose() const { return *m_pose; }
    zeDOZ_OptionalPose& FrozenPose() { return m_frozen; }
    zecDOZ_FeaturePointList& Points() { return *m_points; }
    const zecDOZ_FeaturePointList& Points() const { return *m_points; }
    zeDOZ_ExclusionMask* Mask() const { return m_mask.get(); }
    int32_t Kind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    const std::wstring& Name() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }
    // Empty until the visibility has been computed.
    const std::vector<double>& TriangleAreas() const { return m_triangleAreas; }
    const std::vector<cv::Point2d>& VertexPositions() const { return m_vertexPositions; }
    const std::vector<int32_t>& VertexOutsideFlags() const { return m_vertexOutside; }
    const std::vector<uint8_t>& VertexBehindFlags() const { return m_vertexBehind; }
    // x0, y0, x1, y1.
    const double* Rect() const { return m_rect; }
    const cv::Point2d* Corners() const { return m_corners; }

private:
    // Rectangle and corners of the whole picture.
    void coverPicture(int32_t width, int32_t height);
    // The definition's camera, pose, name and active flag; kind 0.
    void takeDefinition(const zecKeyframeDefinition& definition);
    // Keeps (x0, y0, x1, y1) inside a width x height picture.
    static void clampRect(double rect[4], int32_t width, int32_t height);
    // AssignNormals; true when the triangles came from a picture rendered for it.
    bool assignNormals(zecMesh3D& mesh, zecVoxelOBBTreeMesh* tree, bool useIdBuffer, bool pickNearest);
    // The areas from the picture when pictured, else from the projection.
    void computeVisibility(const zecMesh3D& mesh, bool pictured);

    std::unique_ptr<zesImage> m_ownedImage;
    zesImage* m_image = nullptr;
    bool m_ownsImage = true;
    std::unique_ptr<pymProjectivePose> m_pose;
    zeDOZ_OptionalPose m_frozen;
    std::unique_ptr<zecDOZ_FeaturePointList> m_points;
    int32_t m_kind = 0;
    bool m_active = true;
    std::unique_ptr<zeDOZ_ExclusionMask> m_mask;
    std::wstring m_name;
    std::vector<double> m_triangleAreas;
    std::vector<cv::Point2d> m_vertexPositions;
    std::vector<int32_t> m_vertexOutside;
    std::vector<uint8_t> m_vertexBehind;
    std::vector<cv::Point2d> m_polygon, m_clipScratch;  // working room of the area computation
    double m_rect[4] = {0.0, 0.0, 0.0, 0.0};
    cv::Point2d m_corners[4];
};

// Signed area of a closed polygon (its first point repeated last).
double zePolygonArea(const std::vector<cv::Point2d>& polygon);
// Sutherland-Hodgman clipping, in place, of a closed polygon to the open
// rectangle (xmin, ymin) to (xmax, ymax): a point on the border is outside. The
// result is closed again (or empty); scratch is working room.
void zeClipPolygonToRect(std::vector<cv::Point2d>& polygon, std::vector<cv::Point2d>& scratch, double xmin,
                         double ymin, double xmax, double ymax);

}  // namespace ZE
