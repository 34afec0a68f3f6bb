// The class Text2D used from Lua chunks: construction from 2D texts, misuse
// with its texts, the property listing and, under a display, each setter read
// back (colours, alignment, place and size, metrics modes, masks, fonts),
// UTF-8 captions read back byte for byte, and a caption drawn, hidden and
// shown again in the window's pixels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Coeur/Log/zeLogManager.h"
#include "moxLuaCameraWindowTest.h"
#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingObject.h"
#include "src/Lua/zecLuaBindingText2D.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxText2D.h"
#include "tests/src/Objects/moxTestObjects.h"
#include "tests/src/Objects/moxTestOverlayFiles.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using test::createIn;
using ZE::test::failure;

// ---------------------------------------------------------------------------
// Without a render system.

// text: a 2D text seen as Text2D; textObject: the same as Object; cam: a camera.
class LuaText2DInScene : public test::LuaStateTest {
protected:
    // The base class builds the Lua state and the world first, since both L and the scene are used
    // below. The text is handed to Lua as a plain Object, so the global text has to come out of
    // the Text2D constructor itself. If that conversion breaks, the tests of this fixture fail
    // here already.
    void SetUp() override {
        LuaStateTest::SetUp();
        moxcScene* scene = m_world.scene();
        text = createIn<moxcText2D>(scene, MOX_CLASS_TEXT2D);
        camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
        ASSERT_TRUE(text && camera);
        text->setName("caption");
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(text), true);
        lua_setglobal(L, "textObject");
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(camera), true);
        lua_setglobal(L, "cam");
        // The name comes from setName above, so reading it back shows that the converted view
        // reaches the same text and not a new one.
        run({{"text = Text2D(textObject) return text:getName()", "caption"}});
    }

    // Raw pointers, null until SetUp has run; the fixture does not delete them.
    moxcText2D* text = nullptr;
    moxcCamera* camera = nullptr;
};

// Both textObject and cam reach Lua as Object, yet one converts and the other is refused, so the
// constructor must look at the class of the wrapped object and not just at the binder. A string
// gives the parameter type message, while a userdata of the wrong kind gives the binder type
// message.
TEST_F(LuaText2DInScene, ConstructorMakesTypedViewsOfTexts) {
    run({
        {"return tostring(Text2D():isNull()) .. ' ' .. tostring(Text2D.new():isNull())", "true true"},
        {"return tostring(getmetatable(Text2D(Object(text))) == getmetatable(text))", "true"},
        {"return Text2D(text):getClassID() == CID_TEXT2D", "true"},
        {"Text2D(text, text)", failure("Invalid parameter number in Text2D:Text2D (constructor)")},
        {"Text2D('caption')", failure("Invalid parameter type in Text2D:Text2D (constructor)")},
        {"Text2D(Vector3())", failure("Invalid binder type in Text2D:Text2D (constructor)")},
        {"Text2D(cam)", failure("Invalid binder type in Text2D:Text2D (constructor)")},
    });
}

// A view without a text still answers isNull, and the methods listed here raise an error that
// names the method called.
TEST_F(LuaText2DInScene, NullTextRefusesEveryMethodButIsNull) {
    const char* own[] = {"getText", "setText", "setCharHeight", "getCharHeight", "setSpaceWidth", "getSpaceWidth",
                         "setFontName", "getFontName", "setColour", "getColour", "setColourBottom",
                         "getColourBottom", "setColourTop", "getColourTop", "setAlignment", "getAlignment",
                         "setDimensions", "getWidth", "getHeight", "setWidth", "setHeight", "getLeft", "setLeft",
                         "getTop", "setTop", "setVisible", "getVisible", "setVisibilityMask", "getVisibilityMask",
                         "setMetricsMode", "getMetricsMode"};
    // The same two arguments go to getters and setters alike. Text2D():getText(1, 2) must report
    // the null caller, although text:getText(1) on a real text reports the parameter number, so
    // the null test has to come before the argument count.
    for (const char* method : own) {
        EXPECT_EQ(failure(std::string("Null caller in Text2D:") + method),
                  ZE::test::runChunk(L, std::string("Text2D():") + method + "(1, 2)"));
    }
    // getName is inherited, so its message carries the prefix Object and not Text2D. The dot call
    // in the last case passes the camera as self, which is refused by the check of the userdata's
    // class before any test for null.
    run({
        {"Text2D():getName()", failure("Null caller in Object:getName")},
        {"return Text2D():isNull()", "true"},
        {"Text2D.getText(cam)", failure("bad argument #1 to 'getText' (Text2D expected, got userdata)")},
    });
}

