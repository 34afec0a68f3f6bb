// The binder's table: lookups by name and alias, reading and writing keys
// through the parser, and the value listing.
#include "Coeur/Config/zeConfigBinder.h"

#include <cstdarg>

#include "zeConfigTestSupport.h"

namespace ZE {
namespace test {
namespace {

// Tests the table that ties key names to the fields of a section. The binder holds the keys, while
// the values live in whichever section was bound last, so bind() must come before load, save or
// printValues. The load helper wraps the given keys in a small document, moves the parser to the
// section element and reads from there. The tests then look at the section's fields or at the text
// produced.
class ConfigBinderTest : public ConfigTest {
protected:
    ConfigBinderTest() : section(binder) {}
    // Reads the keys of the section element of a document.
    bool load(const std::string& body) {
        zecXMLParser parser;
        EXPECT_TRUE(parser.parseText("<ROOT><S>" + body + "</S></ROOT>", "ROOT"));
        EXPECT_TRUE(parser.findChild("S"));
        binder.bind(section);
        return binder.load(parser);
    }

    // Must stay declared before section: members are built in this order, and section receives the
    // binder in its constructor.
    TestBinder binder;
    TestSection section;
};

TEST_F(ConfigBinderTest, FindsEntriesByNameOrAliasIgnoringCase) {
    ASSERT_NE(binder.findEntry("number"), nullptr);
    EXPECT_EQ(binder.findEntry("number")->getName(), "NUMBER");
    EXPECT_EQ(binder.findEntry("fovvideo"), binder.findEntry("RANGED"));
    EXPECT_EQ(binder.findEntry("MISSING"), nullptr);
    EXPECT_EQ(binder.entryAt(0)->getName(), "COMMENTS");
}

TEST_F(ConfigBinderTest, RedeclaringUnderAnotherKindIsRefused) {
    const int32_t entries = binder.entryCount();
    // A key keeps its first kind. Asking again with the same kind returns the existing entry, and
    // neither call makes the table grow.
    EXPECT_EQ(binder.addEntry("number", ZE_CFG_DOUBLE, nullptr, 1, 0), nullptr);
    EXPECT_EQ(binder.addEntry("number", ZE_CFG_INT, nullptr, 1, 0), binder.findEntry("NUMBER"));
    EXPECT_EQ(binder.entryCount(), entries);
}

TEST_F(ConfigBinderTest, LoadReadsLastElementAliasesAndIndexedElements) {
    // Of the two NUMBER elements the later one counts. Only array element 1 is present, so its
    // neighbours keep the default -1.
    ASSERT_TRUE(load("<NUMBER>1</NUMBER><NUMBER>2</NUMBER><FOVVIDEO>90</FOVVIDEO>"
                     "<ARRAY index=\"1\">11</ARRAY><number>99</number>"));
    EXPECT_EQ(section.values.number, 2);  // element names are exact: "number" is not read
    EXPECT_EQ(section.values.ranged, 90);
    EXPECT_EQ(section.values.array[0], -1);
    EXPECT_EQ(section.values.array[1], 11);
    EXPECT_EQ(section.values.array[2], -1);
}

TEST_F(ConfigBinderTest, OwnNameWinsOverAlias) {
    ASSERT_TRUE(load("<FOVVIDEO>90</FOVVIDEO><RANGED>30</RANGED>"));
    EXPECT_EQ(section.values.ranged, 30);
}

TEST_F(ConfigBinderTest, InvalidEnumerationStopsTheLoad) {
    // A failed load is not rolled back: keys read before the bad one keep their new values.
    EXPECT_FALSE(load("<NUMBER>3</NUMBER><CHOICE>purple</CHOICE><ARRAY index=\"0\">5</ARRAY>"));
    EXPECT_EQ(section.values.number, 3);       // before the failing key
    EXPECT_EQ(section.values.array[0], -1);    // after it
    EXPECT_FALSE(log.containing(ZE_LOG_ERROR, "ERR_CONFIGENUMVALUENOTVALID").empty());
}

TEST_F(ConfigBinderTest, SaveWritesArraysWithIndexAttributes) {
    zecXMLParser parser;
    parser.createDocument("ROOT");
    parser.addElement("S");
    binder.bind(section);
    ASSERT_TRUE(binder.save(parser));
    std::string text;
    parser.toText(text);
    EXPECT_NE(text.find("<ARRAY index=\"0\">-1</ARRAY>"), std::string::npos) << text;
    EXPECT_NE(text.find("<ARRAY index=\"2\">-1</ARRAY>"), std::string::npos);
    EXPECT_NE(text.find("<RANGED>50</RANGED>"), std::string::npos);
    EXPECT_EQ(text.find("FOVVIDEO"), std::string::npos);  // aliases are never written
}

TEST_F(ConfigBinderTest, PrintValuesListsOnlyChangedValues) {
    section.values.precise = 0.5;
    section.values.array[1] = 4;
    section.values.dvec[1] = 9;
    std::string listing;
    binder.bind(section);
    ASSERT_TRUE(binder.printValues(collect, &listing));
    // A vector with one changed component is listed whole, while an array lists just the changed
    // element with its index. Names appear in lower case, and an empty line ends the listing.
    EXPECT_EQ(listing, "precise 0.50000000\ndvec 4.000000 9.000000 6.000000\narray(1) 4\n\n");
}

}  // namespace
}  // namespace test
}  // namespace ZE
