/*
 * Draws one camera's view into a rectangle of a render target and keeps camera, target, Ogre
 * viewport, video background and compositors consistent while any of them comes or goes. Binding a
 * camera and then a target leads through setEnabled to the Ogre viewport, from whose pixel size
 * the projection of a camera model is computed. An update is bracketed by preUpdate and
 * postUpdate, which put the projection on the camera, show the background and take masked-out
 * objects away for that time. Dependency listeners drop pointers when a bound object is destroyed,
 * and a list of live viewports carries visibility changes to the viewports of the same context.
 */
#include "src/Objects/moxViewport.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <typeinfo>
#include <vector>

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreMesh.h>
#include <OgreRenderTarget.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSceneQuery.h>
#include <OgreSubMesh.h>
#include <OgreViewport.h>
#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreTextAreaOverlayElement.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Log/zeLogManager.h"
#include "Scenette/Ogre/zeOgreScenette.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxEntity.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxOverlay.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScenette.h"
#include "src/Objects/moxText2D.h"
#include "src/Objects/moxTexture.h"
#include "src/moxBackgroundVideoSupport.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// Replaces a far clip of 0 or less in cameraModelProjection, whose depth terms need a finite far
// plane.
const double kDefaultFarClip = 100000.0;
// The mask reported while there is no Ogre viewport: an object with at least one visibility bit
// then never counts as hidden.
const unsigned int kAllBits = 0xFFFFFFFFu;
const unsigned int kColourAndDepth = Ogre::FBT_COLOUR | Ogre::FBT_DEPTH;

// A focal length of 0 gives angle 0 instead of a division by zero. The tangent taken of it later
// is 0 too, which ends in the zero matrix of cameraModelProjection when both sides are affected.
double angleOf(double extent, double focal) { return focal == 0.0 ? 0.0 : std::atan(extent / focal); }

// The principal point splits `size` pixels in the ratio of the tangents of the
// two sides: the part on the side of the first tangent.
double splitAt(double size, double tangent, double otherTangent) {
    // For example 800 pixels with tangents 0.25 and 0.75 give 800 * 0.25 / 1.0 = 200 pixels for
    // the first side. When both tangents are 0 there is no ratio, and the size is halved.
    const double sum = tangent + otherTangent;
    return sum == 0.0 ? size / 2.0 : size * tangent / sum;
}

// Null when the object is null, has no scene, or its scene is not a moxcScene, so callers test
// only the result.
moxcScene* sceneOf(const moxcObject* object) { return dynamic_cast<moxcScene*>(object ? object->getScene() : nullptr); }

// Every live viewport, in order of creation (main thread only).
std::vector<moxcViewport*>& liveViewports() {
    // Local to the function, so the list exists by the time the first viewport registers, whatever
    // the order of static initialisation.
    static std::vector<moxcViewport*> viewports;
    return viewports;
}

// Takes out all occurrences and keeps the order of the rest; an object that is not in the list
// changes nothing. The pointer is only compared, not followed.
template <class T>
void removeFrom(std::vector<T*>& list, const T* object) {
    list.erase(std::remove(list.begin(), list.end(), object), list.end());
}

// The object is hidden in a viewport of the mask when it is visible and the masks share no bit.
template <class T>
bool hiddenFor(const T* object, unsigned int viewportMask) {
    // An object with mask 2 is hidden in a viewport with mask 1, since 2 & 1 is 0, but not in one
    // with mask 3. An object that is invisible anyway stays out of the lists; otherwise the
    // showing step after an update would make it appear.
    return object->isVisible() && (object->getVisibilityMask() & viewportMask) == 0;
}

// Brings one object's entry up to date after its visibility or mask changed. Removing it first
// keeps it from being listed twice, which would hide and show it twice per update.
template <class T>
void updateHidden(std::vector<T*>& list, T* object, unsigned int viewportMask) {
    removeFrom(list, object);
    if (hiddenFor(object, viewportMask)) list.push_back(object);
}

// Calls the viewport member for the object on every viewport of the object's context.
template <class T>
void forEachViewportOf(T* object, void (moxcViewport::*hook)(T*)) {
    // The hook must not create or destroy viewports, since that changes the vector being walked
    // here.
    for (moxcViewport* viewport : liveViewports())
        if (viewport->getContext() == object->getContext()) (viewport->*hook)(object);
}

