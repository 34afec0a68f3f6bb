// The per-user registry file: keys by exact root and case-blind path, values
// by case-blind name, the default value, quoting, comments, the length limit,
// and the failures that leave the caller's value as it was.

#include "Coeur/Platform/zePlatformRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/zeTestSupport.h"

namespace ZE {
namespace {

namespace zp = zePlatform;

// Each test gets its own temporary configuration folder through XDG_CONFIG_HOME, so lookups read
// the registry.ini written there and not the user's. A test writes the file's text, calls
// readRegistryValue, and checks both the result and the string passed in: 0 for a value found, -1
// for none, -3 for one that is too long.
class PlatformRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("XDG_CONFIG_HOME", home.path().c_str());
        // Made for every test, so a test that writes no registry lacks just the file, not its
        // folder.
        ASSERT_TRUE(std::filesystem::create_directory(home.file("Kelvra")));
    }
    void writeRegistry(const std::string& text) { test::writeWholeFile(home.file("Kelvra/registry.ini"), text); }

    // Members are destroyed in reverse order, so env goes before the folder its variable names.
    test::ScopedTempDir home;
    test::ScopedEnv env;
};

TEST_F(PlatformRegistry, FileLivesInTheConfigurationFolder) {
    EXPECT_EQ(home.path() + "/Kelvra/registry.ini", zp::registryFilePath());
    // A relative XDG_CONFIG_HOME is passed over, and the path falls back to .config under HOME.
    env.set("XDG_CONFIG_HOME", "relative/path");
    env.set("HOME", home.path().c_str());
    EXPECT_EQ(home.path() + "/.config/Kelvra/registry.ini", zp::registryFilePath());
}

TEST_F(PlatformRegistry, ReadsValuesOfKeys) {
    // 255 characters is the longest value accepted; the toolong entry adds one more, 256, and
    // yields -3.
    const std::string longest(255, 'x');
    // Line ends are mixed on purpose: "Version = 2.5 \r\n" must read as "2.5", without the blanks
    // or the carriage return, while the quotes around Title keep its blanks.
    writeRegistry("; the player's keys\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Kelvra]\r\n"
                  "Version = 2.5 \r\n"
                  "Title=\"  two  blanks  \"\r\n"
                  "# a comment=not a value\r\n"
                  "empty=\n"
                  "@=the default\n"
                  "longest=" + longest + "\n"
                  "toolong=" + longest + "y\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Kelvra]\n"
                  "Version=machine\n"
                  "[HKEY_USERS]\n"
                  "atRoot=root value\n"
                  "[broken\n"
                  "Version=after a broken section\n");
    struct Case {
        const char* root;
        const char* key;
        const char* name;
        int result;
        std::string value;
    };
    // Neither a parent key nor a subkey finds the values of Software\Kelvra. HKEY_LOCAL with
    // _MACHINE\Software\Kelvra would spell a real section if root and key were joined without a
    // separator, so it must fail.
    const Case cases[] = {
        {"HKEY_CURRENT_USER", "Software\\Kelvra", "Version", 0, "2.5"},
        {"HKEY_CURRENT_USER", "SOFTWARE\\kelvra", "version", 0, "2.5"},
        {"HKEY_LOCAL_MACHINE", "Software\\Kelvra", "Version", 0, "machine"},
        {"HKEY_CURRENT_USER", "Software\\Kelvra", "Title", 0, "  two  blanks  "},
        {"HKEY_CURRENT_USER", "Software\\Kelvra", "empty", 0, ""},
        {"HKEY_CURRENT_USER", "Software\\Kelvra", "", 0, "the default"},
        {"HKEY_CURRENT_USER", "Software\\Kelvra", "longest", 0, longest},
        {"HKEY_USERS", "", "atRoot", 0, "root value"},
        {"HKEY_CURRENT_USER", "Software\\Kelvra", "toolong", -3, "untouched"},
        {"HKEY_CURRENT_USER", "Software\\Kelvra", "# a comment", -1, "untouched"},
        {"HKEY_CURRENT_USER", "Software\\Kelvra", "missing", -1, "untouched"},
        {"HKEY_CURRENT_USER", "Software", "Version", -1, "untouched"},
        {"HKEY_CURRENT_USER", "Software\\Kelvra\\Sub", "Version", -1, "untouched"},
        {"hkey_local_machine", "Software\\Kelvra", "Version", -1, "untouched"},
        {"HKEY_LOCAL", "_MACHINE\\Software\\Kelvra", "Version", -1, "untouched"},
        {"HKEY_PERFORMANCE_DATA", "", "Version", -1, "untouched"},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so a failed read that writes to the string shows up.
        std::string value = "untouched";
        EXPECT_EQ(c.result, zp::readRegistryValue(c.root, c.key, c.name, value)) << c.root << "\\" << c.key << " " << c.name;
        EXPECT_EQ(c.value, value) << c.root << "\\" << c.key << " " << c.name;
    }
}

TEST_F(PlatformRegistry, MissingFileIsAFailure) {
    std::string value = "untouched";
    EXPECT_EQ(-1, zp::readRegistryValue("HKEY_CURRENT_USER", "Software", "Version", value));
    EXPECT_EQ("untouched", value);
}

TEST_F(PlatformRegistry, ValueStopsAtItsFirstZeroByte) {
    // The zero byte is added as a char, because a string built from a literal would end at it and
    // lose "cd".
    writeRegistry(std::string("[HKEY_CURRENT_USER\\K]\nv=ab") + '\0' + "cd\n");
    std::string value;
    EXPECT_EQ(0, zp::readRegistryValue("HKEY_CURRENT_USER", "K", "v", value));
    EXPECT_EQ("ab", value);
}

}  // namespace
}  // namespace ZE
