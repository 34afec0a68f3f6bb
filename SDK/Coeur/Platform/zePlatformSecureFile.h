#pragma once
// Files that the program writes into folders shared with other users (the
// temporary folder): folders are made 0700 and must belong to us, and files are
// opened without following symbolic links.

#include <string>

namespace ZE {
namespace zePlatform {

// Creates base/relative component by component (folders it makes are 0700). The
// base must exist; every component below it must then be a real folder (not a
// link) owned by the current user and writable by nobody else. Returns 0, or the
// errno that refused it.
int ensurePrivateFolder(const std::string& base, const std::string& relative);

// Opens (creates or empties) a file for writing without following a link, mode 0600.
// Returns a file descriptor, or ZE_FAILED with errno set. A file owned by another user is refused.
int openPrivateFileForWriting(const std::string& path);

}  // namespace zePlatform
}  // namespace ZE
