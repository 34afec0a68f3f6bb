/*
 * Finds folders from environment variables first and falls back to the password database or fixed
 * names. The lookups build on each other: userFolder needs homeFolder and configFolder, and
 * configFolder needs homeFolder when its variable gives no absolute path. An empty string means
 * unknown and is passed on as such, so callers must test for it before appending a name.
 */
#include "Coeur/Platform/zePlatformFolders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "Coeur/Platform/zePlatformFile.h"

namespace ZE {
namespace zePlatform {

namespace {

std::string withTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The quoted value of a user-dirs.dirs line such as XDG_MUSIC_DIR="$HOME/Music".
bool parseUserDirsLine(const std::string& line, const std::string& variable, const std::string& home,
                       std::string& folder) {
    size_t start = line.find_first_not_of(" \t");
    // Only a prefix is compared here; the '=' demanded next rejects longer names such as
    // XDG_MUSIC_DIR2.
    if (start == std::string::npos || line.compare(start, variable.size(), variable) != 0) return false;
    size_t quote = line.find_first_not_of(" \t", start + variable.size());
    if (quote == std::string::npos || line[quote] != '=') return false;
    quote = line.find_first_not_of(" \t", quote + 1);
    if (quote == std::string::npos || line[quote] != '"') return false;
    size_t close = line.find('"', quote + 1);
    if (close == std::string::npos) return false;
    std::string value = line.substr(quote + 1, close - quote - 1);
    // With home "/home/u", "$HOME/Music" becomes "/home/u" + "/Music". The test of value[5] keeps
    // "$HOMEPAGE" from passing as $HOME.
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
        folder = home + value.substr(5);
        return true;
    }
    if (!value.empty() && value[0] == '/') {
        folder = value;
        return true;
    }
    return false;
}

}  // namespace

int programPath(std::string& path) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return errno;
        // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
        // may hold a cut path and is retried at double size, 256 to 512 and so on.
        if (static_cast<size_t>(length) < buffer.size()) {
            path.assign(buffer.data(), static_cast<size_t>(length));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string tempFolder() {
    std::string folder = environment("TMPDIR");
    return withTrailingSlash(folder.empty() ? "/tmp" : folder);
}

std::string homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(4096);
    struct passwd entry;
    struct passwd* found = nullptr;
    // A user without an entry gives 0 with found null, hence both tests.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

std::string configFolder() {
    std::string config = environment("XDG_CONFIG_HOME");
    if (!config.empty() && config[0] == '/') return withTrailingSlash(config);
    std::string home = homeFolder();
    return home.empty() ? "" : withTrailingSlash(home) + ".config/";
}

std::string userFolder(const char* key, const char* fallback) {
    std::string home = homeFolder();
    if (home.empty()) return "";
    home = withTrailingSlash(home);
    // Leaves home without its final slash, because the parsed value brings its own: "/home/u/" and
    // "/home/u" both end as "/home/u".
    home.pop_back();
    std::string config = configFolder();
    if (!config.empty()) {
        std::ifstream dirs(config + "user-dirs.dirs");
        std::string variable = std::string("XDG_") + key + "_DIR";
        std::string line, folder, found;
        // The file is shell assignments: the last one of a variable counts.
        while (std::getline(dirs, line))
            if (parseUserDirsLine(line, variable, home, folder)) found = folder;
        if (!found.empty()) return withTrailingSlash(found);
    }
    return home + "/" + fallback + "/";
}

int makePrivateFolderTree(const std::string& path) { return makeFolderTree(path, 0700); }

}  // namespace zePlatform
}  // namespace ZE
