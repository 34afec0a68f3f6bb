/*
 * Places one Ogre camera on a scenario object's node and lets the viewports showing it project
 * through the model of a real camera. Changes to the field of view, the clip distances or the
 * model end in setModelProjection, which has the listed viewports fit themselves again. A model
 * read from a file passes through the configuration section and a usability check before it
 * replaces the camera's own. Until create has run, setters skip the Ogre camera and getters return
 * neutral values. The navigation moves shift the node relative to a stored target point, which
 * only panning changes.
 */
#include "src/Objects/moxCamera.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Geometry/zeTrackball.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// A model that a projection and the background's dedistortion can be made of:
// a picture size, finite focal lengths above 0 and a finite centre.
bool isUsableCameraModel(const ZE::zesCameraBaseParameters& model) {
    // The comparisons with 0 alone would let infinity through, so isfinite is asked as well. The
    // centre may lie anywhere, even outside the picture, as long as it is finite.
    return model.width > 0 && model.height > 0 && std::isfinite(model.fx) && std::isfinite(model.fy) &&
           model.fx > 0.0 && model.fy > 0.0 && std::isfinite(model.px) && std::isfinite(model.py);
}

// The type is checked before the cast, so an object in no scene, or whose scene is of another
// type, gives null and callers simply skip the scene step.
moxcScene* sceneOf(const moxcObject* object) {
    moxcObject* scene = object->getScene();
    return isObjectOfType(scene, object->getContext(), MOX_CLASS_SCENE) ? static_cast<moxcScene*>(scene) : nullptr;
}

}  // namespace

moxcCamera::DepViewportListener::DepViewportListener(moxcViewport* viewport, moxcCamera* camera)
    : DependencyListener(viewport, camera) {}

// Compares the pointer only and never calls the viewport, which is being destroyed at this point.
// A viewport already taken off the list is ignored.
void moxcCamera::DepViewportListener::targetDestroyed() {
    std::vector<moxcViewport*>& viewports = static_cast<moxcCamera*>(m_dependant)->m_viewports;
    auto found = std::find(viewports.begin(), viewports.end(), m_target);
    if (found != viewports.end()) viewports.erase(found);
}

moxcCamera::moxcCamera(moxcContext* context)
    : moxcObject3D(context), m_cameraModel(std::make_unique<ZE::zecCameraBaseConfig>()) {
    m_pickable = false;
}

// The scene drops its reference first, while the object is still whole. The Ogre camera is then
// detached before its scene manager destroys it, so the node keeps no pointer to a deleted camera.
moxcCamera::~moxcCamera() {
    if (moxcScene* scene = sceneOf(this)) scene->forgetCamera(this);
    if (m_camera != nullptr) {
        if (m_camera->getParentSceneNode() != nullptr) m_camera->getParentSceneNode()->detachObject(m_camera);
        m_camera->_getManager()->destroyCamera(m_camera);
        m_camera = nullptr;
    }
    // The viewports stay; only the camera's listeners on them go.
    for (moxcViewport* viewport : m_viewports) removeDependencyListener(viewport, this, nullptr);
    m_viewports.clear();
}

const std::string& moxcCamera::getClassName() const { return KW_CAMERA; }

int moxcCamera::getClassID() const { return MOX_CLASS_CAMERA; }

void moxcCamera::create() {
    moxcObject3D::create();
    // Without a node there is no scene manager to ask for a camera; m_camera stays null, which the
    // other methods test for.
    if (m_node == nullptr) return;
    // Ogre refuses a second camera of the same name in one scene manager, hence the generated
    // name.
    m_camera = m_node->getCreator()->createCamera(ZE::makeUniqueName("Kelvra/Core/Camera/", ""));
    m_node->attachObject(m_camera);
    m_node->setOrientation(Ogre::Quaternion::IDENTITY);
    m_camera->setNearClipDistance(0.01f);
    m_camera->setFarClipDistance(10000.0f);
    // The ratio stays the one given to setAspectRatio; with the automatic mode on, Ogre would
    // overwrite it from the viewport's size.
    m_camera->setAutoAspectRatio(false);
    m_node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Y);
}

int moxcCamera::setResource(const std::wstring& path) {
    moxcObject3D::setResource(path);
    return loadCameraModel(path, true);
}

void moxcCamera::setVisibilityMask(unsigned int mask) {
    if (m_camera != nullptr) m_camera->setVisibilityFlags(mask);
}

unsigned int moxcCamera::getVisibilityMask() const {
    return m_camera != nullptr ? m_camera->getVisibilityFlags() : 0xFFFFFFFFu;
}

// The flag is passed back unchanged: with the model in use the viewports are bound again after the
// new angle, otherwise the call returns at once and the Ogre camera's own projection applies.
int moxcCamera::setFOVy(double radians) {
    if (m_camera != nullptr) m_camera->setFOVy(Ogre::Radian(static_cast<Ogre::Real>(radians)));
    return setModelProjection(m_useCameraModel);
}

