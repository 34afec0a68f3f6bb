#include "src/Lua/zecLuaBindingMaterial.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxObject3D.h"
#include "src/Objects/moxTexture.h"

namespace MOX {

namespace {

const char kClass[] = "Material";

using Pass16 = const std::uint16_t&;

template <class P>
constexpr bool kIsIndex =
    std::is_same_v<std::decay_t<P>, std::uint16_t> || std::is_same_v<std::decay_t<P>, unsigned int>;

// An argument read for a parameter of type P of an engine operation: a
// trailing index, cut to the parameter's width (16 bits, or 32 bits unsigned
// where the operation compares indices that way), is 0 when absent; other
// values are read as luaCall reads them.
template <class P>
auto readPassArgument(const ZE::zecLuaArguments& args, int index) {
    using V = std::decay_t<P>;
    if constexpr (kIsIndex<P>) {
        return args.has(index) ? static_cast<V>(args.nearestInteger(index)) : V{0};
    } else {
        return ZE::luaBinderDetail::readArgument<P>(args, index);
    }
}

// An optional pass or technique index of 16 bits (-1 is 65535, 65536 is 0).
std::uint16_t index16(const ZE::zecLuaArguments& args, int index) {
    return readPassArgument<std::uint16_t>(args, index);
}

template <auto F>
using Parameters = typename ZE::luaBinderDetail::Member<decltype(F)>::Parameters;

template <class Tuple, std::size_t... I>
constexpr int valueCount(std::index_sequence<I...>) {
    return (0 + ... + (kIsIndex<std::tuple_element_t<I, Tuple>> ? 0 : 1));
}

// The number of F's parameters that are values, not trailing indices.
template <auto F>
constexpr int kValues = valueCount<Parameters<F>>(std::make_index_sequence<std::tuple_size_v<Parameters<F>>>());

template <auto F, std::size_t... I>
decltype(auto) callPass(moxcMaterial* material, [[maybe_unused]] const ZE::zecLuaArguments& args,
                        std::index_sequence<I...>) {
    // Every argument is read (and may raise) before the call.
    const std::tuple<decltype(readPassArgument<std::tuple_element_t<I, Parameters<F>>>(args, 1))...> values{
        readPassArgument<std::tuple_element_t<I, Parameters<F>>>(args, int(I) + 1)...};
    return (material->*F)(std::get<I>(values)...);
}

// The body of a method handing its arguments to the engine operation F: its
// values (the first Least of them required) and then its optional indices;
// F's result, if any.
template <auto F, int Least = kValues<F>>
int passCall(zecLuaBindingMaterial& self, lua_State* L, const ZE::zecLuaArguments& args) {
    constexpr int most = static_cast<int>(std::tuple_size_v<Parameters<F>>);
    moxcMaterial* const material = args.caller(self.material(), Least, most);
    using Result = typename ZE::luaBinderDetail::Member<decltype(F)>::Result;
    if constexpr (std::is_void_v<Result>) {
        callPass<F>(material, args, std::make_index_sequence<most>());
        return 0;
    } else {
        ZE::luaBinderDetail::pushValue(L, callPass<F>(material, args, std::make_index_sequence<most>()));
        return 1;
    }
}

// Body, with its errors naming the method Name.
template <auto Body, const char* Name>
int renamed(zecLuaBindingMaterial& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const ZE::zecLuaArguments named(L, args.className(), Name);
    return Body(self, L, named);
}

const char kScrollAnimation[] = "setScrollAnimation";
const char kRotateAnimation[] = "setRotateAnimation";

// r, g, b [, a = 1 [, pass, technique]]
template <void (moxcMaterial::*Set)(const float&, const float&, const float&, const float&, Pass16, Pass16)>
int setColourAlpha(zecLuaBindingMaterial& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcMaterial* const material = args.caller(self.material(), 3, 6);
    const std::array<float, 4> colour = args.colour(1);
    (material->*Set)(colour[0], colour[1], colour[2], colour[3], index16(args, 5), index16(args, 6));
    return 0;
}

// [pass, technique]: r, g, b, a (zeros for a pass that does not exist).
template <void (moxcMaterial::*Get)(float&, float&, float&, float&, Pass16, Pass16)>
int getColourAlpha(zecLuaBindingMaterial& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcMaterial* const material = args.caller(self.material(), 0, 2);
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;
    (material->*Get)(red, green, blue, alpha, index16(args, 1), index16(args, 2));
    return ZE::luaAnswer(L, red, green, blue, alpha);
}

// [pass, technique]: r, g, b.
template <void (moxcMaterial::*Get)(float&, float&, float&, Pass16, Pass16)>
int getColour(zecLuaBindingMaterial& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcMaterial* const material = args.caller(self.material(), 0, 2);
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    (material->*Get)(red, green, blue, index16(args, 1), index16(args, 2));
    return ZE::luaAnswer(L, red, green, blue);
}

// No argument, or pass and technique (more are ignored); one alone is refused.
int getAlpha(zecLuaBindingMaterial& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcMaterial* const material = args.caller(self.material());
    if (args.count() == 1) args.raiseCount();
    const std::uint16_t pass = index16(args, 1);
    const std::uint16_t tech = index16(args, 2);
    return ZE::luaAnswer(L, material->getAlpha(pass, tech));
}

// Scripts number the culling modes from 0; Ogre, whose numbers the engine
// takes, from 1.
template <void (moxcMaterial::*Set)(const int&, Pass16, Pass16)>
int setCulling(zecLuaBindingMaterial& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcMaterial* const material = args.caller(self.material(), 1, 3);
    const int mode = static_cast<int>(std::min<long long>(args.nearestInteger(1) + 1LL, INT_MAX));
    (material->*Set)(mode, index16(args, 2), index16(args, 3));
    return 0;
}

// texture or nil [, unit, pass, technique]: the texture argument is required.
int setTexture(zecLuaBindingMaterial& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcMaterial* const material = args.caller(self.material());
    if (args.count() == 0) args.raiseType();
    args.expectCount(1, 4);
    moxcTexture* texture = lua_isnil(L, 1) ? nullptr : engineObjectArgument<moxcTexture>(args, 1);
    // The unit is compared as a 32-bit value: one beyond 16 bits names no unit.
    const int unit = args.has(2) ? args.nearestInteger(2) : 0;
    const std::uint16_t unit16 = unit < 0 || unit > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(unit);
    const std::uint16_t pass = index16(args, 3);
    const std::uint16_t tech = index16(args, 4);
    return ZE::luaAnswer(L, material->setTexture(texture, unit16, pass, tech));
}

// operation [, source1 = texture [, source2 = current [, argument1 = 1 [,
// argument2 = 1 [, manual blend = 0 [, unit, pass, technique]]]]]]
int setTextureAlphaOperation(zecLuaBindingMaterial& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcMaterial* const material = args.caller(self.material(), 1, 9);
    const int operation = args.nearestInteger(1);
    const int source1 = args.has(2) ? args.nearestInteger(2) : 1;
    const int source2 = args.has(3) ? args.nearestInteger(3) : 0;
    const auto argument1 = static_cast<float>(args.optionalNumber(4, 1.0));
    const auto argument2 = static_cast<float>(args.optionalNumber(5, 1.0));
    const auto manual = static_cast<float>(args.optionalNumber(6, 0.0));
    const auto unit = readPassArgument<std::uint16_t>(args, 7);
    const auto pass = readPassArgument<unsigned int>(args, 8);
    const auto tech = readPassArgument<unsigned int>(args, 9);
    material->setTextureAlphaOperation(operation, source1, source2, argument1, argument2, manual, unit, pass, tech);
    return 0;
}

// filter [, unit = every unit, pass, technique]: a unit whose 16-bit value is
// negative stands for every unit of the pass.
int setTextureFiltering(zecLuaBindingMaterial& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcMaterial* const material = args.caller(self.material(), 1, 4);
    const int filter = args.nearestInteger(1);
    const int unit = args.has(2) ? static_cast<std::int16_t>(args.nearestInteger(2)) : -1;
    material->setTextureFiltering(filter, unit, index16(args, 3), index16(args, 4));
    return 0;
}

// name [, reset = true [, pass, technique]]
template <void (moxcMaterial::*Set)(const std::string&, bool, const unsigned int&, const unsigned int&)>
int setProgram(zecLuaBindingMaterial& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcMaterial* const material = args.caller(self.material(), 1, 4);
    const char* name = args.string(1);
    const bool reset = args.optionalBoolean(2, true);
    const auto pass = readPassArgument<unsigned int>(args, 3);
    const auto tech = readPassArgument<unsigned int>(args, 4);
    (material->*Set)(name, reset, pass, tech);
    return 0;
}

// Reads list[1], list[2], ... (metamethods included) up to the first element
// that is no number, into a block of numbers that Lua owns, left on the top
// of the stack (an error raised while reading leaves nothing to free); their count.
int readNumberList(lua_State* L, int list, const lua_Number** numbers) {
    int room = 16;
    auto* block = static_cast<lua_Number*>(lua_newuserdata(L, sizeof(lua_Number) * room));
    int count = 0;
    for (lua_Integer i = 1;; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, list);
        const bool isNumber = lua_isnumber(L, -1) != 0;
        const lua_Number value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        if (!isNumber) break;
        if (count == room) {
            room *= 2;
            auto* grown = static_cast<lua_Number*>(lua_newuserdata(L, sizeof(lua_Number) * room));
            std::copy(block, block + count, grown);
            lua_remove(L, -2);
            block = grown;
        }
        block[count++] = value;
    }
    *numbers = block;
    return count;
}

// The value type T of a program parameter's setter or getter, and the engine
// class E of a parameter's source.
template <class F>
struct ParameterOf;
template <class T>
struct ParameterOf<void (moxcMaterial::*)(const std::string&, const std::vector<T>&, Pass16, Pass16)> {
    using type = T;
};
template <class T>
struct ParameterOf<void (moxcMaterial::*)(const std::string&, std::vector<T>&, Pass16, Pass16)> {
    using type = T;
};
template <class E>
struct ParameterOf<void (moxcMaterial::*)(const std::string&, E*, const unsigned int&, const unsigned int&)> {
    using type = E;
};

// name, {values...} [, pass, technique]: floats, or the nearest integers.
template <auto Set>
int setProgramParameter(zecLuaBindingMaterial& self, lua_State* L, const ZE::zecLuaArguments& args) {
    using T = typename ParameterOf<decltype(Set)>::type;
    moxcMaterial* const material = args.caller(self.material(), 2, 4);
    const char* name = args.string(1);
    if (!lua_istable(L, 2)) args.raiseType();
    // The indices first: the list's block goes on the stack above the arguments.
    const std::uint16_t pass = index16(args, 3);
    const std::uint16_t tech = index16(args, 4);
    const lua_Number* numbers = nullptr;
    const int count = readNumberList(L, 2, &numbers);
    std::vector<T> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if constexpr (std::is_same_v<T, int>) {
            values[std::size_t(i)] = ZE::nearestLuaInteger(numbers[i]);
        } else {
            values[std::size_t(i)] = static_cast<T>(numbers[i]);
        }
    }
    (material->*Set)(name, values, pass, tech);
    return 0;
}

