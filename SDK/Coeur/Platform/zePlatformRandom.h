#pragma once
// Random bytes from the kernel's generator.

#include <cstddef>

namespace ZE {
namespace zePlatform {

// Fills the buffer with random bytes. Returns 0, or the errno that stopped it.
int fillRandomBytes(void* buffer, size_t size);

}  // namespace zePlatform
}  // namespace ZE