// Lowers `nearest` to the distance along the ray of the nearest front-facing
// triangle of one triangle list, placed in the world by `world`; false (and
// `nearest` unchanged) when none is hit nearer.
bool nearestTriangle(const Ogre::VertexData* vertices, const Ogre::IndexData* indices, const Ogre::Affine3& world,
                     const Ogre::Ray& ray, Ogre::Real& nearest) {
    const Ogre::VertexElement* element =
        vertices ? vertices->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION) : nullptr;
    // Geometry without positions or without indices is never hit; triangles are read through the
    // index buffer only.
    if (!element || !indices || indices->indexCount == 0) return false;
    const Ogre::HardwareVertexBufferSharedPtr vertexBuffer =
        vertices->vertexBufferBinding->getBuffer(element->getSource());
    // The points are copied out in world space so that the vertex buffer is unlocked again before
    // the index buffer is locked. World coordinates also make the distances of differently placed
    // and scaled entities comparable.
    std::vector<Ogre::Vector3> points(vertices->vertexCount);
    {
        Ogre::HardwareBufferLockGuard lock(vertexBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
        const size_t stride = vertexBuffer->getVertexSize();
        // Entry 0 of the points is the vertex at vertexStart, and the indices read below count
        // from there.
        auto* base = static_cast<unsigned char*>(lock.pData) + vertices->vertexStart * stride;
        for (size_t i = 0; i < points.size(); ++i) {
            float* position = nullptr;
            // Positions may lie anywhere in an interleaved vertex, so the element computes the
            // address from the start of the vertex. Three floats are read from it.
            element->baseVertexPointerToElement(base + i * stride, &position);
            points[i] = world * Ogre::Vector3(position[0], position[1], position[2]);
        }
    }
    const Ogre::HardwareIndexBufferSharedPtr& indexBuffer = indices->indexBuffer;
    // The index width is a property of the buffer. Both typed pointers are formed below, but only
    // the one that matches the width is read.
    const bool wide = indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
    Ogre::HardwareBufferLockGuard lock(indexBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    const auto* shorts = static_cast<const Ogre::uint16*>(lock.pData) + indices->indexStart;
    const auto* longs = static_cast<const Ogre::uint32*>(lock.pData) + indices->indexStart;
    bool found = false;
    // An incomplete triangle at the end is ignored: 7 indices give the triangles at 0 and 3, and
    // at 6 the test 8 < 7 ends the loop.
    for (size_t i = 0; i + 2 < indices->indexCount; i += 3) {
        size_t corner[3];
        for (size_t k = 0; k < 3; ++k) corner[k] = wide ? longs[i + k] : shorts[i + k];
        // An index beyond the copied vertices would read outside the vector, so that triangle is
        // skipped.
        if (corner[0] >= points.size() || corner[1] >= points.size() || corner[2] >= points.size()) continue;
        // The two flags accept hits on the positive side of the triangle and refuse those on its
        // back, so a surface seen from behind lets the ray through.
        const std::pair<bool, Ogre::Real> hit =
            Ogre::Math::intersects(ray, points[corner[0]], points[corner[1]], points[corner[2]], true, false);
        // The comparison is strict: of two triangles at the same distance the one tested first
        // wins. As the value passes from call to call, later meshes only have to beat the best hit
        // so far.
        if (hit.first && hit.second < nearest) {
            nearest = hit.second;
            found = true;
        }
    }
    return found;
}

// The same for the triangle lists of the entity's mesh as loaded (no skeletal pose).
bool nearestTriangle(const Ogre::Entity* entity, const Ogre::Ray& ray, Ogre::Real& nearest) {
    const Ogre::MeshPtr& mesh = entity->getMesh();
    if (!mesh) return false;
    // The full transform of the parent node carries the position, rotation and scale inherited
    // from the nodes above it.
    const Ogre::Affine3 world = entity->_getParentNodeFullTransform();
    bool found = false;
    for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
        // Strips, fans, lines and points are passed over, because the index loop reads three
        // independent corners per triangle.
        if (sub->operationType != Ogre::RenderOperation::OT_TRIANGLE_LIST) continue;
        // A submesh either uses the vertices shared by the whole mesh or has its own, and its
        // indices refer to whichever set is chosen here.
        const Ogre::VertexData* vertices = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
        if (nearestTriangle(vertices, sub->indexData, world, ray, nearest)) found = true;
    }
    return found;
}

}  // namespace

// Builds an off-centre frustum in which the camera's picture falls exactly on the given pixel
// rectangle, while the rest of the viewport continues the same perspective. Tangents of the view
// angles on the four sides of the principal point are turned into pixels and then into near-plane
// extents.
Ogre::Matrix4 cameraModelProjection(const ZE::zesCameraBaseParameters& model, float nearClip, float farClip,
                                    moxsPixelRect picture, int viewportWidth, int viewportHeight) {
    // Each tangent is the share of the picture on one side of the principal point over the focal
    // length: width 640, px 320 and fx 640 give 320 / 640 = 0.5 to the left and to the right.
    const double tL = std::tan(angleOf(model.px, model.fx));
    const double tR = std::tan(angleOf(model.width - model.px, model.fx));
    const double tT = std::tan(angleOf(model.py, model.fy));
    const double tB = std::tan(angleOf(model.height - model.py, model.fy));
    const double n = nearClip;
    const double f = farClip > 0.0f ? farClip : kDefaultFarClip;
    // A picture without area stands for the whole viewport. This also keeps a zero width or height
    // out of the divisions below when the viewport has a size.
    if (picture.width == 0 || picture.height == 0) picture = moxsPixelRect{0, 0, viewportWidth, viewportHeight};

    // qR and pL are the pixels right and left of the principal point, qB and pT those below and
    // above it. Taking one part as the rest of the size makes the pair add up exactly.
    const double qR = splitAt(picture.width, tR, tL);
    const double pL = picture.width - qR;
    const double qB = splitAt(picture.height, tB, tT);
    const double pT = picture.height - qB;
    // The principal point in viewport pixels, with y counted downwards from the top edge.
    const double cx = picture.left + pL;
    const double cy = picture.top + pT;
    const double vw = viewportWidth;
    const double vh = viewportHeight;

    // Extends the tangent per pixel to the viewport edge. With both tangents 0.5 and a picture at
    // left 80, 640 wide, in an 800 pixel viewport, pL is 320 and cx is 400, so left is -(n * 0.5 *
    // 400 / 320) = -0.625n. When the principal point lies on the picture's edge, pL is 0 and the
    // scale of the other side is used.
    const double left = pL != 0.0 ? -(n * tL * cx / pL) : -(n * tR * cx / qR);
    const double right = qR != 0.0 ? n * tR * (vw - cx) / qR : n * tL * (vw - cx) / pL;
    const double top = pT != 0.0 ? n * tT * cy / pT : n * tB * cy / qB;
    const double bottom = qB != 0.0 ? -(n * tB * (vh - cy) / qB) : -(n * tT * (vh - cy) / pT);

    // The zero matrix is also the answer for unusable input. The conditions below are negated
    // comparisons so that a NaN, as 0 / 0 gives for an empty viewport, fails them and returns here
    // as well.
    Ogre::Matrix4 m = Ogre::Matrix4::ZERO;
    // A model without focal lengths or an empty viewport has no frustum.
    if (!(right - left > 0.0) || !(top - bottom > 0.0) || !(f - n > 0.0)) return m;
    m[0][0] = static_cast<Ogre::Real>(2.0 * n / (right - left));
    // The off-centre terms are 0 when the principal point sits in the middle of the viewport, and
    // shift the image sideways or up and down otherwise.
    m[0][2] = static_cast<Ogre::Real>((right + left) / (right - left));
    m[1][1] = static_cast<Ogre::Real>(2.0 * n / (top - bottom));
    m[1][2] = static_cast<Ogre::Real>((top + bottom) / (top - bottom));
    // Depth runs from -1 at the near plane to 1 at the far plane: for z = -n this row gives -n,
    // and the last row gives w = n, so the quotient is -1. get3DPosition relies on the same range
    // when it starts from depth -1.
    m[2][2] = static_cast<Ogre::Real>(-(f + n) / (f - n));
    m[2][3] = static_cast<Ogre::Real>(-2.0 * f * n / (f - n));
    m[3][2] = -1.0f;
    return m;
}

