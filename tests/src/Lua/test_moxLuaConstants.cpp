// The global constants scripts see: every number and string read back from the
// manager's state against the published list (no name missing, none extra), the
// key codes against the scan codes of the OIS header, and the shadow-technique
// constants against the technique the scene then gives Ogre.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <OgreSceneManager.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Lua/moxLuaScript.h"
#include "src/Objects/moxScene.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

// Names given consecutive values, first to last, starting at `first` and moving by `step`.
struct ValueRun {
    // The value of the first word in names; the words after it count on from there.
    int first;
    // Added after each name, so it may be negative or zero. With -1 the error codes run down from
    // eOk = 0 through eFailed = -1 to eTimeout = -14; with 0 all the names of the run share one
    // value.
    int step;
    // Names parted by white space. The literals of one run are joined by the preprocessor's
    // neighbour, string concatenation, so a line that is followed by another must end with a
    // space, or two names would melt into one.
    const char* names;
};

// A value with several names needs a run of its own for the aliases: ZEMOUSE_ZAXIS is the third
// name counted from 0, hence 2, and ZEMOUSE_WHEEL repeats that 2 with step 0. A gap in the
// numbering also starts a new run, as after PF_A8B8G8R8 = 9, where the next one begins at 12. A
// step other than 1 spreads the values: {512, 256} gives 512, 768 and 1024. A name may stand in
// one run only.
const ValueRun kRuns[] = {
    {0, -1,
     "eOk eFailed eSysCallFailed eNotImplemented eNotSupported eDenied eOutOfMemory eNotInitialized "
     "eInvalidParameter eInvalidState eExceptionCatched eNotFound eCancelled eIOFailed eTimeout"},
    {0, 1,
     "ZEINPUT_MOUSEDEVICE ZEINPUT_KEYBOARDDEVICE ZEINPUT_TOUCHSCREENDEVICE ZEINPUT_ACCELEROMETERDEVICE "
     "ZEINPUT_GPSDEVICE ZEINPUT_COMPASSDEVICE ZEINPUT_JOYSTICK0"},
    {0, 1, "ZEMOUSE_XAXIS ZEMOUSE_YAXIS ZEMOUSE_ZAXIS ZEMOUSE_ENDAXIS"},
    {2, 0, "ZEMOUSE_WHEEL"},
    {3, 0, "ZEMOUSE_BEGINBUTTONS ZEMOUSE_LEFTBUTTON ZEMOUSE_BUTTON1"},
    {4, 0, "ZEMOUSE_RIGHTBUTTON ZEMOUSE_BUTTON2"},
    {5, 1, "ZEMOUSE_MIDDLEBUTTON ZEMOUSE_BUTTON4 ZEMOUSE_BUTTON5 ZEMOUSE_BUTTON6 ZEMOUSE_BUTTON7 ZEMOUSE_BUTTON8"},
    {5, 0, "ZEMOUSE_BUTTON3"},
    {0, 1,
     "ZEJOYSTICK_XAXIS ZEJOYSTICK_YAXIS ZEJOYSTICK_ZAXIS ZEJOYSTICK_RXAXIS ZEJOYSTICK_RYAXIS ZEJOYSTICK_RZAXIS "
     "ZEJOYSTICK_SLIDER0 ZEJOYSTICK_SLIDER1 ZEJOYSTICK_POV0 ZEJOYSTICK_POV1 ZEJOYSTICK_POV2 ZEJOYSTICK_POV3 "
     "ZEJOYSTICK_BEGINBUTTON"},
    {0, 1, "LT_POINT LT_SPOT LT_DIRECTIONAL"},
    {0, 1, "ZE_SCS_DEFAULT ZE_SCS_FOCUSED ZE_SCS_FOCUSED_AGGRESSIVE ZE_SCS_LISPSM ZE_SCS_LISPSM_AGGRESSIVE"},
    {0, 1,
     "ZE_SBT_ONE ZE_SBT_ZERO ZE_SBT_DEST_COLOUR ZE_SBT_SOURCE_COLOUR ZE_SBT_ONE_MINUS_DEST_COLOUR "
     "ZE_SBT_ONE_MINUS_SOURCE_COLOUR ZE_SBT_DEST_ALPHA ZE_SBT_SOURCE_ALPHA ZE_SBT_ONE_MINUS_DEST_ALPHA "
     "ZE_SBT_ONE_MINUS_SOURCE_ALPHA"},
    {0, 1,
     "ZE_CF_ALWAYS_FAIL ZE_CF_ALWAYS_PASS ZE_CF_LESS ZE_CF_LESS_EQUAL ZE_CF_EQUAL ZE_CF_NOT_EQUAL "
     "ZE_CF_GREATER_EQUAL ZE_CF_GREATE"},
    {0, 1, "ZE_HW_CULL_NONE ZE_HW_CULL_CLOCKWISE ZE_HW_CULL_ANTICLOCKWISE"},
    {0, 1, "ZE_SW_CULL_NONE ZE_SW_CULL_BACK ZE_SW_CULL_FRONT"},
    {0, 1, "ZE_LBS_CURRENT ZE_LBS_TEXTURE ZE_LBS_DIFFUSE ZE_LBS_SPECULAR ZE_LBS_MANUAL"},
    {0, 1,
     "ZE_LBO_SOURCE1 ZE_LBO_SOURCE2 ZE_LBO_MODULATE ZE_LBO_MODULATE_X2 ZE_LBO_MODULATE_X4 ZE_LBO_ADD "
     "ZE_LBO_ADD_SIGNED ZE_LBO_ADD_SMOOTH ZE_LBO_SUBTRACT ZE_LBO_BLEND_DIFFUSE_ALPHA ZE_LBO_BLEND_TEXTURE_ALPHA "
     "ZE_LBO_BLEND_CURRENT_ALPHA ZE_LBO_BLEND_MANUAL ZE_LBO_DOTPRODUCT ZE_LBO_BLEND_DIFFUSE_COLOUR"},
    {0, 1, "ZE_TA_LEFT ZE_TA_RIGHT ZE_TA_CENTER"},
    {0, 1, "ZE_TPM_PIXELS ZE_TPM_RELATIVE ZE_TPM_RELATIVE_ASPECT_ADJUSTED"},
    // The scene numbers stencil modulative 1 and stencil additive 2.
    {0, 1,
     "ZE_ST_SHADOW_NONE ZE_ST_SHADOW_STENCIL_MODULATIVE ZE_ST_SHADOW_STENCIL_ADDITIVE "
     "ZE_ST_SHADOW_TEXTURE_MODULATIVE ZE_ST_SHADOW_TEXTURE_ADDITIVE ZE_ST_SHADOW_TEXTURE_ADDITIVE_INTEGRATED "
     "ZE_ST_SHADOW_TEXTURE_MODULATIVE_INTEGRATED"},
    {0, 1, "CID_OBJECT CID_ENTITY2D CID_VIEWPORT CID_OVERLAY CID_TEXT2D"},
    {16, 1, "CID_OBJECT3D CID_ENTITY CID_CAMERA CID_LIGHT CID_SOUND CID_SCENETTE CID_PARTICLES CID_PARTICLESFX"},
    {32, 1, "CID_MODULE CID_SCENE"},
    {48, 1, "CID_MATERIAL CID_TEXTURE CID_VIDEOTEXTURE CID_VIDEOCAPTURE"},
    {64, 1, "CID_RENDERTARGET CID_RENDERTEXTURE CID_RENDERWINDOW"},
    {256, 1, "CID_ANIMATION CID_ANIMATIONENTITY CID_ANIMATIONSCENETTE"},
    {512, 256, "CID_SCRIPT CID_TIMELINE CID_TIMER"},
    {0, 1, "ZE_CURRENT ZE_MOSTRECENT"},
    {0, 1, "ZE_RECORDRUNNING ZE_RECORDPAUSED ZE_RECORDSTOPPED"},
    {0, 1,
     "CALGEN3_HIGH_DIST ZECAM_MODEL1 ZECAM_MODEL2 ZECAM_MODEL3 USER1 USER2 USER3 USER4 OPENCV_0 NB_OF_CAMMODELS"},
    {0, 1, "ZE_OBJECT3DREF_LOCAL ZE_OBJECT3DREF_PARENT ZE_OBJECT3DREF_WORLD"},
    {0, 1,
     "PF_L8 PF_R5G6B5 PF_B5G6R5 PF_A1R5G5B5 PF_R8G8B8 PF_B8G8R8 PF_X8R8G8B8 PF_X8B8G8R8 PF_A8R8G8B8 PF_A8B8G8R8"},
    {12, 1,
     "PF_FLOAT16_R PF_FLOAT16_RGB PF_FLOAT16_RGBA PF_FLOAT32_R PF_FLOAT32_RGB PF_FLOAT32_RGBA PF_FLOAT16_GR "
     "PF_FLOAT32_GR PF_DEPTH PF_DXT1 PF_DXT2 PF_DXT3 PF_DXT4 PF_DXT5 PF_UNKNOWN"},
    {0, 0, "TU_UNKNOWN"},
    {1, 1, "TU_STATIC TU_DYNAMIC"},
    {4, 4, "TU_WRITE_ONLY"},
    {8, 8, "TU_STATIC_WRITE_ONLY"},
    {16, 16, "TU_DYNAMIC_WRITE_ONLY TU_DYNAMIC_WRITE_ONLY_DISCARDABLE"},
    {64, 64, "TU_AUTOMIPMAP TU_RENDERTARGET"},
    {0, 1,
     "TB_REPLACE TB_ALPHABLEND TB_MODULATE TB_MODULATE_WITH_ALPHA TB_MODULATE_ONLY_ALPHA TB_ADD TB_ADD_WITH_ALPHA "
     "TB_ADD_ONLY_ALPHA TB_SUBSTRACT TB_SUBSTRACT_WITH_ALPHA TB_SUBSTRACT_ONLY_ALPHA"},
    {0, 1, "ZE_DLSTARTED ZE_DLPROGRESS ZE_DLFINISHED ZE_DLFAILED ZE_DLCANCELED"},
    {0, 0, "ZE_OS_UNKNOWN"},
    {30, 1, "ZE_OS_MACOSX ZE_OS_IPHONEOS"},
    {40, 0, "ZE_OS_LINUX"},
    {51, 0, "ZE_OS_ANDROID"},
    {90, 0, "ZE_OS_WINMOBILE"},
    {200, 1,
     "ZE_OS_WIN31 ZE_OS_WIN95 ZE_OS_WIN98 ZE_OS_WINME ZE_OS_WINNT4 ZE_OS_WIN2K ZE_OS_WINXP ZE_OS_WINSERVER2003 "
     "ZE_OS_WINVISTA ZE_OS_WINSERVER2008 ZE_OS_WINSEVEN ZE_OS_WINSERVER2008R2"},
    {0, 1, "ZE_AXIS_X ZE_AXIS_Y ZE_AXIS_Z ZE_AXIS_NEGX ZE_AXIS_NEGY ZE_AXIS_NEGZ"},
    {0, 0, "ZEKEYBOARD_BEGIN ZEKEYBOARD_UNKNOWN"},
    {256, 0, "ZEKEYBOARD_KEYCOUNT"},
};

