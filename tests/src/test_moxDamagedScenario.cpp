// Damaged scenario files given to a running player: each load fails with its
// logged error, frames go on, and a sound scenario loads afterwards.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <string>
#include <vector>

#include "Coeur/Platform/zePlatformWindow.h"
#include "Coeur/System/zeFile.h"
#include "src/moxContext.h"
#include "src/moxPlayerImpl.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace {

using ZE::test::readWholeFile;
using ZE::test::runCommand;
using ZE::test::shellQuote;
using ZE::test::writeWholeFile;

const std::string kGripTool = ::ZE::test::toolsDir() + "/lzma_grip.py";
const std::string kGripMarker = "894b7647720d0a1a";  // the packed-file envelope's marker
const std::string kScenario = "<kelvra version=\"1\"><scene/></kelvra>";

struct DamagedCase {
    const char* name;    // file name in the temporary folder ("a.zip/b.dpd" for an entry)
    std::string logged;  // part of the error line
};

// Writes the damaged files of the table into the folder.
void writeDamagedFiles(const ZE::test::ScopedTempDir& dir) {
    writeWholeFile(dir.file("truncated.dpd"), kScenario.substr(0, kScenario.size() / 2));
    writeWholeFile(dir.file("otherroot.dpd"), "<scenario><scene/></scenario>");
    writeWholeFile(dir.file("binary.dpd"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    writeWholeFile(dir.file("empty.dpd"), "");
    writeWholeFile(dir.file("plain.xml"), kScenario);
    // A packed scenario cut in half, and one whose declared size is huge.
    ASSERT_EQ(runCommand("python3 " + shellQuote(kGripTool) + " pack --filter 0 --marker " + kGripMarker + " " +
                         shellQuote(dir.file("plain.xml")) + " " + shellQuote(dir.file("packed.dpd")))
                  .exitCode,
              0);
    const std::string packed = readWholeFile(dir.file("packed.dpd"));
    writeWholeFile(dir.file("packedcut.dpd"), packed.substr(0, packed.size() / 2));
    std::string huge = packed;
    const size_t sizeField = 8 + 4 + 4 + 1 + 1 + 5;  // marker, method, length, form flag, filter, properties
    for (size_t i = 0; i < 8; ++i) huge[sizeField + i] = static_cast<char>(i == 7 ? 0x40 : 0);
    writeWholeFile(dir.file("packedhuge.dpd"), huge);
    // A zip archive cut in half.
    ASSERT_EQ(runCommand("cd " + shellQuote(dir.path()) +
                         " && /usr/bin/python3 -c \"import zipfile; zipfile.ZipFile('whole.zip', 'w')"
                         ".writestr('inside.dpd', '" + kScenario + "')\"")
                  .exitCode,
              0);
    const std::string zip = readWholeFile(dir.file("whole.zip"));
    writeWholeFile(dir.file("cut.zip"), zip.substr(0, zip.size() / 2));
    writeWholeFile(dir.file("sound.dpd"), kScenario);
}

TEST(DamagedScenario, EachLoadFailsWithItsErrorAndThePlayerGoesOn) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    MOX::test::keepGraphicsDriverLoaded();
    ZE::test::ScopedTempDir dir;
    ASSERT_NO_FATAL_FAILURE(writeDamagedFiles(dir));
    ZE::test::LogCapture log;
    // The loader logs under its own module.
    ZE::g_logManager->addListener(&log.listener, ZE::g_logManager->addModuleName("LOADING_INFO"));
    ASSERT_EQ(MOX::acquirePlayer(), 0);
    MOX::moxIPlayer* player = MOX::getPlayerImpl();
    ZE::zePlatform::zesWindowDescription description;
    description.caption = "Kelvra damaged scenarios";
    const ZE::zePlatform::zeWindowHandle window = ZE::zePlatform::createWindow(description);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(player->initialize(window, false));
    // The texts of the player's pool, as the context found them.
    const std::string invalidXml = MOX::moxPoolText("ERR_LOADINVALIDXML");
    const std::string noRoot = MOX::moxPoolText("ERR_LOADINGNOSCENETAG");
    const DamagedCase cases[] = {
        {"truncated.dpd", invalidXml},
        {"otherroot.dpd", noRoot},
        {"binary.dpd", invalidXml},
        {"empty.dpd", invalidXml},
        {"packedcut.dpd", "moxLoaderManager: error reading"},
        {"packedhuge.dpd", "moxLoaderManager: error reading"},
        {"cut.zip/inside.dpd", "file cannot be found"},
        {"missing.dpd", "file cannot be found"},
    };

    ASSERT_TRUE(player->loadScenario(dir.wfile("sound.dpd")));
    for (const DamagedCase& item : cases) {
        SCOPED_TRACE(item.name);
        log.listener.clear();
        EXPECT_FALSE(player->loadScenario(dir.wfile(item.name)));
        EXPECT_FALSE(log.listener.containing(ZE::ZE_LOG_ERROR, item.logged).empty());
        // Frames go on, and the next sound scenario loads and plays.
        EXPECT_TRUE(player->runOneFrame());
        ASSERT_TRUE(player->loadScenario(dir.wfile("sound.dpd")));
        EXPECT_TRUE(player->runOneFrame());
        ASSERT_NE(MOX::getContext()->getCurrentScene(), nullptr);
    }
    player->close();
    MOX::releasePlayer();
    ZE::zePlatform::destroyWindow(window);
}

}  // namespace
