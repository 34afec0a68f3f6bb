/*
 * Makes a viewport out of a camera and a render target, fills it from a "viewport" element and
 * writes it back. checkDependencies puts the element off until its camera, background and scripts
 * can be found; createAndLoad then looks up the camera again, creates the viewport and makes it
 * the current object for the attribute methods. Loading and updating share
 * applyViewportAttributes, and both ways of saving attributes share writeViewportAttributes. Names
 * are resolved in the viewport's owner and paths are written as seen from it, so the owner must be
 * set before the attributes are read.
 */
#include "src/Loader/moxViewportSerializer.h"

#include <tinyxml.h>

#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxSerializerLookup.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/Objects/moxRenderTexture.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScript.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

moxcViewport* currentViewport(moxcLoadingContext* context) {
    return dynamic_cast<moxcViewport*>(context->getCurrentObject());
}

void logMissingCamera() {
    ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s", moxPoolText("ERR_LOADVIEWPORTNOCAMERA"));
}

// The texture a background name stands for: a texture object, or the texture of a render texture.
moxcTexture* backgroundTexture(const moxcModule* module, const std::string& name) {
    // A texture object wins over a render texture of the same name.
    if (auto* texture = dynamic_cast<moxcTexture*>(findObjectOfKind(module, name, MOX_CLASS_TEXTURE))) return texture;
    auto* target = dynamic_cast<moxcRenderTexture*>(findObjectOfKind(module, name, MOX_CLASS_RENDERTEXTURE));
    // Also null for a render texture that has no texture yet, so checkDependencies goes on waiting
    // for it.
    return target != nullptr ? target->getTexture() : nullptr;
}

// Values within [-1, 2] are fractions of the viewport, others are pixels.
void applyBackgroundVideoRect(moxcViewport* viewport, const double rect[4]) {
    bool fractions = true;
    // One value out of range turns all four into pixels: "0 0 1 1" is the whole viewport, "0 0 320
    // 240" is pixels because 320 exceeds 2, and "0 0 2 2" still counts as fractions. The casts to
    // int drop decimals, so 10.7 becomes pixel 10.
    for (int index = 0; index < 4; ++index) fractions = fractions && rect[index] >= -1.0 && rect[index] <= 2.0;
    if (fractions) {
        viewport->setBackgroundVideoRect(static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                                         static_cast<float>(rect[2]), static_cast<float>(rect[3]));
    } else {
        viewport->setActualBackgroundVideoRect(static_cast<int>(rect[0]), static_cast<int>(rect[1]),
                                               static_cast<int>(rect[2]), static_cast<int>(rect[3]));
    }
}

// What a background is written as: its texture, or the render texture the texture belongs to.
const moxcObject* backgroundSource(const moxcViewport* viewport, const moxcModule* module) {
    moxcTexture* texture = viewport->getBackgroundTexture();
    // A texture with an owner can be named by its own path. One without an owner is looked for
    // among the module's render textures, whose path can be written instead.
    if (texture == nullptr || texture->getOwner() != nullptr || module == nullptr) return texture;
    std::vector<moxcObject*> targets;
    module->getObjectListByType(targets, MOX_CLASS_RENDERTEXTURE, true, true, true);
    for (moxcObject* object : targets) {
        auto* target = dynamic_cast<moxcRenderTexture*>(object);
        if (target != nullptr && target->getTexture() == texture) return target;
    }
    // No render texture holds it, so the texture itself is returned and writePathAttribute finds
    // out whether it has a path.
    return texture;
}

// The path of the object seen from the module; false when it lies outside it.
bool writePathAttribute(TiXmlElement* element, const char* key, const moxcObject* object, const moxcModule* module) {
    // Nothing to write counts as success, so a viewport without a background or scripts can still
    // be saved.
    if (object == nullptr) return true;
    std::string path;
    if (object->getPathName(path, module) != 0) return false;
    element->SetAttribute(key, path.c_str());
    return true;
}

}  // namespace

std::string moxcViewportSerializer::getTypeName() const { return KW_VIEWPORT; }

int moxcViewportSerializer::getType() const { return MOX_CLASS_VIEWPORT; }

int moxcViewportSerializer::checkDependencies(TiXmlElement* element, moxcLoadingContext* context) {
    // While closing, everything passes without a look at the names; createAndLoad makes its own
    // test of the camera for this case.
    if (context->isClosing()) return 0;
    const moxcModule* module = owningModuleOf(context->getCurrentObject());
    if (module == nullptr) return 0;  // refused when the viewport is made
    const char* camera = attributeText(element, "camera");
    // Waiting cannot supply an attribute that is not there, so this fails at once instead of being
    // put off.
    if (camera == nullptr) {
        logMissingCamera();
        return ZE::ZE_FAILED;
    }
    // Only the first missing name is waited for, in the order camera, background, scripts. A later
    // one comes up when the check runs again.
    if (findObjectOfKind(module, camera, MOX_CLASS_CAMERA) == nullptr) return deferElement(context, camera, element);
    const char* background = attributeText(element, "background");
    if (background != nullptr && backgroundTexture(module, background) == nullptr)
        return deferElement(context, background, element);
    // Both scripts are optional; only one that is named and not found puts the element off.
    for (const char* key : {"prerenderscript", "postrenderscript"}) {
        const char* script = attributeText(element, key);
        if (script != nullptr && module->findObject(script) == nullptr) return deferElement(context, script, element);
    }
    return 0;
}

