/*
 * Turns mouse positions into a new rotation and translation for a pose. BeginDrag stores the pose,
 * the mouse position and the picture size. Pan, Rotate and Zoom work out their result from those
 * start values, not from the previous move, so repeated moves of one drag do not add up.
 * ApplyToPose then writes the result back. Inverse mode stores the inverse pose instead, so the
 * mode must stay the same from BeginDrag to ApplyToPose.
 */
#include "Tracker/DOZ/Display/zeDOZ_Trackball.h"

#include <cmath>
#include <cstdlib>

#include "Coeur/Geometry/zeQuaternion.h"
#include "Coeur/Geometry/zeTrackball.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

namespace {

// The quaternion of an angle triple of the tracker (R = Rz(-a3) Ry(-a2) Rx(-a1)).
void anglesQuaternion(float out[4], double a1, double a2, double a3) {
    zeMatrix3d R;
    eulerAnglesToRotationMatrix(R, -a1, -a2, -a3);
    matrix3dToQuatf(out, R);
}

void rotationMatrix(double R[9], const float q[4]) {
    const double qd[4] = {q[0], q[1], q[2], q[3]};
    quaternionToRotationMatrix(R, qd);
}

}  // namespace

void zecDOZ_Trackball::Reset() {
    m_sensitivity = 1.0f;
    m_inverse = false;
    m_locks = zesLocks();
}

void zecDOZ_Trackball::BeginDrag(int32_t x, int32_t y, const pymProjectivePose& pose, int32_t width,
                                 int32_t height) {
    m_start[0] = x;
    m_start[1] = y;
    m_width = width;
    m_height = height;
    if (m_inverse) {
        zesPoseAngles inverse;
        pose.GetInversePose(inverse);
        m_startTranslation[0] = inverse.x;
        m_startTranslation[1] = inverse.y;
        m_startTranslation[2] = inverse.z;
        anglesQuaternion(m_startRotation, inverse.a1, inverse.a2, inverse.a3);
    } else {
        double R[9], t[3];
        pose.GetRotationTranslation(R, t);
        for (int i = 0; i < 3; ++i) m_startTranslation[i] = t[i];
        matrix3dToQuatf(m_startRotation, R);
    }
    for (int i = 0; i < 4; ++i) m_current[i] = m_startRotation[i];
    for (int i = 0; i < 3; ++i) m_translation[i] = m_startTranslation[i];
    const double* t = m_startTranslation;
    // The projection divides by the depth, so a depth of zero or less falls back to the picture's
    // middle. With t = (0.2, 0, 1) and a width of 640, the centre x is 0.2 * 1.25 / 1 * 640 + 320
    // = 480.
    if (t[2] > 0.0) {
        m_centre[0] = int32_t(t[0] * 1.25 / t[2] * width + width / 2);
        m_centre[1] = int32_t(t[1] * 1.6 / t[2] * height + height / 2);
    } else {
        m_centre[0] = width / 2;
        m_centre[1] = height / 2;
    }
}

void zecDOZ_Trackball::Pan(int32_t x, int32_t y) {
    // Width and height are divisors below and are 0 until the first BeginDrag, hence the early
    // return.
    if (atStart(x, y) || m_width <= 0 || m_height <= 0) return;
    const double dx = x - m_start[0], dy = y - m_start[1];
    const double* s = m_startTranslation;
    if (m_inverse) {
        if (!m_locks.panX) m_translation[0] = s[0] + m_sensitivity * 10.0 * dx / m_width;
        if (!m_locks.panY) m_translation[1] = s[1] + m_sensitivity * 10.0 * dy / m_height;
    } else {
        // The shift grows with the start depth: at s[2] = 100, dragging 64 of 640 pixels moves x
        // by 85 * 0.1 = 8.5 at sensitivity 1. The fabs keeps the direction the same for a negative
        // depth.
        if (!m_locks.panX) m_translation[0] = s[0] + std::fabs(0.85 * s[2]) * dx / m_width * m_sensitivity;
        if (!m_locks.panY) m_translation[1] = s[1] + std::fabs(0.62 * s[2]) * dy / m_height * m_sensitivity;
    }
}

void zecDOZ_Trackball::Rotate(int32_t x, int32_t y) {
    if (atStart(x, y) || m_width <= 0 || m_height <= 0) return;
    if (m_inverse) {
        // A drag over the full height gives an angle of 2.0, so 120 pixels down in a height of 480
        // gives 0.5.
        const double a1 = m_locks.rotationX ? 0.0 : -double(m_start[1] - y) / m_height * 2.0;
        const double a2 = m_locks.rotationY ? 0.0 : -double(m_start[0] - x) / m_width * 2.0;
        anglesQuaternion(m_drag, a1, a2, 0.0);
    } else {
        const float w = float(m_width), h = float(m_height);
        trackballRotation(m_drag, -float(m_start[0] - m_centre[0]) / w, -float(m_start[1] - m_centre[1]) / h,
                          -float(x - m_centre[0]) / w, -float(y - m_centre[1]) / h);
    }
    composeRotation();
}

void zecDOZ_Trackball::Zoom(int32_t x, int32_t y) {
    if (atStart(x, y) || m_width <= 0 || m_height <= 0) return;
    if (m_inverse) {
        // The larger mouse movement chooses between roll and zoom. A tie zooms, and a locked zoom
        // leaves only the roll.
        if (std::abs(x - m_start[0]) > std::abs(y - m_start[1]) || m_locks.zoom) {
            if (m_locks.roll) return;
            // Dragging 64 of 640 pixels gives half = 0.1, a roll of 0.2 radians about z, stored in
            // x, y, z, w order.
            const double half = double(x - m_start[0]) / m_width;  // half of the roll angle
            m_drag[0] = 0.0f;
            m_drag[1] = 0.0f;
            m_drag[2] = float(std::sin(half));
            m_drag[3] = float(std::cos(half));
            composeRotation();
        } else {
            m_translation[2] = m_startTranslation[2] + m_sensitivity * 10.0 * (m_start[1] - y) / m_height;
        }
    } else if (!m_locks.zoom) {
        m_translation[2] = m_startTranslation[2] + 0.5 * (y - m_start[1]) * m_sensitivity;
    }
}

void zecDOZ_Trackball::composeRotation() { multiplyQuatf(m_startRotation, m_drag, m_current); }

void zecDOZ_Trackball::ApplyToPose(pymProjectivePose& pose) const {
    double R[9];
    rotationMatrix(R, m_current);
    if (!m_inverse) {
        pose.SetRotationTranslation(R, m_translation);
        return;
    }
    zeVec3d angles;
    rotationMatrixToEulerAngles(angles, R);
    zesPoseAngles inverse;
    inverse.x = m_translation[0];
    inverse.y = m_translation[1];
    inverse.z = m_translation[2];
    // anglesQuaternion negates the angles on the way in, so they are negated again on the way out.
    inverse.a1 = -angles[0];
    inverse.a2 = -angles[1];
    inverse.a3 = -angles[2];
    pose.SetFromInversePose(inverse);
}

void zecDOZ_Trackball::GetPose(double out[6]) const {
    double R[9];
    rotationMatrix(R, m_startRotation);
    zeVec3d angles;
    rotationMatrixToEulerAngles(angles, R);
    for (int i = 0; i < 3; ++i) {
        out[i] = m_translation[i];
        out[3 + i] = -angles[i];
    }
}

}  // namespace ZE
