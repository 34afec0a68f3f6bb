/*
 * Exercises the string helpers: printf-like formatting, conversion between Latin-1, UTF-8 and wide
 * text, case and slash changes, splitting, wildcards, and the text forms of numbers, booleans and
 * vectors. Many tests walk a table and put each case through the narrow and the wide variant, with
 * latin1ToWide making the wide input, so that both must agree. Outputs often start with stale text
 * to show that a call replaces them. The wide texts hold one code point in each wchar_t, which
 * needs a 32-bit wchar_t.
 */
#include "Coeur/Base/zeString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "Coeur/Log/zeLogManager.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

// Formatting errors come from conversions the C locale refuses (a non-ASCII wide
// character printed narrow, a non-ASCII byte printed wide).
class CLocale {
public:
    // With a null pointer setlocale only reports the current locale. The member is initialised
    // before the body runs, so the old name is saved before "C" replaces it.
    CLocale() : m_saved(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, "C"); }
    // Restoring in the destructor also covers a test that leaves early, so later tests do not
    // inherit the C locale.
    ~CLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }

private:
    // A copy, because a later setlocale call may overwrite the text its earlier result points to.
    std::string m_saved;
};

// Tests on this fixture read log.listener, whose calls() gives the message and level of each
// logged text.
class StringLogTest : public test::LoggedTest {};

// ---- formatting ----

TEST(StringFormat, SprintfReportsCutTexts) {
    // The buffers hold 8 characters, so 7 and the terminator fit. "abcdefg" returns 7, while
    // "abcdefgh" returns -1 and leaves its first 7 characters; plain snprintf would return 8
    // there.
    struct Case {
        const char* text;
        int result;
        const char* buffer;
    } cases[] = {
        {"", 0, ""}, {"abc", 3, "abc"}, {"abcdefg", 7, "abcdefg"}, {"abcdefgh", -1, "abcdefg"}, {"abcdefghijk", -1, "abcdefg"},
    };
    for (const Case& c : cases) {
        char narrow[8];
        // Filled with '#' so that a missing terminator would show in the comparison.
        std::fill(std::begin(narrow), std::end(narrow), '#');
        EXPECT_EQ(zeSprintf(narrow, sizeof narrow, "%s", c.text), c.result) << c.text;
        EXPECT_STREQ(narrow, c.buffer) << c.text;

        wchar_t wide[8];
        std::fill(std::begin(wide), std::end(wide), L'#');
        std::wstring wideText = latin1ToWide(c.text);
        // The size of a wide buffer counts characters, not bytes, so sizeof would be wrong here.
        EXPECT_EQ(zeSprintfWide(wide, 8, L"%ls", wideText.c_str()), c.result) << c.text;
        EXPECT_EQ(std::wstring(wide), latin1ToWide(c.buffer)) << c.text;
    }
}

TEST(StringFormat, FormattingErrorsGiveTheFailureText) {
    CLocale locale;
    char narrow[64];
    // 20 is the length of the failure text. A formatting error thus returns a positive count like
    // a success does, and a caller cannot tell it by the sign.
    EXPECT_EQ(zeSprintf(narrow, sizeof narrow, "%ls", L"\u20ac"), 20);
    EXPECT_STREQ(narrow, "zeSprintf failed ...");
    char small[10];
    // The failure text needs 21 characters with its terminator. In a buffer of 10 it is not cut
    // but left out, giving an empty string and 0.
    EXPECT_EQ(zeSprintf(small, sizeof small, "%ls", L"\u20ac"), 0);
    EXPECT_STREQ(small, "");

    wchar_t wide[64];
    // In a wide format %s takes narrow text and converts it, so here the byte 0xE9 is what fails.
    EXPECT_EQ(zeSprintfWide(wide, 64, L"%s", "\xe9"), 20);
    EXPECT_EQ(std::wstring(wide), L"zeSprintf failed ...");
    wchar_t wideSmall[10];
    EXPECT_EQ(zeSprintfWide(wideSmall, 10, L"%s", "\xe9"), 0);
    EXPECT_EQ(std::wstring(wideSmall), L"");

    std::string out;
    EXPECT_EQ(formatString(out, "%ls", L"\u20ac"), 20);
    EXPECT_EQ(out, "zeSprintf failed ...");
    std::wstring wideOut;
    EXPECT_EQ(formatStringWide(wideOut, L"%s", "\xe9"), 20);
    EXPECT_EQ(wideOut, L"zeSprintf failed ...");
}

