#pragma once
// Parsers of configuration files: zecParser reads and writes a file's text;
// zecXMLParser holds a TinyXML document and the navigation that sections and
// binders use to find, read and add their elements.

#include <cstdint>
#include <memory>
#include <string>

class TiXmlDocument;
class TiXmlNode;
class TiXmlElement;

namespace ZE {

class zecConfigSection;
class zecXMLParser;

class zecParser {
public:
    zecParser() = default;
    zecParser(const zecParser&) = delete;
    zecParser& operator=(const zecParser&) = delete;
    virtual ~zecParser() = default;

    virtual bool readSection(zecConfigSection& section, zecXMLParser& parser);
    virtual bool writeSection(zecConfigSection& section, zecXMLParser& parser);
    // The base cannot load or save: a fatal error, then false.
    virtual bool loadFile(const std::wstring& path, std::string& text, const std::string& rootPath);
    virtual bool saveFile(const std::wstring& path, const std::string& text, const std::string& rootPath);

    // The last file loaded or saved successfully.
    const std::wstring& lastPath() const { return m_path; }

protected:
    std::wstring m_path;
};

class zecXMLParser : public zecParser {
public:
    zecXMLParser();
    ~zecXMLParser() override;

    void clear();
    // Damaged XML is kept as far as it was read (the error is logged as a
    // warning); false only when a part of the root path is missing.
    bool parseText(const std::string& text, const std::string& rootPath);
    // Walks the document from its top to the root path's element, which
    // becomes root and parent (the document itself for an empty path).
    bool setRootPath(const std::string& rootPath);
    void createDocument(const std::string& rootPath);
    bool findSectionElement(const std::string& name);
    bool findChild(const std::string& name);
    bool nextChild(const std::string& name);
    void enterElement();
    void leaveElement();
    // Text of a key element under current (index -1: the last element of the
    // name; else the first whose "index" attribute is index); null when none.
    const char* getValue(const std::string& name, int32_t index) const;
    void addElement(const std::string& name);
    void addValue(const std::string& name, int32_t index, const std::string& text);
    bool toText(std::string& out) const;

    bool loadFile(const std::wstring& path, std::string& text, const std::string& rootPath) override;
    bool saveFile(const std::wstring& path, const std::string& text, const std::string& rootPath) override;

    const std::string& rootPath() const { return m_rootPath; }
    TiXmlElement* current() const { return m_current; }

private:
    bool searchBelow(TiXmlNode* node, const std::string& name);

    std::string m_rootPath;
    std::unique_ptr<TiXmlDocument> m_document;
    TiXmlNode* m_root = nullptr;
    TiXmlNode* m_parent = nullptr;
    TiXmlElement* m_current = nullptr;
};

}  // namespace ZE
