// The scene-graph elements of scenario files: where a 3D element may stand, how
// its transform is applied in its parent's space, scenes and nested scenes,
// modules that load another scenario, the scene's lighting and shadow
// attributes, and a written tree read back.

#include <OgreSceneManager.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxObject3DSerializer.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxObject3D.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "tests/src/Objects/moxTestObjects.h"

namespace MOX {
namespace {

using Ogre::Quaternion;
using Ogre::Vector3;
using test::near;
using test::sameRotation;

// Turns +X to -Z, which explains the expected places below. As a quaternion with w first it is
// about (0.7071, 0, 0.7071, 0), the form that the orientation test writes as text.
const Quaternion kQuarterTurnY(Ogre::Degree(90), Vector3::UNIT_Y);

// Scenario files in a temporary folder, and the loading messages.
class ScenarioFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, log.result);
        // Listens to the loading module only, so the counts of messages in the tests are not
        // disturbed by other parts of the engine.
        ZE::g_logManager->addListener(&log.listener, ZE::g_logManager->addModuleName("LOADING_INFO"));
    }

    // Writes a scenario file (the body inside the "kelvra" root) under the temporary folder.
    std::wstring write(const std::string& name, const std::string& body) const {
        const std::string path = temp.file(name);
        // The name may hold a folder, as in "sub/inner.dpd", which has to exist before the file
        // can be written.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ZE::test::writeWholeFile(path, "<?xml version=\"1.0\"?>\n<kelvra version=\"1\">\n" + body + "\n</kelvra>\n");
        return temp.wfile(name);
    }

    // Declared in the base, so the log capture and the folder are built before the world of the
    // derived fixture and outlive it.
    ZE::test::LogCapture log;
    ZE::test::ScopedTempDir temp;
};

class Object3DSerializerTest : public ScenarioFiles {
protected:
    moxcContext* context() const { return world.context(); }
    moxcLoaderManager* loader() const { return context()->getLoaderManager(); }
    // Asked anew each time: every load of a top-level scene changes the current scene, so a test
    // that needs the earlier one must keep its pointer.
    moxcScene* scene() const { return context()->getCurrentScene(); }

    // The null module makes the file's scenes new top-level scenes. Calls without a name write to
    // the same main.dpd; what was loaded from it before stays in the context.
    int load(const std::string& body, const std::string& name = "main.dpd") {
        return loader()->loadScenario(write(name, body), nullptr);
    }

    // Looks in the current scene unless a module is given. A path such as "m:q" goes down through
    // modules. Null means that nothing is there or that the object is of another class.
    template <class T = moxcObject3D>
    T* find(const std::string& path, const moxcModule* module = nullptr) const {
        return dynamic_cast<T*>((module != nullptr ? module : scene())->findObject(path));
    }

    test::SceneWorld world;
};

