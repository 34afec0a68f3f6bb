/*
 * Checks the path and folder functions of zeFolders.h with GoogleTest. The name tests work on
 * strings alone, with no file touched, while the rest set up a temporary folder, environment
 * variables or links and compare what the functions report with what is on disk. Output strings
 * are often seeded with an old value, so that a result left unchanged can be told from one that
 * was cleared. Environment variables and the current folder belong to the whole process, so the
 * tests that alter them depend on the order of their steps.
 */
#include "Coeur/System/zeFolders.h"
#include "support/zeTestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

namespace fs = std::filesystem;

// The fixtures build paths as UTF-8 strings, while the functions under test take and return wide
// ones, so expected values pass through here too.
std::wstring W(const std::string& utf8) { return utf8ToWide(utf8); }

TEST(PathNames, FileNamesExtensionsAndFolders) {
    // The result tells whether anything follows the last separator, before the extension is cut.
    // "/dir/.hidden" therefore succeeds with an empty name, as its only '.' comes first, while
    // "C:\dir\" fails.
    struct {
        const wchar_t* path;
        bool keepExtension;
        const wchar_t* name;
        bool result;
    } names[] = {
        {L"C:/a/b.tar.gz", false, L"b.tar", true}, {L"C:/a/b.tar.gz", true, L"b.tar.gz", true},
        {L"C:\\a/b\\c.txt", false, L"c", true},     {L"plain", false, L"plain", true},
        {L"C:\\dir\\", true, L"", false},           {L"/dir/.hidden", false, L"", true},
        {L"", false, L"", false},
    };
    for (const auto& c : names) {
        // The seed shows that a failing call still overwrites the name with an empty one.
        std::wstring name = L"old";
        EXPECT_EQ(getFileNameFromPath(c.path, name, c.keepExtension), c.result) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }

    // The two failures differ: a path ending in '.' clears the extension, while one without '.'
    // leaves the caller's string alone.
    struct {
        const wchar_t* path;
        bool result;
        const wchar_t* extension;
    } extensions[] = {
        {L"C:\\dir.old\\file", true, L"old\\file"},  // the last '.' of the whole path
        {L"a/b.JPG", true, L"JPG"},
        {L"a/b.", false, L""},
        {L"a/b", false, L"old"},  // no '.': unchanged
    };
    for (const auto& c : extensions) {
        std::wstring extension = L"old";
        EXPECT_EQ(getFileExtension(c.path, extension), c.result) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
    }

    // The folder runs up to and including the last separator of either kind, and earlier
    // separators keep their spelling.
    std::wstring folder = L"old";
    EXPECT_TRUE(getFolderFromPath(L"C:\\a/b\\c.txt", folder));
    EXPECT_EQ(folder, L"C:\\a/b\\");
    EXPECT_TRUE(getFolderFromPath(L"/x/", folder));
    EXPECT_EQ(folder, L"/x/");
    // Seeded again because the call above left "/x/" here, and a path without a separator must
    // leave the string untouched.
    folder = L"old";
    EXPECT_FALSE(getFolderFromPath(L"file.txt", folder));
    EXPECT_EQ(folder, L"old");
}

TEST(PathNames, AppendPathAndTrailingSeparator) {
    // A '/' is added only when a non-empty base lacks a separator, so "C:\data" gives
    // "C:\data/sub\x.xml". A path with a drive, a leading '/' or a URL scheme replaces the base
    // entirely.
    struct {
        const wchar_t *base, *path, *result;
    } cases[] = {
        {L"C:\\data", L"sub\\x.xml", L"C:\\data/sub\\x.xml"},
        {L"C:\\data\\", L"sub\\x.xml", L"C:\\data\\sub\\x.xml"},
        {L"C:\\data", L"D:\\y.xml", L"D:\\y.xml"},
        {L"/data/", L"/abs/y.xml", L"/abs/y.xml"},
        {L"/data", L"http://host/y.xml", L"http://host/y.xml"},
        {L"", L"rel.xml", L"rel.xml"},
    };
    for (const auto& c : cases) {
        std::wstring base = c.base;
        appendPath(base, c.path);
        EXPECT_EQ(base, c.result) << c.base << L" + " << c.path;
    }
    // The first pair spells out the type that the bare braces after it take. An empty path must
    // stay empty, since adding a separator would turn it into the root folder.
    for (const auto& c : {std::pair<const wchar_t*, const wchar_t*>{L"", L""}, {L"a", L"a/"}, {L"a/", L"a/"},
                          {L"a\\", L"a\\"}}) {
        std::wstring path = c.first;
        ensureTrailingSeparator(path);
        EXPECT_EQ(path, c.second);
    }
}

