/*
 * Loads and saves sounds from elements and from stand-alone "wav" and "ogg" files. The attribute
 * methods let the 3D base do its part and add playback, streaming and capture; a sound plays
 * either a file or the capture device, and this decides which attributes are read and written.
 * Registration also provides the global sound renderer, and release deletes it.
 */
#include "src/Loader/moxSoundSerializer.h"

#include <tinyxml.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxSound.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

// Null when the current object is not a sound; the attribute methods then skip the sound part.
moxcSound* currentSound(moxcLoadingContext* context) { return dynamic_cast<moxcSound*>(context->getCurrentObject()); }

void readStreaming(TiXmlElement* element, moxcSound* sound) {
    bool flag = false;
    if (readBoolAttribute(element, "streaming", flag)) sound->setStreaming(flag);
}

// capture="true" on a sound without a file makes it play the capture device; false when that fails.
bool readCapture(TiXmlElement* element, moxcSound* sound) {
    bool flag = false;
    // Three cases need no capture and count as success: the attribute is absent, it is false, or
    // the sound already has a file, which takes precedence.
    if (!readBoolAttribute(element, "capture", flag) || !flag || !sound->getResource().empty()) return true;
    return sound->setCapture(true) == 0;
}

// Serves both file extensions. Unlike an element's sound, one whose file is refused does not stay:
// it is deleted from the module and the result is returned.
int loadSoundFile(const std::wstring& path, moxcObject** created, moxcModule* module) {
    if (created != nullptr) *created = nullptr;
    moxcContext* context = getContext();
    moxcModule* target = module;
    if (target == nullptr && context != nullptr) target = context->getCurrentScene();
    if (target == nullptr) return ZE::ZE_NOT_INITIALIZED;
    moxcObject* sound = target->createObject(MOX_CLASS_SOUND);
    if (sound == nullptr) return ZE::ZE_FAILED;
    const int result = sound->setResource(path);
    if (result != 0) {
        target->deleteObject(sound, true);
        return result;
    }
    if (created != nullptr) *created = sound;
    return 0;
}

}  // namespace

std::string moxcSoundSerializer::getTypeName() const { return "sound"; }

int moxcSoundSerializer::getType() const { return MOX_CLASS_SOUND; }

int moxcSoundSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    // A sound whose file is refused still stands (flagged by the base).
    moxcObject3DSerializer::loadAttributes(element, context);
    moxcSound* sound = currentSound(context);
    if (sound == nullptr) return 0;
    // Streaming and playback are set before capture is tried, so a sound whose capture fails still
    // has them. The base must have run earlier, because readCapture looks at the sound's file.
    readStreaming(element, sound);
    readPlayback(element, context);
    return readCapture(element, sound) ? ZE::ZE_OK : ZE::ZE_FAILED;
}

int moxcSoundSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject3DSerializer::updateAttributes(element, context);
    moxcSound* sound = currentSound(context);
    if (sound == nullptr) return 0;
    readPlayback(element, context);
    // Here capture comes before streaming: if it fails, the update ends with the streaming setting
    // unchanged.
    if (!readCapture(element, sound)) return ZE::ZE_FAILED;
    readStreaming(element, sound);
    return 0;
}

int moxcSoundSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject3DSerializer::saveAttributes(element, context);
    // Follows the base because a capture sound takes the "file" attribute out of the element
    // again.
    writeSoundAttributes(element, context);
    return 0;
}

int moxcSoundSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    writeSoundAttributes(element, context);
    return moxcObject3DSerializer::saveRelativeAttributes(element, context);
}

// Shared by loading and updating. An attribute that is not read leaves the sound's setting as it
// is, so an update may give just the values that change.
void moxcSoundSerializer::readPlayback(TiXmlElement* element, moxcLoadingContext* context) const {
    moxcSound* sound = currentSound(context);
    if (sound == nullptr) return;
    Ogre::Vector3 position;
    // The position in the element is relative to the sound's parent, so the parent is passed along
    // with it.
    if (readVector3Attribute(element, "position", position)) sound->setPositionRelativeTo(position, sound->getParent());
    bool flag = false;
    if (readBoolAttribute(element, "loop", flag)) sound->setLoop(flag);
    if (readBoolAttribute(element, "spatialize", flag)) sound->setSpatialize(flag);
    std::string effect;
    if (readTextAttribute(element, "predefinedfx", effect)) sound->setPredefinedFx(effect);
}

void moxcSoundSerializer::writeSoundAttributes(TiXmlElement* element, moxcLoadingContext* context) const {
    const moxcSound* sound = currentSound(context);
    if (sound == nullptr) return;
    writeBoolAttribute(element, "loop", sound->getLoop());
    writeBoolAttribute(element, "spatialize", sound->getSpatialize());
    // Left out when empty, so an element without the attribute stands for a sound without an
    // effect name.
    if (!sound->getPredefinedFx().empty()) element->SetAttribute("predefinedfx", sound->getPredefinedFx().c_str());
    if (sound->getCapture()) {
        // A capture sound plays no file.
        writeBoolAttribute(element, "capture", true);
        // On loading, readCapture ignores capture="true" for a sound with a file, so a leftover
        // "file" would turn it back into a file sound.
        element->RemoveAttribute("file");
    } else {
        writeBoolAttribute(element, "streaming", sound->getStreaming());
    }
}

void registerSoundSerializer(moxcContext* context) {
    // Made only when there is none yet, so registering again keeps the existing renderer.
    if (ZE::g_soundRenderer == nullptr) ZE::g_soundRenderer = new ZE::zecALSoundRenderer();
    installSerializer<moxcSoundSerializer>(context);
    moxcLoaderManager* loader = context != nullptr ? context->getLoaderManager() : nullptr;
    // Without a loader manager the element serializer has still been handed to installSerializer;
    // only the stand-alone files are missed.
    if (loader == nullptr) return;
    loader->registerFileLoader(L"wav", &loadSoundFile);
    loader->registerFileLoader(L"ogg", &loadSoundFile);
}

void releaseSoundSerializer(moxcContext* context) {
    removeSerializer<moxcSoundSerializer>(context);
    // Deleting null does nothing, so a release without a renderer passes. The pointer is reset so
    // that a later registration makes a new one instead of keeping a deleted one.
    delete ZE::g_soundRenderer;
    ZE::g_soundRenderer = nullptr;
}

}  // namespace MOX
