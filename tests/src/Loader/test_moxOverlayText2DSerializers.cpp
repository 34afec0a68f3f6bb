// The "overlay" and "text2d" elements read from scenarios in a real window: what
// they draw (in the window and in a render texture), copies of an overlay, the
// attribute rules of both (table of cases), their refusals with the rest of
// the scenario still loading, and the attributes they write back.

#include <Overlay/OgreOverlayManager.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>

#include "Coeur/Base/zeString.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxOverlay.h"
#include "src/Objects/moxRenderTexture.h"
#include "src/Objects/moxText2D.h"
#include "support/moxTestWorld.h"
#include "tests/src/Loader/moxTestScenarioFiles.h"
#include "tests/src/Objects/moxTestOverlayFiles.h"

namespace MOX {
namespace test {
namespace {

// Pixels compare as 0xRRGGBB, red in the high byte: the viewport's "0,0,1,1" background reads as
// 0x0000FF and the red panel as 0xFF0000.
constexpr std::uint32_t kBlue = 0x0000FF;

// The pixel checks depend on load(), whose blue viewport is the background that countNotBlue()
// measures against. A test that needs another viewport calls files->loadScene() itself. GoogleTest
// builds a new fixture for each test, so no scene or overlay script is carried over in these
// members.
class OverlayElements : public ScenarioTest<WindowWorld> {
protected:
    // A scene with a camera, a blue viewport on the window and the body.
    moxcScene* load(const std::string& body) {
        // The camera is written before the viewport that names it, and the body follows both, so
        // its elements load into a scene that already has a view.
        return files->loadScene("<camera name=\"cam\"/><viewport camera=\"cam\" backgroundcolor=\"0,0,1,1\"/>" +
                                body);
    }
    std::string overlayFile() const { return ZE::wideToUtf8(overlays.overlayScript()); }
    // Every element made here names the same file and the same overlay "HUD"; only the attributes
    // differ. They are pasted in unescaped, so the caller must pass valid XML.
    std::string overlayElement(const std::string& attributes) const {
        return "<overlay file=\"" + overlayFile() + "\" overlayname=\"HUD\" " + attributes + "/>";
    }
    // The element the object's serializer writes.
    const TiXmlElement* save(TiXmlDocument& document, moxcObject* object) {
        // The returned element belongs to the document passed in, so the caller must keep that
        // document alive while reading attributes. Use a fresh document for each object, because
        // RootElement() gives the first element in it.
        moxcLoadingContext context(files->loader());
        context.saveObject(&document, object);
        return document.RootElement();
    }
    // All four bounds are inclusive: 400,400 to 700,440 covers 301 x 41 = 12341 pixels, each read
    // separately. Any shade other than exact blue counts, including the softened edges of glyphs.
    int countNotBlue(int left, int top, int right, int bottom) const {
        int count = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                if (world->readPixel(x, y) != kBlue) ++count;
        return count;
    }

