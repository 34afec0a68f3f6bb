/*
 * Lets Lua scripts read and change a scene light, and lists its properties as label and value
 * pairs. Most setters and the simple getters name an engine method directly in the method table; a
 * body is written here where several values are returned at once or an argument or result needs
 * its own conversion. The property listing reads the light itself and does not go through those
 * script methods.
 */
#include "src/Lua/zecLuaBindingLight.h"

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Objects/moxLight.h"

namespace MOX {

namespace {

const char kClass[] = "Light";

// Red, green and blue of one of the light's colours.
template <void (moxcLight::*Get)(float&, float&, float&) const>
int getColour(zecLuaBindingLight& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // The template argument picks the colour, so the method table uses this one body twice, for
    // diffuse and for specular.
    const moxcLight* const light = args.caller(self.light(), 0);
    float red, green, blue;
    (light->*Get)(red, green, blue);
    return ZE::luaAnswer(L, red, green, blue);
}

// Inner and outer angles (degrees) and falloff; zeros unless a spot light.
int getSpotRange(zecLuaBindingLight& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcLight* const light = args.caller(self.light(), 0);
    return ZE::luaAnswer(L, light->getSpotInnerAngle(), light->getSpotOuterAngle(), light->getSpotFalloff());
}

int getAttenuation(zecLuaBindingLight& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcLight* const light = args.caller(self.light(), 0);
    float range, constant, linear, quadratic;
    // The engine fills the four values by reference, and the script receives them in the same
    // order: range, constant, linear, quadratic.
    light->getAttenuation(range, constant, linear, quadratic);
    return ZE::luaAnswer(L, range, constant, linear, quadratic);
}

// 1 or 0, a number.
int getCastShadows(zecLuaBindingLight& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcLight* const light = args.caller(self.light(), 0);
    return ZE::luaAnswer(L, light->getCastShadows() ? 1 : 0);
}

// The set-up number read as Lua converts it to an integer: anything that is
// no number counts as 0.
int setShadowCameraSetup(zecLuaBindingLight& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcLight* const light = args.caller(self.light(), 1);
    // Lua's own conversion raises no error here: the string "2" gives 2, while nil or a table
    // gives 0.
    light->setShadowCameraSetup(static_cast<int>(lua_tointeger(L, 1)));
    return 0;
}

// A value that is neither spot nor directional is listed as LT_POINT, so a new kind of light needs
// its own case here.
const char* typeName(int type) {
    switch (type) {
        case MOX_LIGHT_SPOT:
            return "LT_SPOT";
        case MOX_LIGHT_DIRECTIONAL:
            return "LT_DIRECTIONAL";
        default:
            return "LT_POINT";
    }
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(const moxcLight* self, std::vector<std::string>& properties) {
    // Counts the pairs written for every kind of light: enabled, type, two colours, power scale,
    // four attenuation values and cast shadows. Adding or removing a pair below means changing
    // this number too.
    int pairs = 10;
    appendBooleanPair(properties, "enabled", self->isEnabled());
    appendPropertyPair(properties, "type", typeName(self->getType()));
    // Only a spot light lists its cone, so its count is 10 + 3 = 13 where other kinds return 10.
    if (self->getType() == MOX_LIGHT_SPOT) {
        appendFormattedPair(properties, "inner range", "%f", double(self->getSpotInnerAngle()));
        appendFormattedPair(properties, "outer range", "%f", double(self->getSpotOuterAngle()));
        appendFormattedPair(properties, "falloff", "%f", double(self->getSpotFalloff()));
        pairs += 3;
    }
    float red, green, blue;
    self->getDiffuseColour(red, green, blue);
    appendFormattedPair(properties, "diffuse", "%f, %f, %f", double(red), double(green), double(blue));
    // The same three variables are filled again, so the diffuse pair has to be appended before
    // this call.
    self->getSpecularColour(red, green, blue);
    appendFormattedPair(properties, "specular", "%f, %f, %f", double(red), double(green), double(blue));
    appendFormattedPair(properties, "power scale", "%f", double(self->getPowerScale()));
    float range, constant, linear, quadratic;
    self->getAttenuation(range, constant, linear, quadratic);
    appendFormattedPair(properties, "attenuation range", "%f", double(range));
    appendFormattedPair(properties, "attenuation constant", "%f", double(constant));
    appendFormattedPair(properties, "attenuation linear factor", "%f", double(linear));
    appendFormattedPair(properties, "attenuation quadratic factor", "%f", double(quadratic));
    appendBooleanPair(properties, "cast shadows", self->getCastShadows());
    return pairs;
}

constexpr auto kHeld = &zecLuaBindingLight::light;

// Script names may differ from engine names, as setDiffuse does from setDiffuseColour; the pair of
// null pointers marks the end of the table and must stay last.
const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_ACTIONS(kHeld, moxcLight, enable, disable),
    {"setDiffuse", ZE::luaSetter<kHeld, &moxcLight::setDiffuseColour>},
    {"getDiffuse", ZE::luaMethod<getColour<&moxcLight::getDiffuseColour>>},
    {"setSpecular", ZE::luaSetter<kHeld, &moxcLight::setSpecularColour>},
    {"getSpecular", ZE::luaMethod<getColour<&moxcLight::getSpecularColour>>},
    ZE_LUA_SET_GET(kHeld, moxcLight, Type),
    ZE_LUA_CALLS(kHeld, moxcLight, setSpotRange),
    ZE_LUA_METHODS(getSpotRange),
    ZE_LUA_CALLS(kHeld, moxcLight, setPowerScale),
    ZE_LUA_GETTERS(kHeld, moxcLight, getPowerScale),
    ZE_LUA_CALLS(kHeld, moxcLight, setAttenuation),
    ZE_LUA_METHODS(getAttenuation),
    ZE_LUA_SETTERS(kHeld, moxcLight, setCastShadows),
    ZE_LUA_METHODS(getCastShadows, setShadowCameraSetup),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingLight, moxcLight, light, zecLuaBindingObject3D, kMethods);

}  // namespace MOX
