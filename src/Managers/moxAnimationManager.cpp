/*
 * Moves a scene's animations forward on the scene's PREPROCESS and carries the scene's play, pause
 * and stop over to them. The constructor hooks this manager into the scene's event manager, whose
 * events come back through the static functions below; the destructor unhooks the same set. The
 * list these handlers share holds plain pointers, so an animation has to be removed before it is
 * deleted.
 */
#include "src/Managers/moxAnimationManager.h"

#include <algorithm>

#include "Coeur/Base/zeResult.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxAnimation.h"
#include "src/Objects/moxScene.h"

namespace MOX {

namespace {

const std::string kClassName = "ANIMATION MANAGER";

// The event manager hands back the void pointer it was given; the cast holds because the
// constructor registers a moxcAnimationManager pointer.
int advanceOf(void* manager) { return static_cast<moxcAnimationManager*>(manager)->advanceAnimations(); }
int playOf(void* manager) { return static_cast<moxcAnimationManager*>(manager)->onScenePlay(); }
int pauseOf(void* manager) { return static_cast<moxcAnimationManager*>(manager)->onScenePause(); }
int stopOf(void* manager) { return static_cast<moxcAnimationManager*>(manager)->onSceneStop(); }

struct Hook {
    int event;
    moxTargetFunction function;
};
// A scene that was paused fires RESUME, not PLAY, when it plays again: both resume.
const Hook kHooks[] = {
    {MOX_SCENE_PREPROCESS, &advanceOf}, {MOX_SCENE_PLAY, &playOf},   {MOX_SCENE_RESUME, &playOf},
    {MOX_SCENE_PAUSE, &pauseOf},        {MOX_SCENE_STOP, &stopOf},
};

}  // namespace

moxcAnimationManager::moxcAnimationManager(moxcContext* context, moxcScene* scene)
    : moxcBaseManager(context), m_scene(scene) {
    if (moxcEventManager* events = scene->getEventManager())
        for (const Hook& hook : kHooks) events->addObjectFunction(hook.event, this, hook.function);
}

// The scene must still be alive here, since its event manager is asked for again.
moxcAnimationManager::~moxcAnimationManager() {
    if (moxcEventManager* events = m_scene->getEventManager())
        for (const Hook& hook : kHooks) events->removeObjectFunction(hook.event, this, hook.function);
    for (moxcAnimation* animation : m_animations) animation->forgetManager(this);
}

const std::string& moxcAnimationManager::getClassName() const { return kClassName; }

int moxcAnimationManager::addAnimation(moxcAnimation* animation) {
    if (std::find(m_animations.begin(), m_animations.end(), animation) == m_animations.end())
        m_animations.push_back(animation);
    return 0;
}

int moxcAnimationManager::removeAnimation(moxcAnimation* animation) {
    auto found = std::find(m_animations.begin(), m_animations.end(), animation);
    if (found == m_animations.end()) return ZE::ZE_BAD_INDEX;
    m_animations.erase(found);
    return 0;
}

int moxcAnimationManager::advanceAnimations() {
    const moxcTimeManager* time = m_scene->getTimeManager();
    return advanceAnimationsBy(time != nullptr ? time->getDeltaTime() : 0.0);
}

// With speed 2, a delta of 16 and position 100, the new position asked for is 132.
int moxcAnimationManager::advanceAnimationsBy(double deltaTime) {
    for (moxcAnimation* animation : m_animations)
        if (!animation->isPaused())
            animation->setTimePosition(animation->getSpeed() * deltaTime + animation->getTimePosition());
    // Positions past the length go through the range and loop rules once more.
    for (moxcAnimation* animation : m_animations) {
        const double position = animation->getTimePosition();
        if (animation->getLength() < position) animation->setTimePosition(position);
    }
    return 0;
}

int moxcAnimationManager::onScenePlay() {
    for (moxcAnimation* animation : m_animations) {
        // The flag decides, not the present state: an animation that ran when the scene paused has
        // it false and starts again; one paused by hand has it true and is left as it is.
        if (!animation->wasPausedBeforeScenePause()) animation->setPaused(false);
        animation->setPausedBeforeScenePause(animation->isPaused());
    }
    return 0;
}

int moxcAnimationManager::onScenePause() {
    for (moxcAnimation* animation : m_animations) {
        const bool paused = animation->isPaused();
        // Noted from the state read before pause(); read afterwards, a running animation would
        // look paused by hand.
        animation->setPausedBeforeScenePause(paused);
        if (!paused) animation->pause();
    }
    return 0;
}

int moxcAnimationManager::onSceneStop() {
    // The animations keep their playing flag; they are no longer advanced.
    for (moxcAnimation* animation : m_animations) animation->forgetManager(this);
    m_animations.clear();
    return 0;
}

}  // namespace MOX
