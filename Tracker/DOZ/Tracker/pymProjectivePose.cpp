/*
 * Converts between the forms of one rigid pose (matrix and translation, three angles, camera
 * position in the target) and carries points both ways between target coordinates and pixels. The
 * rotation m_R and translation m_t are the stored truth; the angle forms are computed from them on
 * request and written back into them. The intrinsics are copies taken from the camera record, so a
 * camera change goes through SetIntrinsics or Rescale, which also derive the frustum planes.
 * Projection passes through cameraPoint, while the back-projected rays and viewing tests share the
 * inverse of K·R. The stored camera centre follows a pose change only after UpdateCameraCentre.
 */
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

#include <cmath>
#include <cstring>

#include "Coeur/Base/zeLogSink.h"

namespace ZE {

// The product is written out term by term, row-major. R[6] = -sin(y) depends on y alone, which is
// what lets rotationMatrixToEulerAngles recover y first.
void eulerAnglesToRotationMatrix(zeMatrix3d R, double x, double y, double z) {
    const double cx = std::cos(x), sx = std::sin(x);
    const double cy = std::cos(y), sy = std::sin(y);
    const double cz = std::cos(z), sz = std::sin(z);
    R[0] = cy * cz;
    R[1] = sy * sx * cz - sz * cx;
    R[2] = sz * sx + sy * cx * cz;
    R[3] = cy * sz;
    R[4] = cx * cz + sy * sz * sx;
    R[5] = sy * sz * cx - sx * cz;
    R[6] = -sy;
    R[7] = cy * sx;
    R[8] = cy * cx;
}

// Near y = ∓π/2, R[0], R[3], R[7] and R[8] all approach zero, so x and z can no longer be told
// apart. Setting x to 0 puts the whole turn into z: z + x in the first branch, z - x in the
// second.
void rotationMatrixToEulerAngles(zeVec3d angles, const zeMatrix3d R) {
    if (R[6] > 0.9999) {
        angles[0] = 0.0;
        angles[1] = -M_PI / 2.0;
        // With sin(y) = -1 the matrix has R[5] = -sin(z + x) and R[2] = -cos(z + x), so both signs
        // are turned before atan2.
        angles[2] = std::atan2(-R[5], -R[2]);
    } else if (R[6] < -0.9999) {
        angles[0] = 0.0;
        angles[1] = M_PI / 2.0;
        angles[2] = std::atan2(R[5], R[2]);
    } else {
        angles[0] = std::atan2(R[7], R[8]);
        angles[1] = std::asin(-R[6]);
        angles[2] = std::atan2(R[3], R[0]);
    }
}

pymProjectivePose::pymProjectivePose() { identityMatrix3d(m_R); }

pymProjectivePose::pymProjectivePose(const pymProjectivePose& other) {
    identityMatrix3d(m_R);
    Assign(other);
}

pymProjectivePose& pymProjectivePose::operator=(const pymProjectivePose& other) {
    // Self-assignment is skipped because Assign uses memcpy, which does not allow source and
    // destination to overlap.
    if (this != &other) Assign(other);
    return *this;
}

// A pose made by copying therefore has all-zero frustum planes until SetIntrinsics or Rescale runs
// on it.
void pymProjectivePose::Assign(const pymProjectivePose& other) {
    std::memcpy(m_depthPlane, other.m_depthPlane, sizeof m_depthPlane);
    m_near = other.m_near;
    m_far = other.m_far;
    m_cx = other.m_cx;
    m_cy = other.m_cy;
    m_fx = other.m_fx;
    m_fy = other.m_fy;
    copyMatrix3d(m_R, other.m_R);
    std::memcpy(m_t, other.m_t, sizeof m_t);
    std::memcpy(m_O, other.m_O, sizeof m_O);
    m_width = other.m_width;
    m_height = other.m_height;
    m_intrinsicsWidth = other.m_intrinsicsWidth;
    m_intrinsicsHeight = other.m_intrinsicsHeight;
    m_name = other.m_name;
    m_camera.Assign(other.m_camera);
}

void pymProjectivePose::takeCurrentCamera() {
    const zesCameraBaseParameters& current = m_camera.current;
    m_cx = current.px;
    m_cy = current.py;
    m_fx = current.fx;
    m_fy = current.fy;
    m_width = current.width;
    m_height = current.height;
}

// The intrinsics size records the frame size at this moment. Later Rescale calls change only
// m_width and m_height, so the two can be compared to see the scaling.
void pymProjectivePose::SetIntrinsics(const zesScaledCameraParameters& camera) {
    m_camera.Assign(camera);
    takeCurrentCamera();
    m_intrinsicsWidth = m_width;
    m_intrinsicsHeight = m_height;
    deriveFrustumPlanes();
}

void pymProjectivePose::SetCameraParameters(const zesCameraBaseParameters& camera) {
    zesScaledCameraParameters scaled(camera);
    SetIntrinsics(scaled);
}

void pymProjectivePose::Rescale(double width, double height) {
    m_camera.ScaleToSize(width, height);
    takeCurrentCamera();
    deriveFrustumPlanes();
}

// Four planes through the camera centre, hence the zero offsets, with normals pointing out of the
// view: a point inside gives a negative value with all four. For width 640 and fx 320, ax is 45°
// and plane 1 is (0.707, 0, -0.707, 0), so the point (0, 0, 1) gives -0.707. The planes are
// symmetric about the optical axis; the principal point does not enter.
void pymProjectivePose::deriveFrustumPlanes() {
    const double ax = std::atan2(static_cast<double>(m_width / 2), m_fx);
    const double ay = std::atan2(static_cast<double>(m_height / 2), m_fy);
    const double planes[4][4] = {
        {0.0, std::sin(ay + M_PI / 2.0), std::cos(ay + M_PI / 2.0), 0.0},
        {std::sin(ax + M_PI / 2.0), 0.0, std::cos(ax + M_PI / 2.0), 0.0},
        {0.0, -std::sin(ay + M_PI / 2.0), std::cos(ay + M_PI / 2.0), 0.0},
        {-std::sin(ax + M_PI / 2.0), 0.0, std::cos(ax + M_PI / 2.0), 0.0},
    };
    std::memcpy(m_frustum, planes, sizeof m_frustum);
}

void pymProjectivePose::SetRotationTranslation(const double R[9], const double t[3]) {
    copyMatrix3d(m_R, R);
    std::memcpy(m_t, t, sizeof m_t);
}

void pymProjectivePose::SetRotationTranslation(const float R[9], const float t[3]) {
    for (int i = 0; i < 9; ++i) m_R[i] = R[i];
    for (int i = 0; i < 3; ++i) m_t[i] = t[i];
}

void pymProjectivePose::GetRotationTranslation(double R[9], double t[3]) const {
    copyMatrix3d(R, m_R);
    std::memcpy(t, m_t, sizeof m_t);
}

void pymProjectivePose::CopyRotationTranslation(const pymProjectivePose& other) {
    SetRotationTranslation(other.m_R, other.m_t);
}

void pymProjectivePose::SetTranslation(double x, double y, double z) {
    m_t[0] = x;
    m_t[1] = y;
    m_t[2] = z;
}

void pymProjectivePose::SetRotationIdentity() { identityMatrix3d(m_R); }

void pymProjectivePose::SetPoseFromAngles(double tx, double ty, double tz, double a1, double a2, double a3) {
    SetTranslation(tx, ty, tz);
    SetRotationFromAngles(a1, a2, a3);
}

void pymProjectivePose::SetPoseFromAngles(float tx, float ty, float tz, float a1, float a2, float a3) {
    // The casts select the double overload; without them the call would resolve to this same
    // function and recurse.
    SetPoseFromAngles(double(tx), double(ty), double(tz), double(a1), double(a2), double(a3));
}

void pymProjectivePose::SetRotationFromAngles(double a1, double a2, double a3) {
    // The signs are turned here and again in GetPoseAsAngles, so that a set followed by a get
    // returns the same angles outside the gimbal cases.
    eulerAnglesToRotationMatrix(m_R, -a1, -a2, -a3);
}

void pymProjectivePose::GetPoseAsAngles(double t[3], double a[3]) const {
    std::memcpy(t, m_t, sizeof m_t);
    zeVec3d angles;
    rotationMatrixToEulerAngles(angles, m_R);
    for (int i = 0; i < 3; ++i) a[i] = -angles[i];
}

void pymProjectivePose::GetPoseAsAngles(double& tx, double& ty, double& tz, double& a1, double& a2, double& a3) const {
    double t[3], a[3];
    GetPoseAsAngles(t, a);
    tx = t[0], ty = t[1], tz = t[2];
    a1 = a[0], a2 = a[1], a3 = a[2];
}

void pymProjectivePose::GetPoseAsAngles(float& tx, float& ty, float& tz, float& a1, float& a2, float& a3) const {
    double t[3], a[3];
    GetPoseAsAngles(t, a);
    tx = float(t[0]), ty = float(t[1]), tz = float(t[2]);
    a1 = float(a[0]), a2 = float(a[1]), a3 = float(a[2]);
}

void pymProjectivePose::GetPoseAsAngles(float out[6]) const {
    double t[3], a[3];
    GetPoseAsAngles(t, a);
    for (int i = 0; i < 3; ++i) {
        out[i] = float(a[i]);
        out[3 + i] = float(t[i]);
    }
}

// The rotation is taken apart into angles, one of them is changed and the matrix is rebuilt, so
// this edits a coordinate of the angle form rather than turning about a fixed axis. The
// translation stays as it was. In a gimbal case a1 is read as 0, with its turn already merged into
// a3.
void pymProjectivePose::AddAngleX(double d) {
    double t[3], a[3];
    GetPoseAsAngles(t, a);
    SetRotationFromAngles(a[0] + d, a[1], a[2]);
}

void pymProjectivePose::AddAngleY(double d) {
    double t[3], a[3];
    GetPoseAsAngles(t, a);
    SetRotationFromAngles(a[0], a[1] + d, a[2]);
}

void pymProjectivePose::AddAngleZ(double d) {
    double t[3], a[3];
    GetPoseAsAngles(t, a);
    SetRotationFromAngles(a[0], a[1], a[2] + d);
}

// With R the identity and t = (0, 0, 5), the camera sits at (0, 0, -5) in target coordinates.
void pymProjectivePose::GetInversePose(zesPoseAngles& out) const {
    zeMatrix3d Rt;
    transposeMatrix3d(Rt, m_R);
    double position[3];
    multiplyMatrix3dVector(position, Rt, m_t);
    zeVec3d angles;
    rotationMatrixToEulerAngles(angles, Rt);
    out.x = -position[0], out.y = -position[1], out.z = -position[2];
    out.a1 = -angles[0], out.a2 = -angles[1], out.a3 = -angles[2];
}

// Undoes GetInversePose: the transposed rotation is stored first because t = -R·position needs the
// new m_R. The position (0, 0, -5) without rotation gives back t = (0, 0, 5).
void pymProjectivePose::SetFromInversePose(const zesPoseAngles& in) {
    zeMatrix3d Rinverse;
    eulerAnglesToRotationMatrix(Rinverse, -in.a1, -in.a2, -in.a3);
    transposeMatrix3d(m_R, Rinverse);
    const double position[3] = {in.x, in.y, in.z};
    multiplyMatrix3dVector(m_t, m_R, position);
    for (double& value : m_t) value = -value;
}

void pymProjectivePose::UpdateCameraCentre() {
    multiplyTransposedMatrix3dVector(m_O, m_R, m_t);
    for (double& value : m_O) value = -value;
}

void pymProjectivePose::cameraPoint(double out[3], double X, double Y, double Z) const {
    out[0] = m_R[0] * X + m_R[1] * Y + m_R[2] * Z + m_t[0];
    out[1] = m_R[3] * X + m_R[4] * Y + m_R[5] * Z + m_t[1];
    out[2] = m_R[6] * X + m_R[7] * Y + m_R[8] * Z + m_t[2];
}

// A point behind the camera still gets a pixel, mirrored through the principal point, so callers
// that can meet such points need ProjectGuarded.
void pymProjectivePose::Project(double& u, double& v, double X, double Y, double Z) const {
    double c[3];
    cameraPoint(c, X, Y, Z);
    u = (m_fx * c[0] + m_cx * c[2]) / c[2];
    v = (m_fy * c[1] + m_cy * c[2]) / c[2];
}

// Dividing by |zc| keeps a point behind the camera on its own side of the image. With fx = 500, cx
// = 320, xc = 1 and zc = -2, u is 570, where Project would give 70. Both outputs are written even
// when the result is true, and zc must not be exactly 0.
bool pymProjectivePose::ProjectGuarded(double& u, double& v, double X, double Y, double Z) const {
    double c[3];
    cameraPoint(c, X, Y, Z);
    const double depth = std::fabs(c[2]);
    u = (m_fx * c[0] + m_cx * depth) / depth;
    v = (m_fy * c[1] + m_cy * depth) / depth;
    return c[2] < 0.1;
}

void pymProjectivePose::ProjectPoints(double* out, const double* in, int count) const {
    for (int i = 0; i < count; ++i) Project(out[2 * i], out[2 * i + 1], in[3 * i], in[3 * i + 1], in[3 * i + 2]);
}

void pymProjectivePose::GetNormalizedRay(double& x, double& y, double& z, double u, double v) const {
    x = (u - m_cx) / m_fx;
    y = (v - m_cy) / m_fy;
    z = 1.0;
}

void pymProjectivePose::GetProjectionMatrix(double P[12]) const {
    const double K[9] = {m_fx, 0.0, m_cx, 0.0, m_fy, m_cy, 0.0, 0.0, 1.0};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            P[4 * r + c] = K[3 * r] * m_R[c] + K[3 * r + 1] * m_R[3 + c] + K[3 * r + 2] * m_R[6 + c];
        P[4 * r + 3] = K[3 * r] * m_t[0] + K[3 * r + 1] * m_t[1] + K[3 * r + 2] * m_t[2];
    }
}

