/*
 * Turns a "texture" element into a texture object, writes such an object back, and makes textures
 * of stand-alone image files. load() creates the object and pushes it on the loading context; the
 * attribute methods then take it from there and fail when the current object is no texture.
 * Reading and updating share one attribute reader, and both ways of saving share one writer.
 * loadTextureFile goes another way: it uses no element or loading context and gives the file
 * straight to a new texture.
 */
#include "src/Loader/moxTextureSerializer.h"

#include <OgreCodec.h>
#include <OgreImageCodec.h>
#include <tinyxml.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTexture.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// The texture type names by code.
const std::string* const kTextureTypeNames[] = {&KW_TEXTURE_1D, &KW_TEXTURE_2D, &KW_TEXTURE_3D, &KW_CUBEMAP};

// Null for no current object as well as for an object of another class, so one test covers both
// for the callers.
moxcTexture* currentTexture(moxcLoadingContext* context) {
    return dynamic_cast<moxcTexture*>(context->getCurrentObject());
}

}  // namespace

std::string moxcTextureSerializer::getTypeName() const { return KW_TEXTURE; }

int moxcTextureSerializer::getType() const { return MOX_CLASS_TEXTURE; }

int moxcTextureSerializer::load(TiXmlElement* element, moxcLoadingContext* context) {
    moxcModule* module = currentModule(context);
    if (module == nullptr) {
        // Without a current object there is no parent to report, so the failure is returned
        // without a message.
        if (context->getCurrentObject() != nullptr) logInvalidParent(element);
        return ZE::ZE_FAILED;
    }
    moxcObject* texture = module->createObject(getType());
    if (texture == nullptr) {
        logObjectLoadFailure(element);
        return ZE::ZE_FAILED;
    }
    // Pushed before any attribute is read, because loadAttributes looks for its texture as the
    // context's current object.
    context->pushObject(texture);
    // A refused file is logged and flagged; the texture stays.
    loadAttributes(element, context);
    const int result = context->traceAndLoadChildren(element);
    finishLoad(element, context);
    context->popObject();
    // Only the children's result decides whether the texture is kept. It is popped before the
    // deletion, so the context does not go on with a deleted object as its current one.
    if (result != 0) {
        module->deleteObject(texture, true);
        context->clearLastObject();
        return result;
    }
    // Comes last and only on success: an element retried here finds a texture that already has its
    // attributes and children. The name is asked of the object after loading, not taken from the
    // element.
    context->resolvePendingLoads(texture->getName());
    return 0;
}

int moxcTextureSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcTexture* texture = currentTexture(context);
    if (texture == nullptr) return ZE::ZE_FAILED;
    // Has to precede the base call, which handles "file": the other way round, the image would be
    // loaded before its type, mipmap count and pixel format were set.
    readTextureAttributes(element, texture);
    return moxcObjectSerializer::loadAttributes(element, context);
}

// Same order as in loadAttributes, so a file given in the update is loaded with the values of the
// same element.
int moxcTextureSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcTexture* texture = currentTexture(context);
    if (texture == nullptr) return ZE::ZE_FAILED;
    readTextureAttributes(element, texture);
    return moxcObjectSerializer::updateAttributes(element, context);
}

int moxcTextureSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const moxcTexture* texture = currentTexture(context);
    if (texture == nullptr) return ZE::ZE_FAILED;
    // The base result is kept and returned, but the texture attributes are written whatever it is.
    const int result = moxcObjectSerializer::saveAttributes(element, context);
    writeTextureAttributes(element, texture);
    return result;
}

int moxcTextureSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const moxcTexture* texture = currentTexture(context);
    if (texture == nullptr) return ZE::ZE_FAILED;
    const int result = moxcObjectSerializer::saveRelativeAttributes(element, context);
    writeTextureAttributes(element, texture);
    return result;
}

// Each setter runs only when its attribute could be read, so an attribute left out keeps the
// texture's present value; the zero and false initial values are mere buffers.
void moxcTextureSerializer::readTextureAttributes(const TiXmlElement* element, moxcTexture* texture) const {
    std::string text;
    // The position in the table is the type code: the text of KW_TEXTURE_3D matches at index 2 and
    // sets type 2. A text that matches none of the four names leaves the type as it was.
    if (readTextAttribute(element, "texturetype", text)) {
        for (int code = 0; code < 4; ++code)
            if (text == *kTextureTypeNames[code]) texture->setTextureType(code);
    }
    int count = 0;
    if (readIntAttribute(element, "nummipmap", count)) texture->setNumMipmaps(count);
    double gamma = 0.0;
    if (readRealAttribute(element, "gamma", gamma)) texture->setGamma(static_cast<float>(gamma));
    bool flag = false;
    if (readBoolAttribute(element, "isalpha", flag)) texture->setIsAlpha(flag);
    if (readTextAttribute(element, "pixelformat", text)) texture->setFormat(parsePixelFormat(text));
    if (readBoolAttribute(element, "hwgamma", flag)) texture->setHardwareGamma(flag);
}

void moxcTextureSerializer::writeTextureAttributes(TiXmlElement* element, const moxcTexture* texture) const {
    const int type = texture->getTextureType();
    // The range test guards the table of four names: type 1 is written as KW_TEXTURE_2D, while -1
    // or 4 writes no "texturetype" at all.
    if (type >= 0 && type < 4) element->SetAttribute("texturetype", kTextureTypeNames[type]->c_str());
    writeIntAttribute(element, "nummipmap", texture->getNumMipmaps());
    writeRealAttribute(element, "gamma", texture->getGamma());
    writeBoolAttribute(element, "isalpha", texture->getIsAlpha());
    element->SetAttribute("pixelformat", pixelFormatToName(texture->getFormat()).c_str());
    writeBoolAttribute(element, "hwgamma", texture->getHardwareGamma());
}

int loadTextureFile(const std::wstring& path, moxcObject** created, moxcModule* module) {
    // Cleared first, so that each failure below leaves the caller with null. The caller may also
    // pass no pointer.
    if (created != nullptr) *created = nullptr;
    moxcContext* context = getContext();
    if (module == nullptr && context != nullptr) module = context->getCurrentScene();
    if (module == nullptr) return ZE::ZE_NOT_INITIALIZED;
    moxcObject* texture = module->createObject(MOX_CLASS_TEXTURE);
    if (texture == nullptr) return ZE::ZE_FAILED;
    // setResource makes the engine texture from the file.
    const int result = texture->setResource(path);
    // Stricter than load(): this texture exists only for its file, so a refused file deletes it
    // again.
    if (result != 0) {
        module->deleteObject(texture, true);
        return result;
    }
    if (created != nullptr) *created = texture;
    return 0;
}

void registerTextureSerializer(moxcContext* context) {
    installSerializer<moxcTextureSerializer>(context);
    // Without a context or a loader manager no file loader is registered; the serializer's
    // installation above has been asked for by then. The extensions are listed when this runs, so
    // an image codec added to Ogre later is not covered.
    moxcLoaderManager* loader = context != nullptr ? context->getLoaderManager() : nullptr;
    if (loader == nullptr) return;
    // Image codecs only: Ogre also has codecs of other data ("mesh").
    for (const std::string& extension : Ogre::Codec::getExtensions())
        if (dynamic_cast<Ogre::ImageCodec*>(Ogre::Codec::getCodec(extension)) != nullptr)
            loader->registerFileLoader(ZE::utf8ToWide(extension), &loadTextureFile);
}

void releaseTextureSerializer(moxcContext* context) { removeSerializer<moxcTextureSerializer>(context); }

}  // namespace MOX
