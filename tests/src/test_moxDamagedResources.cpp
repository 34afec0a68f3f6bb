// Damaged images and meshes named by scenarios of a running player: a texture
// element, an entity and a material script's texture (PNG, JPEG, BMP and DDS
// images made by ImageMagick, meshes by OgreXMLConverter, then damaged; PKM,
// KTX, ASTC, GIF, TGA, PSD, HDR and PPM headers declaring a large image). Each load logs its error,
// the process does not take hundreds of megabytes for a size a file only
// declares, frames go on, and a sound scenario loads afterwards.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <fstream>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "src/Objects/moxEntity.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTexture.h"
#include "src/moxContext.h"
#include "src/moxPlayerImpl.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace {

using ZE::test::CommandResult;
using ZE::test::runCommand;
using ZE::test::shellQuote;
using ZE::test::writeWholeFile;

const std::string kDamageTool = ::ZE::test::toolsDir() + "/damage_resources.py";
const std::string kBox = ::ZE::test::fixturesDir() + "/scenarios/lit/meshes/box.mesh.xml";
// The box's material, its texture named by the case.
const std::string kMaterialScript =
    "material KelvraTest/LitBox\n{\n technique\n {\n  pass\n  {\n   texture_unit\n   {\n    texture %s\n   }\n  }\n "
    "}\n}\n";
// What one case may raise the peak resident size by: decoding a 16x16 image is
// nothing, decoding the 12000x12000 pixels a 289-byte JPEG declares took 1 GB.
const long kGrowthLimitKb = 200 * 1024;

// Where the damaged file is named.
enum Namer { TEXTURE, ENTITY, MATERIAL };

struct DamagedCase {
    const char* file;     // written by the damage tool
    Namer namer;
    // Part of the logged error that tells the fault; null for damage that still
    // makes a resource of its kind (noise in vertex positions), which loads.
    const char* reason;
};

// Starts the peak resident size of the process again from the present size.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident size of the process in kB, 0 when it cannot be read.
long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
    return 0;
}

std::string scenario(const std::string& body) {
    return "<kelvra version=\"1\"><scene><camera name=\"eye\"/><viewport name=\"view\" camera=\"eye\"/>" + body +
           "</scene></kelvra>";
}

std::string boxEntity(const std::string& name, const std::string& file) {
    return "<entity name=\"" + name + "\" file=\"" + file + "\" position=\"{0, 0, -5}\"/>";
}

std::string materialScript(const std::string& texture) {
    std::string text;
    ZE::formatString(text, kMaterialScript.c_str(), texture.c_str());
    return text;
}

bool run(const std::string& command) {
    const CommandResult result = runCommand(command);
    EXPECT_EQ(0, result.exitCode) << command << "\n" << result.output;
    return result.exitCode == 0;
}

