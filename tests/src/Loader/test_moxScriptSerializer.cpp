// The script element: a script attached to the object it lies in, with its
// run attributes and typed parameters read from the children (each parameter
// element by kind and value, or refused with its message), a script that waits
// for the object its parameter names, parameters read again by an update, and
// the written element read back with the same parameters.

#include <gtest/gtest.h>
#include <tinyxml.h>
#include "support/zeTestPaths.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Log/zeStringPool.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxObjectLoader.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "tests/src/Loader/moxTestScenarioFiles.h"

namespace MOX {
namespace test {
namespace {

std::string printed(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0) {
    char text[256];
    std::snprintf(text, sizeof(text), format, a, b, c, d);
    return text;
}

// A parameter's value as text (quaternions x y z w).
std::string valueOf(const ScriptParameter& parameter) {
    switch (parameter.getKind()) {
        case ScriptParameter::STRING: return parameter.getString();
        case ScriptParameter::DOUBLE: return printed("%g", parameter.getDouble());
        case ScriptParameter::INT: return std::to_string(parameter.getInt());
        case ScriptParameter::OBJECT: return parameter.getObject() ? parameter.getObject()->getName() : "NULL";
        case ScriptParameter::VECTOR3: {
            const double* v = parameter.getVector3();
            return printed("%g %g %g", v[0], v[1], v[2]);
        }
        case ScriptParameter::QUATERNION: {
            const double* q = parameter.getQuaternion();
            return printed("%g %g %g %g", q[0], q[1], q[2], q[3]);
        }
        default: return "?";
    }
}

// Every parameter of the script as "list kind value", inputs, outputs, locals.
std::vector<std::string> parametersOf(const moxcScript* script) {
    std::vector<std::string> out;
    const auto add = [&out](const char* list, const ScriptParameter* parameter) {
        out.push_back(std::string(list) + " " + std::to_string(parameter->getKind()) + " " + valueOf(*parameter));
    };
    for (int i = 0; i < script->getInputParameterCount(); ++i) add("in", script->getInputParameter(i));
    for (int i = 0; i < script->getOutputParameterCount(); ++i) add("out", script->getOutputParameter(i));
    for (int i = 0; i < script->getLocalParameterCount(); ++i) add("local", script->getLocalParameter(i));
    return out;
}

// The attribute of the element the text is made of.
std::string attributeOf(const char* elementText, const char* key) {
    TiXmlDocument document;
    document.Parse(elementText);
    const char* value = document.RootElement() ? document.RootElement()->Attribute(key) : nullptr;
    return value ? value : "";
}

class ScriptSerializerTest : public ScenarioTest<SceneWorld> {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        if (HasFatalFailure()) return;
        // The messages as they ship: a text whose conversions differ from the
        // built-in format would not be used, and the checks below would fail.
        const std::filesystem::path messages =
            std::filesystem::path(::ZE::test::sourceDir()) / "resources" / "msgPoolORV.xml";
        ASSERT_EQ(0, world->context()->getMessagePool()->load(messages.wstring(), true));
    }