// The left 3 by 3 part of the projection matrix is K·R. Its determinant is fx·fy for a proper
// rotation, so a pose whose focal lengths were never set has no inverse.
bool pymProjectivePose::invertedKR(zeMatrix3d out) const {
    double P[12];
    GetProjectionMatrix(P);
    const double M[9] = {P[0], P[1], P[2], P[4], P[5], P[6], P[8], P[9], P[10]};
    return invertMatrix3d(out, M) != 0.0;
}

void pymProjectivePose::GetViewRay(zeVec3d origin, zeVec3d direction, double u, double v) const {
    // Each call computes the inverse anew; for many pixels of one pose, keep one pymViewRays
    // instead.
    pymViewRays(*this).Get(origin, direction, u, v);
}

// The target origin is projected to a pixel and that pixel is sent back through (K·R)⁻¹, which
// gives Rᵀ·t / t[2] before it is scaled to length 1. For R the identity and t = (0, 0, 5) the
// direction is (0, 0, 1). It needs t[2] other than 0.
bool pymProjectivePose::originViewDirection(zeVec3d out) const {
    zeMatrix3d Minverse;
    if (!invertedKR(Minverse)) return false;
    double ua, va;
    Project(ua, va, 0.0, 0.0, 0.0);
    const double pixel[3] = {ua, va, 1.0};
    multiplyMatrix3dVector(out, Minverse, pixel);
    const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (length == 0.0) return false;
    for (int i = 0; i < 3; ++i) out[i] /= length;
    return true;
}

