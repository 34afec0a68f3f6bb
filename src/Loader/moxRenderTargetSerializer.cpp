/*
 * Loads, updates and saves render targets and the render textures built on them. An element may
 * first be deferred until its scripts exist; then its attributes are applied, and a finishing step
 * deals with viewports, automatic updates and background colour. Scripts, priority and buffer
 * swapping count only when the element is marked custom. Render textures set their size and format
 * and create the texture before handing over to the target code, and they inherit its saving,
 * which picks the tag and attributes through virtual calls.
 */
#include "src/Loader/moxRenderTargetSerializer.h"

#include <tinyxml.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxSerializerLookup.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxRenderTexture.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// Slot 0 is the script before rendering and slot 1 the one after. Reading and writing both index
// by slot, so the order must match the script array in writeTargetAttributes.
const char* const kRenderScriptKeys[] = {"prerenderscript", "postrenderscript"};

moxcRenderTarget* currentTarget(moxcLoadingContext* context) {
    return dynamic_cast<moxcRenderTarget*>(context->getCurrentObject());
}

moxcRenderTexture* currentRenderTexture(moxcLoadingContext* context) {
    return dynamic_cast<moxcRenderTexture*>(context->getCurrentObject());
}

// An absent or unreadable attribute counts as false, so a plain element needs no "custom" at all.
bool isCustom(const TiXmlElement* element) {
    bool custom = false;
    return readBoolAttribute(element, "custom", custom) && custom;
}

// The texture's size, pixel format and anti-aliasing, with their defaults when absent.
void readTextureParameters(const TiXmlElement* element, moxcRenderTexture* texture) {
    // These defaults also hold for an update: an element with width="256" alone gives 256 by 480,
    // even if the texture had another height before.
    int width = 640;
    int height = 480;
    std::string format = "PF_R8G8B8";
    int fsaa = 0;
    readIntAttribute(element, "width", width);
    readIntAttribute(element, "height", height);
    readTextAttribute(element, "pixelformat", format);
    readIntAttribute(element, "fsaa", fsaa);
    texture->setWidth(width);
    texture->setHeight(height);
    texture->setPixelFormat(parsePixelFormat(format));
    texture->setFsaa(fsaa);
}

void writeTextureParameters(TiXmlElement* element, const moxcRenderTexture* texture) {
    writeIntAttribute(element, "width", texture->getWidth());
    writeIntAttribute(element, "height", texture->getHeight());
    element->SetAttribute("pixelformat", pixelFormatToName(texture->getPixelFormat()).c_str());
    writeIntAttribute(element, "fsaa", texture->getFsaa());
}

}  // namespace

// ---- render target ----

std::string moxcRenderTargetSerializer::getTypeName() const { return KW_RENDERTARGET; }

int moxcRenderTargetSerializer::getType() const { return MOX_CLASS_RENDERTARGET; }

// Postpones an element whose scripts are not there yet. Returning 0 lets the load go on.
int moxcRenderTargetSerializer::checkDependencies(TiXmlElement* element, moxcLoadingContext* context) {
    // Once the context is closing nothing is deferred any more, so an element whose script never
    // turned up is still loaded, with no script in that slot. Elements that are not custom ignore
    // the script attributes and have nothing to wait for.
    if (context->isClosing() || !isCustom(element)) return 0;
    const moxcModule* module = owningModuleOf(context->getCurrentObject());
    if (module == nullptr) return 0;  // refused when the target is made
    // The first script that is named but not found defers the whole element under that name. If
    // the other one is missing too, that shows when the element is checked again.
    for (const char* key : kRenderScriptKeys) {
        const char* name = attributeText(element, key);
        if (name != nullptr && findScriptAttribute(module, element, key) == nullptr)
            return deferElement(context, name, element);
    }
    return 0;
}

int moxcRenderTargetSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    if (moxcObjectSerializer::loadAttributes(element, context) != 0) return ZE::ZE_FAILED;
    moxcRenderTarget* target = currentTarget(context);
    if (target == nullptr) return ZE::ZE_FAILED;
    // Script names are looked up in the target's owner, but only while the target belongs to a
    // scene; otherwise the lookup gets no module.
    applyRenderParameters(element, target, target->getScene() != nullptr ? target->getOwner() : nullptr);
    return 0;
}

// Kept apart from loadAttributes because finishTarget counts the viewports, and those saved as
// child elements have to be loaded before the count means anything.
int moxcRenderTargetSerializer::finishLoad(TiXmlElement* element, moxcLoadingContext* context) {
    moxcRenderTarget* target = currentTarget(context);
    if (target == nullptr) return ZE::ZE_FAILED;
    finishTarget(element, target);
    return 0;
}

int moxcRenderTargetSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    if (moxcObjectSerializer::updateAttributes(element, context) != 0) return ZE::ZE_FAILED;
    moxcRenderTarget* target = currentTarget(context);
    if (target == nullptr) return ZE::ZE_FAILED;
    // A target without an owner has its scripts looked up in the current scene instead.
    const moxcModule* module = target->getOwner();
    if (module == nullptr) module = target->getContext()->getCurrentScene();
    applyRenderParameters(element, target, module);
    // An update does the finishing step itself, after the parameters.
    finishTarget(element, target);
    return 0;
}

void moxcRenderTargetSerializer::applyRenderParameters(TiXmlElement* element, moxcRenderTarget* target,
                                                       const moxcModule* module) const {
    // Leaves the target's present scripts, priority and swapping untouched when the element is not
    // custom.
    if (!isCustom(element)) return;
    // For a custom element all four parameters are replaced together: an absent priority becomes 0
    // and an absent "swapbuffers" false, whatever the target had before.
    bool swapBuffers = false;
    int priority = 0;
    readBoolAttribute(element, "swapbuffers", swapBuffers);
    readIntAttribute(element, "priority", priority);
    target->setRenderParameters(priority, findScriptAttribute(module, element, kRenderScriptKeys[0]),
                                findScriptAttribute(module, element, kRenderScriptKeys[1]), swapBuffers);
}

void moxcRenderTargetSerializer::finishTarget(TiXmlElement* element, moxcRenderTarget* target) const {
    // The "camera" attribute is a fallback for a target with no viewport of its own; with one or
    // more present it is not looked at.
    if (target->getViewportCount() == 0) {
        const char* cameraName = attributeText(element, "camera");
        if (cameraName != nullptr && target->getScene() != nullptr) {
            moxcObject* found = findObjectOfKind(target->getOwner(), cameraName, MOX_CLASS_CAMERA);
            // Casting a null pointer gives null, so a camera that was not found and an object of
            // another class end in the same error message.
            auto* camera = dynamic_cast<moxcCamera*>(found);
            if (camera != nullptr) {
                camera->createViewport(target, true);
            } else {
                logLoadingMessage(ZE::ZE_LOG_ERROR, "ERR_LOADRTINVALIDCAMERA",
                                  "%s: the camera of the render target does not exist", target->getName());
            }
        }
        logLoadingMessage(ZE::ZE_LOG_WARNING, "WARN_LOADRTNOVIEWPORT", "%s: the render target has no viewport",
                          target->getName());
    }
    // Enabling a viewport switched Ogre's updates of the target on.
    if (isCustom(element)) target->setAutoUpdate(false);
    // Without the attribute the viewports keep their own colours, so its presence is tested before
    // the default below can apply.
    if (attributeText(element, "backgroundcolor") != nullptr) {
        // Starts as opaque black, the colour used if the read leaves the array alone.
        double colour[4] = {0.0, 0.0, 0.0, 1.0};
        readVector4Attribute(element, "backgroundcolor", colour);
        const float red = static_cast<float>(colour[0]), green = static_cast<float>(colour[1]);
        const float blue = static_cast<float>(colour[2]), alpha = static_cast<float>(colour[3]);
        // Colours each viewport of the target, including one made from the camera above, which is
        // why this step comes after it.
        for (int index = 0; index < target->getViewportCount(); ++index)
            target->getViewport(index)->setBackgroundColour(red, green, blue, alpha);
    }
}

int moxcRenderTargetSerializer::save(TiXmlNode* parent, moxcLoadingContext* context) {
    moxcRenderTarget* target = currentTarget(context);
    // Targets flagged as system objects are refused and leave no element behind.
    if (target == nullptr || target->hasFlags(MOX_OBJECT_SYSTEM)) return ZE::ZE_FAILED;
    // getTypeName is virtual, so a render texture saved through this method gets its own tag, just
    // as saveAttributes below adds its size and format.
    TiXmlNode* added = parent->InsertEndChild(TiXmlElement(getTypeName()));
    if (added == nullptr) return ZE::ZE_FAILED;
    TiXmlElement* element = added->ToElement();
    // Makes the target the current object for saveAttributes and the nested saves. There must be
    // no return before the matching popObject, or later saves would see the wrong object.
    context->pushObject(target);
    saveAttributes(element, context);
    for (int index = 0; index < target->getScriptCount(); ++index) {
        moxcScript* script = target->getScript(index);
        // The two render scripts are already named by path in the attributes, so here they are
        // left out; any other script becomes a child element.
        if (script != target->getPreRenderScript() && script != target->getPostRenderScript())
            context->saveObject(element, script);
    }
    for (int index = 0; index < target->getViewportCount(); ++index)
        context->saveObject(element, target->getViewport(index));
    context->popObject();
    return 0;
}

int moxcRenderTargetSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const moxcRenderTarget* target = currentTarget(context);
    if (target == nullptr) return ZE::ZE_FAILED;
    moxcObjectSerializer::saveAttributes(element, context);
    return writeTargetAttributes(element, target, false);
}

int moxcRenderTargetSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const moxcRenderTarget* target = currentTarget(context);
    if (target == nullptr) return ZE::ZE_FAILED;
    if (writeTargetAttributes(element, target, true) != 0) return ZE::ZE_FAILED;
    return moxcObjectSerializer::saveRelativeAttributes(element, context);
}

// Returns ZE_FAILED as soon as a script yields no path; attributes written up to then stay in the
// element.
int moxcRenderTargetSerializer::writeTargetAttributes(TiXmlElement* element, const moxcRenderTarget* target,
                                                      bool relative) const {
    const moxcScript* scripts[] = {target->getPreRenderScript(), target->getPostRenderScript()};
    for (int slot = 0; slot < 2; ++slot) {
        const moxcScript* script = scripts[slot];
        // A relative save writes an empty text for a missing or system script, so the element
        // states that the slot has none. A full save leaves out the attribute of a missing script.
        if (relative && (script == nullptr || script->hasFlags(MOX_OBJECT_SYSTEM))) {
            element->SetAttribute(kRenderScriptKeys[slot], "");
            continue;
        }
        if (script == nullptr) continue;
        std::string path;
        if (script->getPathName(path, target->getOwner()) != 0) return ZE::ZE_FAILED;
        element->SetAttribute(kRenderScriptKeys[slot], path.c_str());
    }
    // "custom" is derived from the scripts and not stored in the target: with just a script after
    // rendering it is true, and swapping and priority are written as well. With neither script
    // these two are omitted, since reading skips them for an element that is not custom.
    if (scripts[0] == nullptr && scripts[1] == nullptr) {
        writeBoolAttribute(element, "custom", false);
        return 0;
    }
    writeBoolAttribute(element, "custom", true);
    writeBoolAttribute(element, "swapbuffers", target->getSwapBuffers());
    writeIntAttribute(element, "priority", target->getPriority());
    return 0;
}

// ---- render texture ----

std::string moxcRenderTextureSerializer::getTypeName() const { return KW_RENDERTEXTURE; }

int moxcRenderTextureSerializer::getType() const { return MOX_CLASS_RENDERTEXTURE; }

int moxcRenderTextureSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcRenderTexture* texture = currentRenderTexture(context);
    if (texture == nullptr) return ZE::ZE_FAILED;
    // Must precede createTexture, which takes no arguments and so relies on the values stored in
    // the object.
    readTextureParameters(element, texture);
    // A texture that cannot be made is logged by the object; the target then draws nothing.
    texture->createTexture();
    return moxcRenderTargetSerializer::loadAttributes(element, context);
}

int moxcRenderTextureSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcRenderTexture* texture = currentRenderTexture(context);
    if (texture == nullptr) return ZE::ZE_FAILED;
    // The old texture is released before the size and format change, and a new one is made from
    // the new values. The base update follows, as its finishing step may put a viewport on the
    // target.
    texture->releaseTexture();
    readTextureParameters(element, texture);
    texture->createTexture();
    return moxcRenderTargetSerializer::updateAttributes(element, context);
}

int moxcRenderTextureSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const moxcRenderTexture* texture = currentRenderTexture(context);
    if (texture == nullptr) return ZE::ZE_FAILED;
    // The target's attributes come first and decide the result; size, format and anti-aliasing are
    // written even if they failed.
    const int result = moxcRenderTargetSerializer::saveAttributes(element, context);
    writeTextureParameters(element, texture);
    return result;
}

int moxcRenderTextureSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const moxcRenderTexture* texture = currentRenderTexture(context);
    if (texture == nullptr) return ZE::ZE_FAILED;
    // In a relative save the order is reversed: the texture's values first, then the target's,
    // whose result is returned.
    writeTextureParameters(element, texture);
    return moxcRenderTargetSerializer::saveRelativeAttributes(element, context);
}

}  // namespace MOX