TEST(StringFormat, FormatStringGrowsToAnyLength) {
    // Lengths on both sides of 2048 and 4096, then far beyond; length 0 must empty the string and
    // not leave "old" in it.
    for (size_t length : {0, 1, 2047, 2048, 4095, 4096, 5000, 100000}) {
        std::string text(length, 'x');
        std::string out = "old";
        EXPECT_EQ(formatString(out, "%s", text.c_str()), static_cast<int>(length));
        EXPECT_EQ(out, text);

        std::wstring wideText(length, L'y');
        std::wstring wideOut = L"old";
        EXPECT_EQ(formatStringWide(wideOut, L"%ls", wideText.c_str()), static_cast<int>(length));
        EXPECT_EQ(wideOut, wideText);
    }
}

TEST(StringFormat, RetriesReadTheArgumentsAgain) {
    std::string big(5000, 'a');
    std::string out;
    // A va_list that has been read cannot be read again, so a second formatting pass needs a fresh
    // copy; a stale one would garble the fields. The 12 characters besides big are "42|" (3),
    // "|end|" (5) and "1.50" (4).
    ASSERT_EQ(formatString(out, "%d|%s|%s|%.2f", 42, big.c_str(), "end", 1.5), 5000 + 12);
    EXPECT_EQ(out, "42|" + big + "|end|1.50");

    std::wstring wideBig(5000, L'b');
    std::wstring wideOut;
    // Six characters besides wideBig: "7|" and "|end". The format mixes wide (%ls) and narrow (%s)
    // arguments.
    ASSERT_EQ(formatStringWide(wideOut, L"%d|%ls|%s", 7, wideBig.c_str(), "end"), 5000 + 6);
    EXPECT_EQ(wideOut, L"7|" + wideBig + L"|end");
}

// ---- conversions ----

TEST(StringConvert, Latin1MapsBytesToTheFirst256Characters) {
    std::string allBytes;
    for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
    std::wstring wide = latin1ToWide(allBytes);
    ASSERT_EQ(wide.size(), 256u);
    // Where char is signed, a plain cast would turn byte 0xE9 into a negative value; the
    // conversion must give 0xE9 itself.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(static_cast<int>(wide[b]), b);
    EXPECT_EQ(wideToLatin1(wide), allBytes);
    EXPECT_EQ(latin1ToWide("caf\xe9"), L"caf\u00e9");
    // Each character above 0xFF becomes one '?', also U+0100, the first that does not fit in a
    // byte.
    EXPECT_EQ(wideToLatin1(L"a\u20acb\u0100\U0001F600"), "a?b??");
}

