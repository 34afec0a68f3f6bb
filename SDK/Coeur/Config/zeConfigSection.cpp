/*
 * Moves a named block of keys and its tree of child sections between memory and XML. The keys go
 * through a binder that is shared by the whole process, so each step that uses it first points it
 * at the section in hand, and children follow after the section's own keys. A load from file runs
 * reset, clearLoadedState, read and onLoaded in that order, so it starts from the defaults. The
 * kept parser lets a file with several elements of the section's name be read one element at a
 * time.
 */
#include "Coeur/Config/zeConfigSection.h"

#include <cstdarg>

#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeXMLParser.h"

namespace ZE {

zecConfigSection::zecConfigSection(const char* name, const char* childKind)
    : m_name(name ? name : ""), m_childKind(childKind ? childKind : "") {}

// Defined here because the header only forward-declares zecXMLParser, and destroying m_keptParser
// needs the full type.
zecConfigSection::~zecConfigSection() = default;

void zecConfigSection::applyDefaults() {
    if (m_binder == nullptr) return;
    m_binder->bind(*this);
    m_binder->applyDefaults();
}

bool zecConfigSection::hasAlias(const std::string& name) const {
    for (const std::string& alias : m_aliases)
        if (alias == name) return true;
    return false;
}

zecConfigSection* zecConfigSection::getChild(const std::string& name) const {
    // Children of a list all carry the child kind as their name, so a lookup by name could not
    // tell them apart.
    if (isList()) return nullptr;
    for (const auto& child : m_children)
        if (child->name() == name) return child.get();
    return nullptr;
}

// Copies the section's own name and child kind. A list whose elements are named differently needs
// an override, because addChild takes only children named by the child kind.
zecConfigSection* zecConfigSection::createChild() {
    return new zecConfigSection(m_name.c_str(), m_childKind.c_str());
}

// A list accepts its child kind, repeats included; any other section refuses a second child of the
// same name. On false the caller still has to delete the child.
bool zecConfigSection::addChild(zecConfigSection* child) {
    if (isList() ? child->name() != m_childKind : getChild(child->name()) != nullptr) return false;
    m_children.emplace_back(child);
    return true;
}

bool zecConfigSection::read(zecXMLParser& parser) {
    // Set before anything can fail, so it tells that reading was started, not that it succeeded.
    m_loaded = true;
    if (m_binder) {
        m_binder->bind(*this);
        if (!m_binder->load(parser)) return false;
    }
    parser.enterElement();
    if (!readChildren(parser)) return false;
    parser.leaveElement();
    return true;
}

bool zecConfigSection::readChildren(zecXMLParser& parser) {
    if (isList()) {
        // The new child is added before it is read, so the list already owns it if the read fails.
        while (parser.nextChild(m_childKind)) {
            zecConfigSection* child = createChild();
            if (!addChild(child)) {
                delete child;
                return false;
            }
            child->reset();
            child->clearLoadedState();
            if (!child->read(parser)) return false;
        }
        return true;
    }
    // An element absent from the file is no error; that child is simply not read.
    for (const auto& child : m_children)
        if (parser.findChild(child->name()) && !child->read(parser)) return false;
    return true;
}

bool zecConfigSection::write(zecXMLParser& parser) {
    if (m_binder) {
        m_binder->bind(*this);
        if (!m_binder->save(parser)) return false;
    }
    parser.enterElement();
    if (!writeChildren(parser)) return false;
    parser.leaveElement();
    return true;
}

bool zecConfigSection::writeChildren(zecXMLParser& parser) {
    for (const auto& child : m_children) {
        parser.addElement(child->name());
        if (!child->write(parser)) return false;
    }
    return true;
}

bool zecConfigSection::loadText(const std::wstring& path, std::string& text) const {
    zecParser* fileParser = zecConfigManager::getParserForFile(path);
    return fileParser != nullptr && fileParser->loadFile(path, text, m_name);
}

bool zecConfigSection::loadFromFile(const std::wstring& path) {
    std::string text;
    if (!loadText(path, text)) return false;
    zecXMLParser parser;
    // A file whose top element is not the section's is searched from its top.
    if (!parser.parseText(text, m_name)) parser.setRootPath("");
    if (!parser.findSectionElement(m_name)) return false;
    // The section is untouched up to here, so a missing file or element leaves its values as they
    // were.
    reset();
    clearLoadedState();
    if (!read(parser)) return false;
    onLoaded();
    return true;
}

bool zecConfigSection::saveToFile(const std::wstring& path) {
    zecParser* fileParser = zecConfigManager::getParserForFile(path);
    if (fileParser == nullptr) return false;
    onBeforeSave();
    zecXMLParser parser;
    parser.createDocument(m_name);
    parser.addElement(m_name);
    if (!write(parser)) return false;
    onAfterSave();
    std::string text;
    parser.toText(text);
    return fileParser->saveFile(path, text, m_name);
}

bool zecConfigSection::openFile(const std::wstring& path) {
    m_keptParser.reset();
    std::string text;
    if (!loadText(path, text)) return false;
    m_keptParser = std::make_unique<zecXMLParser>();
    if (!m_keptParser->parseText(text, m_name)) {
        m_keptParser.reset();
        return false;
    }
    return readOpenFile();
}

// Each call reads the next element of the section's name: with two in the file, openFile reads the
// first, the next call the second, and the one after returns false and drops the parser.
bool zecConfigSection::readOpenFile() {
    if (!m_keptParser) return false;
    if (m_keptParser->nextChild(m_name)) {
        reset();
        clearLoadedState();
        if (read(*m_keptParser)) {
            onLoaded();
            return true;
        }
    }
    m_keptParser.reset();
    return false;
}

void zecConfigSection::reset() {
    if (isList()) destroyChildren();
    for (const auto& child : m_children) child->reset();
    applyDefaults();
}

void zecConfigSection::clearLoadedState() {
    m_loaded = false;
    if (isList()) destroyChildren();
    for (const auto& child : m_children) child->clearLoadedState();
}

void zecConfigSection::onLoaded() {
    for (const auto& child : m_children) child->onLoaded();
}

void zecConfigSection::onBeforeSave() {
    for (const auto& child : m_children) child->onBeforeSave();
}

void zecConfigSection::onAfterSave() {
    for (const auto& child : m_children) child->onAfterSave();
}

bool zecConfigSection::print(zeConfigPrintCallback callback, void* user) {
    if (m_name.empty()) return false;
    callback(user, "[%s]\n", m_name.c_str());
    return true;
}

namespace {

void printToFileCallback(void* user, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(static_cast<FILE*>(user), format, args);
    va_end(args);
}

// Cuts text at its first ';' into head and the rest (no ';': all is head).
void cutAtSemicolon(std::string& text, std::string& head) {
    const size_t cut = text.find(';');
    if (cut == std::string::npos) {
        head.swap(text);
        text.clear();
    } else {
        head = text.substr(0, cut);
        text.erase(0, cut + 1);
    }
}

}  // namespace

bool zecConfigSection::printToStream(FILE* stream) { return print(printToFileCallback, stream); }

// For "a;1;b;2" the loop sets a to 1, then b to 2; a trailing ';' adds no further pair. The body
// runs at least once, so an empty text reaches the binder as one pair with empty name and value.
bool zecConfigSection::setValuesFromText(std::string text) {
    if (m_binder == nullptr) return true;
    m_binder->bind(*this);
    bool refused = false;
    std::string name, value;
    do {
        cutAtSemicolon(text, name);
        cutAtSemicolon(text, value);
        if (!m_binder->setValueFromText(name, value, 0)) refused = true;
    } while (!text.empty());
    return refused;
}

}  // namespace ZE
