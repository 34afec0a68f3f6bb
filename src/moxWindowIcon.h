#pragma once
// The player window's icon: the picture of the project's icon file when it
// names one that the image readers take, else the built-in one (made at build
// time by scripts/make-window-icon).

#include <cstdint>
#include <string>
#include <vector>

namespace MOX {

constexpr int kBuiltinWindowIconSize = 32;
// Rows from the top, pixels 0xAARRGGBB.
extern const std::uint32_t kBuiltinWindowIcon[kBuiltinWindowIconSize * kBuiltinWindowIconSize];

struct moxsWindowIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // rows from the top, 0xAARRGGBB
};

// An icon file that cannot be read is logged and gives the built-in icon; a
// picture larger than kLargestWindowIcon on a side is scaled down to it.
constexpr int kLargestWindowIcon = 256;
moxsWindowIcon loadWindowIcon(const std::wstring& iconPath);

}  // namespace MOX