// The child is always 1 along its parent's X, and the parent stands at 10. Unturned, that gives
// 11; turned by 90 degrees about Y, X points to -Z and the child is at (10, 0, -1); with scale 2
// the step is 2 long and gives 12.
TEST_F(Object3DSerializerTest, ChildIsPlacedInItsParentsSpace) {
    const struct {
        const char* parentAttributes;
        Vector3 childWorld;
    } cases[] = {
        {"position=\"10,0,0\"", {11, 0, 0}},
        {"position=\"10,0,0\" orientation=\"0,90,0\"", {10, 0, -1}},
        {"position=\"10,0,0\" scale=\"2\"", {12, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parentAttributes);
        // Each row loads a new scene with the same two names, and find looks in the newest one.
        ASSERT_EQ(0, load(std::string("<scene><object3d name=\"parent\" ") + c.parentAttributes +
                          "><object3d name=\"child\" position=\"1,0,0\"/></object3d></scene>"));
        moxcObject3D* parent = find("parent");
        moxcObject3D* child = find("child");
        ASSERT_NE(nullptr, parent);
        ASSERT_NE(nullptr, child);
        EXPECT_EQ(parent, child->getParent());
        EXPECT_EQ(scene(), child->getOwner());
        EXPECT_TRUE(near(Vector3(10, 0, 0), parent->getPosition(nullptr)));
        // With an object as argument the position is given in that object's space, with null in
        // the world's.
        EXPECT_TRUE(near(Vector3(1, 0, 0), child->getPosition(parent)));
        EXPECT_TRUE(near(c.childWorld, child->getPosition(nullptr)));
    }
}

// Checks two relations that are easily confused: the parent is the 3D object around the element,
// while the owner is the module in which both stand. It must hold for an entity without a file
// too.
TEST_F(Object3DSerializerTest, ElementInsideA3DObjectIsItsChildAndAnObjectOfItsModule) {
    for (const char* holderTag : {"object3d", "entity"}) {
        SCOPED_TRACE(holderTag);
        ASSERT_EQ(0, load(std::string("<scene><module name=\"m\"><") + holderTag +
                          " name=\"holder\"><object3d name=\"inner\"/></" + holderTag + "></module></scene>"));
        auto* module = find<moxcModule>("m");
        ASSERT_NE(nullptr, module);
        moxcObject3D* holder = find("holder", module);
        moxcObject3D* inner = find("inner", module);
        ASSERT_NE(nullptr, holder);
        ASSERT_NE(nullptr, inner);
        EXPECT_EQ(holder, inner->getParent());
        EXPECT_EQ(module, inner->getOwner());
        ASSERT_EQ(1, holder->getChildrenCount());
        EXPECT_EQ(inner, holder->getChild(0));
        // From the scene the plain name finds nothing, since objects of a module need its path,
        // here "m:inner".
        EXPECT_EQ(nullptr, scene()->findObject("inner"));
        // The Ogre nodes must be nested the same way, or the child would not move with its holder.
        EXPECT_EQ(holder->getNode(), inner->getNode()->getParent());
    }
}

// An element directly under the root has neither scene nor module to go to. It is reported and
// passed over, but the load as a whole still returns 0.
TEST_F(Object3DSerializerTest, ElementOutsideAnyObjectIsRefused) {
    moxcScene* before = scene();
    const std::size_t objects = before->getObjects().size();
    const int scenes = context()->getSceneCount();

    ASSERT_EQ(0, load("<object3d position=\"1,2,3\"/>"));
    std::vector<std::string> errors = log.listener.containing(ZE::ZE_LOG_ERROR, moxPoolText("ERR_LOADINVALIDPARENT"));
    EXPECT_EQ(1u, errors.size());

    // Drops the first message, so that the second count stands for the second file alone.
    log.listener.clear();
    ASSERT_EQ(0, load("<object3d name=\"lost\"/>"));
    // When the refused element has a name, the error mentions it.
    errors = log.listener.containing(ZE::ZE_LOG_ERROR, "lost");
    ASSERT_EQ(1u, errors.size());

    // A refused element must leave no trace: the same scene is current, none was added, and no
    // object slipped into the old one.
    EXPECT_EQ(before, scene());
    EXPECT_EQ(scenes, context()->getSceneCount());
    EXPECT_EQ(objects, before->getObjects().size());
    EXPECT_EQ(nullptr, before->findObject("lost"));
}

// One number is used for all three axes, but the whole text has to be the number: "0.5e1" gives 5,
// while "2x" is refused. Two or four parts are refused as well and leave the scale at 1. Braces
// around three parts make no difference.
TEST_F(Object3DSerializerTest, ScaleTakesThreePartsOrOneWholeNumber) {
    const struct {
        const char* text;
        Vector3 scale;
    } cases[] = {
        {"2", {2, 2, 2}},
        {"0.5e1", {5, 5, 5}},
        {"1,2", {1, 1, 1}},
        {"2x", {1, 1, 1}},
        {"", {1, 1, 1}},
        {"1,2,3", {1, 2, 3}},
        {"{1, 2, 3}", {1, 2, 3}},
        {"1,2,3,4", {1, 1, 1}},
    };
    std::string body = "<scene>";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The rows become s0, s1 and so on in one scene, so a refused text is also shown not to
        // disturb the objects after it.
        body += "<object3d name=\"s" + std::to_string(i) + "\" scale=\"" + cases[i].text + "\"/>";
    }
    ASSERT_EQ(0, load(body + "</scene>"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        moxcObject3D* object = find("s" + std::to_string(i));
        ASSERT_NE(nullptr, object);
        EXPECT_TRUE(near(cases[i].scale, object->getScale()));
    }
}

// The number of parts decides: three are Euler degrees, four are a quaternion with w first, so
// "1,0,0,0" is no rotation at all. Blanks in place of commas, or two parts, leave the object
// unturned and give a warning.
TEST_F(Object3DSerializerTest, OrientationIsEulerDegreesOrAQuaternionAndWarnsOtherwise) {
    const struct {
        const char* text;
        Quaternion orientation;
        bool warns;
    } cases[] = {
        {"0,90,0", kQuarterTurnY, false},
        {"{0, 90, 0}", kQuarterTurnY, false},
        {"1,0,0,0", Quaternion::IDENTITY, false},
        {"0.7071068,0,0.7071068,0", kQuarterTurnY, false},
        {"90,0,0", Quaternion(Ogre::Degree(90), Vector3::UNIT_X), false},
        {"0 90 0", Quaternion::IDENTITY, true},
        {"0,90", Quaternion::IDENTITY, true},
    };
    std::string body = "<scene>";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        body += "<object3d name=\"turned" + std::to_string(i) + "\" orientation=\"" + cases[i].text + "\"/>";
    }
    // Nested, the orientation is in the parent's space.
    body += "<object3d name=\"outer\" orientation=\"0,90,0\"><object3d name=\"nested\" orientation=\"0,90,0\"/>"
            "</object3d></scene>";
    ASSERT_EQ(0, load(body));

    // Filtered by the part that the names of the rows share, so messages about "outer" and
    // "nested" would not be counted.
    const std::vector<std::string> warnings = log.listener.containing(ZE::ZE_LOG_WARNING, "turned");
    std::size_t expectedWarnings = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        const std::string name = "turned" + std::to_string(i);
        moxcObject3D* object = find(name);
        ASSERT_NE(nullptr, object);
        EXPECT_TRUE(sameRotation(cases[i].orientation, object->getOrientation(nullptr)));
        // A search for the name within the line. With seven rows the numbers have one digit; from
        // eleven rows on, "turned1" would also be found in the message for "turned10".
        const bool warned = std::any_of(warnings.begin(), warnings.end(),
                                        [&name](const std::string& line) { return line.find(name) != std::string::npos; });
        EXPECT_EQ(cases[i].warns, warned);
        expectedWarnings += cases[i].warns ? 1 : 0;
    }
    // The two refused texts give two messages in all, so neither is reported twice.
    EXPECT_EQ(expectedWarnings, warnings.size());
    // Seen from the world the two quarter turns add up to half a turn about Y; seen from the outer
    // object, one is left.
    EXPECT_TRUE(sameRotation(kQuarterTurnY * kQuarterTurnY, find("nested")->getOrientation(nullptr)));
    EXPECT_TRUE(sameRotation(kQuarterTurnY, find("nested")->getOrientation(find("outer"))));
}

