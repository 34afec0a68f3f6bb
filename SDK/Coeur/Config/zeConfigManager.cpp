/*
 * Owns the configuration sections and moves them to and from files. The file extension selects a
 * registered parser, which reads or writes the raw text, while a local zecXMLParser converts
 * between that text and the sections. The manager and the shared XML parser are process-wide;
 * create the manager first, since registering extensions does nothing without it. Registered
 * parsers are held by plain pointer and are not owned.
 */
#include "Coeur/Config/zeConfigManager.h"

#include <iterator>

#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeConfigSection.h"
#include "Coeur/Config/zeXMLParser.h"

namespace ZE {

namespace {

zecConfigManager* g_configManager = nullptr;
zecXMLParser* g_xmlParser = nullptr;

}  // namespace

zecConfigManager::~zecConfigManager() = default;

bool zecConfigManager::addSection(zecConfigSection* section) {
    // Refuses a name that an existing section bears as name or alias. Ownership passes to the
    // manager only on success; after false the caller still holds the section.
    if (findSection(section->name()) != nullptr) return false;
    m_sections.emplace_back(section);
    return true;
}

bool zecConfigManager::removeSection(zecConfigSection* section) {
    zecConfigSection* found = findSection(section->name());
    if (found == nullptr) return false;
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
        if (it->get() == found) {
            // Gives up ownership without destroying the section; erase alone would delete it under
            // the caller.
            it->release();
            m_sections.erase(it);
            break;
        }
    }
    return true;
}

zecConfigSection* zecConfigManager::findSection(const std::string& name) const {
    for (const auto& section : m_sections)
        if (section->name() == name) return section.get();
    // A second pass, so that a real name wins over an alias even when the section with the alias
    // was added earlier.
    for (const auto& section : m_sections)
        if (section->hasAlias(name)) return section.get();
    return nullptr;
}

zecConfigSection* zecConfigManager::getSection(const std::string& name) {
    if (zecConfigSection* found = findSection(name)) return found;
    // An unknown name gets a plain section without a binder of its own kind, so the result is
    // never null.
    m_sections.push_back(std::make_unique<zecConfigSection>(name.c_str(), nullptr));
    return m_sections.back().get();
}

void zecConfigManager::resetSections() {
    for (const auto& section : m_sections) section->reset();
}

bool zecConfigManager::loadFile(const std::wstring& path, const std::string& rootPath) {
    zecParser* parser = getParserForFile(path);
    std::string text;
    if (parser == nullptr || !parser->loadFile(path, text, rootPath)) return false;
    return parseConfigText(text, rootPath);
}

bool zecConfigManager::parseConfigText(const std::string& text, const std::string& rootPath) {
    zecXMLParser parser;
    if (!parser.parseText(text, rootPath)) return false;
    // Reached only after the text has parsed, so malformed text leaves the sections untouched.
    // Resetting all of them first means a section absent from the text does not keep its earlier
    // values.
    resetSections();
    for (const auto& section : m_sections) section->clearLoadedState();
    for (const auto& section : m_sections) {
        bool found = parser.findChild(section->name());
        // The aliases are tried in order until one is found. Elements that match no section are
        // simply not visited.
        for (size_t i = 0; !found && i < section->aliases().size(); ++i) found = parser.findChild(section->aliases()[i]);
        if (found && !section->read(parser)) return false;
    }
    // Runs in a separate pass, when every section present has been read, so a handler can rely on
    // the others.
    for (const auto& section : m_sections) section->onLoaded();
    return true;
}

bool zecConfigManager::saveFile(const std::wstring& path, const std::string& rootPath) {
    zecParser* fileParser = getParserForFile(path);
    if (fileParser == nullptr) return false;
    // Comes after the parser lookup: an unsupported extension returns before any section is
    // notified.
    for (const auto& section : m_sections) section->onBeforeSave();
    zecXMLParser parser;
    parser.createDocument(rootPath);
    for (const auto& section : m_sections) {
        parser.addElement(section->name());
        if (!section->write(parser)) return false;
    }
    // Tells the sections that the document is built, not that the file was written; saveFile comes
    // afterwards.
    for (const auto& section : m_sections) section->onAfterSave();
    std::string text;
    parser.toText(text);
    return fileParser->saveFile(path, text, rootPath);
}

zecParser* zecConfigManager::getParserForFile(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    // A path without a dot, or ending in one, has no extension. "run.cfg.XML" gives "xml", as only
    // the last dot counts and the case is dropped.
    if (g_configManager == nullptr || dot == std::wstring::npos || dot + 1 == path.size()) return nullptr;
    std::wstring extension = path.substr(dot + 1);
    toLowerCaseWide(extension);
    auto found = g_configManager->m_parsers.find(wideToUtf8(extension));
    return found == g_configManager->m_parsers.end() ? nullptr : found->second;
}

bool zecConfigManager::registerXMLParserExtensions(const std::string& extensions) {
    if (g_configManager == nullptr || g_xmlParser == nullptr) return true;
    std::string lower = extensions;
    toLowerCase(lower);
    std::vector<std::string> words;
    splitString(words, lower, ' ');
    for (const std::string& word : words)
        if (!word.empty()) g_configManager->m_parsers[word] = g_xmlParser;
    return true;
}

void zecConfigManager::unregisterParser(const zecParser* parser) {
    for (auto it = m_parsers.begin(); it != m_parsers.end();)
        it = it->second == parser ? m_parsers.erase(it) : std::next(it);
}

zecConfigManager* configManager() { return g_configManager; }

void createConfigManager() {
    if (g_configManager == nullptr) g_configManager = new zecConfigManager();
}

void destroyConfigManager() {
    // Also destroys the sections still held, but not the parsers.
    delete g_configManager;
    g_configManager = nullptr;
}

zecXMLParser* xmlParser() { return g_xmlParser; }

void createXMLParser() {
    if (g_xmlParser == nullptr) g_xmlParser = new zecXMLParser();
    // Done even when the parser already exists, so calling again after the manager is created
    // registers it then.
    zecConfigManager::registerXMLParserExtensions("xml");
}

void destroyXMLParser() {
    // Must precede the delete, or the extension table would keep pointers to a destroyed parser.
    if (g_configManager) g_configManager->unregisterParser(g_xmlParser);
    delete g_xmlParser;
    g_xmlParser = nullptr;
}

}  // namespace ZE