// name [, pass, technique]: four numbers per element of the constant.
template <auto Get>
int getProgramParameter(zecLuaBindingMaterial& self, lua_State* L, const ZE::zecLuaArguments& args) {
    using T = typename ParameterOf<decltype(Get)>::type;
    moxcMaterial* const material = args.caller(self.material(), 1, 3);
    const char* name = args.string(1);
    const std::uint16_t pass = index16(args, 2);
    const std::uint16_t tech = index16(args, 3);
    int pushed = 0;
    bool room = true;
    {
        std::vector<T> values;
        (material->*Get)(name, values, pass, tech);
        room = values.size() < std::size_t(INT_MAX) && lua_checkstack(L, static_cast<int>(values.size()));
        if (room) {
            for (T value : values) lua_pushnumber(L, static_cast<lua_Number>(value));
            pushed = static_cast<int>(values.size());
        }
    }
    if (!room) return luaL_error(L, "stack overflow (too many results)");
    return pushed;
}

// source (a Camera or an Object3D), name [, pass, technique]
template <auto Bind>
int bindParameter(zecLuaBindingMaterial& self, lua_State*, const ZE::zecLuaArguments& args) {
    using E = typename ParameterOf<decltype(Bind)>::type;
    moxcMaterial* const material = args.caller(self.material(), 2, 4);
    E* source = engineObjectArgument<E>(args, 1);
    const char* name = args.string(2);
    const auto pass = readPassArgument<unsigned int>(args, 3);
    const auto tech = readPassArgument<unsigned int>(args, 4);
    (material->*Bind)(name, source, pass, tech);
    return 0;
}

