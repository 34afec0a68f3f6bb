/*
 * Shows the contents of a scene file under the object's own scene node and mirrors the file's
 * animations as animation objects. Loading drives the rest: old wrappers are destroyed, the
 * instance loads the file, its root is hung under the node, and new wrappers are built from the
 * instance's animation list. The wrappers are given states found in the instance, so they go
 * before the instance is loaded again or cleared. Visibility is a matter of attaching or detaching
 * the instance's root, after which the viewports are told. The scene's reset event turns the
 * instance's auto update off, and the next successful load turns it on again.
 */
#include "src/Objects/moxScenette.h"

#include <OgreSceneNode.h>

#include <exception>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Scenette/Ogre/zeOgreScenette.h"
#include "Scenette/zeScenettePath.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxAnimation.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

const std::string kScenetteClassName = "scenette";
const char* const kLoadingModule = "LOADING_INFO";

// The object's scene as a scene, or null.
moxcScene* sceneOf(const moxcObject* object) { return dynamic_cast<moxcScene*>(object->getScene()); }

// "%s [scenette] [file:%s]..." at error level, without a module and under the loading module.
void logLoadFailure(const std::string& file, const char* description) {
    // Tested first, so that no text is fetched from the pool when errors are not logged.
    if (!ZE::isLogEnabled(ZE::ZE_LOG_ERROR)) return;
    const char* text = moxPoolText("ERR_SETRESOURCEFAILED");
    // The description is null when something other than a std::exception was thrown. It needs its
    // own format, since a null pointer must not reach %s.
    if (description) {
        ZE_LOG_ERROR("%s [scenette] [file:%s] (%s)", text, file.c_str(), description);
        ZE::logByModuleName(ZE::g_logManager, kLoadingModule, ZE::ZE_LOG_ERROR, __LINE__, __FILE__,
                            "%s [scenette] [file:%s] (%s)", text, file.c_str(), description);
    } else {
        ZE_LOG_ERROR("%s [scenette] [file:%s]", text, file.c_str());
        ZE::logByModuleName(ZE::g_logManager, kLoadingModule, ZE::ZE_LOG_ERROR, __LINE__, __FILE__,
                            "%s [scenette] [file:%s]", text, file.c_str());
    }
}

}  // namespace

moxcScenette::moxcScenette(moxcContext* context)
    : moxcObject3D(context), m_instance(std::make_unique<ZE::zecOgreScenette>()) {
    m_instance->setAutoUpdate(true);
    m_pickable = true;
}

// The order matters. The wrappers go while the instance that supplied their states still exists,
// and the root is detached before the instance is cleared. The reset callback is taken off the
// scene as well, because a later reset would otherwise call a deleted object.
moxcScenette::~moxcScenette() {
    moxcViewport::removeHiddenEverywhere(this);
    destroyAnimations();
    m_instance->detachRootNode();
    m_instance->clear();
    watchSceneReset(false);
    // The instance takes its frame controller off Ogre as it goes.
    m_instance.reset();
}

const std::string& moxcScenette::getClassName() const { return kScenetteClassName; }

int moxcScenette::getClassID() const { return MOX_CLASS_SCENETTE; }

int moxcScenette::setResource(const std::wstring& path) {
    moxcObject3D::setResource(path);
    moxcResourceManager::addScenarioLocation(path);
    destroyAnimations();
    const std::wstring fileName = ZE::pathFileName(path);
    // Cuts at the last dot: "hall.v2.scene" becomes "hall.v2". Without a dot rfind gives npos, and
    // substr then keeps the whole name. The result serves the log lines; the load itself gets the
    // full path.
    const std::string name = ZE::wideToUtf8(fileName.substr(0, fileName.rfind(L'.')));
    if (ZE::isLogEnabled(ZE::ZE_LOG_TRACE))
        ZE::logByModuleName(ZE::g_logManager, kLoadingModule, ZE::ZE_LOG_TRACE, __LINE__, __FILE__, "%s scenette %s",
                            moxPoolText("TRACE_LOADINGOBJECT"), name.c_str());
    moxcScene* scene = sceneOf(this);
    try {
        // An object outside every scene passes a null scene manager. An exception from here or
        // from the attachment leaves through the handlers below, before wrappers are built, so the
        // animation list stays empty after a failure.
        m_instance->load(path, scene != nullptr ? scene->getSceneManager() : nullptr, nullptr, 0xFFFFFFFFu, 0,
                         nullptr);
        // Without a node the root stays unattached; setVisible(true) attaches it once there is
        // one.
        if (m_node != nullptr) m_instance->attachRootNode(m_node);
    } catch (const std::exception& failure) {
        logLoadFailure(name, failure.what());
        return ZE::ZE_FAILED;
    } catch (...) {
        logLoadFailure(name, nullptr);
        return ZE::ZE_FAILED;
    }
    buildAnimations();
    watchSceneReset(true);
    // A reset since the previous load may have turned this off through onSceneReset.
    m_instance->setAutoUpdate(true);
    moxcViewport::updateHiddenEverywhere(this);
    return 0;
}

void moxcScenette::destroyAnimations() { destroyAnimationList(m_animations); }

