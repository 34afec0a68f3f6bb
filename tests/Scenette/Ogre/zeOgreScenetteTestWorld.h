#pragma once
// A real Ogre scene (GL render system on an X window) for the scene-file
// instance tests, with what the files of the tests name: the slider mesh
// (tests/fixtures/meshes) as "slider.mesh" and "crate.mesh", its material
// "KelvraTest/Red", a template "Crate/Base", a particle template "Smoke/Grey"
// of one point emitter, and a folder for scene files.

#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreMaterialManager.h>
#include <OgreRenderWindow.h>
#include <OgreViewport.h>
#include <OgreParticleSystem.h>
#include <OgreParticleSystemManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Coeur/Base/zeString.h"
#include "Scenette/zeScenettePath.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

class ScenetteWorld : public ::testing::Test {
protected:
    static constexpr const char* kGroup = "ScenetteTest";

    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        const std::string source = fixturesDir() + "/meshes/";
        for (const char* name : {"slider.mesh.xml", "slider.skeleton.xml", "slider.material"})
            writeWholeFile(dir.file(name), readWholeFile(source + name));
        for (const char* name : {"slider.skeleton", "slider.mesh"}) {
            const CommandResult converted = runCommand("OgreXMLConverter -q -log " + shellQuote(dir.file("c.log")) +
                                                       " " + shellQuote(dir.file(std::string(name) + ".xml")) + " " +
                                                       shellQuote(dir.file(name)));
            ASSERT_EQ(0, converted.exitCode) << converted.output;
        }
        writeWholeFile(dir.file("crate.mesh"), readWholeFile(dir.file("slider.mesh")));
        world = std::make_unique<MOX::test::WindowWorld>();
        ASSERT_TRUE(world->ok());
        sceneManager = world->scene()->getSceneManager();
        // Ogre runs the frame-time controllers when it renders a scene: a camera of it on the window.
        camera = sceneManager->createCamera("ScenetteTest/Camera");
        sceneManager->getRootSceneNode()->attachObject(camera);
        viewport = world->context()->getMainOgreWindow()->addViewport(camera, 100);
        // The window's first frame renders no scene yet.
        world->renderOneFrame();
        Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.addResourceLocation(dir.path(), "FileSystem", kGroup);
        groups.initialiseResourceGroup(kGroup);
        Ogre::MaterialManager::getSingleton().create("Crate/Base", kGroup);
        if (!Ogre::ParticleSystemManager::getSingleton().getTemplate("Smoke/Grey")) {
            Ogre::ParticleSystem* smoke = Ogre::ParticleSystemManager::getSingleton().createTemplate("Smoke/Grey", kGroup);
            smoke->addEmitter("Point");
        }
    }
    void TearDown() override {
        if (!world) return;
        world->context()->getMainOgreWindow()->removeViewport(viewport->getZOrder());
        sceneManager->destroyCamera(camera);
        Ogre::ParticleSystemManager::getSingleton().removeTemplate("Smoke/Grey");
        Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup(kGroup);
    }

    std::wstring wfileOf(const std::string& name) const { return utf8ToWide(dir.file(name)); }
    // A scene file in the test's folder; its path.
    std::wstring writeScene(const std::string& name, const std::string& body) {
        writeWholeFile(dir.file(name), "<scene version=\"0.2\">" + body + "</scene>");
        return utf8ToWide(dir.file(name));
    }

    // The unique-name counter's next value (the probe takes one).
    static unsigned long nameCounter() {
        return std::stoul(makeSceneUniqueName("probe", std::string()).substr(5), nullptr, 16);
    }
    // Scene nodes of the names the counter gave from `first` on: Ogre lists no nodes.
    int scenetteNodeCount(unsigned long first) const {
        int count = 0;
        for (unsigned long i = first, last = nameCounter(); i < last; ++i) {
            char name[40];
            std::snprintf(name, sizeof(name), "ZE/Scenette/Node/%08lx", i);
            if (sceneManager->hasSceneNode(name)) ++count;
        }
        return count;
    }
    // Ogre objects whose names begin with "ZE/Scenette/".
    int scenetteMovableCount() const {
        int count = 0;
        for (const char* type : {"Entity", "Light", "ParticleSystem"})
            for (const auto& movable : sceneManager->getMovableObjects(type))
                if (movable.first.rfind("ZE/Scenette/", 0) == 0) ++count;
        for (const auto& camera : sceneManager->getCameras())
            if (camera.first.rfind("ZE/Scenette/", 0) == 0) ++count;
        return count;
    }
    static int scenetteMaterialCount() {
        int count = 0;
        auto resources = Ogre::MaterialManager::getSingleton().getResourceIterator();
        while (resources.hasMoreElements())
            if (resources.getNext()->getName().rfind("ZE/Scenette/", 0) == 0) ++count;
        return count;
    }

    ScopedTempDir dir;
    std::unique_ptr<MOX::test::WindowWorld> world;
    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::Camera* camera = nullptr;
    Ogre::Viewport* viewport = nullptr;
};

}  // namespace test
}  // namespace ZE