// ---------------------------------------------------------------------------
// The property listing

const char* const kCompareNames[] = {"ZE_CF_ALWAYS_FAIL", "ZE_CF_ALWAYS_PASS",   "ZE_CF_LESS",
                                     "ZE_CF_LESS_EQUAL",  "ZE_CF_EQUAL",         "ZE_CF_NOT_EQUAL",
                                     "ZE_CF_GREATER_EQUAL", "ZE_CF_GREATER"};
const char* const kHardwareCullingNames[] = {"ZE_HW_CULL_NONE", "ZE_HW_CULL_CLOCKWISE", "ZE_HW_CULL_ANTICLOCKWISE"};
const char* const kSoftwareCullingNames[] = {"ZE_SW_CULL_NONE", "ZE_SW_CULL_BACK", "ZE_SW_CULL_FRONT"};

// The pair of an enumeration's label and the name of its value; nothing for a
// value without a name. The count of pairs.
template <std::size_t N>
int appendNamedPair(std::vector<std::string>& properties, const char* label, int value,
                    const char* const (&names)[N]) {
    if (value < 0 || value >= static_cast<int>(N)) return 0;
    appendPropertyPair(properties, label, names[value]);
    return 1;
}

void appendColourPair(std::vector<std::string>& properties, const char* label, float red, float green, float blue) {
    appendFormattedPair(properties, label, "%f, %f, %f", double(red), double(green), double(blue));
}

