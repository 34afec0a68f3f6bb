#pragma once
// The pixel formats of captures and senders as the memory layouts the platform
// layer reads and writes. As the system's devices deliver them, the 24-bit RGB
// formats hold bytes B, G, R and the 32-bit ones B, G, R, X (or A).

#include <cstdint>

#include "Coeur/Platform/zePlatformPixelLayout.h"

namespace ZE {

// False for a format with no layout here.
bool videoPixelLayout(int32_t pixelFormat, zePlatform::zePixelLayout& layout);
// The format itself when it has a layout, else BGR24: what a capture delivers
// when asked for that format.
int32_t deliverablePixelFormat(int32_t pixelFormat);

}  // namespace ZE