TEST_F(Object3DSerializerTest, LookAtAndVisibilityAreApplied) {
    ASSERT_EQ(0, load("<scene>"
                      "<object3d name=\"eye\" position=\"0,0,0\" lookat=\"10,0,0\"/>"
                      "<object3d name=\"hidden\" visible=\" false \"/>"
                      "<object3d name=\"capital\" visible=\"False\"/>"
                      "<object3d name=\"short\" lookat=\"1,2\"/>"
                      "</scene>"));
    // The object looks along its negative Z axis, so when it faces +X its Z axis points to -X.
    EXPECT_TRUE(near(Vector3(-1, 0, 0), find("eye")->getZAxis(true)));
    // Two numbers are no point, so the object keeps its first direction.
    EXPECT_TRUE(near(Vector3(0, 0, 1), find("short")->getZAxis(true)));
    // Blanks around "false" are accepted, a capital is not, so "capital" stays visible.
    EXPECT_FALSE(find("hidden")->isVisible());
    EXPECT_TRUE(find("capital")->isVisible());
}

// Only the outer "scene" element adds to the context's scenes. The one inside a module turns into
// another module, with its name as a part of the path.
TEST_F(Object3DSerializerTest, ScenesNestedInObjectsAreModules) {
    const int scenes = context()->getSceneCount();
    ASSERT_EQ(0, load("<scene name=\"top\"><module name=\"m\"><scene name=\"inner\">"
                      "<object3d name=\"deep\" position=\"0,1,0\"/></scene></module></scene>"));
    EXPECT_EQ(scenes + 1, context()->getSceneCount());
    EXPECT_EQ("top", scene()->getName());
    auto* inner = dynamic_cast<moxcModule*>(scene()->findObject("m:inner"));
    ASSERT_NE(nullptr, inner);
    // The cast above would accept a scene as well, because a scene is a module too; the class id
    // tells the two apart.
    EXPECT_EQ(MOX_CLASS_MODULE, inner->getClassID());
    moxcObject3D* deep = find("m:inner:deep");
    ASSERT_NE(nullptr, deep);
    EXPECT_EQ(inner, deep->getOwner());
}

