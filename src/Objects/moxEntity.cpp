/*
 * Shows a mesh on a scenario object's node and gives access to its animations, materials and
 * shader parameters. setResource replaces whatever was there: it drops the old mesh, creates and
 * attaches the new Ogre entity, then wraps each animation state in an animation object. The Ogre
 * entity and those wrappers live and go together, since the wrappers point at states the entity
 * owns. Without a mesh the setters do nothing and the getters return neutral values. Material
 * changes act on the whole entity, on one sub-entity by index, or on those whose material name
 * matches a pattern.
 */
#include "src/Objects/moxEntity.h"

#include <OgreAnimationState.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>

#include <exception>
#include <stdexcept>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeFile.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxAnimation.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

const char* const kLoadingModule = "LOADING_INFO";

// Ogre opens scenario files by file name within the scenario's locations.
std::string meshNameOf(const std::wstring& path) {
    // For example, a resolved path ending in "props/chair.mesh" gives "chair.mesh"; a path without
    // a slash is used whole.
    const std::string resolved = ZE::resolvePath(path);
    const size_t slash = resolved.find_last_of('/');
    return slash == std::string::npos ? resolved : resolved.substr(slash + 1);
}

// Tests the wrapper and the Ogre pointer inside it, because callers go on to dereference both.
bool holdsMaterial(const moxcMaterial* material) {
    return material != nullptr && static_cast<bool>(material->getOgreMaterial());
}

// Looks in all resource groups, the same search the name setters then use, so a name found here
// can be assigned there.
bool materialExists(const std::string& name) {
    return static_cast<bool>(
        Ogre::MaterialManager::getSingleton().getByName(name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME));
}

}  // namespace

moxcEntity::moxcEntity(moxcContext* context) : moxcObject3D(context) { m_pickable = true; }

moxcEntity::~moxcEntity() { destroyMesh(); }

const std::string& moxcEntity::getClassName() const { return KW_ENTITY; }

int moxcEntity::getClassID() const { return MOX_CLASS_ENTITY; }

void moxcEntity::destroyAnimations() { destroyAnimationList(m_animations); }

// The animations go first, as each holds a pointer to a state that dies with the Ogre entity.
// Clearing m_entity makes a second call harmless, which setResource relies on when it fails
// halfway.
void moxcEntity::destroyMesh() {
    destroyAnimations();
    if (m_entity == nullptr) return;
    if (m_entity->getParentSceneNode() != nullptr) m_entity->detachFromParent();
    m_entity->_getManager()->destroyEntity(m_entity);
    m_entity = nullptr;
}

// Needs a non-null m_entity, so it is called only after a mesh has been attached. Animations left
// from before are destroyed first, so none is listed twice.
void moxcEntity::buildAnimations() {
    destroyAnimations();
    Ogre::AnimationStateSet* states = m_entity->getAllAnimationStates();
    // Ogre returns null for a mesh without skeletal or vertex animation; the entity then simply
    // has an empty list.
    if (states == nullptr) return;
    for (const auto& named : states->getAnimationStates()) {
        auto* animation = new moxcAnimationEntity(this);
        animation->setName(named.first);
        animation->setEntity(this);
        animation->setState(named.second);
        m_animations.push_back(animation);
    }
}

