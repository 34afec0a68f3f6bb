// Render state of one pass: colours, blending, depth, culling, lighting.

#include <OgrePass.h>

#include "src/Objects/moxMaterial.h"

namespace MOX {

namespace {

// The culling getters' numbering: none 0, the third engine value 2, anything else 1.
int cullingNumber(int engineValue) {
    // Ogre numbers both culling enumerations from 1, while the getters report from 0: engine value
    // 1 gives 0, 2 gives 1 and 3 gives 2. A value outside that range also lands on 1.
    if (engineValue == 1) {
        return 0;
    }
    return engineValue == 3 ? 2 : 1;
}

}  // namespace

// The pass is looked up again on each call and not kept, and a null result makes the setter do
// nothing. The other void setters below follow the same pattern.
void moxcMaterial::setDiffuse(const float& r, const float& g, const float& b, const float& a,
                              const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("SetDiffuse", pass, tech)) {
        found->setDiffuse(r, g, b, a);
    }
}

// Without the pass the four references keep what the caller put there, so give them a value before
// the call. The other getters with reference parameters behave the same way.
void moxcMaterial::getDiffuse(float& r, float& g, float& b, float& a, const std::uint16_t& pass,
                              const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("getDiffuse ", pass, tech)) {
        const Ogre::ColourValue& colour = found->getDiffuse();
        r = colour.r;
        g = colour.g;
        b = colour.b;
        a = colour.a;
    }
}

// Same lookup and colour as the overload above, with alpha left out; getAlpha returns that
// component alone.
void moxcMaterial::getDiffuse(float& r, float& g, float& b, const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("getDiffuse ", pass, tech)) {
        const Ogre::ColourValue& colour = found->getDiffuse();
        r = colour.r;
        g = colour.g;
        b = colour.b;
    }
}

void moxcMaterial::setAmbient(const float& r, const float& g, const float& b, const std::uint16_t& pass,
                              const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("setAmbient ", pass, tech)) {
        found->setAmbient(r, g, b);
    }
}

void moxcMaterial::getAmbient(float& r, float& g, float& b, const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("getAmbient ", pass, tech)) {
        const Ogre::ColourValue& colour = found->getAmbient();
        r = colour.r;
        g = colour.g;
        b = colour.b;
    }
}

void moxcMaterial::setSpecular(const float& r, const float& g, const float& b, const float& a,
                               const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("setSpecular ", pass, tech)) {
        // The fourth component travels with the specular colour. The exponent is separate state in
        // Ogre and is reached through setShininess.
        found->setSpecular(Ogre::ColourValue(r, g, b, a));
    }
}

void moxcMaterial::getSpecular(float& r, float& g, float& b, float& a, const std::uint16_t& pass,
                               const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("getSpecular ", pass, tech)) {
        const Ogre::ColourValue& colour = found->getSpecular();
        r = colour.r;
        g = colour.g;
        b = colour.b;
        a = colour.a;
    }
}

void moxcMaterial::getSpecular(float& r, float& g, float& b, const std::uint16_t& pass,
                               const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("getSpecular ", pass, tech)) {
        const Ogre::ColourValue& colour = found->getSpecular();
        r = colour.r;
        g = colour.g;
        b = colour.b;
    }
}

void moxcMaterial::setShininess(const float& value, const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("setShininess ", pass, tech)) {
        found->setShininess(value);
    }
}

float moxcMaterial::getShininess(const std::uint16_t& pass, const std::uint16_t& tech) {
    Ogre::Pass* found = findPass("getShininess ", pass, tech);
    // A real pass can hold 0 as well, so the result alone does not tell a missing pass from a
    // shininess of 0.
    return found != nullptr ? found->getShininess() : 0.0f;
}

void moxcMaterial::setEmissive(const float& r, const float& g, const float& b, const std::uint16_t& pass,
                               const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("setEmissive ", pass, tech)) {
        // Self illumination is Ogre's other name for the emissive colour; getEmissive reads the
        // same state back.
        found->setSelfIllumination(r, g, b);
    }
}

