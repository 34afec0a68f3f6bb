#pragma once
// The configuration section "PATH": named folders (path variables) that may be
// relative to another variable, to a base folder or to the program's folder,
// and may hold environment variables; resolved into absolute folders.

#include <map>
#include <memory>
#include <string>

#include "Coeur/Config/zeConfigSection.h"

namespace ZE {

struct zesPathEntry {
    std::string configKey;
    std::wstring value;
    std::wstring defaultValue;
    std::wstring resolved;  // absolute folder with a trailing separator
    std::string parent;     // variable under which a relative value is resolved
};

class zecPathManager : public zecConfigSection {
public:
    zecPathManager();
    ~zecPathManager() override;

    bool read(zecXMLParser& parser) override;
    bool write(zecXMLParser& parser) override;
    void reset() override;
    void onLoaded() override;

    // A name already present keeps its first entry.
    bool addPath(const std::string& name, const std::string& configKey, const std::wstring& defaultPath,
                 const std::string& parent, bool processWide);
    // Process-wide registry first, then the own map; null when neither has it.
    zesPathEntry* findEntry(const std::string& name) const;
    bool setPath(const std::string& name, const std::wstring& value);
    bool setBasePath(const std::wstring& path);
    const std::wstring& basePath() const { return m_basePath; }
    bool resolvePath(const std::string& name, std::wstring& out) const;
    void resolvePaths();
    // Empty for a name that is not registered.
    std::wstring getPath(const std::string& name) const;
    bool makeAbsolute(std::wstring& path, const std::string& name) const;
    bool makeRelative(std::wstring& path, const std::string& name) const;
    bool isEqual(const zecPathManager& other) const;
    void assign(const zecPathManager& other);

    // Expands "$(NAME)" and then "%NAME%" references, values that hold
    // references in turn. A reference to an undefined variable is left as it
    // stands. An expansion that does not end (a variable naming itself) is an
    // error: the path is left unchanged and false returned.
    static bool expandEnvironmentVariables(std::wstring& path);
    static void removeDoubleQuotes(std::wstring& text);

    // The value and resolved path of "ZEPATH_EXEC" := the program's folder.
    static bool initExecPath();

private:
    bool resolveEntry(const std::string& name, std::wstring& out, int depth) const;

    std::map<std::string, std::unique_ptr<zesPathEntry>> m_entries;
    std::wstring m_basePath;
};

// Core start-up: the process-wide "PATH" section, registered in the
// configuration manager, with "ZEPATH_EXEC" and "ZEPATH_VIDEO_DLL".
bool createPathManager();
// Core shut-down: empties the process-wide registry of path variables.
void destroyPathRegistry();
// The process-wide "PATH" section of the configuration manager, or null.
zecPathManager* pathManager();

}  // namespace ZE
