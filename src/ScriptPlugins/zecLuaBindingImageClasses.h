#pragma once
// The six analysis classes derived from Image. Each object is an image with
// all of Image's methods: its class table lists Image's entries first, in
// Image's order, and the class's own entries after them. Each class is a
// script class of its own (metatable, weak userdata table, constructor); an
// object of any of them is an image argument wherever one is expected.
// Their analysis state and methods are not there yet: the objects are images.

#include <lua.hpp>

#include <memory>

#include "src/ScriptPlugins/zecLuaBindingImage.h"

namespace MOX {

// "ImageBGSubtraction": Image's forms, and an image object, width, height,
// channels or width, height, depth, channels each followed by the background
// model's method, 0 (no model) or 1 (code book, the default).
class zecLuaBindingImageBGSubtraction : public zecLuaBindingImage {
public:
    static const ZE::zecLuaClass luaClass;

    zecLuaBindingImageBGSubtraction(std::unique_ptr<moxcScriptImage> image, int method);
    static zecLuaBindingImageBGSubtraction* luaConstruct(lua_State* L);
    const ZE::zecLuaClass& scriptClass() const override { return luaClass; }

    int method() const { return m_method; }

private:
    int m_method;
};

// "ImageFaceDetHaar": the forms of ImageBGSubtraction, the setting being the
// most faces a detection reports (1 by default, not negative).
class zecLuaBindingImageFaceDetHaar : public zecLuaBindingImage {
public:
    static const ZE::zecLuaClass luaClass;

    zecLuaBindingImageFaceDetHaar(std::unique_ptr<moxcScriptImage> image, int maxFaces);
    static zecLuaBindingImageFaceDetHaar* luaConstruct(lua_State* L);
    const ZE::zecLuaClass& scriptClass() const override { return luaClass; }

    int maxFaces() const { return m_maxFaces; }

private:
    int m_maxFaces;
};

// The four classes below take Image's four constructor forms.

// "ImageColorObjectTracking".
class zecLuaBindingColorObjectTracking : public zecLuaBindingImage {
public:
    static const ZE::zecLuaClass luaClass;

    using zecLuaBindingImage::zecLuaBindingImage;
    static zecLuaBindingColorObjectTracking* luaConstruct(lua_State* L);
    const ZE::zecLuaClass& scriptClass() const override { return luaClass; }
};

// "ImageOpticalFlow".
class zecLuaBindingImageOpticalFlow : public zecLuaBindingImage {
public:
    static const ZE::zecLuaClass luaClass;

    using zecLuaBindingImage::zecLuaBindingImage;
    static zecLuaBindingImageOpticalFlow* luaConstruct(lua_State* L);
    const ZE::zecLuaClass& scriptClass() const override { return luaClass; }
};

// "ImageMotionTrackerMultiArea".
class zecLuaBindingImageMotionTrackerMultiArea : public zecLuaBindingImage {
public:
    static const ZE::zecLuaClass luaClass;

    using zecLuaBindingImage::zecLuaBindingImage;
    static zecLuaBindingImageMotionTrackerMultiArea* luaConstruct(lua_State* L);
    const ZE::zecLuaClass& scriptClass() const override { return luaClass; }
};

// "ImageMotionTrackerDriving".
class zecLuaBindingImageMotionTrackerDriving : public zecLuaBindingImage {
public:
    static const ZE::zecLuaClass luaClass;

    using zecLuaBindingImage::zecLuaBindingImage;
    static zecLuaBindingImageMotionTrackerDriving* luaConstruct(lua_State* L);
    const ZE::zecLuaClass& scriptClass() const override { return luaClass; }
};

// Registers Image and the six derived classes, in the image plug-in's order.
void registerImageClasses(lua_State* L);

}  // namespace MOX