    OverlayFiles overlays;
};

TEST_F(OverlayElements, OverlayPanelAndPixelTextDrawWhereTheScenarioPutsThem) {
    // The first element uses "HUD" itself, and the two copies load hidden so that only "hud" can
    // draw the panel checked below. "later" has the same text 100 pixels lower, also hidden.
    moxcScene* scene = load(overlayElement("name=\"hud\"") + overlayElement("name=\"c1\" copy=\"true\" visible=\"false\"") +
                            overlayElement("name=\"c2\" copy=\"true\" visible=\"false\"") +
                            "<text2d name=\"caption\" value=\"Kelvra\" metricsmode=\"pixel\" left=\"400\" top=\"400\" "
                            "charheight=\"40\" fontname=\"TestSans\" colour=\"1,1,1,1\" width=\"300\" height=\"40\"/>"
                            "<text2d name=\"later\" value=\"Kelvra\" metricsmode=\"pixel\" left=\"400\" top=\"500\" "
                            "charheight=\"40\" fontname=\"TestSans\" colour=\"1,1,1,1\" show=\"false\"/>");
    ASSERT_NE(nullptr, find<moxcOverlay>(scene, "hud"));
    ASSERT_NE(nullptr, find<moxcText2D>(scene, "caption"));
    Ogre::OverlayManager& manager = Ogre::OverlayManager::getSingleton();
    // Copies are registered with Ogre under the source name plus a number, counted from 1 in load
    // order.
    EXPECT_EQ(find<moxcOverlay>(scene, "c1")->getOgreOverlay(), manager.getByName("HUD1"));
    EXPECT_EQ(find<moxcOverlay>(scene, "c2")->getOgreOverlay(), manager.getByName("HUD2"));

    world->renderOneFrame();
    world->renderOneFrame();
    // One point inside the panel and one outside it, so a panel stretched over the whole window
    // would fail too.
    EXPECT_EQ(0xFF0000u, world->readPixel(200, 175));
    EXPECT_EQ(kBlue, world->readPixel(50, 50));
    // A lower bound instead of an exact count, since the number of covered pixels depends on how
    // the font is rasterised.
    EXPECT_GT(countNotBlue(400, 400, 700, 440), 150);
    // This area starts six rows below the caption's 40 pixel box and includes row 500, so it also
    // proves that "later" is not drawn yet.
    EXPECT_EQ(0, countNotBlue(400, 446, 799, 599));
    // The strip ends at x = 394, just short of left="400", and catches a caption placed too far
    // left.
    EXPECT_EQ(0, countNotBlue(320, 380, 394, 440));
    // A text loaded hidden draws once shown.
    find<moxcText2D>(scene, "later")->setVisible(true);
    world->renderOneFrame();
    world->renderOneFrame();
    EXPECT_GT(countNotBlue(400, 500, 700, 540), 150);
}

TEST_F(OverlayElements, TextInARenderTextureDumpsItsCaptionPixels) {
    // Built without load() because the viewport has to sit inside the render texture, on black
    // instead of blue. The overlay is hidden, leaving the text as the only expected source of
    // bright pixels.
    moxcScene* scene = files->loadScene(
        "<camera name=\"cam\"/><rendertexture name=\"rt\" width=\"320\" height=\"240\">"
        "<viewport camera=\"cam\" backgroundcolor=\"0,0,0,1\"/></rendertexture>" + overlayElement("visible=\"false\"") +
        "<text2d name=\"t\" value=\"HELLO\" metricsmode=\"pixel\" left=\"20\" top=\"100\" charheight=\"40\" "
        "fontname=\"TestSans\" colour=\"1,1,1,1\"/>");
    auto* target = find<moxcRenderTexture>(scene, "rt");
    ASSERT_NE(nullptr, target);
    world->renderOneFrame();
    world->renderOneFrame();
    const std::string png = files->folder.file("rt.png");
    ASSERT_EQ(0, target->dump(ZE::utf8ToWide(png), false));
    // Bright pixels inside the text's rectangle, none well outside it (python3 reads the PNG).
    const ZE::test::CommandResult counted = ZE::test::runCommand(
        "/usr/bin/python3 -c \"import cv2,sys; i=cv2.imread(sys.argv[1]); "
        "print(int((i[100:140,20:200]>128).any(axis=2).sum()), int((i[150:,:]>128).any(axis=2).sum()), "
        "int((i[:90,:]>128).any(axis=2).sum()))\" " + ZE::test::shellQuote(png) + " 2>&1");
    // A file that OpenCV cannot read also ends here: imread() returns None, and indexing it makes
    // Python exit with an error.
    ASSERT_EQ(0, counted.exitCode) << counted.output;
    int inside = 0, below = 0, above = 0;
    // All three numbers must parse; otherwise below and above would keep their initial 0 and pass
    // unmeasured.
    ASSERT_EQ(3, std::sscanf(counted.output.c_str(), "%d %d %d", &inside, &below, &above)) << counted.output;
    EXPECT_GT(inside, 100);
    EXPECT_EQ(0, below);
    EXPECT_EQ(0, above);
}

TEST_F(OverlayElements, OverlayAttributesFollowTheirRules) {
    // Each row lists every expected value, so attributes left out are checked for their defaults:
    // scale 1, z-order 100, visible, all mask bits. A z-order of -5 becomes 0 while 300 is kept,
    // and "maybe" leaves the overlay visible.
    const struct {
        const char* attributes;
        float scaleX, scaleY;
        int zOrder;
        bool visible;
        unsigned int mask;
    } cases[] = {
        {"scalex=\"2\"", 2, 1, 100, true, 0xFFFFFFFFu},
        {"scaley=\"3\" zorder=\"-5\"", 1, 3, 0, true, 0xFFFFFFFFu},
        {"scalex=\"0.5\" scaley=\"4\" zorder=\"300\" visible=\"false\" visibilitymask=\"6\"", 0.5f, 4, 300, false, 6},
        {"visible=\"maybe\"", 1, 1, 100, true, 0xFFFFFFFFu},
    };
    std::string body;
    // Each row gets its own copy, "o0" to "o3", so that settings of one row cannot reach another
    // through a shared overlay.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        body += overlayElement("name=\"o" + std::to_string(i) + "\" copy=\"true\" " + cases[i].attributes);
    moxcScene* scene = load(body);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].attributes);
        auto* overlay = find<moxcOverlay>(scene, "o" + std::to_string(i));
        ASSERT_NE(nullptr, overlay);
        EXPECT_FLOAT_EQ(cases[i].scaleX, overlay->getScaleX());
        EXPECT_FLOAT_EQ(cases[i].scaleY, overlay->getScaleY());
        EXPECT_EQ(cases[i].zOrder, overlay->getZOrder());
        EXPECT_EQ(cases[i].visible, overlay->isVisible());
        EXPECT_EQ(cases[i].mask, overlay->getVisibilityMask());
    }
    TiXmlDocument document;
    // "o2" is the row in which every attribute differs from its default.
    const TiXmlElement* saved = save(document, find<moxcOverlay>(scene, "o2"));
    ASSERT_NE(nullptr, saved);
    EXPECT_STREQ("overlay", saved->Value());
    // The source name is written, not the numbered name of the copy, so that loading it again
    // finds the overlay in the file.
    EXPECT_STREQ("HUD", saved->Attribute("overlayname"));
    EXPECT_STREQ("true", saved->Attribute("copy"));
    EXPECT_STREQ("false", saved->Attribute("visible"));
    EXPECT_STREQ("6", saved->Attribute("visibilitymask"));
    EXPECT_STREQ("300", saved->Attribute("zorder"));
    // Compared as a number, so the test does not depend on how many decimals are written.
    EXPECT_EQ(0.5, std::stod(saved->Attribute("scalex")));
    TiXmlDocument allBits;
    // The mask is written as a signed integer, so 0xFFFFFFFF appears as -1.
    EXPECT_STREQ("-1", save(allBits, find<moxcOverlay>(scene, "o0"))->Attribute("visibilitymask"));
}

