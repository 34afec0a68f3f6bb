/*
 * Checks the pool of translated texts: loading XML files, choosing between the current and the
 * default language, replacing texts while others read them, and deciding whether a pool text may
 * serve as a printf format. Most tests write a small file through StringPoolTest, load it and look
 * texts up by identifier. A lookup tries the current language, then the default one, and at last
 * gives back the identifier itself. The format tests build on this through g_corePool, the
 * process-wide pool behind poolText and poolFormat, which their fixture swaps and restores.
 */
#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <cstdio>
#include <atomic>
#include <string>
#include <thread>

#include "Coeur/Log/zeStringPool.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using test::LogCapture;
using test::RecordingListener;
using test::ScopedTempDir;

class StringPoolTest : public ::testing::Test {
protected:
    // Writes a file into the test's own folder and returns the wide path that load() takes.
    // Writing the same name again in one test replaces the file.
    std::wstring write(const std::string& name, const std::string& xml) {
        test::writeWholeFile(m_dir.file(name), xml);
        return m_dir.wfile(name);
    }
    ScopedTempDir m_dir;
};

// Mixes valid entries with ones the reader must pass over: a repeated id, a label without a value,
// one without an id, a default flag that is no boolean, and a language without a name. English is
// the default and French the current language, and ERR_B exists only in English, so it shows the
// fallback.
const char kFirstFile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- core texts -->
<messagepool>
  <language value="en" default="true">
    <label id="ERR_A" value="English A"/>
    <label id="ERR_B" value="English B"/>
    <label id="ERR_A" value="English A twice"/>
    <label id="ERR_NOVALUE"/>
    <label value="no id"/>
  </language>
  <language value="fr" current="true" default="maybe">
    <label id="ERR_A" value="Fran&#231;ais A"/>
  </language>
  <language default="true"/>
</messagepool>
)";

TEST_F(StringPoolTest, LoadsLanguagesAndFallsBack) {
    LogCapture scoped;
    RecordingListener& listener = scoped.listener;
    zecStringPool pool;
    ASSERT_EQ(pool.load(write("pool.xml", kFirstFile), false), 0);

    // The literal is split after \xa7 because a hex escape takes in every hex digit that follows,
    // and the 'a' of "ais" is one.
    EXPECT_STREQ(pool.getText("ERR_A"), "Fran\xc3\xa7" "ais A");  // current
    EXPECT_STREQ(pool.getText("ERR_B"), "English B");            // default ("maybe" is no boolean)
    const char* missing = "ERR_MISSING";
    // For an unknown id the caller's own pointer comes back, not a copy, so the result lives only
    // as long as the string passed in.
    EXPECT_EQ(pool.getText(missing), missing);  // the very pointer
    EXPECT_EQ(pool.getText("ERR_NOVALUE"), std::string("ERR_NOVALUE"));
    EXPECT_EQ(pool.getTextWide("ERR_B"), L"English B");
    EXPECT_EQ(pool.getTextWide("ERR_A"), L"Fran\u00e7ais A");

    // The language without a value is skipped with a warning naming the file.
    ASSERT_EQ(listener.calls().size(), 1u);
    // One call in all: the labels lacking an id or a value and the repeated id are passed over
    // without a message.
    EXPECT_EQ(listener.calls()[0].level, ZE_LOG_WARNING);
    EXPECT_EQ(listener.calls()[0].message,
              "message Pool " + m_dir.file("pool.xml") + " : invalid language node with no value");

    // The language exists already, so adding it fails and must not replace its labels with an
    // empty table.
    EXPECT_FALSE(pool.addLanguage("en"));
    EXPECT_STREQ(pool.getText("ERR_B"), "English B");  // its table stays
}

TEST_F(StringPoolTest, CurrentWithoutDefaultGivesTheIdentifier) {
    zecStringPool pool;
    ASSERT_EQ(pool.load(write("p.xml", R"(<messagepool><language value="de" current="true" default="false">
        <label id="ERR_A" value="Deutsch A"/></language></messagepool>)"),
                        false),
              0);
    EXPECT_STREQ(pool.getText("ERR_A"), "Deutsch A");
    // German is current but nothing is the default, so a label missing from it has no second place
    // to look and the id comes back.
    EXPECT_STREQ(pool.getText("ERR_B"), "ERR_B");
    // A language must exist before it can be chosen.
    EXPECT_FALSE(pool.setDefaultLanguage("xx"));
    EXPECT_TRUE(pool.setDefaultLanguage("de"));
}

