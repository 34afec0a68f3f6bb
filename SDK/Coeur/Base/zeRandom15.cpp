/*
 * Advances one shared 32-bit state per draw; from state 1 it becomes 2745024, whose upper bits
 * give 41.
 */
#include "Coeur/Base/zeRandom15.h"

#include <mutex>

namespace ZE {

namespace {

std::mutex g_lock;
uint32_t g_state = 1;

}  // namespace

int32_t zeRand15() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int32_t>((g_state >> 16) & 0x7fffu);
}

void zeSeedRand15(uint32_t seed) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_state = seed;
}

}  // namespace ZE