TEST_F(Object3DSerializerTest, EveryTopLevelSceneIsANewSceneAndTheLastIsCurrent) {
    const int scenes = context()->getSceneCount();
    ASSERT_EQ(0, load("<scene name=\"first\"><object3d name=\"a\"/></scene>"
                      "<scene name=\"second\" file=\"ignored.dpd\"><object3d name=\"b\"/></scene>",
                      "folder/two.dpd"));
    ASSERT_EQ(scenes + 2, context()->getSceneCount());
    // New scenes are added at the end in the order of the file, so the count taken before the load
    // is the index of the first.
    moxcScene* first = context()->getScene(scenes);
    moxcScene* second = context()->getScene(scenes + 1);
    EXPECT_EQ("first", first->getName());
    EXPECT_EQ("second", second->getName());
    EXPECT_EQ(second, scene());
    EXPECT_NE(nullptr, first->findObject("a"));
    EXPECT_NE(nullptr, second->findObject("b"));
    EXPECT_EQ(nullptr, second->findObject("a"));
    EXPECT_TRUE(log.listener.containing("ignored.dpd").empty());  // a scene reads no file
    // The scenario's folder, kept for relative file names when writing.
    for (moxcScene* loaded : {first, second}) {
        // The folder alone with its closing slash, without the name of the file.
        EXPECT_EQ(temp.wfile("folder/"), loaded->getScenarioPath());
    }
}