TEST_F(StringPoolTest, SecondFileAddsAndOverwritesOnlyWhenAsked) {
    zecStringPool pool;
    ASSERT_EQ(pool.load(write("first.xml", kFirstFile), false), 0);
    const std::wstring second = write("second.xml", R"(<messagepool>
        <language value="en" default=" true " current="true">
          <label id="ERR_A" value="Second A"/><label id="ERR_C" value="Second C"/>
        </language></messagepool>)");

    ASSERT_EQ(pool.load(second, false), 0);
    // The first file made French current, so the English text shows that the second file's current
    // flag took effect. Without overwriting, ERR_A keeps its old text while the new ERR_C is still
    // added.
    EXPECT_STREQ(pool.getText("ERR_A"), "English A");  // kept, "en" is current now
    EXPECT_STREQ(pool.getText("ERR_C"), "Second C");

    // Takes the pointer before the overwriting load, to test that the old text outlives its
    // replacement.
    const char* before = pool.getText("ERR_A");
    ASSERT_EQ(pool.load(second, true), 0);
    EXPECT_STREQ(pool.getText("ERR_A"), "Second A");
    // A text handed out before stays readable after it was replaced.
    EXPECT_STREQ(before, "English A");
    // Loading the same texts again keeps the same pointers.
    const char* now = pool.getText("ERR_A");
    ASSERT_EQ(pool.load(second, true), 0);
    // A text equal to the stored one does not replace it, so the pointer stays the same.
    EXPECT_EQ(pool.getText("ERR_A"), now);
}

TEST_F(StringPoolTest, LookupsOnAnotherThreadMeetOverwritingLoads) {
    zecStringPool pool;
    ASSERT_EQ(pool.load(write("first.xml", kFirstFile), false), 0);
    // Both files replace the French ERR_A that the reader looks up. Each also adds a label of its
    // own, so the table grows as well while lookups run.
    const std::wstring files[] = {
        write("one.xml", R"(<messagepool><language value="fr"><label id="ERR_A" value="one"/>
            <label id="ERR_N1" value="new"/></language></messagepool>)"),
        write("two.xml", R"(<messagepool><language value="fr"><label id="ERR_A" value="two"/>
            <label id="ERR_N2" value="new"/></language></messagepool>)"),
    };
    std::atomic<bool> done{false};
    std::vector<std::string> bad;
    std::thread reader([&] {
        // Keeps the last 64 pointers and reads them all again in each round, so texts that were
        // replaced several loads ago are still read.
        std::vector<const char*> seen;
        while (!done.load()) {
            const char* text = pool.getText("ERR_A");
            seen.push_back(text);
            if (seen.size() > 64) seen.erase(seen.begin());
            for (const char* old : seen) {
                const std::string value = old;  // every text handed out stays readable
                // The three values allowed are the text from the first file and the two that
                // replace it. `bad` is written by this thread alone and read only after the join,
                // so it needs no lock.
                if (value != "one" && value != "two" && value != "Fran\xc3\xa7" "ais A") bad.push_back(value);
            }
        }
    });
    for (int i = 0; i < 200; ++i) ASSERT_EQ(pool.load(files[i % 2], true), 0);
    // Must come before the join, as the reader loops until it sees the flag.
    done = true;
    reader.join();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(bad.empty()) << bad.front();
    // The last round has i = 199, and 199 % 2 = 1 picks the second file.
    EXPECT_STREQ(pool.getText("ERR_A"), "two");
}

TEST_F(StringPoolTest, AddLabelAndLanguageRules) {
    zecStringPool pool;
    // A label needs an existing language; addLabel does not create one.
    EXPECT_FALSE(pool.addLabel("en", "ERR_A", "A", false));
    EXPECT_FALSE(pool.setCurrentLanguage("en"));
    EXPECT_TRUE(pool.addLanguage("en"));
    EXPECT_TRUE(pool.addLabel("en", "ERR_A", "A", false));
    // Without the overwrite flag a label that exists is refused, and the result tells the caller
    // that nothing changed.
    EXPECT_FALSE(pool.addLabel("en", "ERR_A", "other", false));
    EXPECT_STREQ(pool.getText("ERR_A"), "ERR_A");  // no current or default language yet
    EXPECT_TRUE(pool.setCurrentLanguage("en"));
    EXPECT_STREQ(pool.getText("ERR_A"), "A");
    EXPECT_TRUE(pool.addLabel("en", "ERR_A", "other", true));
    EXPECT_STREQ(pool.getText("ERR_A"), "other");
}

