#pragma once

// The scenario object that shows one Ogre mesh at its scene node: the mesh is
// loaded from a file by name through the scenario's resource locations, each
// animation of the mesh is wrapped in an animation object played by name, and
// the sub-entities' materials, custom shader parameters, bounding box, shadow
// casting and visibility flags are reachable here.

#include <string>
#include <vector>

#include "src/Objects/moxObject3D.h"

namespace Ogre {
class Entity;
}

namespace MOX {

class moxcAnimation;
class moxcMaterial;

class moxcEntity : public moxcObject3D {
public:
    explicit moxcEntity(moxcContext* context);
    ~moxcEntity() override;

    const std::string& getClassName() const override;  // "entity"
    int getClassID() const override;                    // 17
    // Loads the mesh: 0, or ZE_BAD_INDEX (logged, no mesh left) when Ogre cannot make it.
    int setResource(const std::wstring& path) override;
    int getAnimationCount() const override;
    moxcAnimation* getAnimation(int index) override;
    // The named animation's result; ZE_BAD_INDEX when none has that name.
    int playAnimation(const std::string& name) override;
    int stopAnimation(const std::string& name) override;
    void setVisibilityMask(unsigned int mask) override;
    unsigned int getVisibilityMask() const override;
    // The first animation of exactly that name, or null.
    virtual moxcAnimation* getAnimationByName(const std::string& name);

    int setMesh(const std::wstring& path) { return setResource(path); }
    bool hasAnimation(const std::string& name);
    unsigned int getNumSubEntities() const;
    unsigned int getMaterialCount() const { return getNumSubEntities(); }
    void showBoundingBox(bool show);
    bool getShowBoundingBox() const;
    void setCastShadows(bool cast);
    bool getCastShadows() const;
    // The current scene's material object of a sub-entity's material; null without one.
    moxcMaterial* getMaterial(unsigned int index) const;
    // Material objects without an engine material change nothing.
    void setMaterial(const moxcMaterial* material);
    void setSubMaterial(const moxcMaterial* material, unsigned int index);
    // The sub-entities whose material name matches the old material's name take the new one.
    void replaceMaterial(const moxcMaterial* oldMaterial, const moxcMaterial* newMaterial);
    // Material names are looked up in Ogre's auto-detect group; a name no
    // material has changes nothing. Patterns: '?' one character, '*' any run.
    void setMaterialByName(const std::string& name);
    void setSubMaterialByName(unsigned int index, const std::string& name);
    void replaceMaterialByName(const std::string& pattern, const std::string& newName);
    void setCustomShaderParameter(const std::string& pattern, unsigned int index, const float values[4]);
    void getCustomShaderParameter(const std::string& pattern, unsigned int index, float values[4]) const;

    Ogre::Entity* getOgreEntity() const { return m_entity; }

private:
    void destroyAnimations();
    void destroyMesh();
    void buildAnimations();
    void renameMatchingMaterials(const std::string& pattern, const std::string& newName);

    Ogre::Entity* m_entity = nullptr;
    std::vector<moxcAnimation*> m_animations;
};

}  // namespace MOX
