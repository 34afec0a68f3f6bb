/*
 * Loads, updates and saves the bounding-box and shadow flags of an entity, and creates entities
 * from stand-alone mesh files. The attribute methods work on the top of the context's object stack
 * and combine the base class's handling with two private helpers for the flags. loadMeshFile takes
 * another path: it creates the entity itself, gives it the mesh as its resource and undoes the
 * creation when that fails. registerEntitySerializer makes both routes known to the engine.
 */
#include "src/Loader/moxEntitySerializer.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxEntity.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

moxcEntity* currentEntity(moxcLoadingContext* context) {
    return dynamic_cast<moxcEntity*>(context->getCurrentObject());
}

}  // namespace

std::string moxcEntitySerializer::getTypeName() const { return "entity"; }

int moxcEntitySerializer::getType() const { return MOX_CLASS_ENTITY; }

int moxcEntitySerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    // The base result is passed on before the flags are touched, so the caller learns of a failed
    // load; updateAttributes and saveAttributes drop that result and return 0.
    const int result = moxcObject3DSerializer::loadAttributes(element, context);
    if (result != 0) return result;
    readEntityAttributes(element, context);
    return 0;
}

int moxcEntitySerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject3DSerializer::saveAttributes(element, context);
    writeEntityAttributes(element, context);
    return 0;
}

int moxcEntitySerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject3DSerializer::updateAttributes(element, context);
    readEntityAttributes(element, context);
    return 0;
}

int moxcEntitySerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    writeEntityAttributes(element, context);
    moxcObject3DSerializer::saveRelativeAttributes(element, context);
    return 0;
}

void moxcEntitySerializer::readEntityAttributes(TiXmlElement* element, moxcLoadingContext* context) const {
    moxcEntity* entity = currentEntity(context);
    if (entity == nullptr) return;
    bool value = false;
    if (readBoolAttribute(element, "boundingbox", value)) entity->showBoundingBox(value);
    if (readBoolAttribute(element, "castshadows", value)) entity->setCastShadows(value);
}

void moxcEntitySerializer::writeEntityAttributes(TiXmlElement* element, moxcLoadingContext* context) const {
    const moxcEntity* entity = currentEntity(context);
    if (entity == nullptr) return;
    writeBoolAttribute(element, "boundingbox", entity->getShowBoundingBox());
    writeBoolAttribute(element, "castshadows", entity->getCastShadows());
}

// The output is cleared first so that each early return leaves null there; the pointer itself may
// be null when the caller wants no object back. A given module wins over the current scene, and
// with neither the answer is ZE_NOT_INITIALIZED.
int loadMeshFile(const std::wstring& path, moxcObject** created, moxcModule* module) {
    if (created != nullptr) *created = nullptr;
    moxcContext* context = getContext();
    moxcModule* target = module;
    if (target == nullptr && context != nullptr) target = context->getCurrentScene();
    if (target == nullptr) return ZE::ZE_NOT_INITIALIZED;

    moxcObject* entity = target->createObject(MOX_CLASS_ENTITY);
    if (entity == nullptr) return ZE::ZE_FAILED;
    const int result = entity->setResource(path);
    if (result != 0) {
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s : %s", moxPoolText("ERR_LOADMESHFAILED"),
                      ZE::wideToUtf8(path).c_str());
        // The entity is deleted through the module that created it, and the code from setResource
        // is returned rather than a general failure.
        target->deleteObject(entity, true);
        return result;
    }
    if (created != nullptr) *created = entity;
    return 0;
}

void registerEntitySerializer(moxcContext* context) {
    installSerializer<moxcEntitySerializer>(context);
    // Without a context or a loader manager the mesh loader is simply not registered.
    moxcLoaderManager* loader = context != nullptr ? context->getLoaderManager() : nullptr;
    if (loader != nullptr) loader->registerFileLoader(L"mesh", &loadMeshFile);
}

void releaseEntitySerializer(moxcContext* context) { removeSerializer<moxcEntitySerializer>(context); }

}  // namespace MOX
