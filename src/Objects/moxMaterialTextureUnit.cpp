// Texture units of one pass: the texture shown, coordinates, transform and
// its animations, alpha operation and filtering.

#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <string>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxVideoTexture.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

// setTexture's failures other than a bad index: a warning and ZE_NOT_INITIALIZED.
int warnTexture(const std::string& text) {
    // The text goes in as an argument of "%s", so a percent sign in a material or texture name is
    // printed as it is and not read as a format code.
    ZE_LOG_WARNING("%s", text.c_str());
    return ZE::ZE_NOT_INITIALIZED;
}

}  // namespace

// Walks from technique to pass to unit, then acts on the unit index. Below the unit count it
// retargets that unit, or removes it when the texture is null; equal to the count it appends a
// unit; above the count it refuses. Bad technique and pass indexes give ZE_FAILED through
// logFailure, the other failures go through warnTexture, and success is 0.
int moxcMaterial::setTexture(moxcTexture* texture, const std::uint16_t& unit, const std::uint16_t& pass,
                             const std::uint16_t& tech) {
    if (!m_material) {
        return warnTexture(getName() + " material is not correctly initialized");
    }
    const std::string name = m_material->getName();
    // The range is tested before getTechnique, which expects a valid index. The pass index gets
    // the same treatment below.
    if (tech >= m_material->getNumTechniques()) {
        logFailure("ERR_MATERIALINVALIDTECHNIQUEINDEX", "setTexture ");
        return ZE::ZE_FAILED;
    }
    Ogre::Technique* technique = m_material->getTechnique(tech);
    if (technique == nullptr) {
        return warnTexture(name + " material is not correctly initialized (no valid technique)");
    }
    if (pass >= technique->getNumPasses()) {
        logFailure("ERR_MATERIALINVALIDPASSINDEX", "setTexture ");
        return ZE::ZE_FAILED;
    }
    Ogre::Pass* found = technique->getPass(pass);
    if (found == nullptr) {
        return warnTexture(name + " material is not correctly initialized (no valid pass)");
    }
    // This runs before the unit index is looked at and with whatever texture was given, null
    // included.
    chooseYuvProgram(found, texture);
    auto* video = dynamic_cast<moxcVideoTexture*>(texture);
    const moxcModule* scene = m_context != nullptr ? m_context->getCurrentScene() : nullptr;
    // Texture names are read from the engine texture, so both its creation and the pointer are
    // checked here. The flag is also false for a null texture, which the branches below handle
    // before they consult it.
    const bool hasEngineTexture = texture != nullptr && texture->isCreated() && texture->getOgreTexture();
    const unsigned short count = found->getNumTextureUnitStates();
    if (unit < count) {
        Ogre::TextureUnitState* state = found->getTextureUnitState(unit);
        if (state == nullptr) {
            return warnTexture(name + " material has no valid texture unit ");
        }
        if (texture == nullptr) {
            // The video bookkeeping is told first, while the state still exists:
            // removeTextureUnitState destroys it. Later units then move down by one, so after unit
            // 1 is removed the old unit 2 answers to index 1.
            forgetVideoTextureUnit(scene, state);
            found->removeTextureUnitState(unit);
            return 0;
        }
        if (!hasEngineTexture) {
            return warnTexture("texture " + texture->getName() + " is not initialized, cannot be applied to material " +
                               name);
        }
        state->setTextureName(texture->getOgreTexture()->getName(), Ogre::TEX_TYPE_2D);
        // An existing unit may have shown a video before. A new video registers the unit with
        // itself, while an ordinary texture makes the earlier registration be dropped.
        if (video != nullptr)
            video->addTextureUnit(state);
        else
            forgetVideoTextureUnit(scene, state);
        return 0;
    }
    if (texture == nullptr) {
        return warnTexture(name + " will not create new texture unit for NULL texture");
    }
    // Units can only be added right after the last one. With two units in the pass, indexes 0 and
    // 1 reuse a unit, 2 creates one, and 3 ends here because it would leave a gap.
    if (unit > count) {
        return warnTexture("cannot add a texture unit for " + name + " material");
    }
    Ogre::TextureUnitState* state = found->createTextureUnitState();
    if (state == nullptr) {
        return warnTexture("Cannot add a new texture unit to " + name + " material");
    }
    if (!hasEngineTexture) {
        return warnTexture("texture is not initialized, cannot be applied to material " + name);
    }
    state->setTextureName(texture->getOgreTexture()->getName(), Ogre::TEX_TYPE_2D);
    // A freshly created unit has no earlier video registration, so unlike the reuse branch there
    // is nothing to forget for a plain texture.
    if (video != nullptr) video->addTextureUnit(state);
    return 0;
}