bool pymProjectivePose::IsFacingCamera(const zeVec3d normal) const {
    zeVec3d d;
    if (!originViewDirection(d)) return false;
    // A surface faces the camera when its normal runs against the view direction. For a unit
    // normal, the margin of 0.005 leaves out surfaces within about 0.3° of edge-on.
    return d[0] * normal[0] + d[1] * normal[1] + d[2] * normal[2] < -0.005;
}

bool pymProjectivePose::IsViewCosineAbove(const zeVec3d normal, double minCos) const {
    zeVec3d d;
    if (!originViewDirection(d)) return false;
    const double c = d[0] * normal[0] + d[1] * normal[1] + d[2] * normal[2];
    // Either sign passes, so a surface seen from its back counts too. With minCos = 0.5, a unit
    // normal may lie up to 60° from the line of sight.
    return c <= -minCos || c >= minCos;
}

// Solves du·zc = fx·xc for X, with du = u - cx and Y, Z known. For R the identity, t = (0, 0, 5),
// fx = 500, du = 100 and Y = Z = 0, X is 100·5 / 500 = 1. The denominator fx·R[0] - du·R[6] must
// not be zero.
double pymProjectivePose::SolveXFromU(double u, double Y, double Z) const {
    const double* R = m_R;
    const double du = u - m_cx;
    return (du * (R[7] * Y + R[8] * Z + m_t[2]) - m_fx * (R[1] * Y + R[2] * Z + m_t[0])) / (m_fx * R[0] - du * R[6]);
}

