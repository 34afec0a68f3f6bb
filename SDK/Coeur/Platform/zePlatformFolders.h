#pragma once
// The program's and the user's folders on this machine, as UTF-8 paths. Folders
// come back with a trailing '/'.

#include <string>

namespace ZE {
namespace zePlatform {

// The executable's full path (/proc/self/exe); 0 or errno.
int programPath(std::string& path);

// $TMPDIR when set, else /tmp.
std::string tempFolder();

// $HOME, else the password database's home of the current user; empty when neither is known.
std::string homeFolder();

// $XDG_CONFIG_HOME when it is absolute, else ~/.config.
std::string configFolder();

// An XDG user folder: the XDG_<key>_DIR line of user-dirs.dirs in the config
// folder ("$HOME/..." or an absolute path), else ~/<fallback>.
std::string userFolder(const char* key, const char* fallback);

// Creates a per-user folder with its missing parents, each new one 0700; 0 or errno.
int makePrivateFolderTree(const std::string& path);

}  // namespace zePlatform
}  // namespace ZE