// ---------------------------------------------------------------------------
// Dependency listeners

moxcViewport::DepCameraListener::DepCameraListener(moxcCamera* camera, moxcViewport* viewport)
    : DependencyListener(camera, viewport) {}

// Clears the binding without a call on the camera, which setCamera(nullptr) would make to
// unregister the viewport.
void moxcViewport::DepCameraListener::targetDestroyed() {
    auto* viewport = static_cast<moxcViewport*>(m_dependant);
    // The camera's own listener on the viewport goes with it (the camera is past
    // its own destructor here: it is only a key).
    moxcObject::removeDependencyListener(viewport, m_target, nullptr);
    // The Ogre viewport stays on its target without a camera until setCamera binds another one.
    viewport->m_camera = nullptr;
    if (viewport->m_ogreViewport) viewport->m_ogreViewport->setCamera(nullptr);
}

moxcViewport::DepRenderTargetListener::DepRenderTargetListener(moxcRenderTarget* target, moxcViewport* viewport)
    : DependencyListener(target, viewport) {}

// The Ogre viewport belongs to the target and goes with it, so the pointers are only cleared and
// nothing is removed through them. m_enabled keeps its value; the next setRenderTarget passes
// through setEnabled(false), which copes with the null pointers.
void moxcViewport::DepRenderTargetListener::targetDestroyed() {
    auto* viewport = static_cast<moxcViewport*>(m_dependant);
    viewport->m_renderTarget = nullptr;
    viewport->m_ogreViewport = nullptr;
    viewport->m_compositors.abandon();
}

moxcViewport::DepBackgroundTextureListener::DepBackgroundTextureListener(moxcTexture* texture,
                                                                         moxcViewport* viewport)
    : DependencyListener(texture, viewport) {}

void moxcViewport::DepBackgroundTextureListener::targetDestroyed() {
    auto* viewport = static_cast<moxcViewport*>(m_dependant);
    // The background is taken down while m_backgroundTexture is still set; afterwards this
    // viewport keeps no pointer to the texture.
    viewport->deleteBackground();
    viewport->m_backgroundActive = false;
    viewport->m_backgroundTexture = nullptr;
}

moxcViewport::DepBackgroundMaterialListener::DepBackgroundMaterialListener(moxcMaterial* material,
                                                                           moxcViewport* viewport)
    : DependencyListener(material, viewport) {}

// Only the support's reference to the material is dropped. The background object itself stays,
// unlike when its texture is destroyed.
void moxcViewport::DepBackgroundMaterialListener::targetDestroyed() {
    auto* viewport = static_cast<moxcViewport*>(m_dependant);
    if (viewport->m_backgroundSupport) viewport->m_backgroundSupport->forgetMaterial();
}

// ---------------------------------------------------------------------------
// Object

moxcViewport::moxcViewport(moxcContext* context) : moxcObject(context) { liveViewports().push_back(this); }

moxcViewport::~moxcViewport() {
    // Leaves the live list first, so that visibility changes caused by the steps below no longer
    // reach this half-destroyed viewport.
    removeFrom(liveViewports(), this);
    deleteBackground();
    if (m_backgroundTexture)
        removeDependencyListenersOfKind(m_backgroundTexture, this, typeid(DepBackgroundTextureListener));
    moxcScene* scene = sceneOf(this);
    if (scene) scene->removeViewport(this);
    // The camera can belong to another scene than the viewport, and that scene may have the
    // viewport registered too. The comparison avoids a second removal from the same scene.
    moxcScene* cameraScene = sceneOf(m_camera);
    if (cameraScene && cameraScene != scene) cameraScene->removeViewport(this);
    // Has to run while m_renderTarget is still set: destroyOgreViewport removes the Ogre viewport
    // through it. Forgetting the target is therefore the last step.
    setEnabled(false);
    if (m_camera) {
        m_camera->removeViewport(this);
        removeDependencyListener(m_camera, this, nullptr);
    }
    watchRenderTarget(nullptr);
}

const std::string& moxcViewport::getClassName() const { return KW_VIEWPORT; }

int moxcViewport::getClassID() const { return MOX_CLASS_VIEWPORT; }

void moxcViewport::collectObjects(std::list<moxcObject*>& objects) {
    moxcObject::collectObjects(objects);
    m_renderScripts.collectObjects(objects);
}

// ---------------------------------------------------------------------------
// Camera, target, enabling

bool moxcViewport::cameraUsesModel() const { return m_camera && m_camera->isUsingCameraModel(); }

// Rebinding the current camera is meaningful: the registration is skipped, but aspect ratio,
// projection and background are fitted again. Null unbinds.
int moxcViewport::setCamera(moxcCamera* camera) {
    if (camera != m_camera) {
        if (m_camera) {
            // The old camera must lose both the viewport and the listener; a listener left behind
            // would clear the new camera's binding when the old one is destroyed.
            m_camera->removeViewport(this);
            removeDependencyListener(m_camera, this, nullptr);
        }
        m_camera = camera;
        if (camera) {
            camera->addViewport(this);
            addDependencyListener(camera, std::make_unique<DepCameraListener>(camera, this));
        }
        if (m_ogreViewport) m_ogreViewport->setCamera(camera ? camera->getOgreCamera() : nullptr);
    }
    // Also when the camera binds its viewports again after switching its model on.
    if (cameraUsesModel() && m_camera->getCameraModel()) {
        const ZE::zesCameraBaseParameters& model = m_camera->getCameraModel()->parameters();
        // The aspect ratio is (width / fx) / (height / fy), written as one division. A 640 x 480
        // model with equal focal lengths gives 640 / 480 = 1.333; a zero height or fx leaves the
        // ratio as it was.
        const double denominator = static_cast<double>(model.height) * model.fx;
        if (denominator != 0.0) m_camera->setAspectRatio(static_cast<float>(model.width * model.fy / denominator));
        refitProjection();
    }
    refitBackground();
    return 0;
}

