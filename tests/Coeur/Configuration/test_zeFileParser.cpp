/*
 * Checks the reader of bracketed key files and the text defines that rewrite its lines. A parser
 * is opened on a small file and then moves forward either entry by entry or header by header, with
 * both calls sharing one position and one line count. Lines go through the defines before they are
 * split into name, index and value. The define list belongs to the process and not to a parser, so
 * what one file defines changes the next, and tests can also drive it directly.
 */
#include <string>

#include "Coeur/Configuration/zeDefines.h"
#include "Coeur/Configuration/zeFileParser.h"
#include "zeLegacyTestSupport.h"

namespace ZE {
namespace test {
namespace {

using FileParserTest = LegacyTest;

// Gathers the result code and output arguments of one nextEntry call.
struct Entry {
    int result;
    std::string name, value;
    int32_t index;
    std::string error;
};

Entry nextEntry(zecFileParser& parser) {
    // A fresh, zeroed record for each call, so nothing from the entry before can pass for a
    // result.
    Entry e{};
    e.result = parser.nextEntry(e.name, e.value, e.index, e.error);
    return e;
}

TEST_F(FileParserTest, EntriesNamesIndexesAndValues) {
    zecFileParser parser(keyFile("entries.txt",
                                 "# comment\n"
                                 "   NAME   \"  quoted  value \"  tail\n"
                                 "PLAIN a b   \t\n"
                                 "F(3) 0.5\n"
                                 "ALONE\n"
                                 "x\n"
                                 "BROKEN(2 1\n"
                                 "ODD \"half\n"
                                 "// skipped\n"
                                 "CUT value // comment\n"
                                 "[NEXT]\n"
                                 "AFTER 1\n"));
    ASSERT_TRUE(parser.open(L"rt"));
    Entry e = nextEntry(parser);
    EXPECT_EQ(e.result, ZE_PARSER_ENTRY);
    EXPECT_EQ(e.name, "NAME");
    // Blanks inside quotes are kept and the text after the closing quote is dropped; without
    // quotes, as in PLAIN, the blanks and the tab at the end are trimmed.
    EXPECT_EQ(e.value, "  quoted  value ");
    e = nextEntry(parser);
    EXPECT_EQ(e.name, "PLAIN");
    EXPECT_EQ(e.value, "a b");
    // The index is 0 both for a name without one and for "(0)", so hasIndex is what tells them
    // apart.
    EXPECT_FALSE(parser.hasIndex());
    e = nextEntry(parser);
    EXPECT_EQ(e.name, "F");
    EXPECT_EQ(e.index, 3);
    EXPECT_EQ(e.value, "0.5");
    EXPECT_TRUE(parser.hasIndex());
    e = nextEntry(parser);
    EXPECT_EQ(e.name, "ALONE");
    EXPECT_EQ(e.value, "");
    EXPECT_EQ(e.index, 0);
    // "x" is too short and "BROKEN(2" has no ')': both are passed over.
    e = nextEntry(parser);
    EXPECT_EQ(e.result, ZE_PARSER_ERROR);
    EXPECT_EQ(e.error, "invalid quote number");
    EXPECT_EQ(parser.lineNumber(), 8);
    e = nextEntry(parser);
    EXPECT_EQ(e.name, "CUT");
    EXPECT_EQ(e.value, "value");
    // The header stops the entries but is not used up, which is why nextSectionHeader can still
    // return it.
    EXPECT_EQ(nextEntry(parser).result, ZE_PARSER_SECTION);
    std::string header;
    ASSERT_TRUE(parser.nextSectionHeader(header));
    EXPECT_EQ(header, "NEXT");
    e = nextEntry(parser);
    EXPECT_EQ(e.name, "AFTER");
    EXPECT_EQ(nextEntry(parser).result, ZE_PARSER_END);
}

TEST_F(FileParserTest, HeadersAreUpperCasedAndStrict) {
    // "[pos-x]" and "[]" are passed over, the one for its hyphen and the other for having no name.
    // Leading blanks, text after the bracket, digits and underscores are accepted.
    zecFileParser parser(keyFile("headers.txt", "[pos-x]\n[]\nKEY 1\n  [position] trailing\n[Files_2]\n"));
    ASSERT_TRUE(parser.open(L"rt"));
    std::string name;
    ASSERT_TRUE(parser.nextSectionHeader(name));
    EXPECT_EQ(name, "POSITION");
    ASSERT_TRUE(parser.nextSectionHeader(name));
    EXPECT_EQ(name, "FILES_2");
    EXPECT_FALSE(parser.nextSectionHeader(name));
}

TEST_F(FileParserTest, SeekSectionGoesBackWhenAbsent) {
    zecFileParser parser(keyFile("seek.txt", "[A]\nK 1\n[B]\nK 2\n"));
    ASSERT_TRUE(parser.open(L"rt"));
    // The failed search runs to the end of the file and then restores the position, or [B] could
    // not be found next.
    EXPECT_FALSE(parser.seekSection("C"));
    ASSERT_TRUE(parser.seekSection("B"));
    Entry e = nextEntry(parser);
    EXPECT_EQ(e.value, "2");
    EXPECT_EQ(parser.lineNumber(), 4);
}

TEST_F(FileParserTest, OpenNeedsAReadModeAndAFile) {
    zecFileParser empty(L"");
    EXPECT_FALSE(empty.open(L"rt"));
    zecFileParser missing(dir.wfile("missing.txt"));
    EXPECT_FALSE(missing.open(L"rt"));
    zecFileParser present(keyFile("present.txt", "K 1\n"));
    // A write mode is refused although the file exists, and the same parser can be opened for
    // reading afterwards.
    EXPECT_FALSE(present.open(L"wt"));
    EXPECT_TRUE(present.open(L"rt"));
}

TEST_F(FileParserTest, LongLinesAreReadWhole) {
    const std::string value(5000, 'v');
    zecFileParser parser(keyFile("long.txt", "LONG " + value + "\nNEXT 1\n"));
    ASSERT_TRUE(parser.open(L"rt"));
    Entry e = nextEntry(parser);
    EXPECT_EQ(e.value, value);
    // The next entry starts on the next line, not somewhere in the rest of the long one.
    EXPECT_EQ(nextEntry(parser).name, "NEXT");
}

TEST_F(FileParserTest, DefinesRewriteLaterLinesAndFiles) {
    // Define lines are used up without being returned, so the first entry is KEY. Their keywords
    // may be in either case, and the quotes round "a b" are not part of the value.
    zecFileParser first(keyFile("first.txt", "[DEFINE] VERSION 3\nKEY VERSION\n[define_first] NAME \"a b\"\n"));
    ASSERT_TRUE(first.open(L"rt"));
    Entry e = nextEntry(first);
    EXPECT_EQ(e.value, "3");
    EXPECT_EQ(nextEntry(first).result, ZE_PARSER_END);
    // Defines stay in force for the next file; one without a value is removed.
    zecFileParser second(keyFile("second.txt", "TEXT NAME-VERSION\n[DEFINE] VERSION\nAGAIN VERSION\n"));
    ASSERT_TRUE(second.open(L"rt"));
    EXPECT_EQ(nextEntry(second).value, "a b-3");
    // The name in a define line is not itself rewritten. Were VERSION turned into 3 there, the
    // define would stay in force and this value would be 3.
    EXPECT_EQ(nextEntry(second).value, "VERSION");
}

TEST_F(FileParserTest, DefinesApplyInListOrder) {
    std::string line = "[DEFINE] A B";
    // False means that the line was a directive and is used up; true means that it is left for the
    // caller, rewritten.
    EXPECT_FALSE(processLine(line));
    line = "[DEFINE] B C";
    EXPECT_FALSE(processLine(line));
    // The value is expanded when the define is made: A becomes B, then B becomes C, so R holds "C"
    // itself.
    line = "[DEFINE_RESOLVED] R A";
    EXPECT_FALSE(processLine(line));
    ASSERT_NE(findDefine("R"), nullptr);
    EXPECT_EQ(*findDefine("R"), "C");
    line = "\tK A";
    EXPECT_TRUE(processLine(line));
    // The leading tab is gone as well.
    EXPECT_EQ(line, "K C");
    line = "[DEFINE_FIRST] C D";
    EXPECT_FALSE(processLine(line));
    line = "K A";
    EXPECT_TRUE(processLine(line));
    EXPECT_EQ(line, "K C");  // C -> D ran first, before A -> B -> C
}

TEST_F(FileParserTest, ReplacementHoldingItsPatternEnds) {
    const std::string twice = "XX";
    // The replacement contains its own pattern. Inserted text is not searched again in the same
    // pass, so each X is doubled once.
    updateDefine("X", &twice, ZE_DEFINE);
    std::string line = "K X X";
    EXPECT_TRUE(processLine(line));
    EXPECT_EQ(line, "K XX XX");
}

// Found by fuzzing: a chain of defines that each double a text let a small file fill the memory.
TEST_F(FileParserTest, DefinesThatDoubleATextStopAtTheLineBound) {
    // Each of the 40 defines doubles the text: A0 gives 2 names, these give 4, and the full
    // expansion would hold 2 to the power of 40.
    std::string text = "[DEFINE] A0 A1A1\n";
    for (int i = 1; i < 40; ++i) text += "[DEFINE] A" + std::to_string(i) + " A" + std::to_string(i + 1) + "A" +
                                         std::to_string(i + 1) + "\n";
    text += "KEY A0\nNEXT 1\n";
    zecFileParser parser(keyFile("doubling.txt", text));
    ASSERT_TRUE(parser.open(L"rt"));
    std::string name, value, error;
    int32_t index = 0;
    ASSERT_EQ(parser.nextEntry(name, value, index, error), ZE_PARSER_ENTRY);
    EXPECT_EQ(name, "KEY");
    EXPECT_LE(value.size(), kMaxDefinedLine);
    // One report for the whole line, however many defines were still to come. The line is kept
    // within the bound, and the one after it reads normally.
    EXPECT_EQ(reports.containing("the line grows beyond").size(), 1u);
    ASSERT_EQ(parser.nextEntry(name, value, index, error), ZE_PARSER_ENTRY);
    EXPECT_EQ(name, "NEXT");
}

TEST_F(FileParserTest, PushAndPopAppendAndCut) {
    // A push appends its text to the value and remembers where it began: "p", "p.a", "p.a.b". A
    // pop cuts off the last piece pushed.
    for (const char* directive : {"[DEFINE] P p", "[DEFINE_PUSH] P .a", "[define_push] P .b"}) {
        std::string line = directive;
        EXPECT_FALSE(processLine(line));
    }
    EXPECT_EQ(*findDefine("P"), "p.a.b");
    std::string line = "[DEFINE_POP] P";
    EXPECT_FALSE(processLine(line));
    EXPECT_EQ(*findDefine("P"), "p.a");
    EXPECT_TRUE(reports.texts().empty());
    line = "[DEFINE_POP] P";
    processLine(line);
    // The pop before this one brought the value back to "p". With nothing left to cut, this one
    // warns and leaves it alone.
    line = "[DEFINE_POP] P";
    processLine(line);
    EXPECT_EQ(*findDefine("P"), "p");
    EXPECT_EQ(reports.containing("[define_pop] P : Warning : you tried to pop too far").size(), 1u);
    line = "[DEFINE_PUSH] P";
    processLine(line);
    EXPECT_EQ(reports.containing("[define_push] P : ERROR: You pushed nothing !").size(), 1u);
    line = "[DEFINE_PUSH] Q x";
    processLine(line);
    EXPECT_EQ(reports.containing("[define_push] ERROR: define Q not found in list of previous defines").size(), 1u);
    // Q is still unknown here, which shows that the failed push did not create it.
    line = "[DEFINE_POP] Q";
    processLine(line);
    EXPECT_EQ(reports.containing("[define_pop] ERROR: define Q not found in list of previous defines").size(), 1u);
}

TEST_F(FileParserTest, PushStopsAtThirtyTwoLevels) {
    const std::string p = "p", dot = ".";
    updateDefine("P", &p, ZE_DEFINE);
    // Of the 33 pushes the first 32 are kept; the last is reported and leaves the value as it was.
    for (int i = 0; i < 33; ++i) updateDefine("P", &dot, ZE_DEFINE_PUSH);
    EXPECT_EQ(*findDefine("P"), "p" + std::string(32, '.'));
    EXPECT_EQ(reports.containing("[define_push] P . : ERROR: Maximum Push Level Reached : 32. There must be a "
                                 "problem in your script. Did you forget to [define_pop] ?").size(), 1u);
}

TEST_F(FileParserTest, HeaderLinesCallsAndIndexes) {
    std::string name, rest;
    // The quotes round the file name are removed and the "x" behind them is dropped.
    EXPECT_TRUE(zecFileParser::parseHeaderLine("[SCENE]  \"my file.txt\" x", name, rest));
    EXPECT_EQ(name, "SCENE");
    EXPECT_EQ(rest, "my file.txt");
    EXPECT_FALSE(zecFileParser::parseHeaderLine("SCENE", name, rest));
    // A quote that is never closed is refused rather than treated as fatal.
    EXPECT_FALSE(zecFileParser::parseHeaderLine("[SCENE] \"open", name, rest));
    std::string arguments;
    // The arguments run to the bracket that matches the first one, so the inner pair stays in the
    // text.
    EXPECT_TRUE(zecFileParser::splitCall("f(a, (b))", name, arguments));
    EXPECT_EQ(name, "f");
    EXPECT_EQ(arguments, "a, (b)");
    EXPECT_FALSE(zecFileParser::splitCall("f(a", name, arguments));
    std::string text = "ab(12)";
    // The index is also cut from the text passed in. No bracket gives 0 and an unclosed one gives
    // -1.
    EXPECT_EQ(zecFileParser::extractIndex(text), 12);
    EXPECT_EQ(text, "ab");
    text = "ab";
    EXPECT_EQ(zecFileParser::extractIndex(text), 0);
    text = "ab(1";
    EXPECT_EQ(zecFileParser::extractIndex(text), -1);
}

}  // namespace
}  // namespace test
}  // namespace ZE
