#pragma once

// The scenario object that shows a whole scene file under its own scene node:
// it owns the file's instance on Ogre, wraps each of the file's animations in
// an animation object played by name, answers questions about the file's
// nodes, and gives the file's entities materials by name patterns.

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <memory>
#include <string>
#include <vector>

#include "src/Objects/moxObject3D.h"

namespace ZE {
class zecOgreScenette;
}

namespace MOX {

class moxcAnimation;
class moxcMaterial;

class moxcScenette : public moxcObject3D {
public:
    explicit moxcScenette(moxcContext* context);
    ~moxcScenette() override;

    const std::string& getClassName() const override;  // "scenette"
    int getClassID() const override;                    // 21
    // Loads the scene file: 0, or ZE_FAILED (logged, no animation left) when it cannot be instanced.
    int setResource(const std::wstring& path) override;
    int getAnimationCount() const override;
    moxcAnimation* getAnimation(int index) override;
    // The named animation's result; ZE_BAD_INDEX when none has that name.
    int playAnimation(const std::string& name) override;
    int stopAnimation(const std::string& name) override;
    // Hidden, the whole instance is out of the scene graph.
    void setVisible(bool visible) override;
    void setVisibilityMask(unsigned int mask) override;
    unsigned int getVisibilityMask() const override;
    // The first animation of exactly that name, or null.
    virtual moxcAnimation* getAnimationByName(const std::string& name);

    bool hasAnimation(const std::string& name) { return getAnimationByName(name) != nullptr; }
    bool hasNode(const std::string& name) const;
    // A node's values relative to its parent node; zero vectors (the scale
    // too) and the identity for a node the file does not have.
    Ogre::Vector3 getNodePosition(const std::string& name) const;
    Ogre::Quaternion getNodeOrientation(const std::string& name) const;
    Ogre::Vector3 getNodeScale(const std::string& name) const;
    // The same in world terms.
    Ogre::Vector3 getNodeDerivedPosition(const std::string& name) const;
    Ogre::Quaternion getNodeDerivedOrientation(const std::string& name) const;
    Ogre::Vector3 getNodeDerivedScale(const std::string& name) const;
    // target: entity name or pattern, optionally ":" and a sub-entity index, a
    // sub-mesh name or pattern, or "*". A material object without an engine
    // material, or a name no material has, changes nothing.
    void setMaterial(const std::string& target, const moxcMaterial* material);
    void setMaterialByName(const std::string& target, const std::string& materialName);

    ZE::zecOgreScenette* getInstance() const { return m_instance.get(); }

private:
    void destroyAnimations();
    void buildAnimations();
    // The scene's RESET: the file's animations stop following the frames.
    int onSceneReset();
    void watchSceneReset(bool watch);

    std::unique_ptr<ZE::zecOgreScenette> m_instance;
    std::vector<moxcAnimation*> m_animations;
    unsigned int m_visibilityMask = 0xFFFFFFFFu;
};

}  // namespace MOX