TEST(ProgramFolders, TheProgramIsThisTestExecutable) {
    std::wstring path, folder, name;
    ASSERT_EQ(getProgramPath(path), ZE_OK);
    ASSERT_EQ(getProgramFolder(folder), ZE_OK);
    ASSERT_EQ(getProgramFileName(name), ZE_OK);
    EXPECT_EQ(name, L"test_Coeur_System");
    // Holds only if the folder keeps its trailing separator.
    EXPECT_EQ(folder + name, path);
    // Compares the files themselves and not their spelling, so a link in either path does no harm.
    EXPECT_TRUE(fs::equivalent(fs::path(path), fs::path(::ZE::test::binDir()).parent_path() / "tests" / name));
}

TEST(ProgramFolders, TempAndCurrentFolders) {
    test::ScopedTempDir dir;
    test::ScopedEnv environment;
    std::wstring folder;
    environment.set("TMPDIR", dir.path().c_str());
    ASSERT_EQ(getTempFolder(folder), ZE_OK);
    EXPECT_EQ(folder, W(dir.path() + "/"));
    environment.set("TMPDIR", nullptr);
    ASSERT_EQ(getTempFolder(folder), ZE_OK);
    EXPECT_EQ(folder, L"/tmp/");

    // Kept so that the process can leave the temporary folder again before the test ends.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    ASSERT_EQ(getCurrentFolder(folder), ZE_OK);
    // The expected value is read back from the system, because the current folder may be reported
    // with links resolved and so differ from dir.path().
    EXPECT_EQ(folder, fs::current_path().wstring() + L"/");
    fs::current_path(previous);
}

TEST(UserFolders, FromTheXdgSettingsOrBesideHome) {
    test::ScopedTempDir dir;
    test::ScopedEnv environment;
    const std::string home = dir.path() + "/home";
    fs::create_directories(home);
    environment.set("HOME", home.c_str());
    // Without this variable the settings folder falls back to .config under HOME.
    environment.set("XDG_CONFIG_HOME", nullptr);
    std::wstring folder;

    // No user-dirs.dirs: the usual names in the home folder.
    ASSERT_EQ(getUserAppDataFolder(folder), ZE_OK);
    EXPECT_EQ(folder, W(home + "/.config/"));
    ASSERT_EQ(getUserDocumentsFolder(folder), ZE_OK);
    EXPECT_EQ(folder, W(home + "/Documents/"));
    ASSERT_EQ(getUserVideoFolder(folder), ZE_OK);
    EXPECT_EQ(folder, W(home + "/Videos/"));
    ASSERT_EQ(getUserMusicFolder(folder), ZE_OK);
    EXPECT_EQ(folder, W(home + "/Music/"));
    // Proves that the folder found below was made by the call and not by the setup.
    EXPECT_FALSE(fs::exists(home + "/Pictures"));
    ASSERT_EQ(getUserPicturesFolder(folder), ZE_OK);
    EXPECT_EQ(folder, W(home + "/Pictures/"));
    ASSERT_TRUE(fs::is_directory(home + "/Pictures"));  // made when missing, private
    EXPECT_EQ(fs::status(home + "/Pictures").permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    const std::string config = dir.path() + "/config";
    fs::create_directories(config);
    environment.set("XDG_CONFIG_HOME", config.c_str());
    // One case per line: $HOME is replaced, an absolute path is taken as it stands, a repeated key
    // is overridden, and a relative value is passed over, so videos stay in the usual home folder.
    // The same process asked for these folders before, so earlier answers must not be reused.
    test::writeWholeFile(config + "/user-dirs.dirs",
                         "# written by xdg-user-dirs-update\n"
                         "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"
                         "XDG_MUSIC_DIR=\"/srv/Tunes\"\n"
                         "XDG_PICTURES_DIR=\"$HOME/Shots/2024\"\n"
                         "XDG_PICTURES_DIR=\"$HOME/Images/Camera\"\n"
                         "XDG_VIDEOS_DIR=relative/ignored\n");
    ASSERT_EQ(getUserAppDataFolder(folder), ZE_OK);
    EXPECT_EQ(folder, W(config + "/"));
    ASSERT_EQ(getUserDocumentsFolder(folder), ZE_OK);
    EXPECT_EQ(folder, W(home + "/Papers/"));
    ASSERT_EQ(getUserMusicFolder(folder), ZE_OK);
    EXPECT_EQ(folder, L"/srv/Tunes/");
    ASSERT_EQ(getUserVideoFolder(folder), ZE_OK);
    EXPECT_EQ(folder, W(home + "/Videos/"));
    ASSERT_EQ(getUserPicturesFolder(folder), ZE_OK);  // the last assignment counts
    EXPECT_EQ(folder, W(home + "/Images/Camera/"));
    EXPECT_TRUE(fs::is_directory(home + "/Images/Camera"));
    // Only the folder finally chosen is created, not one named by an overridden line.
    EXPECT_FALSE(fs::exists(home + "/Shots"));
}

TEST(FolderOperations, CreateFolderOfPathAndOpenFile) {
    test::ScopedTempDir dir;
    // The last component counts as a file name, so x and x/y are made but z.txt is not.
    EXPECT_EQ(createFolderOfPath(W(dir.file("x/y/z.txt"))), ZE_OK);
    EXPECT_TRUE(fs::is_directory(dir.file("x/y")));
    EXPECT_FALSE(fs::exists(dir.file("x/y/z.txt")));
    // With no folder part there is nothing to create, which counts as success.
    EXPECT_EQ(createFolderOfPath(L"no-folder-part.txt"), ZE_OK);
    EXPECT_FALSE(fs::exists("no-folder-part.txt"));

    test::writeWholeFile(dir.file("x/y/Data.txt"), "content");
    FILE* file = nullptr;
    // The file on disk is x/y/Data.txt, so opening it needs both the backslashes and the letter
    // case to be matched.
    ASSERT_EQ(openFile(W(dir.file("X\\Y\\data.TXT")), L"rb", &file), ZE_OK);
    ASSERT_NE(file, nullptr);
    // Zero-filled and longer than the 7 bytes read, so the text is terminated for the string
    // comparison.
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, file), 7u);
    EXPECT_STREQ(text, "content");
    std::fclose(file);
    // A non-null marker that is never dereferenced; finding null afterwards proves that the
    // failing call reset the pointer.
    file = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(openFile(W(dir.file("none.txt")), L"rb", &file), ZE_FAILED);
    EXPECT_EQ(file, nullptr);
}

