// Path variables: resolution against the base folder, the program folder and
// parents, environment variables, and the PATH element of configuration files.
#include "Coeur/Config/zePathManager.h"

#include <cstdlib>
#include <filesystem>

#include "zeConfigTestSupport.h"

namespace ZE {
namespace test {
namespace {

// Gives the form in which the manager hands back a resolved folder: wide characters and one
// closing slash, so "/tmp/a" becomes L"/tmp/a/". The argument must come without a slash of its
// own.
std::wstring folderOf(const std::string& path) { return utf8ToWide(path) + L"/"; }

class PathManagerTest : public ConfigTest {
protected:
    zecPathManager& paths() { return *pathManager(); }
};

// BASE_PATH is written without a closing slash, yet the resolved folder ends in one. makeAbsolute
// relies on that slash, since it puts the folder straight in front of "model.obj".
TEST_F(PathManagerTest, HandWrittenFileWithHomeVariableResolves) {
    const std::string home = dir.file("home");
    std::filesystem::create_directories(home + "/data");
    ScopedEnv env("HOME", home.c_str());
    writeWholeFile(dir.file("conf.xml"),
                   "<ZE><KelvraDOZ><PATH><BASE_PATH>$(HOME)/data</BASE_PATH></PATH></KelvraDOZ></ZE>");
    ASSERT_TRUE(configManager()->loadFile(dir.wfile("conf.xml"), "ZE/KelvraDOZ"));
    EXPECT_EQ(paths().getPath("ZEPATH_BASEPATH"), folderOf(home + "/data"));
    std::wstring file = L"model.obj";
    ASSERT_TRUE(paths().makeAbsolute(file, "ZEPATH_BASEPATH"));
    EXPECT_EQ(file, folderOf(home + "/data") + L"model.obj");
}

TEST_F(PathManagerTest, RelativeBaseIsResolvedUnderTheBaseFolder) {
    // setBasePath takes the path of a project file and keeps its folder: proj.xml is not created
    // here, and "sub" from the configuration file lands beside it.
    ASSERT_TRUE(paths().setBasePath(utf8ToWide(dir.file("proj.xml"))));
    writeWholeFile(dir.file("c.xml"), "<X><PATH><BASE_PATH>sub</BASE_PATH></PATH></X>");
    ASSERT_TRUE(configManager()->loadFile(dir.wfile("c.xml"), "X"));
    EXPECT_EQ(paths().getPath("ZEPATH_BASEPATH"), folderOf(dir.file("sub")));
    // reset drops the "sub" that came from the file but keeps the base folder, so resolving again
    // gives the temporary folder itself.
    paths().reset();
    paths().resolvePaths();
    EXPECT_EQ(paths().getPath("ZEPATH_BASEPATH"), folderOf(dir.path()));
}

TEST_F(PathManagerTest, DefaultBaseIsTheCurrentFolder) {
    // A manager of its own is needed, because setBasePath has not been called on it and the
    // current folder is then the fallback.
    zecPathManager own;
    std::wstring resolved;
    ASSERT_TRUE(own.resolvePath("ZEPATH_BASEPATH", resolved));
    EXPECT_EQ(resolved, folderOf(std::filesystem::current_path().string()));
}

TEST_F(PathManagerTest, ProgramFolderVariables) {
    const std::wstring exec = paths().getPath("ZEPATH_EXEC");
    ASSERT_FALSE(exec.empty());
    EXPECT_EQ(exec.back(), L'/');
    EXPECT_EQ(paths().getPath("ZEPATH_VIDEO_DLL"), exec + L"Video/");
    // Adding a name that is already registered returns true but leaves the entry alone: the key
    // stays EXEC_PATH and does not become OTHER.
    EXPECT_TRUE(paths().addPath("ZEPATH_EXEC", "OTHER", L"/elsewhere/", "", true));
    EXPECT_EQ(paths().findEntry("ZEPATH_EXEC")->configKey, "EXEC_PATH");
}

TEST_F(PathManagerTest, ProcessWideVariablesAreNeitherWrittenNorRead) {
    ASSERT_TRUE(configManager()->saveFile(dir.wfile("p.xml"), "R"));
    EXPECT_EQ(python(dir.file("p.xml"), "print([c.tag for c in root.find('PATH')])\n"), "['BASE_PATH']\n");
}

// Each row: the environment's A and B, the value set, the value stored.
struct ExpandCase {
    // A null pointer here leaves the variable undefined during the case.
    const char* a;
    const char* b;
    const wchar_t* input;
    const wchar_t* expected;
};

TEST_F(PathManagerTest, ExpandsEnvironmentVariables) {
    // The first reference that can't be expanded ends the work. In the second row KV_A is
    // undefined, so %KV_B% stays as well although KV_B is "y"; in the third the missing ')' has
    // the same effect. The fourth row keeps what was done before the stop, and drops the quotes
    // round the value.
    const ExpandCase cases[] = {
        {"/x", "y", L"$(KV_A)/%KV_B%", L"/x/y"},
        {nullptr, "y", L"$(KV_A)/%KV_B%", L"$(KV_A)/%KV_B%"},
        {"/x", "y", L"$(KV_A/%KV_B%", L"$(KV_A/%KV_B%"},
        {"\"/q\"", nullptr, L"$(KV_A)/%KV_B%", L"/q/%KV_B%"},
        {"$(KV_B)", "/b", L"$(KV_A)", L"/b"},  // values are expanded in turn
    };
    for (const ExpandCase& c : cases) {
        ScopedEnv a("KV_A", c.a), b("KV_B", c.b);
        std::wstring path = c.input;
        // An undefined or unclosed reference still counts as success; the undefined one is logged
        // as a warning.
        EXPECT_TRUE(zecPathManager::expandEnvironmentVariables(path));
        EXPECT_EQ(path, c.expected) << wideToUtf8(c.input);
    }
    EXPECT_FALSE(log.containing(ZE_LOG_WARNING, "WARN_ENVARUNDEFINED : KV_A").empty());
}

TEST_F(PathManagerTest, SelfNamingVariableIsAnErrorNotAnEndlessExpansion) {
    // This value grows with each round, $(KV_SELF)/x, then $(KV_SELF)/x/x, while KV_PCT gives back
    // the same text for ever. A check on length alone would miss the second.
    ScopedEnv a("KV_SELF", "$(KV_SELF)/x");
    ScopedEnv b("KV_PCT", "%KV_PCT%");
    for (const wchar_t* input : {L"$(KV_SELF)", L"%KV_PCT%"}) {
        std::wstring path = input;
        EXPECT_FALSE(zecPathManager::expandEnvironmentVariables(path));
        // On failure the caller's text is as it was, with no half-expanded remains.
        EXPECT_EQ(path, input);
    }
    EXPECT_FALSE(log.containing(ZE_LOG_ERROR, "do not stop expanding").empty());
    // setPath accepts the text and stores it unexpanded, so a bad reference does not make it fail.
    EXPECT_TRUE(paths().setPath("ZEPATH_BASEPATH", L"$(KV_SELF)"));
    EXPECT_EQ(paths().findEntry("ZEPATH_BASEPATH")->value, L"$(KV_SELF)");
}

TEST_F(PathManagerTest, UnregisteredNamesFailCleanly) {
    // Starts non-empty to show that a failed resolvePath clears its output.
    std::wstring out = L"x";
    EXPECT_FALSE(paths().resolvePath("NOPE", out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(paths().setPath("NOPE", L"/a"));
    EXPECT_EQ(paths().getPath("NOPE"), L"");
    std::wstring file = L"f";
    EXPECT_FALSE(paths().makeAbsolute(file, "NOPE"));
    // An empty file name is refused even though the variable is known.
    std::wstring empty;
    EXPECT_FALSE(paths().makeAbsolute(empty, "ZEPATH_BASEPATH"));
    // A variable whose parents go round in a circle resolves to nothing.
    paths().addPath("KV_LOOP1", "L1", L"a/", "KV_LOOP2", false);
    paths().addPath("KV_LOOP2", "L2", L"b/", "KV_LOOP1", false);
    // KV_LOOP1 needs KV_LOOP2, which needs KV_LOOP1 again; the call must come back with false
    // instead of recursing without end.
    EXPECT_FALSE(paths().resolvePath("KV_LOOP1", out));
}

TEST_F(PathManagerTest, CopiesAndComparesOwnVariables) {
    // Both managers still hold the default base path, so they compare equal before the first
    // change.
    zecPathManager copy;
    EXPECT_TRUE(copy.isEqual(paths()));
    paths().setPath("ZEPATH_BASEPATH", L"/abs/");
    EXPECT_FALSE(copy.isEqual(paths()));
    copy.assign(paths());
    EXPECT_TRUE(copy.isEqual(paths()));
    EXPECT_EQ(copy.getPath("ZEPATH_BASEPATH"), L"/abs/");
    std::wstring file = L"/abs/sub/f.txt";
    // The folder "/abs/" is cut from the front and "./" put in its place, leaving "./sub/f.txt".
    ASSERT_TRUE(copy.makeRelative(file, "ZEPATH_BASEPATH"));
    EXPECT_EQ(file, L"./sub/f.txt");
}

}  // namespace
}  // namespace test
}  // namespace ZE