// A camera must be bound first. Passing the current target again rebuilds the Ogre viewport, and a
// null target ends with the viewport unbound and ZE_NOT_INITIALIZED from createOgreViewport.
int moxcViewport::setRenderTarget(moxcRenderTarget* target) {
    if (!m_camera) return ZE::ZE_NOT_INITIALIZED;
    // The old Ogre viewport is removed before the target is exchanged, because destroyOgreViewport
    // finds the target through m_renderTarget.
    if (m_enabled) setEnabled(false);
    watchRenderTarget(target);
    return setEnabled(true);
}

void moxcViewport::watchRenderTarget(moxcRenderTarget* target) {
    // Without this test the same target would lose and regain its listener for nothing.
    if (target == m_renderTarget) return;
    if (m_renderTarget) removeDependencyListener(m_renderTarget, this, nullptr);
    m_renderTarget = target;
    if (target) addDependencyListener(target, std::make_unique<DepRenderTargetListener>(target, this));
}

void moxcViewport::forgetRenderTarget() {
    // Disabling comes first for the same reason as in setRenderTarget: the removal still needs the
    // target.
    setEnabled(false);
    watchRenderTarget(nullptr);
}

// Creates or destroys the Ogre viewport only on a change of state; a repeated call returns 0.
int moxcViewport::setEnabled(bool enabled) {
    int result = 0;
    if (enabled && !m_enabled) {
        result = createOgreViewport();
    } else if (!enabled && m_enabled) {
        destroyOgreViewport();
    }
    // The flag follows the request even when creation failed. Code that needs the Ogre viewport
    // therefore tests m_ogreViewport and not this flag.
    m_enabled = enabled;
    return result;
}

int moxcViewport::createOgreViewport() {
    if (!m_renderTarget || !m_camera) return ZE::ZE_NOT_INITIALIZED;
    Ogre::RenderTarget* target = m_renderTarget->getOgreTarget();
    if (!target) return ZE::ZE_NOT_INITIALIZED;

    // Ogre identifies the viewports of a target by Z order and refuses duplicates, so the next
    // free value from the wanted one upwards is taken. With 0 and 1 in use, a wanted 0 becomes 2.
    // m_zOrder keeps the wish for the next creation.
    m_actualZOrder = m_zOrder;
    for (unsigned short i = 0; i < target->getNumViewports(); ++i) {
        if (target->getViewport(i)->getZOrder() == m_actualZOrder) {
            ++m_actualZOrder;
            // The increment of the loop wraps this largest value round to 0. The full restart is
            // needed because viewports already passed may have the new value; it ends since the
            // value only grows and the target has finitely many viewports.
            i = static_cast<unsigned short>(-1);  // look again from the first one
        }
    }
    try {
        m_ogreViewport = target->addViewport(m_camera->getOgreCamera(), m_actualZOrder, static_cast<float>(m_left),
                                             static_cast<float>(m_top), static_cast<float>(std::fabs(m_right - m_left)),
                                             static_cast<float>(std::fabs(m_top - m_bottom)));
    } catch (const Ogre::Exception& error) {
        ZE_LOG_ERROR("%s", error.getFullDescription().c_str());
        return ZE::ZE_FAILED;
    }
    // Only now is there an actual pixel size from which the projection can be computed.
    refitProjection();
    m_renderTarget->addViewport(this);
    // The new Ogre viewport starts with its own visibility mask, so lists made for an earlier one
    // may be out of date.
    m_hiddenListsDirty = true;
    return 0;
}

void moxcViewport::destroyOgreViewport() {
    // The chain goes with the Ogre viewport.
    m_compositors.forget();
    if (m_ogreViewport && m_renderTarget) {
        m_renderTarget->removeViewport(this);
        Ogre::RenderTarget* target = m_renderTarget->getOgreTarget();
        // The Z order is read from the Ogre viewport and not from m_zOrder, since creation may
        // have moved it up to a free value.
        if (target) target->removeViewport(m_ogreViewport->getZOrder());
    }
    m_ogreViewport = nullptr;
}

// ---------------------------------------------------------------------------
// Dimensions and Ogre viewport settings

void moxcViewport::setDimensions(double left, double top, double width, double height) {
    m_left = left;
    m_top = top;
    // The edges are stored, not the size: left 0.25 and width 0.5 give right 0.75, and
    // getDimensions subtracts again. The values are fractions of the target and are kept even
    // without an Ogre viewport, for its creation.
    m_right = left + width;
    m_bottom = top + height;
    if (m_ogreViewport)
        m_ogreViewport->setDimensions(static_cast<float>(left), static_cast<float>(top), static_cast<float>(width),
                                      static_cast<float>(height));
    // Must follow the resizing above, because refitProjection reads the actual pixel size from the
    // Ogre viewport.
    if (cameraUsesModel()) refitProjection();
    refitBackground();
}

void moxcViewport::getDimensions(double& left, double& top, double& width, double& height) const {
    left = m_left;
    top = m_top;
    width = m_right - m_left;
    height = m_bottom - m_top;
}

void moxcViewport::setZOrder(int zOrder) {
    if (zOrder == m_zOrder) return;
    // Copied by value before the Ogre viewport is destroyed. Colour and mask live only in that
    // object and would otherwise fall back to the defaults of the new one.
    Ogre::ColourValue colour = m_ogreViewport ? m_ogreViewport->getBackgroundColour() : Ogre::ColourValue::Black;
    const unsigned int mask = getVisibilityMask();
    m_zOrder = zOrder;
    // While disabled only the wish is stored; createOgreViewport applies it later.
    if (!m_enabled) return;
    setEnabled(false);
    setEnabled(true);
    if (m_ogreViewport) {
        m_ogreViewport->setBackgroundColour(colour);
        m_ogreViewport->setVisibilityMask(mask);
    }
}