int moxcViewportSerializer::createAndLoad(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject* current = context->getCurrentObject();
    moxcModule* module = owningModuleOf(current);
    if (module == nullptr) {
        if (current != nullptr) logInvalidParent(element);
        return ZE::ZE_FAILED;
    }
    // Tested again although checkDependencies does the same, since that check returns early when
    // the context is closing.
    const char* cameraName = attributeText(element, "camera");
    if (cameraName == nullptr) {
        logMissingCamera();
        return ZE::ZE_FAILED;
    }
    auto* camera = dynamic_cast<moxcCamera*>(findObjectOfKind(module, cameraName, MOX_CLASS_CAMERA));
    if (camera == nullptr) {
        // The dependency check defers the element while it can wait; once
        // nothing waits any more it would vanish without a word.
        logLoadingMessage(ZE::ZE_LOG_ERROR, "ERR_LOADVIEWPORTCAMERANOTFOUND",
                          "The camera %s of the viewport does not exist", cameraName);
        return ZE::ZE_FAILED;
    }
    // An element inside a render target draws into that target; anywhere else the viewport goes to
    // render window 0.
    auto* target = dynamic_cast<moxcRenderTarget*>(current);
    if (target == nullptr) target = current->getContext()->getRenderWindow(0);
    moxcViewport* viewport = camera->createViewport(target, true);
    if (viewport == nullptr) {
        logObjectLoadFailure(element);
        return ZE::ZE_FAILED;
    }
    // Has to come before loadAttributes, which looks up the background and scripts in the
    // viewport's owner.
    if (viewport->getOwner() != module) viewport->setOwner(module);
    // Current while its attributes and children are read: loadAttributes finds the viewport here,
    // and the children see it as their parent.
    context->pushObject(viewport);
    int result = loadAttributes(element, context);
    if (result == 0) result = context->traceAndLoadChildren(element);
    // A failure does not delete the viewport, it only gets disabled below; a later
    // updateAttributes enables it again.
    context->popObject();
    // A failed viewport leaves its render target.
    if (result != 0) viewport->setEnabled(false);
    return result;
}

// The result is 0 whatever the base call says, so a refused name or file does not fail the
// viewport, and in createAndLoad only the children can.
int moxcViewportSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObjectSerializer::loadAttributes(element, context);
    if (moxcViewport* viewport = currentViewport(context)) applyViewportAttributes(element, viewport);
    return 0;
}

int moxcViewportSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObjectSerializer::updateAttributes(element, context);
    // Stricter than loading: a refused name or file ends the update before the viewport is changed
    // any further here.
    if (result != 0) return result;
    moxcViewport* viewport = currentViewport(context);
    if (viewport == nullptr) return ZE::ZE_FAILED;
    // The camera first: a viewport is enabled only with one.
    if (const char* name = attributeText(element, "camera")) {
        // A camera that cannot be found leaves the present one in place.
        if (auto* camera = dynamic_cast<moxcCamera*>(findObjectOfKind(viewport->getOwner(), name, MOX_CLASS_CAMERA)))
            viewport->setCamera(camera);
    }
    // Also revives a viewport that createAndLoad disabled after a failure.
    viewport->setEnabled(true);
    applyViewportAttributes(element, viewport);
    // Background is the exception among the attributes: leaving it out of an update removes it,
    // while the others keep their value when left out. A name that is given but not found keeps
    // the old background, with a warning.
    if (attributeText(element, "background") == nullptr) viewport->setBackgroundTexture(nullptr);
    return 0;
}