// The named keys: each has the scan code of the OIS key code of the same suffix.
const char* const kScanCodeKeys =
    "ESCAPE 1 2 3 4 5 6 7 8 9 0 MINUS EQUALS BACK TAB Q W E R T Y U I O P LBRACKET RBRACKET RETURN LCONTROL "
    "A S D F G H J K L SEMICOLON APOSTROPHE GRAVE LSHIFT BACKSLASH Z X C V B N M COMMA PERIOD SLASH RSHIFT "
    "MULTIPLY LMENU SPACE CAPITAL F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 NUMPAD7 NUMPAD8 NUMPAD9 SUBTRACT NUMPAD4 "
    "NUMPAD5 NUMPAD6 ADD NUMPAD1 NUMPAD2 NUMPAD3 NUMPAD0 DECIMAL F11 F12 F13 F14 F15 KANA YEN NUMPADEQUALS "
    "NUMPADENTER RCONTROL MUTE VOLUMEDOWN VOLUMEUP NUMPADCOMMA DIVIDE RMENU HOME UP PRIOR LEFT RIGHT END DOWN "
    "NEXT DELETE";
// Must be changed together with the list above; it catches a key dropped from the list or two
// joined by a lost space.
const int kScanCodeKeyCount = 106;

// Splits at white space of any length, so double spaces do no harm and an empty text gives an
// empty vector.
std::vector<std::string> words(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// OIS key codes by suffix, read from the installed header (they are the scan codes).
std::map<std::string, int> oisKeyCodes() {
    // A fixed path. When the header cannot be opened the text stays empty and no code is found,
    // and the test then stops at the first key it looks up.
    std::ifstream header("/usr/include/ois/OISKeyboard.h");
    std::stringstream text;
    text << header.rdbuf();
    // Kept in a named string because the regex iterators below point into it; it must outlive the
    // loop.
    const std::string source = text.str();
    std::map<std::string, int> codes;
    // Captures the suffix and the hexadecimal digits: an entry KC_A = 0x1E gives "A" and 1E,
    // stored as 30.
    const std::regex entry("KC_([A-Z0-9_]+)\\s*=\\s*0x([0-9A-Fa-f]+)");
    for (std::sregex_iterator it(source.begin(), source.end(), entry), end; it != end; ++it)
        codes[(*it)[1]] = std::stoi((*it)[2], nullptr, 16);
    // The page keys carry other names there.
    codes["PRIOR"] = codes["PGUP"];
    codes["NEXT"] = codes["PGDOWN"];
    // Entries that no script constant uses may stay in the map, since the test only looks up the
    // names of its own list.
    return codes;
}

// Every number and string of the globals table, the library's version string aside.
void readGlobals(lua_State* L, std::map<std::string, double>& numbers, std::map<std::string, std::string>& strings) {
    // A nil key makes lua_next start at the first entry. When the table is exhausted lua_next
    // removes the last key itself, so the stack ends as high as it began.
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        // The type is checked before the key is read as text: lua_tostring would turn a numeric
        // key into a string in place, and lua_next would then lose its position.
        if (lua_type(L, -2) == LUA_TSTRING) {
            const std::string name = lua_tostring(L, -2);
            // lua_type tells a real number from a string that merely looks like one; lua_isnumber
            // would accept both.
            if (lua_type(L, -1) == LUA_TNUMBER) numbers[name] = lua_tonumber(L, -1);
            if (lua_type(L, -1) == LUA_TSTRING && name != "_VERSION") strings[name] = lua_tostring(L, -1);
        }
        // Takes off the value only; the key has to stay for the next lua_next.
        lua_pop(L, 1);
    }
}

