// The scenario file reference (docs/scenario-files.md) against the loader: the
// element tags of every serializer the player registers, the structural
// elements and every attribute name the loader's sources read, each with its
// entry, and no entry for a name the loader does not know.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "docs/reference/zeDocPages.h"
#include "src/Lua/moxLuaTestWorld.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/moxContext.h"
#include "support/zeTestPaths.h"

namespace MOX {
namespace {

using Names = std::set<std::string>;

// The sources that read scenario and project files: every source of src/Loader
// (a new serializer is scanned without a change here), the loader manager and
// the player, which reads the project file.
std::vector<std::string> loaderSources() {
    std::vector<std::string> sources;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ZE::test::sourceDir() + "/src/Loader", error))
        if (entry.path().extension() == ".cpp") sources.push_back("src/Loader/" + entry.path().filename().string());
    std::sort(sources.begin(), sources.end());
    sources.emplace_back("src/Managers/moxLoaderManager.cpp");
    sources.emplace_back("src/moxPlayerImpl.cpp");
    return sources;
}

// The names the loader's sources read: attribute names (literals on the lines
// that read an attribute or list attribute keys) and element names (literals
// of child look-ups, tag comparisons, tag lists and serializer tags). Lines
// that write or log are left out.
struct SourceNames {
    Names attributes;
    Names elements;
};

SourceNames scanLoaderSources() {
    static const std::regex skipped(R"(SetAttribute|write\w*Attribute|RemoveAttribute|InsertEndChild|ZE_LOG|logLoadingMessage|logParameterError)");
    static const std::regex attributeRead(
        R"((attributeText|read[A-Za-z0-9]*Attribute|readReal|readColour|findScriptAttribute|->Attribute)\s*\(|\bk\w*Keys?\b\s*(\[\])?\s*=|for \(const char\* key : \{)");
    static const std::regex elementRead(
        R"(FirstChildElement|firstChildNamed|childElement|ValueStr\(\) ==|\bk\w*Tags\b\s*\[\]\s*=|getTypeName\(\) const \{ return ")");
    static const std::regex literal("\"([A-Za-z][A-Za-z0-9]*)\"");
    SourceNames found;
    const std::vector<std::string> sources = loaderSources();
    EXPECT_GE(sources.size(), 20u) << "src/Loader not found";
    for (const std::string& source : sources) {
        std::ifstream in(ZE::test::sourceDir() + "/" + source);
        EXPECT_TRUE(in.good()) << source;
        for (std::string line; std::getline(in, line);) {
            if (std::regex_search(line, skipped)) continue;
            Names* into = std::regex_search(line, attributeRead)  ? &found.attributes
                          : std::regex_search(line, elementRead) ? &found.elements
                                                                  : nullptr;
            if (into == nullptr) continue;
            for (std::sregex_iterator it(line.begin(), line.end(), literal), end; it != end; ++it) into->insert((*it)[1]);
        }
    }
    return found;
}

// The page's element headings ("### <tag>") and the attribute rows of each.
struct ScenarioPage {
    Names elements;
    Names attributes;
    Names quoted;  // every name in backticks (values and examples included)
};

ScenarioPage readScenarioPage() {
    ScenarioPage page;
    const std::vector<std::string> lines = ZE::test::docLines("scenario-files.md");
    static const std::regex heading(R"(^### <([A-Za-z0-9]+)>)");
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_search(line, match, heading)) page.elements.insert(match[1]);
        const Names quoted = ZE::test::backtickedNames(line);
        page.quoted.insert(quoted.begin(), quoted.end());
    }
    page.attributes = ZE::test::tableNames(lines, "Elements");
    return page;
}

// The script runtime registers the Lua script element, as in the player.
class ScenarioFilesReferenceTest : public test::LuaStateTest {};

TEST_F(ScenarioFilesReferenceTest, EveryElementAndAttributeTheLoaderReadsHasItsEntry) {
    ASSERT_NE(nullptr, m_world.context());
    const moxcLoaderManager* loader = m_world.context()->getLoaderManager();
    ASSERT_NE(nullptr, loader);
    const SourceNames sources = scanLoaderSources();
    ASSERT_GE(sources.attributes.size(), 90u);
    Names elements(sources.elements);
    for (const std::string& tag : loader->getTags()) elements.insert(tag);
    ASSERT_GE(elements.size(), 25u);

    const ScenarioPage page = readScenarioPage();
    ASSERT_FALSE(page.elements.empty()) << "docs/scenario-files.md is missing";
    std::vector<std::string> differences;
    ZE::test::compareNames("element", elements, page.elements, differences);
    ZE::test::compareNames("attribute", sources.attributes, page.attributes, differences);
    EXPECT_TRUE(differences.empty()) << ZE::test::listDifferences(differences);
}

}  // namespace
}  // namespace MOX