TEST_F(StringPoolTest, LoadFailuresAreLoggedAndLeaveThePool) {
    LogCapture scoped;
    RecordingListener& listener = scoped.listener;
    zecStringPool pool;
    struct Case {
        const char* name;
        const char* xml;  // null: no file
        const char* expectedStart;
    } cases[] = {
        {"absent.xml", nullptr, "Cannot initialize message pool from file "},
        {"broken.xml", "<messagepool><language value=\"en\">", "Cannot initialize message pool from file "},
        {"other.xml", "<pool><language value=\"en\" current=\"true\"/></pool>", "Language file "},
    };
    for (const Case& c : cases) {
        // Cleared at the start of each row, so that entry 0 belongs to this row. After the loop
        // the last row's message is still there for the full comparison below.
        listener.clear();
        const std::wstring path = c.xml ? write(c.name, c.xml) : m_dir.wfile(c.name);
        EXPECT_EQ(pool.load(path, true), -1) << c.name;
        ASSERT_EQ(listener.calls().size(), 1u) << c.name;
        const std::string message = listener.calls()[0].message;
        EXPECT_EQ(listener.calls()[0].level, ZE_LOG_ERROR);
        EXPECT_EQ(message.rfind(c.expectedStart + m_dir.file(c.name), 0), 0u) << message;
    }
    EXPECT_EQ(listener.calls()[0].message, "Language file " + m_dir.file("other.xml") +
                                             " doesn't contain language information, or format is invalid");
    // Two of the files name "en", one cut off before its end and one under the wrong root element.
    // Neither may leave the language behind in the pool.
    EXPECT_FALSE(pool.setCurrentLanguage("en"));
}

// Found by fuzzing: a pool file that ends inside a name was read past its end.
TEST_F(StringPoolTest, FileEndingInsideANameIsADamagedFile) {
    const std::string bytes =
        test::readWholeFile(::ZE::test::fixturesDir() + "/xml/pool-ends-inside-a-name.xml");
    // An empty file would fail to load as well, and the test would then pass without the damaged
    // bytes.
    ASSERT_FALSE(bytes.empty());
    zecStringPool pool;
    EXPECT_EQ(pool.load(write("damaged.xml", bytes), true), -1);
}

TEST_F(StringPoolTest, WindowsLineEndsReadAsNewLines) {
    zecStringPool pool;
    ASSERT_EQ(pool.load(write("crlf.xml", "<messagepool>\r\n<language value=\"en\" current=\"true\">\r\n"
                                          "<label id=\"X\" value=\"a\r\nb\"/>\r\n</language>\r\n"
                                          "</messagepool>\r\n"),
                        false),
              0);
    // The \r\n inside the value becomes a single \n. It stays a line break and is not turned into
    // a space.
    EXPECT_STREQ(pool.getText("X"), "a\nb");
}

TEST_F(StringPoolTest, EmptyPoolFileIsRead) {
    zecStringPool pool;
    // A pool without languages is valid and returns 0, whereas a file with another root element
    // returns -1.
    EXPECT_EQ(pool.load(write("empty.xml", "<messagepool/>"), false), 0);
}

TEST_F(StringPoolTest, ScenarioPathsWithBackslashesAndOtherCaseAreFound) {
    test::writeWholeFile(m_dir.file("Pool.XML"),
                         "<messagepool><language value=\"en\" current=\"true\"><label id=\"X\" value=\"found\"/>"
                         "</language></messagepool>");
    // The path differs from the file on disk in case as well as in its separators, so load() has
    // to resolve both.
    std::wstring path = m_dir.wfile("pool.xml");
    toBackslashes(path);
    zecStringPool pool;
    ASSERT_EQ(pool.load(path, false), 0);
    EXPECT_STREQ(pool.getText("X"), "found");
}

TEST(StringPoolFile, TheShippedCorePoolReadsAndItsFormatsFit) {
    zecStringPool pool;
    ASSERT_EQ(pool.load(utf8ToWide(::ZE::test::sourceDir() + "/resources/msgPoolCoeur.xml"), false), 0);
    for (const char* id : {"WARN_SHAREDMEMINITFAILED", "WARN_SHAREDMEMFCTNOTFOUND", "WARN_SHAREDLIBRARYLOADFAILED",
                           "WARN_SHAREDLIBRARYFCTNOTFOUND", "INF_THREADSTILLRUNNING", "INF_THREADSSTILLRUNNING",
                           "ERR_FAILEDCONVERTUTF8", "ERR_FAILEDCONVERTWIDEFROMUTF8"}) {
        // A missing label gives back its id, so a text that differs from the id shows that the
        // label is in the file.
        EXPECT_STRNE(pool.getText(id), id) << id;
        // Comparing with an empty string holds only for a text without any conversion.
        EXPECT_TRUE(sameConversions(pool.getText(id), "")) << id << ": used as a plain text";
    }
    // This text is a format, and its arguments must be a long in hex and an unsigned number, in
    // that order.
    EXPECT_TRUE(sameConversions(pool.getText("ERR_THREADSTILLRUNNING"), "%#lx %u"));
}

