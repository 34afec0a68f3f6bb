// The script class BarCodePluginManager through the script runtime: its
// global accessor, the misuse errors of its methods, the captures it takes,
// codes read from a file capture through two managers, and managers that
// outlive the plug-in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Coeur/Video/zeVideoModule.h"
#include "src/Lua/moxLuaTestWorld.h"
#include "src/Lua/zeLuaTestFormat.h"
#include "src/Lua/zecLuaBindingVideoCapture.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/ScriptPlugins/moxBarCodePlugin.h"
#include "src/ScriptPlugins/zecLuaBindingBarCodePluginManager.h"
#include "zeBarCodeFixtures.h"

namespace MOX {
namespace test {
namespace {

using ZE::test::failure;

// Fixture that keeps the video module and the bar code plug-in running around each test. Starts of
// the plug-in are counted, so a test may start or stop it further; TearDown copes with whatever
// count is left.
class BarCodeScriptTest : public LuaStateTest {
protected:
    // The base goes first because it provides the Lua state L, which defineLuaFormat needs for the
    // fmt function that the chunks call. The ASSERTs end the set-up at the first step that fails.
    void SetUp() override {
        LuaStateTest::SetUp();
        ASSERT_EQ(0, ZE::startVideoModule());
        ZE::test::defineLuaFormat(L);
        ASSERT_EQ(0, startBarCodePlugin());
    }
    // Undoes SetUp in reverse order. The loop stops the plug-in until no plug-in object is left:
    // one open start takes one turn, a test that stopped the plug-in itself takes none, and a test
    // that broke off after a second start takes two.
    void TearDown() override {
        while (barCodeModule().plugin() != nullptr) stopBarCodePlugin();
        ZE::stopVideoModule();
        LuaStateTest::TearDown();
    }
    // The capture as the script global of the name.
    void setCaptureGlobal(const char* name, moxcVideoCapture* capture) {
        // push leaves the binding on top of the Lua stack and lua_setglobal pops it, so the stack
        // is as deep afterwards as before.
        ZE::zecLuaBinder<zecLuaBindingVideoCapture>::push(L, new zecLuaBindingVideoCapture(capture), true);
        lua_setglobal(L, name);
    }

