/*
 * Treats scenettes as plain 3D objects: each attribute method hands its work to
 * moxcObject3DSerializer and answers 0 whatever that returns. loadSceneFile is the other way in,
 * for a file without an element; registerScenetteSerializer enters it in the loader manager under
 * "scene". It creates the object, names it, then gives it the file, and takes the object away
 * again if the file is refused.
 */
#include "src/Loader/moxScenetteSerializer.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Scenette/zeScenettePath.h"
#include "src/Loader/moxObjectLoader.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"

namespace MOX {

std::string moxcScenetteSerializer::getTypeName() const { return "scenette"; }

int moxcScenetteSerializer::getType() const { return MOX_CLASS_SCENETTE; }

// The 3D object's result is not the element's: a refused file leaves the scenette standing.
int moxcScenetteSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject3DSerializer::loadAttributes(element, context);
    return 0;
}

int moxcScenetteSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject3DSerializer::saveAttributes(element, context);
    return 0;
}

int moxcScenetteSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject3DSerializer::updateAttributes(element, context);
    return 0;
}

int moxcScenetteSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject3DSerializer::saveRelativeAttributes(element, context);
    return 0;
}

int loadSceneFile(const std::wstring& path, moxcObject** created, moxcModule* module) {
    // Cleared before anything can fail, so a caller reads null after each early return below.
    if (created != nullptr) *created = nullptr;
    moxcContext* context = getContext();
    moxcModule* target = module;
    if (target == nullptr && context != nullptr) target = context->getCurrentScene();
    if (target == nullptr) return ZE::ZE_NOT_INITIALIZED;

    moxcObject* scenette = target->createObject(MOX_CLASS_SCENETTE);
    if (scenette == nullptr) return ZE::ZE_FAILED;
    const std::wstring fileName = ZE::pathFileName(path);
    // Cuts at the last dot: "town.old.scene" gives "town.old". Without a dot rfind answers npos
    // and substr keeps the whole name.
    scenette->setName(ZE::wideToUtf8(fileName.substr(0, fileName.rfind(L'.'))));
    const int result = scenette->setResource(path);
    if (result != 0) {
        // The object was made in the module before the file was tried, so it has to be deleted
        // there, or a failed load would leave an empty scenette.
        target->deleteObject(scenette, true);
        return result;
    }
    if (created != nullptr) *created = scenette;
    return 0;
}

void registerScenetteSerializer(moxcContext* context) {
    installSerializer<moxcScenetteSerializer>(context);
    moxcLoaderManager* loader = context != nullptr ? context->getLoaderManager() : nullptr;
    if (loader != nullptr) loader->registerFileLoader(L"scene", &loadSceneFile);
}

void releaseScenetteSerializer(moxcContext* context) { removeSerializer<moxcScenetteSerializer>(context); }

}  // namespace MOX
