/*
 * Loads files by extension: scenario and project files are parsed as XML and walked here, and
 * other extensions go to the loader function registered for them. The walk finds a serializer by
 * tag for each element and hands both to a loading context, which also holds the stack of objects
 * being loaded. Loads can nest, because a module may bring in its own scenario file; a depth
 * counter lets the outermost load create the context and discard it, and the inner ones share it.
 * Serializers and loaders have to be registered before a file that needs them is loaded.
 */
#include "src/Managers/moxLoaderManager.h"

#include "src/moxKeywords.h"

#include <tinyxml.h>

#include "Coeur/Log/zeXmlText.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Input/zeInputManager.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/SplashScreen/zeSplashScreen.h"
#include "Coeur/System/zeFile.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxObjectLoader.h"
#include "src/Loader/moxRenderSettingsSerializer.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxObject.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

// The text after the last '.', empty without one.
std::wstring extensionOf(const std::wstring& path) {
    // Case is kept, so "a.DPD" gives "DPD", which loadFile does not match with "dpd". A dot in a
    // folder name counts when the file has none: "a.b/c" gives "b/c".
    size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : path.substr(dot + 1);
}

// Looks at direct children only and compares the value whatever the node type, so a text or
// comment node can match too. That is why the callers still test ToElement on the result.
TiXmlNode* firstChildNamed(TiXmlNode* parent, const char* name) {
    for (TiXmlNode* node = parent->FirstChild(); node != nullptr; node = node->NextSibling()) {
        if (node->ValueStr() == name) {
            return node;
        }
    }
    return nullptr;
}

// A module whose owners (modules, not scenes) already load the file would load it forever.
bool isLoadingInto(const moxcModule* module, const std::wstring& fullPath) {
    // The walk starts at the owner, so the module's own resource is not compared. Each owner's
    // path is expanded on a local copy; fullPath must already have been through getFullPath for
    // the two to match.
    for (const moxcModule* owner = module->getOwner(); owner != nullptr && owner->getClassID() != MOX_CLASS_SCENE;
         owner = owner->getOwner()) {
        std::wstring loaded = owner->getResource();
        ZE::getFullPath(loaded);
        if (loaded == fullPath) {
            return true;
        }
    }
    return false;
}

void logNoSceneTag(const std::wstring& path) {
    ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s : %s", moxPoolText("ERR_LOADINGNOSCENETAG"),
                  ZE::wideToUtf8(path).c_str());
}

void logUnknownNode(const TiXmlNode* node) {
    ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_TRACE, moxPoolFormat("ERR_LOADUNKNOWNODE", "Unknown element: %s"),
                  node->Value());
}

// Nodes, and the nodes under each of them: the steps of the progress bar.
int countProgressNodes(const TiXmlNode* root) {
    // Two children, one of them with three nodes of its own, give 2 + 3 = 5; anything deeper is
    // not counted.
    int count = 0;
    for (const TiXmlNode* node = root->FirstChild(); node != nullptr; node = node->NextSibling()) {
        ++count;
        for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
            ++count;
        }
    }
    return count;
}

// Both spellings are accepted. The type test comes first and guarantees that ToElement is not null
// for a node that passes, which loadChildren relies on.
bool isPlatformBlock(const TiXmlNode* node) {
    return node->Type() == TiXmlNode::TINYXML_ELEMENT &&
           (node->ValueStr() == "platform" || node->ValueStr() == "plateform");
}

}  // namespace

moxcLoaderManager::moxcLoaderManager(moxcContext* context)
    : moxcBaseManager(context),
      m_settingsSerializer(new moxcSettingsSerializer()),
      m_renderSettingsSerializer(new moxcRenderSettingsSerializer()),
      m_applicationSettingsSerializer(new moxcApplicationSettingsSerializer()) {
    loadingLogModule();
    // The table receives raw pointers; the three serializers stay owned by this manager's members.
    registerSettingsSerializer(m_settingsSerializer->getTypeName(), m_settingsSerializer.get());
    registerSettingsSerializer(m_renderSettingsSerializer->getTypeName(), m_renderSettingsSerializer.get());
    registerSettingsSerializer(m_applicationSettingsSerializer->getTypeName(), m_applicationSettingsSerializer.get());
}

