/*
 * Builds a video capture from a "videocapture" element, opens it and writes its settings back.
 * createAndLoad keeps a fixed order: attributes and opening flags, open(), the master clock, the
 * children, and finally loop and speed through finishLoad. updateAttributes goes through similar
 * steps on an existing capture, but closes and reopens it only for a changed file. The methods
 * take the capture from the loading context, so it has to be the current object when they run.
 */
#include "src/Loader/moxVideoCaptureSerializer.h"

#include <tinyxml.h>

#include "Coeur/Base/zeResult.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

moxcVideoCapture* currentCapture(moxcLoadingContext* context) {
    return dynamic_cast<moxcVideoCapture*>(context->getCurrentObject());
}

// "master": the scene's clock follows the capture. Only an open capture has an
// index to follow, so it is applied once the capture is open.
void applyMaster(const TiXmlElement* element, moxcVideoCapture* capture) {
    bool master = false;
    // Nothing happens without the attribute, with a false value, or while the id is -1, the mark
    // of a capture that is not open. A false value therefore leaves the clock as it is, just like
    // a missing attribute.
    if (!readBoolAttribute(element, "master", master) || !master || capture->getCaptureId() == -1) return;
    auto* scene = dynamic_cast<moxcScene*>(capture->getScene());
    if (scene != nullptr && scene->getTimeManager() != nullptr)
        scene->getTimeManager()->setMasterVideo(capture->getCaptureId());
}

// Setters run only for attributes that are present, so the initial false and 1.0 never reach the
// capture by themselves.
void applyPlayback(const TiXmlElement* element, moxcVideoCapture* capture) {
    bool loop = false;
    if (readBoolAttribute(element, "loop", loop)) capture->setLoop(loop);
    double speed = 1.0;
    if (readRealAttribute(element, "speed", speed)) capture->setSpeedFactor(speed);
}

}  // namespace

std::string moxcVideoCaptureSerializer::getTypeName() const { return KW_VIDEOCAPTURE; }

int moxcVideoCaptureSerializer::getType() const { return MOX_CLASS_VIDEOCAPTURE; }

int moxcVideoCaptureSerializer::createAndLoad(TiXmlElement* element, moxcLoadingContext* context) {
    moxcModule* module = currentModule(context);
    if (module == nullptr) {
        if (context->getCurrentObject() != nullptr) logInvalidParent(element);
        return ZE::ZE_FAILED;
    }
    auto* capture = dynamic_cast<moxcVideoCapture*>(module->createObject(getType()));
    if (capture == nullptr) {
        logObjectLoadFailure(element);
        return ZE::ZE_FAILED;
    }
    context->pushObject(capture);
    // The result is not used, so a refused file still goes on to open(). In that case
    // loadAttributes has returned before readFlags, and the capture opens with the flags it was
    // created with.
    loadAttributes(element, context);
    // A capture whose source fails stays, showing the built-in picture.
    capture->open();
    applyMaster(element, capture);
    const int result = context->traceAndLoadChildren(element);
    // Must run before the pop, since finishLoad looks for the capture as the current object.
    finishLoad(element, context);
    context->popObject();
    // Only a failure of the children deletes the capture, and only after it has left the context.
    if (result != 0) module->deleteObject(capture, true);
    return result;
}

int moxcVideoCaptureSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObjectSerializer::loadAttributes(element, context);
    if (result != 0) return result;
    moxcVideoCapture* capture = currentCapture(context);
    if (capture == nullptr) return ZE::ZE_FAILED;
    // The flags are stored here, ahead of the open() in createAndLoad that is to use them.
    readFlags(element, capture);
    return 0;
}

// Does its own step only; the base class's finishLoad is not called from here.
int moxcVideoCaptureSerializer::finishLoad(TiXmlElement* element, moxcLoadingContext* context) {
    moxcVideoCapture* capture = currentCapture(context);
    if (capture == nullptr) return ZE::ZE_FAILED;
    applyPlayback(element, capture);
    return 0;
}

int moxcVideoCaptureSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcVideoCapture* capture = currentCapture(context);
    if (capture == nullptr) return ZE::ZE_FAILED;
    const char* file = attributeText(element, "file");
    // Compared before the base call below takes over the new file; afterwards both paths would be
    // equal and the change would go unseen. An element without "file" counts as unchanged.
    const bool changed = file != nullptr && resolveAttributePath(file, context) != capture->getResource();
    // The name and the file (a refused file is logged there).
    const int result = moxcObjectSerializer::updateAttributes(element, context);
    // Does not depend on the result: after a refused new file the capture stays closed, because
    // reopening needs result 0.
    if (changed) capture->close();
    // The flags go in between closing and opening, so the new source is opened with them. With an
    // unchanged file they are only stored, and "master" is not looked at.
    if (result == 0) {
        readFlags(element, capture);
        if (changed) {
            capture->open();
            applyMaster(element, capture);
        }
    }
    // Runs even after a failure above, so loop and speed still follow the element.
    applyPlayback(element, capture);
    return result;
}

int moxcVideoCaptureSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const moxcVideoCapture* capture = currentCapture(context);
    if (capture == nullptr) return ZE::ZE_FAILED;
    const int result = moxcObjectSerializer::saveAttributes(element, context);
    writeFlags(element, capture);
    return result;
}

int moxcVideoCaptureSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const moxcVideoCapture* capture = currentCapture(context);
    if (capture == nullptr) return ZE::ZE_FAILED;
    // Written ahead of the object attributes here, while saveAttributes writes them after; the
    // result is the base class's in both.
    writeFlags(element, capture);
    return moxcObjectSerializer::saveRelativeAttributes(element, context);
}

// The one buffer can serve all four flags because a setter runs only right after its own attribute
// was read.
void moxcVideoCaptureSerializer::readFlags(const TiXmlElement* element, moxcVideoCapture* capture) const {
    bool value = false;
    if (readBoolAttribute(element, "selectdialog", value)) capture->setSelectDialog(value);
    if (readBoolAttribute(element, "compactdialog", value)) capture->setCompactDialog(value);
    if (readBoolAttribute(element, "save", value)) capture->setSave(value);
    if (readBoolAttribute(element, "autoplay", value)) capture->setAutoplay(value);
}

// Writes more than readFlags reads: "master", "loop" and "speed" come back through applyMaster and
// applyPlayback, as they need the capture opened first or are applied later.
void moxcVideoCaptureSerializer::writeFlags(TiXmlElement* element, const moxcVideoCapture* capture) const {
    writeBoolAttribute(element, "master", capture->isMaster());
    writeBoolAttribute(element, "loop", capture->getLoop());
    writeRealAttribute(element, "speed", capture->getSpeedFactor());
    writeBoolAttribute(element, "autoplay", capture->getAutoplay());
    writeBoolAttribute(element, "selectdialog", capture->getSelectDialog());
    writeBoolAttribute(element, "compactdialog", capture->getCompactDialog());
    writeBoolAttribute(element, "save", capture->getSave());
}

}  // namespace MOX
