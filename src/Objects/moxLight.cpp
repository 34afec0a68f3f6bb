/*
 * Makes one Ogre light, hangs it on the object's scene node and passes the scenario's settings on
 * to it. The light exists only after create has found a node, so each method that touches it tests
 * for null first: setters then do nothing and getters return a fixed value or leave their output
 * arguments alone. The light kind decides more than the look, because the spot cone methods work
 * only while the engine light is a spotlight. Kinds and shadow-camera set-ups are translated
 * between the scenario's numbers and Ogre's own types here.
 */
#include "src/Objects/moxLight.h"

#include <OgreLight.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreShadowCameraSetup.h>
#include <OgreShadowCameraSetupFocused.h>
#include <OgreShadowCameraSetupLiSPSM.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/moxKeywords.h"

namespace MOX {

moxcLight::moxcLight(moxcContext* context) : moxcObject3D(context) { m_pickable = false; }

moxcLight::~moxcLight() {
    // Without a successful create there is no light to give back. Otherwise the light is taken off
    // its node before it is destroyed, so that the node keeps no pointer to a dead object.
    if (m_light == nullptr) return;
    if (m_light->getParentSceneNode() != nullptr) m_light->getParentSceneNode()->detachObject(m_light);
    // The light goes back through the scene manager that made it, since that manager owns it.
    m_light->_getManager()->destroyLight(m_light);
}

const std::string& moxcLight::getClassName() const { return KW_LIGHT; }

int moxcLight::getClassID() const { return MOX_CLASS_LIGHT; }

void moxcLight::create() {
    moxcObject3D::create();
    // The node is read only after the base class's create has run. Without one, m_light stays null
    // and the object goes on as a light without engine counterpart.
    if (m_node == nullptr) return;
    // Ogre refuses two lights of the same name in one scene manager, hence the generated unique
    // name.
    m_light = m_node->getCreator()->createLight(ZE::makeUniqueName("Kelvra/Core/Light/", ""));
    m_node->attachObject(m_light);
}

void moxcLight::setVisibilityMask(unsigned int mask) {
    if (m_light != nullptr) m_light->setVisibilityFlags(mask);
}

unsigned int moxcLight::getVisibilityMask() const {
    // Without a light the mask reads as all bits set, so a test against any group bit succeeds.
    return m_light != nullptr ? m_light->getVisibilityFlags() : 0xFFFFFFFFu;
}

void moxcLight::enable() {
    if (m_light != nullptr) m_light->setVisible(true);
}

void moxcLight::disable() {
    if (m_light != nullptr) m_light->setVisible(false);
}

bool moxcLight::isEnabled() const { return m_light != nullptr && m_light->getVisible(); }

void moxcLight::setDiffuseColour(float red, float green, float blue) {
    if (m_light != nullptr) m_light->setDiffuseColour(red, green, blue);
}

void moxcLight::getDiffuseColour(float& red, float& green, float& blue) const {
    // Without a light the three arguments keep what the caller put in them, so callers should
    // initialise them.
    if (m_light == nullptr) return;
    const Ogre::ColourValue& colour = m_light->getDiffuseColour();
    red = colour.r;
    green = colour.g;
    blue = colour.b;
}

void moxcLight::setSpecularColour(float red, float green, float blue) {
    if (m_light != nullptr) m_light->setSpecularColour(red, green, blue);
}

void moxcLight::getSpecularColour(float& red, float& green, float& blue) const {
    if (m_light == nullptr) return;
    const Ogre::ColourValue& colour = m_light->getSpecularColour();
    red = colour.r;
    green = colour.g;
    blue = colour.b;
}

void moxcLight::setType(int type) {
    if (m_light == nullptr) return;
    switch (type) {
        case MOX_LIGHT_POINT:
            m_light->setType(Ogre::Light::LT_POINT);
            break;
        case MOX_LIGHT_SPOT:
            m_light->setType(Ogre::Light::LT_SPOTLIGHT);
            break;
        case MOX_LIGHT_DIRECTIONAL:
            m_light->setType(Ogre::Light::LT_DIRECTIONAL);
            break;
        default:
            break;
    }
}

int moxcLight::getType() const {
    if (m_light == nullptr) return MOX_LIGHT_POINT;
    switch (m_light->getType()) {
        case Ogre::Light::LT_POINT:
            return MOX_LIGHT_POINT;
        case Ogre::Light::LT_SPOTLIGHT:
            return MOX_LIGHT_SPOT;
        // Any engine kind other than point or spot reads as directional.
        default:
            return MOX_LIGHT_DIRECTIONAL;
    }
}

// False also when there is no light, so the spot methods can use m_light after this one test.
bool moxcLight::isSpot() const { return m_light != nullptr && m_light->getType() == Ogre::Light::LT_SPOTLIGHT; }

// Sets the whole cone in one call; the single setters below change one value and keep the other
// two. Angles arrive in degrees and are wrapped in Ogre::Degree because Ogre works in radians
// internally.
int moxcLight::setSpotRange(float innerDegrees, float outerDegrees, float falloff) {
    if (!isSpot()) return ZE::ZE_FAILED;
    m_light->setSpotlightRange(Ogre::Degree(innerDegrees), Ogre::Degree(outerDegrees), falloff);
    return 0;
}

int moxcLight::setSpotInnerAngle(float degrees) {
    if (!isSpot()) return ZE::ZE_FAILED;
    m_light->setSpotlightInnerAngle(Ogre::Degree(degrees));
    return 0;
}

int moxcLight::setSpotOuterAngle(float degrees) {
    if (!isSpot()) return ZE::ZE_FAILED;
    m_light->setSpotlightOuterAngle(Ogre::Degree(degrees));
    return 0;
}

int moxcLight::setSpotFalloff(float falloff) {
    if (!isSpot()) return ZE::ZE_FAILED;
    m_light->setSpotlightFalloff(falloff);
    return 0;
}

float moxcLight::getSpotInnerAngle() const { return isSpot() ? m_light->getSpotlightInnerAngle().valueDegrees() : 0.0f; }

float moxcLight::getSpotOuterAngle() const { return isSpot() ? m_light->getSpotlightOuterAngle().valueDegrees() : 0.0f; }

float moxcLight::getSpotFalloff() const { return isSpot() ? m_light->getSpotlightFalloff() : 0.0f; }

// The result is 0 with or without a light, so it does not tell whether the power was stored.
int moxcLight::setPowerScale(float power) {
    if (m_light != nullptr) m_light->setPowerScale(power);
    return 0;
}

float moxcLight::getPowerScale() const { return m_light != nullptr ? m_light->getPowerScale() : 0.0f; }

int moxcLight::setAttenuation(float range, float constant, float linear, float quadratic) {
    if (m_light != nullptr) m_light->setAttenuation(range, constant, linear, quadratic);
    return 0;
}

int moxcLight::getAttenuation(float& range, float& constant, float& linear, float& quadratic) const {
    // Returns 0 here too, with the four output arguments untouched.
    if (m_light == nullptr) return 0;
    range = m_light->getAttenuationRange();
    constant = m_light->getAttenuationConstant();
    linear = m_light->getAttenuationLinear();
    quadratic = m_light->getAttenuationQuadric();
    return 0;
}

void moxcLight::setCastShadows(bool castShadows) {
    if (m_light != nullptr) m_light->setCastShadows(castShadows);
}

bool moxcLight::getCastShadows() const { return m_light != nullptr && m_light->getCastShadows(); }

void moxcLight::setShadowCameraSetup(int setup) {
    if (m_light == nullptr) return;
    // The old custom set-up is removed first, so a number without a case leaves the light on its
    // scene manager's own set-up.
    m_light->resetCustomShadowCameraSetup();
    Ogre::ShadowCameraSetupPtr installed;
    switch (setup) {
        case MOX_SCS_DEFAULT:
            // Installing Ogre's default set-up explicitly differs from having none: it overrides
            // whatever set-up the scene manager uses.
            installed = Ogre::DefaultShadowCameraSetup::create();
            break;
        case MOX_SCS_FOCUSED:
        case MOX_SCS_FOCUSED_AGGRESSIVE:
            // Both focused numbers share this case, and the comparison supplies the flag: 1 passes
            // false, 2 passes true.
            installed = Ogre::FocusedShadowCameraSetup::create(setup == MOX_SCS_FOCUSED_AGGRESSIVE);
            break;
        case MOX_SCS_LISPSM:
        case MOX_SCS_LISPSM_AGGRESSIVE: {
            auto lispsm = std::make_shared<Ogre::LiSPSMShadowCameraSetup>();
            lispsm->setUseAggressiveFocusRegion(setup == MOX_SCS_LISPSM_AGGRESSIVE);
            installed = lispsm;
            break;
        }
        default:
            break;
    }
    if (installed) m_light->setCustomShadowCameraSetup(installed);
    // The number is kept even when nothing was installed: after a call with 7 the light has no
    // custom set-up and getShadowCameraSetup returns 7.
    m_shadowCameraSetup = setup;
}

}  // namespace MOX
