#pragma once
// The fixture of the script image tests: a test world (World: the script
// runtime's LuaStateTest, or LuaWindowTest under a display) with the image
// plug-in started, and the pixels of the image objects that scripts hold in
// globals.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/Lua/zeLuaTestRun.h"

#include "src/ScriptPlugins/moxImagePluginManager.h"
#include "src/ScriptPlugins/zecLuaBindingImage.h"

namespace MOX {
namespace test {

// Where an error raised in a test chunk names its position.
inline const std::string kImageChunkAt = "error: [string \"case\"]:1: ";

using Images = std::map<std::string, cv::Mat>;

// Same size, type and bits (floats compared as their bit patterns).
inline bool equalBits(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    cv::Mat bytesA = a.reshape(1), bytesB = b.reshape(1);
    if (a.depth() == CV_32F) {
        bytesA = cv::Mat(a.rows, a.cols * a.channels(), CV_32S, a.data, a.step);
        bytesB = cv::Mat(b.rows, b.cols * b.channels(), CV_32S, b.data, b.step);
    }
    return cv::countNonZero(bytesA != bytesB) == 0;
}

// A method call compared with the image library's own calls.
struct ComparedCase {
    std::string make;                 // makes the image globals
    std::vector<std::string> random;  // those filled with noise
    std::string call;                 // the method call
    // The expected pictures of the changed globals, from the pictures before the call.
    std::function<Images(const Images&)> expected;
};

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

    // Every image global of the names filled with seeded uniform noise
    // (masks with about half their pixels set).
    void fillRandom(const std::vector<std::string>& names, std::uint64_t seed) {
        cv::RNG rng(seed);
        for (const std::string& name : names) {
            cv::Mat pixels = picture(name);
            const double top = pixels.depth() == CV_32F ? 1000.0 : pixels.depth() == CV_16U ? 65536.0 : 256.0;
            rng.fill(pixels, cv::RNG::UNIFORM, pixels.depth() == CV_32F ? -top : 0.0, top);
            if (name.rfind("mask", 0) == 0) cv::threshold(pixels, pixels, 127, 1, cv::THRESH_BINARY);
        }
    }

    // Runs each case on fresh globals (the names), seeds counting up: the
    // changed images equal the expected ones bit for bit and the others stay.
    void checkComparedCases(const std::vector<ComparedCase>& cases, const std::vector<std::string>& names,
                            std::uint64_t seed) {
        lua_State* L = this->L;
        for (const ComparedCase& c : cases) {
            ASSERT_EQ("nil", ZE::test::runChunk(L, c.make)) << c.make;
            fillRandom(c.random, seed++);
            Images before;
            for (const std::string& name : names) {
                lua_getglobal(L, name.c_str());
                if (imageObjectArgument(L, -1) != nullptr) before[name] = picture(name).clone();
                lua_pop(L, 1);
            }
            ASSERT_EQ("nil", ZE::test::runChunk(L, c.call)) << c.call;
            const Images changed = c.expected(before);
            for (const auto& [name, expected] : changed) {
                EXPECT_TRUE(equalBits(expected, picture(name))) << c.call << ": " << name;
            }
            for (const auto& [name, old] : before) {
                if (changed.count(name) == 0) {
                    EXPECT_TRUE(equalBits(old, picture(name))) << c.call << ": " << name;
                }
            }
            for (const std::string& name : names) {
                lua_pushnil(L);
                lua_setglobal(L, name.c_str());
            }
        }
    }
};

}  // namespace test
}  // namespace MOX
