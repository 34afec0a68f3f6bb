/*
 * Ties a "videotexture" element to its video capture and writes the capture's path back.
 * checkDependencies searches the module of the current object and puts the element off while the
 * named capture is missing. Once the texture is the current object, loading and updating first let
 * the base class read its attributes, then bindCapture repeats the search from the texture's owner
 * and makes the binding. Both save methods use writeCapture, which measures the path from that
 * same owner.
 */
#include "src/Loader/moxVideoTextureSerializer.h"

#include <tinyxml.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxSerializerLookup.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/Objects/moxVideoTexture.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// One key for waiting, binding and writing, so the three cannot drift apart.
const char* const kCaptureKey = "videocapture";

moxcVideoTexture* currentVideoTexture(moxcLoadingContext* context) {
    return dynamic_cast<moxcVideoTexture*>(context->getCurrentObject());
}

// Binds the capture the element names: 0 without the attribute; ZE_FAILED
// (logged) when no such capture exists; the binding's failure (logged).
int bindCapture(const TiXmlElement* element, moxcVideoTexture* texture) {
    const char* name = attributeText(element, kCaptureKey);
    // No attribute is no error, and in an update it leaves the present capture bound.
    if (name == nullptr) return 0;
    // The search starts at the texture's owner, so the texture must already belong to its module.
    auto* capture =
        dynamic_cast<moxcVideoCapture*>(findObjectOfKind(texture->getOwner(), name, MOX_CLASS_VIDEOCAPTURE));
    if (capture == nullptr) {
        logLoadingMessage(ZE::ZE_LOG_ERROR, "ERR_LOADVIDTEXNOCAP", "The video capture %s does not exist", name);
        return ZE::ZE_FAILED;
    }
    const int result = texture->setVideoCapture(capture);
    if (result != 0) {
        logLoadingMessage(ZE::ZE_LOG_ERROR, "ERR_LOADVIDTEXLOADFAILED", "The video texture %s cannot be loaded",
                          texture->getName());
    }
    return result;
}

void writeCapture(TiXmlElement* element, const moxcVideoTexture* texture, bool relative) {
    const moxcVideoCapture* capture = texture->getVideoCapture();
    // A relative save leaves out a capture flagged as a system object; a full save writes that one
    // too.
    if (capture == nullptr || (relative && capture->hasFlags(MOX_OBJECT_SYSTEM))) return;
    std::string path;
    // The path is taken from the owner because bindCapture resolves it there again. When no path
    // can be made, the attribute is left out and the save goes on.
    if (capture->getPathName(path, texture->getOwner()) == 0) element->SetAttribute(kCaptureKey, path.c_str());
}

}  // namespace

std::string moxcVideoTextureSerializer::getTypeName() const { return KW_VIDEOTEXTURE; }

int moxcVideoTextureSerializer::getType() const { return MOX_CLASS_VIDEOTEXTURE; }

int moxcVideoTextureSerializer::checkDependencies(TiXmlElement* element, moxcLoadingContext* context) {
    // While the context is closing, nothing is put off any more; the element passes, and
    // bindCapture then logs the capture that is still missing.
    if (context->isClosing()) return 0;
    const moxcModule* module = owningModuleOf(context->getCurrentObject());
    const char* name = attributeText(element, kCaptureKey);
    // Without a module there is nowhere to search, and without a name there is nothing to wait
    // for.
    if (module == nullptr || name == nullptr) return 0;
    if (findObjectOfKind(module, name, MOX_CLASS_VIDEOCAPTURE) != nullptr) return 0;
    // The name is passed on as the attribute gives it: an element with videocapture="cam" waits
    // for "cam".
    return deferElement(context, name, element);
}

int moxcVideoTextureSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObjectSerializer::loadAttributes(element, context);
    // A refused name or file ends the load here, before any binding is tried.
    if (result != 0) return result;
    moxcVideoTexture* texture = currentVideoTexture(context);
    if (texture == nullptr) return ZE::ZE_FAILED;
    return bindCapture(element, texture);
}

// Same steps as loading; a new capture name binds the new capture, and one that is not found
// leaves the old binding untouched.
int moxcVideoTextureSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObjectSerializer::updateAttributes(element, context);
    if (result != 0) return result;
    moxcVideoTexture* texture = currentVideoTexture(context);
    if (texture == nullptr) return ZE::ZE_FAILED;
    return bindCapture(element, texture);
}

int moxcVideoTextureSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const moxcVideoTexture* texture = currentVideoTexture(context);
    if (texture == nullptr) return ZE::ZE_FAILED;
    const int result = moxcObjectSerializer::saveAttributes(element, context);
    writeCapture(element, texture, false);
    return result;
}

int moxcVideoTextureSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const moxcVideoTexture* texture = currentVideoTexture(context);
    if (texture == nullptr) return ZE::ZE_FAILED;
    // Writes the capture ahead of the base attributes, the reverse of saveAttributes.
    writeCapture(element, texture, true);
    return moxcObjectSerializer::saveRelativeAttributes(element, context);
}

}  // namespace MOX
