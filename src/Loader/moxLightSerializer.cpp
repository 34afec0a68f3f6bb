/*
 * Translates a light between its XML attributes and the object on top of the loading context's
 * stack. Kinds and shadow-camera set-ups are stored as words, which two keyword tables map to
 * indices when reading and back when writing, so the order of each table has to match the engine's
 * constants. The four attribute methods pair the base class's work with one shared reader and one
 * shared writer. Reading mostly leaves the light alone where an attribute is missing, so the same
 * reader serves both loading and updating.
 */
#include "src/Loader/moxLightSerializer.h"

#include <tinyxml.h>


#include "Coeur/Base/zeString.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Objects/moxLight.h"

namespace MOX {

namespace {

// Indexed by the light kind.
const char* const kTypeKeywords[] = {"point", "spot", "directional"};
// Indexed by the shadow-camera set-up.
const char* const kShadowCameraKeywords[] = {"default", "focused", "focusedaggressive", "lispsm",
                                             "lispsmaggressive"};

// keywordIndex's answer for a text in none of the list.
const int kNoKeyword = -1;

// The index of the keyword in the list, or kNoKeyword.
template <std::size_t N>
int keywordIndex(const std::string& text, const char* const (&keywords)[N]) {
    // The comparison is exact and minds case, so a caller that accepts other spellings has to
    // lower the text first. N is taken from the array itself; in the list of kinds "spot" gives 1
    // and "area" gives kNoKeyword.
    for (std::size_t i = 0; i < N; ++i) {
        if (text == keywords[i]) return static_cast<int>(i);
    }
    return kNoKeyword;
}

// The reverse of keywordIndex. The range test keeps an index from reading outside the array: with
// three kinds, 2 gives "directional", while 3 or -1 gives null and the writer then leaves the
// attribute out.
template <std::size_t N>
const char* keywordOf(int index, const char* const (&keywords)[N]) {
    return index >= 0 && index < static_cast<int>(N) ? keywords[index] : nullptr;
}

moxcLight* currentLight(moxcLoadingContext* context) { return dynamic_cast<moxcLight*>(context->getCurrentObject()); }

}  // namespace

std::string moxcLightSerializer::getTypeName() const { return "light"; }

int moxcLightSerializer::getType() const { return MOX_CLASS_LIGHT; }

int moxcLightSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    // A refused resource leaves the light standing (flagged by the base).
    moxcObject3DSerializer::loadAttributes(element, context);
    readLightAttributes(element, context);
    return 0;
}

int moxcLightSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject3DSerializer::updateAttributes(element, context);
    readLightAttributes(element, context);
    return 0;
}

int moxcLightSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject3DSerializer::saveAttributes(element, context);
    writeLightAttributes(element, context);
    return 0;
}

int moxcLightSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    writeLightAttributes(element, context);
    moxcObject3DSerializer::saveRelativeAttributes(element, context);
    return 0;
}

void moxcLightSerializer::readLightAttributes(TiXmlElement* element, moxcLoadingContext* context) const {
    moxcLight* light = currentLight(context);
    if (light == nullptr) return;

    std::string text;
    // The kind is settled before the spot values further down, because their setters would have no
    // effect while the light is still of another kind. "SPOT" is lowered to "spot", found at index
    // 1 and set; an unknown word keeps the present kind.
    if (readTextAttribute(element, "type", text)) {
        ZE::toLowerCase(text);
        const int type = keywordIndex(text, kTypeKeywords);
        if (type >= 0) light->setType(type);
    }
    bool flag = false;
    if (readBoolAttribute(element, "enabled", flag)) {
        if (flag) {
            light->enable();
        } else {
            light->disable();
        }
    }
    // Reused for both colours; a setter runs only when its own attribute was read, so the diffuse
    // value cannot slip into the specular one.
    Ogre::Vector3 colour;
    if (readVector3Attribute(element, "diffuse", colour)) light->setDiffuseColour(colour.x, colour.y, colour.z);
    if (readVector3Attribute(element, "specular", colour)) light->setSpecularColour(colour.x, colour.y, colour.z);

    // The spot setters change nothing on other kinds.
    double value = 0.0;
    if (readRealAttribute(element, "innerspotrange", value)) light->setSpotInnerAngle(static_cast<float>(value));
    if (readRealAttribute(element, "outerspotrange", value)) light->setSpotOuterAngle(static_cast<float>(value));
    if (readRealAttribute(element, "spotfalloff", value)) light->setSpotFalloff(static_cast<float>(value));
    if (readRealAttribute(element, "powerscale", value)) light->setPowerScale(static_cast<float>(value));

    // The four numbers are range, constant, linear and quadratic, the order in which
    // writeLightAttributes formats them; reader and writer have to change together.
    double attenuation[4];
    if (readVector4Attribute(element, "attenuation", attenuation)) {
        light->setAttenuation(static_cast<float>(attenuation[0]), static_cast<float>(attenuation[1]),
                              static_cast<float>(attenuation[2]), static_cast<float>(attenuation[3]));
    }
    if (readBoolAttribute(element, "castshadows", flag)) light->setCastShadows(flag);

    // The one attribute whose absence is applied: the default set-up.
    if (readTextAttribute(element, "shadowcamerasetup", text)) {
        // Unlike the kind, this text is compared as written: "focused" gives 1, while "Focused"
        // matches nothing and keeps the present set-up.
        const int setup = keywordIndex(text, kShadowCameraKeywords);
        if (setup >= 0) light->setShadowCameraSetup(setup);
    } else {
        // Updates come through here too, so an update element without this attribute puts the
        // light back to the default set-up.
        light->setShadowCameraSetup(MOX_SCS_DEFAULT);
    }
}

void moxcLightSerializer::writeLightAttributes(TiXmlElement* element, moxcLoadingContext* context) const {
    const moxcLight* light = currentLight(context);
    if (light == nullptr) return;

    if (const char* keyword = keywordOf(light->getType(), kTypeKeywords)) element->SetAttribute("type", keyword);
    writeBoolAttribute(element, "enabled", light->isEnabled());
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    // The getter fills the three floats by reference, so they are formatted before the specular
    // call below overwrites them.
    light->getDiffuseColour(red, green, blue);
    element->SetAttribute("diffuse", formatVector3(Ogre::Vector3(red, green, blue)).c_str());
    light->getSpecularColour(red, green, blue);
    element->SetAttribute("specular", formatVector3(Ogre::Vector3(red, green, blue)).c_str());
    // Written for spot lights alone, in line with the reader, where these values have an effect on
    // no other kind.
    if (light->getType() == MOX_LIGHT_SPOT) {
        writeRealAttribute(element, "innerspotrange", light->getSpotInnerAngle());
        writeRealAttribute(element, "outerspotrange", light->getSpotOuterAngle());
        writeRealAttribute(element, "spotfalloff", light->getSpotFalloff());
    }
    writeRealAttribute(element, "powerscale", light->getPowerScale());
    float range = 0.0f;
    float constant = 0.0f;
    float linear = 0.0f;
    float quadratic = 0.0f;
    light->getAttenuation(range, constant, linear, quadratic);
    element->SetAttribute("attenuation", formatVector4(range, constant, linear, quadratic).c_str());
    writeBoolAttribute(element, "castshadows", light->getCastShadows());
    if (const char* keyword = keywordOf(light->getShadowCameraSetup(), kShadowCameraKeywords)) {
        element->SetAttribute("shadowcamerasetup", keyword);
    }
}

}  // namespace MOX
