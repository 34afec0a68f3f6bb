/*
 * Converts configuration keys between text and typed fields that live elsewhere. An entry is given
 * its kind once, then bound to a field; parse writes text into that field and clamps it, while
 * formatValue turns it back into text. Numbers of the different kinds pass through double on the
 * way to and from defaults and text, so numberAt, setNumberAt and formatNumber hold the per-kind
 * casts. The kind decides how the untyped field pointer is read, so the bound field must have
 * exactly the element type and length that the kind and count call for.
 */
#include "Coeur/Config/zeConfigValue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Log/zeStringPool.h"

namespace ZE {

std::string wideToConfigText(const std::wstring& text) { return wideToUtf8(text); }

std::wstring configTextToWide(const std::string& text) {
    std::wstring wide = utf8ToWide(text);
    // An empty result for a non-empty text is taken as a failed UTF-8 conversion; an empty text
    // stays empty without the fallback.
    return wide.empty() && !text.empty() ? latin1ToWide(text) : wide;
}

// The index is the number of names so far, so the first name gets 0 and the order of the calls
// fixes the stored values. A refused duplicate uses up no index. Since indexOf upper-cases what it
// looks for, a name added with lower-case letters would not be found.
bool zecConfigEnumeration::addValue(const std::string& name) {
    if (m_indices.count(name) != 0) return false;
    m_indices[name] = static_cast<int32_t>(m_names.size());
    m_names.push_back(name);
    return true;
}

int32_t zecConfigEnumeration::indexOf(const std::string& name) const {
    std::string upper = name;
    toUpperCase(upper);
    auto found = m_indices.find(upper);
    return found == m_indices.end() ? -1 : found->second;
}

const char* zecConfigEnumeration::nameOf(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(m_names.size())) return nullptr;
    return m_names[static_cast<size_t>(index)].c_str();
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The first word of a text, at most 255 characters.
std::string firstWord(const std::string& text) {
    // A text of blanks only gives an empty word, which no number, truth word or enumeration name
    // of normal form matches.
    size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin])) ++begin;
    size_t end = begin;
    while (end < text.size() && !isBlank(text[end]) && end - begin < 255) ++end;
    return text.substr(begin, end - begin);
}

// Only the two uniform spellings count: "False" matches neither list, and a bool key then keeps
// its value.
bool isFalseText(const std::string& word) { return word == "false" || word == "FALSE"; }
bool isTrueText(const std::string& word) { return word == "TRUE" || word == "true"; }

// Picks the scan format for unsigned keys: "%u" would stop at the x of "0x1F" and store 0, where
// "%x" gives 31.
bool isHexText(const std::string& word) { return word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'); }

}  // namespace

zecConfigData::zecConfigData(const std::string& name, int32_t kind) : m_name(name), m_kind(kind) {
    toUpperCase(m_name);
}

// May be called again to move the entry to another field; defaults, range and enumeration stay.
// The target needs count elements, or three for a vector of count 1.
void zecConfigData::bindTo(void* target, int32_t count, int32_t flags) {
    m_value = target;
    m_count = count;
    m_flags = flags;
}

// Only stores the bounds; the field changes at the next parse or clampToRange.
void zecConfigData::setRange(double minimum, double maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
    m_hasMinimum = true;
    m_hasMaximum = true;
}

// Expects a bound field and an element within it, which formatValue checks for single keys. A
// double holds each 32-bit integer and float exactly, so nothing is lost on the way.
double zecConfigData::numberAt(int32_t element) const {
    switch (m_kind) {
        case ZE_CFG_INT:
        case ZE_CFG_ENUM: return static_cast<const int32_t*>(m_value)[element];
        case ZE_CFG_FLOAT:
        case ZE_CFG_FLOAT_VEC: return static_cast<const float*>(m_value)[element];
        case ZE_CFG_DOUBLE:
        case ZE_CFG_DOUBLE_VEC: return static_cast<const double*>(m_value)[element];
        // Read as a byte, so that a value other than 0 or 1 comes out as its number instead of
        // being read through a bool.
        case ZE_CFG_BOOL: return static_cast<const unsigned char*>(m_value)[element];
        case ZE_CFG_ULONG:
        case ZE_CFG_UINT: return static_cast<const uint32_t*>(m_value)[element];
        default: return 0.0;
    }
}

