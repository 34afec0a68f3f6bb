#pragma once

// Animations of scenario objects: a played range, a speed, a pause flag, and
// the scene's animation manager that moves every playing one forward with the
// scene time. moxcAnimationEntity drives one Ogre animation state of an entity,
// moxcAnimationScenette one animation of a scene file.

#include <string>
#include <vector>

#include "Scenette/Ogre/zeOgreScenette.h"

namespace Ogre {
class AnimationState;
}

namespace MOX {

class moxcAnimationManager;
class moxcObject;

class moxcAnimation {
public:
    // Told once when the animation is destroyed, for holders that do not own it.
    class DestroyListener {
    public:
        virtual void animationDestroyed(moxcAnimation* animation) = 0;

    protected:
        ~DestroyListener() = default;
    };

    explicit moxcAnimation(moxcObject* animatedObject);
    moxcAnimation(const moxcAnimation&) = delete;
    moxcAnimation& operator=(const moxcAnimation&) = delete;

    virtual const std::string& getClassName() const;  // "ANIMATION"
    virtual int getClassID() const;                    // 256
    virtual ~moxcAnimation();
    // Plays from `from` to `to` seconds; an end of 0 or below means no end.
    virtual int playRange(double from, double to) = 0;
    virtual int play();
    virtual int stop() = 0;
    // ZE_FAILED when not playing (pause) or not paused (resume).
    virtual int pause();
    virtual int resume();
    virtual void setLoop(bool loop) = 0;
    virtual bool getLoop() const = 0;
    virtual void setWeight(double weight) = 0;
    virtual double getWeight() const = 0;
    // The position as a fraction of the length.
    virtual void setStep(double fraction);
    virtual double getStep() const;
    virtual double getTimePosition() const = 0;
    // Applies the played range (and the loop flag within it) to the position.
    virtual void setTimePosition(double seconds) = 0;
    virtual void setLength(double seconds) = 0;
    virtual double getLength() const = 0;
    // The speed that plays the length in that many seconds; a duration of 0 or below changes nothing.
    virtual void setDuration(double seconds);
    virtual double getDuration() const;
    virtual void setSpeed(double speed);
    virtual double getSpeed() const;
    virtual bool isPlaying() const;
    virtual bool isPaused() const;
    virtual bool hasEnded() const = 0;

    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    moxcObject* getAnimatedObject() const { return m_animatedObject; }
    double getRangeStart() const { return m_start; }
    double getRangeEnd() const { return m_end; }

    // Used by the animation manager around a scene pause.
    bool wasPausedBeforeScenePause() const { return m_pausedBeforeScenePause; }
    void setPausedBeforeScenePause(bool paused) { m_pausedBeforeScenePause = paused; }
    void setPaused(bool paused) { m_paused = paused; }
    // The manager that is going: the animation no longer refers to it.
    void forgetManager(const moxcAnimationManager* manager);

    // A listener is added once; one that goes first removes itself.
    void addDestroyListener(DestroyListener* listener);
    void removeDestroyListener(DestroyListener* listener);

protected:
    // The position after the range rules: past the end it stays at the start of an
    // empty range, wraps into the range when looping, else stops at the end.
    double positionInRange(double seconds) const;
    // Joins the animation manager of the scene of `object` (nothing off any scene).
    void joinManagerOf(moxcObject* object);
    void leaveManager();
    // Starts playing from `from` to `to` as the range rules cut them to the length.
    void startRange(double from, double to);
    // What every stop leaves: out of the manager, no range, not playing.
    void endRange();
    // Looping turned off folds the position into the length.
    void foldIntoLength();

    std::string m_name;
    moxcObject* m_animatedObject;
    bool m_paused = false;
    bool m_playing = false;
    double m_speed = 1.0;
    double m_end = -1.0;
    double m_start = 0.0;
    bool m_pausedBeforeScenePause = false;
    moxcAnimationManager* m_manager = nullptr;  // where it was added, not owned

private:
    std::vector<DestroyListener*> m_destroyListeners;  // not owned
};

// The animation lists of entities and scenettes: each animation stopped and
// deleted, and the look-up by name.
void destroyAnimationList(std::vector<moxcAnimation*>& animations);
// The first animation of exactly that name, or null.
moxcAnimation* findAnimationByName(const std::vector<moxcAnimation*>& animations, const std::string& name);

class moxcAnimationEntity : public moxcAnimation {
public:
    explicit moxcAnimationEntity(moxcObject* animatedObject);

    const std::string& getClassName() const override;  // "ANIMATION_ENTITY"
    int getClassID() const override;                    // 257
    int playRange(double from, double to) override;
    int stop() override;
    void setLoop(bool loop) override;
    bool getLoop() const override;
    void setWeight(double weight) override;
    double getWeight() const override;
    double getTimePosition() const override;
    void setTimePosition(double seconds) override;
    void setLength(double seconds) override;
    double getLength() const override;
    bool hasEnded() const override;

    // Set by the entity.
    void setEntity(moxcObject* entity) { m_entity = entity; }
    moxcObject* getEntity() const { return m_entity; }
    void setState(Ogre::AnimationState* state) { m_state = state; }
    Ogre::AnimationState* getState() const { return m_state; }

private:
    moxcObject* m_entity = nullptr;
    Ogre::AnimationState* m_state = nullptr;
};

// One animation of a scene file, through its animation state (single-precision times).
class moxcAnimationScenette : public moxcAnimation {
public:
    explicit moxcAnimationScenette(moxcObject* animatedObject);

    const std::string& getClassName() const override;  // "ANIMATION_SCENETTE"
    int getClassID() const override;                    // 258
    int playRange(double from, double to) override;
    int stop() override;
    void setLoop(bool loop) override;
    bool getLoop() const override;
    void setWeight(double weight) override;
    double getWeight() const override;
    double getTimePosition() const override;
    void setTimePosition(double seconds) override;
    void setLength(double seconds) override;
    double getLength() const override;
    bool hasEnded() const override;

    // Set by the scenette; null when the file has no state of that name.
    void setState(ZE::zecOgreScenette::AnimationState* state) { m_state = state; }
    ZE::zecOgreScenette::AnimationState* getState() const { return m_state; }

private:
    ZE::zecOgreScenette::AnimationState* m_state = nullptr;
};

}  // namespace MOX