// The filter number is cast straight to Ogre's TextureFilterOptions, so callers must pass one of
// that enum's values. The unit is a signed int, unlike in the other setters, because a negative
// value has a meaning here.
void moxcMaterial::setTextureFiltering(int filter, const int& unit, const std::uint16_t& pass,
                                       const std::uint16_t& tech) {
    Ogre::Pass* found = findPass("setTextureFiltering ", pass, tech);
    if (found == nullptr) {
        return;
    }
    const auto options = static_cast<Ogre::TextureFilterOptions>(filter);
    // A negative unit addresses the whole pass: Ogre applies the option to the units the pass has
    // at that moment, so units added later are not affected.
    if (unit < 0) {
        found->setTextureFiltering(options);
        return;
    }
    // The count is compared before the narrowing cast, so an index too large for an unsigned short
    // cannot wrap round to an existing unit. An index past the end becomes null and is logged
    // below.
    Ogre::TextureUnitState* state =
        unit < found->getNumTextureUnitStates() ? found->getTextureUnitState(static_cast<unsigned short>(unit))
                                                : nullptr;
    if (state == nullptr) {
        logFailure("ERR_MATERIALNOTUS", "setTextureFiltering");
        return;
    }
    state->setTextureFiltering(options);
}

// The set must be zero or more, since the cast to unsigned would turn -1 into a huge index. When
// findUnit gives null nothing changes.
void moxcMaterial::setTextureCoordSet(const int& set, const std::uint16_t& unit, const unsigned int& pass,
                                      const unsigned int& tech) {
    if (Ogre::TextureUnitState* state = findUnit("setTextureCoordSet ", unit, pass, tech)) {
        state->setTextureCoordSet(static_cast<unsigned int>(set));
    }
}

// Returns 0 when the unit is not found. That is also a valid coordinate set, so the result alone
// does not tell the two cases apart.
unsigned int moxcMaterial::getTextureCoordSet(const std::uint16_t& unit, const unsigned int& pass,
                                              const unsigned int& tech) {
    Ogre::TextureUnitState* state = findUnit("getTextureCoordSet ", unit, pass, tech);
    return state != nullptr ? state->getTextureCoordSet() : 0u;
}

// Recompiles the material when the current scene uses a shadow technique other than 0, and does
// nothing without a context or scene. The scroll setters call it after changing the unit, so the
// compile works from the new offsets. It uses m_material unchecked, which is why they call it only
// once findUnit has returned a unit.
void moxcMaterial::recompileForShadows() {
    moxcScene* scene = m_context != nullptr ? m_context->getCurrentScene() : nullptr;
    if (scene != nullptr && scene->getShadowTechnique() != 0) {
        m_material->compile(true);
    }
}

// Sets both offsets with a single recompile, where calling the U and V setters in turn would
// recompile twice in a scene with shadows.
void moxcMaterial::setTextureScroll(const float& u, const float& v, const std::uint16_t& unit,
                                    const unsigned int& pass, const unsigned int& tech) {
    if (Ogre::TextureUnitState* state = findUnit("setTextureScroll ", unit, pass, tech)) {
        state->setTextureScroll(u, v);
        recompileForShadows();
    }
}

void moxcMaterial::setTextureUScroll(const float& u, const std::uint16_t& unit, const unsigned int& pass,
                                     const unsigned int& tech) {
    if (Ogre::TextureUnitState* state = findUnit("setTextureUScroll ", unit, pass, tech)) {
        state->setTextureUScroll(u);
        recompileForShadows();
    }
}

void moxcMaterial::setTextureVScroll(const float& v, const std::uint16_t& unit, const unsigned int& pass,
                                     const unsigned int& tech) {
    if (Ogre::TextureUnitState* state = findUnit("setTextureVScroll ", unit, pass, tech)) {
        state->setTextureVScroll(v);
        recompileForShadows();
    }
}

// A unit that is not found reads as 0, the same as a unit that has no offset.
float moxcMaterial::getTextureUScroll(const std::uint16_t& unit, const unsigned int& pass,
                                      const unsigned int& tech) {
    Ogre::TextureUnitState* state = findUnit("getTextureUScroll ", unit, pass, tech);
    return state != nullptr ? state->getTextureUScroll() : 0.0f;
}

