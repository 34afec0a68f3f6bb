#pragma once
// A fixture for the object tests that need a display: the window world, its
// scene, the context's render window and one camera, with viewports of that
// camera made on the window.

#include <gtest/gtest.h>

#include <memory>

#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "tests/src/Objects/moxTestObjects.h"

namespace MOX {
namespace test {

class CameraInWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        world = std::make_unique<WindowWorld>();
        ASSERT_TRUE(world->ok());
        scene = world->scene();
        window = world->context()->getRenderWindow(0);
        camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
        ASSERT_NE(nullptr, camera);
    }
    // An enabled viewport of the camera on the window, in fractions of the window.
    moxcViewport* makeViewport(double left, double top, double width, double height, int zOrder) {
        auto* viewport = createIn<moxcViewport>(scene, MOX_CLASS_VIEWPORT);
        viewport->setDimensions(left, top, width, height);
        viewport->setZOrder(zOrder);
        viewport->setCamera(camera);
        viewport->setRenderTarget(window);
        return viewport;
    }

    std::unique_ptr<WindowWorld> world;
    moxcScene* scene = nullptr;
    moxcRenderWindow* window = nullptr;
    moxcCamera* camera = nullptr;
};

}  // namespace test
}  // namespace MOX