// The argument count and the argument types have separate messages. An explicit nil counts as an
// argument, so setFontName(nil) is a type error while setText() is a count error. Colour setters
// refuse two values and five; three and four are accepted in SettersReadBack. setVisible wants a
// real boolean and refuses the number 1.
TEST_F(LuaText2DInScene, MisuseRaisesTheTextsOfTheFamily) {
    run({
        {"text:getText(1)", failure("Invalid parameter number in Text2D:getText")},
        {"text:setText()", failure("Invalid parameter number in Text2D:setText")},
        {"text:setText({})", failure("Invalid parameter type in Text2D:setText")},
        {"text:setCharHeight('big')", failure("Invalid parameter type in Text2D:setCharHeight")},
        {"text:setFontName(nil)", failure("Invalid parameter type in Text2D:setFontName")},
        {"text:setColour(1, 0)", failure("Invalid parameter number in Text2D:setColour")},
        {"text:setColourTop(1, 0, 0, 1, 0)", failure("Invalid parameter number in Text2D:setColourTop")},
        {"text:setColourBottom(1, 'red', 0)", failure("Invalid parameter type in Text2D:setColourBottom")},
        {"text:getColour(1)", failure("Invalid parameter number in Text2D:getColour")},
        {"text:setAlignment('left')", failure("Invalid parameter type in Text2D:setAlignment")},
        {"text:setDimensions(1)", failure("Invalid parameter number in Text2D:setDimensions")},
        {"text:setDimensions(1, 2, 3)", failure("Invalid parameter number in Text2D:setDimensions")},
        {"text:setLeft(true)", failure("Invalid parameter type in Text2D:setLeft")},
        {"text:setVisible(1)", failure("Invalid parameter type in Text2D:setVisible")},
        {"text:setVisible()", failure("Invalid parameter number in Text2D:setVisible")},
        {"text:setVisibilityMask('all')", failure("Invalid parameter type in Text2D:setVisibilityMask")},
        {"text:setMetricsMode({})", failure("Invalid parameter type in Text2D:setMetricsMode")},
        {"text:getMetricsMode(0)", failure("Invalid parameter number in Text2D:getMetricsMode")},
    });
}