// The one decoder behind utf8ToWide, sanitizeAnsiString and the file layer's names.
TEST_F(StringLogTest, DecodeUtf8AcceptsOnlyWellFormedSequences) {
    // The cases sit on both sides of each limit. For instance ED 9F BF decodes as 0xD000 + 0x7C0 +
    // 0x3F = U+D7FF and is accepted, while the next sequence, ED A0 80, would be U+D800, a
    // surrogate, and is refused. Texts with a zero byte give their length, since a plain literal
    // would end there.
    struct Case {
        const char* what;
        std::string utf8;
        bool valid;
        std::wstring wide;  // when valid
    } cases[] = {
        {"empty", "", true, L""},
        {"ascii with a zero byte", std::string("a\0b", 3), true, std::wstring(L"a\0b", 3)},
        {"smallest two-byte", "\xc2\x80", true, L"\u0080"},
        {"largest two-byte", "\xdf\xbf", true, L"\u07ff"},
        {"smallest three-byte", "\xe0\xa0\x80", true, L"\u0800"},
        {"last before the surrogates", "\xed\x9f\xbf", true, L"\ud7ff"},
        {"first after the surrogates", "\xee\x80\x80", true, L"\ue000"},
        {"smallest four-byte", "\xf0\x90\x80\x80", true, L"\U00010000"},
        {"largest code point", "\xf4\x8f\xbf\xbf", true, L"\U0010FFFF"},
        {"mixed text", "caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80", true, L"caf\u00e9 \u20ac\U0001F600"},
        {"overlong two-byte NUL", "\xc0\x80", false, L""},
        {"overlong two-byte '/'", "\xc1\xaf", false, L""},
        {"overlong three-byte", "\xe0\x9f\xbf", false, L""},
        {"overlong four-byte", "\xf0\x8f\xbf\xbf", false, L""},
        {"truncated two-byte", "a\xc3", false, L""},
        {"truncated three-byte", "\xe2\x82", false, L""},
        {"truncated four-byte", "\xf0\x9f\x98", false, L""},
        {"lead before ascii", "\xc3(", false, L""},
        {"lead before another lead", "\xe2\xc3\xa9", false, L""},
        {"lone continuation", "\x80", false, L""},
        {"continuation after a whole sequence", "\xc3\xa9\xa9", false, L""},
        {"high surrogate", "\xed\xa0\x80", false, L""},
        {"low surrogate", "\xed\xbf\xbf", false, L""},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false, L""},
        {"five-byte lead", "\xf8\x88\x80\x80\x80", false, L""},
        {"byte 0xFE", "\xfe", false, L""},
        {"byte 0xFF", "\xff", false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring wide = L"old";
        EXPECT_EQ(decodeUtf8(c.utf8, wide), c.valid);
        // A refused text leaves the output empty: neither "old" nor the part decoded before the
        // error stays.
        EXPECT_EQ(wide, c.wide);
        // The fallback reads the whole text as Latin-1, not just the bad part: "a\xc3" becomes 'a'
        // and U+00C3.
        EXPECT_EQ(utf8OrLatin1ToWide(c.utf8), c.valid ? c.wide : latin1ToWide(c.utf8));
    }
    EXPECT_TRUE(log.listener.calls().empty()) << "the decoder logs nothing";
}

