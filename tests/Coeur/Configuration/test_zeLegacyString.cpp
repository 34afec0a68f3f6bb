#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "Coeur/Configuration/zeLegacyString.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace test {
namespace {

TEST(LegacyString, ConversionsSetTheLastError) {
    struct Case { const char* text; bool ok; int value; int error; } cases[] = {
        {"42", true, 42, ZE_STRING_OK}, {" 7 ", true, 7, ZE_STRING_OK}, {"0x1f", true, 31, ZE_STRING_OK},
        {"1 2", false, 0, ZE_STRING_NOT_ONE_WORD}, {"", false, 0, ZE_STRING_NOT_ONE_WORD},
        {"abc", false, 0, ZE_STRING_NOT_A_VALUE},
    };
    for (const Case& c : cases) {
        int value = -1;
        EXPECT_EQ(zecString(c.text).toInt(value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(zecString::lastError(), c.error) << c.text;
    }
    float real = 0;
    EXPECT_TRUE(zecString("2.5").toFloat(real));
    EXPECT_FLOAT_EQ(real, 2.5f);
    bool flag = true;
    EXPECT_TRUE(zecString("false").toBool(flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(zecString("True").toBool());
    EXPECT_FALSE(zecString("yes").toBool(flag));
    EXPECT_EQ(zecString::lastError(), ZE_STRING_NOT_A_VALUE);
}

TEST(LegacyString, SearchSplitAndEdit) {
    zecString s("a  b c");
    EXPECT_EQ(s.countWords(' ', true), 3);
    EXPECT_EQ(s.countWords(' ', false), 4);
    EXPECT_EQ(s.find('b'), 3);
    EXPECT_EQ(s.find('a', 1), -1);
    EXPECT_EQ(s.find('a', -1), -1);
    EXPECT_EQ(s.find('a', 100), -1);
    EXPECT_EQ(s.findText("b c"), 3);
    EXPECT_EQ(s.findText("b", 4), -1);
    zecString first, rest;
    s.split(first, &rest, ' ', true);
    EXPECT_STREQ(first.c_str(), "a");
    EXPECT_STREQ(rest.c_str(), "b c");
    s.split(first, &rest, ' ', false);
    EXPECT_STREQ(rest.c_str(), " b c");
    zecString("   ").split(first, &rest, ' ', true);
    EXPECT_TRUE(first.isEmpty());
    EXPECT_STREQ(zecString(s, 3, 6).c_str(), "b c");
    EXPECT_TRUE(zecString(s, 3, 7).isEmpty());
    s.removeBlanks();
    EXPECT_STREQ(s.c_str(), "abc");
    s.appendChar('!');
    s.append(zecString("?"));
    EXPECT_STREQ(s.c_str(), "abc!?");
    s.toUpper();
    EXPECT_EQ(s.compare("ABC!?"), 0);
    EXPECT_LT(s.compare("B"), 0);
    EXPECT_EQ(s.compare(nullptr), -1);
    EXPECT_FALSE(s.equals(static_cast<const char*>(nullptr)));
    EXPECT_EQ(s.compareN("ABX", 2), 0);
    s.setChar('z');
    EXPECT_STREQ(s.c_str(), "z");
    EXPECT_FALSE(s.assign(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(s.reserveKeep(0));
    s.format("%d-%s", 3, "x");
    EXPECT_STREQ(s.c_str(), "3-x");
    zecString accents("caf\xc3\xa9 No\xc3\xabl");
    accents.stripAccents();
    EXPECT_STREQ(accents.c_str(), "cafe Noel");
}

TEST(LegacyString, ReadLineGrowsForLongLines) {
    ScopedTempDir dir;
    const std::string longLine(1000, 'x');
    writeWholeFile(dir.file("lines.txt"), longLine + "\nshort\n");
    FILE* file = std::fopen(dir.file("lines.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    zecString line;
    ASSERT_NE(line.readLine(file, 16), nullptr);
    EXPECT_EQ(line.str(), longLine + "\n");
    ASSERT_NE(line.readLine(file, 16), nullptr);
    EXPECT_EQ(line.str(), "short\n");
    EXPECT_EQ(line.readLine(file, 16), nullptr);
    std::fclose(file);
}

}  // namespace
}  // namespace test
}  // namespace ZE
