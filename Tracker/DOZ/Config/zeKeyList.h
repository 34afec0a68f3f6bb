#pragma once
// One description of a binder's keys serves both of its tasks: declaring the
// keys, with the values of a freshly built record as their defaults, and binding
// them to the fields of the record a section holds. Also the comparison and copy
// of the fields a binder points at, key by key.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Coeur/Config/zeConfigBinder.h"

namespace ZE {

class zecConfigSection;

class zecKeyList {
public:
    enum Mode { DECLARE, BIND };
    zecKeyList(zecConfigBinder& binder, Mode mode) : m_binder(binder), m_mode(mode) {}

    zecKeyList& key(const char* name, int32_t& field);
    zecKeyList& key(const char* name, uint32_t& field);
    zecKeyList& key(const char* name, float& field);
    zecKeyList& key(const char* name, double& field);
    zecKeyList& key(const char* name, bool& field);
    zecKeyList& key(const char* name, std::string& field);
    zecKeyList& key(const char* name, std::wstring& field);
    // Several numbers in one element, separated by spaces.
    template <size_t N>
    zecKeyList& key(const char* name, float (&field)[N]) {
        return vector(name, field, static_cast<int32_t>(N));
    }
    template <size_t N>
    zecKeyList& key(const char* name, double (&field)[N]) {
        return vector(name, field, static_cast<int32_t>(N));
    }
    // An index into the allowed texts, written as its text.
    zecKeyList& choice(const char* name, int32_t& field, const zecConfigEnumeration& values);
    // A value read outside the bounds takes the nearer bound.
    zecKeyList& ranged(const char* name, int32_t& field, int32_t minimum, int32_t maximum);
    zecKeyList& ranged(const char* name, double& field, double minimum, double maximum);
    // The next key gets no default: a reset leaves its field as it is.
    zecKeyList& withoutDefault() {
        m_nextWithoutDefault = true;
        return *this;
    }
    // A second name under which the last key is read.
    zecKeyList& alias(const char* name);

private:
    zecKeyList& vector(const char* name, float* field, int32_t count);
    zecKeyList& vector(const char* name, double* field, int32_t count);
    template <typename Value>
    zecKeyList& add(const char* name, int32_t kind, void* field, Value value);
    template <typename Element>
    zecKeyList& addVector(const char* name, int32_t kind, Element* field, int32_t count);
    zecConfigData* entry(const char* name, int32_t kind, void* field, int32_t count);

    zecConfigBinder& m_binder;
    Mode m_mode;
    zecConfigData* m_last = nullptr;
    bool m_nextWithoutDefault = false;
};

// The fields a binder points at once bound to a section, in key order ("COMMENTS"
// and the keys named in `skipped` left out).
struct zesBoundField {
    const zecConfigData* entry;
    void* field;
};
std::vector<zesBoundField> boundFields(zecConfigBinder& binder, zecConfigSection& section,
                                       const std::vector<std::string>& skipped);
// Every key equal (numbers exactly), or copied from source into target.
bool boundFieldsEqual(zecConfigBinder& binder, zecConfigSection& a, zecConfigSection& b,
                      const std::vector<std::string>& skipped);
void copyBoundFields(zecConfigBinder& binder, zecConfigSection& target, zecConfigSection& source,
                     const std::vector<std::string>& skipped);

}  // namespace ZE
