#pragma once
// The script class "Image": one object wraps one moxcScriptImage, which it
// owns. Scripts make images with Image(), Image(image), Image(width, height,
// channels) or Image(width, height, depth, channels); the methods read and
// write pixels and regions. The six analysis classes derive from it
// (zecLuaBindingImageClasses.h). The helpers below are what every image method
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

// A whole number that some image classes take after the picture's arguments
// (the background model's method, the most faces reported): its value when
// absent, the values accepted and the beginning of the error for any other.
struct zesImageSetting {
    int byDefault;
    int lowest;
    int highest;
    const char* refusal;
};

// What the constructor of an image class reads, and the names its errors give.
struct zesImageConstructor {
    const char* className;  // named by the type, value and failure texts
    const char* countClassName;  // named by the count text
    const char* method;  // "CLASS (constructor)"
    const zesImageSetting* setting;  // null: Image's four forms alone
};

// The picture of a new image object of the class, from the constructor's
// arguments at 1..top: none (the empty image), an image object (its deep
// copy), width, height, channels (8 bits) or width, height, depth, channels,
// all zero. A class with a setting takes instead: none, an image object, an
// image object and the setting (its grey copy), width, height, channels
// [, setting] or width, height, depth, channels, setting; *setting gets the
// value (the default without one). Raises the constructor's errors, which
// jump out of the caller too: call it before the binding is allocated.
std::unique_ptr<moxcScriptImage> constructedImage(lua_State* L, const zesImageConstructor& constructor,
                                                  int* setting = nullptr);

class zecLuaBindingImage : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingImage(std::unique_ptr<moxcScriptImage> image);
    ~zecLuaBindingImage() override;

    static zecLuaBindingImage* luaConstruct(lua_State* L);

    moxcScriptImage* image() const { return m_image.get(); }
    // The script class of the object (Image or a derived image class).
    virtual const ZE::zecLuaClass& scriptClass() const { return luaClass; }
    // Appends the class name in brackets ("[Image]"); 0. -1 without an image.
    int dumpProperties(std::vector<std::string>& properties) final;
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