void moxcViewport::setVisibilityMask(unsigned int mask) {
    // The mask is stored in the Ogre viewport alone, so a value set before there is one is
    // dropped.
    if (!m_ogreViewport) return;
    m_ogreViewport->setVisibilityMask(mask);
    // Another mask can hide other objects; the lists are rebuilt at the next outermost preUpdate
    // and not here, where an update may be running.
    m_hiddenListsDirty = true;
}

unsigned int moxcViewport::getVisibilityMask() const {
    return m_ogreViewport ? m_ogreViewport->getVisibilityMask() : kAllBits;
}

void moxcViewport::setBackgroundColour(float red, float green, float blue, float alpha) {
    if (m_ogreViewport) m_ogreViewport->setBackgroundColour(Ogre::ColourValue(red, green, blue, alpha));
}

void moxcViewport::getBackgroundColour(float& red, float& green, float& blue, float& alpha) const {
    // Without an Ogre viewport the caller's four values stay untouched.
    if (!m_ogreViewport) return;
    const Ogre::ColourValue& colour = m_ogreViewport->getBackgroundColour();
    red = colour.r;
    green = colour.g;
    blue = colour.b;
    alpha = colour.a;
}

void moxcViewport::setMaterialScheme(const std::string& scheme) {
    if (m_ogreViewport) m_ogreViewport->setMaterialScheme(scheme);
}

std::string moxcViewport::getMaterialScheme() const {
    return m_ogreViewport ? m_ogreViewport->getMaterialScheme() : std::string();
}

// These getters ask the Ogre viewport and give 0 without one, whereas getDimensions returns the
// stored request. The first four are fractions of the target, the actual ones pixels.
double moxcViewport::getLeft() const { return m_ogreViewport ? m_ogreViewport->getLeft() : 0.0; }
double moxcViewport::getTop() const { return m_ogreViewport ? m_ogreViewport->getTop() : 0.0; }
double moxcViewport::getWidth() const { return m_ogreViewport ? m_ogreViewport->getWidth() : 0.0; }
double moxcViewport::getHeight() const { return m_ogreViewport ? m_ogreViewport->getHeight() : 0.0; }
int moxcViewport::getActualLeft() const { return m_ogreViewport ? m_ogreViewport->getActualLeft() : 0; }
int moxcViewport::getActualTop() const { return m_ogreViewport ? m_ogreViewport->getActualTop() : 0; }
int moxcViewport::getActualWidth() const { return m_ogreViewport ? m_ogreViewport->getActualWidth() : 0; }
int moxcViewport::getActualHeight() const { return m_ogreViewport ? m_ogreViewport->getActualHeight() : 0; }

// ---------------------------------------------------------------------------
// Updates

void moxcViewport::preUpdate() {
    m_compositors.restoreIfDirty();
    // The depth is tested before it is raised: the first call sees 0 and is the outermost, a
    // nested one sees 1 or more.
    const bool outermost = m_updateDepth++ == 0;
    // Rebuilt only while nothing is hidden: hidden objects read as invisible.
    if (outermost && m_hiddenListsDirty) rebuildHiddenLists();
    if (outermost && m_backgroundActive && m_backgroundSupport) m_backgroundSupport->setVisible(true);
    // Set on each update and not once, because cameras keep a list of viewports and may serve
    // several of them, while m_projection fits only this viewport's size and picture. The other
    // branch takes off a matrix left by an earlier update.
    if (m_camera && m_camera->getOgreCamera()) {
        if (cameraUsesModel())
            m_camera->getOgreCamera()->setCustomProjectionMatrix(true, m_projection);
        else
            m_camera->getOgreCamera()->setCustomProjectionMatrix(false);
    }
    // The scripts run before the objects are hidden, and in postUpdate after they are shown again,
    // so around an outermost update they meet the scene in its normal state.
    m_renderScripts.runPre();
    if (outermost) hideHiddenObjects();
}

void moxcViewport::postUpdate() {
    // The mirror of preUpdate: depth 2 falls to 1 without effect, and depth 1 falls to 0 and
    // restores. A call without a matching preUpdate finds 0 and leaves it there.
    const bool outermost = m_updateDepth == 1;
    if (m_updateDepth > 0) --m_updateDepth;
    if (outermost) showHiddenObjects();
    m_renderScripts.runPost();
    if (outermost && m_backgroundSupport) m_backgroundSupport->setVisible(false);
}

// ---------------------------------------------------------------------------
// Hidden objects

void moxcViewport::rebuildHiddenLists() {
    // Cleared before the scene is looked up, so without a current scene the lists are empty and
    // count as up to date until the next change marks them.
    m_hiddenListsDirty = false;
    m_hiddenOverlays.clear();
    m_hiddenTexts.clear();
    m_hiddenScenettes.clear();
    moxcScene* scene = getContext() ? getContext()->getCurrentScene() : nullptr;
    if (!scene) return;
    const unsigned int mask = getVisibilityMask();
    std::vector<moxcObject*> objects;
    scene->getObjectListByType(objects, MOX_CLASS_OVERLAY, false, true, true);
    for (moxcObject* object : objects) {
        // The cast is unchecked and relies on the class ID asked for above; ID and cast must be
        // changed together, here and in the two loops below.
        auto* overlay = static_cast<moxcOverlay*>(object);
        if (hiddenFor(overlay, mask)) m_hiddenOverlays.push_back(overlay);
    }
    objects.clear();
    scene->getObjectListByType(objects, MOX_CLASS_TEXT2D, false, true, true);
    for (moxcObject* object : objects) {
        auto* text = static_cast<moxcText2D*>(object);
        if (hiddenFor(text, mask)) m_hiddenTexts.push_back(text);
    }
    objects.clear();
    scene->getObjectListByType(objects, MOX_CLASS_SCENETTE, false, true, true);
    for (moxcObject* object : objects) {
        auto* scenette = static_cast<moxcScenette*>(object);
        if (hiddenFor(scenette, mask)) m_hiddenScenettes.push_back(scenette);
    }
}

