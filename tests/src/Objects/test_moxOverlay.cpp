// Overlays and 2D texts in a real window: an overlay panel of a known colour
// drawn where its script puts it, copies of a template under their own names,
// the overlay's refusals, pixel scroll; a text in DejaVu drawn inside its
// rectangle only, UTF-8 captions read back unchanged, the shared panel's life,
// the conversion to pixels, and the rules of alignment and fonts.

#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreOverlayContainer.h>
#include <Overlay/OgreOverlayManager.h>
#include <Overlay/OgreTextAreaOverlayElement.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxOverlay.h"
#include "src/Objects/moxText2D.h"
#include "support/zeLogCapture.h"
#include "tests/src/Objects/moxTestCameraInWindow.h"
#include "tests/src/Objects/moxTestOverlayFiles.h"

namespace MOX {
namespace test {
namespace {

// Pixels read back packed as 0xRRGGBB, so the viewport's background (0, 0, 1) reads as 0x0000FF.
// The background set in SetUp and this constant must change together, because the tests take a
// pixel that differs from kBlue as drawn on.
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kRed = 0xFF0000;

// Common ground for the overlay and text tests: a blue viewport over the whole window, so that a
// pixel of another colour comes from what the test itself put there. Tests create objects in the
// scene, set them up, call render() and then read single pixels or count them.
class OverlayTest : public CameraInWindowTest {
protected:
    void SetUp() override {
        CameraInWindowTest::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that function. Without
        // this check the next lines would go on to use a window and scene that may not exist.
        if (IsSkipped() || HasFatalFailure()) return;
        viewport = makeViewport(0, 0, 1, 1, 0);
        viewport->setBackgroundColour(0, 0, 1, 1);
    }
    moxcOverlay* makeOverlay() { return createIn<moxcOverlay>(scene, MOX_CLASS_OVERLAY); }
    moxcText2D* makeText() { return createIn<moxcText2D>(scene, MOX_CLASS_TEXT2D); }
    void render() {
        // Two frames go by before a test reads pixels, so a change that takes hold only after one
        // frame is already visible in the second.
        for (int i = 0; i < 2; ++i) world->renderOneFrame();
    }
    // Pixels of the rectangle (inclusive) that are not the background.
    int countNotBackground(int left, int top, int right, int bottom) const {
        int count = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                if (world->readPixel(x, y) != kBlue) ++count;
        return count;
    }

