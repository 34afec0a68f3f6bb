#pragma once
// Under a display: the slider's square (side 2, facing +Z) 5 units ahead of the
// camera, filling the middle of the 800x600 window on a black background, with
// the materials of a small .material script (a white lit one, an emissive green
// one, one of two texture units, one for a fragment program) and a light. Lua
// sees them as the globals square (Entity), sun (Light), cam (Camera) and vp
// (Viewport); the scene has no ambient light.

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Lua/zecLuaBinder.h"
#include "src/Lua/zecLuaBindingCamera.h"
#include "src/Lua/zecLuaBindingEntity.h"
#include "src/Lua/zecLuaBindingLight.h"
#include "src/Lua/zecLuaBindingViewport.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxEntity.h"
#include "src/Objects/moxLight.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "tests/src/Objects/moxTestCameraInWindow.h"
#include "tests/src/Objects/moxTestSlider.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace test {

inline const char kLitSquareMaterials[] =
    "material KelvraLuaTest/Lit\n"
    "{ technique { pass { lighting on\n ambient 0 0 0\n diffuse 1 1 1\n specular 0 0 0 1 } } }\n"
    "material KelvraLuaTest/Green\n"
    "{ technique { pass { lighting on\n ambient 0 0 0\n diffuse 0 0 0\n emissive 0 1 0 } } }\n"
    "material KelvraLuaTest/Units\n"
    "{\n"
    "  technique { pass { } pass { texture_unit { texture first.png\n scale 2 3 }\n"
    "                              texture_unit { texture second.png\n tex_coord_set 1 } } }\n"
    "  technique { pass { } }\n"
    "  technique { }\n"
    "}\n"
    "material KelvraLuaTest/Tinted\n"
    "{ technique { pass { lighting off } } }\n";

class LuaLitSquare : public CameraInWindowTest {
protected:
    void SetUp() override {
        ASSERT_EQ(0, log.result);
        // What the test framework prints while the manager captures the output reaches this listener.
        ZE::g_logManager->addListener(&lua, ZE::g_logManager->addModuleName("lua"));
        CameraInWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(mesh.ok());
        const std::string materials = folder.file("lit_square.material");
        ZE::test::writeWholeFile(materials, kLitSquareMaterials);
        ASSERT_EQ(0, moxcResourceManager::addScenarioLocation(ZE::utf8ToWide(materials)));
        ASSERT_EQ(0, scene->setAmbientLight(0, 0, 0));
        ASSERT_EQ(0, moxcLuaManager::create());
        L = moxcLuaManager::instance()->state();
        ZE::test::defineLuaFormat(L, 3, 1e-3);

        viewport = makeViewport(0, 0, 1, 1, 0);
        ASSERT_NE(nullptr, viewport);
        viewport->setBackgroundColour(0, 0, 0, 1);
        square = createIn<moxcEntity>(scene, MOX_CLASS_ENTITY);
        ASSERT_NE(nullptr, square);
        ASSERT_EQ(0, square->setMesh(mesh.meshPath()));
        square->setName("square");
        square->setPosition(nullptr, 0, 0, -5);
        square->setMaterialByName("KelvraLuaTest/Lit");
        light = createIn<moxcLight>(scene, MOX_CLASS_LIGHT);
        ASSERT_NE(nullptr, light);
        light->setName("sun");
        push<zecLuaBindingEntity>("square", square);
        push<zecLuaBindingLight>("sun", light);
        push<zecLuaBindingCamera>("cam", camera);
        push<zecLuaBindingViewport>("vp", viewport);
    }
    void TearDown() override {
        while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
        if (HasFailure()) {
            for (const std::string& text : lua.messages()) std::cerr << text;
        }
        if (ZE::g_logManager) ZE::g_logManager->removeListener(&lua);
    }
    template <class Binding, class Engine>
    void push(const char* name, Engine* object) {
        ZE::zecLuaBinder<Binding>::push(L, new Binding(object), true);
        lua_setglobal(L, name);
    }
    // Runs the chunk, which must succeed and answer nothing, then renders a
    // frame: the window's pixel at the square's middle, 0xRRGGBB.
    std::uint32_t middleAfter(const std::string& chunk) {
        EXPECT_EQ("nil", ZE::test::runChunk(L, chunk)) << chunk;
        world->renderOneFrame();
        return world->readPixel(400, 300);
    }

    ZE::test::LogCapture log;
    ZE::test::RecordingListener lua;
    ZE::test::ScopedTempDir folder;
    SliderMesh mesh;
    lua_State* L = nullptr;
    moxcViewport* viewport = nullptr;
    moxcEntity* square = nullptr;
    moxcLight* light = nullptr;
};

}  // namespace test
}  // namespace MOX