void moxcMaterial::getEmissive(float& r, float& g, float& b, const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("getEmissive ", pass, tech)) {
        const Ogre::ColourValue& colour = found->getSelfIllumination();
        r = colour.r;
        g = colour.g;
        b = colour.b;
    }
}

// Alpha has no store of its own: it is the fourth component of the diffuse colour, so a later
// setDiffuse replaces it. Unlike the void setters this one reports its result, 0 on success and
// passFailureCode() without a pass.
int moxcMaterial::setAlpha(const double& alpha, const std::uint16_t& pass, const std::uint16_t& tech) {
    Ogre::Pass* found = findPass("setAlpha ", pass, tech);
    if (found == nullptr) {
        return passFailureCode();
    }
    // Ogre takes all four diffuse components at once, so red, green and blue are read first and
    // written back as they were: diffuse (0.2, 0.4, 0.6, 1) with alpha 0.5 becomes (0.2, 0.4, 0.6,
    // 0.5). The blending state stays as it is, so this alone does not make an opaque pass blend.
    const Ogre::ColourValue colour = found->getDiffuse();
    found->setDiffuse(colour.r, colour.g, colour.b, static_cast<float>(alpha));
    return 0;
}

float moxcMaterial::getAlpha(const std::uint16_t& pass, const std::uint16_t& tech) {
    Ogre::Pass* found = findPass("getAlpha ", pass, tech);
    // Zero stands for a missing pass as well as for a fully transparent diffuse colour.
    return found != nullptr ? found->getDiffuse().a : 0.0f;
}

int moxcMaterial::setSceneBlending(int sourceFactor, int destinationFactor, const std::uint16_t& pass,
                                   const std::uint16_t& tech) {
    Ogre::Pass* found = findPass("setSceneBlending ", pass, tech);
    if (found == nullptr) {
        return passFailureCode();
    }
    // Both numbers must be values of Ogre's SceneBlendFactor, since the casts do not check them.
    // The one pair of factors applies to colour and alpha alike.
    found->setSceneBlending(static_cast<Ogre::SceneBlendFactor>(sourceFactor),
                            static_cast<Ogre::SceneBlendFactor>(destinationFactor));
    return 0;
}

bool moxcMaterial::isTransparent(const std::uint16_t& pass, const std::uint16_t& tech) {
    Ogre::Pass* found = findPass("isTransparent ", pass, tech);
    // Ogre judges by the blending, not by the alpha value: a pass with alpha 0.5 whose blending
    // replaces the destination is still not transparent.
    return found != nullptr && found->isTransparent();
}

void moxcMaterial::setSeparateSceneBlending(const int& colourType, const int& alphaType, const std::uint16_t& pass,
                                            const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("setSeparateSceneBlending ", pass, tech)) {
        // These are SceneBlendType presets, one for colour and one for alpha, not the factors that
        // setSceneBlending takes, so numbers cannot be carried over from one method to the other.
        found->setSeparateSceneBlending(static_cast<Ogre::SceneBlendType>(colourType),
                                        static_cast<Ogre::SceneBlendType>(alphaType));
    }
}

void moxcMaterial::setDepthCheckEnabled(const bool& flag, const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("setDepthCheckEnabled ", pass, tech)) {
        found->setDepthCheckEnabled(flag);
    }
}

bool moxcMaterial::getDepthCheckEnabled(const std::uint16_t& pass, const std::uint16_t& tech) {
    Ogre::Pass* found = findPass("getDepthCheckEnabled ", pass, tech);
    // The null test must stand first, because && then skips the call. A missing pass therefore
    // reads as false, the same as a disabled check; the other bool getters work alike.
    return found != nullptr && found->getDepthCheckEnabled();
}

void moxcMaterial::setDepthWriteEnabled(const bool& flag, const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("setDepthWriteEnabled ", pass, tech)) {
        // Writing is switched apart from the check, so a pass can test against the depth buffer
        // and leave it unchanged.
        found->setDepthWriteEnabled(flag);
    }
}

bool moxcMaterial::getDepthWriteEnabled(const std::uint16_t& pass, const std::uint16_t& tech) {
    Ogre::Pass* found = findPass("getDepthWriteEnabled ", pass, tech);
    return found != nullptr && found->getDepthWriteEnabled();
}