moxcLoaderManager::~moxcLoaderManager() = default;

const std::string& moxcLoaderManager::getClassName() const {
    return KW_LOADER_MANAGER;
}

int moxcLoaderManager::loadFile(const std::wstring& path, moxcObject** created, moxcModule* module) {
    // Cleared before any check, so every early return leaves the caller with null. The scenario
    // branch does not report an object through it either.
    if (created != nullptr) {
        *created = nullptr;
    }
    if (path.empty()) {
        return ZE::ZE_BAD_INDEX;
    }
    const std::wstring extension = extensionOf(path);
    // Project files are scenarios too: the default scenario is the project file.
    if (extension == L"dpd" || extension == L"ini") {
        return loadScenario(path, module);
    }
    // A scene is created first if there is none, so that the file loader has one to work with.
    // Scenario files have returned by now and skip this.
    if (m_context->getCurrentScene() == nullptr) {
        m_context->createScene();
    }
    moxFileLoader loader = getFileLoader(extension);
    if (loader == nullptr) {
        return ZE::ZE_BAD_INDEX;
    }
    return loader(path, created, module);
}

int moxcLoaderManager::loadScenario(const std::wstring& path, moxcModule* module) {
    std::wstring fullPath = path;
    ZE::getFullPath(fullPath);
    // Cleared before the first check, so a load that fails early does not leave the previous
    // file's version behind.
    m_version.clear();
    if (module != nullptr && isLoadingInto(module, fullPath)) {
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "The scenario %s includes itself through its modules",
                      ZE::wideToUtf8(fullPath).c_str());
        return ZE::ZE_FAILED;
    }

    std::string bytes;
    if (!ZE::readPackagedFile(fullPath, bytes, 0)) {
        ZE_LOG_ERROR("moxLoaderManager: error reading %s.", ZE::wideToUtf8(fullPath).c_str());
        return ZE::ZE_FAILED;
    }
    std::unique_ptr<TiXmlDocument> document(new TiXmlDocument());
    if (!ZE::parseXmlText(*document, bytes)) {
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s : %s (%s)", moxPoolText("ERR_LOADINVALIDXML"),
                      ZE::wideToUtf8(fullPath).c_str(), document->ErrorDesc());
        return ZE::ZE_FAILED;
    }
    ZE::setSplashProgress(25.0);
    if (moxcResourceManager::addScenarioLocation(fullPath) != ZE::ZE_OK) {
        return ZE::ZE_FAILED;
    }

    // The returns above need no clean-up because the depth is still untouched. From here on a
    // failure is only stored in result and control runs down to endLoading; a return in between
    // would leave the depth raised and the context alive.
    beginLoading();
    moxcLoadingContext* context = m_loadingContext.get();
    // A nested load (a module's scenario file) gives the outer file its folder back.
    const std::wstring outerDirectory = context->getBaseDirectory();
    context->setBaseDirectory(fullPath);
    int result = ZE::ZE_OK;
    TiXmlNode* root = firstChildNamed(document.get(), "kelvra");
    ZE::setSplashProgress(30.0);
    ZE::setSplashProgress(35.0);
    if (root == nullptr) {
        logNoSceneTag(fullPath);
        result = ZE::ZE_FAILED;
    } else {
        if (const TiXmlElement* rootElement = root->ToElement()) {
            if (const char* version = rootElement->Attribute("version")) {
                m_version = version;
            }
        }
        // loadTopLevel returns nothing, so the comma expression makes a top-level load ZE_OK even
        // when some tags were unknown. Only the module branch can report a failure here.
        result = module != nullptr ? loadIntoModule(root, module, fullPath) : (loadTopLevel(root), ZE::ZE_OK);
    }
    if (module != nullptr && m_loadDepth == 1) {
        // A file loaded into a module on its own has no top-level scene whose end
        // retries what waits: its deferred elements get their last chance here.
        context->flushPendingLoads();
    }

    moxcScene* scene = m_context->getCurrentScene();
    if (scene != nullptr && m_loadDepth == 1) {
        // The path as given, without loading anything (a module's setResource loads);
        // a module's file loaded inside the scenario is not the scene's.
        scene->moxcObject::setResource(path);
    }
    // Deferred elements of a nested load point into its document: it lives as long as the outer load.
    if (m_loadDepth > 1) {
        // Only ownership moves, the nodes stay where they are. At depth 1 the local pointer keeps
        // the document until the function returns, which is after endLoading has discarded the
        // context.
        context->keepDocument(std::move(document));
        context->setBaseDirectory(outerDirectory);
    }
    endLoading();
    ZE::setSplashProgress(95.0);
    if (ZE::zecInputManager* input = m_context->getInputManager()) {
        input->update();
    }
    return result;
}

