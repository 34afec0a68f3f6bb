#pragma once
// The fixture of the script image tests: a test world (World: the script
// runtime's LuaStateTest, or LuaWindowTest under a display) with the image
// plug-in started, and the pixels of the image objects that scripts hold in
// globals.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include <opencv2/core.hpp>

#include "src/ScriptPlugins/moxImagePluginManager.h"
#include "src/ScriptPlugins/zecLuaBindingImage.h"

namespace MOX {
namespace test {

// Where an error raised in a test chunk names its position.
inline const std::string kImageChunkAt = "error: [string \"case\"]:1: ";

template <class World>
class ScriptImageTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        ASSERT_EQ(0, startImagePlugin());
    }
    void TearDown() override {
        while (imagePluginStarts() > 0) stopImagePlugin();
        World::TearDown();
    }

    // The whole picture of the image global, sharing its pixels.
    cv::Mat picture(const std::string& name) {
        lua_getglobal(this->L, name.c_str());
        const zecLuaBindingImage* object = imageObjectArgument(this->L, -1);
        lua_pop(this->L, 1);
        EXPECT_NE(nullptr, object) << name;
        return object != nullptr ? object->image()->whole() : cv::Mat();
    }
};

}  // namespace test
}  // namespace MOX
