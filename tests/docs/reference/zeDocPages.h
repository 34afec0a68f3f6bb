#pragma once
// The reference pages under docs/ as the checks read them: their lines, the
// names their headings and tables give, and the report of what differs
// between a set of names in the code and the names a page documents.

#include <set>
#include <string>
#include <vector>

namespace ZE {
namespace test {

// The lines of a file under docs/ (the path relative to it); none when absent.
std::vector<std::string> docLines(const std::string& relativePath);
// The Markdown files of a folder under docs/, as paths relative to docs/, sorted.
std::vector<std::string> docPages(const std::string& relativeFolder);

// The text of each line that starts with the prefix, the prefix cut off.
std::vector<std::string> linesAfter(const std::vector<std::string>& lines, const std::string& prefix);
// The first cell of each table row whose first cell is a name in backticks
// ("| `name` | ..."), between the heading that starts with `section` and the
// next heading of its level or above (the whole page for an empty section).
std::set<std::string> tableNames(const std::vector<std::string>& lines, const std::string& section = "");
// The names in backticks of a text.
std::set<std::string> backtickedNames(const std::string& text);

// Adds "<what> <name>: in the code, not in the reference" for each name of
// `code` missing from `documented`, and "...: in the reference, not in the
// code" for each documented name the code lacks, to the differences.
void compareNames(const std::string& what, const std::set<std::string>& code, const std::set<std::string>& documented,
                  std::vector<std::string>& differences);

// The differences, one a line, or "" when there are none.
std::string listDifferences(const std::vector<std::string>& differences);

}  // namespace test
}  // namespace ZE
