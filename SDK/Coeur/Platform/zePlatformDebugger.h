#pragma once
// Output for an attached debugger: the counterpart of a debugger output window.

#include <string>

namespace ZE {
namespace zePlatform {

// True while a tracer (a debugger) is attached to the process ("TracerPid" of
// /proc/self/status is not 0). The answer is read again at most every half second.
bool isDebuggerAttached();

// Writes the text to the standard error in one piece when a debugger is
// attached; otherwise the text goes nowhere.
void writeDebuggerOutput(const std::string& text);

}  // namespace zePlatform
}  // namespace ZE
