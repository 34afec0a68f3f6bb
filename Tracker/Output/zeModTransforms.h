#pragma once
// The output chain's geometric steps: an affine map of the position or of the
// angle triple, the shift of the lateral axes for a sub-image off the frame
// centre, and the inversion of the pose (the camera seen from the target).

#include "Tracker/DOZ/Common/zeModule.h"

namespace ZE {

// Output r = m_r0 x + m_r1 y + m_r2 z + m_r3 (r = 0, 1, 2), in double, stored as
// float; the matrix is the first three rows of a row-major 4 by 4 matrix.
class zecModAffineTransform : public zecModule {
public:
    explicit zecModAffineTransform(const double* matrix4x4);
    void SetMatrix(const double* matrix4x4);
    void Process() override;

private:
    double m_matrix[12];
};

// Applied to the position.
class zecModPosTransform : public zecModAffineTransform {
public:
    using zecModAffineTransform::zecModAffineTransform;
};

// Applied to the angle triple as a plain vector.
class zecModOrientTransform : public zecModAffineTransform {
public:
    using zecModAffineTransform::zecModAffineTransform;
};

// Shifts y and z by the sub-image's offset from the frame centre, scaled to the
// depth x. The flags are the sub-image's: the first for inversions 1 and 3, the
// second for 2 and 3.
class zecModSubImageCorrection : public zecModule {
public:
    enum InputSlot { POSITION = 0, FOV_HORIZONTAL = 1, FOV_VERTICAL = 2, LEFT = 3, TOP = 4, INPUT_COUNT = 5 };

    zecModSubImageCorrection(int fullWidth, int fullHeight, int subWidth, int subHeight, bool firstFlip,
                             bool secondFlip);
    void Process() override;

private:
    int m_fullWidth, m_fullHeight;
    int m_subWidth, m_subHeight;
    bool m_firstFlip, m_secondFlip;
    int m_left = 0, m_top = 0;
};

// The pose of the target in the camera turned into the camera's pose in the
// target's frame: inputs and outputs 0 position, 1 angle triple.
class zecModInvertProjectionMatrix : public zecModule {
public:
    zecModInvertProjectionMatrix();
    void Process() override;
};

}  // namespace ZE
