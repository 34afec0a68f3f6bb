#include "src/Lua/zecLuaBindingEntity.h"

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingAnimation.h"
#include "src/Lua/zecLuaBindingMaterial.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/Objects/moxAnimation.h"
#include "src/Objects/moxEntity.h"
#include "src/Objects/moxMaterial.h"

namespace MOX {

namespace {

const char kClass[] = "Entity";

// An index (a number, or a string that reads as one) or a name; a null
// Animation when there is none.
int getAnimation(zecLuaBindingEntity& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcEntity* const entity = args.caller(self.entity(), 1);
    moxcAnimation* animation;
    if (lua_isnumber(L, 1)) {
        animation = entity->getAnimation(args.nearestInteger(1));
    } else {
        const char* name = args.string(1);
        animation = entity->getAnimationByName(name);
    }
    ZE::zecLuaBinder<zecLuaBindingAnimation>::push(L, new zecLuaBindingAnimation(animation), true);
    return 1;
}

// The engine material of the bound Material at index (null for a null Material);
// an object of another class raises the binder error.
const moxcMaterial* materialArgument(const ZE::zecLuaArguments& args, int index) {
    return engineObjectArgument<moxcMaterial>(args, index);
}

int setMaterial(zecLuaBindingEntity& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcEntity* const entity = args.caller(self.entity(), 1);
    entity->setMaterial(materialArgument(args, 1));
    return 0;
}

// index, Material or material name; a negative index counts as too large.
int setSubMaterial(zecLuaBindingEntity& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcEntity* const entity = args.caller(self.entity(), 2);
    const auto index = static_cast<unsigned int>(args.nearestInteger(1));
    if (lua_isuserdata(L, 2)) {
        entity->setSubMaterial(materialArgument(args, 2), index);
    } else {
        const char* name = args.string(2);
        entity->setSubMaterialByName(index, name);
    }
    return 0;
}

int replaceMaterial(zecLuaBindingEntity& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcEntity* const entity = args.caller(self.entity(), 2);
    const moxcMaterial* oldMaterial = materialArgument(args, 1);
    const moxcMaterial* newMaterial = materialArgument(args, 2);
    entity->replaceMaterial(oldMaterial, newMaterial);
    return 0;
}

// material name, parameter index, {x [, y [, z [, w]]]}: the components up to
// the first one missing or not a number, the rest 0.
int setCustomShaderParameter(zecLuaBindingEntity& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcEntity* const entity = args.caller(self.entity(), 3);
    const char* name = args.string(1);
    const auto index = static_cast<unsigned int>(args.nearestInteger(2));
    if (!lua_istable(L, 3)) args.raiseType();
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        lua_rawgeti(L, 3, i + 1);
        const bool isNumber = lua_isnumber(L, -1) != 0;
        if (isNumber) values[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        if (!isNumber) break;
    }
    entity->setCustomShaderParameter(name, index, values);
    return 0;
}

int getCustomShaderParameter(zecLuaBindingEntity& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcEntity* const entity = args.caller(self.entity(), 2);
    const char* name = args.string(1);
    const auto index = static_cast<unsigned int>(args.nearestInteger(2));
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    entity->getCustomShaderParameter(name, index, values);
    return ZE::luaAnswer(L, values[0], values[1], values[2], values[3]);
}

// The node "materials" of the sub-entities that have a material object,
// numbered as listed; nothing when none has one.
void appendMaterials(const moxcEntity* self, std::vector<std::string>& properties) {
    properties.emplace_back("KELVRA_BEGIN_NODE");
    properties.emplace_back("materials");
    int listed = 0;
    for (unsigned int i = 0; i < self->getNumSubEntities(); ++i) {
        const moxcMaterial* material = self->getMaterial(i);
        if (material == nullptr) continue;
        appendPropertyPair(properties, ("[" + std::to_string(listed) + "]").c_str(), material->getName());
        ++listed;
    }
    if (listed == 0) {
        properties.resize(properties.size() - 2);
    } else {
        properties.emplace_back("KELVRA_END_NODE");
    }
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcEntity* self, std::vector<std::string>& properties) {
    appendPropertyPair(properties, "animationCount", std::to_string(self->getAnimationCount()));
    appendIndexedNode(properties, "animations", self->getAnimationCount(),
                      [self](int i) { return self->getAnimation(i); });
    appendPropertyPair(properties, "materialCount", std::to_string(self->getNumSubEntities()));
    appendMaterials(self, properties);
    appendBooleanPair(properties, "castShadows", self->getCastShadows());
    return 3;
}

constexpr auto kHeld = &zecLuaBindingEntity::entity;

const ZE::zecLuaMethod kMethods[] = {
    {"setMesh", luaPathCall<kHeld, &moxcEntity::setMesh>},
    ZE_LUA_ROWS(luaAnyCountGetter, kHeld, moxcEntity, getNumSubEntities),
    ZE_LUA_ROWS(luaFlagSetter, kHeld, moxcEntity, showBoundingBox),
    ZE_LUA_GETTERS(kHeld, moxcEntity, getAnimationCount),
    ZE_LUA_METHODS(getAnimation),
    ZE_LUA_CALLS(kHeld, moxcEntity, hasAnimation, playAnimation, stopAnimation),
    {"getMaterial", ZE::luaCall<kHeld, &moxcEntity::getMaterial, zecLuaBindingMaterial>},
    ZE_LUA_ROWS(luaAnyCountGetter, kHeld, moxcEntity, getMaterialCount),
    ZE_LUA_SETTERS(kHeld, moxcEntity, setCastShadows),
    ZE_LUA_METHODS(setMaterial, setSubMaterial),
    ZE_LUA_SETTERS(kHeld, moxcEntity, setMaterialByName),
    ZE_LUA_METHODS(replaceMaterial),
    ZE_LUA_SETTERS(kHeld, moxcEntity, replaceMaterialByName),
    ZE_LUA_METHODS(setCustomShaderParameter, getCustomShaderParameter),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingEntity, moxcEntity, entity, zecLuaBindingObject3D, kMethods);

}  // namespace MOX
