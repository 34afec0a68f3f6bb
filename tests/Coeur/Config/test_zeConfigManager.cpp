// The manager's file under a root path, the parser's navigation and the
// extension map.
#include "Coeur/Config/zeConfigManager.h"

#include "Coeur/Error/zeFatalError.h"
#include "zeConfigTestSupport.h"

namespace ZE {
namespace test {
namespace {

// Tests whole configuration files handled by the manager, then the parser beneath it. The fixture
// registers a test section with the manager, and files are read and written under a root path such
// as "ZE/KelvraDOZ", whose parts are nested elements with the sections inside the last one. A load
// first finds that root, then resets the sections and fills them from their elements. The parser
// tests at the end need no manager and show how elements are picked by index, by position and by
// depth.
class ConfigManagerTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        section = new TestSection(binder);
        ASSERT_TRUE(configManager()->addSection(section));
    }
    std::wstring write(const std::string& name, const std::string& text) {
        writeWholeFile(dir.file(name), text);
        return dir.wfile(name);
    }

    TestBinder binder;
    TestSection* section = nullptr;  // owned by the manager
};

TEST_F(ConfigManagerTest, SaveAndLoadUnderTheTrackerRootRestoreEveryKey) {
    TestValues& v = section->values;
    v.number = 11; v.real = -2.75f; v.precise = 123.456789012; v.text = "x"; v.wide = L"y"; v.flag = false;
    v.ulong = 1; v.uint = 2; v.choice = 2; v.fvec[1] = 8; v.dvec[0] = 0.5; v.array[2] = 3; v.ranged = 2;
    zesCameraBaseParameters& camera =
        static_cast<zecCameraBaseConfig*>(configManager()->findSection("CAMERABASE"))->parameters();
    camera.model = 3; camera.fx = 700.5; camera.dedistortion = true;
    pathManager()->setPath("ZEPATH_BASEPATH", L"/tmp/base");
    // v and camera refer to the live sections, so the expected values must be copied before the
    // reset overwrites them.
    const TestValues saved = v;
    const zesCameraBaseParameters savedCamera = camera;

    ASSERT_TRUE(configManager()->saveFile(wfile("all.xml"), "ZE/KelvraDOZ"));
    EXPECT_EQ(python(dir.file("all.xml"), "print(root.tag, [c.tag for c in root], [c.tag for c in root[0]])\n"),
              "ZE ['KelvraDOZ'] ['PATH', 'CAMERABASE', 'TESTSECTION']\n");

    configManager()->resetSections();
    // Proves that the reset took effect, so the values checked below can only come from the file.
    ASSERT_EQ(v.number, 7);
    ASSERT_TRUE(configManager()->loadFile(wfile("all.xml"), "ZE/KelvraDOZ"));
    EXPECT_EQ(v.number, saved.number);
    EXPECT_EQ(v.real, saved.real);
    // Eight decimals are written: 123.456789012 becomes 123.45678901, which is 2e-9 off and within
    // the tolerance.
    EXPECT_NEAR(v.precise, saved.precise, 1e-8);
    EXPECT_EQ(v.text, saved.text);
    EXPECT_EQ(v.wide, saved.wide);
    EXPECT_EQ(v.flag, saved.flag);
    EXPECT_EQ(v.ulong, saved.ulong);
    EXPECT_EQ(v.uint, saved.uint);
    EXPECT_EQ(v.choice, saved.choice);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v.fvec[i], saved.fvec[i]);
        EXPECT_EQ(v.dvec[i], saved.dvec[i]);
        EXPECT_EQ(v.array[i], saved.array[i]);
    }
    EXPECT_EQ(v.ranged, saved.ranged);
    EXPECT_FALSE(camera.differs(savedCamera));
    // Checked by itself, since the comparison of camera sections does not notice this flag.
    EXPECT_TRUE(camera.dedistortion);
    // The path was set without the final slash and comes back with one.
    EXPECT_EQ(pathManager()->getPath("ZEPATH_BASEPATH"), L"/tmp/base/");
    EXPECT_FALSE(configManager()->loadFile(wfile("all.xml"), "ZE/Other"));
}

TEST_F(ConfigManagerTest, KeysAbsentFromTheFileHoldTheirDefaults) {
    section->values.number = 100;
    section->values.text = "changed";
    ASSERT_TRUE(configManager()->loadFile(
        write("part.xml", "<ZE><KelvraDOZ><TESTSECTION><REAL>9</REAL></TESTSECTION></KelvraDOZ></ZE>"),
        "ZE/KelvraDOZ"));
    EXPECT_EQ(section->values.real, 9.0f);
    EXPECT_EQ(section->values.number, 7);
    EXPECT_EQ(section->values.text, "hello world");
}

TEST_F(ConfigManagerTest, MissingRootTouchesNoSection) {
    section->values.number = 100;
    // The file has ZE but not the second part of the path. The load fails before any reset, so the
    // 100 set above survives.
    EXPECT_FALSE(configManager()->loadFile(write("r.xml", "<ZE><TESTSECTION/></ZE>"), "ZE/KelvraDOZ"));
    EXPECT_EQ(section->values.number, 100);
}

TEST_F(ConfigManagerTest, SecondElementOfASectionAndAliasesAreRead) {
    section->addAlias("TESTALIAS");
    ASSERT_TRUE(configManager()->parseConfigText(
        "<R><TESTSECTION><NUMBER>1</NUMBER></TESTSECTION><TESTSECTION><NUMBER>2</NUMBER></TESTSECTION></R>", "R"));
    // The last element of a section is the one read, just as with repeated keys.
    EXPECT_EQ(section->values.number, 2);
    ASSERT_TRUE(configManager()->parseConfigText("<R><TESTALIAS><NUMBER>3</NUMBER></TESTALIAS></R>", "R"));
    EXPECT_EQ(section->values.number, 3);
    EXPECT_EQ(configManager()->findSection("TESTALIAS"), section);
}

