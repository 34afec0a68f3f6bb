#pragma once
// The message pool: message identifiers to texts, per language, with a current
// and a default (fallback) language. Texts handed out stay valid as long as the
// pool lives, also when a load with overwriting replaces them, and lookups may
// run on any thread while the main thread loads.

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Coeur/Base/zeMessageText.h"

namespace ZE {

class zecStringPool {
public:
    zecStringPool() = default;
    zecStringPool(const zecStringPool&) = delete;
    zecStringPool& operator=(const zecStringPool&) = delete;

    // The text in the current language, else in the default one, else the identifier itself.
    const char* getText(const char* identifier) const;
    std::wstring getTextWide(const char* identifier) const;

    // 0 when the file was read, ZE_FAILED otherwise (logged).
    int load(const std::wstring& path, bool overwrite);

    bool addLanguage(const std::string& name);
    bool setCurrentLanguage(const std::string& name);
    bool setDefaultLanguage(const std::string& name);
    bool addLabel(const std::string& language, const std::string& identifier, const std::string& text,
                  bool overwrite);

private:
    using Text = std::unique_ptr<const std::string>;
    using LabelTable = std::map<std::string, Text>;
    // Makes the named language the current or the default one (the slot given).
    bool selectLanguage(const std::string& name, std::string& selectedName, const LabelTable*& selected);

    std::map<std::string, std::unique_ptr<LabelTable>> m_languages;
    // Replaced texts, kept because other threads may still hold them.
    std::vector<Text> m_replaced;
    // Shared by lookups, exclusive while tables change.
    mutable std::shared_mutex m_mutex;
    std::string m_currentName;
    const LabelTable* m_current = nullptr;
    std::string m_defaultName;
    const LabelTable* m_default = nullptr;
};

// The process-wide core pool, null before the core start-up and after the shut-down.
extern zecStringPool* g_corePool;

}  // namespace ZE