// Adds nothing to the state fixture but a suite name of its own.
class LuaConstantsTest : public test::LuaStateTest {
protected:
    void SetUp() override {
        LuaStateTest::SetUp();
    }
};

// Builds the expected table first, then reads the state once and compares in both directions, so a
// missing name, a wrong value and a surplus name each give their own message.
TEST_F(LuaConstantsTest, EveryConstantHasItsValueAndNoOtherIsSet) {
    // Lua 5.1 keeps its numbers as doubles. The whole numbers used here are exact in a double, so
    // plain equality is enough.
    std::map<std::string, double> expected;
    for (const ValueRun& run : kRuns) {
        int value = run.first;
        for (const std::string& name : words(run.names)) {
            // emplace leaves an existing entry alone and reports false, so a name listed twice is
            // noticed instead of silently taking the later value.
            EXPECT_TRUE(expected.emplace(name, value).second) << name << " listed twice";
            value += run.step;
        }
    }
    const std::map<std::string, int> ois = oisKeyCodes();
    const std::vector<std::string> keys = words(kScanCodeKeys);
    ASSERT_EQ(kScanCodeKeyCount, static_cast<int>(keys.size()));
    for (const std::string& key : keys) {
        auto code = ois.find(key);
        // Has to be an ASSERT: the next line reads through the iterator, which must not be the end
        // of the map.
        ASSERT_NE(ois.end(), code) << "no OIS key code KC_" << key;
        EXPECT_TRUE(expected.emplace("ZEKEYBOARD_" + key, code->second).second);
    }
    // Asked from the class and not written as a number here, so this check follows whatever id the
    // class reports.
    expected["CID_LUASCRIPT"] = zecLuaScript::classId();
    // 240 names from the runs, 106 keys and CID_LUASCRIPT. A constant added to the lists must
    // raise this number and the total at the end of the test.
    ASSERT_EQ(347u, expected.size());

    std::map<std::string, double> numbers;
    std::map<std::string, std::string> strings;
    readGlobals(L, numbers, strings);
    for (const auto& constant : expected) {
        // find and not operator[], which would insert a 0 for a missing name and let constants
        // such as eOk pass although they are not set.
        auto found = numbers.find(constant.first);
        if (found == numbers.end())
            ADD_FAILURE() << constant.first << " is not set";
        else
            EXPECT_EQ(constant.second, found->second) << constant.first;
    }
    // Looks at every numeric global of the state, so a number published anywhere while the manager
    // is made fails here until it is listed.
    for (const auto& number : numbers) EXPECT_EQ(1u, expected.count(number.first)) << number.first << " is extra";
    // The maps are compared whole, which also refuses any further string global. The first value
    // is a single backslash, escaped for C++.
    const std::map<std::string, std::string> separators = {{"ZE_DIRECTORYSEPARATOR", "\\"},
                                                           {"ZE_EXTENSIONSEPARATOR", "."}};
    EXPECT_EQ(separators, strings);
    // The 347 numbers and the two separators.
    EXPECT_EQ(349u, numbers.size() + strings.size());
}

