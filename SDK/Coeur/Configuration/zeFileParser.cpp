/*
 * Serves a configuration file line by line from a copy held in memory. Raw lines come off a moving
 * offset, pass through processLine, which carries out directives and applies the defines, and lose
 * their comments; the section, entry and plain-line readers are built on that one stream. The
 * readers that stop at a section hand the header back, so a caller alternates between finding a
 * header and reading entries until something other than an entry comes back. Nothing can be read
 * until open has succeeded. The text helpers at the end keep no state and work on strings alone.
 */
#include "Coeur/Configuration/zeFileParser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "Coeur/Base/zeString.h"
#include "Coeur/Configuration/zeDefines.h"
#include "Coeur/Configuration/zeLegacyStringTools.h"
#include "Coeur/Package/zePackage.h"

namespace ZE {

namespace {

// The cast keeps isdigit defined for bytes above 127. Small letters are refused, so the line must
// be upper-cased before it gets here.
bool isHeaderNameChar(char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'Z') || c == '_'; }

// "[NAME]" at the start of the upper-cased line, NAME of capitals, digits and '_'.
bool matchHeader(const std::string& upper, std::string& name) {
    if (upper.size() < 3 || upper[0] != '[') return false;
    size_t end = 1;
    while (end < upper.size() && isHeaderNameChar(upper[end])) ++end;
    // Rejects "[]", where the scan stops at once, and names with a blank or other character, as
    // "[A B]" stops at the blank instead of ']'. Text after the bracket is ignored.
    if (end == 1 || end >= upper.size() || upper[end] != ']') return false;
    name = upper.substr(1, end - 1);
    return true;
}

}  // namespace

zecFileParser::zecFileParser(const std::wstring& path) : m_path(path) { m_line.reserve(512); }

// The reader is marked closed first, so a failed reopen leaves it refusing reads instead of
// serving the former text. Any '+' in the mode is refused because it asks for writing.
bool zecFileParser::open(const std::wstring& mode) {
    m_open = false;
    if (m_path.empty() || mode.empty() || mode[0] != L'r' || mode.find(L'+') != std::wstring::npos) return false;
    if (!readPackagedFile(m_path, m_text, ZE_PKG_FILE_XML)) return false;
    m_offset = m_position = 0;
    m_lineNumber = m_savedLineNumber = 0;
    m_open = true;
    return true;
}

bool zecFileParser::readRawLine(std::string& out) {
    if (!m_open || m_offset >= m_text.size()) return false;
    // The start of the line and its number are saved before they advance; giveBackLine depends on
    // both.
    m_position = m_offset;
    m_savedLineNumber = m_lineNumber;
    const size_t end = m_text.find('\n', m_offset);
    const size_t stop = end == std::string::npos ? m_text.size() : end;
    out.assign(m_text, m_offset, stop - m_offset);
    // For "a\nb" the offset goes from 0 to 2 and then to 3, the size, which ends the reading. A
    // newline at the very end therefore gives no extra empty line.
    m_offset = end == std::string::npos ? m_text.size() : end + 1;
    ++m_lineNumber;
    return true;
}

// Undoes one raw read and no more, since a single position is saved. The line goes through
// processLine again when it is next read; comments and directives before it are not repeated.
void zecFileParser::giveBackLine() {
    m_offset = m_position;
    m_lineNumber = m_savedLineNumber;
}

bool zecFileParser::readLine(std::string& out) {
    while (readRawLine(m_line)) {
        if (!processLine(m_line)) continue;
        // '#' starts a comment only as the first character, while "//" also cuts off the tail of a
        // line. What is left may be empty and is still returned, so callers filter short lines
        // themselves.
        if (!m_line.empty() && m_line[0] == '#') continue;
        if (m_line.compare(0, 2, "//") == 0) continue;
        const size_t comment = m_line.find("//");
        if (comment != std::string::npos) m_line.erase(comment);
        out = m_line;
        return true;
    }
    return false;
}

bool zecFileParser::nextSectionHeader(std::string& name) {
    std::string line;
    while (readLine(line)) {
        // Upper-casing makes headers match in whatever case the file has them, and the name handed
        // out is in capitals.
        toUpperCase(line);
        if (matchHeader(line, name)) return true;
    }
    return false;
}

// Searches forward from the current offset only, and the name has to be given in capitals to
// match. On success the next read gives the first line of the section.
bool zecFileParser::seekSection(const std::string& name) {
    const size_t offset = m_offset;
    const int32_t lineNumber = m_lineNumber;
    std::string found;
    while (nextSectionHeader(found))
        if (found == name) return true;
    m_offset = offset;
    m_lineNumber = lineNumber;
    return false;
}

