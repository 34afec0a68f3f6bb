/*
 * Turns folder macros that the build defines as string literals into strings shared by reference;
 * each is built on the first call of its function and reused afterwards.
 */
#include "support/zeTestPaths.h"

namespace ZE {
namespace test {

const std::string& sourceDir()
{
    static const std::string dir = KELVRA_SOURCE_DIR;
    return dir;
}

const std::string& fixturesDir()
{
    static const std::string dir = KELVRA_SOURCE_DIR "/tests/fixtures";
    return dir;
}

const std::string& toolsDir()
{
    static const std::string dir = KELVRA_SOURCE_DIR "/tests/tools";
    return dir;
}

const std::string& binDir()
{
    static const std::string dir = KELVRA_BIN_DIR;
    return dir;
}

const std::string& benchDir()
{
    static const std::string dir = KELVRA_BENCH_DIR;
    return dir;
}

}  // namespace test
}  // namespace ZE
