/*
 * Checks how a library object turns a Windows-style name into a shared object, loads it, looks up
 * one entry point and lets it go again. The fixture captures the log, so the tests compare return
 * codes together with the exact order and level of the messages. Loading and lookup fail
 * separately: a library can load with 0 and still return null for its function.
 */
#include <gtest/gtest.h>

#include "Coeur/Platform/zePlatformLibrary.h"
#include "Coeur/System/zeSharedLibrary.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

class SharedLibraryTest : public test::LoggedTest {};

TEST(SharedLibraryName, DllNamesBecomeSharedObjects) {
    // The ending is dropped whatever its case, then "lib" and ".so" are put around the name; a
    // name without the ending gets the same treatment.
    EXPECT_EQ(zePlatform::sharedLibraryFileName("duRorazUziviru.dll"), "libduRorazUziviru.so");
    EXPECT_EQ(zePlatform::sharedLibraryFileName("Watcher.DLL"), "libWatcher.so");
    EXPECT_EQ(zePlatform::sharedLibraryFileName("plain"), "libplain.so");
}

TEST_F(SharedLibraryTest, MissingLibrary) {
    zecSharedLibrary library;  // the error watcher's library, absent here
    EXPECT_EQ(library.load(), -2);
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.getFunction(), nullptr);
    // The system error is logged first and the warning with the wanted function second. rfind with
    // position 0 is a starts-with test.
    ASSERT_EQ(log.listener.calls().size(), 2u);
    EXPECT_EQ(log.listener.calls()[0].level, ZE_LOG_ERROR);
    EXPECT_EQ(log.listener.calls()[0].message.rfind("system call failed: dlopen [2:", 0), 0u)
        << log.listener.calls()[0].message;
    EXPECT_NE(log.listener.calls()[0].message.find("libduRorazUziviru.so"), std::string::npos);
    EXPECT_EQ(log.listener.calls()[1].level, ZE_LOG_WARNING);
    EXPECT_EQ(log.listener.calls()[1].message, "WARN_SHAREDLIBRARYLOADFAILED : zeSetError");
}

TEST_F(SharedLibraryTest, LibraryBesideTheProgramWithItsEntryPoint) {
    zecSharedLibrary library(L"kelvraTestWatcher.dll");
    ASSERT_EQ(library.load(), 0);
    EXPECT_NE(library.getFunction(), nullptr);
    // Loading again first lets the held library go.
    ASSERT_EQ(library.load(), 0);
    library.unload();
    EXPECT_FALSE(library.isLoaded());
    // A second unload has nothing to release and logs nothing.
    library.unload();
    EXPECT_TRUE(log.listener.calls().empty());
}

// The leak checker of an address-sanitizer build runs as the program ends, and
// must still see the libraries that the program closed.
TEST_F(SharedLibraryTest, UnderTheSanitizerAClosedLibraryStaysMapped) {
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "an address-sanitizer build's test";
#endif
    zecSharedLibrary library(L"kelvraTestNoEntry.dll");
    ASSERT_EQ(library.load(), 0);
    library.unload();
    EXPECT_FALSE(library.isLoaded());
    // The kernel lists each mapped file here, so the name still being found shows that unload
    // dropped the handle but left the code mapped.
    EXPECT_NE(test::readWholeFile("/proc/self/maps").find("/libkelvraTestNoEntry.so"), std::string::npos);
}

TEST_F(SharedLibraryTest, MissingEntryPoint) {
    zecSharedLibrary library(L"kelvraTestNoEntry.dll");
    ASSERT_EQ(library.load(), 0);
    EXPECT_EQ(library.getFunction(), nullptr);
    ASSERT_EQ(log.listener.calls().size(), 2u);
    // The order is the reverse of a failed load: first the warning, then the system error.
    EXPECT_EQ(log.listener.calls()[0].level, ZE_LOG_WARNING);
    EXPECT_EQ(log.listener.calls()[0].message, "WARN_SHAREDLIBRARYFCTNOTFOUND : zeSetError");
    EXPECT_EQ(log.listener.calls()[1].level, ZE_LOG_ERROR);
    EXPECT_EQ(log.listener.calls()[1].message.rfind("system call failed: dlsym [2:", 0), 0u);
    EXPECT_NE(log.listener.calls()[1].message.find("zeSetError"), std::string::npos);
}

TEST_F(SharedLibraryTest, OtherLibrariesComeFromTheSystemSearchPath) {
    using VersionFunction = const char* (*)();
    // The name becomes libz.so and the second argument replaces the default entry point
    // zeSetError.
    zecSharedLibrary library(L"z.dll", "zlibVersion");
    ASSERT_EQ(library.load(), 0);
    auto version = reinterpret_cast<VersionFunction>(library.getFunction());
    ASSERT_NE(version, nullptr);
    // The version text of zlib 1.x starts with '1', so calling through the pointer proves that the
    // right function was found.
    EXPECT_EQ(version()[0], '1');
}

TEST_F(SharedLibraryTest, WarningsFollowTheLevelMask) {
    // An empty mask silences the error as well as the warning, while the null result stays the
    // same.
    g_logLevelMask = 0;
    zecSharedLibrary library(L"kelvraTestNoEntry.dll");
    ASSERT_EQ(library.load(), 0);
    EXPECT_EQ(library.getFunction(), nullptr);
    EXPECT_TRUE(log.listener.calls().empty());
}

}  // namespace
}  // namespace ZE
