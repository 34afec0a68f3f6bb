/*
 * Gives Lua scripts global functions to merge channels, show images in debug windows and swap two
 * image objects. Each function checks its argument count and types first and raises a Lua error on
 * a mismatch; luaL_error does not return, so the code after a check can rely on it. Pixel work
 * runs inside callOpenCV. The plug-in module at the end ties these registrations to starting and
 * stopping.
 */
#include "src/ScriptPlugins/moxImagePluginManager.h"

#include <lua.hpp>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/ImageProcessing/zeDebugWindow.h"
#include "src/Lua/moxLuaManager.h"
#include "src/ScriptPlugins/moxOpenCVCall.h"
#include "src/ScriptPlugins/moxScriptPluginFrame.h"
#include "src/ScriptPlugins/zecLuaBindingImage.h"
#include "src/ScriptPlugins/zecLuaBindingImageClasses.h"

namespace MOX {

namespace {

// The plug-in's presence alone marks it as started.
struct moxcImagePlugin {};

// cvMerge: each channel image given becomes the destination channel of its
// position (all of them at once when they are as many as its channels).
bool mergeChannels(const moxcScriptImage* const channels[4], const moxcScriptImage& destination) {
    // The result reaches the destination only through the pixels target shares with it, so OpenCV
    // must not reallocate target; the size and depth checks below ensure that.
    return callOpenCV([&] {
        cv::Mat target = destination.view();
        std::vector<cv::Mat> sources;
        std::vector<int> pairs;
        for (int position = 0; position < 4; ++position) {
            if (channels[position] == nullptr) continue;
            const cv::Mat source = channels[position]->view();
            // A failed check ends the merge with false. For example, an image in the fourth
            // position is refused for a three-channel destination.
            CV_Assert(source.size == target.size && source.depth() == target.depth() && source.channels() == 1 &&
                      position < target.channels());
            // Pairs of source number and destination channel: images in positions 0 and 2 give 0,
            // 0, 1, 2. Source numbers count channels across all inputs, which equals the list
            // index because each has one channel.
            pairs.push_back(int(sources.size()));
            pairs.push_back(position);
            sources.push_back(source);
        }
        CV_Assert(!sources.empty());
        // Positions are distinct and below the channel count, so equal numbers mean every channel
        // is given, in order.
        if (int(sources.size()) == target.channels()) {
            cv::merge(sources, target);
        } else {
            // Destination channels without a source keep their pixels.
            cv::mixChannels(sources.data(), sources.size(), &target, 1, pairs.data(), sources.size());
        }
    });
}

// c1, c2, c3, c4, destination: a value that is no image object stands for no channel.
int mergeImage(lua_State* L) {
    if (lua_gettop(L) != 5) luaL_error(L, "Invalid parameter number in Image:mergeImage");
    const zecLuaBindingImage* destination = imageObjectArgument(L, 5);
    if (destination == nullptr) luaL_error(L, "Invalid parameter 5 type in Image:mergeImage");
    const moxcScriptImage* channels[4];
    for (int index = 1; index <= 4; ++index) {
        const zecLuaBindingImage* channel = imageObjectArgument(L, index);
        channels[index - 1] = channel != nullptr ? channel->image() : nullptr;
    }
    // The error is raised out here, after the matrices in mergeChannels() are gone, because a Lua
    // error may jump past C++ destructors.
    if (!mergeChannels(channels, *destination->image())) {
        luaL_error(L, "Error in behavior Image:mergeImage. check image formats");
    }
    return 0;
}

int initDebugWindow(lua_State* L) {
    if (lua_gettop(L) != 1) luaL_error(L, "Invalid parameter number in initDebugWindow");
    // Lua counts numbers as strings here, so a numeric window name passes too.
    if (!lua_isstring(L, 1)) luaL_error(L, "Invalid parameter 1 type in initDebugWindow");
    ZE::openDebugWindow(lua_tostring(L, 1), ZE::ZE_DEBUG_WINDOW_NORMAL);
    return 0;
}

// Shows the image (its region) with a bottom-left origin, as the debug windows
// always showed script images.
int displayImage(lua_State* L) {
    if (lua_gettop(L) != 2) luaL_error(L, "Invalid parameter number in displayImage");
    if (!lua_isstring(L, 1)) luaL_error(L, "Invalid parameter 1 type in displayImage");
    const zecLuaBindingImage* object = imageObjectArgument(L, 2);
    if (object == nullptr) luaL_error(L, "Invalid parameter 2 type in displayImage");
    const char* name = lua_tostring(L, 1);
    callOpenCV([&] {
        cv::Mat shown;
        // Flips the rows into a separate matrix, leaving the script's image as it was.
        cv::flip(object->image()->view(), shown, 0);
        ZE::showDebugWindow(name, shown, ZE::ZE_DEBUG_WINDOW_NORMAL);
    });
    return 0;
}

int swapImagePointers(lua_State* L) {
    if (lua_gettop(L) != 2) luaL_error(L, "Invalid parameter number in swapImagePointers");
    zecLuaBindingImage* first = imageObjectArgument(L, 1);
    if (first == nullptr) luaL_error(L, "Invalid parameter 1 type in swapImagePointers");
    zecLuaBindingImage* second = imageObjectArgument(L, 2);
    if (second == nullptr) luaL_error(L, "Invalid parameter 2 type in swapImagePointers");
    // Reached only when both arguments are image objects, so a bad second one leaves the first
    // untouched.
    first->swapImage(*second);
    return 0;
}

void registerImageScripting(moxcLuaManager& manager) {
    manager.registerLuaGlobalFunction(&mergeImage, "mergeImage");
    manager.registerLuaGlobalFunction(&initDebugWindow, "initDebugWindow");
    manager.registerLuaGlobalFunction(&displayImage, "displayImage");
    manager.registerLuaGlobalFunction(&swapImagePointers, "swapImagePointers");
    registerImageClasses(manager.state());
}

// Must stay above g_imagePlugin: objects in one source file are initialized in the order of their
// definition, and the module's constructor takes this one.
const moxsScriptPluginKind kImagePluginKind = {"ERR_IMAGELUANOTFOUND", "IMAGE", &stopImagePlugin,
                                               &registerImageScripting};
moxcScriptPluginModule<moxcImagePlugin> g_imagePlugin(kImagePluginKind);

}  // namespace

int startImagePlugin() { return g_imagePlugin.start(); }

int stopImagePlugin() { return g_imagePlugin.stop(); }

int imagePluginStarts() { return g_imagePlugin.starts(); }

}  // namespace MOX