void moxcMaterial::setDepthFunction(const int& function, const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("setDepthFunction ", pass, tech)) {
        // The number is Ogre's CompareFunction value. getDepthFunction returns the same numbering,
        // so its result for an existing pass can be passed back here.
        found->setDepthFunction(static_cast<Ogre::CompareFunction>(function));
    }
}

int moxcMaterial::getDepthFunction(const std::uint16_t& pass, const std::uint16_t& tech) {
    Ogre::Pass* found = findPass("getDepthFunction ", pass, tech);
    // The fallback 0 is itself a valid CompareFunction value, so it is no proof that the pass is
    // missing.
    return found != nullptr ? static_cast<int>(found->getDepthFunction()) : 0;
}

void moxcMaterial::setColourWriteEnabled(const bool& flag, const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("setColourWriteEnabled ", pass, tech)) {
        // With colour writes off a pass can still fill the depth buffer.
        found->setColourWriteEnabled(flag);
    }
}

bool moxcMaterial::getColourWriteEnabled(const std::uint16_t& pass, const std::uint16_t& tech) {
    Ogre::Pass* found = findPass("getColourWriteEnabled ", pass, tech);
    return found != nullptr && found->getColourWriteEnabled();
}

void moxcMaterial::setHardwareCullingMode(const int& mode, const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("setHardwareCullingMode ", pass, tech)) {
        // The mode is Ogre's own CullingMode number, 1 to 3, not the 0 to 2 that the getter
        // reports: a mode set as 3 reads back as 2.
        found->setCullingMode(static_cast<Ogre::CullingMode>(mode));
    }
}

int moxcMaterial::getHardwareCullingMode(const std::uint16_t& pass, const std::uint16_t& tech) {
    Ogre::Pass* found = findPass("getHardwareCullingMode ", pass, tech);
    // A missing pass gives 1, the same number as engine value 2.
    return found != nullptr ? cullingNumber(static_cast<int>(found->getCullingMode())) : 1;
}

void moxcMaterial::setSoftwareCullingMode(const int& mode, const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("setSoftwareCullingMode ", pass, tech)) {
        // Manual culling is done on the CPU by the scene manager and is set apart from the
        // hardware mode. The number is again the engine's own, here of ManualCullingMode.
        found->setManualCullingMode(static_cast<Ogre::ManualCullingMode>(mode));
    }
}

int moxcMaterial::getSoftwareCullingMode(const std::uint16_t& pass, const std::uint16_t& tech) {
    Ogre::Pass* found = findPass("getSoftwareCullingMode ", pass, tech);
    // The shared conversion fits because this enumeration, like the hardware one, has none at 1
    // and its two other modes at 2 and 3.
    return found != nullptr ? cullingNumber(static_cast<int>(found->getManualCullingMode())) : 1;
}

void moxcMaterial::setLightingEnabled(const bool& flag, const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("setLightingEnabled ", pass, tech)) {
        // With lighting off, fixed-function shading does not use the ambient, diffuse, specular
        // and emissive colours of the pass.
        found->setLightingEnabled(flag);
    }
}

bool moxcMaterial::getLightingEnabled(const std::uint16_t& pass, const std::uint16_t& tech) {
    Ogre::Pass* found = findPass("getLightingEnabled ", pass, tech);
    return found != nullptr && found->getLightingEnabled();
}

void moxcMaterial::setDepthBias(const float& constantBias, const float& slopeScaleBias, const std::uint16_t& pass,
                                const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("setDepthBias ", pass, tech)) {
        // Both parts are replaced together. To change only one, read the other with getDepthBias
        // first and pass it back.
        found->setDepthBias(constantBias, slopeScaleBias);
    }
}

void moxcMaterial::getDepthBias(float& constantBias, float& slopeScaleBias, const std::uint16_t& pass,
                                const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("getDepthBias ", pass, tech)) {
        constantBias = found->getDepthBiasConstant();
        slopeScaleBias = found->getDepthBiasSlopeScale();
    }
}

}  // namespace MOX