double moxcCamera::getFOVy() const { return m_camera != nullptr ? m_camera->getFOVy().valueRadians() : 0.0; }

int moxcCamera::setNearClip(float distance) {
    // Ogre throws for a near plane at or behind the eye (and for not-a-number).
    if (!(distance > 0.0f)) return ZE::ZE_BAD_INDEX;
    if (m_camera != nullptr) m_camera->setNearClipDistance(distance);
    return setModelProjection(m_useCameraModel);
}

int moxcCamera::setFarClip(float distance) {
    if (m_camera != nullptr) m_camera->setFarClipDistance(distance);
    return setModelProjection(m_useCameraModel);
}

float moxcCamera::getNearClip() const { return m_camera != nullptr ? m_camera->getNearClipDistance() : 0.0f; }

float moxcCamera::getFarClip() const { return m_camera != nullptr ? m_camera->getFarClipDistance() : 0.0f; }

void moxcCamera::setAspectRatio(float ratio) {
    if (m_camera != nullptr) m_camera->setAspectRatio(ratio);
}

float moxcCamera::getAspectRatio() const { return m_camera != nullptr ? m_camera->getAspectRatio() : 0.0f; }

Ogre::Matrix4 moxcCamera::getProjectionMatrix() const {
    return m_camera != nullptr ? m_camera->getProjectionMatrix() : Ogre::Matrix4::IDENTITY;
}

Ogre::Matrix4 moxcCamera::getViewMatrix() const {
    return m_camera != nullptr ? Ogre::Matrix4(m_camera->getViewMatrix()[0]) : Ogre::Matrix4::IDENTITY;
}

// Ogre multiplies matrices with column vectors, so the view on the right is applied first and the
// projection second. Without an Ogre camera both factors are the identity, and so is the product.
Ogre::Matrix4 moxcCamera::getViewProjectionMatrix() const {
    return getProjectionMatrix() * getViewMatrix();
}

// Only false on top of false returns early. True on top of true still binds again, which setFOVy
// and the clip setters rely on to refresh the viewports, and true to false binds once more so that
// they leave the model.
int moxcCamera::setModelProjection(bool useCameraModel) {
    if (!useCameraModel && !m_useCameraModel) return 0;
    m_useCameraModel = useCameraModel;
    // Binding the camera again refits each viewport's projection.
    const std::vector<moxcViewport*> viewports = m_viewports;
    // The loop runs over a copy because moxcViewport::setCamera calls back into this camera's
    // viewport list, and changing m_viewports during the walk would invalidate its iterators.
    for (moxcViewport* viewport : viewports) viewport->setCamera(this);
    return 0;
}

// Equality is tested first, so a model equal to the stored one returns 0 and leaves the projection
// flag as it was; loadCameraModel allows for this. A refused model leaves both the stored
// parameters and the flag untouched.
int moxcCamera::setCameraModel(const ZE::zecCameraBaseConfig& model) {
    if (m_cameraModel->isEqual(model)) return 0;
    if (!isUsableCameraModel(model.parameters())) {
        ZE_LOG_ERROR(moxPoolFormat("ERR_CAMERAMODELINVALID", "The camera model of %s has no usable size or focal values"),
                     getName().c_str());
        return ZE::ZE_FAILED;
    }
    m_cameraModel->assignCameraModel(model.parameters());
    return setModelProjection(true);
}

int moxcCamera::loadCameraModel(const std::wstring& path, bool apply) {
    if (path.empty()) {
        const ZE::zecCameraBaseConfig defaults;
        ZE::zecCameraBaseConfig::assignParameters(*m_cameraModel, defaults);
        if (apply) setModelProjection(true);
        return 0;
    }
    ZE::zecConfigManager* manager = ZE::configManager();
    // dynamic_cast gives null for a missing section as well as for one of another type, so the
    // single null test below covers both.
    auto* section =
        manager != nullptr ? dynamic_cast<ZE::zecCameraBaseConfig*>(manager->findSection("CAMERABASE")) : nullptr;
    // The section alone is read: loading the manager's whole file would reset its other sections.
    if (section == nullptr || !section->loadFromFile(path) || !section->isLoaded()) return ZE::ZE_FAILED;
    if (!isUsableCameraModel(section->parameters())) {
        ZE_LOG_ERROR(moxPoolFormat("ERR_CAMERAMODELINVALID", "The camera model of %s has no usable size or focal values"),
                     ZE::wideToUtf8(path).c_str());
        return ZE::ZE_FAILED;
    }
    setCameraModel(*section);
    // Needed when the file holds the parameters already stored: setCameraModel then returns early
    // without switching the projection on.
    if (apply && !m_useCameraModel) setModelProjection(true);
    return 0;
}