int zecFileParser::nextEntry(std::string& name, std::string& value, int32_t& index, std::string& error) {
    std::string line;
    while (readLine(line)) {
        if (!line.empty() && line[0] == '[') {
            // The header must stay readable for nextSectionHeader, which would otherwise skip to
            // the section after it.
            giveBackLine();
            return ZE_PARSER_SECTION;
        }
        // An odd count means that a quote was left open. The line is already consumed, so a caller
        // may go on reading after the error.
        if (std::count(line.begin(), line.end(), '"') % 2 != 0) {
            error = "invalid quote number";
            return ZE_PARSER_ERROR;
        }
        if (line.size() < 2) continue;
        // A line that does not parse, such as one with '(' but no ')' in its name, is passed over
        // without an error.
        if (parseEntry(line, name, value, index)) return ZE_PARSER_ENTRY;
    }
    return ZE_PARSER_END;
}

// Splits at the first blank: MPARAM(3) "a b" x gives the name MPARAM, index 3 and the value a b.
// The line is taken by value because its control characters are blanked first.
bool zecFileParser::parseEntry(std::string line, std::string& name, std::string& value, int32_t& index) {
    blankControlCharacters(line);
    const size_t nameEnd = std::min(line.find(' '), line.size());
    name = line.substr(0, nameEnd);
    if (name.empty()) return false;
    index = 0;
    m_hasIndex = false;
    const size_t open = name.find('(');
    if (open != std::string::npos) {
        const size_t close = name.find(')', open);
        // The name ends at the first blank, so "MPARAM( 3)" leaves "MPARAM(" here and is refused.
        if (close == std::string::npos) return false;
        index = std::atoi(name.c_str() + open + 1);
        name.erase(open);
        // Lets a caller tell "NAME" from "NAME(0)", which both give index 0.
        m_hasIndex = true;
    }
    const size_t valueStart = line.find_first_not_of(' ', nameEnd);
    if (valueStart == std::string::npos) {
        value.clear();
        return true;
    }
    value = line.substr(valueStart);
    const size_t quote = value.find('"');
    if (quote != std::string::npos) {
        const size_t closing = value.find('"', quote + 1);
        // Only the text between the first two quotes is kept, with its blanks; anything around
        // them is dropped.
        value = value.substr(quote + 1, closing - quote - 1);
    } else {
        value.erase(value.find_last_not_of(' ') + 1);
    }
    return true;
}

// Like nextEntry but without splitting the line or counting its quotes.
int zecFileParser::nextLine(std::string& out) {
    std::string line;
    while (readLine(line)) {
        if (!line.empty() && line[0] == '[') {
            giveBackLine();
            return ZE_PARSER_SECTION;
        }
        if (line.size() > 1) {
            out = line;
            return ZE_PARSER_ENTRY;
        }
    }
    return ZE_PARSER_END;
}

// Looser than matchHeader: the bracket may stand anywhere, the name may hold other characters and
// keeps its case. The outputs are written only on success.
bool zecFileParser::parseHeaderLine(const std::string& line, std::string& name, std::string& rest) {
    const size_t open = line.find('[');
    if (open == std::string::npos) return false;
    const size_t close = line.find(']', open + 1);
    if (close == std::string::npos) return false;
    std::string after = line.substr(close + 1);
    if (!unquote(after)) return false;
    name = line.substr(open + 1, close - open - 1);
    rest = after;
    return true;
}

// Takes the first '(' and the last ')', so nested calls stay whole: "f(a(1),b)" gives "f" and
// "a(1),b".
bool zecFileParser::splitCall(const std::string& text, std::string& name, std::string& arguments) {
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    name = text.substr(0, open);
    arguments = text.substr(open + 1, close - open - 1);
    return true;
}

int32_t zecFileParser::extractIndex(std::string& text) {
    const size_t open = text.find('(');
    if (open == std::string::npos) return 0;
    if (text.find(')', open) == std::string::npos) return kUnclosedIndex;
    const int32_t index = std::atoi(text.c_str() + open + 1);
    // Everything from the '(' on goes, including text after the ')': "FILE(12)x" gives 12 and
    // leaves "FILE".
    text.erase(open);
    return index;
}

bool zecFileParser::unquote(std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    std::string trimmed = first == std::string::npos ? std::string() : text.substr(first);
    if (!trimmed.empty() && trimmed[0] == '"') {
        const size_t last = trimmed.rfind('"');
        // The last quote being the opening one means it is never closed.
        if (last == 0) return false;
        trimmed = trimmed.substr(1, last - 1);
    }
    text = trimmed;
    return true;
}

}  // namespace ZE