    // Built anew for each test before SetUp and destroyed after TearDown, so the captured log and
    // the script files last through the whole test.
    ZE::test::LogCapture log;
    OverlayFiles files;
    // Stays null when SetUp leaves early.
    moxcViewport* viewport = nullptr;
};

TEST_F(OverlayTest, PanelShowsItsColourInsideItsRectangleAndTheSceneOutside) {
    moxcOverlay* overlay = makeOverlay();
    // The last argument chooses between showing the script's own overlay (false) and showing a
    // numbered copy of it (true). A return of 0 means success.
    ASSERT_EQ(0, overlay->setResource(files.overlayScript(), "HUD", false));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ("HUD", overlay->getOverlayName());
    render();
    const int l = OverlayFiles::kPanelLeft, t = OverlayFiles::kPanelTop;
    // The last pixel inside is left + width - 1: a panel at 10 with width 5 covers pixels 10 to
    // 14.
    const int r = l + OverlayFiles::kPanelWidth - 1, b = t + OverlayFiles::kPanelHeight - 1;
    // Inside samples stay one pixel off the edges and outside samples two, so an edge rounded by
    // one pixel does not fail the test.
    for (auto [x, y] : {std::pair{l + 1, t + 1}, {r - 1, b - 1}, {(l + r) / 2, (t + b) / 2}})
        EXPECT_EQ(kRed, world->readPixel(x, y)) << x << "," << y;
    for (auto [x, y] : {std::pair{l - 2, t + 5}, {r + 2, b - 5}, {l + 5, t - 2}, {r - 5, b + 2}, {700, 500}})
        EXPECT_EQ(kBlue, world->readPixel(x, y)) << x << "," << y;

    overlay->setVisible(false);
    render();
    EXPECT_EQ(kBlue, world->readPixel((l + r) / 2, (t + b) / 2));
    // A new resource keeps a hidden overlay hidden.
    ASSERT_EQ(0, overlay->setResource(files.overlayScript(), "HUD", false));
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(OverlayTest, CopiesOfATemplateTakeNumberedNamesAndGoWithTheirObjects) {
    moxcOverlay* first = makeOverlay();
    moxcOverlay* second = makeOverlay();
    // Both copies come from the same template. The number added to the name keeps them apart,
    // while the template stays registered as "HUD".
    ASSERT_EQ(0, first->setResource(files.overlayScript(), "HUD", true));
    ASSERT_EQ(0, second->setResource(files.overlayScript(), "HUD", true));
    Ogre::OverlayManager& manager = Ogre::OverlayManager::getSingleton();
    ASSERT_NE(nullptr, manager.getByName("HUD1"));
    ASSERT_NE(nullptr, manager.getByName("HUD2"));
    EXPECT_EQ(first->getOgreOverlay(), manager.getByName("HUD1"));
    // The object reports the name it was asked for, not the numbered name of its copy, which is
    // "HUD2" here.
    EXPECT_EQ("HUD", second->getOverlayName());
    EXPECT_TRUE(first->isCopied());
    // Element names must be unique in the overlay manager too, so the containers inside a copy
    // carry the copy's name as a prefix.
    for (const char* name : {"HUD1/Container1", "HUD1/Container2", "HUD2/Container1", "HUD2/Container2"})
        EXPECT_TRUE(manager.hasOverlayElement(name)) << name;
    // The copy draws like its template.
    manager.getByName("HUD")->hide();
    // With the template and the second copy both hidden, red at this pixel can come from the first
    // copy alone.
    second->setVisible(false);
    render();
    EXPECT_EQ(kRed, world->readPixel(200, 175));

    // Loading again replaces the copy; deleting the object destroys it.
    ASSERT_EQ(0, first->setResource(files.overlayScript(), "HUD", true));
    EXPECT_EQ(first->getOgreOverlay(), manager.getByName("HUD1")) << "the old HUD1 went first";
    // The pointer dangles after this call, so the checks below ask the manager by name instead.
    scene->deleteObject(second, true);
    EXPECT_EQ(nullptr, manager.getByName("HUD2"));
    EXPECT_FALSE(manager.hasOverlayElement("HUD2/Container1"));
}

TEST_F(OverlayTest, RefusalsFlagTheObjectAndSuccessClearsTheFlag) {
    moxcOverlay* overlay = makeOverlay();
    // A missing file and a missing overlay name give different codes: ZE_BAD_INDEX for the file,
    // ZE_FAILED for a name the script does not have, whether or not a copy is wanted.
    EXPECT_EQ(ZE::ZE_BAD_INDEX, overlay->setResource(files.folder.wfile("missing.overlay"), "HUD", false));
    EXPECT_TRUE(overlay->hasFlags(MOX_OBJECT_RESOURCE_REFUSED));
    EXPECT_EQ(ZE::ZE_FAILED, overlay->setResource(files.overlayScript(), "Nothing", false));
    EXPECT_EQ(ZE::ZE_FAILED, overlay->setResource(files.overlayScript(), "Nothing", true));
    // After the refusals the object holds no overlay. The getters must cope with that: the z order
    // falls back to 0, and the scroll reports an error code.
    EXPECT_EQ(nullptr, overlay->getOgreOverlay());
    EXPECT_EQ(0, overlay->getZOrder());
    double x = 0, y = 0;
    EXPECT_EQ(ZE::ZE_NOT_INITIALIZED, overlay->getScroll(x, y));
    EXPECT_EQ(0, overlay->setResource(files.overlayScript(), "HUD", false));
    EXPECT_FALSE(overlay->hasFlags(MOX_OBJECT_RESOURCE_REFUSED));
}

TEST_F(OverlayTest, PixelScrollReadsBackAndMovesThePanel) {
    moxcOverlay* overlay = makeOverlay();
    ASSERT_EQ(0, overlay->setResource(files.overlayScript(), "HUD", false));
    // Pixel scroll depends on the viewport's size, which the overlay manager learns from a drawn
    // frame.
    render();
    overlay->setScrollPixel(100, 50, nullptr);
    double x = 0, y = 0;
    ASSERT_EQ(0, overlay->getScrollPixel(x, y, nullptr));
    EXPECT_NEAR(100.0, x, 1e-3);
    EXPECT_NEAR(50.0, y, 1e-3);
    // This one adds to the scroll where setScrollPixel replaces it: 100 + 100 gives 200. The
    // viewport fills the window, so passing it or null measures in the same pixels.
    overlay->scrollPixel(100, 0, viewport);
    ASSERT_EQ(0, overlay->getScrollPixel(x, y, viewport));
    EXPECT_NEAR(200.0, x, 1e-3);
    overlay->setScale(2, 1);
    EXPECT_FLOAT_EQ(2.0f, overlay->getScaleX());
    EXPECT_FLOAT_EQ(1.0f, overlay->getScaleY());
}

class TextTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The font script has to be registered before a test calls setFontName, or "TestSans"
        // would be an unknown font and be refused.
        ASSERT_EQ(0, moxcResourceManager::addScenarioLocation(files.folder.wfile("font.fontdef")));
    }
};

TEST_F(TextTest, PixelTextDrawsInsideItsRectangleOnly) {
    moxcText2D* text = makeText();
    // The mode comes before the position because switching to pixels converts the values already
    // held. A left of 300 set while still relative would become 300 * 800 = 240000.
    text->setMetricsMode(MOX_METRICS_PIXELS);
    text->setFontName("TestSans");
    EXPECT_EQ("TestSans", text->getFontName());
    text->setLeft(300);
    text->setTop(250);
    text->setCharHeight(40);
    text->setDimensions(300, 40);
    text->setColour(1, 1, 1, 1);
    text->setText("Kelvra HUD");
    render();
    // The area holds 301 * 41 = 12341 pixels, so 200 asks for under two percent of it: enough to
    // prove glyphs were drawn without depending on their exact shapes.
    EXPECT_GT(countNotBackground(300, 250, 600, 290), 200);
    // Leaves room for ink slightly past the rectangle. The strips checked are rows 0 to 244, rows
    // 296 to 599, and columns 0 to 294 beside the text.
    const int margin = 6;
    EXPECT_EQ(0, countNotBackground(0, 0, 799, 250 - margin));
    EXPECT_EQ(0, countNotBackground(0, 290 + margin, 799, 599));
    EXPECT_EQ(0, countNotBackground(0, 250, 300 - margin, 290));

    text->setVisible(false);
    render();
    EXPECT_EQ(0, countNotBackground(300, 250, 600, 290));
}

// The font's glyphs load with the font: a text hidden before it ever drew, or
// sized first, lays its caption out with them once it shows.
TEST_F(TextTest, TextHiddenOrSizedBeforeItsFirstFrameDrawsOnceShown) {
    moxcText2D* hidden = makeText();
    moxcText2D* sized = makeText();
    int row = 0;
    for (moxcText2D* text : {hidden, sized}) {
        // Sized while the mode is still relative. The switch to pixels on the next line leaves the
        // width alone, so it must still be 300 at the end.
        if (text == sized) text->setDimensions(300, 40);
        text->setMetricsMode(MOX_METRICS_PIXELS);
        text->setFontName("TestSans");
        text->setLeft(100);
        // The hidden text gets top 100 and the sized one 300, so rows 0 to 299 belong to the
        // hidden text alone.
        text->setTop(100 + 200 * row++);
        text->setCharHeight(40);
        text->setColour(1, 1, 1, 1);
        text->setText("Kelvra HUD");
    }
    hidden->setVisible(false);
    render();
    EXPECT_EQ(0, countNotBackground(0, 0, 799, 299));
    EXPECT_GT(countNotBackground(100, 300, 500, 340), 200);
    hidden->setVisible(true);
    render();
    EXPECT_GT(countNotBackground(100, 100, 500, 140), 200);
    EXPECT_NEAR(300.0f, sized->getWidth(), 1e-3f);
}

TEST_F(TextTest, Utf8CaptionsReadBackByteForByte) {
    moxcText2D* text = makeText();
    // Covers plain ASCII, two- and three-byte sequences and the empty caption. The empty one comes
    // last, so it has to clear a caption already set.
    for (const std::string caption : {"plain", "caf\xC3\xA9 \xE2\x82\xAC 5", "\xE6\x97\xA5\xE6\x9C\xAC", ""}) {
        text->setText(caption);
        EXPECT_EQ(caption, text->getText());
    }
}

TEST_F(TextTest, SharedPanelLivesWhileTextsDo) {
    Ogre::OverlayManager& manager = Ogre::OverlayManager::getSingleton();
    moxcText2D* first = makeText();
    moxcText2D* second = makeText();
    ASSERT_TRUE(manager.hasOverlayElement("Kelvra/TextPanel"));
    Ogre::Overlay* overlay = manager.getByName("Kelvra/TextOverlay");
    ASSERT_NE(nullptr, overlay);
    EXPECT_TRUE(overlay->isVisible());
    // Two texts, yet one element: the text areas hang under the shared panel, and only the panel
    // is attached to the overlay.
    EXPECT_EQ(1u, overlay->get2DElements().size());
    EXPECT_NE(first->getTextArea()->getName(), second->getTextArea()->getName());
    scene->deleteObject(first, true);
    EXPECT_TRUE(manager.hasOverlayElement("Kelvra/TextPanel"));
    scene->deleteObject(second, true);
    EXPECT_FALSE(manager.hasOverlayElement("Kelvra/TextPanel"));
    // The panel goes with the last text but the overlay stays, so this pointer is still good and
    // the third text gets the same overlay back with a new panel.
    EXPECT_TRUE(overlay->get2DElements().empty());
    moxcText2D* third = makeText();
    EXPECT_TRUE(manager.hasOverlayElement("Kelvra/TextPanel"));
    EXPECT_EQ(overlay, manager.getByName("Kelvra/TextOverlay"));
    EXPECT_EQ(1u, overlay->get2DElements().size());
    EXPECT_EQ(third->getTextArea()->getParent(), overlay->get2DElements().front());
}

TEST_F(TextTest, SwitchingToPixelsConvertsPositionAndCharacterHeight) {
    render();  // the overlay manager learns the viewport's size
    moxcText2D* text = makeText();
    EXPECT_EQ(MOX_METRICS_RELATIVE, text->getMetricsMode());
    // In the 800 by 600 window the expected pixels are 0.5 * 800 = 400, 0.25 * 600 = 150 and, as
    // character height follows the window's height, 0.05 * 600 = 30.
    text->setLeft(0.5f);
    text->setTop(0.25f);
    text->setCharHeight(0.05f);
    text->setWidth(0.3f);
    text->setMetricsMode(MOX_METRICS_PIXELS);
    EXPECT_EQ(MOX_METRICS_PIXELS, text->getMetricsMode());
    EXPECT_FLOAT_EQ(400.0f, text->getLeft());
    EXPECT_FLOAT_EQ(150.0f, text->getTop());
    EXPECT_FLOAT_EQ(30.0f, text->getCharHeight());
    EXPECT_FLOAT_EQ(0.3f, text->getWidth()) << "width is not converted";
    text->setMetricsMode(MOX_METRICS_PIXELS);
    EXPECT_FLOAT_EQ(400.0f, text->getLeft()) << "the same mode converts nothing";
    text->setMetricsMode(MOX_METRICS_RELATIVE_ASPECT_ADJUSTED);
    EXPECT_EQ(MOX_METRICS_RELATIVE_ASPECT_ADJUSTED, text->getMetricsMode());
    EXPECT_FLOAT_EQ(400.0f, text->getLeft()) << "values stay as they are";
}

TEST_F(TextTest, BadAlignmentsAndUnknownFontsChangeNothing) {
    moxcText2D* text = makeText();
    // A valid value goes in first, so that the refused 3 and -1 can be seen to leave it in place.
    // The fonts below follow the same pattern.
    text->setAlignment(MOX_TEXT_CENTER);
    text->setAlignment(3);
    text->setAlignment(-1);
    EXPECT_EQ(MOX_TEXT_CENTER, text->getAlignment());
    text->setFontName("TestSans");
    text->setFontName("NoSuchFont");
    EXPECT_EQ("TestSans", text->getFontName());
    EXPECT_FALSE(log.listener.containing(ZE::ZE_LOG_ERROR, "NoSuchFont").empty());
}

}  // namespace
}  // namespace test
}  // namespace MOX
