#pragma once
// The state of the keyboard outside any window of ours.

namespace ZE {
namespace zePlatform {

// True while a Shift key is held down on the display; false when there is none.
bool isShiftDown();

}  // namespace zePlatform
}  // namespace ZE
