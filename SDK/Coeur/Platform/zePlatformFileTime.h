#pragma once
// The modification time of a file or folder of this machine.

#include <cstdint>
#include <string>

namespace ZE {
namespace zePlatform {

// Seconds since 1 January 1970 (UTC) of the last change of what the UTF-8 path
// names, links followed; 0 or the errno of the failed call.
int modificationTime(const std::string& path, int64_t& seconds);

}  // namespace zePlatform
}  // namespace ZE