    // As a member it lives until after TearDown, so a video file written here is still in place
    // while the plug-in and the video module stop.
    ZE::test::ScopedTempDir folder;
};

// Builds the full error text from a beginning that ends in "in ": "Invalid parameter number in "
// with "detect" becomes "Invalid parameter number in BarCodePluginManager:detect", passed through
// failure. The global accessor is reported with the same class prefix.
std::string misuse(const char* beginning, const char* method) {
    return failure(std::string(beginning) + "BarCodePluginManager:" + method);
}

TEST_F(BarCodeScriptTest, ScriptsGetManagersFromTheAccessorAndMisuseRaises) {
    const char* const number = "Invalid parameter number in ";
    const char* const type = "Invalid parameter type in ";
    const char* const binder = "Invalid binder type in ";
    ASSERT_EQ("nil", ZE::test::runChunk(L, "m = getBarCodePluginManager()"));
    // The rows share one Lua state, so m from the chunk above is at hand here. linkToVideoCapture
    // refuses in three stages: a wrong count, then a value that is no binding at all (nil, 5),
    // then a binding of another class. An empty VideoCapture() passes all three and is answered
    // with -1 instead of an error.
    run({
        {"return getBarCodePluginManager(1)", misuse(number, "getBarCodePluginManager")},
        {"return BarCodePluginManager()",
         failure(
             "Call to BarCodePluginManager:BarCodePluginManager (constructor), use getBarCodePluginManager instead")},
        {"return tostring(m):match('^BarCodePluginManager %(.+%)$') ~= nil", "true"},
        {"return getBarCodePluginManager() ~= getBarCodePluginManager()", "true"},
        {"return m:setRequestedCodes('QRCODE')", misuse(type, "setRequestedCodes")},
        {"return m:setRequestedCodes()", misuse(number, "setRequestedCodes")},
        {"return m:setRequestedCodes({}, {})", misuse(number, "setRequestedCodes")},
        {"return m:setRegionOfInterest(0, 0, 320)", misuse(number, "setRegionOfInterest")},
        {"return m:setRegionOfInterest(0, 0, 'wide', 10)", misuse(type, "setRegionOfInterest")},
        {"return m:linkToVideoCapture(nil)", misuse(type, "linkToVideoCapture")},
        {"return m:linkToVideoCapture(5)", misuse(type, "linkToVideoCapture")},
        {"return m:linkToVideoCapture()", misuse(number, "linkToVideoCapture")},
        // Bindings that are no video capture are never taken as one.
        {"return m:linkToVideoCapture(Vector3(1, 2, 3))", misuse(binder, "linkToVideoCapture")},
        {"return m:linkToVideoCapture(Timer())", misuse(binder, "linkToVideoCapture")},
        {"return m:linkToVideoCapture(m)", misuse(binder, "linkToVideoCapture")},
        {"return m:linkToVideoCapture(VideoCapture())", "-1"},
        {"return m:detect(1)", misuse(number, "detect")},
        {"return m:getSupportedCodes(true)", misuse(number, "getSupportedCodes")},
        {"return m:getLinkedVideoCaptureDimensions(0)", misuse(number, "getLinkedVideoCaptureDimensions")},
    });
}

TEST_F(BarCodeScriptTest, MethodsAnswerResultCodesAndTablesFromIndexZero) {
    ASSERT_EQ("nil", ZE::test::runChunk(L, "m = getBarCodePluginManager()"));
    // No capture is linked here, so detect answers -1 with an empty table. The code names fill the
    // indices 0 to 7, and Lua's # does not count index 0, hence 7 for eight names. The text '2'
    // passes as a number, and an unknown name such as DATAMATRIX turns the whole request into -1,
    // while the number 5 is skipped.
    run({
        {"local r, t = m:getSupportedCodes() return fmt(r, t[0], t[1], t[7], t[8], #t)", "0 CODE128 CODE39 UPCE nil 7"},
        {"local r, t = m:detect() return fmt(r, next(t))", "-1 nil"},
        {"return fmt(m:getLinkedVideoCaptureDimensions())", "-1 0 0"},
        {"return fmt(m:setRegionOfInterest(0, 0, 0, 10), m:setRegionOfInterest(-1, 0, 10, 10))", "-1 -1"},
        {"return fmt(m:setRegionOfInterest('2', 3.5, 10, 10))", "0"},
        {"return fmt(m:setRequestedCodes({ 'QRCODE', 5 }), m:setRequestedCodes({ 'QRCODE', 'DATAMATRIX' }))", "0 -1"},
    });
}

TEST_F(BarCodeScriptTest, CodesRequestedThroughOneManagerAreReadThroughAnother) {
    std::vector<BarCodeSymbol> symbols;
    makeBarCodeSymbols(folder, symbols);
    // An ASSERT inside a helper only returns from that helper, so the test has to ask for the
    // failure itself before it uses the symbols.
    ASSERT_FALSE(HasFatalFailure());
    const BarCodeSheet sheet = makeBarCodeSheet(symbols);
    writeBarCodeSheetVideo(sheet, folder, "sheet.mkv");
    ASSERT_FALSE(HasFatalFailure());
    moxcVideoCapture* capture = openFileCapture(m_world.scene(), folder, "sheet.mkv", "BGR24");
    ASSERT_NE(nullptr, capture);
    setCaptureGlobal("cap", capture);
    // The sheet's size goes in as script globals so that the region of interest can span the whole
    // frame: cols is the width, rows the height.
    lua_pushnumber(L, sheet.grey.cols);
    lua_setglobal(L, "width");
    lua_pushnumber(L, sheet.grey.rows);
    lua_setglobal(L, "height");

    ASSERT_EQ("nil", ZE::test::runChunk(L, "first = getBarCodePluginManager() second = getBarCodePluginManager()"));
    // Detected entries read as the code name, a semicolon and the text, so the expected QR entry
    // is put together from the symbol at index 7.
    const std::string qr = "QRCODE;" + symbols[7].text;
    // The order of the rows matters, since link, region and requested codes carry over from row to
    // row and are shared by both managers. In the first row Lua cuts the call in the middle to one
    // value and expands the last one, giving "0", then "0 width height". Entries come back in
    // another order than requested, and the index after the last one is nil. After the refused
    // request of the last row detect finds nothing, so the earlier QRCODE request is not kept.
    run({
        {"return fmt(first:linkToVideoCapture(cap), second:getLinkedVideoCaptureDimensions())",
         "0 0 " + std::to_string(sheet.grey.cols) + " " + std::to_string(sheet.grey.rows)},
        {"return fmt(first:setRegionOfInterest(0, 0, width, height), first:setRequestedCodes({'QRCODE', 'EAN13', "
         "'UPCA'}))",
         "0 0"},
        {"local r, t = second:detect() return fmt(r, t[0], t[1], t[2], t[3])",
         "0 UPCA;036000291452 EAN13;4006381333931 " + qr + " nil"},
        // Any index; numbers and other values name no code.
        {"second:setRequestedCodes({ x = 'ITF', [10] = 'QRCODE', 8, true, {} }) local r, t = first:detect() "
         "return fmt(r, t[0], t[1], t[2])",
         "0 ITF;1234567890 " + qr + " nil"},
        {"second:setRequestedCodes({ 'QRCODE', 5 }) local r, t = first:detect() return fmt(r, t[0], t[1])",
         "0 " + qr + " nil"},
        {"second:setRequestedCodes({ 'QRCODE', 'DATAMATRIX' }) local r, t = first:detect() return fmt(r, next(t))",
         "0 nil"},
    });
}

TEST_F(BarCodeScriptTest, ManagersOfAStoppedPluginAnswerFailure) {
    ASSERT_EQ(0, startBarCodePlugin());  // a second start only counts
    ASSERT_EQ("nil", ZE::test::runChunk(L, "old = getBarCodePluginManager()"));
    // SetUp and the start above make two starts, so this stop leaves the plug-in alive and the old
    // manager still answers 0; the next stop removes the object.
    ASSERT_EQ(0, stopBarCodePlugin());
    EXPECT_EQ("0", ZE::test::runChunk(L, "return old:getSupportedCodes()"));
    ASSERT_EQ(0, stopBarCodePlugin());
    ASSERT_EQ(nullptr, barCodeModule().plugin());
    // Even without a plug-in the accessor hands out a manager, and the failing methods still
    // return a table, so a script can loop over the result without testing it for nil.
    run({
        {"local r, t = old:getSupportedCodes() return fmt(r, next(t))", "-1 nil"},
        {"return fmt(old:setRequestedCodes({'QRCODE'}), old:setRegionOfInterest(0, 0, 1, 1))", "-1 -1"},
        {"return fmt(old:getLinkedVideoCaptureDimensions())", "-1 0 0"},
        {"local r, t = getBarCodePluginManager():detect() return fmt(r, type(t), next(t))", "-1 table nil"},
    });
    // A new start makes a new plug-in object; the old manager never reaches it.
    ASSERT_EQ(0, startBarCodePlugin());
    run({
        {"local r, t = old:getSupportedCodes() return fmt(r, type(t), next(t))", "-1 table nil"},
        {"local r, t = getBarCodePluginManager():getSupportedCodes() return fmt(r, t[0])", "0 CODE128"},
    });
}

TEST_F(BarCodeScriptTest, TheListingNamesTheClassWhileThePluginLives) {
    // Built directly on the module, without the script runtime, because dumpProperties needs no
    // Lua state.
    zecLuaBindingBarCodePluginManager binding(barCodeModule());
    std::vector<std::string> listing;
    EXPECT_EQ(0, binding.dumpProperties(listing));
    EXPECT_EQ(std::vector<std::string>{"[BarCodePluginManager]"}, listing);
    // SetUp's start is the only one open here, so a single stop removes the plug-in object.
    stopBarCodePlugin();
    // Cleared so that the last check proves the refused call added nothing.
    listing.clear();
    EXPECT_EQ(-1, binding.dumpProperties(listing));
    EXPECT_TRUE(listing.empty());
}

}  // namespace
}  // namespace test
}  // namespace MOX