// Acts on the Ogre objects and the scenette instances directly and leaves the visibility of the
// MOX objects alone. showHiddenObjects walks the same lists to undo it, so an entry removed
// between the two is not restored.
void moxcViewport::hideHiddenObjects() {
    for (moxcOverlay* overlay : m_hiddenOverlays)
        if (Ogre::Overlay* ogreOverlay = overlay->getOgreOverlay()) ogreOverlay->hide();
    for (moxcText2D* text : m_hiddenTexts)
        if (Ogre::TextAreaOverlayElement* area = text->getTextArea()) area->hide();
    for (moxcScenette* scenette : m_hiddenScenettes) scenette->getInstance()->detachRootNode();
}

void moxcViewport::showHiddenObjects() {
    for (moxcOverlay* overlay : m_hiddenOverlays)
        if (Ogre::Overlay* ogreOverlay = overlay->getOgreOverlay()) ogreOverlay->show();
    for (moxcText2D* text : m_hiddenTexts)
        if (Ogre::TextAreaOverlayElement* area = text->getTextArea()) area->show();
    // A scenette that has no node by now has nothing to be attached to and is left detached.
    for (moxcScenette* scenette : m_hiddenScenettes)
        if (scenette->getNode()) scenette->getInstance()->attachRootNode(scenette->getNode());
}

// The update and remove hooks adjust a single entry without a scan of the scene;
// rebuildHiddenLists does the complete pass.
void moxcViewport::updateHiddenOverlay(moxcOverlay* overlay) { updateHidden(m_hiddenOverlays, overlay, getVisibilityMask()); }

void moxcViewport::removeHiddenOverlay(moxcOverlay* overlay) { removeFrom(m_hiddenOverlays, overlay); }

void moxcViewport::updateHiddenText(moxcText2D* text) { updateHidden(m_hiddenTexts, text, getVisibilityMask()); }

void moxcViewport::removeHiddenText(moxcText2D* text) { removeFrom(m_hiddenTexts, text); }

void moxcViewport::updateHiddenScenette(moxcScenette* scenette) {
    updateHidden(m_hiddenScenettes, scenette, getVisibilityMask());
}

void moxcViewport::removeHiddenScenette(moxcScenette* scenette) { removeFrom(m_hiddenScenettes, scenette); }

void moxcViewport::updateHiddenEverywhere(moxcOverlay* overlay) {
    forEachViewportOf(overlay, &moxcViewport::updateHiddenOverlay);
}

// The lists hold plain pointers that the next update follows, so an object must be taken out of
// them before it is destroyed.
void moxcViewport::removeHiddenEverywhere(moxcOverlay* overlay) {
    forEachViewportOf(overlay, &moxcViewport::removeHiddenOverlay);
}

void moxcViewport::updateHiddenEverywhere(moxcText2D* text) { forEachViewportOf(text, &moxcViewport::updateHiddenText); }

void moxcViewport::removeHiddenEverywhere(moxcText2D* text) { forEachViewportOf(text, &moxcViewport::removeHiddenText); }

void moxcViewport::updateHiddenEverywhere(moxcScenette* scenette) {
    forEachViewportOf(scenette, &moxcViewport::updateHiddenScenette);
}

void moxcViewport::removeHiddenEverywhere(moxcScenette* scenette) {
    forEachViewportOf(scenette, &moxcViewport::removeHiddenScenette);
}

// ---------------------------------------------------------------------------
// Compositors

void moxcViewport::removeAllCompositors() {
    if (!m_ogreViewport) return;
    m_compositors.removeAll();
    // Clears what the removed compositors left in the viewport's area.
    updateNow();
}

// Runs one update that clears the viewport's area without drawing scene objects, then restores
// mask and clear flag.
void moxcViewport::updateNow() {
    if (!m_ogreViewport) return;
    const unsigned int mask = m_ogreViewport->getVisibilityMask();
    const bool clear = m_ogreViewport->getClearEveryFrame();
    // With mask 0 no movable object shares a bit with the viewport, so none is drawn over the
    // cleared area.
    m_ogreViewport->setVisibilityMask(0);
    m_ogreViewport->setClearEveryFrame(true, kColourAndDepth);
    try {
        m_ogreViewport->update();
    } catch (const std::exception& error) {
        ZE_LOG_WARNING("%s", error.what());
    }
    m_ogreViewport->setVisibilityMask(mask);
    m_ogreViewport->setClearEveryFrame(clear, kColourAndDepth);
}

// ---------------------------------------------------------------------------
// Screen and world positions

void moxcViewport::getScreenPosition(const Ogre::Vector3& point, float& x, float& y) const {
    x = 0.0f;
    y = 0.0f;
    if (!m_camera) return;
    const Ogre::Vector4 homogeneous(point.x, point.y, point.z, 1.0f);
    const Ogre::Matrix4 view = m_camera->getViewMatrix();
    Ogre::Vector4 p;
    // With a camera model this viewport's own matrix is used, since the one last set on the Ogre
    // camera may come from another viewport.
    if (cameraUsesModel())
        p = (m_projection * view) * homogeneous;
    else
        p = m_camera->getProjectionMatrix() * (view * homogeneous);
    // Such a point lies in the plane through the eye, where the perspective division has no
    // result.
    if (p.w == 0.0f) return;
    // For example x = 2 and w = 4 give 0.5, halfway from the centre to the right edge.
    x = p.x / p.w;
    y = p.y / p.w;
}

Ogre::Vector3 moxcViewport::get3DPosition(float x, float y, float distance) const {
    if (!m_camera || !m_camera->getOgreCamera()) return Ogre::Vector3::ZERO;
    const Ogre::Matrix4 inverse = (m_camera->getProjectionMatrix() * m_camera->getViewMatrix()).inverse();
    // Depth -1 is the near plane. Ogre's product of a Matrix4 and a Vector3 divides by w, so the
    // result is already a world position.
    const Ogre::Vector3 onNearPlane = inverse * Ogre::Vector3(x, y, -1.0f);
    const Ogre::Vector3 eye = m_camera->getPosition(nullptr);
    Ogre::Vector3 direction = onNearPlane - eye;
    // Above -1 the value is a distance from the eye along the ray: 5 gives a point 5 units away, 0
    // the eye itself. From -1 downwards the vector keeps its length, and the point on the near
    // plane is returned.
    if (distance > -1.0f) {
        direction.normalise();
        direction *= distance;
    }
    return eye + direction;
}