double pymProjectivePose::SolveYFromV(double v, double X, double Z) const {
    const double* R = m_R;
    const double dv = v - m_cy;
    // The same elimination as in SolveXFromU, with the signs of numerator and denominator both
    // turned, which leaves the quotient unchanged.
    return (m_fy * (R[3] * X + R[5] * Z + m_t[1]) - dv * (R[6] * X + R[8] * Z + m_t[2])) / (dv * R[7] - m_fy * R[4]);
}

void pymProjectivePose::GetAlgebraicResiduals(double u, double v, double X, double Y, double Z, double& ru,
                                              double& rv) const {
    double c[3];
    cameraPoint(c, X, Y, Z);
    // This equals zc·(u - cx)/fx - xc, an error in target units rather than pixels. Nothing is
    // divided by zc, so it stays finite at zero depth. With zc = 5, u - cx = 100, fx = 500 and xc
    // = 0.9, ru is 0.1.
    ru = (c[2] * (u - m_cx) - m_fx * c[0]) / m_fx;
    rv = (c[2] * (v - m_cy) - m_fy * c[1]) / m_fy;
}

void pymProjectivePose::SetDepthPlane(double p0, double p1, double p2, double p3) {
    m_depthPlane[0] = p0;
    m_depthPlane[1] = p1;
    m_depthPlane[2] = p2;
    m_depthPlane[3] = p3;
}