// The location must be registered before the entity is created, because Ogre is given the bare
// file name and finds it through its locations. The old mesh is gone before the new one is tried,
// so a failed load leaves the object without mesh or animations and returns ZE_BAD_INDEX.
int moxcEntity::setResource(const std::wstring& path) {
    moxcObject3D::setResource(path);
    moxcResourceManager::addScenarioLocation(path);
    destroyMesh();
    const std::string utf8Path = ZE::wideToUtf8(path);
    if (ZE::isLogEnabled(ZE::ZE_LOG_TRACE))
        ZE::logByModuleName(ZE::g_logManager, kLoadingModule, ZE::ZE_LOG_TRACE, __LINE__, __FILE__, "%s %s",
                            moxPoolText("TRACE_MESHSETRESOURCE"), utf8Path.c_str());
    try {
        // Thrown here so that a missing node takes the same path as an Ogre error: clean-up, flag,
        // log and return code.
        if (m_node == nullptr) throw std::runtime_error("the entity has no scene node");
        m_entity = m_node->getCreator()->createEntity(ZE::makeUniqueName("Kelvra/Core/Entity/", ""), meshNameOf(path),
                                                      Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
        m_node->attachObject(m_entity);
    } catch (const std::exception& exception) {
        // An entity made but not attached goes too.
        destroyMesh();
        // Recorded even when error logging is off, since only the messages depend on the log
        // level.
        m_flags |= MOX_OBJECT_RESOURCE_REFUSED;
        if (ZE::isLogEnabled(ZE::ZE_LOG_ERROR)) {
            const char* text = moxPoolText("ERR_MESHSETRESOURCEFAILED");
            ZE::logByModuleName(ZE::g_logManager, kLoadingModule, ZE::ZE_LOG_ERROR, __LINE__, __FILE__,
                                "%s : %s (%s)", text, utf8Path.c_str(), exception.what());
            // The same message goes out twice, once under the loading module's name and once
            // through the general error log.
            ZE_LOG_ERROR("%s : %s (%s)", text, utf8Path.c_str(), exception.what());
        }
        return ZE::ZE_BAD_INDEX;
    }
    buildAnimations();
    return 0;
}

int moxcEntity::getAnimationCount() const { return static_cast<int>(m_animations.size()); }

moxcAnimation* moxcEntity::getAnimation(int index) {
    if (index < 0 || index >= getAnimationCount()) return nullptr;
    return m_animations[static_cast<size_t>(index)];
}

moxcAnimation* moxcEntity::getAnimationByName(const std::string& name) {
    return findAnimationByName(m_animations, name);
}

bool moxcEntity::hasAnimation(const std::string& name) { return getAnimationByName(name) != nullptr; }

// ZE_BAD_INDEX means no animation has that name; otherwise the result of the animation's own play
// is passed on.
int moxcEntity::playAnimation(const std::string& name) {
    moxcAnimation* animation = getAnimationByName(name);
    return animation != nullptr ? animation->play() : ZE::ZE_BAD_INDEX;
}

int moxcEntity::stopAnimation(const std::string& name) {
    moxcAnimation* animation = getAnimationByName(name);
    return animation != nullptr ? animation->stop() : ZE::ZE_BAD_INDEX;
}

void moxcEntity::setVisibilityMask(unsigned int mask) {
    if (m_entity != nullptr) m_entity->setVisibilityFlags(mask);
}

unsigned int moxcEntity::getVisibilityMask() const {
    // Without a mesh every bit is set, the mask that hides nothing.
    return m_entity != nullptr ? m_entity->getVisibilityFlags() : 0xFFFFFFFFu;
}

unsigned int moxcEntity::getNumSubEntities() const {
    return m_entity != nullptr ? static_cast<unsigned int>(m_entity->getNumSubEntities()) : 0;
}

void moxcEntity::showBoundingBox(bool show) {
    if (m_node == nullptr) return;
    m_node->showBoundingBox(show);
    // Updates the node and its children at once instead of waiting for the next rendered frame.
    m_node->_update(true, true);
}

bool moxcEntity::getShowBoundingBox() const { return m_node != nullptr && m_node->getShowBoundingBox(); }

void moxcEntity::setCastShadows(bool cast) {
    if (m_entity != nullptr) m_entity->setCastShadows(cast);
}

bool moxcEntity::getCastShadows() const { return m_entity != nullptr && m_entity->getCastShadows(); }

moxcMaterial* moxcEntity::getMaterial(unsigned int index) const {
    // The count is 0 without a mesh, so this one test also guards the use of m_entity below; the
    // other methods taking an index rely on it too.
    if (index >= getNumSubEntities()) return nullptr;
    const Ogre::MaterialPtr& material = m_entity->getSubEntity(index)->getMaterial();
    // The wrapper is made for the context's current scene, and null comes back when there is none.
    moxcScene* scene = m_context->getCurrentScene();
    if (!material || scene == nullptr) return nullptr;
    return moxcMaterial::fromOgreMaterial(scene, material);
}

void moxcEntity::setMaterial(const moxcMaterial* material) {
    // Ogre hands the material to every sub-entity; setSubMaterial changes a single one.
    if (m_entity != nullptr && holdsMaterial(material)) m_entity->setMaterial(material->getOgreMaterial());
}

void moxcEntity::setSubMaterial(const moxcMaterial* material, unsigned int index) {
    if (index < getNumSubEntities() && holdsMaterial(material))
        m_entity->getSubEntity(index)->setMaterial(material->getOgreMaterial());
}

void moxcEntity::replaceMaterial(const moxcMaterial* oldMaterial, const moxcMaterial* newMaterial) {
    // Goes by name, not by pointer: the old material's name serves as the pattern, so each
    // sub-entity whose material name matches it is changed.
    if (m_entity != nullptr && holdsMaterial(oldMaterial) && holdsMaterial(newMaterial))
        renameMatchingMaterials(oldMaterial->getOgreMaterial()->getName(), newMaterial->getOgreMaterial()->getName());
}

// Callers must have checked m_entity and that the new material exists, as neither is tested here.
void moxcEntity::renameMatchingMaterials(const std::string& pattern, const std::string& newName) {
    for (Ogre::SubEntity* sub : m_entity->getSubEntities())
        if (ZE::matchWildcard(sub->getMaterialName(), pattern))
            sub->setMaterialName(newName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
}

void moxcEntity::setMaterialByName(const std::string& name) {
    // An unknown name leaves the present materials in place.
    if (m_entity == nullptr || !materialExists(name)) return;
    m_entity->setMaterialName(name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
}

void moxcEntity::setSubMaterialByName(unsigned int index, const std::string& name) {
    if (index >= getNumSubEntities() || !materialExists(name)) return;
    m_entity->getSubEntity(index)->setMaterialName(name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
}

void moxcEntity::replaceMaterialByName(const std::string& pattern, const std::string& newName) {
    if (m_entity != nullptr && materialExists(newName)) renameMatchingMaterials(pattern, newName);
}

// The array must hold four floats, which become one vector set on each matching sub-entity. An
// earlier value at the same index is replaced.
void moxcEntity::setCustomShaderParameter(const std::string& pattern, unsigned int index, const float values[4]) {
    if (m_entity == nullptr) return;
    const Ogre::Vector4 parameter(values[0], values[1], values[2], values[3]);
    for (Ogre::SubEntity* sub : m_entity->getSubEntities())
        if (ZE::matchWildcard(sub->getMaterialName(), pattern)) sub->setCustomParameter(index, parameter);
}

// The array is written only on a match, so callers should fill it beforehand to recognise that
// nothing was found. When several sub-entities match, each overwrites the one before, and the last
// one's values remain.
void moxcEntity::getCustomShaderParameter(const std::string& pattern, unsigned int index, float values[4]) const {
    if (m_entity == nullptr) return;
    for (Ogre::SubEntity* sub : m_entity->getSubEntities()) {
        if (!ZE::matchWildcard(sub->getMaterialName(), pattern)) continue;
        // Asked first because Ogre throws when a parameter that was never set is read. The search
        // ends here, keeping values already copied from earlier matches.
        if (!sub->hasCustomParameter(index)) {
            ZE_LOG_ERROR(moxPoolFormat("ERR_ENTITYGETCUSTOMPARAMFAILED", "%s: a sub-entity has no such custom parameter"),
                         m_name.c_str());
            return;
        }
        const Ogre::Vector4& parameter = sub->getCustomParameter(index);
        for (int component = 0; component < 4; ++component) values[component] = static_cast<float>(parameter[component]);
    }
}

}  // namespace MOX
