// Sections alone: their own files, children, record sequences and key texts.
#include "Coeur/Config/zeConfigSection.h"

#include <cstdarg>

#include "zeConfigTestSupport.h"

namespace ZE {
namespace test {
namespace {

// Tests sections without the manager. A section writes itself to a file whose root carries the
// section's name and holds an element of the same name, and on loading it searches below the root
// for its element. Loading resets the values first, so keys missing from the file end at their
// defaults, while a refused file changes nothing. Further tests cover reading records one after
// another from an open file, lists that create their children while loading, and parents with
// fixed, named children. The binder is shared by the sections of a test and must outlive them.
class ConfigSectionTest : public ConfigTest {
protected:
    ConfigSectionTest() : section(binder) {}
    std::wstring write(const std::string& name, const std::string& text) {
        writeWholeFile(dir.file(name), text);
        return dir.wfile(name);
    }

    TestBinder binder;
    TestSection section;
};

TEST_F(ConfigSectionTest, SavedFileHasTheSpecifiedLayout) {
    section.values.precise = 2.0 / 3.0;
    section.values.text = "two  words";
    section.values.choice = 2;
    const std::wstring path = wfile("section.xml");
    ASSERT_TRUE(section.saveToFile(path));
    const std::string out = python(dir.file("section.xml"),
        "s = root.find('TESTSECTION')\n"
        "print(root.tag, [c.tag for c in root], [c.tag for c in s][:3])\n"
        "for k in ['PRECISE', 'REAL', 'CHOICE', 'FLAG', 'FVEC', 'TEXT']: print(k, s.find(k).text)\n"
        "print([(a.get('index'), a.text) for a in s.findall('ARRAY')])\n"
        "print(repr(s.find('COMMENTS').text))\n");
    // PRECISE has eight decimals and REAL six, so 2/3 is rounded to 0.66666667. The double blank
    // in TEXT is still there because condensing happens on reading. Python shows the empty
    // COMMENTS element as None.
    EXPECT_EQ(out,
              "TESTSECTION ['TESTSECTION'] ['COMMENTS', 'NUMBER', 'REAL']\n"
              "PRECISE 0.66666667\nREAL 1.500000\nCHOICE BLUE\nFLAG true\n"
              "FVEC 1.000000 2.000000 3.000000\nTEXT two  words\n"
              "[('0', '-1'), ('1', '-1'), ('2', '-1')]\nNone\n");
    const std::string text = readWholeFile(dir.file("section.xml"));
    // rfind with position 0 can match only at the start, so this checks how the file begins.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" standalone=\"yes\" ?>\n<TESTSECTION>\n    <TESTSECTION>\n"
                         "        <COMMENTS></COMMENTS>\n        <NUMBER>7</NUMBER>\n", 0), 0u)
        << text;
}

TEST_F(ConfigSectionTest, SaveAndLoadRestoreValues) {
    TestValues& v = section.values;
    // 4000000000 is above the largest signed 32-bit value, 2147483647, so it would not survive a
    // signed conversion. Values such as 0.125 and -1.5 are exact in six decimals and can be
    // compared directly; 1/3 cannot.
    v.number = -3; v.real = 0.125f; v.precise = 1.0 / 3.0; v.text = "  a   b "; v.wide = L"w\u00e9\u4e2d";
    v.flag = false; v.ulong = 4000000000u; v.uint = 9; v.choice = 0; v.dvec[2] = -1.5; v.array[1] = 8;
    v.ranged = 300; v.fvec[0] = 0.5f;
    ASSERT_TRUE(section.saveToFile(wfile("s.xml")));
    TestSection other(binder);
    // A value that is neither the default nor the saved one, so a key the load passed over would
    // show.
    other.values.number = 1234;
    ASSERT_TRUE(other.loadFromFile(wfile("s.xml")));
    const TestValues& w = other.values;
    EXPECT_EQ(w.number, -3);
    EXPECT_EQ(w.real, 0.125f);
    EXPECT_NEAR(w.precise, 1.0 / 3.0, 1e-8);
    EXPECT_EQ(w.text, "a b");  // white space condensed
    EXPECT_EQ(w.wide, v.wide);
    EXPECT_FALSE(w.flag);
    EXPECT_EQ(w.ulong, 4000000000u);
    EXPECT_EQ(w.uint, 9u);
    EXPECT_EQ(w.choice, 0);
    EXPECT_EQ(w.dvec[2], -1.5);
    EXPECT_EQ(w.array[1], 8);
    EXPECT_EQ(w.array[0], -1);
    EXPECT_EQ(w.ranged, 300);
    EXPECT_EQ(w.fvec[0], 0.5f);
    EXPECT_TRUE(other.isLoaded());
}

TEST_F(ConfigSectionTest, EmptyStringComesBackAsItsDefault) {
    // An empty text is saved as an empty element, which reads as no value, so the default stays in
    // place.
    section.values.text.clear();
    ASSERT_TRUE(section.saveToFile(wfile("s.xml")));
    TestSection other(binder);
    ASSERT_TRUE(other.loadFromFile(wfile("s.xml")));
    EXPECT_EQ(other.values.text, "hello world");
}

TEST_F(ConfigSectionTest, FindsItsElementAtAnyDepthAndTakesTheLast) {
    const std::wstring path = write("t.xml",
        "<TRACKER><A><B><TESTSECTION><NUMBER>1</NUMBER></TESTSECTION>"
        "<TESTSECTION><REAL>3</REAL></TESTSECTION></B></A></TRACKER>");
    section.values.number = 55;
    ASSERT_TRUE(section.loadFromFile(path));
    EXPECT_EQ(section.values.number, 7);  // reset before reading; the last element has no NUMBER
    EXPECT_EQ(section.values.real, 3.0f);
}

TEST_F(ConfigSectionTest, RefusedFilesLeaveValuesAlone) {
    section.values.number = 55;
    // Here the root itself is the section element. Only elements below the root are searched, so
    // the file is refused.
    EXPECT_FALSE(section.loadFromFile(write("own.xml", "<TESTSECTION><NUMBER>1</NUMBER></TESTSECTION>")));
    EXPECT_FALSE(section.loadFromFile(wfile("missing.xml")));
    EXPECT_FALSE(section.loadFromFile(write("s.ini", "<X><TESTSECTION/></X>")));
    EXPECT_EQ(section.values.number, 55);
}

TEST_F(ConfigSectionTest, SetValuesFromText) {
    // A false result does not mean nothing was changed: both pairs are applied, the second with an
    // empty text.
    EXPECT_FALSE(section.setValuesFromText("NUMBER;12;text;"));
    EXPECT_EQ(section.values.number, 12);
    EXPECT_EQ(section.values.text, "");
    // An unknown key is skipped together with its value, and the pairs after it are still read.
    EXPECT_TRUE(section.setValuesFromText("NOPE;1;REAL;2"));
    EXPECT_EQ(section.values.real, 2.0f);
    EXPECT_TRUE(section.setValuesFromText(""));
    EXPECT_EQ(section.values.number, 12);
}

TEST_F(ConfigSectionTest, ReadsRecordsOneByOne) {
    const std::wstring path = write("r.xml",
        "<TESTSECTION><TESTSECTION><NUMBER>1</NUMBER></TESTSECTION><OTHER/>"
        "<TESTSECTION><REAL>2</REAL></TESTSECTION></TESTSECTION>");
    EXPECT_FALSE(section.readOpenFile());
    // Opening also reads the first record. Each readOpenFile call moves on to the next
    // TESTSECTION, passes over OTHER and resets the values first, so NUMBER is back at 7 in the
    // second record.
    ASSERT_TRUE(section.openFile(path));
    EXPECT_EQ(section.values.number, 1);
    ASSERT_TRUE(section.readOpenFile());
    EXPECT_EQ(section.values.number, 7);
    EXPECT_EQ(section.values.real, 2.0f);
    EXPECT_FALSE(section.readOpenFile());
    EXPECT_FALSE(section.readOpenFile());
    // A failed open leaves no earlier file to go on reading from.
    EXPECT_FALSE(section.openFile(wfile("missing.xml")));
    EXPECT_FALSE(section.readOpenFile());
}

// A list section whose children are test sections named "ITEM".
class ItemList : public zecConfigSection {
public:
    explicit ItemList(TestBinder& binder) : zecConfigSection("LIST", "ITEM"), m_itemBinder(binder) {}
    // Called during a load for an ITEM element; the section fills the new child from that element.
    zecConfigSection* createChild() override { return new TestSection(m_itemBinder, "ITEM"); }

private:
    // Only a reference is kept; the fixture's binder outlives the list, which is local to the
    // test.
    TestBinder& m_itemBinder;
};

TEST_F(ConfigSectionTest, ListSectionHoldsTheChildrenOfTheLastRead) {
    ItemList list(binder);
    ASSERT_TRUE(list.loadFromFile(write("a.xml",
        "<LIST><LIST><ITEM><NUMBER>1</NUMBER></ITEM><ITEM><NUMBER>2</NUMBER></ITEM></LIST></LIST>")));
    ASSERT_EQ(list.childCount(), 2);
    EXPECT_EQ(static_cast<TestSection*>(list.childAt(1))->values.number, 2);
    ASSERT_TRUE(list.loadFromFile(write("b.xml", "<LIST><LIST><ITEM><REAL>4</REAL></ITEM></LIST></LIST>")));
    // The children of the first file are replaced, not added to: one remains, and its NUMBER is
    // the default, not 1.
    ASSERT_EQ(list.childCount(), 1);
    EXPECT_EQ(static_cast<TestSection*>(list.childAt(0))->values.number, 7);
    // Children of a list share one name and are reached by position, not by name.
    EXPECT_EQ(list.getChild("ITEM"), nullptr);
    ASSERT_TRUE(list.saveToFile(wfile("c.xml")));
    EXPECT_EQ(python(dir.file("c.xml"), "print([i.find('REAL').text for i in root.iter('ITEM')])\n"),
              "['4.000000']\n");
}

TEST_F(ConfigSectionTest, NamedChildrenKeepValuesWhenTheirElementIsAbsent) {
    zecConfigSection parent("PARENT", nullptr);
    TestSection* first = new TestSection(binder, "FIRST");
    TestSection* second = new TestSection(binder, "SECOND");
    ASSERT_TRUE(parent.addChild(first));
    ASSERT_TRUE(parent.addChild(second));
    TestSection duplicate(binder, "FIRST");
    // Names are unique within a parent. The refusal also means the parent does not take over this
    // local object.
    EXPECT_FALSE(parent.addChild(&duplicate));
    second->values.number = 99;
    ASSERT_TRUE(parent.loadFromFile(write("p.xml",
        "<PARENT><PARENT><FIRST><NUMBER>5</NUMBER></FIRST></PARENT></PARENT>")));
    EXPECT_EQ(first->values.number, 5);
    EXPECT_EQ(second->values.number, 7);  // reset by the load
}

TEST_F(ConfigSectionTest, PrintWritesTheHeaderOnly) {
    std::string out;
    EXPECT_TRUE(section.print(collect, &out));
    EXPECT_EQ(out, "[TESTSECTION]\n");
    const std::string path = dir.file("print.txt");
    FILE* stream = std::fopen(path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(section.printToStream(stream));
    // The stream must be closed before the file is read, or the text could still sit in its
    // buffer.
    std::fclose(stream);
    EXPECT_EQ(readWholeFile(path), "[TESTSECTION]\n");
    zecConfigSection nameless(nullptr, nullptr);
    out.clear();
    EXPECT_FALSE(nameless.print(collect, &out));
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace test
}  // namespace ZE