float moxcMaterial::getTextureVScroll(const std::uint16_t& unit, const unsigned int& pass,
                                      const unsigned int& tech) {
    Ogre::TextureUnitState* state = findUnit("getTextureVScroll ", unit, pass, tech);
    return state != nullptr ? state->getTextureVScroll() : 0.0f;
}

void moxcMaterial::setTextureUScale(const float& value, const std::uint16_t& unit, const unsigned int& pass,
                                    const unsigned int& tech) {
    if (Ogre::TextureUnitState* state = findUnit("setTextureUScale ", unit, pass, tech)) {
        state->setTextureUScale(value);
    }
}

void moxcMaterial::setTextureVScale(const float& value, const std::uint16_t& unit, const unsigned int& pass,
                                    const unsigned int& tech) {
    if (Ogre::TextureUnitState* state = findUnit("setTextureVScale ", unit, pass, tech)) {
        state->setTextureVScale(value);
    }
}

void moxcMaterial::setTextureScale(const float& u, const float& v, const std::uint16_t& unit,
                                   const unsigned int& pass, const unsigned int& tech) {
    if (Ogre::TextureUnitState* state = findUnit("setTextureScale ", unit, pass, tech)) {
        state->setTextureScale(u, v);
    }
}

// A unit that is not found gives 0 rather than the neutral factor 1, so 0 can be taken as a failed
// lookup.
float moxcMaterial::getTextureUScale(const std::uint16_t& unit, const unsigned int& pass,
                                     const unsigned int& tech) {
    Ogre::TextureUnitState* state = findUnit("getTextureUScale ", unit, pass, tech);
    return state != nullptr ? state->getTextureUScale() : 0.0f;
}

float moxcMaterial::getTextureVScale(const std::uint16_t& unit, const unsigned int& pass,
                                     const unsigned int& tech) {
    Ogre::TextureUnitState* state = findUnit("getTextureVScale ", unit, pass, tech);
    return state != nullptr ? state->getTextureVScale() : 0.0f;
}

void moxcMaterial::setTextureRotate(const float& angle, const std::uint16_t& unit, const unsigned int& pass,
                                    const unsigned int& tech) {
    if (Ogre::TextureUnitState* state = findUnit("setTextureRotate ", unit, pass, tech)) {
        state->setTextureRotate(Ogre::Radian(angle));
    }
}

float moxcMaterial::getTextureRotate(const std::uint16_t& unit, const unsigned int& pass,
                                     const unsigned int& tech) {
    Ogre::TextureUnitState* state = findUnit("getTextureRotate ", unit, pass, tech);
    return state != nullptr ? Ogre::Math::RadiansToAngleUnits(state->getTextureRotate().valueRadians()) : 0.0f;
}

// Ogre replaces the scroll effects already on the unit rather than adding to them, so repeated
// calls do not pile up. Passing 0 for both speeds stops the scrolling.
void moxcMaterial::setTextureScrollAnimation(const float& uSpeed, const float& vSpeed, const std::uint16_t& unit,
                                             const unsigned int& pass, const unsigned int& tech) {
    if (Ogre::TextureUnitState* state = findUnit("setTextureScrollAnimation ", unit, pass, tech)) {
        state->setScrollAnimation(uSpeed, vSpeed);
    }
}

// Speed counts full turns per second, so 0.25 takes four seconds for one turn. A new call replaces
// the earlier rotation, and 0 ends it.
void moxcMaterial::setTextureRotateAnimation(const float& speed, const std::uint16_t& unit,
                                             const unsigned int& pass, const unsigned int& tech) {
    if (Ogre::TextureUnitState* state = findUnit("setTextureRotateAnimation ", unit, pass, tech)) {
        state->setRotateAnimation(speed);
    }
}

// The three integers are cast to Ogre's enums unchecked and must be values of those enums. Ogre
// uses argument1 and argument2 only where the matching source is the manual one, and manualBlend
// only with the manual blend operation; otherwise they have no effect.
void moxcMaterial::setTextureAlphaOperation(const int& operation, const int& source1, const int& source2,
                                            const float& argument1, const float& argument2,
                                            const float& manualBlend, const std::uint16_t& unit,
                                            const unsigned int& pass, const unsigned int& tech) {
    if (Ogre::TextureUnitState* state = findUnit("setTextureAlphaOperation ", unit, pass, tech)) {
        state->setAlphaOperation(static_cast<Ogre::LayerBlendOperationEx>(operation),
                                 static_cast<Ogre::LayerBlendSource>(source1),
                                 static_cast<Ogre::LayerBlendSource>(source2), argument1, argument2, manualBlend);
    }
}

}  // namespace MOX
