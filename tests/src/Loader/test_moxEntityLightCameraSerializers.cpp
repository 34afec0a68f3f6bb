// The entity, light and camera elements read through the loader manager from
// scenario files beside a mesh made by OgreXMLConverter: mesh loading and the
// entity's flags, a failed mesh removing its element while lights and cameras
// with bad files stay, the "mesh" file loader, the light's attribute rules, and
// the written elements read back.

#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreMesh.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxObjectLoader.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxEntity.h"
#include "src/Objects/moxLight.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "tests/src/Loader/moxTestScenarioFiles.h"
#include "tests/src/Objects/moxTestSlider.h"

namespace MOX {
namespace test {
namespace {

// Fixture for reading and writing entity, light and camera elements. The base class supplies the
// world with its starting scene and the loader; this class adds a converted mesh on disk and
// loadScene, which writes a body as a scenario into the mesh's folder, loads it and hands back the
// scene that is current afterwards. Tests of reading look objects up by name in that scene. Tests
// of writing build objects in the world's own scene, save them into a TinyXML document and, for a
// round trip, print that document and pass the text to loadScene.
class SerializerTest : public ScenarioTest<SceneWorld> {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so its outcome has
        // to be asked for here before this SetUp goes on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(mesh.ok());
    }

    // Loads a scenario of one top-level scene with the body, written beside the
    // mesh so that relative file names find it; the scene it made.
    moxcScene* loadScene(const std::string& body) {
        const std::wstring path = mesh.pathOf("scenario.dpd");
        ZE::test::writeWholeFile(ZE::wideToUtf8(path), "<kelvra version=\"1\"><scene>" + body + "</scene></kelvra>");
        // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that returns
        // a value. After a failed load the current scene is still returned, so callers must check
        // the objects they look up.
        EXPECT_EQ(0, files->loader()->loadScenario(path, nullptr));
        return world->context()->getCurrentScene();
    }
    // Counts by class id, not by name, so an object left behind under another name is noticed too,
    // where findObject would miss it.
    std::size_t countOf(const moxcScene* scene, int classId) const {
        std::vector<moxcObject*> found;
        scene->getObjectListByType(found, classId, true, true, true);
        return found.size();
    }

    // Built with the fixture and so before SetUp runs, which is why SetUp can only ask whether it
    // succeeded.
    SliderMesh mesh;
};

// Both flags are given the opposite of what an entity has without attributes (shadows on, box
// off), so a loader that skipped them would fail here.
TEST_F(SerializerTest, EntityLoadsItsMeshAndFlagsFromAScenario) {
    moxcScene* scene = loadScene(
        "<entity name=\"slider\" file=\"slider.mesh\" boundingbox=\"true\" castshadows=\"false\" "
        "position=\"{1, 2, 3}\"><object3d name=\"tip\" position=\"{0, 1, 0}\"/></entity>");
    auto* entity = find<moxcEntity>(scene, "slider");
    ASSERT_NE(nullptr, entity);
    ASSERT_NE(nullptr, entity->getOgreEntity());
    // The mesh is known to Ogre by the file name as the scenario wrote it, while getResource below
    // gives the full path that the name was resolved to.
    EXPECT_EQ("slider.mesh", entity->getOgreEntity()->getMesh()->getName());
    EXPECT_EQ(1, entity->getAnimationCount());
    EXPECT_EQ(mesh.pathOf("slider.mesh"), entity->getResource());
    EXPECT_TRUE(entity->getShowBoundingBox());
    EXPECT_FALSE(entity->getCastShadows());
    // The child stands in the entity and belongs to the entity's module.
    moxcObject* tip = scene->findObject("tip");
    ASSERT_NE(nullptr, tip);
    EXPECT_EQ(scene, tip->getOwner());
}

// Each text is given to both flags at once. Since the two defaults differ, the pair of results
// tells what happened: "false" gives false and false, "true" gives true and true, and a text that
// is not understood, such as "False" or "0", leaves true and false. Blanks around the word are
// accepted, other capitals are not.
TEST_F(SerializerTest, EntityFlagsTakeOnlyExactBooleans) {
    // Ogre makes an entity that casts shadows, a node shows no bounding box.
    const struct {
        const char* text;
        bool castShadows;
        bool boundingBox;
    } cases[] = {
        {"false", false, false}, {" false ", false, false}, {"true", true, true},  {"False", true, false},
        {"TRUE", true, false},   {"0", true, false},        {"", true, false},     {"yes", true, false},
    };
    std::string body;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The rows share one file and are told apart by names built from their index, e0 to e7,
        // which the second loop builds again to find them.
        body += "<entity name=\"e" + std::to_string(i) + "\" file=\"slider.mesh\" castshadows=\"" + cases[i].text +
                "\" boundingbox=\"" + cases[i].text + "\"/>";
    }
    // An entity without the two attributes must end like one whose texts were not understood.
    body += "<entity name=\"plain\" file=\"slider.mesh\"/>";
    moxcScene* scene = loadScene(body);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The quotes keep the empty text and the one with blanks visible in a failure message.
        SCOPED_TRACE(std::string("text '") + cases[i].text + "'");
        auto* entity = find<moxcEntity>(scene, "e" + std::to_string(i));
        ASSERT_NE(nullptr, entity);
        EXPECT_EQ(cases[i].castShadows, entity->getCastShadows());
        EXPECT_EQ(cases[i].boundingBox, entity->getShowBoundingBox());
    }
    auto* plain = find<moxcEntity>(scene, "plain");
    ASSERT_NE(nullptr, plain);
    EXPECT_TRUE(plain->getCastShadows());
    EXPECT_FALSE(plain->getShowBoundingBox());
}

