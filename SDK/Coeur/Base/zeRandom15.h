#pragma once
// The process-wide 15-bit pseudo-random generator of the solvers and the view
// generators: a linear congruential sequence (state·214013 + 2531011, bits 16-30)
// giving integers 0..32767, seeded with 1 at start. One lock guards its state,
// since tracker threads and scripts draw from it together.

#include <cstdint>

namespace ZE {

constexpr int32_t ZE_RAND15_MAX = 32767;

// The next value, 0..ZE_RAND15_MAX.
int32_t zeRand15();
// Restarts the sequence from a seed.
void zeSeedRand15(uint32_t seed);

}  // namespace ZE
