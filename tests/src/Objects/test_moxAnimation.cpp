// Animations of an entity advanced by the scene's animation manager: ranges,
// loops, speed, pauses by scripts and by the scene, and stops.
#include <OgreAnimationState.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

#include "moxTestObjects.h"
#include "moxTestSlider.h"
#include "src/Managers/moxAnimationManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxAnimation.h"
#include "src/Objects/moxEntity.h"
#include "src/Objects/moxScene.h"
#include "support/moxTestWorld.h"

namespace MOX {
namespace test {
namespace {

const double kTolerance = 1e-5;

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mesh.ok());
        ASSERT_NE(nullptr, manager);
        slide = loadSlider();
        ASSERT_NE(nullptr, slide);
    }
    // The "Slide" animation of a new entity of the slider mesh.
    moxcAnimation* loadSlider() {
        auto* entity = createIn<moxcEntity>(world.scene(), MOX_CLASS_ENTITY);
        if (entity == nullptr || entity->setMesh(mesh.meshPath()) != 0) return nullptr;
        return entity->getAnimationByName("Slide");
    }
    bool managed(const moxcAnimation* animation) const {
        for (const moxcAnimation* held : manager->getAnimations())
            if (held == animation) return true;
        return false;
    }

    SliderMesh mesh;
    SceneWorld world;
    moxcAnimationManager* manager = world.scene()->getAnimationManager();
    moxcAnimation* slide = nullptr;
};

TEST_F(AnimationTest, NewAnimationIsStoppedAndBoundToTheOgreState) {
    EXPECT_EQ("ANIMATION_ENTITY", slide->getClassName());
    EXPECT_EQ(257, slide->getClassID());
    EXPECT_EQ("ANIMATION MANAGER", manager->getClassName());
    EXPECT_FALSE(slide->isPlaying());
    EXPECT_FALSE(slide->isPaused());
    EXPECT_DOUBLE_EQ(1.0, slide->getSpeed());
    EXPECT_NEAR(SliderMesh::kLength, slide->getLength(), kTolerance);
    EXPECT_FALSE(managed(slide));
    // Not advanced before it plays; pause and resume refuse.
    manager->advanceAnimationsBy(1.0);
    EXPECT_DOUBLE_EQ(0.0, slide->getTimePosition());
    EXPECT_EQ(-1, slide->pause());
    EXPECT_EQ(-1, slide->resume());
}

// One play: the flags and range before it, then the deltas the scene clock advances by.
struct PlayCase {
    const char* name;
    bool loop;
    double speed;
    double from;  // a negative `from` plays the whole animation with play()
    double to;
    std::vector<double> deltas;
    double position;
    bool ended;
};

void PrintTo(const PlayCase& c, std::ostream* out) { *out << c.name; }

