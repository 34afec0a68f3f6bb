#pragma once

// A scene's playing animations (not owned), in the order they were added. On the
// scene's PREPROCESS it moves each one that is not paused forward by its speed
// times the scene time's delta; the scene's PAUSE pauses them, PLAY and RESUME
// resume those that were not paused before, STOP drops them all.

#include <string>
#include <vector>

#include "src/Managers/moxBaseManager.h"

namespace MOX {

class moxcAnimation;
class moxcScene;

class moxcAnimationManager : public moxcBaseManager {
public:
    moxcAnimationManager(moxcContext* context, moxcScene* scene);
    ~moxcAnimationManager() override;
    const std::string& getClassName() const override;  // "ANIMATION MANAGER"

    // 0; an animation held already is not added twice.
    int addAnimation(moxcAnimation* animation);
    // 0, or ZE_BAD_INDEX when the manager does not hold it.
    int removeAnimation(moxcAnimation* animation);

    // By the scene time manager's delta.
    int advanceAnimations();
    int advanceAnimationsBy(double deltaTime);
    int onScenePlay();
    int onScenePause();
    int onSceneStop();

    const std::vector<moxcAnimation*>& getAnimations() const { return m_animations; }
    moxcScene* getScene() const { return m_scene; }

private:
    moxcScene* m_scene;
    std::vector<moxcAnimation*> m_animations;
};

}  // namespace MOX