TEST_F(LuaText2DInScene, DumpListsTheTextThenTheObject) {
    std::vector<std::string> nothing;
    // Without a text the result is -1 and the vector stays as it was, so a caller can tell this
    // from a listing with no pairs.
    EXPECT_EQ(-1, zecLuaBindingText2D().dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());

    // These three values have fixed spellings in the expected listing: the alignment becomes a
    // word and the mask becomes hexadecimal. The remaining values are asked from the text itself,
    // so the test does not depend on their defaults.
    text->setText("hello");
    text->setAlignment(MOX_TEXT_CENTER);
    text->setVisibilityMask(0x30);
    std::vector<std::string> dump;
    const int count = zecLuaBindingText2D(text).dumpProperties(dump);
    const auto f = [](double value) { return formattedText("%f", value); };
    float r = 0, g = 0, b = 0, a = 0;
    text->getColour(r, g, b, a);
    // One string serves for the three colour entries, because nothing has set the top and bottom
    // colours apart.
    const std::string colour = formattedText("%f %f %f %f", double(r), double(g), double(b), double(a));
    // The order is part of the check: a header, then names each followed by their value, then the
    // marker that opens the nested Object part. With 15 pairs this makes 1 + 30 + 1 = 32 strings.
    const std::vector<std::string> own = {
        "[Text2D]",
        "text", "hello",
        "char height", f(text->getCharHeight()),
        "space width", f(text->getSpaceWidth()),
        "font name", text->getFontName(),
        "color", colour,
        "bottom color", colour,
        "top color", colour,
        "alignment", "center",
        "width", f(text->getWidth()), "height", f(text->getHeight()),
        "left", f(text->getLeft()), "top", f(text->getTop()),
        "visible", text->isVisible() ? "true" : "false",
        "visibility mask", "0x30",
        "metrics mode", "relative",
        "KELVRA_BEGIN_NODE",
    };
    // This has to be fatal: the ranges below start at or end at begin() + own.size(), which would
    // lie past the end of a shorter dump.
    ASSERT_GT(dump.size(), own.size());
    EXPECT_EQ(own, std::vector<std::string>(dump.begin(), dump.begin() + own.size()));
    std::vector<std::string> object;
    const int objectCount = zecLuaBindingObject(text).dumpProperties(object);
    // What lies between the opening marker and the last string must equal the listing that the
    // Object binder makes alone for the same text.
    EXPECT_EQ(object, std::vector<std::string>(dump.begin() + own.size(), dump.end() - 1));
    EXPECT_EQ("KELVRA_END_NODE", dump.back());
    // The returned count is of pairs, not of strings: the header and the two node markers do not
    // add to it.
    EXPECT_EQ(15 + objectCount, count);
}

// ---------------------------------------------------------------------------
// Under a display: texts over a blue viewport filling the 800x600 window.

// text: a 2D text in relative metrics; the font "TestSans" (DejaVu Sans) is known.
class LuaText2DInWindow : public test::LuaCameraWindowTest {
protected:
    // The return inside the base's SetUp leaves that function alone, so a skip or a fatal failure
    // there must be asked for again before the scene is touched. The background is pure blue
    // because countNotBlue compares with exactly 0x0000FF. The font location is added before any
    // test asks for TestSans.
    void SetUp() override {
        LuaCameraWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        makeViewport(0, 0, 1, 1, 0)->setBackgroundColour(0, 0, 1, 1);
        ASSERT_EQ(0, moxcResourceManager::addScenarioLocation(files.folder.wfile("font.fontdef")));
        text = createIn<moxcText2D>(scene, MOX_CLASS_TEXT2D);
        ASSERT_NE(nullptr, text);
        setGlobal<zecLuaBindingText2D>("text", text);
    }
    void run(const std::vector<test::LuaCase>& cases) { test::runCases(L, cases); }
    // Pixels of the rectangle (inclusive) that are not the background.
    int countNotBlue(int left, int top, int right, int bottom) const {
        // Both edges are included, so the rectangle 300, 250 to 600, 290 covers 301 x 41 = 12341
        // pixels. The comparison is exact, so a pixel where a glyph's edge is blended with the
        // background counts as well.
        int count = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                if (world->readPixel(x, y) != 0x0000FF) ++count;
        return count;
    }
    // Tests call this between a change to the text and the pixel count that should show it.
    void render() {
        for (int i = 0; i < 2; ++i) world->renderOneFrame();
    }

    // Holds the folder with the font definition that SetUp registers; as a member it lasts for the
    // whole test.
    test::OverlayFiles files;
    moxcText2D* text = nullptr;
};