void zecConfigData::setNumberAt(int32_t element, double value) {
    switch (m_kind) {
        case ZE_CFG_INT:
        case ZE_CFG_ENUM: static_cast<int32_t*>(m_value)[element] = static_cast<int32_t>(value); break;
        case ZE_CFG_FLOAT:
        case ZE_CFG_FLOAT_VEC: static_cast<float*>(m_value)[element] = static_cast<float>(value); break;
        case ZE_CFG_DOUBLE:
        case ZE_CFG_DOUBLE_VEC: static_cast<double*>(m_value)[element] = value; break;
        case ZE_CFG_BOOL: static_cast<bool*>(m_value)[element] = value != 0.0; break;
        case ZE_CFG_ULONG:
        case ZE_CFG_UINT: static_cast<uint32_t*>(m_value)[element] = static_cast<uint32_t>(value); break;
        default: break;
    }
}

// For an enumeration the default is an index as handed out by addValue, not a name, and it is not
// checked here. The argument type picks the overload: setDefault(5) on an unsigned key lands here
// and returns false, while 5u reaches the right one.
bool zecConfigData::setDefault(int32_t value) {
    if (m_kind != ZE_CFG_INT && m_kind != ZE_CFG_ENUM) return false;
    m_defaultNumbers.assign(1, value);
    // An assignment, not a comparison: it marks the default as present and returns true.
    return m_hasDefault = true;
}

bool zecConfigData::setDefault(uint32_t value) {
    if (m_kind != ZE_CFG_ULONG && m_kind != ZE_CFG_UINT) return false;
    m_defaultNumbers.assign(1, value);
    return m_hasDefault = true;
}

bool zecConfigData::setDefault(float value) {
    if (m_kind != ZE_CFG_FLOAT) return false;
    m_defaultNumbers.assign(1, value);
    return m_hasDefault = true;
}

bool zecConfigData::setDefault(double value) {
    if (m_kind != ZE_CFG_DOUBLE) return false;
    m_defaultNumbers.assign(1, value);
    return m_hasDefault = true;
}

bool zecConfigData::setDefault(bool value) {
    if (m_kind != ZE_CFG_BOOL) return false;
    m_defaultNumbers.assign(1, value ? 1.0 : 0.0);
    return m_hasDefault = true;
}

bool zecConfigData::setDefault(const char* text) {
    if (m_kind != ZE_CFG_STRING) return false;
    m_defaultText = text ? text : "";
    return m_hasDefault = true;
}

bool zecConfigData::setDefault(const wchar_t* text) {
    if (m_kind != ZE_CFG_WSTRING) return false;
    m_defaultWide = text ? text : L"";
    return m_hasDefault = true;
}

// Copies as many values as the count at this moment asks for, three for count 1 and four for count
// 4, so bind the entry with its final count first and pass an array at least that long.
bool zecConfigData::setDefaultVector(const float* values) {
    if (m_kind != ZE_CFG_FLOAT_VEC) return false;
    m_defaultNumbers.assign(values, values + vectorLength());
    return m_hasDefault = true;
}

bool zecConfigData::setDefaultVector(const double* values) {
    if (m_kind != ZE_CFG_DOUBLE_VEC) return false;
    m_defaultNumbers.assign(values, values + vectorLength());
    return m_hasDefault = true;
}

// Does nothing without a default or a bound field. An array of single values gets the one default
// in each element, while a vector takes its defaults element by element.
void zecConfigData::applyDefault() {
    if (!m_hasDefault || m_value == nullptr) return;
    if (m_kind == ZE_CFG_STRING) {
        for (int32_t i = 0; i < m_count; ++i) static_cast<std::string*>(m_value)[i] = m_defaultText;
        return;
    }
    if (m_kind == ZE_CFG_WSTRING) {
        for (int32_t i = 0; i < m_count; ++i) static_cast<std::wstring*>(m_value)[i] = m_defaultWide;
        return;
    }
    const int32_t elements = elementCount();
    for (int32_t i = 0; i < elements; ++i) {
        const size_t source = isVector() ? static_cast<size_t>(i) : 0;
        // The vector may have been bound with a larger count after its default was set; elements
        // beyond the stored defaults keep their values.
        if (source < m_defaultNumbers.size()) setNumberAt(i, m_defaultNumbers[source]);
    }
}

// Expects one space between the numbers, as formatValue writes them. A short text changes only the
// leading elements: "4 5" read into 1 2 3 gives 4 5 3. The result is true even then.
bool zecConfigData::parseVector(const std::string& text) {
    const int32_t n = vectorLength();
    const char* position = text.c_str();
    for (int32_t i = 0; i < n; ++i) {
        if (m_kind == ZE_CFG_FLOAT_VEC) {
            float value;
            if (std::sscanf(position, "%f", &value) != 1) break;
            static_cast<float*>(m_value)[i] = value;
        } else {
            double value;
            if (std::sscanf(position, "%lf", &value) != 1) break;
            static_cast<double*>(m_value)[i] = value;
        }
        // Stops after the last element, so surplus numbers in the text are ignored.
        if (i + 1 == n) break;
        const char* blank = std::strchr(position, ' ');
        if (blank == nullptr) break;
        position = blank + 1;
    }
    return true;
}

