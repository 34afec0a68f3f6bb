// A viewport's compositors in a real window, with the black-and-white
// compositor of tests/fixtures/compositor (its scene and grey render textures,
// then a copy to the window): the picture turns grey and comes back, the
// viewport's work runs around each render texture once per frame however
// often the compositor is activated, and the materials of its passes are found.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Coeur/Base/zeString.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxMaterial.h"
#include "support/zeLogCapture.h"
#include "support/zeTestPaths.h"
#include "tests/src/Objects/moxTestCameraInWindow.h"
#include "tests/src/Objects/moxTestScript.h"

namespace MOX {
namespace test {
namespace {

const char* const kCompositor = "Test/BlackAndWhite";
// The viewport's clear colour and its grey (the luma of 0.2, 0.6, 1).
constexpr std::uint32_t kColour = 0x3399FF;
constexpr int kGrey = 134;

int red(std::uint32_t pixel) { return static_cast<int>(pixel >> 16); }
int green(std::uint32_t pixel) { return static_cast<int>((pixel >> 8) & 0xFF); }
int blue(std::uint32_t pixel) { return static_cast<int>(pixel & 0xFF); }

class CompositorTest : public CameraInWindowTest {
protected:
    void SetUp() override {
        CameraInWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(0, moxcResourceManager::addScenarioLocation(
                         ZE::utf8ToWide(ZE::test::fixturesDir() + "/compositor/grey.compositor")));
        // The window's listener runs each viewport's work around its update.
        if (!window->hasListener()) window->installListener();
        viewport = makeViewport(0, 0, 1, 1, 0);
        viewport->setBackgroundColour(0.2f, 0.6f, 1.0f, 1.0f);
        counter = new BodyScript(world->context(), "counter", nullptr);
        counter->setOwner(static_cast<moxcModule*>(scene));
        viewport->setPreRenderScript(counter);
    }
    // How often the viewport's work ran in one frame.
    int runsInOneFrame() {
        const int before = counter->turns;
        world->renderOneFrame();
        return counter->turns - before;
    }
    std::uint32_t middle() const { return world->readPixel(400, 300); }
    void expectGrey(std::uint32_t pixel) const {
        EXPECT_LE(std::abs(red(pixel) - green(pixel)), 2) << std::hex << pixel;
        EXPECT_LE(std::abs(green(pixel) - blue(pixel)), 2) << std::hex << pixel;
        EXPECT_NEAR(kGrey, green(pixel), 3) << std::hex << pixel;
    }

    ZE::test::LogCapture log;
    moxcViewport* viewport = nullptr;
    BodyScript* counter = nullptr;
};

TEST_F(CompositorTest, BlackAndWhiteTurnsThePictureGreyUntilDeactivated) {
    world->renderOneFrame();
    ASSERT_EQ(kColour, middle());
    EXPECT_EQ(1, runsInOneFrame());

    viewport->addCompositor(kCompositor);
    world->renderOneFrame();
    EXPECT_EQ(kColour, middle()) << "added disabled";

    // Activated twice: still one listener on each of the two render textures.
    viewport->activateCompositor(kCompositor);
    viewport->activateCompositor(kCompositor);
    world->renderOneFrame();
    expectGrey(middle());
    expectGrey(world->readPixel(5, 5));
    EXPECT_EQ(3, runsInOneFrame());

    viewport->deactivateCompositor(kCompositor);
    world->renderOneFrame();
    EXPECT_EQ(kColour, middle());
    EXPECT_EQ(1, runsInOneFrame());

    // Active again, then removed.
    viewport->activateCompositor(kCompositor);
    EXPECT_EQ(3, runsInOneFrame());
    expectGrey(middle());
    viewport->removeCompositor(kCompositor);
    EXPECT_EQ(1, runsInOneFrame());
    EXPECT_EQ(kColour, middle());
}

TEST_F(CompositorTest, RemovingAllClearsTheViewportAndLeavesNoListener) {
    // Without compositors: only the clear.
    viewport->removeAllCompositors();
    EXPECT_EQ(1, runsInOneFrame());

    viewport->addCompositor(kCompositor);
    viewport->addCompositor(kCompositor, 0);
    viewport->activateCompositor(kCompositor);
    world->renderOneFrame();
    expectGrey(middle());
    viewport->removeAllCompositors();
    EXPECT_EQ(1, runsInOneFrame());
    EXPECT_EQ(kColour, middle());

    // An unknown compositor adds nothing; a disabled viewport does nothing.
    viewport->addCompositor("Test/Nothing");
    viewport->activateCompositor("Test/Nothing");
    EXPECT_EQ(1, runsInOneFrame());
    viewport->setEnabled(false);
    viewport->addCompositor(kCompositor);
    viewport->setEnabled(true);
    viewport->setBackgroundColour(0.2f, 0.6f, 1.0f, 1.0f);  // a new Ogre viewport
    viewport->activateCompositor(kCompositor);
    EXPECT_EQ(1, runsInOneFrame());
    EXPECT_EQ(kColour, middle());
}

TEST_F(CompositorTest, MaterialsOfThePassesByPatternAndIndices) {
    EXPECT_EQ(nullptr, viewport->getMaterialCompositor("*", 1)) << "no chain yet";
    viewport->addCompositor(kCompositor);
    struct Case {
        const char* pattern;
        int targetPass, pass, technique;
        const char* material;  // null: none
    } cases[] = {
        {"Test/Black*", 1, 0, 0, "Test/Grey"},
        {"Test/?lackAndWhite", 2, 0, 0, "Test/Copy"},  // the count of target passes: the output pass
        {"*", 0, 0, 0, nullptr},                        // the scene's target has no pass
        {"*", 3, 0, 0, nullptr},
        {"*", 1, 1, 0, nullptr},
        {"*", 1, 0, 1, nullptr},
        {"*", -1, 0, 0, nullptr},
        {"test/blackandwhite", 1, 0, 0, nullptr},  // the pattern's case counts
    };
    for (const Case& c : cases) {
        moxcMaterial* material = viewport->getMaterialCompositor(c.pattern, c.targetPass, c.pass, c.technique);
        if (c.material == nullptr) {
            EXPECT_EQ(nullptr, material) << c.pattern << " " << c.targetPass << c.pass << c.technique;
            continue;
        }
        ASSERT_NE(nullptr, material) << c.pattern;
        EXPECT_EQ(c.material, material->getOgreMaterial()->getName());
        // The same object for the same material.
        EXPECT_EQ(material, viewport->getMaterialCompositor(c.pattern, c.targetPass, c.pass, c.technique));
    }
}

}  // namespace
}  // namespace test
}  // namespace MOX
