/*
 * Defines the shared infinities and NaNs; both NaNs come from log(-1) taken in double, and the
 * float one is that result narrowed.
 */
#include "Coeur/Base/zeGlobals.h"

#include <cmath>
#include <limits>

namespace ZE {

const float g_floatPositiveInfinity = std::numeric_limits<float>::infinity();
const float g_floatNegativeInfinity = -std::numeric_limits<float>::infinity();
const float g_floatNaN = static_cast<float>(std::log(-1.0));
const double g_doublePositiveInfinity = std::numeric_limits<double>::infinity();
const double g_doubleNegativeInfinity = -std::numeric_limits<double>::infinity();
const double g_doubleNaN = std::log(-1.0);

}  // namespace ZE