// False means no bound field, an index out of range, an unknown kind or an unknown enumeration
// name. Number text that cannot be read is not reported: integer keys keep their value, and float
// and double keys become 0 because atof returns 0. For a vector the index is only checked; the
// whole text fills the field from its first element.
bool zecConfigData::parse(const std::string& text, int32_t index) {
    if (m_value == nullptr || index < 0 || index >= m_count) return false;
    switch (m_kind) {
        case ZE_CFG_STRING: static_cast<std::string*>(m_value)[index] = text; break;
        case ZE_CFG_WSTRING: static_cast<std::wstring*>(m_value)[index] = configTextToWide(text); break;
        case ZE_CFG_FLOAT_VEC:
        case ZE_CFG_DOUBLE_VEC: parseVector(text); break;
        default: {
            // Strings and vectors use the full text, the other kinds just one word, so an
            // enumeration name containing a blank can never match.
            const std::string word = firstWord(text);
            switch (m_kind) {
                case ZE_CFG_INT: {
                    int value;
                    // "%i" takes the base from the prefix: "16" gives 16, "0x10" also 16, and
                    // "010" is octal and gives 8.
                    if (std::sscanf(word.c_str(), "%i", &value) == 1) static_cast<int32_t*>(m_value)[index] = value;
                    break;
                }
                case ZE_CFG_FLOAT: static_cast<float*>(m_value)[index] = static_cast<float>(std::atof(word.c_str())); break;
                case ZE_CFG_DOUBLE: static_cast<double*>(m_value)[index] = std::atof(word.c_str()); break;
                case ZE_CFG_BOOL:
                    if (isFalseText(word)) static_cast<bool*>(m_value)[index] = false;
                    else if (isTrueText(word)) static_cast<bool*>(m_value)[index] = true;
                    break;
                case ZE_CFG_ULONG:
                case ZE_CFG_UINT: {
                    uint32_t* field = static_cast<uint32_t*>(m_value) + index;
                    if (isFalseText(word)) {
                        *field = 0;
                    } else if (isTrueText(word)) {
                        *field = 1;
                    } else if (m_kind == ZE_CFG_ULONG) {
                        // "%lu" and "%lx" write an unsigned long, which is 64 bits wide on some
                        // platforms, so the scan must not go straight into the 32-bit field. The
                        // cast then keeps the low 32 bits.
                        unsigned long value;
                        if (std::sscanf(word.c_str(), isHexText(word) ? "%lx" : "%lu", &value) == 1)
                            *field = static_cast<uint32_t>(value);
                    } else {
                        unsigned int value;
                        if (std::sscanf(word.c_str(), isHexText(word) ? "%x" : "%u", &value) == 1) *field = value;
                    }
                    break;
                }
                case ZE_CFG_ENUM: {
                    // Without an enumeration set, each word is refused. The field keeps its value
                    // on refusal.
                    const int32_t found = m_enumeration ? m_enumeration->indexOf(word) : -1;
                    if (found < 0) {
                        ZE_LOG_ERROR("%s [name:%s] [value:%s]", poolText("ERR_CONFIGENUMVALUENOTVALID"),
                                     m_name.c_str(), word.c_str());
                        return false;
                    }
                    static_cast<int32_t*>(m_value)[index] = found;
                    break;
                }
                default: return false;
            }
        }
    }
    // Runs after the store, so with a range of 0 to 10 the text "25" ends up as 10. It covers all
    // elements, not just the one parsed.
    clampToRange();
    return true;
}