// Each row loads a scene with the given attributes and runs its check on that scene, so no row
// sees the settings of another.
TEST_F(Object3DSerializerTest, SceneLightingAndShadowAttributes) {
    moxcScene* fresh = world.scene();
    Ogre::SceneManager* freshManager = fresh->getSceneManager();
    // Taken from a scene made by code. One read from an element without the attribute gets false
    // instead, while the malformed "yes" leaves this default alone, so the two cases can be told
    // apart.
    const bool defaultBackFaces = freshManager->getShadowCasterRenderBackFaces();
    ASSERT_TRUE(defaultBackFaces) << "a malformed value must be seen to leave the default";
    const Ogre::ShadowTextureConfigList defaultTextures = freshManager->getShadowTextureConfigList();
    ASSERT_FALSE(defaultTextures.empty());

    using Check = std::function<void(moxcScene*)>;
    // Gives back a check that keeps its numbers by value, since it is run long after this call has
    // ended. Black is expected both for a missing ambient and for one with two parts.
    auto ambientIs = [](double r, double g, double b) -> Check {
        return [=](moxcScene* s) {
            EXPECT_EQ(Ogre::ColourValue(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)),
                      s->getSceneManager()->getAmbientLight());
        };
    };
    // Size and count must both be given, otherwise the textures stay as they were; without a
    // format PF_X8R8G8B8 is used. Both numbers are cut to 16 bits: 70000 becomes 70000 - 65536 =
    // 4464, and 65537 becomes 1.
    auto texturesAre = [](std::size_t count, unsigned int size, Ogre::PixelFormat format) -> Check {
        return [=](moxcScene* s) {
            const Ogre::ShadowTextureConfigList& textures = s->getSceneManager()->getShadowTextureConfigList();
            ASSERT_EQ(count, textures.size());
            for (const Ogre::ShadowTextureConfig& texture : textures) {
                EXPECT_EQ(size, texture.width);
                EXPECT_EQ(size, texture.height);
                EXPECT_EQ(format, texture.format);
            }
        };
    };
    // Keeps a copy of the default list and expects it back unchanged.
    auto texturesUnchanged = [defaultTextures](moxcScene* s) {
        EXPECT_EQ(defaultTextures, s->getSceneManager()->getShadowTextureConfigList());
    };
    const struct {
        const char* attributes;
        Check check;
    } cases[] = {
        {"", ambientIs(0, 0, 0)},
        {"ambient=\"1,0.5,0\"", ambientIs(1, 0.5, 0)},
        {"ambient=\"{1, 0.5}\"", ambientIs(0, 0, 0)},
        {"", [](moxcScene* s) { EXPECT_FALSE(s->getShadowCasterRenderBackFaces()); }},
        {"shadowcasterrenderbackfaces=\"yes\"",
         [=](moxcScene* s) { EXPECT_EQ(defaultBackFaces, s->getShadowCasterRenderBackFaces()); }},
        {"shadowcasterrenderbackfaces=\"true\"", [](moxcScene* s) { EXPECT_TRUE(s->getShadowCasterRenderBackFaces()); }},
        {"shadowtexturesize=\"1024\"", texturesUnchanged},
        {"shadowtexturecount=\"3\" shadowtexturepixelformat=\"PF_FLOAT32_R\"", texturesUnchanged},
        {"shadowtexturesize=\"1024\" shadowtexturecount=\"2\"", texturesAre(2, 1024, Ogre::PF_X8R8G8B8)},
        {"shadowtexturesize=\"70000\" shadowtexturecount=\"65537\" shadowtexturepixelformat=\"PF_FLOAT32_R\"",
         texturesAre(1, 70000 - 65536, Ogre::PF_FLOAT32_R)},
        {"shadowfardistance=\"250.5\"", [](moxcScene* s) { EXPECT_FLOAT_EQ(250.5f, s->getShadowFarDistance()); }},
        {"shadowcolour=\"0.25,0.5,0.75\"",
         [](moxcScene* s) {
             // The text has three parts, and the alpha is filled up with 1.
             EXPECT_EQ(Ogre::ColourValue(0.25f, 0.5f, 0.75f, 1.0f), s->getSceneManager()->getShadowColour());
         }},
        {"shadowtextureselfshadow=\"true\"", [](moxcScene* s) { EXPECT_TRUE(s->getShadowTextureSelfShadow()); }},
        {"shadowtechnique=\"none\"", [](moxcScene* s) { EXPECT_EQ(MOX_SHADOW_NONE, s->getShadowTechnique()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        ASSERT_EQ(0, load(std::string("<scene ") + c.attributes + "/>"));
        // Makes sure that the check runs on the scene from the file and not on the one the world
        // began with.
        ASSERT_NE(fresh, scene());
        c.check(scene());
    }
}

// Shadow techniques need a render system.
TEST_F(ScenarioFiles, ShadowTechniqueNamesAreExact) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    // The plain file fixture brings no world, so this one with its window is the only one in the
    // test.
    test::WindowWorld window;
    ASSERT_TRUE(window.ok());
    moxcLoaderManager* manager = window.context()->getLoaderManager();
    const struct {
        const char* name;
        int technique;
    } cases[] = {
        {"stencilmodulative", MOX_SHADOW_STENCIL_MODULATIVE},
        {"stenciladditive", MOX_SHADOW_STENCIL_ADDITIVE},
        {"texturemodulative", MOX_SHADOW_TEXTURE_MODULATIVE},
        {"textureadditive", MOX_SHADOW_TEXTURE_ADDITIVE},
        {"textureadditiveintegrated", MOX_SHADOW_TEXTURE_ADDITIVE_INTEGRATED},
        {"texturemodulativeintegrated", MOX_SHADOW_TEXTURE_MODULATIVE_INTEGRATED},
        {"none", MOX_SHADOW_NONE},
        {"TextureModulative", MOX_SHADOW_NONE},
        {"3", MOX_SHADOW_NONE},
    };
    // The last two rows show that neither other capitals nor a number is taken for a name: both
    // leave the scene without shadows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, manager->loadScenario(write("shadow.dpd", std::string("<scene shadowtechnique=\"") + c.name +
                                                                   "\"/>"),
                                           nullptr));
        EXPECT_EQ(c.technique, window.context()->getCurrentScene()->getShadowTechnique());
    }
}