// A root folder "in" beside "out", "in-other" (a name sharing its prefix) and
// links from inside "in": to "out", to a file in "out", to a missing file in
// "out", to a folder of "in", and "alias", a link to "in" itself.
TEST(FolderBounds, PathsInsideFoldersAfterDotsLinksAndLetterCase) {
    test::ScopedTempDir dir;
    const std::string root = dir.path();
    fs::create_directories(root + "/in/sub");
    fs::create_directories(root + "/out");
    fs::create_directories(root + "/in-other");
    test::writeWholeFile(root + "/out/victim", "kept");
    fs::create_directory_symlink(root + "/out", root + "/in/escape");
    fs::create_symlink(root + "/out/victim", root + "/in/planted");
    // The target is never created, so the link has to be judged by where it points and not by what
    // exists there.
    fs::create_symlink(root + "/out/missing", root + "/in/dangling");
    fs::create_directory_symlink(root + "/in/sub", root + "/in/inner");
    fs::create_directory_symlink(root + "/in", root + "/alias");

    // Paths and folders are relative to the root. Being inside any one listed folder is enough,
    // and an empty list contains nothing. For example, "in/sub/../../g.raw" climbs two levels to
    // g.raw beside "in", so it is outside.
    struct {
        std::string path;
        std::vector<std::string> folders;
        bool inside;
    } cases[] = {
        {"in/a.raw", {"in"}, true},
        {"in/sub/new/b.raw", {"in/"}, true},  // missing folders are still inside
        {"in/inner/c.raw", {"in"}, true},  // a link that stays inside
        {"IN/Sub/d.raw", {"in"}, true},  // letter case matched as the file layer does
        {"in", {"in"}, false},  // the folder itself is not inside it
        {"in/../out/e.raw", {"in"}, false},
        {"in\\..\\out\\f.raw", {"in"}, false},
        {"in/sub/../../g.raw", {"in"}, false},
        {"out/h.raw", {"in"}, false},
        {"in-other/i.raw", {"in"}, false},  // a shared prefix is not a parent
        {"in/escape/j.raw", {"in"}, false},
        {"In/ESCAPE/k.raw", {"in"}, false},  // the link found without regard to case
        {"in/planted", {"in"}, false},  // the last component links out
        {"in/dangling", {"in"}, false},  // and so does a link to nothing yet
        {"in/planted", {"in", "out"}, true},
        {"alias/l.raw", {"in"}, true},  // the folders' links are resolved too
        {"in/m.raw", {"alias"}, true},
        {"out/n.raw", {"missing-root", "in"}, false},
        {"in/o.raw", {}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> folders;
        for (const std::string& folder : c.folders) folders.push_back(W(root + "/" + folder));
        EXPECT_EQ(c.inside, isPathInsideFolders(W(root + "/" + c.path), folders)) << c.path;
    }
    // A relative path is taken from the current folder.
    const fs::path previous = fs::current_path();
    // From here "p.raw" means in/p.raw, while "../q.raw" lands in the root, one level above the
    // allowed folder.
    fs::current_path(root + "/in");
    EXPECT_TRUE(isPathInsideFolders(L"p.raw", {W(root + "/in")}));
    EXPECT_FALSE(isPathInsideFolders(L"../q.raw", {W(root + "/in")}));
    fs::current_path(previous);
    EXPECT_EQ("kept", test::readWholeFile(root + "/out/victim"));
}

}  // namespace
}  // namespace ZE
