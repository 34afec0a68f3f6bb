#pragma once
// Numeric constants shared by many components, set before the program's entry runs.

namespace ZE {

extern const float g_floatPositiveInfinity;
extern const float g_floatNegativeInfinity;
extern const float g_floatNaN;  // log(-1), the indefinite NaN
extern const double g_doublePositiveInfinity;
extern const double g_doubleNegativeInfinity;
extern const double g_doubleNaN;

}  // namespace ZE