TEST_F(OverlayElements, RefusedElementsAreLoggedAndTheRestLoads) {
    // Four elements are refused, each for its own reason: no file, no overlay name, a name absent
    // from the file, and a text nested in a camera. "nofont" only earns a warning and is still
    // created. "after" comes last, so finding it shows that loading went on past the refusals.
    moxcScene* scene = load(
        "<overlay name=\"nofile\" overlayname=\"HUD\"/>"
        "<overlay name=\"noname\" file=\"" + overlayFile() + "\"/>"
        "<overlay name=\"unknown\" overlayname=\"Nothing\" file=\"" + overlayFile() + "\"/>"
        "<camera name=\"cam2\"><text2d name=\"inside\" value=\"x\"/></camera>"
        "<text2d name=\"nofont\" value=\"x\"/><camera name=\"after\"/>");
    for (const char* name : {"nofile", "noname", "unknown", "inside"})
        EXPECT_EQ(nullptr, scene->findObject(name)) << name;
    EXPECT_NE(nullptr, find<moxcText2D>(scene, "nofont"));
    EXPECT_NE(nullptr, find<moxcCamera>(scene, "after"));
    // Exact counts also catch a message logged twice or raised by one of the other elements.
    EXPECT_EQ(1u, files->count(ZE::ZE_LOG_ERROR, moxPoolText("ERR_LOADTEXTINVALIDPARENT")));
    EXPECT_EQ(1u, files->count(ZE::ZE_LOG_ERROR, messageOf("ERR_LOADOVERLAYNONAME", "%s", "overlayname")));
    EXPECT_EQ(1u, files->count(ZE::ZE_LOG_WARNING, messageOf("WARN_LOADTEXTNOFONT", "%s", "nofont")));
    EXPECT_EQ(1u, files->count(ZE::ZE_LOG_ERROR, "[overlay:Nothing]"));
}

