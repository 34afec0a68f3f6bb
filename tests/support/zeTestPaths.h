#pragma once
// Folders of the source tree and of the build that the tests read from. Their
// values are compiled into one source file, so that no other compile line names
// a folder and the same commit built in another clone hits the compiler cache.

#include <string>

namespace ZE {
namespace test {

const std::string& sourceDir();    // the repository's root
const std::string& fixturesDir();  // tests/fixtures
const std::string& toolsDir();     // tests/tools
const std::string& binDir();       // the built executables
const std::string& benchDir();     // the built benchmarks

}  // namespace test
}  // namespace ZE
