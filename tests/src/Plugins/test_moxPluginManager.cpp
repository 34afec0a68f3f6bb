// The plug-in registry: the script runtime's GUID, registering twice, a clash
// of GUIDs, and unloading the libraries.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Coeur/System/zeSharedLibrary.h"
#include "src/Plugins/moxPluginManager.h"
#include "support/zeLogCapture.h"

namespace {

using MOX::moxcPluginManager;

// memcpy reads the GUID as it lies in memory, so the words show the byte order too: 0x778A926B
// stands for the bytes 6B 92 8A 77. The static_assert comes first because a struct with padding
// would make the four words meaningless.
TEST(PluginManager, ScriptPluginGuidIsStoredAsItsFourLittleEndianWords) {
    static_assert(sizeof(ZE::zesGuid) == 4 * sizeof(uint32_t), "GUID layout");
    uint32_t words[4];
    std::memcpy(words, &MOX::kScriptPluginGuid, sizeof words);
    EXPECT_EQ(0x778A926Bu, words[0]);
    EXPECT_EQ(0x4FE81B88u, words[1]);
    EXPECT_EQ(0x15A75699u, words[2]);
    EXPECT_EQ(0xB6CE94C0u, words[3]);
    EXPECT_STREQ("Lua Plugin", MOX::kScriptPluginName);
}

TEST(PluginManager, RegisteringTheScriptPluginTwiceKeepsOneEntry) {
    moxcPluginManager plugins(nullptr);
    EXPECT_FALSE(plugins.isPluginRegistered("Lua Plugin"));
    EXPECT_EQ(0, plugins.registerScriptPlugin());
    EXPECT_EQ(0, plugins.registerScriptPlugin());
    EXPECT_EQ(1, plugins.getPluginCount());
    // Zeroed first, so the comparison below can succeed through what getPluginGuid writes and not
    // through leftover contents.
    ZE::zesGuid guid{};
    ASSERT_TRUE(plugins.getPluginGuid("Lua Plugin", guid));
    EXPECT_TRUE(guid == MOX::kScriptPluginGuid);
    EXPECT_FALSE(plugins.getPluginGuid("lua plugin", guid));  // names are exact
}

class PluginManagerLogged : public ZE::test::LoggedTest {};

TEST_F(PluginManagerLogged, AnotherGuidUnderTheSameNameIsRefusedAndLogged) {
    moxcPluginManager plugins(nullptr);
    ZE::zesGuid other = MOX::kScriptPluginGuid;
    // XOR with 0xFF flips all eight bits of one byte, so the two GUIDs differ whatever that byte
    // holds.
    other.Data4[7] ^= 0xFF;
    ASSERT_EQ(0, plugins.registerPlugin("Lua Plugin", other));
    // The first registration wins: the refused one returns -8 and leaves both the stored GUID and
    // the count as they were.
    EXPECT_EQ(-8, plugins.registerScriptPlugin());
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, "Lua Plugin").size());
    ZE::zesGuid stored{};
    ASSERT_TRUE(plugins.getPluginGuid("Lua Plugin", stored));
    EXPECT_TRUE(stored == other);
    EXPECT_EQ(1, plugins.getPluginCount());
}

TEST(PluginManager, UnloadAllReleasesEveryLibraryOnce) {
    moxcPluginManager plugins(nullptr);
    plugins.unloadAll();  // nothing loaded: nothing happens
    EXPECT_EQ(0, plugins.getLibraryCount());

    auto* library = new ZE::zecSharedLibrary(L"z.dll", "zlibVersion");
    ASSERT_EQ(0, library->load());
    ASSERT_NE(nullptr, library->getFunction());
    plugins.addLibrary(library);
    // An entry that was never loaded has to pass through unloadAll beside a loaded one. The test
    // deletes neither library, since addLibrary hands them to the manager.
    plugins.addLibrary(new ZE::zecSharedLibrary(L"z.dll", "zlibVersion"));  // never loaded
    EXPECT_EQ(2, plugins.getLibraryCount());
    plugins.unloadAll();
    EXPECT_EQ(0, plugins.getLibraryCount());
    // The list is already empty here, so a repeated call finds no library to release a second
    // time.
    plugins.unloadAll();
    EXPECT_EQ(0, plugins.getLibraryCount());
}

}  // namespace
