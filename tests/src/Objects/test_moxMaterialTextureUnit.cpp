// The YUV conversion program of the player's resources, drawn on screen from a
// luminance texture laid out as video textures upload YUV frames, and its
// removal by setTexture from passes that no longer show such a texture.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <OgreHardwarePixelBuffer.h>
#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgrePass.h>
#include <OgreRectangle2D.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxTexture.h"
#include "tests/src/Objects/moxTestCameraInWindow.h"

namespace MOX {
namespace {

using test::createIn;

const char* const kYuvProgram = "ZE/Kelvra/YUV2RGB";

// One UYVY group: two pixels sharing their chroma.
struct Group {
    std::uint8_t u, y0, v, y1;
};

// A picture of 8 x 2 pixels, four groups a row; the pixels of a group and the
// chroma bytes differ, so swapped planes or columns show.
constexpr int kColumns = 8;
constexpr int kRows = 2;
const std::array<Group, kColumns / 2 * kRows> kPicture = {{
    {128, 81, 240, 81},   // red
    {128, 16, 128, 235},  // black, white
    {16, 235, 240, 128},  // clamped
    {54, 145, 34, 170},   // greens
    {240, 41, 110, 60},   // blues
    {128, 126, 128, 180}, // greys
    {90, 200, 200, 100},
    {200, 50, 60, 150},
}};

// The luminance texture of the picture: chroma in the upper half (U of group j
// at column j, V at column width / 2 + j), luminance in the lower half.
std::vector<std::uint8_t> planesOf(const std::array<Group, kColumns / 2 * kRows>& picture) {
    std::vector<std::uint8_t> planes(kColumns * kRows * 2, 0);
    for (int row = 0; row < kRows; ++row) {
        for (int j = 0; j < kColumns / 2; ++j) {
            const Group& group = picture[row * kColumns / 2 + j];
            planes[row * kColumns + j] = group.u;
            planes[row * kColumns + kColumns / 2 + j] = group.v;
            planes[(kRows + row) * kColumns + 2 * j] = group.y0;
            planes[(kRows + row) * kColumns + 2 * j + 1] = group.y1;
        }
    }
    return planes;
}

// The picture's colours as OpenCV converts UYVY frames: 0xRRGGBB, row after row.
std::vector<std::uint32_t> referenceColours(const std::array<Group, kColumns / 2 * kRows>& picture) {
    std::ostringstream bytes;
    for (const Group& group : picture) {
        bytes << int(group.u) << ',' << int(group.y0) << ',' << int(group.v) << ',' << int(group.y1) << ',';
    }
    const std::string script =
        "import cv2, numpy as np\n"
        "frame = np.array([" + bytes.str() + "], dtype=np.uint8).reshape(" + std::to_string(kRows) + ", " +
        std::to_string(kColumns) + ", 2)\n"
        "for r, g, b in cv2.cvtColor(frame, cv2.COLOR_YUV2RGB_UYVY).reshape(-1, 3).tolist():\n"
        "    print(r * 65536 + g * 256 + b)\n";
    const ZE::test::CommandResult run = ZE::test::runCommand("/usr/bin/python3 -c " + ZE::test::shellQuote(script));
    std::vector<std::uint32_t> colours;
    if (run.exitCode != 0) {
        ADD_FAILURE() << run.output;
        return colours;
    }
    std::istringstream lines(run.output);
    for (std::uint32_t colour = 0; lines >> colour;) {
        colours.push_back(colour);
    }
    return colours;
}

::testing::AssertionResult closeColour(std::uint32_t expected, std::uint32_t actual, int tolerance) {
    for (int shift : {16, 8, 0}) {
        const int difference = int((expected >> shift) & 0xFF) - int((actual >> shift) & 0xFF);
        if (std::abs(difference) > tolerance) {
            std::string text;
            ZE::formatString(text, "expected 0x%06X but got 0x%06X", unsigned(expected), unsigned(actual));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// A trivial GLSL program of the GL render system.
void makeProgram(const std::string& name, Ogre::GpuProgramType type, const std::string& source) {
    if (Ogre::HighLevelGpuProgramManager::getSingleton().resourceExists(name, Ogre::RGN_DEFAULT)) return;
    Ogre::HighLevelGpuProgramPtr program = Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(
        name, Ogre::RGN_DEFAULT, "glsl", type);
    program->setSource(source);
    program->load();
}

// A window world whose player resources are the repository's: the test programs
// have no resources folder beside them, so the group is read again with it.
class YuvProgramInWindow : public test::CameraInWindowTest {
protected:
    void SetUp() override {
        test::CameraInWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Ogre::ResourceGroupManager::getSingleton().clearResourceGroup(moxcResourceManager::SYSTEM_GROUP);
        moxcResourceManager::initialize(ZE::utf8ToWide(::ZE::test::sourceDir()));

        material = createIn<moxcMaterial>(scene, MOX_CLASS_MATERIAL);
        planes = createIn<moxcTexture>(scene, MOX_CLASS_TEXTURE);
        ASSERT_TRUE(material != nullptr && planes != nullptr);
        planes->setWidth(kColumns);
        planes->setHeight(kRows * 2);
        planes->setFormat(pixelFormatFromOgre(Ogre::PF_L8));
        ASSERT_EQ(0, planes->load());
        pass = material->getOgreMaterial()->getTechnique(0)->getPass(0);
    }
    void TearDown() override {
        if (quad) {
            quad->detachFromParent();
            quad.reset();
        }
    }

    // Draws the pass over the whole window.
    void showFullWindow() {
        quad = std::make_unique<Ogre::Rectangle2D>(true);
        quad->setCorners(-1.0f, 1.0f, 1.0f, -1.0f);
        quad->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
        quad->setMaterial(material->getOgreMaterial());
        scene->getSceneManager()->getRootSceneNode()->attachObject(quad.get());
    }

    moxcMaterial* material = nullptr;
    moxcTexture* planes = nullptr;
    Ogre::Pass* pass = nullptr;
    std::unique_ptr<Ogre::Rectangle2D> quad;
};

TEST_F(YuvProgramInWindow, ProgramIsDeclaredByThePlayersResources) {
    Ogre::HighLevelGpuProgramPtr program =
        Ogre::HighLevelGpuProgramManager::getSingleton().getByName(kYuvProgram, moxcResourceManager::SYSTEM_GROUP);
    ASSERT_TRUE(program);
    EXPECT_EQ("glsl", program->getLanguage());
    EXPECT_EQ(Ogre::GPT_FRAGMENT_PROGRAM, program->getType());
    program->load();
    EXPECT_TRUE(program->isLoaded());
    EXPECT_FALSE(program->hasCompileError());
    EXPECT_TRUE(program->isSupported());
}

TEST_F(YuvProgramInWindow, UyvyPlanesGiveTheirColours) {
    const std::vector<std::uint32_t> expected = referenceColours(kPicture);
    ASSERT_EQ(std::size_t(kColumns * kRows), expected.size());
    std::vector<std::uint8_t> bytes = planesOf(kPicture);
    planes->getOgreTexture()->getBuffer()->blitFromMemory(
        Ogre::PixelBox(kColumns, kRows * 2, 1, Ogre::PF_L8, bytes.data()));

    moxcViewport* viewport = camera->createViewport(window, true);
    ASSERT_NE(nullptr, viewport);
    viewport->setBackgroundColour(0.0f, 0.0f, 1.0f, 1.0f);
    material->setLightingEnabled(false, 0, 0);
    ASSERT_EQ(0, material->setTexture(planes, 0, 0, 0));
    // As a video texture with YUV frames installs it: fragment program only.
    pass->setFragmentProgram(kYuvProgram, true);
    pass->setVertexProgram("", true);
    showFullWindow();
    world->renderOneFrame();

    // Each picture pixel covers 100 x 300 window pixels; rows run from the top.
    const int width = test::WindowWorld::kWidth / kColumns, height = test::WindowWorld::kHeight / kRows;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            SCOPED_TRACE("pixel " + std::to_string(column) + ", row " + std::to_string(row));
            const int x = column * width + width / 2, y = row * height + height / 2;
            EXPECT_TRUE(closeColour(expected[row * kColumns + column], world->readPixel(x, y), 3));
            // Next to the pixel's edges the neighbours' samples must not mix in.
            EXPECT_TRUE(closeColour(expected[row * kColumns + column], world->readPixel(x - width / 2 + 1, y), 3));
            EXPECT_TRUE(closeColour(expected[row * kColumns + column], world->readPixel(x + width / 2 - 2, y), 3));
        }
    }
}

TEST_F(YuvProgramInWindow, SetTextureTakesTheProgramOffPassesWithoutYuvTexture) {
    makeProgram("yuv test vp", Ogre::GPT_VERTEX_PROGRAM, "void main() { gl_Position = ftransform(); }\n");
    makeProgram("yuv test fp", Ogre::GPT_FRAGMENT_PROGRAM, "void main() { gl_FragColor = vec4(1.0); }\n");
    auto* ordinary = createIn<moxcTexture>(scene, MOX_CLASS_TEXTURE);
    auto* withoutEngineTexture = createIn<moxcTexture>(scene, MOX_CLASS_TEXTURE);
    ASSERT_TRUE(ordinary != nullptr && withoutEngineTexture != nullptr);
    ordinary->setWidth(4);
    ordinary->setHeight(4);
    ordinary->setFormat(pixelFormatFromOgre(Ogre::PF_X8R8G8B8));
    ASSERT_EQ(0, ordinary->load());

    enum Kind { ORDINARY, NONE, NOT_CREATED };
    struct Case {
        const char* what;
        const char* fragmentProgram;
        Kind texture;
        std::uint16_t unit;
        int result;
    };
    // Every pass starts with one unit showing the planes and the test vertex program.
    const Case cases[] = {
        {"ordinary texture on the unit", kYuvProgram, ORDINARY, 0, 0},
        {"ordinary texture on a new unit", kYuvProgram, ORDINARY, 1, 0},
        {"unit removed", kYuvProgram, NONE, 0, 0},
        {"null texture, no such unit", kYuvProgram, NONE, 5, -7},
        {"texture without engine texture", kYuvProgram, NOT_CREATED, 0, -7},
        {"unit too far", kYuvProgram, ORDINARY, 3, -7},
        {"other program stays", "yuv test fp", ORDINARY, 0, 0},
        {"other program stays, unit removed", "yuv test fp", NONE, 0, 0},
        {"vertex program alone stays", "", ORDINARY, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        moxcMaterial* shown = createIn<moxcMaterial>(scene, MOX_CLASS_MATERIAL);
        ASSERT_NE(nullptr, shown);
        ASSERT_EQ(0, shown->setTexture(planes, 0, 0, 0));
        Ogre::Pass* target = shown->getOgreMaterial()->getTechnique(0)->getPass(0);
        target->setVertexProgram("yuv test vp", true);
        target->setFragmentProgram(c.fragmentProgram, true);
        ASSERT_EQ(*c.fragmentProgram != 0, target->hasFragmentProgram());

        moxcTexture* texture = c.texture == ORDINARY ? ordinary : c.texture == NONE ? nullptr : withoutEngineTexture;
        EXPECT_EQ(c.result, shown->setTexture(texture, c.unit, 0, 0));
        const bool removed = std::string(c.fragmentProgram) == kYuvProgram;
        EXPECT_EQ(!removed, target->hasVertexProgram());
        EXPECT_EQ(!removed && *c.fragmentProgram != 0, target->hasFragmentProgram());
        if (!removed && *c.fragmentProgram != 0) {
            EXPECT_EQ(c.fragmentProgram, target->getFragmentProgramName());
        }
    }
}

}  // namespace
}  // namespace MOX