// The cases share one text and run in order, so a later result may rest on an earlier one:
// setAlignment(3) expects the 2 set just before. The value 0.6 reads back as 1, so it is rounded
// and not cut to 0. In setColourBottom a numeric string passes as a number and the missing alpha
// becomes 1. The table given to setDimensions reads as 0.
TEST_F(LuaText2DInWindow, SettersReadBack) {
    run({
        // Colours: three values are opaque; one colour sets top and bottom.
        {"text:setColour(1, 0, 0) return fmt(text:getColour())", "1 0 0 1"},
        {"return fmt(text:getColourTop()) .. ' | ' .. fmt(text:getColourBottom())", "1 0 0 1 | 1 0 0 1"},
        {"text:setColourTop(0, 1, 0, 0.5) text:setColourBottom('0.25', 0, 1) "
         "return fmt(text:getColourTop()) .. ' | ' .. fmt(text:getColourBottom())",
         "0 1 0 0.5 | 0.25 0 1 1"},
        // Alignments: other values change nothing.
        {"text:setAlignment(2) return fmt(text:getAlignment())", "2"},
        {"text:setAlignment(3) return fmt(text:getAlignment())", "2"},
        {"text:setAlignment(0.6) return fmt(text:getAlignment())", "1"},
        // Place and size in relative units.
        {"text:setLeft(0.25) text:setTop(0.5) return fmt(text:getLeft(), text:getTop())", "0.25 0.5"},
        {"text:setWidth(0.3) text:setHeight(0.1) return fmt(text:getWidth(), text:getHeight())", "0.3 0.1"},
        // setDimensions reads its values without a type test.
        {"text:setDimensions(0.5, '0.2') return fmt(text:getWidth(), text:getHeight())", "0.5 0.2"},
        {"text:setDimensions({}, 0.4) return fmt(text:getWidth(), text:getHeight())", "0 0.4"},
        {"text:setCharHeight(0.05) text:setSpaceWidth(0.02) return fmt(text:getCharHeight(), text:getSpaceWidth())",
         "0.05 0.02"},
        {"text:setVisible(false) return text:getVisible()", "false"},
        {"text:setVisible(true) return text:getVisible()", "true"},
        {"text:setVisibilityMask(0xF0) return fmt(text:getVisibilityMask())", "240"},
        {"text:setVisibilityMask(-1) return fmt(text:getVisibilityMask())", "-1"},
        {"text:setFontName('TestSans') return text:getFontName()", "TestSans"},
        {"text:setFontName('NoSuchFont') return text:getFontName()", "TestSans"},
    });
    // An unknown font raises no Lua error and the text keeps its former font; a single error in
    // the log that names the font is the sign of it.
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, "NoSuchFont").size());
}

TEST_F(LuaText2DInWindow, MetricsModesAndTheSwitchToPixels) {
    render();  // the overlay manager learns the viewport's size
    // Switching to pixels converts the values held so far by the 800x600 window: 0.5 * 800 = 400
    // for left, 0.25 * 600 = 150 for top and 0.1 * 600 = 60 for the character height, which
    // follows the window's height. Going from mode 0 to mode 2 leaves left at 400. The last case
    // enters pixel mode first, so that a -3 which was merely ignored would read back as 0.
    run({
        {"return fmt(text:getMetricsMode())", "1"},
        {"text:setLeft(0.5) text:setTop(0.25) text:setCharHeight(0.1) text:setMetricsMode(0) "
         "return fmt(text:getMetricsMode(), text:getLeft(), text:getTop(), text:getCharHeight())",
         "0 400 150 60"},
        {"text:setMetricsMode(2) return fmt(text:getMetricsMode(), text:getLeft())", "2 400"},
        // Any other mode is relative.
        {"text:setMetricsMode(5) return fmt(text:getMetricsMode())", "1"},
        {"text:setMetricsMode(0) text:setMetricsMode(-3) return fmt(text:getMetricsMode())", "1"},
    });
}

TEST_F(LuaText2DInWindow, Utf8CaptionsReadBackUnchanged) {
    // The set mixes one-byte, two-byte and three-byte sequences, the empty caption and a line
    // break.
    const std::vector<std::string> captions = {
        "plain ASCII", "caf\xC3\xA9 \xE2\x82\xAC 5", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "", "line\nbreak"};
    for (const std::string& caption : captions) {
        // The caption travels as a global with its length and not inside the chunk's source, where
        // quotes, line breaks or bytes above 127 would depend on how Lua reads a literal.
        lua_pushlstring(L, caption.data(), caption.size());
        lua_setglobal(L, "caption");
        EXPECT_EQ("true", ZE::test::runChunk(L, "text:setText(caption) return text:getText() == caption"))
            << caption;
        // Lua compared what went in with what came out; this looks at the text itself, so two
        // conversions that cancel each other out would still be noticed.
        EXPECT_EQ(caption, text->getText());
    }
    // A number is taken as a string, unlike the table that setText refuses.
    run({{"text:setText(42) return text:getText()", "42"}});
}

