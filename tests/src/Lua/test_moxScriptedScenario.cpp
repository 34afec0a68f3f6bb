// Scenarios whose scripts run in the player's frames: a box turned by its
// script frame by frame, a second script run once by the event the first one
// posts, and a script that prints a long text in one turn, which does not hold
// the frame up while the whole text reaches the log.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <OgreQuaternion.h>
#include <OgreSceneNode.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxObject3D.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

class ScriptedScenarioTest : public test::LuaWorldTest {
protected:
    void SetUp() override {
        LuaWorldTest::SetUp();
        ASSERT_EQ(0, moxcLuaManager::create());
    }

    // Loads the scenario as the player does and plays its scene.
    void loadAndPlay(const std::string& path) {
        moxcObject* created = nullptr;
        ASSERT_EQ(0, m_world.context()->getLoaderManager()->loadFile(ZE::utf8ToWide(path), &created, nullptr));
        m_world.scene()->play();
    }

    // One frame of the player's loop; its duration in seconds.
    double frame() {
        const auto start = std::chrono::steady_clock::now();
        m_world.context()->frame();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::string luaOutput() const {
        std::string all;
        for (const std::string& text : m_lua.messages()) all += text;
        return all;
    }

    std::string global(const char* chunk) { return ZE::test::runChunk(moxcLuaManager::instance()->state(), chunk); }

    ZE::test::ScopedTempDir m_temp;
};

const std::string kFixtures = ::ZE::test::fixturesDir();

TEST_F(ScriptedScenarioTest, TheBoxTurnsEveryFrameAndItsEventRunsTheWaiterOnceInTheNextFrame) {
    const std::string folder = m_temp.file("scripted");
    const ZE::test::CommandResult made = ZE::test::runCommand(
        "cp -r " + ZE::test::shellQuote(kFixtures + "/scenarios/scripted") + " " + ZE::test::shellQuote(folder) +
        " && mkdir " + ZE::test::shellQuote(folder + "/meshes") + " && OgreXMLConverter -q -log " +
        ZE::test::shellQuote(m_temp.file("converter.log")) + " " +
        ZE::test::shellQuote(kFixtures + "/scenarios/lit/meshes/box.mesh.xml") + " " +
        ZE::test::shellQuote(folder + "/meshes/box.mesh") + " 2>&1");
    ASSERT_EQ(0, made.exitCode) << made.output;
    loadAndPlay(folder + "/scenario.dpd");
    auto* box = dynamic_cast<moxcObject3D*>(m_world.scene()->findObject("box"));
    ASSERT_NE(nullptr, box);
    ASSERT_EQ("entity", box->getClassName());
    ASSERT_EQ(2, box->getScriptCount());

    // The event is posted in the turner's 5th and 10th turns; the waiter listens
    // once, and runs at the delivery in the frame after the 5th, before the
    // turner's 6th turn.
    const int frames = 12;
    std::vector<std::string> heard, expected;
    for (int frame = 1; frame <= frames; ++frame) {
        m_world.context()->frame();
        heard.push_back(global("return tostring(heard) .. ' ' .. tostring(heardAfterTurn)"));
        expected.push_back(frame <= 5 ? "nil nil" : "1 5");
    }
    EXPECT_EQ(expected, heard);
    EXPECT_EQ(std::to_string(frames), global("return turns"));

    // The node turned by the sum of the steps about the vertical axis.
    const Ogre::Quaternion turned(Ogre::Degree(3.0f * frames), Ogre::Vector3::UNIT_Y);
    const Ogre::Quaternion node = box->getNode()->getOrientation();
    EXPECT_TRUE(node.equals(turned, Ogre::Degree(0.01f)))
        << node.w << " " << node.x << " " << node.y << " " << node.z;
    EXPECT_TRUE(box->getOrientation(nullptr).equals(turned, Ogre::Degree(0.01f)));
    EXPECT_TRUE(m_log.listener.containing(ZE::ZE_LOG_ERROR, "").empty());
}

TEST_F(ScriptedScenarioTest, ALongPrintInOneTurnReachesTheLogWithoutHoldingTheFrame) {
    // 20,000 numbered lines of nine digits: 200,000 bytes with print's line break,
    // three times what one drain of the output takes.
    ZE::test::writeWholeFile(m_temp.file("long.lua"),
                             "local lines = {}\n"
                             "for i = 1, 20000 do lines[i] = string.format('%09d', i) end\n"
                             "print(table.concat(lines, '\\n'))\n"
                             "printed = true\n"
                             "while true do coroutine.yield() end\n");
    ZE::test::writeWholeFile(m_temp.file("scenario.dpd"),
                             "<kelvra><scene name=\"printing\">"
                             "<luascript name=\"long\" file=\"long.lua\" trigger=\"true\"/>"
                             "</scene></kelvra>");
    std::string expected;
    for (int i = 1; i <= 20000; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%09d\n", i);
        expected += line;
    }
    ASSERT_EQ(200000u, expected.size());

    loadAndPlay(m_temp.file("scenario.dpd"));
    const double printing = frame();
    EXPECT_LT(printing, 2.0) << "the frame that printed";
    EXPECT_FALSE(luaOutput().empty()) << "the first part is logged in its own frame";
    for (int next = 0; next < 6; ++next) EXPECT_LT(frame(), 2.0);
    const std::string output = luaOutput();
    EXPECT_EQ(expected.size(), output.size());
    EXPECT_TRUE(output == expected) << "the text came apart or out of order";
}

}  // namespace
}  // namespace MOX