TEST_F(OverlayElements, TextAttributesFollowTheirRulesAndReadBack) {
    // "a" sets valid values; "b" holds ones that must fall back. "Pixel" with a capital is not
    // matched and leaves relative metrics, where 0.25 is a fraction, and "Right" ends up as left
    // alignment. The text is UTF-8, with C3 A9 as one character.
    moxcScene* scene = load(overlayElement("visible=\"false\"") +
                            "<text2d name=\"a\" value=\"caf\xC3\xA9\" metricsmode=\"pixel\" left=\"120\" top=\"80\" "
                            "charheight=\"24\" spacewidth=\"7\" fontname=\"TestSans\" colour=\"1,0,0,1\" "
                            "colourtop=\"0,1,0,1\" width=\"200\" height=\"30\" textalignment=\"center\" show=\"false\" "
                            "visibilitymask=\"3\"/>"
                            "<text2d name=\"b\" metricsmode=\"Pixel\" left=\"0.25\" textalignment=\"Right\" "
                            "colour=\"1,0,0\" fontname=\"TestSans\"/>");
    auto* a = find<moxcText2D>(scene, "a");
    auto* b = find<moxcText2D>(scene, "b");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ("caf\xC3\xA9", a->getText());
    EXPECT_EQ(MOX_METRICS_PIXELS, a->getMetricsMode());
    EXPECT_FLOAT_EQ(120, a->getLeft());
    EXPECT_FLOAT_EQ(24, a->getCharHeight());
    EXPECT_FLOAT_EQ(7, a->getSpaceWidth());
    EXPECT_EQ(MOX_TEXT_CENTER, a->getAlignment());
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(3u, a->getVisibilityMask());
    float r = 0, g = 0, bl = 0, al = 0;
    // Green is 0 in colour and 1 in colourtop, so a 1 here shows that the general colour did not
    // replace the top one.
    a->getColourTop(r, g, bl, al);
    EXPECT_EQ(1.0f, g);
    EXPECT_EQ(MOX_METRICS_RELATIVE, b->getMetricsMode());
    EXPECT_FLOAT_EQ(0.25, b->getLeft());
    EXPECT_EQ(MOX_TEXT_LEFT, b->getAlignment());
    // Green tells the cases apart: "1,0,0" taken as a colour would give 0, while the untouched
    // default gives 1.
    b->getColour(r, g, bl, al);
    EXPECT_EQ(1.0f, g) << "three numbers are no colour";

    // Written and read again: the metrics mode comes before the position.
    TiXmlDocument document;
    const TiXmlElement* saved = save(document, a);
    ASSERT_NE(nullptr, saved);
    EXPECT_STREQ("pixel", saved->Attribute("metricsmode"));
    EXPECT_STREQ("center", saved->Attribute("textalignment"));
    EXPECT_STREQ("false", saved->Attribute("show"));
    EXPECT_STREQ("TestSans", saved->Attribute("fontname"));
    TiXmlPrinter printer;
    // Works on a copy because the saved element is const and owned by its document. The new name
    // ensures the lookup below finds the reloaded text and not "a".
    TiXmlElement copy(*saved);
    copy.SetAttribute("name", "again");
    copy.Accept(&printer);
    moxcScene* second = files->loadScene(printer.CStr());
    auto* again = find<moxcText2D>(second, "again");
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(MOX_METRICS_PIXELS, again->getMetricsMode());
    EXPECT_FLOAT_EQ(120, again->getLeft());
    EXPECT_FLOAT_EQ(80, again->getTop());
    EXPECT_EQ("caf\xC3\xA9", again->getText());
}

}  // namespace
}  // namespace test
}  // namespace MOX
