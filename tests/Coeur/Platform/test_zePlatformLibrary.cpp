// A module beside the program loads with all the symbols asked for, or not at
// all: a missing file, a file that is no library or a missing symbol each fail
// with the path tried and the loader's reason, and leave nothing loaded.

#include "Coeur/Platform/zePlatformLibrary.h"

#include <gtest/gtest.h>

#include <string>

#include "Coeur/Platform/zePlatformFolders.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

namespace zp = zePlatform;

const char kModuleFile[] = "libkelvra_testmodule.so";
const char kSystemLibrary[] = "/usr/lib/x86_64-linux-gnu/libz.so.1";

TEST(ProgramModule, LoadsEverySymbolAskedForInOrder) {
    test::ScopedTempDir folder;
    test::writeWholeFile(folder.file(kModuleFile), test::readWholeFile(kSystemLibrary));

    zp::zesProgramModule module;
    ASSERT_TRUE(zp::openProgramModule(folder.path() + "/", kModuleFile, {"zlibVersion", "deflate"}, module))
        << module.error.text;
    EXPECT_EQ(folder.file(kModuleFile), module.path);
    ASSERT_NE(nullptr, module.library);
    ASSERT_EQ(2u, module.symbols.size());
    zp::zesLibraryError error;
    EXPECT_EQ(zp::findLibrarySymbol(module.library, "zlibVersion", error), module.symbols[0]);
    EXPECT_EQ(zp::findLibrarySymbol(module.library, "deflate", error), module.symbols[1]);
    EXPECT_NE(module.symbols[0], module.symbols[1]);
}

TEST(ProgramModule, FailsWithThePathTriedAndTheReason) {
    const struct {
        const char* name;
        const char* contents;  // null: no file; "lib": a real library
        const char* symbol;
        const char* reason;  // part of the loader's text
    } cases[] = {
        {"no file", nullptr, "zlibVersion", "No such file"},
        {"too short", "not a shared object", "zlibVersion", "file too short"},
        {"not a library", "a text file that is long enough to hold an ELF header, but is no shared object at all",
         "zlibVersion", "invalid ELF header"},
        {"symbol missing", "lib", "kelvraNoSuchSymbol", "kelvraNoSuchSymbol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedTempDir folder;
        if (c.contents != nullptr) {
            const std::string lib = c.contents == std::string("lib") ? test::readWholeFile(kSystemLibrary) : c.contents;
            test::writeWholeFile(folder.file(kModuleFile), lib);
        }
        zp::zesProgramModule module;
        EXPECT_FALSE(zp::openProgramModule(folder.path() + "/", kModuleFile, {"zlibVersion", c.symbol}, module));
        EXPECT_EQ(folder.file(kModuleFile), module.path);
        EXPECT_EQ(nullptr, module.library);
        EXPECT_TRUE(module.symbols.empty());
        EXPECT_NE(std::string::npos, module.error.text.find(c.reason)) << module.error.text;
    }
}

TEST(ProgramModule, AnEmptyFolderIsTheRunningProgramsFolder) {
    std::string program;
    ASSERT_EQ(0, zp::programPath(program));
    zp::zesProgramModule module;
    EXPECT_FALSE(zp::openProgramModule("", kModuleFile, {"zlibVersion"}, module));
    EXPECT_EQ(program.substr(0, program.rfind('/') + 1) + kModuleFile, module.path);
}

}  // namespace
}  // namespace ZE
