/*
 * Checks the older configuration sections: the table of binders they share, their defaults, and
 * the ways values reach them, from a key file, from text or from another section. Each create
 * function registers its section with the configuration manager, which takes the sections down
 * with it; the accessors then return null, so references taken earlier must not be used again.
 * Binders hold the key tables and are made and destroyed separately.
 */
#include <string>

#include "Coeur/Configuration/zeCameraBinder.h"
#include "Coeur/Configuration/zeFileParser.h"
#include "Coeur/Configuration/zeLegacySections.h"
#include "zeLegacyTestSupport.h"

namespace ZE {
namespace test {
namespace {

using LegacySectionTest = LegacyTest;

TEST_F(LegacySectionTest, BinderTableIsMadeOnce) {
    zecConfigBinder* camera = getLegacyBinder(ZE_LB_CAMERA);
    ASSERT_NE(dynamic_cast<zecCameraBinder*>(camera), nullptr);
    // A second call leaves the table as it is, so binder pointers handed out earlier stay valid.
    createLegacyBinders();
    EXPECT_EQ(getLegacyBinder(ZE_LB_CAMERA), camera);
    for (int32_t i = 0; i < ZE_LEGACY_BINDER_COUNT; ++i) EXPECT_NE(getLegacyBinder(i), nullptr) << i;
    // Indexes outside the table, on either side, give null.
    EXPECT_EQ(getLegacyBinder(23), nullptr);
    EXPECT_EQ(getLegacyBinder(-1), nullptr);
    // COMMENTS, then the 44 rendering keys and the 32 render states.
    zecConfigBinder* render = getLegacyBinder(ZE_LB_RENDER);
    // 1 + 44 + 32 = 77. The rendering keys therefore take places 1 to 44 and the render states 45
    // to 76, which the checks below test at both ends.
    ASSERT_EQ(render->entryCount(), 77);
    EXPECT_EQ(render->entryAt(1)->getName(), "VIDEO_CAPTURE_DEVICE_ENUM");
    EXPECT_EQ(render->entryAt(45)->getName(), "RS_ALPHABLENDENABLE");
    EXPECT_EQ(render->entryAt(76)->getName(), "RS_COLORWRITEENABLE");
    // The same 32 render states, here with COMMENTS alone in front: 33.
    EXPECT_EQ(getLegacyBinder(ZE_LB_RENDER_STATES)->entryCount(), 33);
    EXPECT_EQ(getLegacyBinder(ZE_LB_SCENE)->findEntry("scene_fname")->kind(), ZE_CFG_STRING);
    destroyLegacyBinders();
    EXPECT_EQ(getLegacyBinder(ZE_LB_CAMERA), nullptr);
}

TEST_F(LegacySectionTest, SectionsRegisterWithTheirDefaults) {
    ASSERT_TRUE(createFontConfig());
    ASSERT_TRUE(createSystemConfig());
    ASSERT_TRUE(createProcessConfig());
    ASSERT_TRUE(createNetworkConfig());
    ASSERT_TRUE(createRenderConfig());
    for (const char* name : {"FONT", "SYSTEM", "PROCESS", "NETWORK", "RENDERING"})
        EXPECT_NE(configManager()->findSection(name), nullptr) << name;
    EXPECT_FALSE(createNetworkConfig());  // a second NETWORK is refused
    // The refused second creation leaves the first section in place and reachable.
    EXPECT_EQ(networkConfig()->values().portUdp, 5002);
    const zesFontValues& font = fontConfig()->values();
    EXPECT_EQ(font.defaultFont.name, "Arial");
    EXPECT_EQ(font.defaultFont.size, 12);
    EXPECT_TRUE(font.defaultFont.bold);
    // The numbered fonts have defaults of their own, equal to those of the default font.
    EXPECT_EQ(font.names[7], "Arial");
    EXPECT_EQ(font.sizes[0], 12);
    // From here on the font reference above is dangling; just the accessors may be used.
    destroyConfigManager();
    EXPECT_EQ(fontConfig(), nullptr);
    EXPECT_EQ(networkConfig(), nullptr);
}

TEST_F(LegacySectionTest, FontEntriesWithoutIndexSetTheDefaultFont) {
    ASSERT_TRUE(createFontConfig());
    // Without an index an entry sets the default font; with one it sets a numbered font.
    // FONT_NAME(0) must therefore reach names[0] and leave "Courier New" alone, although both have
    // index 0.
    zecFileParser reader(keyFile("font.txt", "[FONT]\nFONT_NAME \"Courier New\"\nFONT_BOLD false\n"
                                             "FONT_SIZE(2) 20\nFONT_NAME(0) Mono\nFONT_COLOR red\n[OTHER]\n"));
    ASSERT_TRUE(reader.open(L"rt"));
    // readEntries starts at the reader's position, so the reader has to stand behind the [FONT]
    // header first.
    ASSERT_TRUE(reader.seekSection("FONT"));
    zecFontConfig& font = *fontConfig();
    // An unknown key is reported but does not make the reading fail.
    EXPECT_TRUE(font.readEntries(reader));
    EXPECT_TRUE(font.isLoaded());
    const zesFontValues& v = font.values();
    EXPECT_EQ(v.defaultFont.name, "Courier New");
    EXPECT_FALSE(v.defaultFont.bold);
    EXPECT_EQ(v.defaultFont.size, 12);
    EXPECT_EQ(v.sizes[2], 20);
    EXPECT_EQ(v.sizes[1], 12);
    EXPECT_EQ(v.names[0], "Mono");
    EXPECT_EQ(reports.containing("unknown value FONT_COLOR:red (line 6)").size(), 1u);
    font.reset();
    EXPECT_EQ(font.values().defaultFont.name, "Arial");
}

TEST_F(LegacySectionTest, DebugTakesRenderingLogWindowAndFeedsTheReporter) {
    ASSERT_TRUE(createRenderConfig());
    ASSERT_TRUE(createDebugConfig());
    zecDebugConfig& debug = *debugConfig();
    debug.onLoaded();
    EXPECT_FALSE(debug.values().reporter.logWindow);
    // setValuesFromText returns false when each value was taken, so false is the good result here.
    ASSERT_TRUE(renderConfig()->setValuesFromText("LOG_WINDOW;true") == false);
    // The debug section copies the rendering flag in onLoaded, so the change shows up only after
    // this second call.
    debug.onLoaded();
    EXPECT_TRUE(debug.values().reporter.logWindow);
    destroyConfigManager();
    EXPECT_EQ(debugConfig(), nullptr);
}

TEST_F(LegacySectionTest, RenderingKeysUseTheirEnumerationsAndPrintChanges) {
    ASSERT_TRUE(createRenderConfig());
    zecRenderConfig& render = *renderConfig();
    // The text alternates keys and values between semicolons. Names of enumeration values may be
    // in lower case, and what is stored is their number, such as 6 for st_none.
    EXPECT_FALSE(render.setValuesFromText("FPS;30;SHADOW_TECHNIQUE;st_none;RS_FILLMODE;WIREFRAME;"
                                          "RS_STENCILPASS;DECR;RS_BLENDOP;MAX;RS_TEXTURE_ADDRESSW;MIRRORONCE;"
                                          "DISTORTION;VIDEO;MIPMAP;LINEAR"));
    const zesRenderValues& v = render.values();
    EXPECT_FLOAT_EQ(v.fps, 30.0f);
    EXPECT_EQ(v.shadowTechnique, 6);
    EXPECT_EQ(v.states.fillMode, 2);
    EXPECT_EQ(v.states.stencilPass, 8);
    EXPECT_EQ(v.states.blendOp, 5);
    EXPECT_EQ(v.states.addressW, 5);
    EXPECT_EQ(v.distortion, 3);
    EXPECT_EQ(v.mipmap, 2);
    // PURPLE is not a value of the enumeration, and true signals that something was refused.
    EXPECT_TRUE(render.setValuesFromText("RS_SRCBLEND;PURPLE"));
    const std::string listing = dir.file("render.txt");
    FILE* out = std::fopen(listing.c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(render.printToStream(out));
    std::fclose(out);
    const std::string text = readWholeFile(listing);
    EXPECT_EQ(text.rfind("[RENDERING]\n", 0), 0u) << text;
    EXPECT_NE(text.find("fps 30"), std::string::npos) << text;
    // Enumerations are listed by name and not as the stored 6, while a key still at its default,
    // such as stereo, is left out.
    EXPECT_NE(text.find("shadow_technique ST_NONE"), std::string::npos) << text;
    EXPECT_EQ(text.find("stereo"), std::string::npos) << text;
}

}  // namespace
}  // namespace test
}  // namespace ZE
