/*
 * Lets scripts control a scenette: its animations, the transforms of its named nodes, its
 * materials and its bounding box. The six node queries share one template, which writes the result
 * into a vector or quaternion that the script passes in, so a script can reuse one value over many
 * calls. Each query supplies its getter and its error texts as template arguments. Methods are
 * inherited from Object3D, while the property listing nests the one of Object.
 */
#include "src/Lua/zecLuaBindingScenette.h"

#include <OgreSceneNode.h>

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingAnimation.h"
#include "src/Lua/zecLuaBindingQuaternion.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Objects/moxAnimation.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxScenette.h"

namespace MOX {

namespace {

const char kClass[] = "Scenette";

constexpr auto kHeld = &zecLuaBindingScenette::scenette;

// [flag = true]
int showBoundingBox(zecLuaBindingScenette& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcScenette* const scenette = args.caller(self.scenette(), 0, 1);
    const bool show = args.optionalBoolean(1, true);
    // A scenette without a node is skipped silently, so the script sees no error.
    if (scenette->getNode() != nullptr) scenette->getNode()->showBoundingBox(show);
    return 0;
}

// index (a number or numeric string) or name: always a new Animation, null when there is none.
int getAnimation(zecLuaBindingScenette& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScenette* const scenette = args.caller(self.scenette(), 1);
    moxcAnimation* animation;
    // The number test comes first and lua_isnumber accepts numeric text, so "2" is index 2 and an
    // animation named "2" cannot be fetched by that name here. Indexes are rounded: 1.6 also gives
    // 2.
    if (lua_isnumber(L, 1))
        animation = scenette->getAnimation(args.nearestInteger(1));
    else if (lua_type(L, 1) == LUA_TSTRING)
        animation = scenette->getAnimationByName(lua_tostring(L, 1));
    else
        return args.raiseType();
    // Two calls for one animation give two separate script objects. A null animation is wrapped as
    // well, so the script receives a binding rather than nil.
    ZE::zecLuaBinder<zecLuaBindingAnimation>::push(L, new zecLuaBindingAnimation(animation), true);
    return 1;
}

// The texts of a node query's two refusals.
struct NodeQueryTexts {
    const char* output;
    const char* name;
};

// name, out: the node's value written into out; the count, then out, then the name.
template <class Out, typename Value, Value (moxcScenette::*Get)(const std::string&) const, const NodeQueryTexts& texts>
int writeNodeValue(zecLuaBindingScenette& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // The checks run in a fixed order, so a call with both arguments wrong reports the output one.
    // The userdata test keeps plain values such as numbers away from the binding lookup.
    moxcScenette* const scenette = args.caller(self.scenette(), 2);
    Out* out = lua_isuserdata(L, 2) ? ZE::getArgumentBinding<Out>(L, 2) : nullptr;
    if (out == nullptr) return luaL_error(L, "%s", texts.output);
    // lua_isstring is also true for numbers, so 5 asks for the node named "5".
    if (!lua_isstring(L, 1)) return luaL_error(L, "%s", texts.name);
    // The script's own object is overwritten in place and nothing is returned, so a script must
    // read the result from the value it passed.
    out->assign((scenette->*Get)(lua_tostring(L, 1)));
    return 0;
}

// The texts need static storage because they are passed as template reference arguments, which
// namespace scope gives them. Scripts see them word for word.
constexpr NodeQueryTexts kPosition{"Parameter 2 of invalid type in Scenette:getNodePosition : it should be a Vector3",
                                   "Parameter 1 of invalid type in Scenette:getNodePosition"};
constexpr NodeQueryTexts kDerivedPosition{
    "Parameter 2 of invalid type in Scenette:getNodeDerivedPosition : it should be a Vector3",
    "Parameter 1 of invalid type in Scenette:getNodeDerivedPosition"};
constexpr NodeQueryTexts kOrientation{"Parameter 2 of invalid type in Scenette:getNodeOrientation",
                                      "Parameter 1 of invalid type in Scenette:getNodeOrientation"};
constexpr NodeQueryTexts kDerivedOrientation{
    "Parameter 2 of invalid type in Scenette:getNodeDerivedOrientation, it should be a vector",
    "Parameter 1 of invalid type in Scenette:getNodeDerivedOrientation, it must be a string"};
constexpr NodeQueryTexts kScale{"Parameter 2 invalid in Scenette:getNodeScale : it must be a Vector3",
                                "Parameter 1 invalid Scenette:getNodeScale : it must be a string"};
constexpr NodeQueryTexts kDerivedScale{"Parameter 2 invalid in Scenette:getNodeDerivedScale : it must be a Vector3",
                                       "Parameter 1 invalid in Scenette:getNodeDerivedScale : it must be a string"};

// Fixing the getter's return type here makes the compiler reject an orientation getter paired with
// a Vector3 output.
template <Ogre::Vector3 (moxcScenette::*Get)(const std::string&) const, const NodeQueryTexts& texts>
constexpr auto kVectorQuery = ZE::luaMethod<writeNodeValue<zecLuaBindingVector3, Ogre::Vector3, Get, texts>>;
template <Ogre::Quaternion (moxcScenette::*Get)(const std::string&) const, const NodeQueryTexts& texts>
constexpr auto kQuaternionQuery =
    ZE::luaMethod<writeNodeValue<zecLuaBindingQuaternion, Ogre::Quaternion, Get, texts>>;

// target, material (a bound material object, or its name); other values change nothing.
int setMaterial(zecLuaBindingScenette& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScenette* const scenette = args.caller(self.scenette(), 2);
    // A number passes as a target name too, since lua_isstring accepts it; nil, a boolean or a
    // table raises.
    if (!lua_isstring(L, 1)) return luaL_error(L, "Invalid parameter 1 in Scenette:setMaterial");
    const std::string target = lua_tostring(L, 1);
    if (lua_isuserdata(L, 2)) {
        auto* holder = ZE::getArgumentBinding<zecLuaBindingObject>(L, 2);
        if (holder == nullptr) return args.raiseBinder();
        // The cast gives null when the bound object is not a material or the binding is empty, and
        // setMaterial is still called with that null.
        scenette->setMaterial(target, dynamic_cast<const moxcMaterial*>(holder->object()));
    } else if (lua_isstring(L, 2)) {
        // A number is taken as a name, so 7 becomes "7". With nil, a boolean or a table neither
        // branch runs and the call ends without an error.
        scenette->setMaterialByName(target, lua_tostring(L, 2));
    }
    return 0;
}

// The own part of the property listing: the animations by index; their count.
int dumpOwnProperties(moxcScenette* self, std::vector<std::string>& properties) {
    // The lambda takes an int, so it calls the index form of getAnimation, as a script does with a
    // number.
    return appendIndexedNode(properties, "animations", self->getAnimationCount(),
                             [self](int i) { return self->getAnimation(i); });
}

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS(showBoundingBox),
    ZE_LUA_GETTERS(kHeld, moxcScenette, getAnimationCount),
    ZE_LUA_METHODS(getAnimation),
    ZE_LUA_CALLS(kHeld, moxcScenette, hasAnimation, playAnimation, stopAnimation, hasNode),
    {"getNodePosition", kVectorQuery<&moxcScenette::getNodePosition, kPosition>},
    {"getNodeOrientation", kQuaternionQuery<&moxcScenette::getNodeOrientation, kOrientation>},
    {"getNodeDerivedPosition", kVectorQuery<&moxcScenette::getNodeDerivedPosition, kDerivedPosition>},
    {"getNodeDerivedOrientation", kQuaternionQuery<&moxcScenette::getNodeDerivedOrientation, kDerivedOrientation>},
    {"getNodeScale", kVectorQuery<&moxcScenette::getNodeScale, kScale>},
    {"getNodeDerivedScale", kVectorQuery<&moxcScenette::getNodeDerivedScale, kDerivedScale>},
    ZE_LUA_METHODS(setMaterial),
    {nullptr, nullptr},
};

// The inherited animation methods are listed with the class's own, after the rest.
const char* const kHidden[] = {MOX_LUA_OBJECT_ANIMATION_METHODS, nullptr};

}  // namespace

// The class derives from Object3D, but its listing nests the Object listing.
zecLuaBindingScenette* zecLuaBindingScenette::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingScenette, moxcScenette>(L, kClass);
}
// An object of another class becomes null here, so the binding holds either a scenette or nothing.
// The unchecked cast in scenette() relies on this.
zecLuaBindingScenette::zecLuaBindingScenette(moxcObject* object)
    : zecLuaBindingObject3D(dynamic_cast<moxcScenette*>(object)) {}
moxcScenette* zecLuaBindingScenette::scenette() const { return static_cast<moxcScenette*>(object()); }
int zecLuaBindingScenette::dumpProperties(std::vector<std::string>& properties) {
    return dumpNested<zecLuaBindingObject>(*this, scenette(), kClass, properties, dumpOwnProperties);
}
// The parent given here supplies the inherited methods and is separate from the base named in
// dumpProperties; changing one does not change the other.
const ZE::zecLuaClass zecLuaBindingScenette::luaClass = {kClass, &zecLuaBindingObject3D::luaClass, kMethods, kHidden};

}  // namespace MOX