class AnimationPlayTest : public AnimationTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(AnimationPlayTest, SceneClockMovesThePosition) {
    const PlayCase& played = GetParam();
    slide->setLoop(played.loop);
    slide->setSpeed(played.speed);
    EXPECT_EQ(0, played.from < 0 ? slide->play() : slide->playRange(played.from, played.to));
    EXPECT_TRUE(slide->isPlaying());
    EXPECT_TRUE(managed(slide));
    for (double delta : played.deltas) EXPECT_EQ(0, manager->advanceAnimationsBy(delta));
    EXPECT_NEAR(played.position, slide->getTimePosition(), kTolerance);
    EXPECT_EQ(played.ended, slide->hasEnded());
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnimationPlayTest,
    ::testing::Values(
        PlayCase{"WholeOnce", false, 1.0, -1, 0, {1.0, 1.5}, 2.5, false},
        PlayCase{"WholeRunsToItsEnd", false, 1.0, -1, 0, {3.0, 3.0}, 4.0, true},
        PlayCase{"WholeLoops", true, 1.0, -1, 0, {1.0, 1.5, 2.0}, 0.5, false},
        PlayCase{"DoubleSpeed", false, 2.0, -1, 0, {0.5, 0.75}, 2.5, false},
        PlayCase{"RangeStartsAtItsStart", false, 1.0, 1.0, 3.0, {}, 1.0, false},
        PlayCase{"RangeStopsAtItsEnd", false, 1.0, 1.0, 3.0, {1.5, 1.5}, 3.0, true},
        // The wrap counts from the start of the range: 3.2 in 1..3 is 1.2.
        PlayCase{"RangeLoopsFromItsStart", true, 1.0, 1.0, 3.0, {2.2}, 1.2, false},
        PlayCase{"RangeLoopsTwice", true, 1.0, 1.0, 3.0, {1.5, 1.5, 1.5}, 1.5, false},
        PlayCase{"RangeFromZeroLoops", true, 1.0, 0.0, 3.0, {3.2}, 0.2, false},
        // An end below the start is raised to it: every advance goes back to 3.
        PlayCase{"ReversedRangeHoldsItsStart", false, 1.0, 3.0, 1.0, {0.5, 0.25}, 3.0, true},
        // A start with no end runs on to the end of the animation.
        PlayCase{"StartWithoutEnd", false, 1.0, 1.0, -1.0, {1.5, 2.0}, 4.0, true},
        PlayCase{"StartWithoutEndLoops", true, 1.0, 1.0, -1.0, {1.5, 2.0}, 0.5, false},
        // Ends past the length are cut to it.
        PlayCase{"RangePastTheLength", false, 1.0, 2.0, 9.0, {5.0}, 4.0, true}),
    [](const ::testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

TEST_F(AnimationTest, ScenePreprocessAdvancesByTheSceneTimeDelta) {
    moxcScene* scene = world.scene();
    scene->play();
    slide->setLoop(false);
    ASSERT_EQ(0, slide->play());
    // Frames of the scene: its clock, then PREPROCESS; the first one after play has no step.
    ASSERT_EQ(0, scene->onContextProcess());
    EXPECT_DOUBLE_EQ(0.0, slide->getTimePosition());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(0, scene->onContextProcess());
    const double delta = scene->getTimeManager()->getDeltaTime();
    EXPECT_GT(delta, 0.0);
    EXPECT_NEAR(delta, slide->getTimePosition(), kTolerance);
}

TEST_F(AnimationTest, PausedAnimationKeepsItsPositionAndPlayResumesIt) {
    ASSERT_EQ(0, slide->play());
    manager->advanceAnimationsBy(1.0);
    EXPECT_EQ(0, slide->pause());
    EXPECT_TRUE(slide->isPaused());
    manager->advanceAnimationsBy(1.0);
    EXPECT_NEAR(1.0, slide->getTimePosition(), kTolerance);
    // play on a paused animation resumes it; a second play changes nothing.
    EXPECT_EQ(0, slide->play());
    EXPECT_FALSE(slide->isPaused());
    EXPECT_EQ(0, slide->play());
    manager->advanceAnimationsBy(0.5);
    EXPECT_NEAR(1.5, slide->getTimePosition(), kTolerance);
    EXPECT_EQ(1u, manager->getAnimations().size());
}

TEST_F(AnimationTest, StopRewindsAndLeavesTheManager) {
    ASSERT_EQ(0, slide->playRange(1.0, 3.0));
    manager->advanceAnimationsBy(0.5);
    EXPECT_EQ(0, slide->stop());
    EXPECT_FALSE(slide->isPlaying());
    EXPECT_FALSE(slide->isPaused());
    EXPECT_DOUBLE_EQ(-1.0, slide->getRangeEnd());
    EXPECT_DOUBLE_EQ(0.0, slide->getRangeStart());
    EXPECT_DOUBLE_EQ(0.0, slide->getTimePosition());
    EXPECT_FALSE(managed(slide));
    EXPECT_FALSE(static_cast<moxcAnimationEntity*>(slide)->getState()->getEnabled());
    manager->advanceAnimationsBy(1.0);
    EXPECT_DOUBLE_EQ(0.0, slide->getTimePosition());
    EXPECT_EQ(-8, manager->removeAnimation(slide));
}

TEST_F(AnimationTest, StepAndDurationFollowTheLength) {
    slide->setStep(0.5);
    EXPECT_NEAR(2.0, slide->getTimePosition(), kTolerance);
    EXPECT_NEAR(0.5, slide->getStep(), kTolerance);
    slide->setDuration(2.0);
    EXPECT_NEAR(2.0, slide->getSpeed(), kTolerance);
    EXPECT_NEAR(2.0, slide->getDuration(), kTolerance);
    // No duration of zero: the speed stays finite.
    slide->setDuration(0.0);
    EXPECT_NEAR(2.0, slide->getSpeed(), kTolerance);
}

TEST_F(AnimationTest, LoopOffFoldsThePositionIntoTheLength) {
    slide->setLoop(true);
    EXPECT_TRUE(slide->getLoop());
    slide->setTimePosition(3.0);
    slide->setLoop(false);
    EXPECT_FALSE(slide->getLoop());
    EXPECT_NEAR(3.0, slide->getTimePosition(), kTolerance);
    slide->setWeight(0.25);
    EXPECT_NEAR(0.25, slide->getWeight(), kTolerance);
}

TEST_F(AnimationTest, ScenePauseKeepsScriptPausesAndResumeRestartsTheOthers) {
    moxcAnimation* other = loadSlider();
    ASSERT_NE(nullptr, other);
    moxcScene* scene = world.scene();
    scene->play();
    ASSERT_EQ(0, slide->play());
    ASSERT_EQ(0, other->play());
    ASSERT_EQ(0, other->pause());

    scene->pause();
    EXPECT_TRUE(slide->isPaused());
    manager->advanceAnimationsBy(1.0);
    EXPECT_DOUBLE_EQ(0.0, slide->getTimePosition());

    // A paused scene that plays again fires RESUME.
    scene->play();
    EXPECT_FALSE(slide->isPaused());
    EXPECT_TRUE(other->isPaused());
    manager->advanceAnimationsBy(1.0);
    EXPECT_NEAR(1.0, slide->getTimePosition(), kTolerance);
    EXPECT_DOUBLE_EQ(0.0, other->getTimePosition());
}

TEST_F(AnimationTest, SceneStopDropsPlayingAnimations) {
    world.scene()->play();
    ASSERT_EQ(0, slide->play());
    world.scene()->stop();
    EXPECT_TRUE(slide->isPlaying());
    EXPECT_TRUE(manager->getAnimations().empty());
    manager->advanceAnimationsBy(1.0);
    EXPECT_DOUBLE_EQ(0.0, slide->getTimePosition());
    // Played again over a range, it is advanced again.
    ASSERT_EQ(0, slide->playRange(0.0, -1.0));
    manager->advanceAnimationsBy(1.0);
    EXPECT_NEAR(1.0, slide->getTimePosition(), kTolerance);
}

TEST_F(AnimationTest, ManagerHoldsEachAnimationOnce) {
    EXPECT_EQ(0, manager->addAnimation(slide));
    EXPECT_EQ(0, manager->addAnimation(slide));
    EXPECT_EQ(1u, manager->getAnimations().size());
    EXPECT_EQ(0, manager->removeAnimation(slide));
    EXPECT_EQ(-8, manager->removeAnimation(slide));
}

}  // namespace
}  // namespace test
}  // namespace MOX
