/*
 * Wraps a std::string with C-string operations that accept null, searching, splitting and
 * conversion to int, float and bool. Numbers must be exactly one word. Each conversion overwrites
 * one error code shared by all strings, so lastError must be read right after the call. The
 * overloads returning a value yield zero or false on failure, which only that code tells apart
 * from a real zero.
 */
#include "Coeur/Configuration/zeLegacyString.h"

#include <cstdarg>
#include <cstring>

#include "Coeur/Configuration/zeLegacyStringTools.h"

namespace ZE {

namespace {

int g_lastError = ZE_STRING_OK;

// One word read with the format, else the error.
template <typename T>
bool convert(const std::string& text, const char* format, T& out) {
    out = T();
    if (countWordsStd(text, ' ', true) != 1) {
        g_lastError = ZE_STRING_NOT_ONE_WORD;
        return false;
    }
    // With the "%i" of toInt the prefix sets the base: "0x10" gives 16 and "010" gives 8. Scanning
    // stops at the first unfit character, so "12ab" gives 12.
    if (std::sscanf(text.c_str(), format, &out) != 1) {
        out = T();
        g_lastError = ZE_STRING_NOT_A_VALUE;
        return false;
    }
    g_lastError = ZE_STRING_OK;
    return true;
}

}  // namespace

// Copies the half-open range from start to end: 2 and 5 on "abcdef" give "cde". An empty, reversed
// or overlong range leaves the string empty.
zecString::zecString(const zecString& source, size_t start, size_t end) : zecString() {
    if (start < end && end <= source.length()) m_text.assign(source.m_text, start, end - start);
}

// Drops the current text, unlike reserveKeep, which keeps it but refuses 0.
bool zecString::reserve(size_t n) {
    m_text.clear();
    m_text.reserve(n);
    return true;
}

bool zecString::reserveKeep(size_t n) {
    if (n < 1) return false;
    m_text.reserve(n);
    return true;
}

bool zecString::assign(const char* text) {
    if (text == nullptr) {
        // Null empties the string here, whereas append leaves it unchanged.
        m_text.clear();
        return false;
    }
    m_text = text;
    return true;
}

bool zecString::append(const char* text) {
    if (text == nullptr) return false;
    m_text += text;
    return true;
}

int zecString::compare(const char* text) const { return text == nullptr ? -1 : std::strcmp(m_text.c_str(), text); }

int zecString::compareN(const char* text, size_t n) const {
    return text == nullptr ? -1 : std::strncmp(m_text.c_str(), text, n);
}

int zecString::format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = formatStringV(m_text, format, args);
    va_end(args);
    return written;
}

int32_t zecString::find(char c, int32_t from) const {
    if (from < 0 || static_cast<size_t>(from) >= m_text.size()) return kNotFound;
    const size_t at = m_text.find(c, static_cast<size_t>(from));
    return at == std::string::npos ? kNotFound : static_cast<int32_t>(at);
}

int32_t zecString::findText(const char* text, int32_t from) const {
    // Here from may equal the length, so an empty text is found at the end; find refuses that
    // position.
    if (text == nullptr || from < 0 || static_cast<size_t>(from) > m_text.size()) return kNotFound;
    const size_t at = m_text.find(text, static_cast<size_t>(from));
    return at == std::string::npos ? kNotFound : static_cast<int32_t>(at);
}

int zecString::countWords(char separator, bool collapse) const { return countWordsStd(m_text, separator, collapse); }

void zecString::split(zecString& first, zecString* rest, char separator, bool skipRepeats) const {
    // The results go through locals, so first or rest may be this same string.
    std::string head, tail;
    splitFirstToken(m_text, head, &tail, separator, skipRepeats);
    first.m_text = head;
    if (rest) rest->m_text = tail;
}

void zecString::removeChar(char c) {
    std::string kept;
    kept.reserve(m_text.size());
    for (char x : m_text)
        if (x != c) kept += x;
    m_text.swap(kept);
}

bool zecString::toInt(int& out) const { return convert(m_text, "%i", out); }

bool zecString::toFloat(float& out) const { return convert(m_text, "%f", out); }

bool zecString::toBool(bool& out) const {
    std::string upper = m_text;
    toUpperCase(upper);
    // Text other than TRUE, in whatever case, gives false; "1" therefore gives false with
    // ZE_STRING_NOT_A_VALUE.
    out = upper == "TRUE";
    g_lastError = out || upper == "FALSE" ? ZE_STRING_OK : ZE_STRING_NOT_A_VALUE;
    return g_lastError == ZE_STRING_OK;
}

int zecString::toInt() const {
    int value;
    toInt(value);
    return value;
}

float zecString::toFloat() const {
    float value;
    toFloat(value);
    return value;
}

bool zecString::toBool() const {
    bool value;
    toBool(value);
    return value;
}

int zecString::lastError() { return g_lastError; }

const char* zecString::readLine(FILE* file, size_t increment) {
    if (file == nullptr) return nullptr;
    // The ZE:: is needed because the member of the same name hides the free function.
    return ZE::readLine(m_text, file, increment == 0 ? 1 : increment);
}

}  // namespace ZE