// Of the two scenes in inner.dpd only the first is read, and its content goes into the module. No
// scene is added for it, so the count grows by the outer one alone.
TEST_F(Object3DSerializerTest, ModuleFileReadsTheFirstSceneOfThatScenarioIntoTheModule) {
    write("sub/inner.dpd",
          "<scene><object3d name=\"a\" position=\"1,2,3\"/><object3d name=\"b\"/></scene>"
          "<scene><object3d name=\"later\"/></scene>");
    write("other.dpd", "<scene><object3d name=\"c\"/></scene>");
    const int scenes = context()->getSceneCount();
    ASSERT_EQ(0, load("<scene><module name=\"m\" file=\"sub/inner.dpd\" position=\"5,0,0\"/>"
                      "<module name=\"n\" file=\"other.dpd\"/></scene>"));
    EXPECT_EQ(scenes + 1, context()->getSceneCount());

    auto* module = find<moxcModule>("m");
    ASSERT_NE(nullptr, module);
    // The relative name in the element is kept as the full path.
    EXPECT_EQ(temp.wfile("sub/inner.dpd"), module->getResource());
    moxcObject3D* a = find("a", module);
    ASSERT_NE(nullptr, a);
    EXPECT_NE(nullptr, find("b", module));
    EXPECT_EQ(nullptr, find("later", module));
    // Looked for in the outer scene too, in case the second scene's object had been put there
    // instead.
    EXPECT_EQ(nullptr, find("later"));
    EXPECT_EQ(module, a->getParent());
    // The module stands at (5, 0, 0) and the object at (1, 2, 3) within it, which makes (6, 2, 3).
    EXPECT_TRUE(near(Vector3(6, 2, 3), a->getPosition(nullptr)));

    // A relative file after a nested load is still relative to the outer scenario.
    auto* other = find<moxcModule>("n");
    ASSERT_NE(nullptr, other);
    // other.dpd lies beside main.dpd. If the folder of sub/inner.dpd were still in force, it would
    // be looked for under sub/ and not be found.
    EXPECT_NE(nullptr, find("c", other));
}

TEST_F(Object3DSerializerTest, DpdFileLoaderMakesAModuleOrNothing) {
    // Loaders are chosen by the file's extension, given without the dot.
    EXPECT_EQ(&loadModuleFile, loader()->getFileLoader(L"dpd"));
    const std::wstring inner = write("inner.dpd", "<scene><object3d name=\"a\"/></scene>");
    moxcScene* target = scene();

    moxcObject* created = nullptr;
    ASSERT_EQ(0, loadModuleFile(inner, &created, target));
    auto* module = dynamic_cast<moxcModule*>(created);
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(target, module->getOwner());
    EXPECT_NE(nullptr, module->findObject("a"));

    const std::size_t objects = target->getObjects().size();
    // Set to a real object first, so that the null afterwards must come from the failed call.
    created = target;
    EXPECT_NE(0, loadModuleFile(temp.wfile("missing.dpd"), &created, nullptr));
    EXPECT_EQ(nullptr, created);
    // The module meant to hold the file's content must not stay behind, empty, in the current
    // scene.
    EXPECT_EQ(objects, target->getObjects().size());
}