void moxcCamera::addViewport(moxcViewport* viewport) {
    if (viewport == nullptr) return;
    m_viewports.push_back(viewport);
    addDependencyListener(viewport, std::make_unique<DepViewportListener>(viewport, this));
}

void moxcCamera::removeViewport(moxcViewport* viewport) {
    auto found = std::find(m_viewports.begin(), m_viewports.end(), viewport);
    if (found == m_viewports.end()) return;
    m_viewports.erase(found);
    removeDependencyListener(viewport, this, nullptr);
}

// Gives null without a target, without a module to create in, or when creation fails. The target's
// owner is preferred as the module, with the camera's own as fallback. The camera is set before
// the render target, so the viewport already has one when it is enabled on the target.
moxcViewport* moxcCamera::createViewport(moxcRenderTarget* target, bool installListener) {
    if (target == nullptr) return nullptr;
    if (installListener && !target->hasListener() && target->getOgreTarget() != nullptr) target->installListener();
    moxcModule* module = target->getOwner() != nullptr ? target->getOwner() : getOwner();
    if (module == nullptr) return nullptr;
    auto* viewport = static_cast<moxcViewport*>(module->createObject(MOX_CLASS_VIEWPORT));
    if (viewport == nullptr) return nullptr;
    viewport->setCamera(this);
    // Enabling the viewport lists it with the target, which watches it from then on.
    viewport->setRenderTarget(target);
    if (moxcScene* scene = sceneOf(this)) scene->addViewport(viewport);
    return viewport;
}

void moxcCamera::trackballMove(float x1, float y1, float x2, float y2) {
    if (m_node == nullptr) return;
    const Ogre::Quaternion orientation = m_node->getOrientation();
    // The trackball works on x, y, z, w, while Ogre's constructor takes w first; that is why index
    // 3 leads when the result is written back.
    float rotation[4] = {static_cast<float>(orientation.x), static_cast<float>(orientation.y),
                         static_cast<float>(orientation.z), static_cast<float>(orientation.w)};
    ZE::trackballAccumulate(rotation, x1, -y1, x2, -y2);
    m_node->setOrientation(Ogre::Quaternion(rotation[3], rotation[0], rotation[1], rotation[2]));
    // Orbit: the target ends up straight ahead (local -Z) at the distance it had.
    const Ogre::Vector3 local = m_node->_getFullTransform().inverse() * m_target;
    // With an unscaled node and the target at local (3, 0, -4), the length is 5 and the move is
    // (3, 0, 1), which leaves the target at (0, 0, -5). A target already straight ahead gives a
    // move of zero.
    m_node->translate(Ogre::Vector3(local.x, local.y, local.z + local.length()), Ogre::Node::TS_LOCAL);
}

void moxcCamera::trackballMove(int x1, int y1, int x2, int y2, int width, int height) {
    // An empty window has no pixel to map (the division would leave the node's orientation not a number).
    if (width <= 0 || height <= 0) return;
    // In an area 200 wide, x = 0 gives -1, x = 100 gives 0 and x = 200 gives 1. The y axis is
    // flipped: the top row gives 1.
    const auto nx = [width](int x) { return static_cast<float>(2 * x - width) / static_cast<float>(width); };
    const auto ny = [height](int y) { return static_cast<float>(height - 2 * y) / static_cast<float>(height); };
    trackballMove(nx(x1), ny(y1), nx(x2), ny(y2));
}

void moxcCamera::panMove(float dx, float dy) {
    if (m_node == nullptr || m_camera == nullptr) return;
    const Ogre::Real distance = m_node->_getDerivedPosition().distance(m_target);
    const Ogre::Real fovY = m_camera->getFOVy().valueRadians();
    // Half the height visible at the target's distance. At distance 10 with a field of view of 90
    // degrees it is 10, so dy = 0.5 moves the camera up by 5 units. Scaling by distance keeps a
    // drag proportionate whether the target is near or far.
    const Ogre::Real halfHeight = distance * std::tan(fovY / 2);
    const Ogre::Real halfWidth = distance * std::tan(m_camera->getAspectRatio() * fovY / 2);
    const Ogre::Vector3 move(-dx * halfWidth, dy * halfHeight, 0);
    m_node->translate(move, Ogre::Node::TS_LOCAL);
    // The target follows the camera's move in world space.
    m_target += m_node->_getFullTransform() * move - m_node->_getDerivedPosition();
}

// Moves along the line to the target by a fraction of the distance: with the target 8 units away,
// a factor of 0.25 moves 2 units closer. A negative factor backs away and is allowed at any
// distance.
void moxcCamera::travellingMove(float threshold, float factor) {
    if (m_node == nullptr) return;
    const Ogre::Vector3 toTarget = m_target - m_node->_getDerivedPosition();
    if (threshold < toTarget.squaredLength() || factor < 0) {
        const float step = factor >= 1 ? 1 - threshold : factor;
        m_node->translate(toTarget * step, Ogre::Node::TS_WORLD);
    }
}

}  // namespace MOX