// The good files, their damaged copies in files/ and one folder per material
// case in materials/ (each folder is a scenario location of its own, so each
// holds the one script of the box's material).
bool prepare(const ZE::test::ScopedTempDir& dir, const std::vector<DamagedCase>& cases) {
    const std::string files = dir.file("files");
    const std::string colour = "'xc:rgb(250,100,50)'";
    if (!run("mkdir -p " + shellQuote(files) + " " + shellQuote(dir.file("good"))) ||
        !run("/usr/bin/convert -size 16x16 " + colour + " " + shellQuote("PNG24:" + files + "/good.png")) ||
        !run("/usr/bin/convert -size 16x16 " + colour + " " + shellQuote(files + "/good.jpg")) ||
        !run("/usr/bin/convert -size 16x16 " + colour + " " + shellQuote("BMP3:" + files + "/good.bmp")) ||
        !run("/usr/bin/convert -size 16x16 " + colour + " -define dds:compression=none " +
             shellQuote(files + "/good.dds")) ||
        !run("OgreXMLConverter -q -log " + shellQuote(dir.file("converter.log")) + " " + shellQuote(kBox) + " " +
             shellQuote(files + "/good.mesh")) ||
        !run("python3 " + shellQuote(kDamageTool) + " " + shellQuote(files)))
        return false;
    for (const DamagedCase& item : cases) {
        const std::string file = item.file;
        if (item.namer == MATERIAL) {
            const std::string folder = dir.file("materials/" + file);
            if (!run("mkdir -p " + shellQuote(folder) + " && cp " + shellQuote(files + "/" + file) + " " +
                     shellQuote(files + "/good.mesh") + " " + shellQuote(folder)))
                return false;
            writeWholeFile(folder + "/box.material", materialScript(file));
            writeWholeFile(folder + "/scenario.dpd", scenario(boxEntity("box", "good.mesh")));
        } else {
            const std::string body = item.namer == TEXTURE ? "<texture name=\"damaged\" file=\"" + file + "\"/>"
                                                           : boxEntity("damaged", file);
            writeWholeFile(files + "/" + file + ".dpd", scenario(body));
        }
    }
    // The sound scenario: the box with a good texture, and a texture element.
    const std::string good = dir.file("good");
    if (!run("cp " + shellQuote(files + "/good.mesh") + " " + shellQuote(files + "/good.png") + " " +
             shellQuote(good)))
        return false;
    writeWholeFile(good + "/box.material", materialScript("good.png"));
    writeWholeFile(good + "/scenario.dpd",
                   scenario(boxEntity("box", "good.mesh") + "<texture name=\"picture\" file=\"good.png\"/>"));
    return true;
}

std::wstring scenarioOf(const ZE::test::ScopedTempDir& dir, const DamagedCase& item) {
    if (item.namer == MATERIAL) return dir.wfile("materials/" + std::string(item.file) + "/scenario.dpd");
    return dir.wfile("files/" + std::string(item.file) + ".dpd");
}

