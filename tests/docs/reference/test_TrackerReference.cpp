// The tracker configuration reference (docs/tracker.md) against the files the
// tracker writes: a configuration with every list holding one entry and a
// camera model file, saved by the configuration code itself, and the keys of
// the capture file's binder (a capture file leaves some of them out); each
// section and key has its entry, and each entry names one of them. The comment
// key of every section is described once, not per section.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/DOZ/Config/zeTrackerConfigTest.h"
#include "docs/reference/zeDocPages.h"

namespace ZE {
namespace {

using Names = std::set<std::string>;
using Sections = std::map<std::string, Names>;

// Gives every list section without children one child, down the tree, so that
// the saved file shows the keys of every kind of section.
void fillLists(zecConfigSection& section, int depth = 0) {
    if (!section.childKind().empty() && section.childCount() == 0 && depth < 8) {
        if (zecConfigSection* child = section.createChild()) section.addChild(child);
    }
    for (int32_t i = 0; i < section.childCount(); ++i) fillLists(*section.childAt(i), depth + 1);
}

// The sections of an XML file and their keys: an element holding elements is a
// section, one holding text (or nothing) a key of its parent section.
void collectSections(const TiXmlElement& section, Sections& sections) {
    Names& keys = sections[section.ValueStr()];
    for (const TiXmlElement* child = section.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (child->FirstChildElement() != nullptr) {
            collectSections(*child, sections);
        } else if (child->ValueStr() != "COMMENTS") {
            keys.insert(child->ValueStr());
        }
    }
}

// The sections under the element at the path of the saved file.
void readSavedFile(const std::string& path, const std::vector<std::string>& root, Sections& sections) {
    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile(path.c_str())) << path;
    const TiXmlNode* node = &document;
    for (const std::string& name : root) {
        node = node->FirstChildElement(name.c_str());
        ASSERT_NE(nullptr, node) << path << ": no " << name;
    }
    for (const TiXmlElement* child = node->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
        collectSections(*child, sections);
}

// The page's sections ("### NAME" headings) and the key rows under each.
Sections readTrackerPage() {
    const std::vector<std::string> lines = test::docLines("tracker.md");
    Sections sections;
    static const std::regex heading(R"(^### ([A-Z][A-Z0-9_]*)\s*$)");
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, heading)) sections[match[1]] = test::tableNames(lines, match[1]);
    }
    return sections;
}

class TrackerReferenceTest : public test::TrackerConfigTest {};

TEST_F(TrackerReferenceTest, EverySectionAndKeyOfTheTrackerFilesHasItsEntry) {
    Sections saved;
    {
        zecTrackingContext context;
        ASSERT_TRUE(context.OpenConfigFile(copyFixture(), false));
        for (int32_t i = 0; i < context.GetMultiTargetConfig()->childCount(); ++i)
            fillLists(*context.GetMultiTargetConfig()->childAt(i));
        ASSERT_TRUE(context.SaveConfigFile(wfile("saved.xml"), false));
        readSavedFile(dir.file("saved.xml"), {"ZE", "KelvraDOZ"}, saved);
    }
    zecCameraBaseConfig camera;
    ASSERT_TRUE(camera.saveToFile(wfile("camera.xml")));
    readSavedFile(dir.file("camera.xml"), {}, saved);
    ASSERT_EQ(0, startVideoConfigBinders());
    {
        // Files name the keys in capitals; the binder finds them in any case.
        zecVideoCaptureConfig capture;
        ASSERT_NE(nullptr, capture.binder());
        for (int32_t i = 0; i < capture.binder()->entryCount(); ++i) {
            std::string key = capture.binder()->entryAt(i)->getName();
            for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (key != "COMMENTS") saved[capture.name()].insert(key);
        }
    }
    stopVideoConfigBinders();
    ASSERT_GE(saved.size(), 30u);

    const Sections documented = readTrackerPage();
    ASSERT_FALSE(documented.empty()) << "docs/tracker.md is missing";
    std::vector<std::string> differences;
    Names savedNames, documentedNames;
    for (const auto& section : saved) savedNames.insert(section.first);
    for (const auto& section : documented) documentedNames.insert(section.first);
    test::compareNames("section", savedNames, documentedNames, differences);
    for (const auto& section : saved) {
        const auto page = documented.find(section.first);
        if (page != documented.end()) test::compareNames("key " + section.first + ":", section.second, page->second, differences);
    }
    EXPECT_TRUE(differences.empty()) << test::listDifferences(differences);
}

// The command table of the page ("| `name` |" rows under "## Commands from a host
// program") against the commands the tracker application registers.
TEST(TrackerCommandsReferenceTest, EveryCommandOfTheTrackerHasItsEntry) {
    TrackingApp app;
    const std::vector<std::string> registered = app.CommandNames();
    ASSERT_GE(registered.size(), 60u);
    const Names code(registered.begin(), registered.end());
    const Names documented = test::tableNames(test::docLines("tracker.md"), "Commands from a host program");
    ASSERT_FALSE(documented.empty()) << "docs/tracker.md has no command table";
    std::vector<std::string> differences;
    test::compareNames("command", code, documented, differences);
    EXPECT_TRUE(differences.empty()) << test::listDifferences(differences);
}

}  // namespace
}  // namespace ZE
