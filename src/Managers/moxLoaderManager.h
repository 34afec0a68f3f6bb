#pragma once

// Turns a scenario file (XML, root "kelvra") into scene objects and hands other
// files to loader functions by extension. It keeps the object serializers by
// element tag (registered by the class registry's hooks; they belong to their
// registrars) and the file loaders by extension.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/Managers/moxBaseManager.h"

class TiXmlElement;
class TiXmlNode;

namespace MOX {

class moxcLoadingContext;
class moxcModule;
class moxcObject;
class moxcObjectSerializer;
class moxcSerializer;

// Makes an object from a file: (path, where the new object is handed out (may be
// null), target module or null) -> result code. A failed load hands out null.
using moxFileLoader = int (*)(const std::wstring& path, moxcObject** created, moxcModule* module);

class moxcLoaderManager : public moxcBaseManager {
public:
    explicit moxcLoaderManager(moxcContext* context);
    ~moxcLoaderManager() override;
    const std::string& getClassName() const override;  // "LOADER MANAGER"

    // One file by extension: "dpd" (and the project file's "ini") is a scenario,
    // another extension goes to its file loader. ZE_BAD_INDEX for an empty path or an
    // extension without a loader.
    int loadFile(const std::wstring& path, moxcObject** created, moxcModule* module);
    // 0, or ZE_FAILED when the file cannot be read, is not valid XML or has no "kelvra"
    // root (or, into a module, no "scene" element).
    int loadScenario(const std::wstring& path, moxcModule* module);
    // Dispatches the child nodes of the element to the serializers of their tags
    // ("windows" platform blocks read as if their children stood here); 0.
    int loadChildren(TiXmlElement* element, moxcLoadingContext* context);

    // Store the serializer under the tag (replacing an earlier one); the caller keeps it.
    void registerObjectSerializer(const std::string& tag, moxcObjectSerializer* serializer);
    void registerSettingsSerializer(const std::string& tag, moxcSerializer* serializer);
    // Forgets the tag when it is still registered with this serializer.
    void unregisterObjectSerializer(const std::string& tag, const moxcObjectSerializer* serializer);
    // Settings serializers first, then object serializers; null when neither has the tag.
    moxcSerializer* getSerializer(const std::string& tag) const;
    moxcObjectSerializer* getObjectSerializer(const std::string& tag) const;
    // The first object serializer, in tag order, that makes objects of the class.
    moxcObjectSerializer* getSerializerByType(int classId) const;
    // The tags of every registered serializer: the settings elements', then the
    // object elements', each in tag order.
    std::vector<std::string> getTags() const;
    // The extension is matched exactly, without the dot.
    void registerFileLoader(const std::wstring& extension, moxFileLoader loader);
    moxFileLoader getFileLoader(const std::wstring& extension) const;

    // Writes the object with the serializer of its type under the node; 0.
    int saveObject(moxcObject* object, TiXmlNode* parent, moxcLoadingContext* context);

    // The loading context lives from the outermost beginLoading to its endLoading.
    void beginLoading();
    void endLoading();
    moxcLoadingContext* getLoadingContext() const { return m_loadingContext.get(); }

    // The "version" attribute of the last scenario's root (empty when it had none).
    const std::string& getVersion() const { return m_version; }

private:
    int loadIntoModule(TiXmlNode* root, moxcModule* module, const std::wstring& path);
    void loadTopLevel(TiXmlNode* root);
    void dispatch(TiXmlNode* node, moxcLoadingContext* context);

    std::map<std::string, moxcSerializer*> m_settingsSerializers;
    std::map<std::string, moxcObjectSerializer*> m_objectSerializers;
    std::unique_ptr<moxcSerializer> m_settingsSerializer;
    std::unique_ptr<moxcSerializer> m_renderSettingsSerializer;
    std::unique_ptr<moxcSerializer> m_applicationSettingsSerializer;
    std::unique_ptr<moxcLoadingContext> m_loadingContext;
    int m_loadDepth = 0;
    std::map<std::wstring, moxFileLoader> m_fileLoaders;
    std::string m_version;
};

}  // namespace MOX
