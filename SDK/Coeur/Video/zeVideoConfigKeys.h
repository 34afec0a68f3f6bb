#pragma once
// Declaring and binding the keys of a video section in one list: with no
// values the keys are declared with the defaults of a default-made record;
// with values each key is pointed at its field.

#include <cstdint>
#include <string>

#include "Coeur/Config/zeConfigBinder.h"

namespace ZE {

template <typename Values>
class zecVideoConfigKeys {
public:
    zecVideoConfigKeys(zecConfigBinder& binder, Values* values) : m_binder(binder), m_values(values) {}

    void integer(const char* key, int32_t Values::*member) { add(key, ZE_CFG_INT, member, m_defaults.*member); }
    void real(const char* key, float Values::*member) { add(key, ZE_CFG_FLOAT, member, m_defaults.*member); }
    void flag(const char* key, bool Values::*member) { add(key, ZE_CFG_BOOL, member, m_defaults.*member); }
    void text(const char* key, std::string Values::*member) {
        add(key, ZE_CFG_STRING, member, (m_defaults.*member).c_str());
    }
    void wide(const char* key, std::wstring Values::*member) {
        add(key, ZE_CFG_WSTRING, member, (m_defaults.*member).c_str());
    }
    void enumeration(const char* key, int32_t Values::*member, const zecConfigEnumeration& names) {
        zecConfigData* entry = m_binder.addEnumEntry(key, target(member), &names);
        if (declaring() && entry) entry->setDefault(m_defaults.*member);
    }

private:
    bool declaring() const { return m_values == nullptr; }
    template <typename Field>
    void* target(Field Values::*member) const {
        return m_values ? static_cast<void*>(&(m_values->*member)) : nullptr;
    }
    template <typename Field, typename Default>
    void add(const char* key, int32_t kind, Field Values::*member, Default byDefault) {
        zecConfigData* entry = m_binder.addEntry(key, kind, target(member), 1, 0);
        if (declaring() && entry) entry->setDefault(byDefault);
    }

    zecConfigBinder& m_binder;
    Values* m_values;
    const Values m_defaults;
};

}  // namespace ZE