// The sixteen pairs of one pass (fewer for enumeration values without a name); their count.
int appendPass(moxcMaterial* self, std::uint16_t pass, std::uint16_t tech, std::vector<std::string>& properties) {
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    self->getDiffuse(red, green, blue, pass, tech);
    appendColourPair(properties, "diffuse", red, green, blue);
    self->getSpecular(red, green, blue, pass, tech);
    appendColourPair(properties, "specular", red, green, blue);
    appendFormattedPair(properties, "shininess", "%f", double(self->getShininess(pass, tech)));
    self->getAmbient(red, green, blue, pass, tech);
    appendColourPair(properties, "ambient", red, green, blue);
    self->getEmissive(red, green, blue, pass, tech);
    appendColourPair(properties, "emissive", red, green, blue);
    appendFormattedPair(properties, "alpha", "%f", double(self->getAlpha(pass, tech)));
    appendBooleanPair(properties, "transparency", self->isTransparent(pass, tech));
    appendBooleanPair(properties, "depth check", self->getDepthCheckEnabled(pass, tech));
    appendBooleanPair(properties, "depth write", self->getDepthWriteEnabled(pass, tech));
    int pairs = 13;
    pairs += appendNamedPair(properties, "depth function", self->getDepthFunction(pass, tech), kCompareNames);
    appendBooleanPair(properties, "color write enabled", self->getColourWriteEnabled(pass, tech));
    pairs += appendNamedPair(properties, "hardware culling", self->getHardwareCullingMode(pass, tech),
                             kHardwareCullingNames);
    pairs += appendNamedPair(properties, "manual culling", self->getSoftwareCullingMode(pass, tech),
                             kSoftwareCullingNames);
    appendBooleanPair(properties, "lighting enabled", self->getLightingEnabled(pass, tech));
    float constantBias = 0.0f, slopeScaleBias = 0.0f;
    self->getDepthBias(constantBias, slopeScaleBias, pass, tech);
    appendFormattedPair(properties, "constant depth bias", "%f", double(constantBias));
    appendFormattedPair(properties, "slope scale depth bias", "%f", double(slopeScaleBias));
    return pairs;
}

// One technique's node: its passes and its shadow materials; the count of pairs.
int appendTechnique(moxcMaterial* self, std::uint16_t tech, std::vector<std::string>& properties) {
    properties.emplace_back("KELVRA_BEGIN_NODE");
    properties.push_back("[" + std::to_string(tech) + "]");
    int pairs = 2;
    const int passes = self->getPassesCount(tech);
    if (passes > 0) {
        properties.emplace_back("KELVRA_BEGIN_NODE");
        properties.emplace_back("passes");
        for (int pass = 0; pass < passes; ++pass) {
            properties.emplace_back("KELVRA_BEGIN_NODE");
            properties.push_back("[" + std::to_string(pass) + "]");
            pairs += appendPass(self, static_cast<std::uint16_t>(pass), tech, properties);
            properties.emplace_back("KELVRA_END_NODE");
        }
        properties.emplace_back("KELVRA_END_NODE");
    }
    appendPropertyPair(properties, "shadow caster material", self->getShadowCasterMaterial(tech));
    appendPropertyPair(properties, "shadow receiver material", self->getShadowReceiverMaterial(tech));
    properties.emplace_back("KELVRA_END_NODE");
    return pairs;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcMaterial* self, std::vector<std::string>& properties) {
    int pairs = 2;
    const int techniques = self->getTechniquesCount();
    if (techniques > 0) {
        properties.emplace_back("KELVRA_BEGIN_NODE");
        properties.emplace_back("techniques");
        for (int tech = 0; tech < techniques; ++tech)
            pairs += appendTechnique(self, static_cast<std::uint16_t>(tech), properties);
        properties.emplace_back("KELVRA_END_NODE");
    }
    appendBooleanPair(properties, "receive shadows", self->getReceiveShadows());
    appendBooleanPair(properties, "transparency cast shadows", self->getTransparencyCastsShadows());
    return pairs;
}

