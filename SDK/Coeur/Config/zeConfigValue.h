#pragma once
// One configuration key (zecConfigData) and the allowed names of an
// enumeration key (zecConfigEnumeration).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ZE {

// Value kinds and the element type of the bound field.
enum zeConfigKind : int32_t {
    ZE_CFG_INT = 1,         // int32_t
    ZE_CFG_FLOAT = 2,       // float
    ZE_CFG_DOUBLE = 3,      // double
    ZE_CFG_STRING = 4,      // std::string
    ZE_CFG_WSTRING = 5,     // std::wstring
    ZE_CFG_BOOL = 6,        // bool
    ZE_CFG_ULONG = 7,       // uint32_t
    ZE_CFG_UINT = 8,        // uint32_t
    ZE_CFG_ENUM = 9,        // int32_t index
    ZE_CFG_FLOAT_VEC = 10,  // float[count], three for count 1
    ZE_CFG_DOUBLE_VEC = 11, // double[count], three for count 1
};

// Wide texts in configuration files are UTF-8, the encoding TinyXML reads
// files without a declared encoding in; a text that is not UTF-8 is widened
// byte by byte.
std::string wideToConfigText(const std::wstring& text);
std::wstring configTextToWide(const std::string& text);

// Flag bit: the key is left out of printValues.
constexpr int32_t ZE_CFG_FLAG_HIDDEN = 1;

class zecConfigEnumeration {
public:
    // False when the name is present; names are stored as given (upper case).
    bool addValue(const std::string& name);
    // The index of the upper-cased name, -1 when absent.
    int32_t indexOf(const std::string& name) const;
    // Null for an index without a name.
    const char* nameOf(int32_t index) const;

private:
    std::map<std::string, int32_t> m_indices;
    std::vector<std::string> m_names;
};

class zecConfigData {
public:
    zecConfigData(const std::string& name, int32_t kind);

    std::string getName() const { return m_name; }
    const std::vector<std::string>& aliases() const { return m_aliases; }
    void addAlias(const std::string& name) { m_aliases.push_back(name); }
    int32_t kind() const { return m_kind; }
    int32_t count() const { return m_count; }
    int32_t flags() const { return m_flags; }
    bool isVector() const { return m_kind == ZE_CFG_FLOAT_VEC || m_kind == ZE_CFG_DOUBLE_VEC; }
    // A key read and written as one element (vectors and count 1).
    bool isSingle() const { return isVector() || m_count < 2; }
    bool hasDefault() const { return m_hasDefault; }

    // Points the entry at count elements of its kind (null: nowhere).
    void bindTo(void* target, int32_t count, int32_t flags);
    void* getValuePointer() const { return m_value; }
    void setEnumeration(const zecConfigEnumeration* enumeration) { m_enumeration = enumeration; }
    void setRange(double minimum, double maximum);

    // Typed defaults; each returns false when the kind has another element type.
    bool setDefault(int32_t value);         // kinds 1, 9
    bool setDefault(uint32_t value);        // kinds 7, 8
    bool setDefault(float value);           // kind 2
    bool setDefault(double value);          // kind 3
    bool setDefault(bool value);            // kind 6
    bool setDefault(const char* text);      // kind 4, null for empty
    bool setDefault(const wchar_t* text);   // kind 5, null for empty
    bool setDefaultVector(const float* values);   // kind 10: vectorLength() values
    bool setDefaultVector(const double* values);  // kind 11: vectorLength() values

    void applyDefault();
    bool parse(const std::string& text, int32_t index);
    bool formatValue(std::string& out, int32_t index) const;
    bool formatDefault(std::string& out, int32_t index) const;
    void clampToRange();

private:
    int32_t vectorLength() const { return m_count == 1 ? 3 : m_count; }
    // Elements of the bound field (vector of count 1: three).
    int32_t elementCount() const { return isVector() ? vectorLength() : m_count; }
    double numberAt(int32_t element) const;
    void setNumberAt(int32_t element, double value);
    std::string formatNumber(double value) const;
    bool parseVector(const std::string& text);

    std::string m_name;
    std::vector<std::string> m_aliases;
    void* m_value = nullptr;
    // Numeric defaults are kept as doubles, which hold every value of the
    // 32-bit and float kinds exactly.
    std::vector<double> m_defaultNumbers;
    std::string m_defaultText;
    std::wstring m_defaultWide;
    double m_minimum = 0.0;
    double m_maximum = 0.0;
    const zecConfigEnumeration* m_enumeration = nullptr;
    int32_t m_kind;
    int32_t m_count = 1;
    int32_t m_flags = 0;
    bool m_hasDefault = false;
    bool m_hasMinimum = false;
    bool m_hasMaximum = false;
};

}  // namespace ZE