TEST_F(Object3DSerializerTest, ScenarioThatIncludesItselfStopsAtTheRepeat) {
    const struct {
        const char* name;
        const char* refused;  // the first file met a second time inside its own module
        const char* innerModule;  // holds the file's content once more
    } cases[] = {
        {"self.dpd", "self.dpd", "m"},
        {"first.dpd", "second.dpd", "m:m0"},  // first, second, first, then second again
    };
    // The "mark" shows how often a file was read: one in the scene and one in the inner module.
    write("self.dpd", "<scene><object3d name=\"mark\"/><module name=\"m\" file=\"self.dpd\"/></scene>");
    write("first.dpd", "<scene><object3d name=\"mark\"/><module name=\"m\" file=\"second.dpd\"/></scene>");
    write("second.dpd", "<scene><module name=\"m\" file=\"first.dpd\"/></scene>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.listener.clear();
        // A refused repeat is an error in the log, but the load itself succeeds.
        ASSERT_EQ(0, loader()->loadScenario(temp.wfile(c.name), nullptr));
        const std::vector<std::string> refusals = log.listener.containing(ZE::ZE_LOG_ERROR, "includes itself");
        ASSERT_EQ(1u, refusals.size());
        // The message holds the full path of the refused file, which tells the two files of the
        // second row apart.
        EXPECT_NE(std::string::npos, refusals[0].find(temp.file(c.refused)));
        EXPECT_NE(nullptr, find("mark"));
        auto* inner = find<moxcModule>(c.innerModule);
        ASSERT_NE(nullptr, inner);
        // Names are unique in the scene: the second mark (and module) is numbered.
        EXPECT_NE(nullptr, find("mark0", inner));
    }
}

// An update applies an element to an object that is already there. Such an element can be built by
// hand and needs no file.
TEST_F(Object3DSerializerTest, UpdateAppliesTheElementToExistingObjects) {
    ASSERT_EQ(0, load("<scene><object3d name=\"parent\" position=\"10,0,0\"><object3d name=\"child\"/>"
                      "</object3d></scene>"));
    moxcScene* loaded = scene();
    moxcObject3D* child = find("child");
    ASSERT_NE(nullptr, child);

    TiXmlElement childUpdate("object3d");
    childUpdate.SetAttribute("name", "renamed");
    childUpdate.SetAttribute("position", "1,2,3");
    childUpdate.SetAttribute("orientation", "0,90,0");
    childUpdate.SetAttribute("scale", "3");
    TiXmlElement sceneUpdate("scene");
    sceneUpdate.SetAttribute("name", "updated");
    sceneUpdate.SetAttribute("shadowfardistance", "42");
    sceneUpdate.SetAttribute("ambient", "0.5,0.5,0.5");

    // The loader's shared context is used here, so the work stands between beginLoading and
    // endLoading, and each pushed object is popped again before the next.
    loader()->beginLoading();
    moxcLoadingContext* loading = loader()->getLoadingContext();
    // Tells the serializer which object to change, as the element itself does not decide it: the
    // name in it is a new name, not one to search for.
    loading->pushObject(child);
    EXPECT_EQ(0, loader()->getObjectSerializer("object3d")->updateAttributes(&childUpdate, loading));
    loading->popObject();
    loading->pushObject(loaded);
    EXPECT_EQ(0, loader()->getObjectSerializer("scene")->updateAttributes(&sceneUpdate, loading));
    loading->popObject();
    loader()->endLoading();

    EXPECT_EQ("renamed", child->getName());
    // The new position is in the parent's space: (1, 2, 3) under a parent at (10, 0, 0) gives (11,
    // 2, 3).
    EXPECT_TRUE(near(Vector3(11, 2, 3), child->getPosition(nullptr)));
    EXPECT_TRUE(sameRotation(kQuarterTurnY, child->getOrientation(nullptr)));
    EXPECT_TRUE(near(Vector3(3, 3, 3), child->getScale()));
    EXPECT_EQ("updated", loaded->getName());
    EXPECT_FLOAT_EQ(42.0f, loaded->getShadowFarDistance());
    EXPECT_EQ(Ogre::ColourValue(0.5f, 0.5f, 0.5f), loaded->getSceneManager()->getAmbientLight());
}

// Counts the elements of a tag with a name under a node, at any depth.
int countElements(const TiXmlNode* node, const std::string& tag, const std::string& name) {
    int count = 0;
    for (const TiXmlElement* child = node->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        const char* childName = child->Attribute("name");
        // An element may have no name. The null has to be ruled out before the comparison, because
        // a string must not be compared with a null pointer.
        if (child->ValueStr() == tag && childName != nullptr && name == childName) ++count;
        // Goes down into matching elements as well, so an object written twice is counted twice
        // wherever the copies stand.
        count += countElements(child, tag, name);
    }
    return count;
}

