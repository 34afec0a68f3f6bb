#pragma once

#include <cstdint>

namespace ZE {

// What a look-up answers when it has no element to give: nothing matched, the
// index asked was out of range, or the element was refused.
constexpr int32_t kNoIndex = -1;

}  // namespace ZE