// Finds the object under a pixel counted from the viewport's top left corner. Ogre's ray query
// supplies the bounding boxes hit; unless boxOnly is set, the triangles inside them decide. Null
// when nothing is hit or something needed is missing.
moxcObject3D* moxcViewport::pick(int x, int y, bool boxOnly) const {
    if (!m_ogreViewport || !m_camera || !m_camera->getOgreCamera()) return nullptr;
    const int width = getActualWidth();
    const int height = getActualHeight();
    moxcScene* scene = getContext() ? getContext()->getCurrentScene() : nullptr;
    Ogre::SceneManager* manager = scene ? scene->getSceneManager() : nullptr;
    if (width <= 0 || height <= 0 || !manager) return nullptr;

    std::vector<moxcObject*> objects;
    scene->getObjectListByType(objects, MOX_CLASS_ENTITY, true, true, true);
    // Only pickable and visible objects are collected. Hits on anything else find no owner later
    // and are passed over, so they do not block what lies behind them.
    std::vector<moxcEntity*> candidates;
    for (moxcObject* object : objects) {
        auto* entity = dynamic_cast<moxcEntity*>(object);
        if (entity && entity->getOgreEntity() && entity->isPickable() && entity->isVisibleInherited()) {
            // The query reads the boxes as the last frame left them: objects moved since count where they are now.
            entity->getOgreEntity()->getWorldBoundingBox(true);
            candidates.push_back(entity);
        }
    }
    objects.clear();
    scene->getObjectListByType(objects, MOX_CLASS_SCENETTE, true, true, true);
    std::vector<moxcScenette*> scenettes;
    for (moxcObject* object : objects) {
        auto* scenette = dynamic_cast<moxcScenette*>(object);
        if (scenette && scenette->getNode() && scenette->isPickable() && scenette->isVisibleInherited())
            scenettes.push_back(scenette);
    }
    // The entity object of the movable, else the scenette whose node holds it.
    auto ownerOf = [&candidates, &scenettes](const Ogre::MovableObject* movable) -> moxcObject3D* {
        // Entities are tried first, so an entity below a scenette's node is reported as itself.
        // For scenettes the walk goes up through the parents, because the movable may hang several
        // nodes deep.
        for (moxcEntity* entity : candidates)
            if (entity->getOgreEntity() == movable) return entity;
        for (moxcScenette* scenette : scenettes)
            for (const Ogre::Node* node = movable->getParentNode(); node != nullptr; node = node->getParent())
                if (node == scenette->getNode()) return scenette;
        return nullptr;
    };

    // The ray takes fractions of the viewport: x = 200 of 800 pixels is 0.25.
    const Ogre::Ray ray = m_camera->getOgreCamera()->getCameraToViewportRay(static_cast<Ogre::Real>(x) / width,
                                                                           static_cast<Ogre::Real>(y) / height);
    Ogre::RaySceneQuery* query = manager->createRayQuery(ray, Ogre::SceneManager::WORLD_GEOMETRY_TYPE_MASK);
    // Both ways out of the loop below depend on this order: the first box with an owner is the
    // nearest, and no box after a too distant one can be nearer.
    query->setSortByDistance(true);
    moxcObject3D* picked = nullptr;
    // Infinity lets the first triangle hit count, whatever its distance.
    Ogre::Real nearest = std::numeric_limits<Ogre::Real>::infinity();
    try {
        for (const Ogre::RaySceneQueryResultEntry& hit : query->execute()) {
            if (!hit.movable || hit.movable->getMovableType() != "Entity") continue;
            moxcObject3D* owner = ownerOf(hit.movable);
            if (!owner) continue;
            if (boxOnly) {
                picked = owner;
                break;
            }
            // Boxes farther than the nearest triangle found cannot hold a nearer one.
            if (hit.distance > nearest) break;
            // A box can be hit where its mesh is not, so the owner changes only when a nearer
            // triangle was found. With a triangle at 12, a box starting at 10 is still examined,
            // while one at 15 ends the search.
            if (nearestTriangle(static_cast<Ogre::Entity*>(hit.movable), ray, nearest)) picked = owner;
        }
    } catch (const Ogre::Exception& error) {
        ZE_LOG_ERROR("%s", error.getFullDescription().c_str());
        // An error part-way discards the result so far, which might not be the nearest object.
        picked = nullptr;
    }
    // Reached after an Ogre exception too, so the query is given back to its manager on both
    // paths.
    manager->destroyQuery(query);
    return picked;
}

// ---------------------------------------------------------------------------
// Picture rectangle and projection

void moxcViewport::setBackgroundVideoRect(float left, float top, float width, float height) {
    // The rectangle is in fractions of the viewport, so it keeps its proportions when the viewport
    // is resized. The projection and the background are both fitted to it and have to change
    // together.
    m_backgroundRect[0] = left;
    m_backgroundRect[1] = top;
    m_backgroundRect[2] = width;
    m_backgroundRect[3] = height;
    if (cameraUsesModel()) refitProjection();
    refitBackground();
}

void moxcViewport::getBackgroundVideoRect(float& left, float& top, float& width, float& height) const {
    left = m_backgroundRect[0];
    top = m_backgroundRect[1];
    width = m_backgroundRect[2];
    height = m_backgroundRect[3];
}

void moxcViewport::setActualBackgroundVideoRect(int left, int top, int width, int height) {
    // Zero for both sizes selects the whole viewport; it needs no pixel size and works before
    // there is an Ogre viewport.
    if (width == 0 && height == 0) {
        setBackgroundVideoRect(0.0f, 0.0f, 1.0f, 1.0f);
        return;
    }
    const float actualWidth = static_cast<float>(getActualWidth());
    const float actualHeight = static_cast<float>(getActualHeight());
    // Pixels mean nothing without a viewport size: the rectangle stays.
    if (actualWidth <= 0.0f || actualHeight <= 0.0f) return;
    // In a viewport of 1280 x 720 the pixels 320, 0, 640, 720 become 0.25, 0, 0.5 and 1.
    setBackgroundVideoRect(left / actualWidth, top / actualHeight, width / actualWidth, height / actualHeight);
}

