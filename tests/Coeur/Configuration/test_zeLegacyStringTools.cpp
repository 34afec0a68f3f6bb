#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Coeur/Configuration/zeLegacyStringTools.h"
#include "zeLegacyTestSupport.h"

namespace ZE {
namespace test {
namespace {

using StringToolsTest = LegacyTest;

TEST(LegacyStringTools, CountWords) {
    struct Case { const char* text; bool collapse; int words; } cases[] = {
        {"a b", true, 2}, {"abc", true, 1}, {"a  b", true, 2}, {"a  b", false, 3},
        {"a ", true, 1}, {" a", true, 1}, {"", true, 0}, {"  ", true, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(countWordsStd(c.text, ' ', c.collapse), c.words) << "'" << c.text << "'";
    EXPECT_EQ(toIntStd("42"), 42);
    EXPECT_EQ(toIntStd("0x10"), 16);
    EXPECT_EQ(toIntStd("4 2"), 0);
    EXPECT_TRUE(toBoolStd("true"));
    EXPECT_FALSE(toBoolStd("yes"));
}

TEST_F(StringToolsTest, NameIndexes) {
    struct Case { const char* text; bool ok; int first, second; const char* rest; } cases[] = {
        {"ab(7)", true, 7, -1, "ab"},      {"ab(1,2)", true, 1, 2, "ab"}, {"ab(1)(2)", true, 1, 2, "ab"},
        {"ab(1000)", false, -1, -1, "ab(1000)"}, {"ab(-1)", false, -1, -1, "ab(-1)"}, {"ab", false, -1, -1, "ab"},
        {"ab(3,1000)", false, 3, -1, "ab(3,1000)"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        int first = 0, second = 0;
        EXPECT_EQ(parseNameIndexes(text, first, second), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(first, c.first) << c.text;
            EXPECT_EQ(second, c.second) << c.text;
        }
        EXPECT_EQ(text, c.rest) << c.text;
    }
    std::string text = "ab(7)";
    int index = 0;
    EXPECT_TRUE(parseNameIndex(text, index));
    EXPECT_EQ(index, 7);
    EXPECT_EQ(text, "ab");
    text = "ab(1000)";
    EXPECT_EQ(getNameIndex(text), -1);
    EXPECT_EQ(reports.containing("Indexes should always be between 0 and 999 : [ab(1000)]").size(), 2u);
    EXPECT_EQ(reports.containing("Indexes should always be between 0 and 999 : [ab(-1)]").size(), 1u);
}

TEST_F(StringToolsTest, NumbersMustBeWhole) {
    bool ok = false;
    std::string error;
    EXPECT_EQ(parseInteger("12", ok, &error), 12);
    EXPECT_TRUE(ok);
    EXPECT_EQ(parseInteger("3.0", ok, &error), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Value '3.0' is not an integer number.");
    EXPECT_DOUBLE_EQ(parseNumber("2.5", ok, nullptr), 2.5);
    EXPECT_TRUE(ok);
    parseNumber("2.5 x", ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Value '2.5 x' is not a number.");
    EXPECT_EQ(reports.containing("is not").size(), 2u);
}

TEST(LegacyStringTools, FlagsQuotesAndEscapes) {
    uint8_t flag = 7;
    for (const char* text : {"true", "TRUE"}) {
        std::string t = text;
        EXPECT_TRUE(parseTrueFalse(flag, t));
        EXPECT_EQ(flag, 1);
    }
    std::string t = "False";
    EXPECT_TRUE(parseTrueFalse(flag, t));
    EXPECT_EQ(flag, 0);
    t = "TRUEX";
    EXPECT_FALSE(parseTrueFalse(flag, t));
    std::string out;
    quoteIfBlank(out, "a b");
    EXPECT_EQ(out, "\"a b\"");
    quoteIfBlank(out, "ab");
    EXPECT_EQ(out, "ab");
    t = "one\\ntwo\\";
    unescapeNewlines(t);
    EXPECT_EQ(t, "one\ntwo\\");
    t = "\t\r  a\tb";
    blankControlCharacters(t);
    EXPECT_EQ(t, "a b");
    t = "a##b#";
    collapseRepeatedChar(t, '#');
    EXPECT_EQ(t, "a#b#");
    EXPECT_EQ(findClosingChar('(', ')', "a(b)c)d", 10), 5u);
    EXPECT_EQ(findClosingChar('(', ')', "a(b)c)d", 5), std::string::npos);
    EXPECT_TRUE(hasBracketPair("x[a]"));
    EXPECT_FALSE(hasBracketPair("]x["));
    std::string word = "beta";
    int index = -1;
    EXPECT_TRUE(findKeyword(word, {"ALPHA", "BETA", "", "GAMMA"}, &index));
    EXPECT_EQ(index, 1);
    word = "gamma";
    EXPECT_FALSE(findKeyword(word, {"ALPHA", "BETA", "", "GAMMA"}));
}

TEST(LegacyStringTools, NumberLists) {
    float f[3] = {};
    EXPECT_TRUE(parseNameAndFloats(f, "POS 1 2.5 -3", 3));
    EXPECT_FLOAT_EQ(f[1], 2.5f);
    EXPECT_FALSE(parseNameAndFloats(f, "POS 1 2", 3));
    EXPECT_FALSE(parseNameAndFloats(f, "POS 1 2 3 4", 3));
    double d[2] = {};
    EXPECT_TRUE(parseNameAndDoubles(d, "X 0.125 8", 2));
    EXPECT_DOUBLE_EQ(d[0], 0.125);
    float c[4] = {9, 9, 9, 9};
    EXPECT_EQ(parseCommaFloats(c, "v = -1.5,2,3", 4), 3);
    EXPECT_FLOAT_EQ(c[0], 1.5f);  // the sign comes before the first digit and is skipped
    EXPECT_FLOAT_EQ(c[3], 0.0f);
    EXPECT_EQ(parseCommaFloats(c, "none", 4), 0);
    std::string text;
    const float values[2] = {1.0f, -0.5f};
    EXPECT_TRUE(formatFloats(values, text, 2));
    EXPECT_EQ(text, "1.000000 -0.500000");
    EXPECT_TRUE(parseSpacedFloats(c, text, 2));
    EXPECT_FLOAT_EQ(c[1], -0.5f);
    EXPECT_FALSE(parseSpacedDoubles(d, "1", 2));
}

TEST(LegacyStringTools, HeadersAndKeyValues) {
    EXPECT_TRUE(isSectionHeader(nullptr, "  [x]"));
    EXPECT_FALSE(isSectionHeader(nullptr, "["));
    const std::vector<std::string> names = {"POSITION", "", "FILES"};
    EXPECT_TRUE(isSectionHeader(&names, "\t[position]  # note"));
    EXPECT_FALSE(isSectionHeader(&names, "[FILES]"));
    size_t start = 0, length = 0;
    const std::string quoted = "NAME \"a \"b\" c\" tail";
    ASSERT_TRUE(splitKeyValue(quoted, start, length));
    EXPECT_EQ(quoted.substr(start, length), "a \"b\" c");
    EXPECT_FALSE(splitKeyValue("NAME \"open", start, length));
    std::string value, extra;
    EXPECT_TRUE(copyValueAlloc(value, "NAME word more"));
    EXPECT_EQ(value, "word");
    EXPECT_FALSE(copyValueAlloc(value, "NAME"));
    EXPECT_TRUE(copyValueUnescapedAlloc(value, "NAME \"l1\\nl2\""));
    EXPECT_EQ(value, "l1\nl2");
    EXPECT_TRUE(copyValueAndExtraAlloc(value, extra, "[DEFINE] \"my name\" \"a value\""));
    EXPECT_EQ(value, "my name");
    EXPECT_EQ(extra, "a value");
    EXPECT_TRUE(splitKeyValueExtra("[DEFINE] NAME", value, extra));
    EXPECT_EQ(extra, "");
}

TEST_F(StringToolsTest, LongCopiesAreReportedAndKept) {
    std::string out;
    const std::string text(300, 'x');
    copyStringAlloc(out, text.c_str());
    EXPECT_EQ(out, text);
    EXPECT_EQ(reports.containing("Warning : copying a string with length > 255").size(), 1u);
    copyStringAlloc(out, nullptr);
    EXPECT_TRUE(out.empty());
    intToStringAlloc(out, -12);
    EXPECT_EQ(out, "-12");
}

TEST(LegacyStringTools, DateTimeStamp) {
    EXPECT_EQ(formatDateTimeStamp(2011, 5, 6, 14, 3, 9), "2011_05_06_14h03mn09");
    std::string now;
    formatDateTimeStamp(now);
    EXPECT_TRUE(std::regex_match(now, std::regex("[0-9]{4}_[0-9]{2}_[0-9]{2}_[0-9]{2}h[0-9]{2}mn[0-9]{2}"))) << now;
}

TEST(LegacyStringTools, AttributeReferences) {
    struct Case {
        const char* text;
        int result;
        const char* object;
        int objectIndex, first, second;
        const char* attribute;
    } cases[] = {
        {"attractor.b.c", -3, "", -1, -1, -1, ""},
        {"x(1).b.c", -4, "", -1, -1, -1, ""},
        {"x.attractor(2).pos(3,4)", 1, "x", 2, 3, 4, "pos"},
        {"x.other(2).pos", -1, "", -1, -1, -1, ""},
        {"x.b.c", -2, "", -1, -1, -1, ""},
        {"x(5).Attractor", 2, ":", 5, -1, -1, "Attractor"},
        {"x(5).pos", -1, "", -1, -1, -1, ""},
        {"x.pos(1)", 2, "x", -1, 1, -1, "pos"},
        {"x.attractor(1)", 2, "x", -1, 1, -1, "attractor"},
        {"x.attractor", -2, "", -1, -1, -1, ""},
        {"x.attractor(1,2)", -2, "", -1, -1, -1, ""},
        {"time(1)", 3, ":", -1, 1, -1, "time"},
    };
    for (const Case& c : cases) {
        zesAttributeReference ref;
        EXPECT_EQ(parseAttributeReference(c.text, ref), c.result) << c.text;
        if (c.result < 0) continue;
        EXPECT_EQ(ref.objectName, c.object) << c.text;
        EXPECT_EQ(ref.objectIndex, c.objectIndex) << c.text;
        EXPECT_EQ(ref.firstIndex, c.first) << c.text;
        EXPECT_EQ(ref.secondIndex, c.second) << c.text;
        EXPECT_EQ(ref.attributeName, c.attribute) << c.text;
    }
    const std::vector<std::string> keywords = {"TIME"};
    zesAttributeReference ref;
    EXPECT_EQ(parseAttributeReference("Time", ref, &keywords), 3);
    EXPECT_EQ(parseAttributeReference("cube(2)", ref, &keywords), 4);
    EXPECT_EQ(ref.objectName, "cube");
    EXPECT_EQ(ref.firstIndex, 0);
    EXPECT_EQ(parseAttributeReference("cube(2,3)", ref, &keywords), -5);
}

TEST_F(StringToolsTest, FileWrappers) {
    EXPECT_EQ(openFileIfNamed(nullptr, L"r"), nullptr);
    const std::wstring path = keyFile("w.txt", "x");
    FILE* file = openFileIfNamed(path.c_str(), L"r");
    ASSERT_NE(file, nullptr);
    closeFileIfOwned(file, true);
    closeFileIfOwned(nullptr, true);
    std::filesystem::permissions(dir.file("w.txt"), std::filesystem::perms::owner_read);
    EXPECT_TRUE(makeFileWritable(path));
    EXPECT_NE(std::filesystem::status(dir.file("w.txt")).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_FALSE(makeFileReadWrite(dir.wfile("absent.txt")));
}

}  // namespace
}  // namespace test
}  // namespace ZE
