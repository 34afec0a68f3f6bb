// Reading and writing single keys: the text forms of every kind, ranges,
// enumerations and vectors.
#include "Coeur/Config/zeConfigValue.h"

#include <cstring>

#include "zeConfigTestSupport.h"

namespace ZE {
namespace test {
namespace {

// Tests how single keys are turned from text into values and back. The two helpers bind the
// fixture's section, then go through the binder, so a test can set a key from text and compare
// either the field or its formatted text. The cases show where a bad text leaves the value alone,
// where it gives zero and where it is refused. The last test covers the name list behind
// enumerations and needs no section.
class ConfigValueTest : public ConfigTest {
protected:
    ConfigValueTest() : section(binder) {}
    bool set(const char* key, const std::string& text, int32_t index = 0) {
        binder.bind(section);
        return binder.setValueFromText(key, text, index);
    }
    std::string text(const char* key, int32_t index = 0) {
        binder.bind(section);
        std::string out;
        EXPECT_TRUE(binder.findEntry(key)->formatValue(out, index));
        return out;
    }

    TestBinder binder;
    TestSection section;
};

TEST_F(ConfigValueTest, NewSectionHoldsDefaults) {
    const TestValues& v = section.values;
    EXPECT_EQ(v.number, 7);
    EXPECT_EQ(v.real, 1.5f);
    EXPECT_EQ(v.text, "hello world");
    EXPECT_EQ(v.wide, L"wide");
    EXPECT_TRUE(v.flag);
    EXPECT_EQ(v.choice, 1);
    EXPECT_EQ(v.fvec[2], 3.0f);
    EXPECT_EQ(v.dvec[0], 4.0);
    // The three elements share a single default, unlike the vectors, which have one for each
    // component.
    for (int32_t element : v.array) EXPECT_EQ(element, -1);  // one default for every element
    EXPECT_EQ(v.ranged, 50);
}

// Each row: key, text read, the value's text afterwards (starting from the defaults).
struct ParseCase {
    const char* key;
    const char* input;
    const char* expected;
};

TEST_F(ConfigValueTest, ParsesTextsByKind) {
    // Integers follow the usual prefixes: 0x10 is 16 and 010 is octal 8. A text that does not scan
    // leaves an integer alone but sets a float to zero. RANGED is held within 1 to 300, so 0
    // becomes 1 and 1000 becomes 300.
    const ParseCase cases[] = {
        {"NUMBER", "42", "42"},
        {"NUMBER", "0x10", "16"},
        {"NUMBER", "010", "8"},
        {"NUMBER", "  12 and words", "12"},
        {"NUMBER", "letters", "7"},  // does not scan: unchanged
        {"REAL", "letters", "0.000000"},
        {"REAL", "2.25", "2.250000"},
        {"PRECISE", "3.123456789", "3.12345679"},
        {"TEXT", "  kept   as given ", "  kept   as given "},
        {"FLAG", "False", "true"},  // only the exact spellings count
        {"FLAG", "1", "true"},
        {"FLAG", "FALSE", "false"},
        {"ULONG", "0x1F", "31"},
        {"ULONG", "true", "1"},
        {"ULONG", "4294967295", "4294967295"},
        {"UINT", "0XfF", "255"},
        {"UINT", "FALSE", "0"},
        {"CHOICE", "blue", "BLUE"},
        {"RANGED", "0", "1"},
        {"RANGED", "1000", "300"},
        {"RANGED", "120", "120"},
    };
    for (const ParseCase& c : cases) {
        // Each row starts from the defaults, so an "unchanged" result cannot be left over from the
        // row before.
        section.reset();
        EXPECT_TRUE(set(c.key, c.input)) << c.key << " " << c.input;
        EXPECT_EQ(text(c.key), c.expected) << c.key << " " << c.input;
    }
}

TEST_F(ConfigValueTest, BoolFromTrueSpellings) {
    // The default is true, so the flag must start as false for a change to be visible.
    section.values.flag = false;
    set("FLAG", "True");
    EXPECT_FALSE(section.values.flag);
    set("FLAG", "TRUE");
    EXPECT_TRUE(section.values.flag);
}

TEST_F(ConfigValueTest, UnknownEnumerationNameIsRefusedAndLogged) {
    EXPECT_FALSE(set("CHOICE", "purple"));
    EXPECT_EQ(section.values.choice, 1);
    EXPECT_FALSE(log.containing(ZE_LOG_ERROR, "ERR_CONFIGENUMVALUENOTVALID [name:CHOICE] [value:purple]").empty());
}

TEST_F(ConfigValueTest, ValuesSetInCodeAreNotClamped) {
    section.values.ranged = 1000;
    // The range applies when text is read: "1000" would be stored as 300, but a value set directly
    // is written as it is.
    EXPECT_EQ(text("RANGED"), "1000");
}

TEST_F(ConfigValueTest, VectorsReadWhatScansAndKeepTheRest) {
    EXPECT_TRUE(set("DVEC", "1.5 2.5"));
    EXPECT_EQ(section.values.dvec[0], 1.5);
    EXPECT_EQ(section.values.dvec[1], 2.5);
    EXPECT_EQ(section.values.dvec[2], 6.0);
    // Scanning stops at "x", so the 9 behind it is not reached and the second and third components
    // keep 2 and 3.
    EXPECT_TRUE(set("FVEC", "7 x 9"));
    EXPECT_EQ(section.values.fvec[0], 7.0f);
    EXPECT_EQ(section.values.fvec[1], 2.0f);
    EXPECT_EQ(section.values.fvec[2], 3.0f);
    EXPECT_EQ(text("DVEC"), "1.500000 2.500000 6.000000");
}

TEST_F(ConfigValueTest, ArrayElementsAndIndexBounds) {
    EXPECT_TRUE(set("ARRAY", "5", 2));
    EXPECT_EQ(section.values.array[2], 5);
    EXPECT_EQ(section.values.array[0], -1);
    binder.bind(section);
    std::string out;
    // The array has indices 0 to 2, and a single value has index 0 only. Formatting and setting
    // both refuse anything beyond.
    EXPECT_FALSE(binder.findEntry("ARRAY")->formatValue(out, 3));
    EXPECT_FALSE(binder.findEntry("NUMBER")->formatValue(out, 1));
    EXPECT_FALSE(set("ARRAY", "1", 3));
}

TEST_F(ConfigValueTest, FormatsOddBoolBytesAndNamelessIndicesAsEmpty) {
    section.values.choice = 9;
    EXPECT_EQ(text("CHOICE"), "");
    unsigned char byte = 2;
    // Assigning 2 to a bool would store true, so the byte is copied in to get a value that is
    // neither true nor false.
    std::memcpy(&section.values.flag, &byte, 1);
    EXPECT_EQ(text("FLAG"), "");
}

TEST(ConfigEnumeration, IndicesFollowAdditionOrder) {
    zecConfigEnumeration names;
    EXPECT_TRUE(names.addValue("A"));
    EXPECT_TRUE(names.addValue("B"));
    // A repeated name is refused and uses up no index, so index 2 still has no name below.
    EXPECT_FALSE(names.addValue("A"));
    EXPECT_EQ(names.indexOf("b"), 1);
    EXPECT_EQ(names.indexOf("C"), -1);
    EXPECT_STREQ(names.nameOf(0), "A");
    EXPECT_EQ(names.nameOf(2), nullptr);
    EXPECT_EQ(names.nameOf(-1), nullptr);
}

}  // namespace
}  // namespace test
}  // namespace ZE