// One file holds a broken entity with children, followed by a light and a camera whose files are
// missing too. The later elements must still load, so the entity's failure may end neither the
// scene nor the file.
TEST_F(SerializerTest, FailedMeshLeavesNoEntityButLightsAndCamerasWithBadFilesStay) {
    moxcScene* scene = loadScene(
        "<entity name=\"broken\" file=\"missing.mesh\" castshadows=\"false\">"
        "  <object3d name=\"child\"/><light name=\"childlight\"/>"
        "</entity>"
        "<light name=\"lamp\" file=\"missing.cfg\" type=\"spot\"/>"
        "<camera name=\"eye\" file=\"missing.cfg\" fovy=\"0.5\"/>");
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(nullptr, scene->findObject("broken"));
    EXPECT_EQ(nullptr, scene->findObject("child"));
    EXPECT_EQ(nullptr, scene->findObject("childlight"));
    // The search by name above would miss an entity that stayed without its name, so the class is
    // counted as well.
    EXPECT_EQ(0u, countOf(scene, MOX_CLASS_ENTITY));
    // The name in the message ties the error to the element, and the count of one shows that it is
    // reported once.
    EXPECT_EQ(1u, files->loading.containing(ZE::ZE_LOG_ERROR, ". Object broken").size());

    // Their attributes are applied after the refused file.
    auto* lamp = find<moxcLight>(scene, "lamp");
    ASSERT_NE(nullptr, lamp);
    EXPECT_EQ(MOX_LIGHT_SPOT, lamp->getType());
    auto* eye = find<moxcCamera>(scene, "eye");
    ASSERT_NE(nullptr, eye);
    // The camera keeps a mark that its file was refused, although it stays in the scene and takes
    // its remaining attributes.
    EXPECT_TRUE(eye->hasFlags(MOX_OBJECT_RESOURCE_REFUSED));
    EXPECT_NEAR(0.5, eye->getFOVy(), 1e-6);
    // The one light is "lamp": "childlight" stood in the broken entity and must not be left over
    // under any name.
    EXPECT_EQ(1u, countOf(scene, MOX_CLASS_LIGHT));
}

