#pragma once

// Turns a scenario file (XML, root "kelvra") into scene objects and hands other
// files to loader functions by extension. It keeps the object serializers by
// element tag (registered by the class registry's hooks; they belong to their
// registrars) and the file loaders by extension.

#include <map>
#include <string>

#include "src/Managers/moxBaseManager.h"

namespace MOX {

class moxcLoaderManager;
class moxcModule;

// The reader of one element tag; the kinds come with their classes.
class moxcObjectSerializer {
public:
    moxcObjectSerializer() = default;
    moxcObjectSerializer(const moxcObjectSerializer&) = delete;
    moxcObjectSerializer& operator=(const moxcObjectSerializer&) = delete;
    virtual ~moxcObjectSerializer() = default;

    void setLoaderManager(moxcLoaderManager* manager) { m_loaderManager = manager; }
    moxcLoaderManager* getLoaderManager() const { return m_loaderManager; }

private:
    moxcLoaderManager* m_loaderManager = nullptr;
};

// Makes an object from a file: (path, caller's data, target module or null) -> result code.
using moxFileLoader = int (*)(const std::wstring& path, int* data, moxcModule* module);

class moxcLoaderManager : public moxcBaseManager {
public:
    explicit moxcLoaderManager(moxcContext* context);
    ~moxcLoaderManager() override;
    const std::string& getClassName() const override;  // "LOADER MANAGER"

    // One file by extension: "dpd" (and the project file's "ini") is a scenario,
    // another extension goes to its file loader. -8 for an empty path or an
    // extension without a loader.
    int loadFile(const std::wstring& path, int* data, moxcModule* module);
    // 0, or -1 when the file cannot be read, is not valid XML or has no "kelvra" root.
    int loadScenario(const std::wstring& path, moxcModule* module);

    // Stores the serializer under the tag (replacing an earlier one); the caller keeps it.
    void registerObjectSerializer(const std::string& tag, moxcObjectSerializer* serializer);
    moxcObjectSerializer* getObjectSerializer(const std::string& tag) const;
    // The extension is matched exactly, without the dot.
    void registerFileLoader(const std::wstring& extension, moxFileLoader loader);
    moxFileLoader getFileLoader(const std::wstring& extension) const;

    // The "version" attribute of the last scenario's root (empty when it had none).
    const std::string& getVersion() const { return m_version; }

private:
    std::map<std::string, moxcObjectSerializer*> m_objectSerializers;
    std::map<std::wstring, moxFileLoader> m_fileLoaders;
    std::string m_version;
};

}  // namespace MOX
