/*
 * Lets Lua scripts read and change a moxcText2D: caption, font, colours, placement, visibility and
 * metrics mode. Plain properties go through shared wrappers named in kMethods, while colours,
 * dimensions and the metrics mode have functions here because they take several values or adjust
 * their input. One pair of templates serves the three colours, each instance fixed to one engine
 * setter or getter. The property listing reads the same object and formats its colours through
 * colourText.
 */
#include "src/Lua/zecLuaBindingText2D.h"

#include <array>

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Objects/moxText2D.h"

namespace MOX {

namespace {

const char kClass[] = "Text2D";

using ColourSetter = void (moxcText2D::*)(float, float, float, float);
using ColourGetter = void (moxcText2D::*)(float&, float&, float&, float&) const;

// r, g, b [, a = 1]
template <ColourSetter Set>
int setColour(zecLuaBindingText2D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcText2D* const text = args.caller(self.text2D(), 3, 4);
    // With three arguments the alpha is filled in: 1, 0, 0 sets the colour 1, 0, 0, 1.
    const std::array<float, 4> colour = args.colour(1);
    (text->*Set)(colour[0], colour[1], colour[2], colour[3]);
    return 0;
}

// The engine getter fills four references, and the script receives them as four separate results
// in the order red, green, blue, alpha, not as a table.
template <ColourGetter Get>
int getColour(zecLuaBindingText2D& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcText2D* const text = args.caller(self.text2D(), 0);
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;
    (text->*Get)(red, green, blue, alpha);
    return ZE::luaAnswer(L, red, green, blue, alpha);
}

// Two values read as numbers without a type test: what is none reads 0.
int setDimensions(zecLuaBindingText2D& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcText2D* const text = args.caller(self.text2D(), 2);
    // Text that Lua cannot convert also reads as 0: the arguments "wide" and 20 pass on 0 and 20,
    // while "15" passes on 15.
    text->setDimensions(float(lua_tonumber(L, 1)), float(lua_tonumber(L, 2)));
    return 0;
}

// 0 pixels, 2 relative aspect adjusted, any other value relative.
int setMetricsMode(zecLuaBindingText2D& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcText2D* const text = args.caller(self.text2D(), 1);
    const int mode = args.nearestInteger(1);
    // Whatever number a script gives, only a known mode is stored: 2 stays 2, while 7 and -3
    // become the relative mode. The listing depends on this, as it uses the stored mode as an
    // index into kMetrics.
    const bool named = mode == MOX_METRICS_PIXELS || mode == MOX_METRICS_RELATIVE_ASPECT_ADJUSTED;
    text->setMetricsMode(named ? mode : MOX_METRICS_RELATIVE);
    return 0;
}

// The four values of a colour getter as "%f %f %f %f".
std::string colourText(const moxcText2D* self, ColourGetter get) {
    // Takes the getter as an ordinary argument, since the listing calls it directly. The colour 1,
    // 0.5, 0, 1 becomes "1.000000 0.500000 0.000000 1.000000".
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;
    (self->*get)(red, green, blue, alpha);
    return formattedText("%f %f %f %f", double(red), double(green), double(blue), double(alpha));
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcText2D* self, std::vector<std::string>& properties) {
    // Both tables are indexed directly by the engine's numbers, without a range check, so their
    // order and length must match the alignment and metrics values. Alignment 2 is listed as
    // "center".
    static const char* const kAlignments[] = {"left", "right", "center"};
    static const char* const kMetrics[] = {"pixels", "relative", "adjusted relative"};
    appendPropertyPair(properties, "text", self->getText());
    appendFormattedPair(properties, "char height", "%f", double(self->getCharHeight()));
    appendFormattedPair(properties, "space width", "%f", double(self->getSpaceWidth()));
    appendPropertyPair(properties, "font name", self->getFontName());
    appendPropertyPair(properties, "color", colourText(self, &moxcText2D::getColour));
    appendPropertyPair(properties, "bottom color", colourText(self, &moxcText2D::getColourBottom));
    appendPropertyPair(properties, "top color", colourText(self, &moxcText2D::getColourTop));
    appendPropertyPair(properties, "alignment", kAlignments[self->getAlignment()]);
    appendFormattedPair(properties, "width", "%f", double(self->getWidth()));
    appendFormattedPair(properties, "height", "%f", double(self->getHeight()));
    appendFormattedPair(properties, "left", "%f", double(self->getLeft()));
    appendFormattedPair(properties, "top", "%f", double(self->getTop()));
    appendBooleanPair(properties, "visible", self->isVisible());
    // Listed in hexadecimal, so that single bits can be read off: 255 appears as 0xff.
    appendFormattedPair(properties, "visibility mask", "0x%x", self->getVisibilityMask());
    appendPropertyPair(properties, "metrics mode", kMetrics[self->getMetricsMode()]);
    // Must equal the number of pairs appended above, so adding or removing one means changing this
    // number too.
    return 15;
}

constexpr auto kHeld = &zecLuaBindingText2D::text2D;

// The getVisible row is spelled out because the engine method is called isVisible. The null pair
// ends the table.
const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_GET_SET(kHeld, moxcText2D, Text),
    ZE_LUA_SET_GET(kHeld, moxcText2D, CharHeight, SpaceWidth, FontName),
    ZE_LUA_SET_GET_OF(setColour, getColour, moxcText2D, Colour, ColourBottom, ColourTop),
    ZE_LUA_SET_GET(kHeld, moxcText2D, Alignment),
    ZE_LUA_METHODS(setDimensions),
    ZE_LUA_GETTERS(kHeld, moxcText2D, getWidth, getHeight),
    ZE_LUA_SETTERS(kHeld, moxcText2D, setWidth, setHeight),
    ZE_LUA_GET_SET(kHeld, moxcText2D, Left, Top),
    ZE_LUA_SETTERS(kHeld, moxcText2D, setVisible),
    {"getVisible", ZE::luaGetter<kHeld, &moxcText2D::isVisible>},
    ZE_LUA_ROWS(luaMaskSetter, kHeld, moxcText2D, setVisibilityMask),
    ZE_LUA_ROWS(luaMaskGetter, kHeld, moxcText2D, getVisibilityMask),
    ZE_LUA_METHODS(setMetricsMode),
    ZE_LUA_GETTERS(kHeld, moxcText2D, getMetricsMode),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingText2D, moxcText2D, text2D, zecLuaBindingObject, kMethods);

}  // namespace MOX