// The same mesh file is loaded three times without a scenario: into the current scene, into a
// given module, and without a place for the result. Each load makes an entity of its own.
TEST_F(SerializerTest, MeshFilesLoadIntoTheCurrentSceneOrTheGivenModule) {
    moxcScene* scene = world->scene();
    moxcObject* created = nullptr;
    ASSERT_EQ(0, files->loader()->loadFile(mesh.meshPath(), &created, nullptr));
    auto* entity = dynamic_cast<moxcEntity*>(created);
    ASSERT_NE(nullptr, entity);
    EXPECT_EQ(scene, entity->getOwner());
    ASSERT_NE(nullptr, entity->getOgreEntity());
    EXPECT_EQ(1, entity->getAnimationCount());

    auto* module = dynamic_cast<moxcModule*>(scene->createObject(MOX_CLASS_MODULE));
    ASSERT_NE(nullptr, module);
    // The variable still holds the first entity here; the owner check below shows that it was
    // replaced by the one made in the module.
    ASSERT_EQ(0, files->loader()->loadFile(mesh.meshPath(), &created, module));
    ASSERT_NE(nullptr, created);
    EXPECT_EQ(module, created->getOwner());
    // Nobody asked for the object.
    EXPECT_EQ(0, files->loader()->loadFile(mesh.meshPath(), nullptr, nullptr));
    // One entity from each load: the scene's first, the module's, and the one nobody asked for.
    // The count therefore reaches into the module, and a null result pointer does not stop the
    // entity from being made.
    EXPECT_EQ(3u, countOf(scene, MOX_CLASS_ENTITY));
}

TEST_F(SerializerTest, MissingMeshFileLeavesNoEntityAndHandsOutNull) {
    const std::wstring missing = mesh.pathOf("missing.mesh");
    moxcObject* created = world->scene();  // must be overwritten
    EXPECT_NE(0, files->loader()->loadFile(missing, &created, nullptr));
    EXPECT_EQ(nullptr, created);
    EXPECT_EQ(0u, countOf(world->scene(), MOX_CLASS_ENTITY));
    // The whole line is compared: the pool's text, " : " and the full path in UTF-8.
    const std::string expected =
        std::string(moxPoolText("ERR_LOADMESHFAILED")) + " : " + ZE::wideToUtf8(missing);
    const std::vector<std::string> logged =
        files->loading.containing(ZE::ZE_LOG_ERROR, moxPoolText("ERR_LOADMESHFAILED"));
    // Fatal, since the next line reads the first entry of the list.
    ASSERT_EQ(1u, logged.size());
    EXPECT_EQ(expected, logged[0]);
}

