#pragma once
// A growable string with the operations of the older text code (words,
// splitting, conversions with a process-wide last error, line reads), kept
// over std::string so that no operation can overrun its buffer.

#include <cstdint>
#include <cstdio>
#include <string>

#include "Coeur/Base/zeString.h"

namespace ZE {

// Last conversion error of zecString.
enum zeStringError : int {
    ZE_STRING_OK = 0,
    ZE_STRING_NOT_A_VALUE = 2,
    ZE_STRING_NOT_ONE_WORD = 3,
};

class zecString {
public:
    static constexpr size_t kDefaultCapacity = 255;

    zecString() { m_text.reserve(kDefaultCapacity); }
    explicit zecString(size_t capacity) { m_text.reserve(capacity); }
    zecString(const char* text) : zecString() { assign(text); }
    zecString(const std::string& text) : zecString() { m_text += text; }
    // The characters [start, end) of another string; empty when start >= end or end > its length.
    zecString(const zecString& source, size_t start, size_t end);

    // Empties the string; grows the capacity to n when smaller.
    bool reserve(size_t n);
    // As reserve, but keeps the text; n < 1 fails.
    bool reserveKeep(size_t n);
    // A null text empties the string and fails.
    bool assign(const char* text);
    bool assign(const zecString& text) { return assign(text.c_str()); }
    void appendChar(char c) { m_text += c; }
    bool append(const char* text);
    bool append(const zecString& text) { return append(text.c_str()); }
    void setChar(char c) { m_text.assign(1, c); }
    char* charAt(size_t i) { return &m_text[i]; }
    void clear() { m_text.clear(); }
    bool isEmpty() const { return m_text.empty(); }
    bool isNotEmpty() const { return !m_text.empty(); }

    // strcmp ordering; a null text compares as -1.
    int compare(const char* text) const;
    int compare(const zecString& text) const { return compare(text.c_str()); }
    bool equals(const char* text) const { return text != nullptr && m_text == text; }
    bool equals(const zecString& text) const { return m_text == text.m_text; }
    bool differs(const char* text) const { return !equals(text); }
    bool differs(const zecString& text) const { return !equals(text); }
    int compareN(const char* text, size_t n) const;

    void toUpper() { toUpperCase(m_text); }
    void toLower() { toLowerCase(m_text); }
    int format(const char* format, ...) ZE_PRINTF_FORMAT(2, 3);

    // What the searches answer when the text is absent or from is out of range.
    static constexpr int32_t kNotFound = -1;
    int32_t find(char c, int32_t from = 0) const;
    int32_t findText(const char* text, int32_t from = 0) const;
    int countWords(char separator = ' ', bool collapse = true) const;
    // First part up to the separator, rest after it (or after the run with skipRepeats).
    void split(zecString& first, zecString* rest, char separator, bool skipRepeats) const;
    void removeBlanks() { removeChar(' '); }
    void removeChar(char c);
    // Accented letters become their base letter; other non-ASCII characters go.
    void stripAccents() { sanitizeAnsiString(m_text); }

    // Each sets lastError(): 0, 2 (not a value) or 3 (not exactly one word).
    bool toInt(int& out) const;
    bool toFloat(float& out) const;
    bool toBool(bool& out) const;
    int toInt() const;
    float toFloat() const;
    bool toBool() const;
    static int lastError();

    // The next line (with its line end), growing by increment; null at end of file.
    const char* readLine(FILE* file, size_t increment);

    const char* c_str() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }
    size_t length() const { return m_text.size(); }
    size_t capacity() const { return m_text.capacity(); }

private:
    std::string m_text;
};

}  // namespace ZE
