// XML texts from outside, parsed in memory: damaged texts are errors, and a text
// that ends inside a multi-byte character is never read past its end (the
// sanitizer builds check the reads).

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <string>

#include "Coeur/Log/zeXmlText.h"
#include "support/zeTestSupport.h"

namespace {

struct XmlCase {
    const char* label;
    std::string text;
    bool parses;
};

TEST(XmlText, ParsesWholeTextsAndReportsDamagedOnes) {
    const XmlCase cases[] = {
        {"element", "<a><b x=\"1\">t</b></a>", true},
        {"empty", "", false},
        {"truncated", "<a><b x=\"1\">t</b", false},
        {"lead bytes at the end", "<a><b\xf0\xf0\xf0\xf0\xf0>", false},
        {"lead byte last", "<a>\xf0", false},
        {"inner zero", std::string("<a>x</a>\0<b>", 12), true},
        // Found by fuzzing the configuration reader: TinyXML stepped past the end.
        {"fuzzing input", ZE::test::readWholeFile(::ZE::test::fixturesDir() + "/xml/ends-inside-a-character.xml"),
         false},
    };
    for (const XmlCase& item : cases) {
        SCOPED_TRACE(item.label);
        TiXmlDocument document;
        EXPECT_EQ(ZE::parseXmlText(document, item.text), item.parses);
    }
}

TEST(XmlText, ADocumentIsReplacedByTheNextText) {
    TiXmlDocument document;
    ASSERT_TRUE(ZE::parseXmlText(document, "<first/>"));
    ASSERT_FALSE(ZE::parseXmlText(document, "<broken"));
    ASSERT_TRUE(ZE::parseXmlText(document, "<second/>"));
    ASSERT_NE(document.FirstChildElement("second"), nullptr);
    EXPECT_EQ(document.FirstChildElement("first"), nullptr);
}

}  // namespace