TEST_F(ConfigManagerTest, DamagedFileIsReadAsFarAsItParsesWithAWarning) {
    // The text breaks off inside REAL. NUMBER is already complete, so it is taken, and the load
    // succeeds with a warning.
    const std::wstring path = write("cut.xml",
        "<?xml version=\"1.0\" ?>\n<ZE><KelvraDOZ><TESTSECTION><NUMBER>42</NUMBER>\n<REAL>3");
    ASSERT_TRUE(configManager()->loadFile(path, "ZE/KelvraDOZ"));
    EXPECT_EQ(section->values.number, 42);
    EXPECT_FALSE(log.containing(ZE_LOG_WARNING, "Configuration XML damaged").empty());
}

TEST_F(ConfigManagerTest, WhiteSpaceOfTextsIsCondensed) {
    // Outer white space is dropped and each inner run, line breaks and tabs included, becomes one
    // blank. A number made of blanks alone counts as not given and stays at 7.
    ASSERT_TRUE(configManager()->parseConfigText(
        "<R><TESTSECTION><TEXT>  a \n\t b  c </TEXT><NUMBER>   </NUMBER></TESTSECTION></R>", "R"));
    EXPECT_EQ(section->values.text, "a b c");
    EXPECT_EQ(section->values.number, 7);
}

TEST_F(ConfigManagerTest, ParserForFileByExtension) {
    zecParser* xml = xmlParser();
    EXPECT_EQ(zecConfigManager::getParserForFile(L"/a/b.XML"), xml);
    EXPECT_EQ(zecConfigManager::getParserForFile(L"/a/b.ini"), nullptr);
    // The dot belongs to the directory, so this file name has no extension. The next name ends in
    // a dot and has none either.
    EXPECT_EQ(zecConfigManager::getParserForFile(L"/a/my.dir/config"), nullptr);
    EXPECT_EQ(zecConfigManager::getParserForFile(L"/a/b."), nullptr);
    EXPECT_TRUE(zecConfigManager::registerXMLParserExtensions("INI  cfg"));
    EXPECT_EQ(zecConfigManager::getParserForFile(L"/a/b.ini"), xml);
    EXPECT_EQ(zecConfigManager::getParserForFile(L"/a/b.Cfg"), xml);
}

TEST_F(ConfigManagerTest, SectionRegistration) {
    TestSection duplicate(binder);
    // A second section of the same name is refused, so the manager does not take over this local
    // object.
    EXPECT_FALSE(configManager()->addSection(&duplicate));
    zecConfigSection* x = configManager()->getSection("X");
    EXPECT_EQ(configManager()->getSection("X"), x);
    const int32_t count = configManager()->sectionCount();
    ASSERT_TRUE(configManager()->removeSection(section));
    EXPECT_EQ(configManager()->sectionCount(), count - 1);
    EXPECT_EQ(configManager()->findSection("TESTSECTION"), nullptr);
    EXPECT_FALSE(configManager()->removeSection(section));
    section->values.number = 5;  // still alive, now ours
    ASSERT_TRUE(configManager()->saveFile(wfile("no.xml"), "R"));
    EXPECT_EQ(readWholeFile(dir.file("no.xml")).find("TESTSECTION"), std::string::npos);
    // Removal hands ownership back to the caller, who must delete the section.
    delete section;
}

TEST(XMLParser, GetValueByIndexAttribute) {
    zecXMLParser parser;
    // The index is scanned as a number: " 1x" gives 1. An element with no index, or with "x", does
    // not match index 0, so asking for 0 finds "zero" and neither "none" nor "bad".
    ASSERT_TRUE(parser.parseText("<R><S><K index=\"2\">two</K><K>none</K><K index=\" 1x\">one</K>"
                                 "<K index=\"x\">bad</K><K index=\"0\">zero</K><E index=\"0\"/></S></R>",
                                 "R"));
    ASSERT_TRUE(parser.findChild("S"));
    EXPECT_STREQ(parser.getValue("K", 2), "two");
    EXPECT_STREQ(parser.getValue("K", 1), "one");
    EXPECT_STREQ(parser.getValue("K", 0), "zero");
    EXPECT_EQ(parser.getValue("K", 3), nullptr);
    // Index -1 ignores the attribute and takes the last K, which here is also the one with index
    // 0.
    EXPECT_STREQ(parser.getValue("K", -1), "zero");
    // The element exists but is empty, and an empty element yields null, the same as a missing
    // one.
    EXPECT_EQ(parser.getValue("E", 0), nullptr);
}

TEST(XMLParser, SectionSearchTakesFirstNodeHoldingTheName) {
    zecXMLParser parser;
    ASSERT_TRUE(parser.parseText("<T><A><S><K>deep</K></S></A><S><K>1</K></S><S><K>2</K></S></T>", "T"));
    // T itself holds S elements, so the search stops there and does not go down into A, although A
    // comes first. Among T's own S elements the last is taken, hence "2".
    ASSERT_TRUE(parser.findSectionElement("S"));
    EXPECT_STREQ(parser.getValue("K", -1), "2");
    EXPECT_FALSE(parser.findSectionElement("NONE"));
    EXPECT_TRUE(parser.parseText("not xml at all", ""));
}

TEST(XMLParser, BaseParserCannotLoad) {
    zecParser parser;
    std::string text;
    // The base class has no format of its own, so loading through it raises the fatal error.
    EXPECT_THROW(parser.loadFile(L"/a/b.zz", text, ""), zesFatalErrorRaised);
}

}  // namespace
}  // namespace test
}  // namespace ZE