void zecConfigData::clampToRange() {
    if (m_value == nullptr) return;
    const int32_t elements = elementCount();
    for (int32_t i = 0; i < elements; ++i) {
        switch (m_kind) {
            case ZE_CFG_INT: {
                int32_t& v = static_cast<int32_t*>(m_value)[i];
                if (m_hasMinimum && v < static_cast<int32_t>(m_minimum)) v = static_cast<int32_t>(m_minimum);
                if (m_hasMaximum && v > static_cast<int32_t>(m_maximum)) v = static_cast<int32_t>(m_maximum);
                break;
            }
            case ZE_CFG_ULONG:
            case ZE_CFG_UINT: {
                uint32_t& v = static_cast<uint32_t*>(m_value)[i];
                if (m_hasMinimum && v < static_cast<uint32_t>(m_minimum)) v = static_cast<uint32_t>(m_minimum);
                if (m_hasMaximum && v > static_cast<uint32_t>(m_maximum)) v = static_cast<uint32_t>(m_maximum);
                break;
            }
            case ZE_CFG_FLOAT:
            case ZE_CFG_FLOAT_VEC: {
                float& v = static_cast<float*>(m_value)[i];
                if (m_hasMinimum && v < static_cast<float>(m_minimum)) v = static_cast<float>(m_minimum);
                if (m_hasMaximum && v > static_cast<float>(m_maximum)) v = static_cast<float>(m_maximum);
                break;
            }
            case ZE_CFG_DOUBLE:
            case ZE_CFG_DOUBLE_VEC: {
                double& v = static_cast<double*>(m_value)[i];
                if (m_hasMinimum && v < m_minimum) v = m_minimum;
                if (m_hasMaximum && v > m_maximum) v = m_maximum;
                break;
            }
            default: return;  // strings, bools and enumerations have no range
        }
    }
}

// Gives an empty text for a bool that is neither 0 nor 1 and for an enumeration index without a
// name. Decimals are fixed, so digits beyond them are lost: 0.1234567891 becomes "0.12345679" as a
// single double but "0.123457" in a double vector.
std::string zecConfigData::formatNumber(double value) const {
    std::string out;
    switch (m_kind) {
        case ZE_CFG_INT: formatString(out, "%i", static_cast<int>(value)); break;
        case ZE_CFG_FLOAT:
        case ZE_CFG_FLOAT_VEC: formatString(out, "%f", static_cast<double>(static_cast<float>(value))); break;
        case ZE_CFG_DOUBLE: formatString(out, "%.8lf", value); break;
        case ZE_CFG_DOUBLE_VEC: formatString(out, "%lf", value); break;
        // The casts match the argument to "%lu", whose size differs between platforms.
        case ZE_CFG_ULONG: formatString(out, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(value))); break;
        case ZE_CFG_UINT: formatString(out, "%u", static_cast<unsigned>(value)); break;
        case ZE_CFG_BOOL:
            if (value == 0.0) out = "false";
            else if (value == 1.0) out = "true";
            break;
        case ZE_CFG_ENUM: {
            const char* name = m_enumeration ? m_enumeration->nameOf(static_cast<int32_t>(value)) : nullptr;
            if (name) out = name;
            break;
        }
        default: break;
    }
    return out;
}

// On false, out is left untouched. A vector is written whole for each valid index, its elements
// joined by the single space that parseVector splits at.
bool zecConfigData::formatValue(std::string& out, int32_t index) const {
    if (index < 0 || index >= m_count || m_value == nullptr) return false;
    out.clear();
    if (m_kind == ZE_CFG_STRING) {
        out = static_cast<const std::string*>(m_value)[index];
    } else if (m_kind == ZE_CFG_WSTRING) {
        out = wideToConfigText(static_cast<const std::wstring*>(m_value)[index]);
    } else if (isVector()) {
        for (int32_t i = 0; i < vectorLength(); ++i) {
            if (i > 0) out += ' ';
            out += formatNumber(numberAt(i));
        }
    } else {
        out = formatNumber(numberAt(index));
    }
    return true;
}

// Needs no bound field, only a default and an index below the count. The index does not choose a
// value, since all elements of an array share one default. Numbers go through formatNumber as in
// formatValue, so a field still holding its default gives the same text in both.
bool zecConfigData::formatDefault(std::string& out, int32_t index) const {
    if (!m_hasDefault || index < 0 || index >= m_count) return false;
    out.clear();
    if (m_kind == ZE_CFG_STRING) {
        out = m_defaultText;
    } else if (m_kind == ZE_CFG_WSTRING) {
        out = wideToConfigText(m_defaultWide);
    } else if (isVector()) {
        // Loops over the stored defaults rather than the current count; 1, 0.5 and 0 give
        // "1.000000 0.500000 0.000000" for a float vector.
        for (size_t i = 0; i < m_defaultNumbers.size(); ++i) {
            if (i > 0) out += ' ';
            out += formatNumber(m_defaultNumbers[i]);
        }
    } else if (!m_defaultNumbers.empty()) {
        out = formatNumber(m_defaultNumbers[0]);
    }
    return true;
}

}  // namespace ZE
