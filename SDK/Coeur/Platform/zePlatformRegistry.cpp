/*
 * Looks up one string value in the user's registry file. Each lookup opens the file afresh and
 * scans it line by line, remembering only whether the current section is the wanted key, so an
 * edit to the file shows at the next lookup. The first matching line decides the result, even when
 * its value is too long.
 */
#include "Coeur/Platform/zePlatformRegistry.h"

#include <fstream>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Platform/zePlatformFolders.h"

namespace ZE {
namespace zePlatform {

namespace {

const char* const kRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                              "HKEY_CURRENT_CONFIG"};

bool isRoot(const std::string& name) {
    for (const char* root : kRoots)
        if (name == root) return true;
    return false;
}

// Carriage returns count as blanks, so a file with Windows line ends reads the same although it is
// opened in binary mode.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Unlike tolower, this does not depend on the locale, and bytes outside ASCII stay as they are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// "[ROOT\path]": the root must match exactly, the path without regard to case.
bool isSectionOf(const std::string& section, const std::string& root, const std::string& key) {
    // A section shorter than the root fails here, so the substr below never starts past its end.
    if (section.compare(0, root.size(), root) != 0) return false;
    return equalNoCase(section.substr(root.size()), key);
}

}  // namespace

std::string registryFilePath() {
    const std::string config = configFolder();
    return config.empty() ? std::string() : config + "Kelvra/registry.ini";
}

int readRegistryValue(const std::string& root, const std::string& subKey, const std::string& valueName,
                      std::string& value) {
    if (!isRoot(root)) return ZE_FAILED;
    const std::string path = registryFilePath();
    if (path.empty()) return ZE_FAILED;
    std::ifstream file(path, std::ios::binary);
    if (!file) return ZE_FAILED;
    // What follows the root in a section starts with a backslash, so the key carries one too. An
    // empty subKey stays empty and matches the section of the root itself.
    const std::string key = subKey.empty() ? std::string() : "\\" + subKey;
    const std::string wanted = valueName.empty() ? std::string("@") : valueName;
    bool inKey = false;
    std::string line;
    while (std::getline(file, line)) {
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == ';' || text[0] == '#') continue;
        if (text[0] == '[') {
            // A header without its closing bracket ends the previous section and opens none.
            inKey = text.back() == ']' && isSectionOf(text.substr(1, text.size() - 2), root, key);
            continue;
        }
        const size_t equals = text.find('=');
        if (!inKey || equals == std::string::npos || !equalNoCase(trimmed(text.substr(0, equals)), wanted)) continue;
        std::string data = trimmed(text.substr(equals + 1));
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (data.size() >= 2 && data.front() == '"' && data.back() == '"') data = data.substr(1, data.size() - 2);
        if (data.size() > kRegistryValueMax) return ZE_UNAVAILABLE;
        value = data.substr(0, data.find('\0'));
        return 0;
    }
    return ZE_FAILED;
}

}  // namespace zePlatform
}  // namespace ZE
