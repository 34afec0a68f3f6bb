#pragma once
// The script class "Image": one object wraps one moxcScriptImage, which it
// owns. Scripts make images with Image(), Image(image), Image(width, height,
// channels) or Image(width, height, depth, channels); the methods read and
// write pixels and regions. The helpers below are what every image method
// shares: image arguments, tables of numbers and the integer conversions.

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "src/Lua/zecLuaBinder.h"
#include "src/ScriptPlugins/moxScriptImage.h"

namespace MOX {

class zecLuaBindingImage : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingImage(std::unique_ptr<moxcScriptImage> image);
    ~zecLuaBindingImage() override;

    static zecLuaBindingImage* luaConstruct(lua_State* L);

    moxcScriptImage* image() const { return m_image.get(); }
    // Appends "[Image]"; 0.
    int dumpProperties(std::vector<std::string>& properties) override;
    // Each object wraps the other's image from then on.
    void swapImage(zecLuaBindingImage& other) { m_image.swap(other.m_image); }

private:
    std::unique_ptr<moxcScriptImage> m_image;
};

// The image object (of any image class) at index; null for any other value.
zecLuaBindingImage* imageObjectArgument(lua_State* L, int index);

// The numbers at the keys 1 to count of the table at index; false when one is
// missing or not a number.
bool readTableNumbers(lua_State* L, int index, int count, double* values);

// A number truncated toward zero, clamped to int (0 for NaN).
int truncatedImageInteger(double value);

}  // namespace MOX