TEST_F(LuaText2DInWindow, CaptionSetFromLuaIsDrawnHiddenAndShownAgain) {
    // The mode is set first so that the numbers after it count as pixels. In relative units a left
    // of 300 would mean 300 window widths. In the C++ literal the letter after the hex escape must
    // not be a hex digit, or it would join the escape.
    run({{"text:setMetricsMode(0) text:setFontName('TestSans') text:setLeft(300) text:setTop(250) "
          "text:setCharHeight(40) text:setDimensions(300, 40) text:setColour(1, 1, 1) "
          "text:setText('Kelvra \xC3\xA9t\xC3\xA9') return ''",
          ""}});
    render();
    // The rectangle matches the place and size given above: 300 + 300 = 600 and 250 + 40 = 290.
    const int drawn = countNotBlue(300, 250, 600, 290);
    // A low floor instead of an exact count, which would tie the test to one way of drawing the
    // glyphs. The strip from the top down to row 240 must stay blue, so the caption is also in its
    // right place.
    EXPECT_GT(drawn, 200);
    EXPECT_EQ(0, countNotBlue(0, 0, 799, 240));
    run({{"text:setVisible(false) return ''", ""}});
    render();
    EXPECT_EQ(0, countNotBlue(300, 250, 600, 290));
    run({{"text:setVisible(true) return ''", ""}});
    render();
    // The same count as before shows that hiding the text lost none of its attributes.
    EXPECT_EQ(drawn, countNotBlue(300, 250, 600, 290));
}

// A caption that is no UTF-8 is read byte by byte as Latin-1: each byte above
// 127 reads back as its two-byte UTF-8 form, and the text draws.
TEST_F(LuaText2DInWindow, BytesThatAreNoUtf8ReadBackAsLatin1Characters) {
    // The byte E9 becomes C3 A9: its top two bits give C0 + 3 and its low six bits give 80 + 29.
    // One bad byte decides for the whole caption: in the last case the three bytes that are valid
    // by themselves also turn into two bytes each.
    const struct {
        std::string given, read;
    } cases[] = {
        {"caf\xE9", "caf\xC3\xA9"},                              // a lone Latin-1 letter
        {"\xFF\xFE", "\xC3\xBF\xC3\xBE"},                         // no UTF-8 lead byte at all
        {"ab\xC3", "ab\xC3\x83"},                                 // a sequence cut short
        {"\xC0\x80", "\xC3\x80\xC2\x80"},                         // an overlong zero
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},             // a surrogate
        {"\xE2\x82\xAC \xE9", "\xC3\xA2\xC2\x82\xC2\xAC \xC3\xA9"},  // UTF-8 mixed with Latin-1
    };
    for (const auto& c : cases) {
        lua_pushlstring(L, c.given.data(), c.given.size());
        lua_setglobal(L, "caption");
        EXPECT_EQ(c.read, ZE::test::runChunk(L, "text:setText(caption) return text:getText()")) << c.given;
    }
    // The doubled backslashes leave decimal escapes for Lua, where \233 is the byte E9 and \255
    // the byte FF, so the chunk's own source stays plain ASCII.
    run({{"text:setMetricsMode(0) text:setFontName('TestSans') text:setLeft(300) text:setTop(250) "
          "text:setCharHeight(40) text:setDimensions(300, 40) text:setColour(1, 1, 1) "
          "text:setText('caf\\233 \\255') return ''",
          ""}});
    render();
    EXPECT_GT(countNotBlue(300, 250, 600, 290), 100);
}

}  // namespace
}  // namespace MOX
