#pragma once
// A named block of configuration keys with optional child sections; it reads
// and writes itself through the XML parser, alone from a file of its own or as
// part of the configuration manager's file.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Config/zeConfigBinder.h"

namespace ZE {

class zecXMLParser;

class zecConfigSection {
public:
    // Null stands for the empty string. A non-empty child kind makes a list
    // section whose children are read from elements of that name.
    zecConfigSection(const char* name, const char* childKind);
    zecConfigSection(const zecConfigSection&) = delete;
    zecConfigSection& operator=(const zecConfigSection&) = delete;

    virtual bool readChildren(zecXMLParser& parser);
    virtual zecConfigSection* createChild();
    virtual bool writeChildren(zecXMLParser& parser);
    virtual bool loadFromFile(const std::wstring& path);
    virtual bool read(zecXMLParser& parser);
    virtual bool print(zeConfigPrintCallback callback, void* user);
    virtual bool printToStream(FILE* stream);
    virtual bool saveToFile(const std::wstring& path);
    virtual bool write(zecXMLParser& parser);
    virtual ~zecConfigSection();
    // Takes ownership when accepted.
    virtual bool addChild(zecConfigSection* child);
    virtual void reset();
    virtual bool openFile(const std::wstring& path);
    virtual bool readOpenFile();
    virtual void clearLoadedState();
    virtual void onLoaded();
    virtual void onBeforeSave();
    virtual void onAfterSave();
    // "name;value;name;value": true when at least one pair was refused.
    virtual bool setValuesFromText(std::string text);

    void applyDefaults();
    void addAlias(const std::string& name) { m_aliases.push_back(name); }
    bool hasAlias(const std::string& name) const;
    const std::vector<std::string>& aliases() const { return m_aliases; }
    zecConfigSection* getChild(const std::string& name) const;
    int32_t childCount() const { return static_cast<int32_t>(m_children.size()); }
    zecConfigSection* childAt(int32_t index) const { return m_children[static_cast<size_t>(index)].get(); }

    const std::string& name() const { return m_name; }
    const std::string& childKind() const { return m_childKind; }
    zecConfigBinder* binder() const { return m_binder; }
    bool isLoaded() const { return m_loaded; }
    std::string& comment() { return m_comment; }

protected:
    bool isList() const { return !m_childKind.empty(); }
    void destroyChildren() { m_children.clear(); }
    // Reads the section's file into a new parser rooted at the section's name.
    bool loadText(const std::wstring& path, std::string& text) const;

    std::string m_name;
    std::string m_childKind;
    std::vector<std::string> m_aliases;
    std::vector<std::unique_ptr<zecConfigSection>> m_children;
    zecConfigBinder* m_binder = nullptr;  // process-wide, not owned
    bool m_loaded = false;
    std::unique_ptr<zecXMLParser> m_keptParser;
    std::string m_comment;
};

}  // namespace ZE
