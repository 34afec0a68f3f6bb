#pragma once
// The six analysis classes derived from Image. Each object is an image with
// all of Image's methods: its class table lists Image's entries first, in
// Image's order, and the class's own entries after them. Each class is a
// script class of its own (metatable, weak userdata table, constructor); an
// object of any of them is an image argument wherever one is expected.

#include <lua.hpp>

#include <memory>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>

#include "src/ScriptPlugins/zecLuaBindingImage.h"

namespace ZE {
class pymBackGroundSubtraction;
}

namespace MOX {

class pymMotionTrackerMultiArea;
class pymMotionTrackerDriving;
class pymColorObjectTracking;
class pymFaceDetHaar;

// What every derived class shares: its constructor, made by the class's
// description kConstructor (a class with a setting is made from the picture
// and the setting), and its script class.
template <class Derived>
class zecLuaBindingImageClass : public zecLuaBindingImage {
public:
    using zecLuaBindingImage::zecLuaBindingImage;

    static Derived* luaConstruct(lua_State* L) {
        if constexpr (std::is_constructible_v<Derived, std::unique_ptr<moxcScriptImage>, int>) {
            int setting = 0;
            std::unique_ptr<moxcScriptImage> image = constructedImage(L, Derived::kConstructor, &setting);
            return new Derived(std::move(image), setting);
        } else {
            std::unique_ptr<moxcScriptImage> image = constructedImage(L, Derived::kConstructor);
            return new Derived(std::move(image));
        }
    }
    const ZE::zecLuaClass& scriptClass() const override { return Derived::luaClass; }
};

// "ImageBGSubtraction": Image's forms, and an image object, width, height,
// channels or width, height, depth, channels each followed by the background
// model's method, 0 (no model) or 1 (code book, the default). Its own
// methods are in zecLuaBindingImageBGSubtraction.cpp.
class zecLuaBindingImageBGSubtraction : public zecLuaBindingImageClass<zecLuaBindingImageBGSubtraction> {
public:
    static const ZE::zecLuaClass luaClass;
    static const zesImageConstructor kConstructor;

    zecLuaBindingImageBGSubtraction(std::unique_ptr<moxcScriptImage> image, int method);
    ~zecLuaBindingImageBGSubtraction() override;
    int method() const { return m_method; }
    // The background model; null for method 0.
    ZE::pymBackGroundSubtraction* model() const { return m_model.get(); }

private:
    std::unique_ptr<ZE::pymBackGroundSubtraction> m_model;
    int m_method;
};

// "ImageFaceDetHaar": the forms of ImageBGSubtraction, the setting being the
// most faces a detection reports (1 by default, not negative). Its own
// methods are in zecLuaBindingImageFaceDetHaar.cpp.
class zecLuaBindingImageFaceDetHaar : public zecLuaBindingImageClass<zecLuaBindingImageFaceDetHaar> {
public:
    static const ZE::zecLuaClass luaClass;
    static const zesImageConstructor kConstructor;

    zecLuaBindingImageFaceDetHaar(std::unique_ptr<moxcScriptImage> image, int maxFaces);
    ~zecLuaBindingImageFaceDetHaar() override;
    int maxFaces() const;
    pymFaceDetHaar& detector() { return *m_detector; }

private:
    std::unique_ptr<pymFaceDetHaar> m_detector;
};

// The four classes below take Image's four constructor forms.

// "ImageColorObjectTracking": a frame in which one coloured object is
// followed (zecLuaBindingImageColorObjectTracking.cpp).
class zecLuaBindingColorObjectTracking : public zecLuaBindingImageClass<zecLuaBindingColorObjectTracking> {
public:
    static const ZE::zecLuaClass luaClass;
    static const zesImageConstructor kConstructor;

    explicit zecLuaBindingColorObjectTracking(std::unique_ptr<moxcScriptImage> image);
    ~zecLuaBindingColorObjectTracking() override;
    pymColorObjectTracking& tracker() { return *m_tracker; }

private:
    std::unique_ptr<pymColorObjectTracking> m_tracker;
};

// "ImageOpticalFlow": the previous frame of a motion analysis, with the
// buffers of its tracked-point flow (zecLuaBindingImageOpticalFlow.cpp).
class zecLuaBindingImageOpticalFlow : public zecLuaBindingImageClass<zecLuaBindingImageOpticalFlow> {
public:
    static const ZE::zecLuaClass luaClass;
    static const zesImageConstructor kConstructor;
    using zecLuaBindingImageClass::zecLuaBindingImageClass;

    // Point pairs of the last tracked-point flow or similarity fit; they grow
    // to the picture's pixel count and keep their room.
    std::vector<cv::Point2f> sourcePoints, targetPoints;
    // The pyramids of the previous and the current frame of the last tracking.
    std::vector<cv::Mat> pyramidA, pyramidB;
    std::vector<unsigned char> status;
    std::vector<float> trackErrors;
};

// "ImageMotionTrackerMultiArea": the previous frame of up to five motion
// areas (zecLuaBindingImageMotionTrackers.cpp).
class zecLuaBindingImageMotionTrackerMultiArea
    : public zecLuaBindingImageClass<zecLuaBindingImageMotionTrackerMultiArea> {
public:
    static const ZE::zecLuaClass luaClass;
    static const zesImageConstructor kConstructor;

    explicit zecLuaBindingImageMotionTrackerMultiArea(std::unique_ptr<moxcScriptImage> image);
    ~zecLuaBindingImageMotionTrackerMultiArea() override;
    pymMotionTrackerMultiArea& tracker() { return *m_tracker; }

private:
    std::unique_ptr<pymMotionTrackerMultiArea> m_tracker;
};

// "ImageMotionTrackerDriving": the previous frame of a steering wheel held by
// two hands (zecLuaBindingImageMotionTrackers.cpp).
class zecLuaBindingImageMotionTrackerDriving : public zecLuaBindingImageClass<zecLuaBindingImageMotionTrackerDriving> {
public:
    static const ZE::zecLuaClass luaClass;
    static const zesImageConstructor kConstructor;

    explicit zecLuaBindingImageMotionTrackerDriving(std::unique_ptr<moxcScriptImage> image);
    ~zecLuaBindingImageMotionTrackerDriving() override;
    pymMotionTrackerDriving& tracker() { return *m_tracker; }

private:
    std::unique_ptr<pymMotionTrackerDriving> m_tracker;
};

// Registers Image and the six derived classes, in the image plug-in's order.
void registerImageClasses(lua_State* L);

}  // namespace MOX
