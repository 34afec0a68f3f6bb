/*
 * Turns one list of keys into binder entries, and uses the bound entries to compare or copy the
 * records of two sections. In DECLARE mode an entry gets no address but takes the field's present
 * value as its default; in BIND mode it gets the address and no default. The calls are chained and
 * share state: the last entry, which a range or an alias refers to, and a flag that holds back the
 * next default. The comparison and copy bind the same binder to one section after the other,
 * collecting the field addresses in between.
 */
#include "Tracker/DOZ/Config/zeKeyList.h"

#include <algorithm>
#include <cstring>

#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeConfigSection.h"

namespace ZE {

// In DECLARE mode the field belongs to a record that only supplies defaults, so its address is not
// handed to the binder. m_last is replaced even by a null result, which makes a following range or
// alias do nothing instead of changing the entry before.
zecConfigData* zecKeyList::entry(const char* name, int32_t kind, void* field, int32_t count) {
    m_last = m_binder.addEntry(name, kind, m_mode == BIND ? field : nullptr, count, 0);
    return m_last;
}

template <typename Value>
zecKeyList& zecKeyList::add(const char* name, int32_t kind, void* field, Value value) {
    zecConfigData* data = entry(name, kind, field, 1);
    if (data && m_mode == DECLARE && !m_nextWithoutDefault) data->setDefault(value);
    // Cleared in both modes and even without an entry, so withoutDefault() reaches exactly one
    // key.
    m_nextWithoutDefault = false;
    return *this;
}

template <typename Element>
zecKeyList& zecKeyList::addVector(const char* name, int32_t kind, Element* field, int32_t count) {
    zecConfigData* data = entry(name, kind, field, count);
    if (data && m_mode == DECLARE && !m_nextWithoutDefault) data->setDefaultVector(field);
    m_nextWithoutDefault = false;
    return *this;
}

zecKeyList& zecKeyList::key(const char* name, int32_t& field) { return add(name, ZE_CFG_INT, &field, field); }
zecKeyList& zecKeyList::key(const char* name, uint32_t& field) { return add(name, ZE_CFG_UINT, &field, field); }
zecKeyList& zecKeyList::key(const char* name, float& field) { return add(name, ZE_CFG_FLOAT, &field, field); }
zecKeyList& zecKeyList::key(const char* name, double& field) { return add(name, ZE_CFG_DOUBLE, &field, field); }
zecKeyList& zecKeyList::key(const char* name, bool& field) { return add(name, ZE_CFG_BOOL, &field, field); }

zecKeyList& zecKeyList::key(const char* name, std::string& field) {
    return add(name, ZE_CFG_STRING, &field, field.c_str());
}

zecKeyList& zecKeyList::key(const char* name, std::wstring& field) {
    return add(name, ZE_CFG_WSTRING, &field, field.c_str());
}

zecKeyList& zecKeyList::vector(const char* name, float* field, int32_t count) {
    return addVector(name, ZE_CFG_FLOAT_VEC, field, count);
}

zecKeyList& zecKeyList::vector(const char* name, double* field, int32_t count) {
    return addVector(name, ZE_CFG_DOUBLE_VEC, field, count);
}

// Does not go through add(), since the entry also needs the table of texts, so the rules for the
// address, the default and the flag are repeated here and have to stay in step with it.
zecKeyList& zecKeyList::choice(const char* name, int32_t& field, const zecConfigEnumeration& values) {
    m_last = m_binder.addEnumEntry(name, m_mode == BIND ? &field : nullptr, &values);
    if (m_last && m_mode == DECLARE && !m_nextWithoutDefault) m_last->setDefault(field);
    m_nextWithoutDefault = false;
    return *this;
}

// The bounds are set in both modes, unlike the default, and go to the entry key() has just left in
// m_last.
zecKeyList& zecKeyList::ranged(const char* name, int32_t& field, int32_t minimum, int32_t maximum) {
    key(name, field);
    if (m_last) m_last->setRange(minimum, maximum);
    return *this;
}

zecKeyList& zecKeyList::ranged(const char* name, double& field, double minimum, double maximum) {
    key(name, field);
    if (m_last) m_last->setRange(minimum, maximum);
    return *this;
}

// Must follow its key directly in the chain, because it applies to m_last. The name is stored in
// upper case, so "Width" is added as "WIDTH".
zecKeyList& zecKeyList::alias(const char* name) {
    if (m_last && m_mode == DECLARE) {
        std::string upper = name;
        toUpperCase(upper);
        m_last->addAlias(upper);
    }
    return *this;
}

namespace {

// Elements of the field an entry points at.
size_t elementCount(const zecConfigData& entry) {
    // A vector entry with a count of 1 stands for three elements; other counts are taken as they
    // are, so 6 means 6.
    if (entry.isVector()) return entry.count() == 1 ? 3 : static_cast<size_t>(entry.count());
    return static_cast<size_t>(entry.count());
}

size_t elementSize(int32_t kind) {
    switch (kind) {
        case ZE_CFG_FLOAT:
        case ZE_CFG_FLOAT_VEC: return sizeof(float);
        case ZE_CFG_DOUBLE:
        case ZE_CFG_DOUBLE_VEC: return sizeof(double);
        case ZE_CFG_BOOL: return sizeof(bool);
        // Covers the signed and unsigned integers and the choices, which are held as an int32_t
        // index. String kinds must not get here; copyField handles them before asking for a size.
        default: return sizeof(int32_t);
    }
}

template <typename Element>
bool sameElements(const void* a, const void* b, size_t count) {
    const Element* x = static_cast<const Element*>(a);
    const Element* y = static_cast<const Element*>(b);
    // Uses the element's own ==, so there is no tolerance for numbers, and a NaN differs even from
    // itself.
    return std::equal(x, x + count, y);
}

bool sameField(const zecConfigData& entry, const void* a, const void* b) {
    const size_t count = elementCount(entry);
    switch (entry.kind()) {
        case ZE_CFG_STRING: return sameElements<std::string>(a, b, count);
        case ZE_CFG_WSTRING: return sameElements<std::wstring>(a, b, count);
        case ZE_CFG_FLOAT:
        case ZE_CFG_FLOAT_VEC: return sameElements<float>(a, b, count);
        case ZE_CFG_DOUBLE:
        case ZE_CFG_DOUBLE_VEC: return sameElements<double>(a, b, count);
        case ZE_CFG_BOOL: return sameElements<bool>(a, b, count);
        default: return sameElements<int32_t>(a, b, count);
    }
}

// Strings are assigned element by element because they own their text; copying their bytes would
// leave two objects holding the same buffer. The other kinds are plain numbers and can be copied
// as bytes.
void copyField(const zecConfigData& entry, void* target, const void* source) {
    const size_t count = elementCount(entry);
    switch (entry.kind()) {
        case ZE_CFG_STRING:
            std::copy_n(static_cast<const std::string*>(source), count, static_cast<std::string*>(target));
            break;
        case ZE_CFG_WSTRING:
            std::copy_n(static_cast<const std::wstring*>(source), count, static_cast<std::wstring*>(target));
            break;
        default: std::memcpy(target, source, count * elementSize(entry.kind())); break;
    }
}

}  // namespace

// Binding redirects the binder's entries to this section, so each address is saved next to its
// entry before another bind changes it. The binder stays bound to the section on return, and the
// result is usable only while the binder's entries and the section's record exist.
std::vector<zesBoundField> boundFields(zecConfigBinder& binder, zecConfigSection& section,
                                       const std::vector<std::string>& skipped) {
    binder.bind(section);
    std::vector<zesBoundField> fields;
    for (int32_t i = 0; i < binder.entryCount(); ++i) {
        const zecConfigData* entry = binder.entryAt(i);
        if (entry->getName() == "COMMENTS" || entry->getValuePointer() == nullptr) continue;
        if (std::find(skipped.begin(), skipped.end(), entry->getName()) != skipped.end()) continue;
        fields.push_back({entry, entry->getValuePointer()});
    }
    return fields;
}

bool boundFieldsEqual(zecConfigBinder& binder, zecConfigSection& a, zecConfigSection& b,
                      const std::vector<std::string>& skipped) {
    // Both lists come from one binder, so position i names the same key in each as long as the
    // same keys are bound; the entry of the first list can then describe both fields.
    const std::vector<zesBoundField> mine = boundFields(binder, a, skipped);
    const std::vector<zesBoundField> theirs = boundFields(binder, b, skipped);
    if (mine.size() != theirs.size()) return false;
    for (size_t i = 0; i < mine.size(); ++i)
        if (!sameField(*mine[i].entry, mine[i].field, theirs[i].field)) return false;
    return true;
}

void copyBoundFields(zecConfigBinder& binder, zecConfigSection& target, zecConfigSection& source,
                     const std::vector<std::string>& skipped) {
    const std::vector<zesBoundField> to = boundFields(binder, target, skipped);
    const std::vector<zesBoundField> from = boundFields(binder, source, skipped);
    // Stops at the end of the shorter list. By now the binder is bound to the source, so the
    // target has to be reached through the saved addresses.
    for (size_t i = 0; i < to.size() && i < from.size(); ++i) copyField(*to[i].entry, to[i].field, from[i].field);
}

}  // namespace ZE
