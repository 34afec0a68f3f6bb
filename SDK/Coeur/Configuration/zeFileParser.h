#pragma once
// Reader of one file in the line-oriented configuration format: section
// headers in square brackets, one "NAME value" or "NAME(i) value" entry a
// line, comments, and lines rewritten by the defines.

#include <cstdint>
#include <string>

namespace ZE {

enum zeFileParserResult : int {
    ZE_PARSER_ENTRY = 0,
    ZE_PARSER_END = 1,
    ZE_PARSER_SECTION = 2,
    ZE_PARSER_ERROR = 3,
};

class zecFileParser {
public:
    explicit zecFileParser(const std::wstring& path);
    zecFileParser(const zecFileParser&) = delete;
    zecFileParser& operator=(const zecFileParser&) = delete;

    // Reads the whole file; only read modes ("r", "rt", "rb") are accepted.
    bool open(const std::wstring& mode);
    bool isOpen() const { return m_open; }

    // The next line that is neither a comment nor a directive; false at the end.
    bool readLine(std::string& out);
    bool nextSectionHeader(std::string& name);
    // Back to where the search started when no header has that name.
    bool seekSection(const std::string& name);
    int nextEntry(std::string& name, std::string& value, int32_t& index, std::string& error);
    int nextLine(std::string& out);

    static bool parseHeaderLine(const std::string& line, std::string& name, std::string& rest);
    static bool splitCall(const std::string& text, std::string& name, std::string& arguments);
    // extractIndex's answer for a '(' without ')'.
    static constexpr int32_t kUnclosedIndex = -1;
    // "(i)" gives i and cuts the text at the '('; no '(' gives 0.
    static int32_t extractIndex(std::string& text);
    // False (text unchanged) for a text that opens a quote it never closes.
    static bool unquote(std::string& text);

    const std::wstring& path() const { return m_path; }
    int32_t lineNumber() const { return m_lineNumber; }
    bool hasIndex() const { return m_hasIndex; }

private:
    bool readRawLine(std::string& out);
    void giveBackLine();
    bool parseEntry(std::string line, std::string& name, std::string& value, int32_t& index);

    std::string m_line;
    std::wstring m_path;
    std::string m_text;  // the whole file
    bool m_open = false;
    size_t m_offset = 0;    // where the next line begins
    size_t m_position = 0;  // where the last line read began
    int32_t m_lineNumber = 0;
    int32_t m_savedLineNumber = 0;
    bool m_hasIndex = false;
};

}  // namespace ZE