// Fills an existing module from the file's "scene" element, read with the module serializer
// instead of creating a scene. Fails when that element or the serializer is missing; the push and
// pop stay paired on every path.
int moxcLoaderManager::loadIntoModule(TiXmlNode* root, moxcModule* module, const std::wstring& path) {
    moxcLoadingContext* context = m_loadingContext.get();
    context->pushObject(module);
    TiXmlNode* sceneNode = firstChildNamed(root, "scene");
    TiXmlElement* scene = sceneNode != nullptr ? sceneNode->ToElement() : nullptr;
    moxcObjectSerializer* serializer = getSerializerByType(MOX_CLASS_MODULE);
    int result = ZE::ZE_FAILED;
    if (scene == nullptr) {
        logNoSceneTag(path);
    } else if (serializer != nullptr) {
        // The module is on top of the context's stack through all three steps. finishLoad runs
        // whatever the children returned, and their result is the one passed on.
        serializer->loadAttributes(scene, context);
        result = context->traceAndLoadChildren(scene);
        serializer->finishLoad(scene, context);
    }
    context->popObject();
    return result;
}

void moxcLoaderManager::loadTopLevel(TiXmlNode* root) {
    moxcLoadingContext* context = m_loadingContext.get();
    const int steps = countProgressNodes(root);
    // Avoids a division by zero for an empty root. The bar stands at 35 and has 60 to share out up
    // to 95: with 5 steps, each one adds 12.
    if (steps > 0) {
        ZE::setSplashProgressIncrement(60.0 / steps);
    }
    // Platform blocks are not read at this level: they are unknown tags here.
    for (TiXmlNode* node = root->FirstChild(); node != nullptr; node = node->NextSibling()) {
        dispatch(node, context);
        ZE::advanceSplashProgress();
    }
}

void moxcLoaderManager::dispatch(TiXmlNode* node, moxcLoadingContext* context) {
    moxcSerializer* serializer = getSerializer(node->ValueStr());
    TiXmlElement* element = node->ToElement();
    // Both tests are needed: a text or comment node whose content equals a tag finds a serializer
    // but is no element. Comments are then skipped silently, and other nodes are logged and passed
    // over without stopping the load.
    if (serializer != nullptr && element != nullptr) {
        context->loadElement(serializer, element);
    } else if (node->Type() != TiXmlNode::TINYXML_COMMENT) {
        logUnknownNode(node);
    }
}

// A platform block is transparent: the children of a matching one load as if they stood directly
// in the element, through the recursive call, and the block itself takes no progress step. A block
// for another target is skipped without a message. The comparison is case-sensitive, and the
// result is always ZE_OK.
int moxcLoaderManager::loadChildren(TiXmlElement* element, moxcLoadingContext* context) {
    for (TiXmlNode* node = element->FirstChild(); node != nullptr; node = node->NextSibling()) {
        if (!isPlatformBlock(node)) {
            dispatch(node, context);
            ZE::advanceSplashProgress();
            continue;
        }
        const char* target = node->ToElement()->Attribute("target");
        if (target == nullptr) {
            ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_WARNING, "%s",
                          "Load warning : plateform tag defined without OS information");
        } else if (std::string(target) == "windows") {
            loadChildren(node->ToElement(), context);
        }
    }
    return ZE::ZE_OK;
}