// Every row states all the expected values, so an attribute that disturbs another setting is
// noticed. The word for the type is read in any capitals, and an unknown one such as "sun" leaves
// a point light. An inner cone reaches the Ogre light of a spot only: 20 degrees without a type
// leave the 30. With the type written after the cone the result is still 20, so the order in the
// text does not matter.
TEST_F(SerializerTest, LightAttributesFollowTheirRules) {
    // Ogre's light: point, inner cone 30 degrees, range 100000, white diffuse.
    const struct {
        const char* attributes;
        int type;
        float innerDegrees;  // of the Ogre light, whatever its kind
        // The first of the four attenuation numbers. "{50, 1, 0.5, 0.25}" sets it to 50, while
        // three or five numbers change nothing and leave 100000.
        float range;
        // Stands for the diffuse colour. A fourth number is accepted, so "{0.5, 0.25, 0.125, 9}"
        // gives 0.5, but two numbers are too few and leave the white.
        float red;
        // Set-up names must match exactly, unlike the type. A row without the attribute ends with
        // 0 and an installed set-up object; the misspelt "Focused" also ends with 0, but nothing
        // is installed.
        int setup;
        bool customSetup;  // a set-up object installed on the Ogre light
    } cases[] = {
        {"type=\"SPOT\" innerspotrange=\"20\"", MOX_LIGHT_SPOT, 20.0f, 100000.0f, 1.0f, 0, true},
        {"innerspotrange=\"20\"", MOX_LIGHT_POINT, 30.0f, 100000.0f, 1.0f, 0, true},
        {"innerspotrange=\"20\" type=\"spot\"", MOX_LIGHT_SPOT, 20.0f, 100000.0f, 1.0f, 0, true},
        {"type=\"Directional\"", MOX_LIGHT_DIRECTIONAL, 30.0f, 100000.0f, 1.0f, 0, true},
        {"type=\"sun\"", MOX_LIGHT_POINT, 30.0f, 100000.0f, 1.0f, 0, true},
        {"attenuation=\"{50, 1, 0.5, 0.25}\"", MOX_LIGHT_POINT, 30.0f, 50.0f, 1.0f, 0, true},
        {"attenuation=\"{50, 1, 0.5}\"", MOX_LIGHT_POINT, 30.0f, 100000.0f, 1.0f, 0, true},
        {"attenuation=\"50, 1, 0.5, 0.25, 9\"", MOX_LIGHT_POINT, 30.0f, 100000.0f, 1.0f, 0, true},
        {"diffuse=\"{0.5, 0.25, 0.125, 9}\"", MOX_LIGHT_POINT, 30.0f, 100000.0f, 0.5f, 0, true},
        {"diffuse=\"{0.5, 0.25}\"", MOX_LIGHT_POINT, 30.0f, 100000.0f, 1.0f, 0, true},
        {"shadowcamerasetup=\"focused\"", MOX_LIGHT_POINT, 30.0f, 100000.0f, 1.0f, MOX_SCS_FOCUSED, true},
        {"shadowcamerasetup=\"lispsmaggressive\"", MOX_LIGHT_POINT, 30.0f, 100000.0f, 1.0f,
         MOX_SCS_LISPSM_AGGRESSIVE, true},
        {"shadowcamerasetup=\"Focused\"", MOX_LIGHT_POINT, 30.0f, 100000.0f, 1.0f, 0, false},
    };
    std::string body;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        body += "<light name=\"l" + std::to_string(i) + "\" " + cases[i].attributes + "/>";
    }
    moxcScene* scene = loadScene(body);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].attributes);
        auto* light = find<moxcLight>(scene, "l" + std::to_string(i));
        ASSERT_NE(nullptr, light);
        // Cone, range, colour and installed set-up are read from the Ogre light itself, so the
        // test sees what reached the engine and not just what the wrapper remembers.
        Ogre::Light* ogre = light->getOgreLight();
        ASSERT_NE(nullptr, ogre);
        EXPECT_EQ(cases[i].type, light->getType());
        EXPECT_FLOAT_EQ(cases[i].innerDegrees, ogre->getSpotlightInnerAngle().valueDegrees());
        EXPECT_FLOAT_EQ(cases[i].range, ogre->getAttenuationRange());
        EXPECT_FLOAT_EQ(cases[i].red, ogre->getDiffuseColour().r);
        EXPECT_EQ(cases[i].setup, light->getShadowCameraSetup());
        EXPECT_EQ(cases[i].customSetup, ogre->getCustomShadowCameraSetup() != nullptr);
    }
}

// The steps run on one light and build on each other, so their order matters. The first sets a
// value, the second shows that an unknown spelling keeps it, and the third that a missing
// attribute does not keep it.
TEST_F(SerializerTest, LightWithoutShadowCameraSetupIsResetToTheDefault) {
    auto* light = dynamic_cast<moxcLight*>(world->scene()->createObject(MOX_CLASS_LIGHT));
    ASSERT_NE(nullptr, light);
    moxcObjectSerializer* serializer = files->loader()->getObjectSerializer("light");
    ASSERT_NE(nullptr, serializer);
    moxcLoadingContext context(files->loader());
    // The serializer is given no object. It works on the context's current one, so the light has
    // to be pushed first and popped at the end.
    context.pushObject(light);
    const struct {
        const char* element;
        int setup;
    } steps[] = {
        {"<light shadowcamerasetup=\"lispsm\"/>", MOX_SCS_LISPSM},
        {"<light shadowcamerasetup=\"LiSPSM\"/>", MOX_SCS_LISPSM},  // kept
        {"<light enabled=\"false\"/>", MOX_SCS_DEFAULT},            // absent: the default
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.element);
        // The root element belongs to this document, which must live until the update is done.
        TiXmlDocument document;
        document.Parse(step.element);
        ASSERT_NE(nullptr, document.RootElement());
        EXPECT_EQ(0, serializer->updateAttributes(document.RootElement(), &context));
        EXPECT_EQ(step.setup, light->getShadowCameraSetup());
    }
    // Comes from the last step, and shows that its element was applied and not skipped.
    EXPECT_FALSE(light->isEnabled());
    context.popObject();
}

