#pragma once
// A pinhole camera (intrinsics and image size, no distortion) looking at a
// target, with the rigid pose that carries target coordinates into camera
// coordinates: Xc = R·X + t. The angle form of a pose is a translation and three
// angles (a1, a2, a3) with R = eulerAnglesToRotationMatrix(-a1, -a2, -a3).

#include <string>

#include "Coeur/Geometry/zeMatrix.h"
#include "Tracker/DOZ/Config/zeCameraParameters.h"

namespace ZE {

// A pose in the angle form: position x, y, z, then the angles a1, a2, a3.
struct zesPoseAngles {
    double x = 0.0, y = 0.0, z = 0.0;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
};

// R = Rz(z)·Ry(y)·Rx(x).
void eulerAnglesToRotationMatrix(zeMatrix3d R, double x, double y, double z);
// The angles (x, y, z) of R; in the gimbal cases (|R20| > 0.9999) y = ∓π/2 and x = 0.
void rotationMatrixToEulerAngles(zeVec3d angles, const zeMatrix3d R);

class pymProjectivePose {
public:
    pymProjectivePose();
    pymProjectivePose(const pymProjectivePose& other);
    pymProjectivePose& operator=(const pymProjectivePose& other);

    // Everything but the frustum planes, which stay this pose's own.
    void Assign(const pymProjectivePose& other);

    // Camera: the record, then cx, cy, fx, fy and the size from its current part.
    void SetIntrinsics(const zesScaledCameraParameters& camera);
    void SetCameraParameters(const zesCameraBaseParameters& camera);
    // The camera scaled to a frame size; the intrinsics size stays.
    void Rescale(double width, double height);
    const zesCameraBaseParameters& GetCurrentCameraParameters() const { return m_camera.current; }
    // The whole record: the camera as set and as scaled to the frame size.
    const zesScaledCameraParameters& GetCameraRecord() const { return m_camera; }

    void SetRotationTranslation(const double R[9], const double t[3]);
    void SetRotationTranslation(const float R[9], const float t[3]);
    void GetRotationTranslation(double R[9], double t[3]) const;
    void CopyRotationTranslation(const pymProjectivePose& other);
    void SetTranslation(double x, double y, double z);
    void ClearTranslation() { SetTranslation(0.0, 0.0, 0.0); }
    void TranslateX(double d) { m_t[0] += d; }
    void TranslateY(double d) { m_t[1] += d; }
    void TranslateZ(double d) { m_t[2] += d; }
    void SetRotationIdentity();

    void SetPoseFromAngles(double tx, double ty, double tz, double a1, double a2, double a3);
    void SetPoseFromAngles(float tx, float ty, float tz, float a1, float a2, float a3);
    void SetRotationFromAngles(double a1, double a2, double a3);
    void GetPoseAsAngles(double& tx, double& ty, double& tz, double& a1, double& a2, double& a3) const;
    void GetPoseAsAngles(float& tx, float& ty, float& tz, float& a1, float& a2, float& a3) const;
    void GetPoseAsAngles(double t[3], double a[3]) const;
    // a1, a2, a3 first, then tx, ty, tz.
    void GetPoseAsAngles(float out[6]) const;
    void AddAngleX(double d);
    void AddAngleY(double d);
    void AddAngleZ(double d);
    // The camera in target coordinates: position -Rᵀ·t, angles of Rᵀ in the angle form.
    void GetInversePose(zesPoseAngles& out) const;
    void SetFromInversePose(const zesPoseAngles& in);
    // O := -Rᵀ·t; the only operation that refreshes the camera centre.
    void UpdateCameraCentre();

    // u = fx·xc/zc + cx, v = fy·yc/zc + cy, with no test on zc.
    void Project(double& u, double& v, double X, double Y, double Z) const;
    // The same divided by |zc|; true when zc < 0.1 (behind or too close).
    bool ProjectGuarded(double& u, double& v, double X, double Y, double Z) const;
    // in: three doubles per point; out: u, v per point.
    void ProjectPoints(double* out, const double* in, int count) const;
    void GetNormalizedRay(double& x, double& y, double& z, double u, double v) const;
    // K·[R | t], 3 by 4, row-major.
    void GetProjectionMatrix(double P[12]) const;
    // The ray through pixel (u, v) in target coordinates (unit direction); both
    // outputs untouched when K·R cannot be inverted.
    void GetViewRay(zeVec3d origin, zeVec3d direction, double u, double v) const;
    bool IsFacingCamera(const zeVec3d normal) const;
    bool IsViewCosineAbove(const zeVec3d normal, double minCos) const;
    double SolveXFromU(double u, double Y, double Z) const;
    double SolveYFromV(double v, double X, double Z) const;
    void GetAlgebraicResiduals(double u, double v, double X, double Y, double Z, double& ru, double& rv) const;

    // The OpenGL projection of this camera for a w x h viewport (perspective
    // depth from near to far through the depth plane), single precision, column-major.
    void GetGLProjection(float out[16], int width, int height, double nearPlane, double farPlane) const;
    // [R | t; 0 0 0 1], column-major.
    void GetGLModelView(double out[16]) const;

    // Translation, camera centre (as stored) and R to the log at info level.
    void Dump() const;

    double Cx() const { return m_cx; }
    double Cy() const { return m_cy; }
    double Fx() const { return m_fx; }
    double Fy() const { return m_fy; }
    const double* Rotation() const { return m_R; }
    const double* Translation() const { return m_t; }
    const double* CameraCentre() const { return m_O; }
    // Plane i: normal x, y, z, offset, in camera coordinates.
    const double* FrustumPlane(int i) const { return m_frustum[i]; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int IntrinsicsWidth() const { return m_intrinsicsWidth; }
    int IntrinsicsHeight() const { return m_intrinsicsHeight; }
    void SetDepthPlane(double p0, double p1, double p2, double p3);
    double Near() const { return m_near; }
    double Far() const { return m_far; }
    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }

private:
    friend class pymViewRays;

    void takeCurrentCamera();
    void deriveFrustumPlanes();
    void cameraPoint(double out[3], double X, double Y, double Z) const;
    // (K·R)⁻¹; false when it has none.
    bool invertedKR(zeMatrix3d out) const;
    // The unit view direction towards the target origin; false when it has none.
    bool originViewDirection(zeVec3d out) const;

    zesScaledCameraParameters m_camera;
    double m_cx = 0.0, m_cy = 0.0;
    double m_fx = 0.0, m_fy = 0.0;
    zeMatrix3d m_R;
    double m_t[3] = {0.0, 0.0, 0.0};
    double m_O[3] = {0.0, 0.0, 0.0};
    double m_frustum[4][4] = {};
    int m_width = 0, m_height = 0;
    int m_intrinsicsWidth = 0, m_intrinsicsHeight = 0;
    double m_depthPlane[4] = {0.0, 0.0, 1.0, 0.0};
    double m_near = 0.1;
    double m_far = 800.0;
    std::string m_name;
};

// The view rays of one pose through many pixels, (K·R)⁻¹ and the camera
// centre computed once.
class pymViewRays {
public:
    explicit pymViewRays(const pymProjectivePose& pose);
    // As the pose's GetViewRay: origin and direction are left untouched when K·R has no inverse.
    void Get(zeVec3d origin, zeVec3d direction, double u, double v) const;

private:
    bool m_valid = false;
    zeMatrix3d m_inverse = {};
    zeVec3d m_origin = {0.0, 0.0, 0.0};
};

}  // namespace ZE
