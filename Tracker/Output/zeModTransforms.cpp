/*
 * Three modules that each read a pose or a part of it from their inputs and publish float triples.
 * The constructors set the outputs to zero, so a reader gets a defined value before the first
 * complete run. When an input is missing, Process returns early and sets no output.
 */
#include "Tracker/Output/zeModTransforms.h"

#include <cmath>
#include <cstring>

#include "Coeur/Geometry/zeEuler.h"
#include "Coeur/Geometry/zeMatrix.h"

namespace ZE {

zecModAffineTransform::zecModAffineTransform(const double* matrix4x4) {
    AllocateInputs(1);
    AllocateOutputs(1);
    SetOutputVec3f(0, 0.0f, 0.0f, 0.0f);
    SetMatrix(matrix4x4);
}

// Copies 12 doubles, the first three rows; the fourth row of the source is never read.
void zecModAffineTransform::SetMatrix(const double* matrix4x4) { std::memcpy(m_matrix, matrix4x4, sizeof m_matrix); }

void zecModAffineTransform::Process() {
    const float* v = InputAs<float>(0);
    if (v == nullptr) return;
    float out[3];
    for (int r = 0; r < 3; ++r) {
        const double* row = m_matrix + 4 * r;
        out[r] = static_cast<float>(row[0] * v[0] + row[1] * v[1] + row[2] * v[2] + row[3]);
    }
    SetOutputVec3f(0, out[0], out[1], out[2]);
}

zecModSubImageCorrection::zecModSubImageCorrection(int fullWidth, int fullHeight, int subWidth, int subHeight,
                                                   bool firstFlip, bool secondFlip)
    : m_fullWidth(fullWidth),
      m_fullHeight(fullHeight),
      m_subWidth(subWidth),
      m_subHeight(subHeight),
      m_firstFlip(firstFlip),
      m_secondFlip(secondFlip) {
    AllocateInputs(INPUT_COUNT);
    AllocateOutputs(1);
    SetOutputVec3f(0, 0.0f, 0.0f, 0.0f);
}

void zecModSubImageCorrection::Process() {
    const float* p = InputAs<float>(POSITION);
    const float* fovH = InputAs<float>(FOV_HORIZONTAL);
    const float* fovV = InputAs<float>(FOV_VERTICAL);
    const int32_t* left = InputAs<int32_t>(LEFT);
    const int32_t* top = InputAs<int32_t>(TOP);
    if (p == nullptr || fovH == nullptr || fovV == nullptr || left == nullptr || top == nullptr) return;
    m_left = *left;
    m_top = *top;
    // Focal length in pixels from the full field of view in degrees; dividing by 360 halves the
    // angle as it converts to radians. A width of 640 at 90 degrees gives 640 / (2 tan 45°) = 320.
    const double fx = m_fullWidth / (2.0 * std::tan(*fovH * M_PI / 360.0));
    const double fy = m_fullHeight / (2.0 * std::tan(*fovV * M_PI / 360.0));
    // Sub-image centre minus frame centre, in pixels: width 320 at left 200 in a 640 frame gives
    // 160 - 320 + 200 = 40. At depth 2 and fx 320, y then shifts by 40 * 2 / 320 = 0.25.
    const int du = m_subWidth / 2 - m_fullWidth / 2 + m_left;
    const int dv = m_subHeight / 2 - m_fullHeight / 2 + m_top;
    const double y = du * p[0] / fx;
    const double z = dv * p[0] / fy;
    SetOutputVec3f(0, p[0], static_cast<float>(m_secondFlip ? p[1] + y : p[1] - y),
                   static_cast<float>(m_firstFlip ? p[2] + z : p[2] - z));
}

zecModInvertProjectionMatrix::zecModInvertProjectionMatrix() {
    AllocateInputs(2);
    AllocateOutputs(2);
    SetOutputVec3f(0, 0.0f, 0.0f, 0.0f);
    SetOutputVec3f(1, 0.0f, 0.0f, 0.0f);
}

void zecModInvertProjectionMatrix::Process() {
    const float* p = InputAs<float>(0);
    const float* a = InputAs<float>(1);
    if (p == nullptr || a == nullptr) return;
    zeMatrix3d m;  // Rz(-a2)·Rx(-a1)·Ry(-a0)
    eulerYXZToMatrix3d(a[0], a[1], a[2], m);
    double position[3] = {p[0], p[1], p[2]};
    // The position needs the matrix as built, so this must come before the in-place transpose,
    // which only the angles use.
    negateTransformVector3d(position, m);
    SetOutputVec3f(0, static_cast<float>(position[0]), static_cast<float>(position[1]),
                   static_cast<float>(position[2]));
    transposeInPlaceMatrix3d(m);
    double b[3];
    matrix3dToEulerYXZ(m, &b[0], &b[1], &b[2]);
    SetOutputVec3f(1, static_cast<float>(b[0]), static_cast<float>(b[1]), static_cast<float>(b[2]));
}

}  // namespace ZE