using M = moxcMaterial;

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS_OF(passCall, M, addTechnique),
    {"removeTechnique", ZE::luaMethod<passCall<&M::removeTechnique, 1>>},
    {"getTechniqueCount", ZE::luaMethod<passCall<&M::getTechniquesCount>>},
    ZE_LUA_METHODS_OF(passCall, M, addPass),
    {"removePass", ZE::luaMethod<passCall<&M::removePass, 1>>},
    {"getPassCount", ZE::luaMethod<passCall<&M::getPassesCount>>},
    ZE_LUA_SET_GET_OF(setColourAlpha, getColourAlpha, M, Diffuse, Specular),
    ZE_LUA_METHODS_OF(passCall, M, setShininess, getShininess, setAmbient),
    ZE_LUA_METHODS_OF(getColour, M, getAmbient),
    ZE_LUA_SET_GET_OF(passCall, getColour, M, Emissive),
    ZE_LUA_METHODS(setTexture),
    ZE_LUA_METHODS_OF(passCall, M, setTextureCoordSet, getTextureCoordSet, setTextureScroll, setTextureUScroll,
                      setTextureVScroll, getTextureUScroll, getTextureVScroll, getTextureUScale, getTextureVScale,
                      setTextureUScale, setTextureVScale, setTextureScale, setTextureRotate, getTextureRotate),
    {"setTextureScrollAnimation", ZE::luaMethod<renamed<passCall<&M::setTextureScrollAnimation>, kScrollAnimation>>},
    {"setTextureRotateAnimation", ZE::luaMethod<renamed<passCall<&M::setTextureRotateAnimation>, kRotateAnimation>>},
    ZE_LUA_METHODS(setTextureAlphaOperation),
    ZE_LUA_METHODS_OF(passCall, M, setAlpha),
    ZE_LUA_METHODS(getAlpha),
    ZE_LUA_METHODS_OF(passCall, M, setSceneBlending, isTransparent, setReceiveShadows, getReceiveShadows,
                      getTransparencyCastsShadows, setTransparencyCastsShadows, getShadowCasterMaterial,
                      setShadowCasterMaterial, getShadowReceiverMaterial, setShadowReceiverMaterial,
                      setDepthCheckEnabled, setDepthWriteEnabled, setDepthFunction, setColourWriteEnabled),
    ZE_LUA_METHODS_OF(setCulling, M, setHardwareCullingMode, setSoftwareCullingMode),
    ZE_LUA_METHODS_OF(passCall, M, setLightingEnabled, setDepthBias),
    ZE_LUA_METHODS(setTextureFiltering),
    ZE_LUA_METHODS_OF(passCall, M, setSeparateSceneBlending),
    ZE_LUA_SET_GET_OF(setProgramParameter, getProgramParameter, M, VertexProgramFloatParameter,
                      FragmentProgramFloatParameter, VertexProgramIntParameter, FragmentProgramIntParameter),
    ZE_LUA_METHODS_OF(setProgram, M, setVertexProgram, setFragmentProgram),
    ZE_LUA_METHODS_OF(bindParameter, M, setCameraViewProjMatrixVProgramParameter,
                      setCameraViewProjMatrixFProgramParameter, setCameraViewMatrixVProgramParameter,
                      setCameraViewMatrixFProgramParameter, setCameraProjMatrixVProgramParameter,
                      setCameraProjMatrixFProgramParameter, setObjectWorldMatrixVProgramParameter,
                      setObjectWorldMatrixFProgramParameter, setObjectWorldPositionVProgramParameter,
                      setObjectWorldPositionFProgramParameter),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingMaterial, moxcMaterial, material, zecLuaBindingObject, kMethods);

}  // namespace MOX