// Reads the constants by running chunks, where the test above goes through the C interface.
TEST_F(LuaConstantsTest, ScriptsSeeThemAsPlainGlobals) {
    struct Case {
        const char* chunk;
        const char* result;
    };
    // The cases share one state and run in order; the one that overwrites eTimeout comes last so
    // that it cannot disturb the others. Whole numbers are joined to text without a decimal point,
    // so the key codes 0x1E, 0x57, 0x9C and 0xD3 read 30, 87, 156 and 211. 268435456 is 2 to the
    // power of 28.
    const Case cases[] = {
        {"return eFailed == -1.0", "true"},
        {"return ZEKEYBOARD_A .. ' ' .. ZEKEYBOARD_F11 .. ' ' .. ZEKEYBOARD_NUMPADENTER .. ' ' .. ZEKEYBOARD_DELETE",
         "30 87 156 211"},
        {"return ZEMOUSE_WHEEL == ZEMOUSE_ZAXIS and ZEMOUSE_BUTTON1 == ZEMOUSE_ENDAXIS", "true"},
        {"return string.len(ZE_DIRECTORYSEPARATOR)", "1"},
        {"return CID_LUASCRIPT >= 268435456", "true"},
        {"eTimeout = 3 return eTimeout", "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, ZE::test::runChunk(L, c.chunk)) << c.chunk;
}

// A plain TEST without a fixture, so it makes its window world and manager itself and releases the
// manager before the world goes out of scope.
TEST(LuaConstantsScene, ShadowConstantsSelectTheTechniqueTheyName) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ZE::test::LogCapture log;
    test::WindowWorld world;
    ASSERT_TRUE(world.ok());
    ASSERT_EQ(0, moxcLuaManager::create());
    lua_State* L = moxcLuaManager::instance()->state();
    struct Case {
        const char* name;
        Ogre::ShadowTechnique technique;
    };
    // ZE_ST_SHADOW_NONE stands last, after other techniques were set, so it has to switch the
    // shadows off and cannot pass on a state that never changed.
    const Case cases[] = {
        {"ZE_ST_SHADOW_STENCIL_MODULATIVE", Ogre::SHADOWTYPE_STENCIL_MODULATIVE},
        {"ZE_ST_SHADOW_STENCIL_ADDITIVE", Ogre::SHADOWTYPE_STENCIL_ADDITIVE},
        {"ZE_ST_SHADOW_TEXTURE_MODULATIVE", Ogre::SHADOWTYPE_TEXTURE_MODULATIVE},
        {"ZE_ST_SHADOW_TEXTURE_ADDITIVE", Ogre::SHADOWTYPE_TEXTURE_ADDITIVE},
        {"ZE_ST_SHADOW_TEXTURE_ADDITIVE_INTEGRATED", Ogre::SHADOWTYPE_TEXTURE_ADDITIVE_INTEGRATED},
        {"ZE_ST_SHADOW_TEXTURE_MODULATIVE_INTEGRATED", Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED},
        {"ZE_ST_SHADOW_NONE", Ogre::SHADOWTYPE_NONE},
    };
    for (const Case& c : cases) {
        lua_getglobal(L, c.name);
        // A name that is not set would read as 0, the value of ZE_ST_SHADOW_NONE, and fail the
        // comparison in every case but the last.
        const int value = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        world.scene()->setShadowTechnique(value);
        // Both ends are checked: Ogre must hold its own enumerator for the technique, and the
        // scene must still answer with the script's number.
        EXPECT_EQ(c.technique, world.scene()->getSceneManager()->getShadowTechnique()) << c.name;
        EXPECT_EQ(value, world.scene()->getShadowTechnique()) << c.name;
    }
    while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
}

}  // namespace
}  // namespace MOX