// The element a serializer writes for the object, as the only child of the document.
const TiXmlElement* saveInto(TiXmlDocument& document, moxcLoaderManager* loader, moxcObject* object) {
    moxcLoadingContext context(loader);
    // The result is not looked at. If nothing was written the document has no root element, and
    // the callers stop on the null. The element returned belongs to the caller's document and
    // lives no longer than it.
    context.saveObject(&document, object);
    return document.RootElement();
}

// TinyXML keeps attributes in the order in which they were first set, so this list also shows the
// order of writing, on which the tests below rely. The element must not be null.
std::vector<std::string> attributeNames(const TiXmlElement* element) {
    std::vector<std::string> names;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) names.push_back(a->Name());
    return names;
}

TEST_F(SerializerTest, CameraWrittenAndReadBackKeepsItsFieldOfViewWithSixDecimals) {
    auto* camera = dynamic_cast<moxcCamera*>(world->scene()->createObject(MOX_CLASS_CAMERA));
    ASSERT_NE(nullptr, camera);
    camera->setName("eye");
    const double fovy = 0.7853981634;
    camera->setFOVy(fovy);
    camera->setNearClip(0.25f);
    camera->setFarClip(500.0f);
    camera->setAspectRatio(1.5f);

    TiXmlDocument document;
    const TiXmlElement* saved = saveInto(document, files->loader(), camera);
    ASSERT_NE(nullptr, saved);
    EXPECT_STREQ("camera", saved->Value());
    char expected[32];
    // Built from the camera's own value and not from the constant, so any rounding done when the
    // angle was stored is the same on both sides.
    std::snprintf(expected, sizeof expected, "%f", camera->getFOVy());
    ASSERT_NE(nullptr, saved->Attribute("fovy"));
    EXPECT_STREQ(expected, saved->Attribute("fovy"));
    // Demands a point and exactly six digits after it: "0.250000" matches, "0.25" and "2.5e-01" do
    // not.
    const std::regex sixDecimals("-?[0-9]+\\.[0-9]{6}");
    for (const char* name : {"fovy", "nearclip", "farclip", "aspectratio"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(nullptr, saved->Attribute(name));
        EXPECT_TRUE(std::regex_match(saved->Attribute(name), sixDecimals)) << saved->Attribute(name);
    }

    // Read back into a new camera of another scene.
    TiXmlPrinter printer;
    // The saved element is turned into text and then wrapped by loadScene in a new scene, so the
    // camera goes the whole way through a file.
    document.Accept(&printer);
    moxcScene* scene = loadScene(printer.Str());
    auto* loaded = find<moxcCamera>(scene, "eye");
    ASSERT_NE(nullptr, loaded);
    // Both cameras are called "eye"; this makes sure that the lookup found the new one.
    ASSERT_NE(camera, loaded);
    // Six decimals turn 0.7853981634 into 0.785398, which is off by about 0.00000016 and so within
    // the tolerance.
    EXPECT_NEAR(fovy, loaded->getFOVy(), 1e-6);
    EXPECT_FLOAT_EQ(0.25f, loaded->getNearClip());
    EXPECT_FLOAT_EQ(500.0f, loaded->getFarClip());
    EXPECT_FLOAT_EQ(1.5f, loaded->getAspectRatio());
}

// A zero, a negative number and a text that is no number stand in one file with a good value, so
// the refused ones must not keep the good one from being applied.
TEST_F(SerializerTest, ANearPlaneAtOrBehindTheEyeIsRefusedAndTheCameraStays) {
    moxcScene* scene = loadScene(
        "<camera name=\"zero\" nearclip=\"0\"/><camera name=\"negative\" nearclip=\"-1\"/>"
        "<camera name=\"text\" nearclip=\"x\"/><camera name=\"fine\" nearclip=\"0.5\"/>");
    for (const char* name : {"zero", "negative", "text"}) {
        SCOPED_TRACE(name);
        auto* camera = find<moxcCamera>(scene, name);
        ASSERT_NE(nullptr, camera);
        // Asks only for a near plane in front of the eye, not for a particular default.
        EXPECT_GT(camera->getNearClip(), 0.0f);
    }
    ASSERT_NE(nullptr, find<moxcCamera>(scene, "fine"));
    EXPECT_FLOAT_EQ(0.5f, find<moxcCamera>(scene, "fine")->getNearClip());
}

// The spot light goes through a file and back. The point light is saved only, to show which
// attributes depend on the type.
TEST_F(SerializerTest, LightWrittenAndReadBackKeepsItsSettings) {
    auto* spot = dynamic_cast<moxcLight*>(world->scene()->createObject(MOX_CLASS_LIGHT));
    auto* point = dynamic_cast<moxcLight*>(world->scene()->createObject(MOX_CLASS_LIGHT));
    ASSERT_NE(nullptr, spot);
    ASSERT_NE(nullptr, point);
    spot->setName("spot");
    // Set before the cone, because a cone given to a light that is no spot does not reach the Ogre
    // light, as the attribute test above shows.
    spot->setType(MOX_LIGHT_SPOT);
    spot->setSpotRange(10.0f, 40.0f, 2.0f);
    spot->setDiffuseColour(0.5f, 0.25f, 1.0f);
    spot->setAttenuation(80.0f, 1.0f, 0.5f, 0.125f);
    spot->setPowerScale(3.0f);
    spot->disable();
    spot->setCastShadows(false);
    spot->setShadowCameraSetup(MOX_SCS_FOCUSED_AGGRESSIVE);
    point->setName("point");

    TiXmlDocument document;
    const TiXmlElement* saved = saveInto(document, files->loader(), spot);
    ASSERT_NE(nullptr, saved);
    EXPECT_STREQ("spot", saved->Attribute("type"));
    EXPECT_STREQ("focusedaggressive", saved->Attribute("shadowcamerasetup"));
    // A list is written in braces with six decimals each, range first, a form the reader takes
    // back.
    EXPECT_STREQ("{80.000000, 1.000000, 0.500000, 0.125000}", saved->Attribute("attenuation"));
    // The light's attributes stand in their reading order.
    const std::vector<std::string> own = {"type",        "enabled",     "diffuse",     "specular",
                                          "innerspotrange", "outerspotrange", "spotfalloff", "powerscale",
                                          "attenuation", "castshadows", "shadowcamerasetup"};
    // The element also carries attributes common to every object. They are filtered out while the
    // order is kept, so the comparison fails if one of the light's own is missing or out of place.
    std::vector<std::string> names = attributeNames(saved);
    std::vector<std::string> ordered;
    for (const std::string& name : names)
        if (std::find(own.begin(), own.end(), name) != own.end()) ordered.push_back(name);
    EXPECT_EQ(own, ordered);

    // Needs a document of its own: saveInto returns the first element of the document, which would
    // still be the spot light.
    TiXmlDocument pointDocument;
    const TiXmlElement* pointSaved = saveInto(pointDocument, files->loader(), point);
    ASSERT_NE(nullptr, pointSaved);
    EXPECT_STREQ("point", pointSaved->Attribute("type"));
    for (const char* spotOnly : {"innerspotrange", "outerspotrange", "spotfalloff"})
        EXPECT_EQ(nullptr, pointSaved->Attribute(spotOnly)) << spotOnly;
    // Stands after the cone attributes in the reading order, so a point light leaves out those
    // three and not what follows them.
    EXPECT_NE(nullptr, pointSaved->Attribute("powerscale"));

    TiXmlPrinter printer;
    document.Accept(&printer);
    moxcScene* scene = loadScene(printer.Str());
    auto* loaded = find<moxcLight>(scene, "spot");
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(MOX_LIGHT_SPOT, loaded->getType());
    EXPECT_FLOAT_EQ(10.0f, loaded->getSpotInnerAngle());
    EXPECT_FLOAT_EQ(40.0f, loaded->getSpotOuterAngle());
    EXPECT_FLOAT_EQ(2.0f, loaded->getSpotFalloff());
    EXPECT_FLOAT_EQ(3.0f, loaded->getPowerScale());
    EXPECT_FALSE(loaded->isEnabled());
    EXPECT_FALSE(loaded->getCastShadows());
    EXPECT_EQ(MOX_SCS_FOCUSED_AGGRESSIVE, loaded->getShadowCameraSetup());
    float red = 0, green = 0, blue = 0;
    loaded->getDiffuseColour(red, green, blue);
    // Green differs from both red and blue in the saved light, so mixed-up channels would show
    // here.
    EXPECT_FLOAT_EQ(0.25f, green);
    float range = 0, constant = 0, linear = 0, quadratic = 0;
    loaded->getAttenuation(range, constant, linear, quadratic);
    // The first and the last of the four numbers are checked, which shows that the list was read
    // to its end and in order.
    EXPECT_FLOAT_EQ(80.0f, range);
    EXPECT_FLOAT_EQ(0.125f, quadratic);
}

// The two ways of saving differ in order only. A plain save begins with "name" and a relative one
// with the kind's own first attribute.
TEST_F(SerializerTest, OwnAttributesFollowTheObjectAttributesOrLeadInRelativeSaves) {
    auto* entity = dynamic_cast<moxcEntity*>(world->scene()->createObject(MOX_CLASS_ENTITY));
    auto* light = dynamic_cast<moxcLight*>(world->scene()->createObject(MOX_CLASS_LIGHT));
    auto* camera = dynamic_cast<moxcCamera*>(world->scene()->createObject(MOX_CLASS_CAMERA));
    ASSERT_TRUE(entity && light && camera);
    const struct {
        const char* tag;
        moxcObject* object;
        const char* first;  // the first attribute of the kind's own
    } kinds[] = {{"entity", entity, "boundingbox"}, {"light", light, "type"}, {"camera", camera, "fovy"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.tag);
        moxcObjectSerializer* serializer = files->loader()->getObjectSerializer(kind.tag);
        ASSERT_NE(nullptr, serializer);
        moxcLoadingContext context(files->loader());
        context.pushObject(kind.object);
        TiXmlElement plain(kind.tag);
        TiXmlElement relative(kind.tag);
        EXPECT_EQ(0, serializer->saveAttributes(&plain, &context));
        EXPECT_EQ(0, serializer->saveRelativeAttributes(&relative, &context));
        context.popObject();
        const std::vector<std::string> plainNames = attributeNames(&plain);
        const std::vector<std::string> relativeNames = attributeNames(&relative);
        // front() on an empty list is undefined, so both lists are checked first.
        ASSERT_FALSE(plainNames.empty());
        ASSERT_FALSE(relativeNames.empty());
        EXPECT_EQ("name", plainNames.front());
        EXPECT_EQ(kind.first, relativeNames.front());
        // The same attributes either way.
        std::vector<std::string> a = plainNames, b = relativeNames;
        // Copies are sorted to compare the sets of names; the order itself was checked above.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
    }
    // An entity without mesh writes that it casts no shadows.
    TiXmlDocument document;
    // This entity was made by code and never got a mesh, unlike the loaded ones above, which cast
    // shadows by default.
    const TiXmlElement* saved = saveInto(document, files->loader(), entity);
    ASSERT_NE(nullptr, saved);
    EXPECT_STREQ("false", saved->Attribute("castshadows"));
    EXPECT_STREQ("false", saved->Attribute("boundingbox"));
}

}  // namespace
}  // namespace test
}  // namespace MOX
