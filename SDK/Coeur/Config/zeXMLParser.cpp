/*
 * Wraps a TinyXML document with a cursor made of a parent node and a current element below it.
 * Loading and saving only move text between file and caller; parseText and toText convert between
 * that text and the document. Reading sets the root path, finds a section and asks for values
 * under the current element. Writing starts with createDocument, then adds elements and their
 * values. The cursor points into the document, so both are reset together.
 */
#include "Coeur/Config/zeXMLParser.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeConfigSection.h"
#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Log/zeXmlText.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Log/zeStringPool.h"
#include "Coeur/Package/zePackage.h"

namespace ZE {

bool zecParser::readSection(zecConfigSection& section, zecXMLParser& parser) { return section.read(parser); }

bool zecParser::writeSection(zecConfigSection& section, zecXMLParser& parser) { return section.write(parser); }

bool zecParser::loadFile(const std::wstring& path, std::string&, const std::string&) {
    ZE_FATAL(true, "CRITICAL ERROR KELVRA", "%s : %s", poolText("ERR_PARSEREXTNOTSUPPORTEDFORLOADING"),
             wideToUtf8(path).c_str());
    return false;
}

bool zecParser::saveFile(const std::wstring& path, const std::string&, const std::string&) {
    ZE_FATAL(true, "CRITICAL ERROR KELVRA", "%s : %s", poolText("ERR_PARSEREXTNOTSUPPORTEDFORSAVING"),
             wideToUtf8(path).c_str());
    return false;
}

namespace {

// The parts of a '/'-separated element path, repeated '/' skipped.
std::vector<std::string> rootPathParts(const std::string& rootPath) {
    std::vector<std::string> parts;
    size_t begin = 0;
    // For "/a//b" the empty pieces before "a" and between the slashes are dropped, leaving "a" and
    // "b". An empty path gives no parts, which makes the document itself the root.
    while (begin <= rootPath.size()) {
        size_t end = rootPath.find('/', begin);
        if (end == std::string::npos) end = rootPath.size();
        if (end > begin) parts.push_back(rootPath.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

TiXmlElement* lastChildElement(TiXmlNode* node, const std::string& name) {
    // Among siblings of the same name the last one wins, so a later element overrides earlier
    // ones.
    TiXmlElement* last = nullptr;
    for (TiXmlElement* child = node->FirstChildElement(name); child; child = child->NextSiblingElement(name))
        last = child;
    return last;
}

// An "index" attribute read as a stream reads a decimal integer.
bool readIndexAttribute(const char* text, long& value) {
    char* end = nullptr;
    // strtol reports overflow only through errno, which it does not clear itself. Text without
    // digits leaves end at its start and is refused, while "12abc" is read as 12.
    errno = 0;
    value = std::strtol(text, &end, 10);
    return end != text && errno == 0;
}

const char* elementText(const TiXmlElement* element) {
    const TiXmlNode* first = element->FirstChild();
    // Only a first child that is text counts. An empty element, or one that begins with a comment
    // or another element, gives null, which callers cannot tell from a missing key.
    const TiXmlText* text = first ? first->ToText() : nullptr;
    return text ? text->Value() : nullptr;
}

}  // namespace

zecXMLParser::zecXMLParser() : m_document(std::make_unique<TiXmlDocument>()) {}

zecXMLParser::~zecXMLParser() = default;

void zecXMLParser::clear() {
    // Replacing the document frees its nodes, so the cursor must be nulled with it or it would
    // dangle.
    m_document = std::make_unique<TiXmlDocument>();
    m_root = m_parent = nullptr;
    m_current = nullptr;
    m_rootPath.clear();
}

bool zecXMLParser::parseText(const std::string& text, const std::string& rootPath) {
    clear();
    parseXmlText(*m_document, text);
    // What was read before the damage stays in the document and is used.
    if (m_document->Error())
        ZE_LOG_WARNING("Configuration XML damaged, read as far as it parses: %s [row:%d] [col:%d]",
                       m_document->ErrorDesc(), m_document->ErrorRow(), m_document->ErrorCol());
    return setRootPath(rootPath);
}

bool zecXMLParser::setRootPath(const std::string& rootPath) {
    m_rootPath = rootPath;
    // Nulled before the walk, so that after a missing part the searches find nothing instead of
    // working at the former root.
    m_root = m_parent = nullptr;
    m_current = nullptr;
    TiXmlNode* node = m_document.get();
    for (const std::string& part : rootPathParts(rootPath)) {
        node = lastChildElement(node, part);
        if (node == nullptr) return false;
    }
    m_root = m_parent = node;
    return true;
}

void zecXMLParser::createDocument(const std::string& rootPath) {
    clear();
    m_rootPath = rootPath;
    m_parent = m_document.get();
    m_parent->LinkEndChild(new TiXmlDeclaration("1.0", "", "yes"));
    // LinkEndChild takes ownership of the new node and returns it, so each part nests in the one
    // before: "A/B" gives B inside A, and values go below B.
    for (const std::string& part : rootPathParts(rootPath)) m_parent = m_parent->LinkEndChild(new TiXmlElement(part));
    m_root = m_parent;
}

bool zecXMLParser::searchBelow(TiXmlNode* node, const std::string& name) {
    // Direct children are tried before any deeper level, so a nearer element beats one nested in
    // an earlier sibling. On success the parent is left at the node that holds the match, as
    // leaveElement would leave it.
    if (TiXmlElement* found = lastChildElement(node, name)) {
        m_current = found;
        m_parent = node;
        return true;
    }
    for (TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement()) {
        m_parent = child;
        if (searchBelow(child, name)) return true;
    }
    // Each level puts back its own node, so a failed search ends with the parent it began with.
    m_parent = node;
    return false;
}

bool zecXMLParser::findSectionElement(const std::string& name) {
    // A match may lie deeper and moves the parent there; the next search starts from that place
    // unless the root path is set again.
    return m_parent != nullptr && searchBelow(m_parent, name);
}

bool zecXMLParser::findChild(const std::string& name) {
    m_current = m_parent ? lastChildElement(m_parent, name) : nullptr;
    return m_current != nullptr;
}

bool zecXMLParser::nextChild(const std::string& name) {
    // With no current element this starts at the first match, so a loop needs current to be null
    // beforehand, as enterElement leaves it. After the last match it is null again, and a further
    // call would start over.
    if (m_current) m_current = m_current->NextSiblingElement(name);
    else m_current = m_parent ? m_parent->FirstChildElement(name) : nullptr;
    return m_current != nullptr;
}

void zecXMLParser::enterElement() {
    // Needs a current element; without one the parent becomes null and later searches and
    // additions do nothing.
    m_parent = m_current;
    m_current = nullptr;
}

void zecXMLParser::leaveElement() {
    // Undoes enterElement: the element just left becomes current again. At the document level
    // there is no element, so current becomes null.
    m_current = m_parent ? m_parent->ToElement() : nullptr;
    m_parent = m_parent ? m_parent->Parent() : nullptr;
}

const char* zecXMLParser::getValue(const std::string& name, int32_t index) const {
    if (m_current == nullptr) return nullptr;
    if (index == -1) {
        // The returned text belongs to the document and lasts only while its node does.
        TiXmlNode* last = m_current->LastChild(name);
        TiXmlElement* element = last ? last->ToElement() : nullptr;
        return element ? elementText(element) : nullptr;
    }
    for (TiXmlNode* node = m_current->FirstChild(name); node; node = node->NextSibling(name)) {
        TiXmlElement* element = node->ToElement();
        if (element == nullptr) return nullptr;
        const char* attribute = element->Attribute("index");
        long value;
        // Elements whose index is missing or unreadable are passed over. Asked for 2, among
        // elements with index 1, none and 2, the third one's text is returned.
        if (attribute && readIndexAttribute(attribute, value) && value == index) return elementText(element);
    }
    return nullptr;
}

void zecXMLParser::addElement(const std::string& name) {
    if (m_parent == nullptr) return;
    // The new element becomes current but not parent: values go into it, while another addElement
    // makes a sibling unless enterElement is called between.
    m_current = m_parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

void zecXMLParser::addValue(const std::string& name, int32_t index, const std::string& text) {
    if (m_current == nullptr) return;
    TiXmlElement* element = new TiXmlElement(name);
    if (index != -1) element->SetAttribute("index", index);
    element->LinkEndChild(new TiXmlText(text));
    // Values are appended and not replaced; if a name is added twice without an index, getValue
    // with -1 reads the later one.
    m_current->LinkEndChild(element);
}

bool zecXMLParser::toText(std::string& out) const {
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    // The whole document is printed, declaration included, not just the part below the root path.
    m_document->Accept(&printer);
    out = printer.Str();
    return true;
}

bool zecXMLParser::loadFile(const std::wstring& path, std::string& text, const std::string&) {
    // Cleared first, so after a failed load lastPath is empty and does not name the previous file.
    m_path.clear();
    if (!readPackagedFile(path, text, ZE_PKG_FILE_XML)) return false;
    m_path = path;
    return true;
}

bool zecXMLParser::saveFile(const std::wstring& path, const std::string& text, const std::string&) {
    m_path.clear();
    if (!writeTextFile(text, path)) return false;
    m_path = path;
    return true;
}

}  // namespace ZE
