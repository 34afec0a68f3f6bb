/*
 * Resolves names in elements to objects of a module and puts off elements whose names cannot be
 * resolved yet. The lookups build on each other: findScriptAttribute reads the name and leaves
 * search and class check to findObjectOfKind. They answer null without logging, so reporting is up
 * to the caller, for instance through logLoadingMessage.
 */
#include "src/Loader/moxSerializerLookup.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxScript.h"
#include "src/moxContext.h"

namespace MOX {

moxcModule* owningModuleOf(moxcObject* current) {
    if (current == nullptr) return nullptr;
    if (isObjectOfType(current, current->getContext(), MOX_CLASS_MODULE)) return static_cast<moxcModule*>(current);
    return current->getOwner();
}

moxcObject* findObjectOfKind(const moxcModule* module, const std::string& nameOrPath, int classId) {
    if (module == nullptr) return nullptr;
    moxcObject* object = module->findObject(nameOrPath);
    // An object of the right name but the wrong class counts as not found.
    return isObjectOfType(object, module->getContext(), classId) ? object : nullptr;
}

moxcScript* findScriptAttribute(const moxcModule* module, const TiXmlElement* element, const char* key) {
    const char* name = attributeText(element, key);
    if (name == nullptr) return nullptr;
    return dynamic_cast<moxcScript*>(findObjectOfKind(module, name, MOX_CLASS_SCRIPT));
}

int deferElement(moxcLoadingContext* context, const std::string& awaitedName, TiXmlElement* element) {
    // The platform state and current object are recorded with the element, since the context may
    // have moved on by the time it is loaded.
    context->addPendingLoad(awaitedName, context->getPlatformTarget(), context->isPlatformMatch(),
                            context->getCurrentObject(), element);
    return ZE::ZE_DEFERRED;
}

void logLoadingMessage(int level, const char* identifier, const char* builtinFormat, const std::string& argument) {
    ZE_LOG_MODULE(loadingLogModule(), level, moxPoolFormat(identifier, builtinFormat), argument.c_str());
}

}  // namespace MOX
