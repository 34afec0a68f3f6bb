#pragma once
// The state of the keyboard: outside any window of ours, and as the window
// pump last saw it.

#include <vector>

namespace ZE {
namespace zePlatform {

struct zesModifierKeys {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool system = false;  // either Windows (Super) key
};

// The modifier keys held down, as the window pump last saw them.
zesModifierKeys heldModifierKeys();

// The digit and letter keys held down, as the window pump last saw them: the
// digits, then the numeric pad's digits (with Num Lock on), then the letters in
// lower case.
std::vector<char> heldCharacterKeys();

// True while a Shift key is held down on the display; false when there is none.
bool isShiftDown();

}  // namespace zePlatform
}  // namespace ZE
