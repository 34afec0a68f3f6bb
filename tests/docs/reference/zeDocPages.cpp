/*
 * Turns Markdown pages into name sets and reports how they differ from the names found in code. A
 * caller reads a page into lines first, then picks names out of those lines or a text, and finally
 * compares two sets, with the messages gathered in a vector that the caller owns. Nothing is kept
 * between calls except the compiled patterns. A page that can't be opened yields no lines, so
 * callers must check for an empty result themselves.
 */
#include <cctype>
#include "docs/reference/zeDocPages.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "support/zeTestPaths.h"

namespace ZE {
namespace test {

namespace {

std::string docsDir() { return sourceDir() + "/docs/"; }

// The level of a Markdown heading line (its leading '#'), 0 for other lines.
size_t headingLevel(const std::string& line) {
    // "### NAME" gives 3, the index of the blank. "#NAME" has no blank there and gives 0, as do an
    // empty line and one of hashes alone.
    const size_t hashes = line.find_first_not_of('#');
    if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') return 0;
    return hashes;
}

}  // namespace

std::vector<std::string> docLines(const std::string& relativePath) {
    std::vector<std::string> lines;
    std::ifstream in(docsDir() + relativePath);
    for (std::string line; std::getline(in, line);) {
        // getline leaves the '\r' of a CRLF ending, which would otherwise stay at the end of the
        // text that linesAfter cuts out.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> docPages(const std::string& relativeFolder) {
    std::vector<std::string> pages;
    std::error_code error;
    // With the error code, a folder that can't be opened gives an empty range instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(docsDir() + relativeFolder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            pages.push_back(relativeFolder + "/" + entry.path().filename().string());
    }
    // Directory order is unspecified, so sorting keeps the result the same from run to run.
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::vector<std::string> linesAfter(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line.substr(prefix.size()));
    }
    return found;
}

std::set<std::string> tableNames(const std::vector<std::string>& lines, const std::string& section) {
    static const std::regex row(R"(^\|\s*`([^`]+)`\s*\|)");
    std::set<std::string> names;
    bool inside = section.empty();
    size_t level = 0;
    for (const std::string& line : lines) {
        if (const size_t heading = headingLevel(line)) {
            const size_t end = heading + 1 + section.size();
            // For section "CAM", the line "### CAMERA" has end = 3 + 1 + 3 = 7, where 'E'
            // continues the word, so it is no match.
            const bool wholeWord = end >= line.size() || !(std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_');
            if (!section.empty() && line.compare(heading + 1, section.size(), section) == 0 && wholeWord) {
                inside = true;
                level = heading;
                // Without this, the check below would close the section at its own heading, whose
                // level equals the one just stored.
                continue;
            }
            // Deeper headings leave the section open, so the tables of its subsections count too.
            if (!section.empty() && inside && heading <= level) inside = false;
        }
        std::smatch match;
        if (inside && std::regex_search(line, match, row)) names.insert(match[1]);
    }
    return names;
}

std::set<std::string> backtickedNames(const std::string& text) {
    static const std::regex name("`([^`]+)`");
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) names.insert((*it)[1]);
    return names;
}

void compareNames(const std::string& what, const std::set<std::string>& code, const std::set<std::string>& documented,
                  std::vector<std::string>& differences) {
    for (const std::string& name : code) {
        if (documented.count(name) == 0) differences.push_back(what + " " + name + ": in the code, not in the reference");
    }
    for (const std::string& name : documented) {
        if (code.count(name) == 0) differences.push_back(what + " " + name + ": in the reference, not in the code");
    }
}

std::string listDifferences(const std::vector<std::string>& differences) {
    std::string text;
    for (const std::string& difference : differences) text += difference + "\n";
    return text;
}

}  // namespace test
}  // namespace ZE