// The start of the error line the case logs.
std::string expectedLine(const ZE::test::ScopedTempDir& dir, const DamagedCase& item) {
    const std::string path = dir.file("files/" + std::string(item.file));
    switch (item.namer) {
        case TEXTURE:
            return std::string(MOX::moxPoolText("ERR_SETRESOURCEFAILED")) + " [texture] [file:" + path + "] (";
        case ENTITY: return std::string(MOX::moxPoolText("ERR_MESHSETRESOURCEFAILED")) + " : " + path + " (";
        case MATERIAL:
            return std::string("OGRE : Error: preparing texture '") + item.file + "'. Texture layer will be blank: ";
    }
    return std::string();
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Whether the sound scenario stands: its box shows a mesh and its texture holds the image.
void expectTheSoundScenario() {
    MOX::moxcScene* scene = MOX::getContext()->getCurrentScene();
    ASSERT_NE(scene, nullptr);
    auto* box = dynamic_cast<MOX::moxcEntity*>(scene->findObject("box"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->hasFlags(MOX::MOX_OBJECT_RESOURCE_REFUSED));
    auto* picture = dynamic_cast<MOX::moxcTexture*>(scene->findObject("picture"));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(picture->getOgreTexture());
    EXPECT_EQ(16u, picture->getOgreTexture()->getWidth());
}

TEST(DamagedResources, EachLoadLogsItsErrorWithinAMemoryBoundAndThePlayerGoesOn) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    MOX::test::keepGraphicsDriverLoaded();
    const std::vector<DamagedCase> cases = {
        {"png-cut-header.png", TEXTURE, "Error decoding image"},
        {"png-cut-data.png", TEXTURE, "runs past the end of the file"},
        {"png-magic.png", TEXTURE, "unknown image type"},
        {"png-huge.png", TEXTURE, "declares 65535x65535 pixels, more than 16384 on a side"},
        {"png-zero.png", TEXTURE, "declares 0x0 pixels"},
        {"png-large.png", TEXTURE, "declares 12000x12000 pixels, more than its 277 bytes can hold"},
        {"png-chunk-length.png", TEXTURE, "runs past the end of the file"},
        {"jpg-cut-header.jpg", TEXTURE, "no SOF"},
        {"jpg-cut-data.jpg", TEXTURE, "expected marker"},
        {"jpg-magic.jpg", TEXTURE, "unknown image type"},
        {"jpg-huge.jpg", TEXTURE, "declares 65535x65535 pixels, more than 16384 on a side"},
        {"jpg-zero.jpg", TEXTURE, "declares 0x0 pixels"},
        {"jpg-large.jpg", TEXTURE, "declares 12000x12000 pixels, more than its"},
        {"jpg-segment-length.jpg", TEXTURE, "bad DQT type"},
        {"bmp-cut-header.bmp", TEXTURE, "bad BMP"},
        {"bmp-cut-data.bmp", TEXTURE, "declares 16x16 pixels, more than its 411 bytes can hold"},
        {"bmp-magic.bmp", TEXTURE, "unknown image type"},
        {"bmp-huge.bmp", TEXTURE, "declares 65535x65535 pixels, more than 16384 on a side"},
        {"bmp-zero.bmp", TEXTURE, "declares 0x0 pixels"},
        {"bmp-large.bmp", TEXTURE, "declares 12000x12000 pixels, more than its 822 bytes can hold"},
        {"bmp-pixel-offset.bmp", TEXTURE, "declares 16x16 pixels, more than its 822 bytes can hold"},
        {"dds-cut-data.dds", TEXTURE, "declares 16x16 pixels, more than its 575 bytes can hold"},
        {"dds-huge.dds", TEXTURE, "declares 65535x65535 pixels, more than 16384 on a side"},
        {"dds-large.dds", TEXTURE, "declares 12000x12000 pixels, more than its 1151 bytes can hold"},
        {"pkm-large.pkm", TEXTURE, "declares 12000x12000 pixels, more than its 80 bytes can hold"},
        {"ktx-large.ktx", TEXTURE, "declares 12000x12000 pixels, more than its 132 bytes can hold"},
        {"astc-large.astc", TEXTURE, "declares 12000x12000 pixels, more than its 80 bytes can hold"},
        {"gif-large.gif", TEXTURE, "declares 12000x12000 pixels, more than its 35 bytes can hold"},
        {"tga-large.tga", TEXTURE, "declares 12000x12000 pixels, more than its 82 bytes can hold"},
        {"psd-large.psd", TEXTURE, "declares 12000x12000 pixels, more than its 104 bytes can hold"},
        {"hdr-large.hdr", TEXTURE, "declares 12000x12000 pixels, more than its 117 bytes can hold"},
        {"ppm-large.ppm", TEXTURE, "declares 12000x12000 pixels, more than its 83 bytes can hold"},
        {"empty.png", TEXTURE, "unknown image type"},
        {"empty.jpg", TEXTURE, "unknown image type"},
        {"empty.bmp", TEXTURE, "unknown image type"},
        {"noise.png", TEXTURE, "unknown image type"},
        {"noise.jpg", TEXTURE, "unknown image type"},
        {"noise.bmp", TEXTURE, "unknown image type"},
        {"mesh-cut-header.mesh", ENTITY, "Cannot find serializer implementation for mesh version"},
        {"mesh-cut-data.mesh", ENTITY, "a chunk of the mesh at byte 26 runs past its end"},
        {"mesh-magic.mesh", ENTITY, "Header chunk didn't match either endian"},
        {"mesh-garbled-vertices.mesh", ENTITY, nullptr},
        {"mesh-garbled-indices.mesh", ENTITY, "an index of the mesh names vertex 64139 of 24"},
        {"mesh-vertex-count.mesh", ENTITY, "declares 16777216 vertices of 32 bytes, its buffer holds 768 bytes"},
        {"mesh-empty.mesh", ENTITY, "Couldn't read 16 bit header value"},
        {"mesh-noise.mesh", ENTITY, "Header chunk didn't match either endian"},
        {"png-huge.png", MATERIAL, "declares 65535x65535 pixels, more than 16384 on a side"},
        {"png-large.png", MATERIAL, "declares 12000x12000 pixels, more than its 277 bytes can hold"},
        {"dds-large.dds", MATERIAL, "declares 12000x12000 pixels, more than its 1151 bytes can hold"},
        {"pkm-large.pkm", MATERIAL, "declares 12000x12000 pixels, more than its 80 bytes can hold"},
        {"jpg-cut-data.jpg", MATERIAL, "expected marker"},
        {"jpg-large.jpg", MATERIAL, "declares 12000x12000 pixels, more than its"},
        {"bmp-large.bmp", MATERIAL, "declares 12000x12000 pixels, more than its 822 bytes can hold"},
        {"bmp-zero.bmp", MATERIAL, "declares 0x0 pixels"},
        {"empty.png", MATERIAL, "unknown image type"},
        {"noise.bmp", MATERIAL, "unknown image type"},
    };
    ZE::test::ScopedTempDir dir;
    ASSERT_TRUE(prepare(dir, cases));
    ZE::test::LogCapture log;
    ASSERT_EQ(0, log.result);
    // The loader's and Ogre's messages come under their modules.
    ZE::test::RecordingListener loading, ogre;
    ZE::g_logManager->addListener(&loading, ZE::g_logManager->addModuleName("LOADING_INFO"));
    ZE::g_logManager->addListener(&ogre, ZE::g_logManager->addModuleName("OGRE"));
    ASSERT_EQ(MOX::acquirePlayer(), 0);
    MOX::moxIPlayer* player = MOX::getPlayerImpl();
    ZE::zePlatform::zesWindowDescription description;
    description.caption = "Kelvra damaged resources";
    const ZE::zePlatform::zeWindowHandle window = ZE::zePlatform::createWindow(description);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(player->initialize(window, false));

    ASSERT_TRUE(player->loadScenario(dir.wfile("good/scenario.dpd")));
    ASSERT_TRUE(player->runOneFrame());
    ASSERT_NO_FATAL_FAILURE(expectTheSoundScenario());
    for (const DamagedCase& item : cases) {
        SCOPED_TRACE(std::string(item.file) + (item.namer == MATERIAL ? " in a material script" : ""));
        loading.clear();
        ogre.clear();
        resetPeakResident();
        const long startKb = peakResidentKb();
        ASSERT_GT(startKb, 0);
        // The scenario itself is sound: the damaged file costs its one element.
        EXPECT_TRUE(player->loadScenario(scenarioOf(dir, item)));
        EXPECT_TRUE(player->runOneFrame());
        const std::string line = expectedLine(dir, item);
        const ZE::test::RecordingListener& heard = item.namer == MATERIAL ? ogre : loading;
        const int level = item.namer == MATERIAL ? ZE::ZE_LOG_WARNING : ZE::ZE_LOG_ERROR;
        const std::vector<std::string> lines = heard.containing(level, line);
        if (item.reason == nullptr) {
            EXPECT_TRUE(lines.empty()) << joinLines(lines);
        } else {
            EXPECT_EQ(1u, lines.size()) << line << "\nlogged:\n" << joinLines(heard.messages());
            if (!lines.empty()) {
                EXPECT_NE(std::string::npos, lines.front().find(item.reason)) << lines.front();
            }
        }
        MOX::moxcScene* scene = MOX::getContext()->getCurrentScene();
        ASSERT_NE(scene, nullptr);
        // A texture keeps its element's object, flagged; a refused entity goes.
        MOX::moxcObject* damaged = scene->findObject("damaged");
        if (item.namer == TEXTURE) {
            ASSERT_NE(damaged, nullptr);
            EXPECT_TRUE(damaged->hasFlags(MOX::MOX_OBJECT_RESOURCE_REFUSED));
        } else if (item.namer == ENTITY) {
            EXPECT_EQ(item.reason == nullptr, damaged != nullptr);
        }
        EXPECT_LT(peakResidentKb() - startKb, kGrowthLimitKb);
        // The sound scenario loads and plays again.
        ASSERT_TRUE(player->loadScenario(dir.wfile("good/scenario.dpd")));
        EXPECT_TRUE(player->runOneFrame());
        ASSERT_NO_FATAL_FAILURE(expectTheSoundScenario());
    }
    ZE::g_logManager->removeListener(&loading);
    ZE::g_logManager->removeListener(&ogre);
    player->close();
    MOX::releasePlayer();
    ZE::zePlatform::destroyWindow(window);
}

}  // namespace
