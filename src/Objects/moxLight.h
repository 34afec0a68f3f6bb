#pragma once

// The scenario object that owns one Ogre light at its scene node: its kind
// (point, spot, directional), colours, spot cone (degrees), power, attenuation,
// shadow casting and the shadow-camera set-up used for texture shadows.
// Position and direction come from the scene node.

#include "src/Objects/moxObject3D.h"

namespace Ogre {
class Light;
}

namespace MOX {

// Light kinds as the scenario files and scripts number them.
enum moxeLightType : int {
    MOX_LIGHT_POINT = 0,
    MOX_LIGHT_SPOT = 1,
    MOX_LIGHT_DIRECTIONAL = 2,
};

// Shadow-camera set-ups.
enum moxeShadowCameraSetup : int {
    MOX_SCS_DEFAULT = 0,
    MOX_SCS_FOCUSED = 1,
    MOX_SCS_FOCUSED_AGGRESSIVE = 2,
    MOX_SCS_LISPSM = 3,
    MOX_SCS_LISPSM_AGGRESSIVE = 4,
};

class moxcLight : public moxcObject3D {
public:
    explicit moxcLight(moxcContext* context);
    ~moxcLight() override;

    const std::string& getClassName() const override;  // "light"
    int getClassID() const override;                   // 19
    void create() override;
    void setVisibilityMask(unsigned int mask) override;
    unsigned int getVisibilityMask() const override;

    Ogre::Light* getOgreLight() const { return m_light; }

    void enable();
    void disable();
    bool isEnabled() const;
    void setDiffuseColour(float red, float green, float blue);
    void getDiffuseColour(float& red, float& green, float& blue) const;
    void setSpecularColour(float red, float green, float blue);
    void getSpecularColour(float& red, float& green, float& blue) const;
    // 0 point, 1 spot, 2 directional; other numbers leave the kind unchanged.
    void setType(int type);
    int getType() const;
    // The spot operations: 0 on a spot light, ZE_FAILED (nothing changed) on other kinds.
    int setSpotRange(float innerDegrees, float outerDegrees, float falloff);
    int setSpotInnerAngle(float degrees);
    int setSpotOuterAngle(float degrees);
    int setSpotFalloff(float falloff);
    // 0 unless a spot light.
    float getSpotInnerAngle() const;
    float getSpotOuterAngle() const;
    float getSpotFalloff() const;
    int setPowerScale(float power);
    float getPowerScale() const;
    int setAttenuation(float range, float constant, float linear, float quadratic);
    int getAttenuation(float& range, float& constant, float& linear, float& quadratic) const;
    void setCastShadows(bool castShadows);
    bool getCastShadows() const;
    // 0 to 4 install a set-up on the light; any other number only removes the custom one.
    void setShadowCameraSetup(int setup);
    int getShadowCameraSetup() const { return m_shadowCameraSetup; }

private:
    bool isSpot() const;

    Ogre::Light* m_light = nullptr;
    int m_shadowCameraSetup = MOX_SCS_DEFAULT;
};

}  // namespace MOX
