#pragma once
// Facts about this machine (beside those of zePlatformCrash.h): the operating
// system's name, the first hardware address, the process's scheduling priority
// and, when a display can be opened, its modes and screen size.

#include <string>
#include <vector>

namespace ZE {
namespace zePlatform {

// The value of PRETTY_NAME in an os-release text (quotes and escapes undone);
// empty when the key is missing.
std::string prettyNameOfOsRelease(const std::string& text);

// PRETTY_NAME of /etc/os-release (or /usr/lib/os-release) followed by the kernel's
// name, release and machine, e.g. "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0 x86_64)".
std::string operatingSystemName();

// The first 6-byte, not all-zero link-layer address of the interface list, in list
// order; six zero bytes when there is none. 0, or errno when the list cannot be read.
int firstHardwareAddress(unsigned char address[6]);

// Sets the nice value of the whole process; 0, or errno (a refused raise is EACCES).
int setProcessNiceValue(int nice);

struct zesDisplayMode {
    int width = 0;
    int height = 0;
    int refreshRate = 0;  // Hz; 0 when the display does not report one
};

// The modes of the default display's screen and the current one. False, with
// nothing written, when no display can be opened.
bool displayModes(std::vector<zesDisplayMode>& modes, zesDisplayMode& current);

// The default screen's size in pixels; false (0 by 0) without a display.
bool screenSize(int& width, int& height);

// Whether the default display (DISPLAY) can be opened now.
bool displayAvailable();

}  // namespace zePlatform
}  // namespace ZE
