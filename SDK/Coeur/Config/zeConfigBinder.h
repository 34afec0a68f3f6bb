#pragma once
// The table of the keys of one kind of configuration section: declares them
// with their defaults, points them at a section's fields, and reads and writes
// them through the XML parser. One binder serves every section of its kind.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Config/zeConfigValue.h"

namespace ZE {

class zecConfigSection;
class zecXMLParser;

// printValues callback: callback(user data, printf format, arguments...).
typedef void (*zeConfigPrintCallback)(void* user, const char* format, ...);

class zecConfigBinder {
public:
    // Runs the base declaration ("COMMENTS").
    zecConfigBinder();
    zecConfigBinder(const zecConfigBinder&) = delete;
    zecConfigBinder& operator=(const zecConfigBinder&) = delete;

    virtual bool declareDefaults();
    virtual ~zecConfigBinder();
    virtual bool load(zecXMLParser& parser);
    virtual bool save(zecXMLParser& parser);
    virtual bool bind(zecConfigSection& section);
    virtual bool setValueFromText(const std::string& name, const std::string& text, int32_t index);
    virtual void applyDefaults();
    virtual void afterPrintValue(const std::string& name);
    virtual void beforePrintValue(const std::string& name);
    // Whether save writes the entry (every entry here).
    virtual bool savesEntry(const zecConfigData& entry) const;

    // Null when the name is declared under another kind.
    zecConfigData* addEntry(const std::string& name, int32_t kind, void* target, int32_t count, int32_t flags);
    zecConfigData* addRangedEntry(const std::string& name, int32_t kind, void* target, int32_t count,
                                  int32_t minimum, int32_t maximum);
    zecConfigData* addRangedRealEntry(const std::string& name, int32_t kind, void* target, int32_t count,
                                      double minimum, double maximum);
    zecConfigData* addEnumEntry(const std::string& name, void* target, const zecConfigEnumeration* enumeration);
    // By name or alias, ignoring case; the first match wins.
    zecConfigData* findEntry(const std::string& name) const;
    bool printValues(zeConfigPrintCallback callback, void* user);

    int32_t entryCount() const { return static_cast<int32_t>(m_entries.size()); }
    zecConfigData* entryAt(int32_t index) const { return m_entries[static_cast<size_t>(index)].get(); }

private:
    std::vector<std::unique_ptr<zecConfigData>> m_entries;
};

}  // namespace ZE