void pymProjectivePose::GetGLProjection(float out[16], int width, int height, double nearPlane, double farPlane) const {
    // Depth d = p . (x, y, z, 1) of the depth plane; after the division by w = z
    // the window depth runs from -1 at d = near to +1 at d = far (with the plain
    // depth plane). A depth linear before the division would clip everything
    // nearer than about one unit.
    const double a = (farPlane + nearPlane) / (farPlane - nearPlane);
    // For near 1 and far 3, a = 2 and b = -3: d = 1 gives (2 - 3)/1 = -1 and d = 3 gives (6 - 3)/3
    // = 1. The two distances must differ.
    const double b = -2.0 * farPlane * nearPlane / (farPlane - nearPlane);
    const double* p = m_depthPlane;
    // After the division by z the first row gives 2u/width - 1 and the second 1 - 2v/height. The
    // second is turned because pixel rows grow downwards and OpenGL's y grows upwards.
    const double rows[4][4] = {
        {2.0 * m_fx / width, 0.0, 2.0 * m_cx / width - 1.0, 0.0},
        {0.0, -2.0 * m_fy / height, 1.0 - 2.0 * m_cy / height, 0.0},
        {a * p[0], a * p[1], a * p[2], a * p[3] + b},
        {0.0, 0.0, 1.0, 0.0},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[4 * c + r] = static_cast<float>(rows[r][c]);
}

void pymProjectivePose::GetGLModelView(double out[16]) const {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[4 * c + r] = m_R[3 * r + c];
        out[12 + r] = m_t[r];
        // For r = 0 to 2 this clears elements 3, 7 and 11, the bottom row in column-major order;
        // element 15 is set after the loop.
        out[4 * r + 3] = 0.0;
    }
    out[15] = 1.0;
}

void pymProjectivePose::Dump() const {
    ZE_LOG_INFO("\n%lf %lf %lf\n", m_t[0], m_t[1], m_t[2]);
    ZE_LOG_INFO("%lf %lf %lf \n", m_O[0], m_O[1], m_O[2]);
    ZE_LOG_INFO("%lf %lf %lf ", m_R[0], m_R[1], m_R[2]);
    ZE_LOG_INFO("%lf %lf %lf ", m_R[3], m_R[4], m_R[5]);
    ZE_LOG_INFO("%lf %lf %lf \n", m_R[6], m_R[7], m_R[8]);
}

pymViewRays::pymViewRays(const pymProjectivePose& pose) {
    m_valid = pose.invertedKR(m_inverse);
    if (!m_valid) return;
    double P[12];
    pose.GetProjectionMatrix(P);
    // The camera centre C satisfies K·R·C + K·t = 0, so it is the inverse applied to the negated
    // fourth column of P.
    const double offset[3] = {-P[3], -P[7], -P[11]};
    multiplyMatrix3dVector(m_origin, m_inverse, offset);
}

void pymViewRays::Get(zeVec3d origin, zeVec3d direction, double u, double v) const {
    if (!m_valid) return;
    for (int i = 0; i < 3; ++i) origin[i] = m_origin[i];
    // The pixel is taken at depth 1, so before normalisation the direction points to positive
    // camera depth.
    const double pixel[3] = {u, v, 1.0};
    multiplyMatrix3dVector(direction, m_inverse, pixel);
    const double length =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (length != 0.0)
        for (int i = 0; i < 3; ++i) direction[i] /= length;
}

}  // namespace ZE
