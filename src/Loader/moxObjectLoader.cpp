/*
 * Turns scenario elements into scene objects and writes objects back as elements, with the loading
 * context as the shared state. Methods take no object argument from their caller: they read the
 * context's current object, so whoever creates or visits an object pushes it first and pops it
 * afterwards. Loading runs from load through createAndLoad to loadCreatedObject, which rolls the
 * object back when a step fails. Saving runs from save through saveChildren, which calls save
 * again on the serializer of each attached script that has one. Derived serializers change single
 * steps by overriding the virtual methods.
 */
#include "src/Loader/moxObjectLoader.h"

#include <tinyxml.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxObject.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// Falls back to an empty string because the result goes straight into a "%s" format, which must
// not receive null.
const char* nameOf(const TiXmlElement* element) {
    const char* name = attributeText(element, "name");
    return name != nullptr ? name : "";
}

void logRefusedResource(const std::wstring& path, const moxcObject* object) {
    ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s [rsc:%s] [obj:%s]",
                  moxPoolText("ERR_LOADOBJECTSETRESOURCEFAILED"), ZE::wideToUtf8(path).c_str(),
                  object->getName().c_str());
}

// The folder of the scene that holds the object: the prefix cut off written file names.
std::wstring sceneFolderOf(const moxcObject* object) {
    // The cast yields null both for an object without a scene and for a scene of another class;
    // the folder is then empty.
    const auto* scene = dynamic_cast<const moxcScene*>(object->getScene());
    return scene != nullptr ? scene->getScenarioPath() : std::wstring();
}

}  // namespace

// ---- moxcSerializer ----

std::string moxcSerializer::getTypeName() const { return KW_GENERIC_OBJECT; }

int moxcSerializer::loadAttributes(TiXmlElement*, moxcLoadingContext*) { return 0; }

int moxcSerializer::saveAttributes(TiXmlElement*, moxcLoadingContext*) { return 0; }

// ---- moxcObjectSerializer: loading ----

int moxcObjectSerializer::load(TiXmlElement* element, moxcLoadingContext* context) {
    // Any nonzero result stops here, ZE_DEFERRED included, so a deferred element has not created
    // an object yet and can be loaded again later.
    int result = checkDependencies(element, context);
    if (result != 0) {
        return result;
    }
    result = createAndLoad(element, context);
    // Waiting elements are looked up by object name, so the retry comes after createAndLoad, when
    // the name has been read and the children are in place. A failed load clears the last object
    // and never gets here.
    if (result == 0 && context->getLastObject() != nullptr) {
        context->resolvePendingLoads(context->getLastObject()->getName());
    }
    return result;
}

int moxcObjectSerializer::getType() const { return 0; }

int moxcObjectSerializer::checkDependencies(TiXmlElement*, moxcLoadingContext*) { return 0; }

int moxcObjectSerializer::finishLoad(TiXmlElement*, moxcLoadingContext*) { return 0; }

moxcModule* moxcObjectSerializer::currentModule(moxcLoadingContext* context) const {
    moxcObject* current = context->getCurrentObject();
    // The class id is tested before the cast, so a null or non-module current object gives null
    // and createAndLoad refuses the element.
    if (current == nullptr || !isObjectOfType(current, current->getContext(), MOX_CLASS_MODULE)) {
        return nullptr;
    }
    return dynamic_cast<moxcModule*>(current);
}

int moxcObjectSerializer::createAndLoad(TiXmlElement* element, moxcLoadingContext* context) {
    moxcModule* module = currentModule(context);
    if (module == nullptr) {
        // Only modules and scenes hold these elements.
        if (context->getCurrentObject() != nullptr) {
            logInvalidParent(element);
        }
        return ZE::ZE_FAILED;
    }
    // getType is virtual: a derived serializer that only overrides the class id reuses this whole
    // method.
    moxcObject* object = module->createObject(getType());
    if (object == nullptr) {
        logObjectLoadFailure(element);
        return ZE::ZE_FAILED;
    }
    return loadCreatedObject(object, module, element, context);
}

int moxcObjectSerializer::loadCreatedObject(moxcObject* object, moxcModule* owner, TiXmlElement* element,
                                            moxcLoadingContext* context) {
    // From here the new object is the current one, which is how loadAttributes, the child elements
    // and finishLoad find it. Each step runs only if the one before returned 0.
    context->pushObject(object);
    int result = loadAttributes(element, context);
    if (result == 0) {
        result = context->traceAndLoadChildren(element);
    }
    if (result == 0) {
        result = finishLoad(element, context);
    }
    // Popped on success and failure alike, and before the deletion below, so the stack stays
    // balanced and does not keep a deleted object.
    context->popObject();
    if (result != 0) {
        logObjectLoadFailure(element);
        owner->deleteObject(object, true);
        // The last object may be the one just deleted; load would otherwise read its name.
        context->clearLastObject();
    }
    return result;
}

int moxcObjectSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject* object = context->getCurrentObject();
    if (object == nullptr) {
        return ZE::ZE_FAILED;
    }
    // The name is set before the resource so that a refusal is logged under the new name.
    if (const char* name = attributeText(element, "name")) {
        object->setName(name);
    }
    if (isObjectOfType(object, object->getContext(), MOX_CLASS_SCENE)) {
        return 0;
    }
    const char* file = attributeText(element, "file");
    if (file == nullptr) {
        return 0;
    }
    const std::wstring path = resolveAttributePath(file, context);
    const int result = object->setResource(path);
    if (result != 0) {
        // The flag is added to the existing ones. The nonzero result then makes loadCreatedObject
        // delete the object.
        object->setFlags(object->getFlags() | MOX_OBJECT_RESOURCE_REFUSED);
        logRefusedResource(path, object);
    }
    return result;
}

int moxcObjectSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject* object = context->getCurrentObject();
    if (object == nullptr) {
        return ZE::ZE_FAILED;
    }
    if (const char* name = attributeText(element, "name")) {
        object->setName(name);
    }
    const char* file = attributeText(element, "file");
    // Unlike loadAttributes, an update leaves the file of a module alone, so a module is renamed
    // without loading its content again.
    if (file == nullptr || isObjectOfType(object, object->getContext(), MOX_CLASS_MODULE)) {
        return 0;
    }
    const std::wstring path = resolveAttributePath(file, context);
    const int result = object->setResource(path);
    // A refusal is logged and returned, but here the object stays and its flags are not changed.
    if (result != 0) {
        logRefusedResource(path, object);
    }
    return result;
}

// ---- moxcObjectSerializer: writing ----

int moxcObjectSerializer::save(TiXmlNode* parent, moxcLoadingContext* context) {
    moxcObject* object = context->getCurrentObject();
    if (object == nullptr) {
        return ZE::ZE_FAILED;
    }
    // Tested before anything is inserted, so a system object leaves no empty element in the
    // parent.
    if (object->hasFlags(MOX_OBJECT_SYSTEM)) {
        return ZE::ZE_ALREADY_EXISTS;
    }
    // TinyXML inserts a copy of the temporary element; only the returned node belongs to the
    // document, so that is the one to fill.
    TiXmlNode* added = parent->InsertEndChild(TiXmlElement(getTypeName()));
    if (added == nullptr) {
        return ZE::ZE_FAILED;
    }
    context->pushObject(object);
    saveChildren(added->ToElement(), context);
    context->popObject();
    return 0;
}

int moxcObjectSerializer::saveChildren(TiXmlElement* element, moxcLoadingContext* context) {
    // A virtual call, so a derived serializer's own attributes are written too.
    saveAttributes(element, context);
    saveAttachedScripts(context->getCurrentObject(), element, context);
    return 0;
}

void moxcObjectSerializer::saveAttachedScripts(moxcObject* object, TiXmlElement* element,
                                               moxcLoadingContext* context) const {
    if (object == nullptr || getLoaderManager() == nullptr) {
        return;
    }
    for (int index = 0; index < object->getScriptCount(); ++index) {
        moxcScript* script = object->getScript(index);
        moxcObjectSerializer* serializer = getLoaderManager()->getSerializerByType(script->getClassID());
        // A script whose class has no registered serializer is left out of the file, and the loop
        // goes on with the next.
        if (serializer == nullptr) {
            continue;
        }
        // save takes its object from the context, so the script has to be current during the call;
        // the pop makes its owner current again.
        context->pushObject(script);
        serializer->save(element, context);
        context->popObject();
    }
}

int moxcObjectSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject* object = context->getCurrentObject();
    if (object == nullptr) {
        return ZE::ZE_FAILED;
    }
    element->SetAttribute("name", object->getName().c_str());
    const std::wstring resource = object->getResource();
    if (!resource.empty() && !isObjectOfType(object, object->getContext(), MOX_CLASS_SCENE)) {
        element->SetAttribute("file", pathRelativeToFolder(resource, sceneFolderOf(object)).c_str());
    }
    return 0;
}

int moxcObjectSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    // The qualified call bypasses overrides: only "name" and "file" are written here, not what a
    // derived saveAttributes adds.
    const int result = moxcObjectSerializer::saveAttributes(element, context);
    moxcObject* object = context->getCurrentObject();
    if (object != nullptr && object->getResource().empty()) {
        // saveAttributes just skips "file" when the resource is empty, so a value already on the
        // element would remain without this removal.
        element->RemoveAttribute("file");
    }
    return result;
}

// ---- messages and registration ----

void logObjectLoadFailure(const TiXmlElement* element) {
    ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s . Object %s", moxPoolText("ERR_LOADOBJECTFAILED"),
                  nameOf(element));
}

void logInvalidParent(const TiXmlElement* element) {
    if (const char* name = attributeText(element, "name")) {
        // The pooled text is itself the format string, so it has to take the name as its one
        // string argument.
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR,
                      moxPoolFormat("ERR_LOADINVALIDPARENTEXT",
                                    "The element %s cannot stand in this parent"),
                      name);
    } else {
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s", moxPoolText("ERR_LOADINVALIDPARENT"));
    }
}

void registerObjectSerializerWith(moxcContext* context, moxcObjectSerializer* serializer) {
    // The serializer is filed under its element tag. Without a context, manager or serializer the
    // call does nothing.
    if (context != nullptr && context->getLoaderManager() != nullptr && serializer != nullptr) {
        context->getLoaderManager()->registerObjectSerializer(serializer->getTypeName(), serializer);
    }
}

// removeSerializer calls this before it destroys the instance, since the tag is read from the
// serializer. If none was installed, the pointer is null and nothing happens.
void unregisterObjectSerializerFrom(moxcContext* context, moxcObjectSerializer* serializer) {
    if (context != nullptr && context->getLoaderManager() != nullptr && serializer != nullptr) {
        context->getLoaderManager()->unregisterObjectSerializer(serializer->getTypeName(), serializer);
    }
}

}  // namespace MOX
