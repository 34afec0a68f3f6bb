#pragma once
// The mouse manipulator of the debug display: a drag rotates, pans or zooms
// the pose it started from. In inverse mode it moves the camera about the
// target (the target's inverse pose, position and angles); otherwise it moves
// the target's rotation and translation in front of the camera.

#include <cstdint>

namespace ZE {

class pymProjectivePose;

class zecDOZ_Trackball {
public:
    struct zesLocks {
        bool panX = false, panY = false, zoom = false;
        bool rotationX = false, rotationY = false, roll = false;
    };

    zecDOZ_Trackball() { Reset(); }

    // Sensitivity 1, inverse mode off, nothing locked.
    void Reset();

    // Inverse mode: the pose reports give the inverse pose too.
    bool IsInverseMode() const { return m_inverse; }
    void SetInverseMode(bool on) { m_inverse = on; }
    float GetSensitivity() const { return m_sensitivity; }
    void SetSensitivity(float sensitivity) { m_sensitivity = sensitivity; }
    zesLocks& Locks() { return m_locks; }

    void BeginDrag(int32_t x, int32_t y, const pymProjectivePose& pose, int32_t width, int32_t height);
    void Pan(int32_t x, int32_t y);
    void Rotate(int32_t x, int32_t y);
    void Zoom(int32_t x, int32_t y);
    // The current rotation and translation into the pose.
    void ApplyToPose(pymProjectivePose& pose) const;
    // The current translation and the negated angles of the start rotation.
    void GetPose(double out[6]) const;

    const float* CurrentRotation() const { return m_current; }
    const double* CurrentTranslation() const { return m_translation; }
    int32_t CentreX() const { return m_centre[0]; }
    int32_t CentreY() const { return m_centre[1]; }

private:
    bool atStart(int32_t x, int32_t y) const { return x == m_start[0] && y == m_start[1]; }
    // current := drag ⊗ start.
    void composeRotation();

    bool m_inverse = false;
    float m_current[4] = {0, 0, 0, 1};
    float m_drag[4] = {0, 0, 0, 1};
    float m_startRotation[4] = {0, 0, 0, 1};
    double m_startTranslation[3] = {0, 0, 0};
    double m_translation[3] = {0, 0, 0};
    int32_t m_start[2] = {0, 0};
    int32_t m_centre[2] = {0, 0};
    float m_sensitivity = 1.0f;
    zesLocks m_locks;
    int32_t m_width = 0, m_height = 0;
};

}  // namespace ZE