// Works for loading and updating alike because each setter runs only when its attribute was read.
// The one array serves three attributes in turn, each use following its own successful read.
void moxcViewportSerializer::applyViewportAttributes(TiXmlElement* element, moxcViewport* viewport) const {
    double values[4];
    if (readVector4Attribute(element, "dimensions", values))
        viewport->setDimensions(values[0], values[1], values[2], values[3]);
    if (readVector4Attribute(element, "backgroundcolor", values))
        viewport->setBackgroundColour(static_cast<float>(values[0]), static_cast<float>(values[1]),
                                      static_cast<float>(values[2]), static_cast<float>(values[3]));
    if (readVector4Attribute(element, "bgvideorect", values)) applyBackgroundVideoRect(viewport, values);
    int mask = 0;
    // The mask is kept in the file as a signed number: with a 32-bit int, -1 becomes 4294967295
    // here, which is all bits set. writeViewportAttributes casts the other way.
    if (readIntAttribute(element, "visibilitymask", mask)) viewport->setVisibilityMask(static_cast<unsigned int>(mask));
    const moxcModule* module = viewport->getOwner();
    if (const char* background = attributeText(element, "background")) {
        if (moxcTexture* texture = backgroundTexture(module, background))
            viewport->setBackgroundTexture(texture);
        else
            logLoadingMessage(ZE::ZE_LOG_WARNING, "WARN_LOADVIEWPORTINVALIDBG",
                              "%s is neither a texture nor a render texture with a texture", background);
    }
    std::string scheme;
    if (readTextAttribute(element, "scheme", scheme)) viewport->setMaterialScheme(scheme);
    // A null result, when no script comes of the attribute, leaves the present script; the same
    // holds for the one below.
    if (moxcScript* script = findScriptAttribute(module, element, "prerenderscript"))
        viewport->setPreRenderScript(script);
    if (moxcScript* script = findScriptAttribute(module, element, "postrenderscript"))
        viewport->setPostRenderScript(script);
}

int moxcViewportSerializer::save(TiXmlNode* parent, moxcLoadingContext* context) {
    moxcViewport* viewport = currentViewport(context);
    // A system viewport is not written at all, and the caller gets ZE_FAILED for it.
    if (viewport == nullptr || viewport->hasFlags(MOX_OBJECT_SYSTEM)) return ZE::ZE_FAILED;
    // TinyXML inserts a copy of the element passed in, so the attributes must go to the node it
    // returns, not to the temporary.
    TiXmlNode* added = parent->InsertEndChild(TiXmlElement(getTypeName()));
    if (added == nullptr) return ZE::ZE_FAILED;
    TiXmlElement* element = added->ToElement();
    context->pushObject(viewport);
    saveAttributes(element, context);
    for (int index = 0; index < viewport->getScriptCount(); ++index) {
        moxcScript* script = viewport->getScript(index);
        // These two are written by path as attributes, so saving them here too would put them in
        // the element a second time. The viewport's other scripts become child elements.
        if (script != viewport->getPreRenderScript() && script != viewport->getPostRenderScript())
            context->saveObject(element, script);
    }
    context->popObject();
    return 0;
}

int moxcViewportSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const moxcViewport* viewport = currentViewport(context);
    if (viewport == nullptr) return ZE::ZE_FAILED;
    // The base result is dropped; what counts is whether the viewport's own attributes could be
    // written.
    moxcObjectSerializer::saveAttributes(element, context);
    return writeViewportAttributes(element, viewport);
}

int moxcViewportSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const moxcViewport* viewport = currentViewport(context);
    if (viewport == nullptr) return ZE::ZE_FAILED;
    moxcObjectSerializer::saveRelativeAttributes(element, context);
    return writeViewportAttributes(element, viewport);
}

// Stops at the first path that cannot be written and keeps what is already in the element. With a
// camera outside the module, for instance, "dimensions", "visibilitymask", "bgvideorect" and
// "backgroundcolor" are there, but "scheme" and both scripts are not.
int moxcViewportSerializer::writeViewportAttributes(TiXmlElement* element, const moxcViewport* viewport) const {
    double left = 0.0, top = 0.0, width = 0.0, height = 0.0;
    viewport->getDimensions(left, top, width, height);
    element->SetAttribute("dimensions", formatVector4(left, top, width, height).c_str());
    const moxcModule* module = viewport->getOwner();
    // The source may be a render texture instead of the texture itself; backgroundTexture accepts
    // either kind of name when the element is read again.
    if (!writePathAttribute(element, "background", backgroundSource(viewport, module), module)) return ZE::ZE_FAILED;
    writeIntAttribute(element, "visibilitymask", static_cast<int>(viewport->getVisibilityMask()));
    float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    viewport->getBackgroundVideoRect(rect[0], rect[1], rect[2], rect[3]);
    element->SetAttribute("bgvideorect", formatVector4(rect[0], rect[1], rect[2], rect[3]).c_str());
    float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    viewport->getBackgroundColour(colour[0], colour[1], colour[2], colour[3]);
    element->SetAttribute("backgroundcolor", formatVector4(colour[0], colour[1], colour[2], colour[3]).c_str());
    if (!writePathAttribute(element, "camera", viewport->getCamera(), module)) return ZE::ZE_FAILED;
    element->SetAttribute("scheme", viewport->getMaterialScheme().c_str());
    if (!writePathAttribute(element, "prerenderscript", viewport->getPreRenderScript(), module)) return ZE::ZE_FAILED;
    if (!writePathAttribute(element, "postrenderscript", viewport->getPostRenderScript(), module)) return ZE::ZE_FAILED;
    return 0;
}

}  // namespace MOX