void moxcViewport::getActualBackgroundVideoRect(int& left, int& top, int& width, int& height) const {
    const float actualWidth = static_cast<float>(getActualWidth());
    const float actualHeight = static_cast<float>(getActualHeight());
    // The casts cut off fractions: 0.333 of 800 pixels is 266.4 and gives 266, so converting to
    // fractions and back can lose a pixel. Without an Ogre viewport the results are 0.
    left = static_cast<int>(actualWidth * m_backgroundRect[0]);
    top = static_cast<int>(actualHeight * m_backgroundRect[1]);
    width = static_cast<int>(actualWidth * m_backgroundRect[2]);
    height = static_cast<int>(actualHeight * m_backgroundRect[3]);
}

void moxcViewport::refitProjection() {
    // Without a viewport, camera or model the previous matrix stays. It does no harm, as preUpdate
    // uses m_projection only while the camera uses its model.
    if (!m_ogreViewport || !m_camera || !m_camera->getCameraModel()) return;
    moxsPixelRect picture;
    getActualBackgroundVideoRect(picture.left, picture.top, picture.width, picture.height);
    m_projection = cameraModelProjection(m_camera->getCameraModel()->parameters(), m_camera->getNearClip(),
                                         m_camera->getFarClip(), picture, getActualWidth(), getActualHeight());
}

// ---------------------------------------------------------------------------
// Background

int moxcViewport::setBackgroundTexture(moxcTexture* texture) {
    if (!m_backgroundSupport && texture) createBackground();
    if (texture) {
        // Refused before the binding changes, so an earlier texture and its listener stay in
        // place.
        if (!texture->isCreated()) {
            ZE_LOG_ERROR(moxPoolFormat("ERR_VIEWPORTSETBGTEXTINVALID",
                                       "The texture %s cannot be a background: it has no engine texture"),
                         texture->getName().c_str());
            return ZE::ZE_BAD_INDEX;
        }
        m_backgroundActive = true;
        if (m_backgroundSupport) m_backgroundSupport->setTexture(texture);
        refitBackground();
    } else {
        m_backgroundActive = false;
    }
    // Done also when the same texture is set again, so that one listener remains and not two.
    if (m_backgroundTexture)
        removeDependencyListenersOfKind(m_backgroundTexture, this, typeid(DepBackgroundTextureListener));
    m_backgroundTexture = texture;
    if (texture) addDependencyListener(texture, std::make_unique<DepBackgroundTextureListener>(texture, this));
    return 0;
}

moxcMaterial* moxcViewport::getBackgroundMaterial() const {
    return m_backgroundSupport ? m_backgroundSupport->getMaterialObject() : nullptr;
}

// clearBackground deletes the support but leaves m_backgroundTexture and its listener, so the
// pointer counts as the background only while a support exists.
moxcTexture* moxcViewport::getBackgroundTexture() const { return m_backgroundSupport ? m_backgroundTexture : nullptr; }

void moxcViewport::clearBackground() {
    deleteBackground();
    m_backgroundActive = false;
    // One clearing update removes the last picture from the viewport's area.
    updateNow();
}

void moxcViewport::createBackground() {
    // A zero size stands for the whole viewport.
    if (m_backgroundRect[2] == 0.0f) m_backgroundRect[2] = 1.0f;
    if (m_backgroundRect[3] == 0.0f) m_backgroundRect[3] = 1.0f;
    m_backgroundSupport = OGRE_NEW moxcBackgroundVideoSupport(getContext());
    // Shown only around this viewport's updates.
    m_backgroundSupport->setVisible(false);
    // The material has to exist before the listener below can be attached to it.
    m_backgroundSupport->createMaterial();
    if (moxcMaterial* material = m_backgroundSupport->getMaterialObject())
        addDependencyListener(material, std::make_unique<DepBackgroundMaterialListener>(material, this));
    // Without a camera or its scene manager the support stays unattached; deleteBackground allows
    // for this by testing the parent node.
    Ogre::Camera* camera = m_camera ? m_camera->getOgreCamera() : nullptr;
    if (camera && camera->getSceneManager()) {
        Ogre::SceneNode* node = camera->getSceneManager()->getRootSceneNode()->createChildSceneNode(
            ZE::makeUniqueName("ZE/Core/Node/", ""));
        node->attachObject(m_backgroundSupport);
    }
}

// Takes the support apart from the outside in: texture, material listener, scene node, then the
// object itself. Does nothing without a support, so it can be called repeatedly.
void moxcViewport::deleteBackground() {
    if (!m_backgroundSupport) return;
    // The material stays in the scene until its system objects go: it keeps no texture.
    m_backgroundSupport->setTexture(nullptr);
    // Must happen while the support still exists, since it supplies the material. A listener left
    // behind would outlive the background it serves.
    if (moxcMaterial* material = m_backgroundSupport->getMaterialObject())
        removeDependencyListenersOfKind(material, this, typeid(DepBackgroundMaterialListener));
    // The node is gone already when its scene manager went first.
    if (Ogre::SceneNode* node = m_backgroundSupport->getParentSceneNode()) {
        // The support is detached before its node is destroyed, so that it is not attached to a
        // dead node when it is deleted.
        node->detachObject(m_backgroundSupport);
        node->getCreator()->destroySceneNode(node);
    }
    // The counterpart of OGRE_NEW in createBackground; the two have to stay a pair because they
    // use Ogre's allocator.
    OGRE_DELETE m_backgroundSupport;
    m_backgroundSupport = nullptr;
}

void moxcViewport::refitBackground() {
    if (!m_backgroundSupport || !m_camera) return;
    const ZE::zecCameraBaseConfig* model = m_camera->getCameraModel();
    // The model counts only when the camera has one and uses it. Without a model default
    // parameters fill the argument, and the rectangle is passed in either case.
    m_backgroundSupport->updateGeometry(model && m_camera->isUsingCameraModel(),
                                        model ? model->parameters() : ZE::zesCameraBaseParameters{},
                                        m_backgroundRect[0], m_backgroundRect[1], m_backgroundRect[2],
                                        m_backgroundRect[3]);
}

}  // namespace MOX