// Starts from an empty list, so a repeated call does not double the entries. Wrappers keep the
// instance's order, which makes an index here the same as the instance's index. The list holds raw
// pointers that belong to this object until destroyAnimations.
void moxcScenette::buildAnimations() {
    destroyAnimations();
    for (int i = 0; i < m_instance->getAnimationCount(); ++i) {
        auto* animation = new moxcAnimationScenette(this);
        const std::string name = m_instance->getAnimationName(i);
        animation->setName(name);
        // The state is looked up by name, not by index, so two animations of one name are both
        // given the result for that name.
        animation->setState(m_instance->findAnimation(name, false));
        m_animations.push_back(animation);
    }
}

int moxcScenette::onSceneReset() {
    m_instance->setAutoUpdate(false);
    return 0;
}

// Removes the callback whether or not it is wanted, then adds it on request: two loads in a row
// leave one registration, not two. Nothing happens without a scene, when the scene is this very
// object, or when the scene has no event manager.
void moxcScenette::watchSceneReset(bool watch) {
    moxcScene* scene = sceneOf(this);
    if (scene == nullptr || scene == static_cast<moxcObject*>(this) || scene->getEventManager() == nullptr) return;
    const moxObjectMethod method = static_cast<moxObjectMethod>(&moxcScenette::onSceneReset);
    scene->getEventManager()->removeMethod(MOX_SCENE_RESET, this, method);
    if (watch) scene->getEventManager()->addMethod(MOX_SCENE_RESET, this, method, 0);
}

int moxcScenette::getAnimationCount() const { return static_cast<int>(m_animations.size()); }

// The range is checked while the index is still signed; -1 cast to size_t would become a huge
// position.
moxcAnimation* moxcScenette::getAnimation(int index) {
    if (index < 0 || index >= getAnimationCount()) return nullptr;
    return m_animations[static_cast<size_t>(index)];
}

moxcAnimation* moxcScenette::getAnimationByName(const std::string& name) {
    return findAnimationByName(m_animations, name);
}

int moxcScenette::playAnimation(const std::string& name) {
    moxcAnimation* animation = getAnimationByName(name);
    return animation != nullptr ? animation->play() : ZE::ZE_BAD_INDEX;
}

int moxcScenette::stopAnimation(const std::string& name) {
    moxcAnimation* animation = getAnimationByName(name);
    return animation != nullptr ? animation->stop() : ZE::ZE_BAD_INDEX;
}

// Showing needs a node to attach to, while hiding detaches in either case. The viewports are
// updated last, so they see the new state.
void moxcScenette::setVisible(bool visible) {
    moxcObject3D::setVisible(visible);
    if (visible && m_node != nullptr)
        m_instance->attachRootNode(m_node);
    else if (!visible)
        m_instance->detachRootNode();
    moxcViewport::updateHiddenEverywhere(this);
}

// The mask is stored here and the scene's viewport masks are marked as out of date. Outside a
// scene the value is just kept.
void moxcScenette::setVisibilityMask(unsigned int mask) {
    m_visibilityMask = mask;
    if (moxcScene* scene = sceneOf(this)) scene->invalidateViewportMasks();
}

unsigned int moxcScenette::getVisibilityMask() const { return m_visibilityMask; }

bool moxcScenette::hasNode(const std::string& name) const { return m_instance->hasNode(name); }

namespace {

// A value of the scene node of that name, or the default for a node the file does not have.
template <typename T>
T nodeValue(const ZE::zecOgreScenette& instance, const std::string& name, const T& (Ogre::Node::*get)() const,
            const T& missing) {
    // The getter comes in as a member pointer, so one template serves both relative and derived
    // values. T is deduced from the getter and from the default, which must therefore agree. The
    // value is returned as a copy and stays valid if the node goes.
    const Ogre::SceneNode* node = instance.getSceneNode(name, false);
    return node != nullptr ? (node->*get)() : missing;
}

}  // namespace

// A missing node answers like one at its parent's origin; hasNode tells the two apart.
Ogre::Vector3 moxcScenette::getNodePosition(const std::string& name) const {
    return nodeValue(*m_instance, name, &Ogre::Node::getPosition, Ogre::Vector3::ZERO);
}

Ogre::Quaternion moxcScenette::getNodeOrientation(const std::string& name) const {
    return nodeValue(*m_instance, name, &Ogre::Node::getOrientation, Ogre::Quaternion::IDENTITY);
}

Ogre::Vector3 moxcScenette::getNodeScale(const std::string& name) const {
    return nodeValue(*m_instance, name, &Ogre::Node::getScale, Ogre::Vector3::ZERO);
}

// Ogre's derived getters first bring the node up to date with its parents if needed, so the answer
// does not wait for the next frame.
Ogre::Vector3 moxcScenette::getNodeDerivedPosition(const std::string& name) const {
    return nodeValue(*m_instance, name, &Ogre::Node::_getDerivedPosition, Ogre::Vector3::ZERO);
}

Ogre::Quaternion moxcScenette::getNodeDerivedOrientation(const std::string& name) const {
    return nodeValue(*m_instance, name, &Ogre::Node::_getDerivedOrientation, Ogre::Quaternion::IDENTITY);
}

Ogre::Vector3 moxcScenette::getNodeDerivedScale(const std::string& name) const {
    return nodeValue(*m_instance, name, &Ogre::Node::_getDerivedScale, Ogre::Vector3::ZERO);
}

void moxcScenette::setMaterial(const std::string& target, const moxcMaterial* material) {
    if (material != nullptr && material->getOgreMaterial()) m_instance->setMaterial(target, material->getOgreMaterial());
}

void moxcScenette::setMaterialByName(const std::string& target, const std::string& materialName) {
    m_instance->setMaterialByName(target, materialName);
}

}  // namespace MOX
