#pragma once
// The configuration sections of a program part, loaded from and saved to one
// XML file under a root element path, and the map from file extension to the
// parser that reads and writes such files.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZE {

class zecConfigSection;
class zecParser;
class zecXMLParser;

class zecConfigManager {
public:
    zecConfigManager() = default;
    zecConfigManager(const zecConfigManager&) = delete;
    zecConfigManager& operator=(const zecConfigManager&) = delete;
    // Destroys the registered sections; the parsers are not owned.
    virtual ~zecConfigManager();
    // findSection, else a new plain section registered under the name.
    virtual zecConfigSection* getSection(const std::string& name);

    // Takes ownership when accepted; a refused section stays the caller's.
    bool addSection(zecConfigSection* section);
    // Unlinks the section of that name; ownership goes back to the caller.
    bool removeSection(zecConfigSection* section);
    zecConfigSection* findSection(const std::string& name) const;
    int32_t sectionCount() const { return static_cast<int32_t>(m_sections.size()); }
    void resetSections();
    bool loadFile(const std::wstring& path, const std::string& rootPath);
    bool parseConfigText(const std::string& text, const std::string& rootPath);
    bool saveFile(const std::wstring& path, const std::string& rootPath);

    // The parser registered in the process-wide manager for the path's
    // extension (the text after its last '.', lower-cased); null when none.
    static zecParser* getParserForFile(const std::wstring& path);
    // Maps each blank-separated word (lower-cased) to the process-wide XML parser.
    static bool registerXMLParserExtensions(const std::string& extensions);
    // Drops every extension mapped to the parser.
    void unregisterParser(const zecParser* parser);

private:
    std::vector<std::unique_ptr<zecConfigSection>> m_sections;
    std::map<std::string, zecParser*> m_parsers;
};

// The process-wide manager and XML parser of the core start-up.
zecConfigManager* configManager();
void createConfigManager();
void destroyConfigManager();
zecXMLParser* xmlParser();
// Creates the parser and registers it for "xml".
void createXMLParser();
// Unregisters and destroys the parser.
void destroyXMLParser();

}  // namespace ZE