TEST(PoolFormat, SameConversions) {
    // Conversions are compared one by one in order, with flags, width and length: "%d" differs
    // from "%5d" and from "%ld". The text around them does not count, and "%%" is no conversion,
    // so "100%% of %s" matches "%s: 100%%", each having one %s.
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Thread %s ended: %d", "Le fil %s a fini : %d", true},
        {"100%% of %s", "%s: 100%%", true},
        {"%-10s|%5.2f|%lu|%#lx|%lld|%zu", "x%-10sx%5.2fx%lux%#lxx%lldx%zu", true},
        {"no conversion", "", true},
        {"%s %d", "%d %s", false},
        {"%s", "%s %n", false},
        {"%s", "%s%s", false},
        {"%d", "%ld", false},
        {"%s", "%1$s", false},
        {"%*d", "%d", false},
        {"%d", "%5d", false},
        {"%s", "%s %", false},   // a lone '%' at the end
        {"%s", "%s %y", false},  // no conversion letter
        {"%s", "%s %Z", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameConversions(c.a, c.b), c.same) << "\"" << c.a << "\" / \"" << c.b << "\"";
        // Checked in both directions, because the result must not depend on which text comes
        // first.
        EXPECT_EQ(sameConversions(c.b, c.a), c.same) << "\"" << c.b << "\" / \"" << c.a << "\"";
    }
    EXPECT_FALSE(sameConversions(nullptr, ""));
}

// Puts a pool with one fitting and two unfitting formats in the place of the process-wide one.
class PoolFormatTest : public StringPoolTest {
protected:
    void SetUp() override {
        m_pool.addLanguage("en");
        m_pool.setCurrentLanguage("en");
        m_pool.addLabel("en", "ERR_GOOD", "Thread %#lx (%u) is still running", false);
        m_pool.addLabel("en", "ERR_EVIL", "%s %n", false);
        m_pool.addLabel("en", "ERR_SWAPPED", "%u %#lx", false);
        m_saved = g_corePool;
        g_corePool = &m_pool;
    }
    // g_corePool points into this fixture during the test, so it must be restored before m_pool is
    // destroyed.
    void TearDown() override { g_corePool = m_saved; }

    zecStringPool m_pool;
    zecStringPool* m_saved = nullptr;
};

TEST_F(PoolFormatTest, PoolTextIsAFormatOnlyWithTheBuiltinConversions) {
    const char builtin[] = "Thread [handle:%#lx id:%u] still running";
    // The conversions are %#lx and %u in both texts, in the same order, so the pool's wording is
    // taken.
    EXPECT_STREQ(poolFormat("ERR_GOOD", builtin), "Thread %#lx (%u) is still running");
    // The extra %n would write through an argument the caller never passed, so the built-in format
    // is used.
    EXPECT_EQ(poolFormat("ERR_EVIL", "%s"), std::string("%s"));
    // The right conversions in the wrong order are refused too, since each argument would be read
    // as the other's type. The built-in pointer itself comes back.
    EXPECT_EQ(poolFormat("ERR_SWAPPED", builtin), builtin);
    EXPECT_EQ(poolFormat("ERR_MISSING", builtin), builtin);
    // The missing label yields its id, which has no conversions. "plain" has none either, so the
    // two match and the id is used; against the built-in format above, the same id does not match.
    EXPECT_STREQ(poolFormat("ERR_MISSING", "plain"), "ERR_MISSING");
    // poolText makes no comparison, so its result may contain conversions and must not be passed
    // on as a format.
    EXPECT_STREQ(poolText("ERR_GOOD"), "Thread %#lx (%u) is still running");
    // Without a pool poolText falls back to the id and poolFormat to the built-in format. TearDown
    // puts the saved pool back.
    g_corePool = nullptr;
    EXPECT_STREQ(poolText("ERR_GOOD"), "ERR_GOOD");
    EXPECT_EQ(poolFormat("ERR_GOOD", builtin), builtin);
}

}  // namespace
}  // namespace ZE
