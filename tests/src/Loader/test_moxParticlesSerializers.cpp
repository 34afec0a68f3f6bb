// The "particles" and "particlesfx" elements read from a scenario beside a
// .particle script: the template named before the file makes the system, the
// started flag, the refused element without template, and the written order.

#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

#include "src/Loader/moxLoadingContext.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxParticles.h"
#include "support/moxTestWorld.h"
#include "tests/src/Loader/moxTestScenarioFiles.h"

namespace MOX {
namespace test {
namespace {

// Loads particle elements beside a small script and follows them through loading, playing,
// stopping and saving. The fixture writes the script into the test's folder before a scene is
// loaded, because the elements name it by a relative path. Effects are first checked as loaded
// objects, then on their Ogre emitters while the scene plays, and one of them is saved after the
// stop to look at the element it writes.
class ParticleElements : public ScenarioTest<WindowWorld> {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        // A skip or fatal failure in the base set-up only returns from that method, so it has to
        // be asked for here before files is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ZE::test::writeWholeFile(files->folder.file("smoke.particle"),
                                 "particle_system Test/Smoke\n{\n quota 100\n emitter Point\n {\n"
                                 "  emission_rate 10\n }\n}\n");
    }
};

TEST_F(ParticleElements, ElementsMakeTheirEffectsAndRefuseAMissingTemplate) {
    // The first effect leaves out started and must come out not started. The camera stands last to
    // show that refused elements do not end the load of the scene.
    moxcScene* scene = files->loadScene(
        "<particlesfx name=\"still\" particlesname=\"Test/Smoke\" file=\"smoke.particle\" position=\"{1, 2, 3}\"/>"
        "<particlesfx name=\"going\" particlesname=\"Test/Smoke\" file=\"smoke.particle\" started=\"true\"/>"
        "<particlesfx name=\"unknown\" particlesname=\"Test/None\" file=\"smoke.particle\"/>"
        "<particles name=\"plain\" particlesname=\"Test/Smoke\" started=\"true\"/>"
        "<particles name=\"nameless\"/><camera name=\"after\"/>");
    auto* still = find<moxcParticlesFX>(scene, "still");
    auto* going = find<moxcParticlesFX>(scene, "going");
    auto* plain = find<moxcParticles>(scene, "plain");
    ASSERT_NE(nullptr, still);
    ASSERT_NE(nullptr, going);
    ASSERT_NE(nullptr, plain);
    ASSERT_NE(nullptr, still->getOgreSystem());
    EXPECT_EQ(100u, still->getParticleQuota());
    EXPECT_FALSE(still->getStarted());
    EXPECT_TRUE(going->getStarted());
    EXPECT_TRUE(plain->getStarted());
    EXPECT_EQ("Test/Smoke", plain->getParticlesName());
    EXPECT_EQ(nullptr, scene->findObject("unknown"));
    EXPECT_EQ(nullptr, scene->findObject("nameless"));
    EXPECT_NE(nullptr, find<moxcCamera>(scene, "after"));
    // One error is expected, from "nameless"; "unknown" does give a particlesname, so its refusal
    // must not be counted here.
    EXPECT_EQ(1u, files->count(ZE::ZE_LOG_ERROR, messageOf("ERR_LOADPARTICLENONAME", "%s", "particlesname")));

    scene->play();
    // The flag has to reach Ogre: in a playing scene the effect that was not started keeps its
    // emitter disabled.
    EXPECT_FALSE(still->getOgreSystem()->getEmitter(0)->getEnabled());
    EXPECT_TRUE(going->getOgreSystem()->getEmitter(0)->getEnabled());
    EXPECT_TRUE(plain->isPlaying());
    scene->stop();

    TiXmlDocument document;
    moxcLoadingContext context(files->loader());
    context.saveObject(&document, going);
    const TiXmlElement* saved = document.RootElement();
    ASSERT_NE(nullptr, saved);
    EXPECT_STREQ("particlesfx", saved->Value());
    std::vector<std::string> names;
    for (const TiXmlAttribute* a = saved->FirstAttribute(); a != nullptr; a = a->Next()) names.push_back(a->Name());
    // Guards the index below, since size() - 2 is unsigned and would wrap for a shorter list.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ("started", names[names.size() - 2]);
    EXPECT_EQ("particlesname", names.back());
    EXPECT_STREQ("true", saved->Attribute("started"));
    EXPECT_STREQ("smoke.particle", saved->Attribute("file"));
}

}  // namespace
}  // namespace test
}  // namespace MOX
