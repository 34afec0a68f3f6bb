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
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

const char* const kLoadingModule = "LOADING_INFO";

int loadingModuleId() {
    ZE::zecLogManager* manager = ZE::logManager();
    return manager != nullptr ? manager->addModuleName(kLoadingModule) : 0;
}

// The text after the last '.', empty without one.
std::wstring extensionOf(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : path.substr(dot + 1);
}

const TiXmlNode* firstChildNamed(const TiXmlNode* parent, const char* name) {
    for (const TiXmlNode* node = parent->FirstChild(); node != nullptr; node = node->NextSibling()) {
        if (node->ValueStr() == name) {
            return node;
        }
    }
    return nullptr;
}

void logNoSceneTag(const std::wstring& path) {
    ZE_LOG_MODULE(loadingModuleId(), ZE::ZE_LOG_ERROR, "%s : %s", moxPoolText("ERR_LOADINGNOSCENETAG"),
                  ZE::wideToUtf8(path).c_str());
}

// Element serializers come with their classes; until then no element is read
// and every element but comments is reported as unknown.
void reportUnreadChildren(const TiXmlNode* parent) {
    for (const TiXmlNode* node = parent->FirstChild(); node != nullptr; node = node->NextSibling()) {
        if (node->Type() != TiXmlNode::TINYXML_COMMENT) {
            ZE_LOG_MODULE(loadingModuleId(), ZE::ZE_LOG_TRACE,
                          moxPoolFormat("ERR_LOADUNKNOWNODE", "Unknown element: %s"), node->Value());
        }
    }
}

}  // namespace

moxcLoaderManager::moxcLoaderManager(moxcContext* context) : moxcBaseManager(context) { loadingModuleId(); }

moxcLoaderManager::~moxcLoaderManager() = default;

const std::string& moxcLoaderManager::getClassName() const {
    return KW_LOADER_MANAGER;
}

int moxcLoaderManager::loadFile(const std::wstring& path, int* data, moxcModule* module) {
    if (path.empty()) {
        return ZE::ZE_BAD_INDEX;
    }
    const std::wstring extension = extensionOf(path);
    // Project files are scenarios too: the default scenario is the project file.
    if (extension == L"dpd" || extension == L"ini") {
        return loadScenario(path, module);
    }
    if (m_context->getCurrentScene() == nullptr) {
        m_context->createScene();
    }
    moxFileLoader loader = getFileLoader(extension);
    if (loader == nullptr) {
        return ZE::ZE_BAD_INDEX;
    }
    return loader(path, data, module);
}

int moxcLoaderManager::loadScenario(const std::wstring& path, moxcModule* module) {
    std::wstring fullPath = path;
    ZE::getFullPath(fullPath);
    m_version.clear();

    std::string bytes;
    if (!ZE::readPackagedFile(fullPath, bytes, 0)) {
        ZE_LOG_ERROR("moxLoaderManager: error reading %s.", ZE::wideToUtf8(fullPath).c_str());
        return ZE::ZE_FAILED;
    }
    TiXmlDocument document;
    if (!ZE::parseXmlText(document, bytes)) {
        ZE_LOG_MODULE(loadingModuleId(), ZE::ZE_LOG_ERROR, "%s : %s (%s)", moxPoolText("ERR_LOADINVALIDXML"),
                      ZE::wideToUtf8(fullPath).c_str(), document.ErrorDesc());
        return ZE::ZE_FAILED;
    }
    ZE::setSplashProgress(25.0);
    if (moxcResourceManager::addScenarioLocation(fullPath) != ZE::ZE_OK) {
        return ZE::ZE_FAILED;
    }

    int result = ZE::ZE_OK;
    const TiXmlNode* root = firstChildNamed(&document, "kelvra");
    ZE::setSplashProgress(35.0);
    if (root == nullptr) {
        logNoSceneTag(fullPath);
        result = ZE::ZE_FAILED;
    } else {
        const TiXmlElement* rootElement = root->ToElement();
        const char* version = rootElement != nullptr ? rootElement->Attribute("version") : nullptr;
        if (version != nullptr) {
            m_version = version;
        }
        if (module != nullptr) {
            const TiXmlNode* scene = firstChildNamed(root, "scene");
            if (scene == nullptr) {
                logNoSceneTag(fullPath);
                result = ZE::ZE_FAILED;
            } else {
                reportUnreadChildren(scene);
            }
        } else {
            reportUnreadChildren(root);
            // The scenario's objects need a scene to live in.
            if (m_context->getCurrentScene() == nullptr) {
                m_context->createScene();
            }
        }
    }

    if (moxcScene* scene = m_context->getCurrentScene()) {
        // The path as given, without loading anything (a module's setResource loads).
        scene->moxcObject::setResource(path);
    }
    ZE::setSplashProgress(95.0);
    if (ZE::zecInputManager* input = m_context->getInputManager()) {
        input->update();
    }
    return result;
}

void moxcLoaderManager::registerObjectSerializer(const std::string& tag, moxcObjectSerializer* serializer) {
    m_objectSerializers[tag] = serializer;
    if (serializer != nullptr) {
        serializer->setLoaderManager(this);
    }
}

moxcObjectSerializer* moxcLoaderManager::getObjectSerializer(const std::string& tag) const {
    auto found = m_objectSerializers.find(tag);
    return found == m_objectSerializers.end() ? nullptr : found->second;
}

void moxcLoaderManager::registerFileLoader(const std::wstring& extension, moxFileLoader loader) {
    m_fileLoaders[extension] = loader;
}

moxFileLoader moxcLoaderManager::getFileLoader(const std::wstring& extension) const {
    auto found = m_fileLoaders.find(extension);
    return found == m_fileLoaders.end() ? nullptr : found->second;
}

}  // namespace MOX
