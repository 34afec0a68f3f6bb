#pragma once
// The registry of this system: one INI file per user, registry.ini in the
// folder Kelvra of the user's configuration folder ($XDG_CONFIG_HOME when it
// is absolute, else ~/.config). A section names a key by its root and path,
// "[HKEY_CURRENT_USER\Software\Kelvra]" ("[HKEY_CURRENT_USER]" for the root
// itself); its lines "name=value" are the key's string values, "@" naming the
// key's default value. A value in double quotes keeps its blanks; lines that
// start with ';' or '#' are comments.
//
// Root names are exact (case matters): HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG. Key paths and value
// names compare without regard to ASCII case.

#include <string>

namespace ZE {
namespace zePlatform {

// The longest value read, in bytes.
const size_t kRegistryValueMax = 255;

// The registry file's path; empty when the user has no configuration folder.
std::string registryFilePath();

// One value of a key, up to its first zero byte: 0; ZE_FAILED for an unknown root or
// a missing file, key or value; ZE_UNAVAILABLE for a value longer than kRegistryValueMax.
// value is left as it was on failure.
int readRegistryValue(const std::string& root, const std::string& subKey, const std::string& valueName,
                      std::string& value);

}  // namespace zePlatform
}  // namespace ZE