// The scene holds a nested child, a module with content of its own and an object marked as
// transient. It is written, checked as a tree, and then loaded again beside the original, which
// stays in the context for the comparison.
TEST_F(Object3DSerializerTest, WrittenTreeReadsBackTheSame) {
    ASSERT_EQ(0, load("<scene name=\"original\" ambient=\"0.25,0.5,0.75\">"
                      "<object3d name=\"p\" position=\"10,0,0\" orientation=\"0,90,0\" scale=\"2\">"
                      "<object3d name=\"c\" position=\"1,0,0\" visible=\"false\"/></object3d>"
                      "<module name=\"m\" position=\"0,5,0\"><object3d name=\"q\" position=\"0,0,1\" "
                      "orientation=\"30,0,10\" scale=\"1,2,3\"/></module>"
                      "<object3d name=\"t\"/></scene>"));
    moxcScene* original = scene();
    moxcObject3D* transient = find("t");
    ASSERT_NE(nullptr, transient);
    // Added to the flags that are already set, which must be kept.
    transient->setFlags(transient->getFlags() | MOX_OBJECT_TRANSIENT);

    TiXmlDocument document;
    // TinyXML inserts a copy and returns it, so the writing must go on with the returned node and
    // not with the temporary.
    TiXmlElement* root = document.InsertEndChild(TiXmlElement("kelvra"))->ToElement();
    loader()->beginLoading();
    EXPECT_EQ(0, loader()->getLoadingContext()->saveObject(root, original));
    loader()->endLoading();
    TiXmlPrinter printer;
    document.Accept(&printer);
    // Puts the written text into the message of any failure below.
    SCOPED_TRACE(printer.Str());

    EXPECT_EQ(1, countElements(root, "scene", "original"));
    EXPECT_EQ(1, countElements(root, "object3d", "c"));  // written by its parent only
    // The child is an object of the scene as well as a child of "p", so it could be written in
    // either place. One copy in the whole tree and one under "p" means that it stands there and
    // nowhere else.
    EXPECT_EQ(1, countElements(root->FirstChildElement("scene")->FirstChildElement("object3d"), "object3d", "c"));
    EXPECT_EQ(1, countElements(root, "module", "m"));
    EXPECT_EQ(0, countElements(root, "object3d", "t"));

    ZE::test::writeWholeFile(temp.file("written.dpd"), printer.Str());
    ASSERT_EQ(0, loader()->loadScenario(temp.wfile("written.dpd"), nullptr));
    moxcScene* copy = scene();
    // The copy has the same name as the original, so the pointers are what shows that a new scene
    // was made.
    ASSERT_NE(original, copy);
    EXPECT_EQ("original", copy->getName());
    double r = 0, g = 0, b = 0;
    copy->getAmbientLight(r, g, b);
    EXPECT_TRUE(near(Vector3(0.25f, 0.5f, 0.75f), Vector3(static_cast<float>(r), static_cast<float>(g),
                                                          static_cast<float>(b))));
    // The transient object was left out of the file and so cannot come back.
    EXPECT_EQ(nullptr, copy->findObject("t"));

    for (const char* path : {"p", "c", "m", "m:q"}) {
        SCOPED_TRACE(path);
        moxcObject3D* before = find(path, original);
        moxcObject3D* after = find(path, copy);
        ASSERT_NE(nullptr, before);
        ASSERT_NE(nullptr, after);
        // World values are compared, which takes in the parents' transforms: "c" is 1 along the X
        // of a parent at 10, turned a quarter about Y and scaled by 2, so it stands at (10, 0, -2)
        // in both trees.
        EXPECT_TRUE(near(before->getPosition(nullptr), after->getPosition(nullptr)));
        EXPECT_TRUE(sameRotation(before->getOrientation(nullptr), after->getOrientation(nullptr)));
        EXPECT_TRUE(near(before->getScale(), after->getScale()));
        EXPECT_EQ(before->isVisible(), after->isVisible());
        // The two trees have different objects, so parents and owners are compared by name.
        EXPECT_EQ(before->getParent()->getName(), after->getParent()->getName());
        EXPECT_EQ(before->getOwner()->getName(), after->getOwner()->getName());
    }
}

}  // namespace
}  // namespace MOX