    // Loads the body into the world's scene.
    int loadIntoScene(const std::string& body) { return files->loadIntoScene(world->scene(), body); }
    moxcScript* scriptIn(const moxcModule* module, const std::string& name) const {
        return dynamic_cast<moxcScript*>(module->findObject(name));
    }
    // Error lines with the message text of the identifier, formatted with the
    // arguments (a format of one argument ignores the second).
    std::size_t logged(const char* identifier, const std::string& first = "", const std::string& second = "") const {
        char text[512];
        std::snprintf(text, sizeof(text), moxPoolText(identifier), first.c_str(), second.c_str());
        return files->loading.containing(ZE::ZE_LOG_ERROR, text).size();
    }
    std::size_t errors() const { return files->loading.containing(ZE::ZE_LOG_ERROR, "").size(); }
};

TEST_F(ScriptSerializerTest, ParameterElementsGiveTheirKindAndValueOrTheirMessage) {
    moxcScene* scene = world->scene();
    scene->createObject(MOX_CLASS_OBJECT3D)->setName("prop");
    auto* extras = dynamic_cast<moxcModule*>(scene->createObject(MOX_CLASS_MODULE));
    ASSERT_NE(nullptr, extras);
    extras->setName("extras");
    extras->createObject(MOX_CLASS_OBJECT3D)->setName("inner");

    const struct {
        const char* children;
        const char* parameter;   // "list kind value", null for none
        const char* identifier;  // the one message logged, null for none
    } cases[] = {
        {"<inputparameter type=\"string\" value=\"hello there\"/>", "in 0 hello there", nullptr},
        {"<outputparameter type=\"DOUBLE\" value=\"2.5\"/>", "out 1 2.5", nullptr},
        {"<localparameter type=\"int\" value=\"abc\"/>", "local 2 0", nullptr},
        {"<localparameter type=\"Int\" value=\"-12px\"/>", "local 2 -12", nullptr},
        {"<inputparameter type=\"object\" value=\"prop\"/>", "in 3 prop", nullptr},
        {"<inputparameter type=\"Object\" value=\"extras:inner\"/>", "in 3 inner", nullptr},
        {"<inputparameter type=\"object\" value=\"\"/>", "in 3 NULL", nullptr},
        {"<inputparameter type=\"vector3\" value=\"{1, 2.5, -3}\"/>", "in 4 1 2.5 -3", nullptr},
        // A rejected vector keeps the initial value.
        {"<inputparameter type=\"vector3\" value=\"{1, 2}\"/>", "in 4 0 0 0", nullptr},
        {"<localparameter type=\"QUATERNION\" value=\"{0.5, 0.5, -0.5, 0.5}\"/>", "local 5 0.5 -0.5 0.5 0.5",
         nullptr},
        {"<!-- a comment --><outputparameter type=\"string\" value=\"\"/>", "out 0 ", nullptr},
        {"<inputparameter type=\"matrix\" value=\"1\"/>", nullptr, nullptr},
        {"<param type=\"int\" value=\"1\"/>", nullptr, "ERR_LOADSCRIPTINVALIDCHILD"},
        {"loose text", nullptr, "ERR_LOADSCRIPTINVALIDCHILD"},
        {"<InputParameter type=\"int\" value=\"1\"/>", nullptr, "ERR_LOADSCRIPTINVALIDCHILD"},
        {"<inputparameter value=\"1\"/>", nullptr, "ERR_LOADSCRIPTPARAMNOTYPE"},
        {"<inputparameter type=\"double\"/>", nullptr, "ERR_LOADSCRIPTPARAMNOVALUE"},
        {"<outputparameter type=\"Int\"/>", nullptr, "ERR_LOADSCRIPTPARAMNOVALUE"},
        {"<localparameter type=\"vector3\"/>", nullptr, "ERR_LOADSCRIPTPARAMNOVALUE"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.children);
        const std::string name = "case" + std::to_string(index++);
        files->loading.clear();
        ASSERT_EQ(0, loadIntoScene("<script name=\"" + name + "\">" + std::string(c.children) + "</script>"));
        const moxcScript* script = scriptIn(scene, name);
        ASSERT_NE(nullptr, script) << "a refused parameter leaves the script";
        EXPECT_EQ(scene, script->getAttachedObject());
        const std::vector<std::string> expected =
            c.parameter ? std::vector<std::string>{c.parameter} : std::vector<std::string>{};
        EXPECT_EQ(expected, parametersOf(script));
        EXPECT_EQ(c.identifier ? 1u : 0u, errors());
        if (c.identifier) {
            // The messages name the script, after the type whose value is missing.
            const bool typed = std::string(c.identifier) == "ERR_LOADSCRIPTPARAMNOVALUE";
            const std::string type = typed ? attributeOf(c.children, "type") : name;
            EXPECT_EQ(1u, logged(c.identifier, type, name));
        }
    }
}

TEST_F(ScriptSerializerTest, ScriptIsAttachedToItsElementsObjectWithItsAttributesAndParametersInOrder) {
    ASSERT_EQ(0, loadIntoScene("<object3d name=\"holder\">"
                               "<script name=\"run\" enabled=\"false\" framerate=\"12.5\" priority=\"4\" "
                               "trigger=\"true\" pause=\"true\">"
                               "<inputparameter type=\"int\" value=\"1\"/><localparameter type=\"int\" value=\"2\"/>"
                               "<inputparameter type=\"object\" value=\"holder\"/>"
                               "<inputparameter type=\"wrong\" value=\"x\"/><param/>"
                               "<outputparameter type=\"string\" value=\"done\"/></script>"
                               "</object3d>"
                               "<script name=\"plain\" enabled=\"yes\" trigger=\"True\"/>"));
    moxcScene* scene = world->scene();
    moxcScript* run = scriptIn(scene, "run");
    ASSERT_NE(nullptr, run);
    EXPECT_EQ(scene, run->getOwner());
    EXPECT_EQ(scene->findObject("holder"), run->getAttachedObject());
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(12.5, run->getFrameRate());
    EXPECT_EQ(4, run->getPriority());
    EXPECT_TRUE(run->getTriggerOnPlay());
    EXPECT_TRUE(run->getPauseOnPlay());
    EXPECT_EQ((std::vector<std::string>{"in 2 1", "in 3 holder", "out 0 done", "local 2 2"}), parametersOf(run));
    // Booleans that do not parse keep the defaults.
    moxcScript* plain = scriptIn(scene, "plain");
    ASSERT_NE(nullptr, plain);
    EXPECT_TRUE(plain->isEnabled());
    EXPECT_FALSE(plain->getTriggerOnPlay());
    EXPECT_EQ(scene, plain->getAttachedObject());
}

TEST_F(ScriptSerializerTest, ScriptWaitsForTheObjectItsParameterNames) {
    moxcScene* scene = files->loadScenario(
        "<scene name=\"waiting\">"
        "<script name=\"early\"><inputparameter type=\"object\" value=\"late\"/>"
        "<inputparameter type=\"int\" value=\"5\"/></script>"
        "<object3d name=\"first\"/>"
        "<object3d name=\"late\"/>"
        "<script name=\"orphan\"><localparameter type=\"object\" value=\"never\"/>"
        "<localparameter type=\"int\" value=\"6\"/></script>"
        "</scene>");
    ASSERT_NE(nullptr, scene);
    moxcScript* early = scriptIn(scene, "early");
    moxcObject* first = scene->findObject("first");
    moxcObject* late = scene->findObject("late");
    ASSERT_TRUE(early && first && late);
    // Nothing of the script existed before the object it names.
    EXPECT_GT(early->getSerialNumber(), late->getSerialNumber());
    EXPECT_GT(late->getSerialNumber(), first->getSerialNumber());
    EXPECT_EQ((std::vector<std::string>{"in 3 late", "in 2 5"}), parametersOf(early));
    EXPECT_EQ(0u, logged("ERR_LOADSCRIPTPARAMNOOBJECT"));

    // An object that never comes: once nothing waits any more the script is
    // made without that parameter.
    moxcScript* orphan = scriptIn(scene, "orphan");
    ASSERT_NE(nullptr, orphan);
    EXPECT_EQ((std::vector<std::string>{"local 2 6"}), parametersOf(orphan));
    EXPECT_EQ(1u, logged("ERR_LOADSCRIPTPARAMNOOBJECT", "orphan"));
    EXPECT_EQ(1u, errors());
}

TEST_F(ScriptSerializerTest, WrittenScriptReadsBackWithTheSameParameters) {
    const std::string original = "<module name=\"extras\"><object3d name=\"inner\"/></module>"
                                 "<object3d name=\"holder\">"
                                 "<script name=\"run\" framerate=\"2.5\" priority=\"-3\" trigger=\"true\">"
                                 "<localparameter type=\"quaternion\" value=\"{0.5, 0.5, -0.5, 0.5}\"/>"
                                 "<inputparameter type=\"string\" value=\"a &amp; b\"/>"
                                 "<outputparameter type=\"double\" value=\"0.125\"/>"
                                 "<inputparameter type=\"int\" value=\"-7\"/>"
                                 "<inputparameter type=\"object\" value=\"extras:inner\"/>"
                                 "<inputparameter type=\"object\" value=\"\"/>"
                                 "<outputparameter type=\"vector3\" value=\"{1, -2, 3.5}\"/>"
                                 "</script></object3d>";
    moxcScene* first = files->loadScenario("<scene>" + original + "</scene>");
    moxcScript* run = scriptIn(first, "run");
    ASSERT_NE(nullptr, run);
    const std::vector<std::string> parameters = parametersOf(run);
    ASSERT_EQ(7u, parameters.size());

    // The holder's element carries its script.
    TiXmlDocument document;
    moxcLoadingContext writer(files->loader());
    ASSERT_EQ(0, writer.saveObject(&document, first->findObject("holder")));
    TiXmlPrinter printer;
    document.Accept(&printer);
    SCOPED_TRACE(printer.Str());
    const TiXmlElement* written = document.RootElement() ? document.RootElement()->FirstChildElement("script") : nullptr;
    ASSERT_NE(nullptr, written);
    EXPECT_STREQ("2.500000", written->Attribute("framerate"));
    EXPECT_STREQ("true", written->Attribute("trigger"));
    EXPECT_STREQ("extras:inner", written->FirstChildElement("inputparameter")
                                     ->NextSiblingElement("inputparameter")
                                     ->NextSiblingElement("inputparameter")
                                     ->Attribute("value"));

    moxcScene* second = files->loadScenario("<scene><module name=\"extras\"><object3d name=\"inner\"/></module>" +
                                            printer.Str() + "</scene>");
    ASSERT_NE(first, second);
    moxcScript* copy = scriptIn(second, "run");
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(parameters, parametersOf(copy));
    EXPECT_EQ(second->findObject("extras:inner"), copy->getInputParameter(2)->getObject());
    EXPECT_EQ(second->findObject("holder"), copy->getAttachedObject());
    EXPECT_EQ(2.5, copy->getFrameRate());
    EXPECT_EQ(-3, copy->getPriority());
    EXPECT_TRUE(copy->getTriggerOnPlay());
    EXPECT_EQ(0u, errors());
}

TEST_F(ScriptSerializerTest, UpdateReadsTheParametersAgain) {
    ASSERT_EQ(0, loadIntoScene("<script name=\"run\"><inputparameter type=\"int\" value=\"1\"/>"
                               "<outputparameter type=\"int\" value=\"2\"/></script>"));
    moxcScript* run = scriptIn(world->scene(), "run");
    ASSERT_NE(nullptr, run);
    moxcObjectSerializer* serializer = files->loader()->getSerializerByType(MOX_CLASS_SCRIPT);
    ASSERT_NE(nullptr, serializer);
    EXPECT_EQ("script", serializer->getTypeName());

    TiXmlDocument document;
    document.Parse("<script name=\"renamed\" priority=\"9\"><localparameter type=\"string\" value=\"x\"/></script>");
    ASSERT_NE(nullptr, document.RootElement());
    moxcLoadingContext context(files->loader());
    context.pushObject(run);
    EXPECT_EQ(0, serializer->updateAttributes(document.RootElement(), &context));
    context.popObject();
    EXPECT_EQ("renamed", run->getName());
    EXPECT_EQ(9, run->getPriority());
    EXPECT_EQ((std::vector<std::string>{"local 0 x"}), parametersOf(run));
}

}  // namespace
}  // namespace test
}  // namespace MOX
