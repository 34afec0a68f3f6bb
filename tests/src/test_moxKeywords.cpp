// Keyword texts: pixel-format names both ways (against the table of scenario
// files written out here), and exact, case-sensitive tags.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "src/moxKeywords.h"

namespace {

// Checks the keyword texts and the pixel-format lookups of moxKeywords.h against literals written
// out here, so a change to a text or number there shows up as a failure. One table of number and
// name pairs drives the round trip in both directions, and a second test feeds the lookups input
// outside that table. The remaining tests compare the class tags as a set and a few single
// constants by exact text. The tests share only constant data, so they can run in any order.
struct NamedFormat {
    int number;
    const char* name;
};

// The names a scenario file may carry and the numbers they stand for.
const NamedFormat kFormats[] = {
    {0, "PF_18"},           {1, "PF_R5G6B5"},       {2, "PF_B5G6R5"},        {3, "PF_A1R5G5B5"},
    {4, "PF_R8G8B8"},       {5, "PF_B8G8R8"},       {6, "PF_X8R8G8B8"},      {7, "PF_X8B8G8R8"},
    {8, "PF_A8R8G8B8"},     {9, "PF_A8B8G8R8"},     {10, "PF_R8G8B8A8"},     {11, "PF_B8G8R8A8"},
    {12, "PF_FLOAT16_R"},   {13, "PF_FLOAT16_RGB"}, {14, "PF_FLOAT16_RGBA"}, {15, "PF_FLOAT32_R"},
    {16, "PF_FLOAT32_RGB"}, {17, "PF_FLOAT32_RGBA"},
    {18, "PF_FLOAT16_GR"},  {19, "PF_FLOAT32_GR"},  {20, "PF_DEPTH"},        {21, "PF_DXT1"},
    {22, "PF_DXT2"},        {23, "PF_DXT3"},        {24, "PF_DXT4"},         {25, "PF_DXT5"},
};

// Each row is looked up from both sides, so 4 must give "PF_R8G8B8" and "PF_R8G8B8" must give 4. A
// changed number or a misspelt name fails on its own row.
TEST(Keywords, EveryPixelFormatNameGoesBothWays) {
    for (const NamedFormat& format : kFormats) {
        SCOPED_TRACE(format.name);
        EXPECT_EQ(format.number, MOX::pixelFormatFromName(format.name));
        EXPECT_EQ(format.name, MOX::pixelFormatToName(format.number));
    }
}

// 26 is one past the table's last number, 25, and is the answer for a name that is not known.
// Matching is on the whole text: a trailing space or an empty name also gives 26.
TEST(Keywords, PixelFormatEdgeCases) {
    const struct {
        const char* name;
        int number;
    } fromName[] = {
        {"PF_L8", 26},          // Ogre's name of the luminance format is not a scenario name
        {"PF_18", 0},           // ... the scenario files' one is
        {"pf_r8g8b8", 26},      // exact case
        {"PF_R8G8B8 ", 26},
        {"", 26},
    };
    for (const auto& c : fromName) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.number, MOX::pixelFormatFromName(c.name));
    }
    // The unknown number itself, one below the range and one above it all give an empty name, so
    // 26 does not turn back into a name.
    for (int number : {26, -1, 27}) {
        SCOPED_TRACE(number);
        EXPECT_EQ("", MOX::pixelFormatToName(number));
    }
}

TEST(Keywords, ClassTagsAreExactLowerCaseTexts) {
    const std::vector<const std::string*> tags = {
        &MOX::KW_OBJECT,      &MOX::KW_VIEWPORT,      &MOX::KW_OVERLAY,      &MOX::KW_TEXT2D,
        &MOX::KW_OBJECT3D,    &MOX::KW_ENTITY,        &MOX::KW_CAMERA,       &MOX::KW_LIGHT,
        &MOX::KW_SOUND,       &MOX::KW_SCENETTE,      &MOX::KW_PARTICLES,    &MOX::KW_PARTICLESFX,
        &MOX::KW_MATERIAL,    &MOX::KW_TEXTURE,       &MOX::KW_VIDEOTEXTURE, &MOX::KW_VIDEOCAPTURE,
        &MOX::KW_RENDERTARGET, &MOX::KW_RENDERTEXTURE, &MOX::KW_SCRIPT,      &MOX::KW_TIMELINE,
        &MOX::KW_TIMER,       &MOX::KW_MODULE,        &MOX::KW_SCENE,        &MOX::KW_RENDERWINDOW,
    };
    const std::set<std::string> expected = {
        "object",   "viewport",    "overlay",      "text2d",        "object3d",     "entity",
        "camera",   "light",       "sound",        "scenette",      "particles",    "particlesfx",
        "material", "texture",     "videotexture", "videocapture",  "rendertarget", "rendertexture",
        "script",   "timeline",    "timer",        "module",        "scene",        "renderwindow",
    };
    std::set<std::string> texts;
    // A set drops duplicates: if two of the 24 tags shared a text, it would hold 23 and differ
    // from the expected 24.
    for (const std::string* tag : tags) texts.insert(*tag);
    EXPECT_EQ(expected, texts);  // every tag once, none shared
    // A tag written with a capital first letter matches none of them.
    for (const std::string* tag : tags) {
        std::string capitalised = *tag;
        // Shifts an ASCII lower-case letter to its capital, so "object" becomes "Object"; this
        // relies on the tags starting with a lower-case letter.
        capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
        EXPECT_EQ(0u, texts.count(capitalised)) << capitalised;
    }
}

TEST(Keywords, ArchiveTypeAndBase64Alphabet) {
    EXPECT_EQ("Kelvra ORV Files", MOX::KW_ARCHIVE_TYPE);
    std::string alphabet;
    // Builds the 64 characters in value order, 26 capitals, 26 small letters, 10 digits, then
    // "+/". Order matters because a character's position is its six-bit value: 'a' stands at 26
    // and '0' at 52.
    for (char c = 'A'; c <= 'Z'; ++c) alphabet += c;
    for (char c = 'a'; c <= 'z'; ++c) alphabet += c;
    for (char c = '0'; c <= '9'; ++c) alphabet += c;
    alphabet += "+/";
    EXPECT_EQ(alphabet, MOX::KW_BASE64_ALPHABET);
    EXPECT_TRUE(MOX::KW_EMPTY.empty());
    // Compared letter for letter, so the spelling and the inner capitals of these texts are part
    // of the check.
    EXPECT_EQ("plateform", MOX::KW_PLATEFORM);
    EXPECT_EQ("letAppDecide", MOX::KW_LETAPPDECIDE);
    EXPECT_EQ("iPhoneOS", MOX::KW_IPHONEOS);
}

}  // namespace
