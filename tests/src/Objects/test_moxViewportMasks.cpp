// Overlays, 2D texts and scene-file instances hidden per viewport by
// visibility masks, in a real window: two viewports side by side with their own
// masks show a text, a panel or a scenette's square only where the masks share
// a bit; new masks on either side, hiding, showing and destroying the objects
// keep the viewports' lists right.

#include <OgreSceneNode.h>
#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreTextAreaOverlayElement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "Scenette/Ogre/zeOgreScenette.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxOverlay.h"
#include "src/Objects/moxScenette.h"
#include "src/Objects/moxText2D.h"
#include "src/Objects/moxTestSlider.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "tests/src/Objects/moxTestCameraInWindow.h"
#include "tests/src/Objects/moxTestOverlayFiles.h"

namespace MOX {
namespace test {
namespace {

constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kRed = 0xFF0000;

// The window's left half is the viewport `left`, its right half `right`; a text
// and the overlay's red panel sit at the same place in each half.
class ViewportMaskTest : public CameraInWindowTest {
protected:
    static constexpr int kHalf = WindowWorld::kWidth / 2;

    void SetUp() override {
        CameraInWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The window's listener runs each viewport's work around its update.
        if (!window->hasListener()) window->installListener();
        left = makeViewport(0, 0, 0.5, 1, 0);
        right = makeViewport(0.5, 0, 0.5, 1, 1);
        for (moxcViewport* viewport : {left, right}) viewport->setBackgroundColour(0, 0, 1, 1);
        left->setVisibilityMask(1);
        right->setVisibilityMask(2);
        ASSERT_EQ(0, moxcResourceManager::addScenarioLocation(files.folder.wfile("font.fontdef")));
    }
    moxcText2D* makeText() {
        auto* text = createIn<moxcText2D>(scene, MOX_CLASS_TEXT2D);
        text->setMetricsMode(MOX_METRICS_PIXELS);
        text->setFontName("TestSans");
        text->setLeft(20);
        text->setTop(400);
        text->setCharHeight(40);
        text->setDimensions(300, 40);
        text->setColour(1, 1, 1, 1);
        text->setText("Kelvra HUD");
        return text;
    }
    moxcOverlay* makeOverlay() {
        auto* overlay = createIn<moxcOverlay>(scene, MOX_CLASS_OVERLAY);
        EXPECT_EQ(0, overlay->setResource(files.overlayScript(), "HUD", false));
        return overlay;
    }
    void render() {
        for (int i = 0; i < 2; ++i) world->renderOneFrame();
    }
    // Pixels of the text's rectangle in the half (0 left, 1 right) that are not the background.
    int textPixels(int half) const {
        int count = 0;
        for (int y = 400; y <= 440; ++y)
            for (int x = 20; x <= 320; ++x)
                if (world->readPixel(half * kHalf + x, y) != kBlue) ++count;
        return count;
    }
    // The middle of the overlay's red panel in the half.
    std::uint32_t panelPixel(int half) const {
        return world->readPixel(half * kHalf + OverlayFiles::kPanelLeft + OverlayFiles::kPanelWidth / 2,
                                OverlayFiles::kPanelTop + OverlayFiles::kPanelHeight / 2);
    }
    static bool lists(const moxcViewport* viewport, const moxcText2D* text) {
        const auto& texts = viewport->getHiddenTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    ZE::test::LogCapture log;
    OverlayFiles files;
    moxcViewport* left = nullptr;
    moxcViewport* right = nullptr;
};

TEST_F(ViewportMaskTest, TextShowsOnlyWhereTheMasksShareABit) {
    moxcText2D* text = makeText();
    struct Case {
        unsigned int textMask, leftMask, rightMask;
        bool inLeft, inRight;
    } cases[] = {
        {2, 1, 2, false, true},   // the text's mask meets the right viewport's only
        {3, 1, 2, true, true},    // a new mask on the text: both
        {3, 4, 2, false, true},   // a new mask on a viewport
        {0, 1, 2, false, false},  // mask 0 hides it everywhere
        {0xFFFFFFFFu, 1, 2, true, true},
    };
    for (const Case& c : cases) {
        text->setVisibilityMask(c.textMask);
        left->setVisibilityMask(c.leftMask);
        right->setVisibilityMask(c.rightMask);
        render();
        EXPECT_EQ(c.inLeft, textPixels(0) > 100) << c.textMask << " in " << c.leftMask;
        EXPECT_EQ(c.inRight, textPixels(1) > 100) << c.textMask << " in " << c.rightMask;
        // Hidden only while a viewport updates.
        EXPECT_TRUE(text->isVisible());
        EXPECT_TRUE(text->getTextArea()->isVisible());
    }
}

TEST_F(ViewportMaskTest, OverlayShowsOnlyWhereTheMasksShareABit) {
    moxcOverlay* overlay = makeOverlay();
    overlay->setVisibilityMask(1);
    render();
    EXPECT_EQ(kRed, panelPixel(0));
    EXPECT_EQ(kBlue, panelPixel(1));
    EXPECT_TRUE(overlay->getOgreOverlay()->isVisible());

    overlay->setVisibilityMask(2);
    render();
    EXPECT_EQ(kBlue, panelPixel(0));
    EXPECT_EQ(kRed, panelPixel(1));
}

TEST_F(ViewportMaskTest, HidingShowingAndDestroyingKeepTheListsRight) {
    moxcText2D* text = makeText();
    text->setVisibilityMask(2);
    render();
    EXPECT_TRUE(lists(left, text));
    EXPECT_FALSE(lists(right, text));

    // A hidden text is in no list and stays hidden everywhere; shown, it is hidden on the left again.
    text->setVisible(false);
    EXPECT_FALSE(lists(left, text));
    render();
    EXPECT_EQ(0, textPixels(0));
    EXPECT_EQ(0, textPixels(1));
    text->setVisible(true);
    EXPECT_TRUE(lists(left, text));
    render();
    EXPECT_EQ(0, textPixels(0));
    EXPECT_GT(textPixels(1), 100);

    // A new text comes into the lists at once; a destroyed one leaves them.
    moxcText2D* other = makeText();
    other->setVisibilityMask(1);
    EXPECT_FALSE(lists(left, other));
    scene->deleteObject(text, true);
    EXPECT_TRUE(left->getHiddenTexts().empty());
    moxcOverlay* overlay = makeOverlay();
    overlay->setVisibilityMask(2);
    render();
    ASSERT_EQ(1u, left->getHiddenOverlays().size());
    scene->deleteObject(overlay, true);
    EXPECT_TRUE(left->getHiddenOverlays().empty());
    render();
    EXPECT_GT(textPixels(0), 100);
    EXPECT_EQ(0, textPixels(1));
}

TEST_F(ViewportMaskTest, ScenetteShowsOnlyWhereTheMasksShareABit) {
    // The slider's red square of side 2, five units in front of the camera.
    SliderMesh mesh;
    ASSERT_TRUE(mesh.ok());
    ZE::test::writeWholeFile(ZE::wideToUtf8(mesh.pathOf("square.scene")),
                             R"(<scene version="0.2"><nodes><node name="holder" position="0 0 -5"><objects>)"
                             R"(<entity name="square" mesh="slider.mesh"/></objects></node></nodes></scene>)");
    auto* scenette = createIn<moxcScenette>(scene, MOX_CLASS_SCENETTE);
    ASSERT_EQ(0, scenette->setResource(mesh.pathOf("square.scene")));
    const auto centre = [this](int half) { return world->readPixel(half * kHalf + kHalf / 2, WindowWorld::kHeight / 2); };
    const auto listed = [scenette](const moxcViewport* viewport) {
        const auto& scenettes = viewport->getHiddenScenettes();
        return std::find(scenettes.begin(), scenettes.end(), scenette) != scenettes.end();
    };
    render();
    EXPECT_EQ(kRed, centre(0));
    EXPECT_EQ(kRed, centre(1));

    scenette->setVisibilityMask(2);
    render();
    EXPECT_EQ(kBlue, centre(0));
    EXPECT_EQ(kRed, centre(1));
    EXPECT_TRUE(listed(left));
    // Detached only while a viewport updates.
    EXPECT_EQ(scenette->getNode(), scenette->getInstance()->getRoot()->object->getParentSceneNode());

    // Hidden, it is in no list and nowhere on screen; shown, hidden on the left again.
    scenette->setVisible(false);
    EXPECT_FALSE(listed(left));
    render();
    EXPECT_EQ(kBlue, centre(1));
    scenette->setVisible(true);
    EXPECT_TRUE(listed(left));
    render();
    EXPECT_EQ(kBlue, centre(0));
    EXPECT_EQ(kRed, centre(1));

    scene->deleteObject(scenette, true);
    EXPECT_TRUE(left->getHiddenScenettes().empty());
    render();
    EXPECT_EQ(kBlue, centre(0));
}

}  // namespace
}  // namespace test
}  // namespace MOX
