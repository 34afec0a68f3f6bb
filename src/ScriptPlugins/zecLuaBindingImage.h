#pragma once
// The script class "Image": one object wraps one moxcScriptImage, which it
// owns. Scripts make images with Image(), Image(image), Image(width, height,
// channels) or Image(width, height, depth, channels); the methods read and
// write pixels and regions. The helpers below are what every image method
// shares: image arguments, tables of numbers and the integer conversions.

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <optional>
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

    // The capture time stamp of the last camera frame copied into the object;
    // none before the first. It stays with the object when images are swapped.
    std::optional<std::int64_t> lastCaptureTime() const { return m_lastCaptureTime; }
    void setLastCaptureTime(std::int64_t time) { m_lastCaptureTime = time; }

private:
    std::unique_ptr<moxcScriptImage> m_image;
    std::optional<std::int64_t> m_lastCaptureTime;
};

// The image object (of any image class) at index; null for any other value.
zecLuaBindingImage* imageObjectArgument(lua_State* L, int index);

// The image of the image object at index; null for any other value.
moxcScriptImage* imageArgument(lua_State* L, int index);

// The numbers at the keys 1 to count of the table at index; false when one is
// missing or not a number.
bool readTableNumbers(lua_State* L, int index, int count, double* values);

// A number truncated toward zero, clamped to int (0 for NaN).
int truncatedImageInteger(double value);

}  // namespace MOX