TEST_F(StringLogTest, EncodeUtf8ReplacesWhatIsNoScalarValue) {
    std::string utf8 = "old";
    EXPECT_TRUE(encodeUtf8(L"caf\u00e9 \U0010FFFF", utf8));
    EXPECT_EQ(utf8, "caf\xc3\xa9 \xf4\x8f\xbf\xbf");
    // Each unencodable character is replaced by U+FFFD (EF BF BD). The result is false, yet the
    // output holds the full replaced text, unlike wideToUtf8, which gives an empty string.
    EXPECT_FALSE(encodeUtf8(std::wstring(L"a") + wchar_t(0xD800) + wchar_t(0x110000), utf8));
    EXPECT_EQ(utf8, "a\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_TRUE(log.listener.calls().empty()) << "the encoder logs nothing";
}

TEST_F(StringLogTest, Utf8RoundTrips) {
    // One literal is split after \x87 because a hex escape takes in all hex digits that follow,
    // and the next letter, 'a', is one.
    struct Case {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {L"plain ascii", "plain ascii"},
        {L"\u00c7a co\u00fbte 5 \u20ac", "\xc3\x87" "a co\xc3\xbbte 5 \xe2\x82\xac"},
        {L"\u007f\u0080\u07ff\u0800", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80"},
        {L"\ud7ff\ue000\uffff", "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"},
        {L"\U0001F600\U0010FFFF", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(utf8ToWide(c.utf8), c.wide);
    }
    EXPECT_TRUE(log.listener.calls().empty()) << "an empty or valid text logs nothing";
}

// An empty result alone does not mean failure, as an empty input gives it too; the log entry makes
// the difference.
TEST_F(StringLogTest, InvalidUtf8IsLoggedAndGivesEmpty) {
    const std::string invalid[] = {
        "\x80",              // continuation byte without a lead
        "ab\xc3",            // cut sequence
        "\xc3(",             // lead followed by a non-continuation
        "\xc0\xaf",          // overlong '/'
        "\xe0\x80\xaf",      // overlong '/'
        "\xed\xa0\x80",      // surrogate U+D800
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\xf8\x88\x80\x80\x80",
        "\xff",
    };
    for (const std::string& text : invalid) {
        // Cleared for each text, so that the count of 1 below belongs to this conversion alone.
        log.listener.clear();
        EXPECT_EQ(utf8ToWide(text), L"") << text;
        ASSERT_EQ(log.listener.calls().size(), 1u) << text;
        // The message carries the refused bytes as they came, so the log itself may hold invalid
        // UTF-8.
        EXPECT_EQ(log.listener.calls()[0].message, "ERR_FAILEDCONVERTWIDEFROMUTF8: " + text);
        EXPECT_EQ(log.listener.calls()[0].level, ZE_LOG_ERROR);
    }
}

TEST_F(StringLogTest, UnencodableWideTextIsLoggedAndGivesEmpty) {
    struct Case {
        std::wstring wide;
        // The message cannot hold the text as it was, so each bad character is shown as U+FFFD,
        // the same form that encodeUtf8 gives.
        std::string shown;
    } cases[] = {
        {std::wstring(L"a") + wchar_t(0xD800), "a\xef\xbf\xbd"},
        {std::wstring(1, wchar_t(0xDFFF)) + L"\u00e9", "\xef\xbf\xbd\xc3\xa9"},
        {std::wstring(1, wchar_t(0x110000)), "\xef\xbf\xbd"},
        {std::wstring(1, wchar_t(-1)), "\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        log.listener.clear();
        EXPECT_EQ(wideToUtf8(c.wide), "");
        ASSERT_EQ(log.listener.calls().size(), 1u);
        EXPECT_EQ(log.listener.calls()[0].message, "ERR_FAILEDCONVERTUTF8: " + c.shown);
    }
}

// Text that is not valid UTF-8 is taken as Latin-1: in "Cam\xe9ra" the byte E9 would lead a
// three-byte sequence, but 'r' is no continuation. Accented letters then lose their marks, and
// what has no ASCII base is dropped, not replaced by '?', so a '?' in the result was in the input.
TEST(StringConvert, SanitizeKeepsAsciiAndBaseLetters) {
    struct Case {
        std::string text;
        std::string ascii;
    } cases[] = {
        {"Logitech HD Webcam C270", "Logitech HD Webcam C270"},
        {"Cam\xc3\xa9ra int\xc3\xa9gr\xc3\xa9" "e", "Camera integree"},   // UTF-8
        {"Cam\xe9ra int\xe9gr\xe9" "e", "Camera integree"},               // Latin-1
        {"e\xcc\x81t\xc3\xa9", "ete"},                                     // already decomposed
        {"\xc5\x81\xc3\xb3" "d\xc5\xba", "odz"},                            // Ł has no base letter
        {"Stra\xc3\x9f" "e \xc3\x86 \xc3\x98", "Strae  "},                  // ß, Æ, Ø dropped
        {"What? \xe2\x82\xac" "5", "What? 5"},                              // genuine '?' kept
        {"\xe6\x97\xa5\xe6\x9c\xac USB", " USB"},
        {"\xff", "y"},                                                      // not UTF-8: ÿ
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        sanitizeAnsiString(text);
        EXPECT_EQ(text, c.ascii) << c.text;
    }
}

TEST(StringConvert, SanitizeAgreesWithCanonicalDecomposition) {
    // Every printable character of U+0020..U+017F, checked against Python's NFD.
    std::wstring all;
    for (wchar_t c = 0x20; c < 0x180; ++c) {
        // Leaves out U+007F to U+009F, the delete and control characters. The Python script below
        // has the same limits; change both together, or the texts will differ.
        if (c < 0x7F || c >= 0xA0) all += c;
    }
    std::string text = wideToUtf8(all);
    sanitizeAnsiString(text);

    // Python gets the expected text on its own: it decomposes each character and keeps the code
    // points below 128. The test needs python3 on the path.
    test::CommandResult python = test::runCommand(
        "python3 -c \"import sys, unicodedata; "
        "s = ''.join(chr(c) for c in range(0x20, 0x180) if c < 0x7f or c >= 0xa0); "
        "sys.stdout.write(''.join(c for c in unicodedata.normalize('NFD', s) if ord(c) < 128))\"");
    ASSERT_EQ(python.exitCode, 0) << python.output;
    EXPECT_EQ(text, python.output);
}

// ---- case and structure ----

TEST(StringCase, OnlyAsciiLettersChange) {
    // The signs '@', '[', '`' and '{' are the ASCII neighbours of 'A', 'Z', 'a' and 'z', so a
    // range check that is off by one would change them. The bytes above 0x7F must stay, or UTF-8
    // text would break.
    std::string narrow = "Ab-Z\xc3\x89\xe9z@[`{";
    toLowerCase(narrow);
    EXPECT_EQ(narrow, "ab-z\xc3\x89\xe9z@[`{");
    toUpperCase(narrow);
    EXPECT_EQ(narrow, "AB-Z\xc3\x89\xe9Z@[`{");

    std::wstring wide = L"Ab\u00e9\u00c9z";
    toLowerCaseWide(wide);
    EXPECT_EQ(wide, L"ab\u00e9\u00c9z");
    toUpperCaseWide(wide);
    EXPECT_EQ(wide, L"AB\u00e9\u00c9Z");

    std::wstring path = L"C:\\dir/sub\\file/";
    toBackslashes(path);
    EXPECT_EQ(path, L"C:\\dir\\sub\\file\\");
    toForwardSlashes(path);
    EXPECT_EQ(path, L"C:/dir/sub/file/");
}

TEST(StringSplit, FirstToken) {
    // Without skip, just one separator is used up: "  ab  cd" gives an empty head and the tail "
    // ab  cd". With skip, the leading run and the run after the token both go, giving "ab" and
    // "cd".
    struct Case {
        const char* source;
        char separator;
        bool skip;
        bool withTail;
        const char* head;
        // With skip on and no token in the source, the tail is not written and stays "keep". A
        // token without a separator after it does empty the tail, as in "abc".
        const char* tail;  // the tail starts as "keep"
    } cases[] = {
        {"  ab  cd", ' ', true, true, "ab", "cd"},
        {"  ab  cd", ' ', false, true, "", " ab  cd"},
        {"ab cd ef", ' ', true, true, "ab", "cd ef"},
        {"abc", ' ', true, true, "abc", ""},
        {"ab   ", ' ', true, true, "ab", ""},
        {"ab   ", ' ', false, true, "ab", "  "},
        {"   ", ' ', true, true, "", "keep"},
        {"", ' ', true, true, "", "keep"},
        {"", ' ', false, true, "", ""},
        {"a,,b", ',', false, true, "a", ",b"},
        {"a,,b", ',', true, true, "a", "b"},
        {"x y z", ' ', false, false, "x", "keep"},
        {"  x y", ' ', true, false, "x", "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("source '") + c.source + "' skip " + (c.skip ? "on" : "off"));
        std::string head = "old", tail = "keep";
        // A null tail pointer is allowed and means that the caller does not want the rest.
        splitFirstToken(c.source, head, c.withTail ? &tail : nullptr, c.separator, c.skip);
        EXPECT_EQ(head, c.head);
        EXPECT_EQ(tail, c.tail);

        std::wstring wideHead = L"old", wideTail = L"keep";
        splitFirstTokenWide(latin1ToWide(c.source), wideHead, c.withTail ? &wideTail : nullptr,
                            static_cast<wchar_t>(c.separator), c.skip);
        EXPECT_EQ(wideHead, latin1ToWide(c.head));
        EXPECT_EQ(wideTail, latin1ToWide(c.tail));

        // The source may be the head itself.
        std::string same = c.source;
        tail = "keep";
        // With source and head the same string, writing the head destroys the source, so the tail
        // must be taken from the source before that.
        splitFirstToken(same, same, c.withTail ? &tail : nullptr, c.separator, c.skip);
        EXPECT_EQ(same, c.head);
        EXPECT_EQ(tail, c.tail);
    }
}

TEST(StringSplit, SplitStringSkipsEmptyPiecesButTheLast) {
    // Empty pieces between separators are dropped, but whatever follows the last separator is kept
    // even when empty. So "a,,b," gives "a", "b" and "", and an empty source gives one empty
    // piece, not none.
    struct Case {
        const char* source;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,,b,", {"a", "b", ""}},
        {"", {""}},
        {"abc", {"abc"}},
        {",a", {"a"}},
        {",,", {""}},
        {"a,b", {"a", "b"}},
    };
    for (const Case& c : cases) {
        // The stale entry must vanish: the pieces replace the vector's content and are not added
        // to it.
        std::vector<std::string> out = {"stale"};
        splitString(out, c.source, ',');
        EXPECT_EQ(out, c.pieces) << c.source;
    }
}

TEST(StringSplit, ReadLineKeepsLineEndsAndReadsLongLines) {
    std::string longLine(10000, 'L');
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::string content = "one\ntwo\r\n\n" + longLine + "\nlast";
    std::fwrite(content.data(), 1, content.size(), file);
    // A stream needs a repositioning call between writing and reading, and the reading must start
    // at the first byte.
    std::rewind(file);

    std::string line;
    const char* expected[] = {"one\n", "two\r\n", "\n"};
    for (const char* e : expected) {
        // The 4 does not limit the length of a line: "two\r\n" has five characters and still comes
        // back whole, as does the line of 10000 below.
        ASSERT_NE(readLine(line, file, 4), nullptr);
        EXPECT_EQ(line, e);
    }
    ASSERT_NE(readLine(line, file, 4), nullptr);
    EXPECT_EQ(line, longLine + "\n");
    // A last line without a line end is still returned; only the call after it gives null.
    const char* last = readLine(line, file, 4);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last, "last");
    EXPECT_EQ(readLine(line, file, 4), nullptr);
    std::fclose(file);
}

// ---- wildcards ----

// The meaning of a pattern, written as plainly as possible.
bool referenceMatch(const char* text, const char* pattern) {
    if (*pattern == '\0') return *text == '\0';
    // A star either matches nothing, and the pattern moves on, or takes one character and stays.
    // For "ab" and "*b" the first way fails on 'a'; taking 'a' leaves "b" against "*b", which
    // matches.
    if (*pattern == '*') return referenceMatch(text, pattern + 1) || (*text && referenceMatch(text + 1, pattern));
    // Comes after the star check, so that "*" matches an empty text while "?" does not.
    if (*text == '\0') return false;
    return (*pattern == '?' || *pattern == *text) && referenceMatch(text + 1, pattern + 1);
}

// Lists the words by length, starting with the empty one. Each pass appends each letter to the
// words of the previous length, which lie from begin up to end.
void allWords(const std::string& alphabet, size_t maxLength, std::vector<std::string>& out) {
    out.assign(1, std::string());
    for (size_t begin = 0, length = 1; length <= maxLength; ++length) {
        // Taken before the inner loop, because push_back moves out.size() while the words are
        // being extended.
        size_t end = out.size();
        for (size_t i = begin; i < end; ++i)
            for (char c : alphabet) out.push_back(out[i] + c);
        begin = end;
    }
}

TEST(StringWildcard, Table) {
    // In "xaab" with "*ab" the first 'a' is followed by another 'a', so the matcher must go back
    // and let the star take one character more.
    struct Case {
        const char* text;
        const char* pattern;
        bool exact;
        bool noCase;
    } cases[] = {
        {"file.lua", "*.lua", true, true},
        {"a.lua.bak", "*.lua", false, false},
        {"a.lua.bak", "*.lua*", true, true},
        {"ab", "*ab", true, true},
        {"xaab", "*ab", true, true},
        {"model..obj", "*.obj", true, true},
        {"MODEL.OBJ", "*.obj", false, true},
        {"a", "a*", true, true},
        {"ABC", "a?c", false, true},
        {"abc", "a?c", true, true},
        {"ac", "a?c", false, false},
        {"mat_red_01", "mat_*_0?", true, true},
        {"", "", true, true},
        {"", "*", true, true},
        {"", "?", false, false},
        {"a", "", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchWildcard(c.text, c.pattern), c.exact) << c.text << " ~ " << c.pattern;
        EXPECT_EQ(matchWildcardNoCase(c.text, c.pattern), c.noCase) << c.text << " ~ " << c.pattern;
        EXPECT_EQ(matchWildcardWide(latin1ToWide(c.text), latin1ToWide(c.pattern)), c.exact);
        EXPECT_EQ(matchWildcardNoCaseWide(latin1ToWide(c.text), latin1ToWide(c.pattern)), c.noCase);
    }
}

TEST(StringWildcard, AgreesWithTheReferenceOnAllShortWords) {
    std::vector<std::string> texts, patterns;
    // Gives 1 + 2 + 4 + ... + 64 = 127 texts; the patterns below number 1 + 4 + 16 + 64 + 256 =
    // 341. The reference tries all ways of a star, so its cost grows fast with longer words.
    allWords("ab", 6, texts);
    allWords("ab?*", 4, patterns);
    for (const std::string& pattern : patterns) {
        for (const std::string& text : texts) {
            ASSERT_EQ(matchWildcard(text, pattern), referenceMatch(text.c_str(), pattern.c_str()))
                << "'" << text << "' ~ '" << pattern << "'";
        }
    }
}

// ---- textual forms ----

TEST(StringForms, ParseBool) {
    // Only spaces around the word are ignored, not tabs, and the word must be in lower case. The
    // result is 0 for success and -1 for failure.
    struct Case {
        const char* text;
        int result;
        bool value;  // starts as the opposite of what a success would store
    } cases[] = {
        {"true", 0, true},     {"  true  ", 0, true},  {"false", 0, false}, {" false", 0, false},
        {"True", -1, false},   {"TRUE", -1, false},    {"", -1, false},     {"   ", -1, false},
        {"true\t", -1, false}, {"tru e", -1, false},   {"1", -1, false},    {"truex", -1, false},
    };
    for (const Case& c : cases) {
        bool value = !c.value;
        EXPECT_EQ(parseBool(c.text, value), c.result) << c.text;
        // After a failure the variable must still hold its starting value, so a caller can set a
        // default beforehand.
        EXPECT_EQ(value, c.result == 0 ? c.value : !c.value) << c.text;
    }
    bool value = false;
    EXPECT_EQ(parseBool(boolToString(true), value), 0);
    EXPECT_TRUE(value);
    EXPECT_EQ(parseBool(boolToString(false), value), 0);
    EXPECT_FALSE(value);
}

TEST(StringForms, NumberLists) {
    std::string text;
    const float floats[] = {1.5f, -2.0f, 0.0f};
    EXPECT_TRUE(floatsToString(text, floats, 3));
    EXPECT_EQ(text, "1.500000 -2.000000 0.000000");
    // A count of 0 is a success and empties the text left by the previous call.
    EXPECT_TRUE(floatsToString(text, floats, 0));
    EXPECT_EQ(text, "");

    const double doubles[] = {0.25, 123456.789};
    EXPECT_TRUE(doublesToString(text, doubles, 2));
    EXPECT_EQ(text, "0.250000 123456.789000");
    double back[2] = {0, 0};
    // The values come back because neither has more than the six decimals that the text keeps.
    EXPECT_TRUE(parseDoubles(text, back, 2));
    EXPECT_DOUBLE_EQ(back[0], 0.25);
    EXPECT_DOUBLE_EQ(back[1], 123456.789);

    const double huge[] = {1.0, 1e300};  // 301 digits do not fit the 256-byte field
    // One number that does not fit fails the whole call, although 1.0 before it would fit.
    EXPECT_FALSE(doublesToString(text, huge, 2));
}

// Spaces separate the numbers and a comma does not, so "1,2" stops after the 1. Text after the
// wanted count is ignored, and asking for 0 numbers succeeds even on an empty text.
TEST(StringForms, ParseNumberLists) {
    struct Case {
        const char* text;
        int count;
        bool result;
        std::vector<float> values;  // the elements read
    } cases[] = {
        {"1.5 -2 3", 3, true, {1.5f, -2.0f, 3.0f}},
        {"1.5 -2 3 4", 3, true, {1.5f, -2.0f, 3.0f}},
        {"  1  2", 2, true, {1.0f, 2.0f}},
        {"1 2", 3, false, {1.0f, 2.0f}},
        {"1 x", 2, false, {1.0f}},
        {"1,2", 2, false, {1.0f}},
        {"", 1, false, {}},
        {"", 0, true, {}},
    };
    for (const Case& c : cases) {
        float out[4] = {9, 9, 9, 9};
        EXPECT_EQ(parseFloats(c.text, out, c.count), c.result) << c.text;
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.values[i]) << c.text;
        // The 9s show that a failed call stores what it read before the error and leaves the later
        // elements alone.
        for (size_t i = c.values.size(); i < 4; ++i) EXPECT_EQ(out[i], 9.0f) << c.text;
    }
}

TEST(StringForms, Vectors) {
    EXPECT_EQ(vector4dToString(1, 2, 3, 4), "{1.000000, 2.000000, 3.000000, 4.000000}");
    EXPECT_EQ(vector4fToString(0.5f, -1.25f, 0, 1e6f), "{0.500000, -1.250000, 0.000000, 1000000.000000}");

    // The braces may be missing, but there must be exactly four numbers; three, five or an empty
    // place are refused.
    struct Case {
        const char* text;
        bool four;
        float values[4];
    } cases[] = {
        {"{1,2,3,4}", true, {1, 2, 3, 4}},
        {" { 1.5 , -2 , 3 , 4e1 } ", true, {1.5f, -2, 3, 40}},
        {"{1.000000, 2.000000, 3.000000, 4.000000}", true, {1, 2, 3, 4}},
        {"1,2,3,4", true, {1, 2, 3, 4}},
        {"{1, 2, 3}", false, {}},
        {"{1,2,3,4,5}", false, {}},
        {"{1,,2,3}", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        float f[4] = {7, 7, 7, 7};
        double d[4] = {7, 7, 7, 7};
        parseVector4f(c.text, f);
        parseVector4d(c.text, d);
        for (int i = 0; i < 4; ++i) {
            // The two parsers differ on a refused text: parseVector4f leaves the caller's values,
            // here 7, while parseVector4d sets all four to 0.
            EXPECT_FLOAT_EQ(f[i], c.four ? c.values[i] : 7.0f) << c.text;
            EXPECT_DOUBLE_EQ(d[i], c.four ? c.values[i] : 0.0) << c.text;
        }
    }
}

TEST(StringForms, UniqueNamesCountUp) {
    // Checks that a name is the prefix, eight lower-case hex digits and the suffix, and returns
    // the number in the digits. It uses EXPECT and not ASSERT, since ASSERT can only be used in a
    // function that returns void.
    auto counterOf = [](const std::string& name, const std::string& prefix, const std::string& suffix) {
        EXPECT_EQ(name.size(), prefix.size() + 8 + suffix.size()) << name;
        EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
        EXPECT_EQ(name.compare(name.size() - suffix.size(), suffix.size(), suffix), 0) << name;
        std::string digits = name.substr(prefix.size(), 8);
        EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
        return std::stoul(digits, nullptr, 16);
    };
    // Separate statements fix the order of the calls. Only the differences are checked, because
    // other tests in the process may have taken names before.
    unsigned long first = counterOf(makeUniqueName("Node", "_mesh"), "Node", "_mesh");
    unsigned long second = counterOf(makeUniqueName("Node", "_mesh"), "Node", "_mesh");
    unsigned long third = counterOf(makeUniqueName("", ""), "", "");
    EXPECT_EQ(second, first + 1);
    // One counter serves all names: a different prefix and suffix do not start again from 0.
    EXPECT_EQ(third, first + 2);
}

TEST(StringFormsDeathTest, FirstUniqueNamesOfAProcess) {
    // The threadsafe style runs the statement in a freshly started copy of this program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The counter starts at 0 only in a new process, hence the child. It reports through its exit
    // code, which is 0 if both names are right.
    EXPECT_EXIT(
        {
            bool first = makeUniqueName("Node", "_mesh") == "Node00000000_mesh";
            bool second = makeUniqueName("Node", "_mesh") == "Node00000001_mesh";
            std::exit(first && second ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ZE
