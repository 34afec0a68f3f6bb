/*
 * Moves a camera's field of view, clip distances and aspect ratio between an XML element and the
 * object on top of the loading context's stack. Loading and updating let the base class handle the
 * element first and then apply the camera values; both kinds of saving write the same attribute
 * names, so a saved element can be read back. The object has to be on the stack before an
 * attribute method runs, since the code reaches it in no other way.
 */
#include "src/Loader/moxCameraSerializer.h"

#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Objects/moxCamera.h"

namespace MOX {

namespace {

// Null for an empty stack or an object of another class, since dynamic_cast passes null through;
// both helpers below then do nothing.
moxcCamera* currentCamera(moxcLoadingContext* context) {
    return dynamic_cast<moxcCamera*>(context->getCurrentObject());
}

}  // namespace

std::string moxcCameraSerializer::getTypeName() const { return "camera"; }

int moxcCameraSerializer::getType() const { return MOX_CLASS_CAMERA; }

int moxcCameraSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    // A refused camera-model file leaves the camera standing (flagged by the base).
    moxcObject3DSerializer::loadAttributes(element, context);
    readCameraAttributes(element, context);
    return 0;
}

int moxcCameraSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject3DSerializer::updateAttributes(element, context);
    readCameraAttributes(element, context);
    return 0;
}

int moxcCameraSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject3DSerializer::saveAttributes(element, context);
    writeCameraAttributes(element, context);
    return 0;
}

int moxcCameraSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    writeCameraAttributes(element, context);
    moxcObject3DSerializer::saveRelativeAttributes(element, context);
    return 0;
}

void moxcCameraSerializer::readCameraAttributes(TiXmlElement* element, moxcLoadingContext* context) const {
    moxcCamera* camera = currentCamera(context);
    if (camera == nullptr) return;
    // One variable serves all four reads because a setter runs only after its own read succeeded;
    // a missing attribute keeps the camera's present value.
    double value = 0.0;
    if (readRealAttribute(element, "fovy", value)) camera->setFOVy(value);
    if (readRealAttribute(element, "nearclip", value)) camera->setNearClip(static_cast<float>(value));
    if (readRealAttribute(element, "farclip", value)) camera->setFarClip(static_cast<float>(value));
    if (readRealAttribute(element, "aspectratio", value)) camera->setAspectRatio(static_cast<float>(value));
}

void moxcCameraSerializer::writeCameraAttributes(TiXmlElement* element, moxcLoadingContext* context) const {
    const moxcCamera* camera = currentCamera(context);
    if (camera == nullptr) return;
    writeRealAttribute(element, "fovy", camera->getFOVy());
    writeRealAttribute(element, "nearclip", camera->getNearClip());
    writeRealAttribute(element, "farclip", camera->getFarClip());
    writeRealAttribute(element, "aspectratio", camera->getAspectRatio());
}

}  // namespace MOX
