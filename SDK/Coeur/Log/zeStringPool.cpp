/*
 * Loads message texts per language from XML and answers lookups by identifier. load normalizes
 * line ends, parses the document and feeds each language and label through the same public calls
 * other code can use, each taking the exclusive lock for itself. getText takes the shared lock and
 * tries the current table, then the default one. Texts are held by pointer and retired rather than
 * freed, so a pointer handed out survives the lock and later overwrites. At static initialization
 * the file also registers the core pool as the message lookup.
 */
#include "Coeur/Log/zeStringPool.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <tinyxml.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Log/zeXmlText.h"
#include "Coeur/System/zeFile.h"

namespace ZE {

zecStringPool* g_corePool = nullptr;

// A miss returns the caller's own pointer, which lives only as long as the caller's string, unlike
// a found text, which lives as long as the pool. A null identifier comes back as null.
const char* zecStringPool::getText(const char* identifier) const {
    if (!identifier) return identifier;
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    for (const LabelTable* table : {m_current, m_default}) {
        // A table is null until its language has been selected.
        if (!table) continue;
        auto label = table->find(identifier);
        if (label != table->end()) return label->second->c_str();
    }
    return identifier;
}

std::wstring zecStringPool::getTextWide(const char* identifier) const {
    const char* text = getText(identifier);
    return utf8OrLatin1ToWide(text ? text : "");
}

bool zecStringPool::addLanguage(const std::string& name) {
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    // emplace leaves an existing table and its labels alone and returns false, so adding a
    // language twice loses nothing.
    return m_languages.emplace(name, std::make_unique<LabelTable>()).second;
}

bool zecStringPool::setCurrentLanguage(const std::string& name) {
    return selectLanguage(name, m_currentName, m_current);
}

bool zecStringPool::setDefaultLanguage(const std::string& name) {
    return selectLanguage(name, m_defaultName, m_default);
}

// An unknown name returns false and leaves the earlier selection in place, so the language has to
// be added first.
bool zecStringPool::selectLanguage(const std::string& name, std::string& selectedName,
                                   const LabelTable*& selected) {
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    auto language = m_languages.find(name);
    if (language == m_languages.end()) return false;
    selectedName = name;
    selected = language->second.get();
    return true;
}

// Returns false when the language is unknown, or when the label exists and overwrite is off; in
// both cases nothing changes.
bool zecStringPool::addLabel(const std::string& language, const std::string& identifier, const std::string& text,
                             bool overwrite) {
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    auto table = m_languages.find(language);
    if (table == m_languages.end()) return false;
    auto label = table->second->find(identifier);
    if (label == table->second->end()) {
        table->second->emplace(identifier, std::make_unique<const std::string>(text));
        return true;
    }
    if (!overwrite) return false;
    if (*label->second == text) return true;  // reloading the same file keeps nothing more alive
    // Moving the unique_ptr keeps the string at its address, so pointers from getText stay valid.
    // Destroying it here would break threads still reading the old text.
    m_replaced.push_back(std::move(label->second));
    label->second = std::make_unique<const std::string>(text);
    return true;
}

namespace {

// A missing attribute, a text parseBool does not accept and a false value all count as false.
bool readsTrue(const char* text) {
    bool value = false;
    return text && parseBool(text, value) == 0 && value;
}

void logCannotLoad(const std::string& path, const char* description) {
    if (isLogEnabled(ZE_LOG_ERROR))
        logRecord(g_logManager, 0, ZE_LOG_ERROR, __LINE__, __FILE__,
                  "Cannot initialize message pool from file %s : error %s returned", path.c_str(), description);
}

}  // namespace

int zecStringPool::load(const std::wstring& path, bool overwrite) {
    const std::string shownPath = wideToUtf8(path);
    TiXmlDocument document;
    std::string text;
    if (readFileToString(path, text, true) != 0) {
        logCannotLoad(shownPath, "Failed to open file");
        return ZE_FAILED;
    }
    // As TinyXML's own file loading: line ends become '\n'.
    std::string lines;
    lines.reserve(text.size());
    // "\r\n" becomes one '\n' because its '\r' is dropped, and a lone '\r' becomes '\n':
    // "a\r\nb\rc" turns into "a\nb\nc".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') lines += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != '\n') lines += '\n';
    }
    if (!parseXmlText(document, lines)) {
        logCannotLoad(shownPath, document.ErrorDesc());
        return ZE_FAILED;
    }
    const TiXmlElement* pool = document.FirstChildElement("messagepool");
    if (!pool) {
        if (isLogEnabled(ZE_LOG_ERROR))
            logRecord(g_logManager, 0, ZE_LOG_ERROR, __LINE__, __FILE__,
                      "Language file %s doesn't contain language information, or format is invalid",
                      shownPath.c_str());
        return ZE_FAILED;
    }
    for (const TiXmlElement* language = pool->FirstChildElement("language"); language;
         language = language->NextSiblingElement("language")) {
        const char* name = language->Attribute("value");
        if (!name) {
            if (isLogEnabled(ZE_LOG_WARNING))
                logRecord(g_logManager, 0, ZE_LOG_WARNING, __LINE__, __FILE__,
                          "message Pool %s : invalid language node with no value", shownPath.c_str());
            // Only this language is skipped; the rest of the file still loads and the result stays
            // 0.
            continue;
        }
        // The result is ignored because the language may come from an earlier file, whose labels
        // then merge with these. It must precede the two selections below, which refuse unknown
        // names.
        addLanguage(name);
        // When several languages carry the mark, the last one in the file wins.
        if (readsTrue(language->Attribute("default"))) setDefaultLanguage(name);
        if (readsTrue(language->Attribute("current"))) setCurrentLanguage(name);
        for (const TiXmlElement* label = language->FirstChildElement("label"); label;
             label = label->NextSiblingElement("label")) {
            const char* id = label->Attribute("id");
            const char* text = label->Attribute("value");
            // Labels lacking either attribute are skipped without a message. The lock is taken per
            // label, so a lookup on another thread can see a partly loaded file.
            if (id && text) addLabel(name, id, text, overwrite);
        }
    }
    return 0;
}

namespace {

// g_corePool is read at each call, so the lookup can be registered before the pool exists; until
// then identifiers come back unchanged.
const char* corePoolText(const char* identifier) { return g_corePool ? g_corePool->getText(identifier) : identifier; }

// The core pool answers poolText once this file is in the program, which it is
// whenever anything can set g_corePool.
[[maybe_unused]] const bool g_corePoolAnswers = (setMessageLookup(corePoolText), true);

}  // namespace

}  // namespace ZE