void moxcLoaderManager::registerObjectSerializer(const std::string& tag, moxcObjectSerializer* serializer) {
    // A second registration under the same tag replaces the first. The table does not own the
    // serializer, so it must be unregistered before it is destroyed.
    m_objectSerializers[tag] = serializer;
    if (serializer != nullptr) {
        serializer->setLoaderManager(this);
    }
}

void moxcLoaderManager::registerSettingsSerializer(const std::string& tag, moxcSerializer* serializer) {
    m_settingsSerializers[tag] = serializer;
    if (serializer != nullptr) {
        serializer->setLoaderManager(this);
    }
}

void moxcLoaderManager::unregisterObjectSerializer(const std::string& tag, const moxcObjectSerializer* serializer) {
    auto found = m_objectSerializers.find(tag);
    // Removes the tag only while it still belongs to this serializer. If A was registered and then
    // replaced by B, unregistering A leaves B in place.
    if (found != m_objectSerializers.end() && found->second == serializer) {
        m_objectSerializers.erase(found);
    }
}

moxcSerializer* moxcLoaderManager::getSerializer(const std::string& tag) const {
    // Settings tags win over object tags. A settings tag registered with null also ends the
    // search, so the element counts as unknown.
    auto settings = m_settingsSerializers.find(tag);
    if (settings != m_settingsSerializers.end()) {
        return settings->second;
    }
    return getObjectSerializer(tag);
}

moxcObjectSerializer* moxcLoaderManager::getObjectSerializer(const std::string& tag) const {
    auto found = m_objectSerializers.find(tag);
    return found == m_objectSerializers.end() ? nullptr : found->second;
}

// Scans the table because it is keyed by tag, not by class. When several tags share a class, the
// first in table order is returned; null registrations are skipped.
moxcObjectSerializer* moxcLoaderManager::getSerializerByType(int classId) const {
    for (const auto& entry : m_objectSerializers) {
        if (entry.second != nullptr && entry.second->getType() == classId) {
            return entry.second;
        }
    }
    return nullptr;
}

std::vector<std::string> moxcLoaderManager::getTags() const {
    // Settings tags come first; a tag present in both tables is listed twice.
    std::vector<std::string> tags;
    for (const auto& entry : m_settingsSerializers) tags.push_back(entry.first);
    for (const auto& entry : m_objectSerializers) tags.push_back(entry.first);
    return tags;
}

void moxcLoaderManager::registerFileLoader(const std::wstring& extension, moxFileLoader loader) {
    // The key has no dot and is matched exactly, case included. A loader registered for "dpd" or
    // "ini" is not reached through loadFile, which sends those to loadScenario.
    m_fileLoaders[extension] = loader;
}

moxFileLoader moxcLoaderManager::getFileLoader(const std::wstring& extension) const {
    auto found = m_fileLoaders.find(extension);
    return found == m_fileLoaders.end() ? nullptr : found->second;
}

int moxcLoaderManager::saveObject(moxcObject* object, TiXmlNode* parent, moxcLoadingContext* context) {
    context->pushObject(object);
    // An object whose class has no serializer writes nothing, and the call still returns ZE_OK.
    if (moxcObjectSerializer* serializer = getSerializerByType(object->getClassID())) {
        serializer->save(parent, context);
    }
    context->popObject();
    return ZE::ZE_OK;
}

void moxcLoaderManager::beginLoading() {
    // Only the outermost load creates the context. A scenario with one module file takes the depth
    // through 1, 2, 1 and 0, all on the same context.
    if (m_loadDepth == 0) {
        m_loadingContext.reset(new moxcLoadingContext(this));
    }
    ++m_loadDepth;
}

void moxcLoaderManager::endLoading() {
    // The first test keeps a surplus call from taking the depth below zero. The context goes when
    // the count returns to zero, so pointers to it must not be used after the outermost
    // endLoading.
    if (m_loadDepth > 0 && --m_loadDepth == 0) {
        m_loadingContext.reset();
    }
}

}  // namespace MOX
