/*
 * Keeps a table of typed keys and moves their values between a section's fields and text. Entries
 * are declared once, then pointed at a section by bind; load, save and printValues walk them in
 * declaration order and work on whatever target was bound last. Bind the wanted section before any
 * of these. Derived binders add keys by overriding declareDefaults and bind, and call the base
 * versions for COMMENTS.
 */
#include "Coeur/Config/zeConfigBinder.h"

#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeConfigSection.h"
#include "Coeur/Config/zeXMLParser.h"

namespace ZE {

// A virtual call from a constructor cannot reach a derived override, so the owner of a derived
// binder must call declareDefaults itself once the object is complete.
zecConfigBinder::zecConfigBinder() { zecConfigBinder::declareDefaults(); }

zecConfigBinder::~zecConfigBinder() = default;

bool zecConfigBinder::declareDefaults() {
    if (zecConfigData* entry = addEntry("COMMENTS", ZE_CFG_STRING, nullptr, 1, 0)) entry->setDefault("");
    return true;
}

bool zecConfigBinder::bind(zecConfigSection& section) {
    addEntry("COMMENTS", ZE_CFG_STRING, &section.comment(), 1, 0);
    return true;
}

zecConfigData* zecConfigBinder::addEntry(const std::string& name, int32_t kind, void* target, int32_t count,
                                         int32_t flags) {
    // Serves both for declaring and for re-pointing: a known name of the same kind keeps its
    // entry, but target, count and flags are replaced. The lookup includes aliases, so a name that
    // is another entry's alias yields that entry.
    zecConfigData* entry = findEntry(name);
    if (entry == nullptr) {
        // Held by pointer so that the address returned stays valid when the vector grows.
        m_entries.push_back(std::make_unique<zecConfigData>(name, kind));
        entry = m_entries.back().get();
    } else if (entry->kind() != kind) {
        return nullptr;
    }
    entry->bindTo(target, count, flags);
    return entry;
}

zecConfigData* zecConfigBinder::addRangedEntry(const std::string& name, int32_t kind, void* target, int32_t count,
                                               int32_t minimum, int32_t maximum) {
    zecConfigData* entry = addEntry(name, kind, target, count, 0);
    if (entry) entry->setRange(minimum, maximum);
    return entry;
}

zecConfigData* zecConfigBinder::addRangedRealEntry(const std::string& name, int32_t kind, void* target,
                                                   int32_t count, double minimum, double maximum) {
    zecConfigData* entry = addEntry(name, kind, target, count, 0);
    if (entry) entry->setRange(minimum, maximum);
    return entry;
}

zecConfigData* zecConfigBinder::addEnumEntry(const std::string& name, void* target,
                                             const zecConfigEnumeration* enumeration) {
    zecConfigData* entry = addEntry(name, ZE_CFG_ENUM, target, 1, 0);
    if (entry) entry->setEnumeration(enumeration);
    return entry;
}

zecConfigData* zecConfigBinder::findEntry(const std::string& name) const {
    std::string upper = name;
    // Only the name asked for is converted; the comparison is exact, so entry names and aliases
    // must be held in upper case to be found.
    toUpperCase(upper);
    for (const auto& entry : m_entries) {
        if (entry->getName() == upper) return entry.get();
        for (const std::string& alias : entry->aliases())
            if (alias == upper) return entry.get();
    }
    return nullptr;
}

bool zecConfigBinder::setValueFromText(const std::string& name, const std::string& text, int32_t index) {
    zecConfigData* entry = findEntry(name);
    // False covers both an unknown name and a text the entry cannot parse.
    return entry != nullptr && entry->parse(text, index);
}

void zecConfigBinder::applyDefaults() {
    for (const auto& entry : m_entries) entry->applyDefault();
}

void zecConfigBinder::afterPrintValue(const std::string&) {}

void zecConfigBinder::beforePrintValue(const std::string&) {}

namespace {

// The entry's text under the parser's current element, by name then aliases.
const char* findKeyText(const zecXMLParser& parser, const zecConfigData& entry, int32_t index) {
    // The main name wins over the aliases when the element holds both.
    if (const char* text = parser.getValue(entry.getName(), index)) return text;
    for (const std::string& alias : entry.aliases())
        if (const char* text = parser.getValue(alias, index)) return text;
    return nullptr;
}

}  // namespace

bool zecConfigBinder::load(zecXMLParser& parser) {
    for (const auto& entry : m_entries) {
        if (entry->isSingle()) {
            const char* text = findKeyText(parser, *entry, -1);
            // A missing key is no error and is passed over without parsing. A text that does not
            // parse ends the load at once, with the entries before it already processed.
            if (text && !entry->parse(text, 0)) return false;
            continue;
        }
        for (int32_t i = 0; i < entry->count(); ++i) {
            const char* text = findKeyText(parser, *entry, i);
            if (text && !entry->parse(text, i)) return false;
        }
    }
    return true;
}

bool zecConfigBinder::savesEntry(const zecConfigData&) const { return true; }

bool zecConfigBinder::save(zecXMLParser& parser) {
    std::string text;
    for (const auto& entry : m_entries) {
        if (!savesEntry(*entry)) continue;
        if (entry->isSingle()) {
            if (!entry->formatValue(text, 0)) return false;
            // Index -1 marks a key without an index; an entry with count 3 is written under 0, 1
            // and 2. Only the main name is written, so a key read through an alias is saved under
            // its main name.
            parser.addValue(entry->getName(), -1, text);
            continue;
        }
        for (int32_t i = 0; i < entry->count(); ++i) {
            if (!entry->formatValue(text, i)) return false;
            parser.addValue(entry->getName(), i, text);
        }
    }
    return true;
}

bool zecConfigBinder::printValues(zeConfigPrintCallback callback, void* user) {
    std::string value, byDefault;
    for (const auto& entry : m_entries) {
        if (entry->flags() & ZE_CFG_FLAG_HIDDEN) continue;
        const std::string name = entry->getName();
        std::string lower = name;
        toLowerCase(lower);
        // A vector is formatted whole in one pass, other entries element by element.
        const int32_t passes = entry->isVector() ? 1 : entry->count();
        for (int32_t i = 0; i < passes; ++i) {
            beforePrintValue(name);
            const bool formatted = entry->formatValue(value, i);
            // Called before the result is tested, so every beforePrintValue has its matching call
            // even when the value is then skipped.
            afterPrintValue(name);
            if (!formatted || value.empty()) continue;
            // Compares the texts, not the values: numbers that format alike count as the default
            // and are not printed.
            if (entry->formatDefault(byDefault, i) && byDefault == value) continue;
            std::string suffix;
            // A lone value gets no suffix; an array of three prints (0), (1) and (2) after its
            // name.
            if (!entry->isVector() && (i >= 1 || entry->count() >= 2)) formatString(suffix, "(%d)", i);
            callback(user, "%s%s %s\n", lower.c_str(), suffix.c_str(), value.c_str());
        }
    }
    callback(user, "\n");
    return true;
}

}  // namespace ZE
