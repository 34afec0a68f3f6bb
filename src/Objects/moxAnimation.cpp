/*
 * Plays a time range of an animation state. The base class keeps the range, the speed and the
 * playing and paused flags; the two derived classes apply them to their own state and tolerate a
 * null one. playRange stores the range, moves the state to its start and joins the animation
 * manager of the object's scene; stop rewinds the state, leaves that manager and clears the range.
 * A range end of 0 or below means "no end". Pausing only sets a flag: the state stays enabled and
 * the manager stays joined.
 */
#include "src/Objects/moxAnimation.h"

#include <OgreAnimationState.h>

#include <algorithm>
#include <cmath>

#include "Coeur/Base/zeResult.h"
#include "src/Managers/moxAnimationManager.h"
#include "src/Objects/moxObject.h"
#include "src/Objects/moxScene.h"

namespace MOX {

namespace {
const std::string kAnimationClassName = "ANIMATION";
const std::string kAnimationEntityClassName = "ANIMATION_ENTITY";
const std::string kAnimationScenetteClassName = "ANIMATION_SCENETTE";
}  // namespace

moxcAnimation::moxcAnimation(moxcObject* animatedObject) : m_animatedObject(animatedObject) {}

// The derived part is already gone here, so a listener may use the pointer to recognise the
// animation but not to play or stop it. The loop walks the live list: a listener must not add or
// remove listeners on this animation during the call.
moxcAnimation::~moxcAnimation() {
    for (DestroyListener* listener : m_destroyListeners) listener->animationDestroyed(this);
}

const std::string& moxcAnimation::getClassName() const { return kAnimationClassName; }

int moxcAnimation::getClassID() const { return 256; }

// A call while the animation is running changes nothing, it does not restart it. The -1 passed for
// a fresh start means no end, so the whole length plays.
int moxcAnimation::play() {
    if (!m_playing) return playRange(0.0, -1.0);
    if (m_paused) return resume();
    return 0;
}

int moxcAnimation::pause() {
    if (!m_playing) return ZE::ZE_FAILED;
    m_paused = true;
    return 0;
}

int moxcAnimation::resume() {
    if (!m_paused) return ZE::ZE_FAILED;
    m_paused = false;
    return 0;
}

// The fraction counts over the whole length, not the played range, but the range still limits the
// result: with length 8 and range 2 to 4, 0.75 asks for 6 and lands on 4 when not looping.
void moxcAnimation::setStep(double fraction) { setTimePosition(getLength() * fraction); }

double moxcAnimation::getStep() const {
    const double length = getLength();
    return length > 0.0 ? getTimePosition() / length : 0.0;
}

void moxcAnimation::setDuration(double seconds) {
    // An animation cannot be played in no time: the speed stays finite.
    if (seconds > 0.0) m_speed = getLength() / seconds;
}

double moxcAnimation::getDuration() const { return getLength() / m_speed; }

void moxcAnimation::setSpeed(double speed) { m_speed = speed; }

double moxcAnimation::getSpeed() const { return m_speed; }

bool moxcAnimation::isPlaying() const { return m_playing; }

bool moxcAnimation::isPaused() const { return m_paused; }

// Drops the pointer without calling the manager back, so a later stop no longer reaches it.
// Another manager's call has no effect.
void moxcAnimation::forgetManager(const moxcAnimationManager* manager) {
    if (m_manager == manager) m_manager = nullptr;
}

void moxcAnimation::addDestroyListener(DestroyListener* listener) {
    if (std::find(m_destroyListeners.begin(), m_destroyListeners.end(), listener) == m_destroyListeners.end())
        m_destroyListeners.push_back(listener);
}

void moxcAnimation::removeDestroyListener(DestroyListener* listener) {
    m_destroyListeners.erase(std::remove(m_destroyListeners.begin(), m_destroyListeners.end(), listener),
                             m_destroyListeners.end());
}

// Only the end limits a position; one before the start passes unchanged. For the range 2 to 5, 9
// becomes 2 + fmod(7, 3) = 3 when looping and 5 otherwise.
double moxcAnimation::positionInRange(double seconds) const {
    if (m_end <= 0.0 || seconds <= m_end) return seconds;
    // An empty range pins the position to its start and keeps a zero divisor out of the fmod
    // below.
    if (m_end == m_start) return m_start;
    // The wrap counts from the start of the range.
    if (getLoop()) return m_start + std::fmod(seconds - m_start, m_end - m_start);
    return m_end;
}

// Without an object, a moxcScene or a manager, the membership stays as it was, though the caller
// has already marked the animation as playing.
void moxcAnimation::joinManagerOf(moxcObject* object) {
    auto* scene = object != nullptr ? dynamic_cast<moxcScene*>(object->getScene()) : nullptr;
    moxcAnimationManager* manager = scene != nullptr ? scene->getAnimationManager() : nullptr;
    if (manager == nullptr) return;
    // An animation belongs to one manager at a time, so the old one lets go before the pointer
    // changes.
    if (m_manager != nullptr && m_manager != manager) m_manager->removeAnimation(this);
    m_manager = manager;
    manager->addAnimation(this);
}

void moxcAnimation::leaveManager() {
    if (m_manager != nullptr) m_manager->removeAnimation(this);
    m_manager = nullptr;
}

void moxcAnimation::startRange(double from, double to) {
    m_playing = true;
    m_paused = false;
    const double length = getLength();
    // Only the upper side is clamped: with length 4, a range of 6 to 9 becomes 4 to 4, while an
    // end of -1 stays -1.
    m_start = std::min(length, from);
    m_end = std::min(length, to);
}

void moxcAnimation::endRange() {
    leaveManager();
    m_start = 0.0;
    m_playing = false;
    m_paused = false;
    // An old end left here would go on limiting setTimePosition after the stop.
    m_end = -1.0;
}

// Length 4 and position 10 give 2; a position of exactly 4 gives 0. Callers switch the loop off
// first, so a range end then clamps the result instead of wrapping it.
void moxcAnimation::foldIntoLength() {
    const double length = getLength();
    if (length > 0.0) setTimePosition(std::fmod(getTimePosition(), length));
}

void destroyAnimationList(std::vector<moxcAnimation*>& animations) {
    for (moxcAnimation* animation : animations) {
        // stop takes the animation out of its manager before the delete; the destructor itself
        // only tells the listeners.
        animation->stop();
        delete animation;
    }
    animations.clear();
}

moxcAnimation* findAnimationByName(const std::vector<moxcAnimation*>& animations, const std::string& name) {
    for (moxcAnimation* animation : animations)
        if (animation->getName() == name) return animation;
    return nullptr;
}

// Entity animations.

moxcAnimationEntity::moxcAnimationEntity(moxcObject* animatedObject) : moxcAnimation(animatedObject) {}

const std::string& moxcAnimationEntity::getClassName() const { return kAnimationEntityClassName; }

int moxcAnimationEntity::getClassID() const { return 257; }

// A range given backwards becomes empty: 3 to 1 raises the end to 3, so a non-looping animation
// has ended as soon as it starts.
int moxcAnimationEntity::playRange(double from, double to) {
    startRange(from, to);
    // An end of 0 or below stays "no end", also after a later start.
    if (m_end > 0.0) m_end = std::max(m_start, m_end);
    if (m_state != nullptr) {
        m_state->setEnabled(true);
        m_state->setTimePosition(static_cast<Ogre::Real>(m_start));
    }
    // The scene comes from m_entity here, not from m_animatedObject.
    joinManagerOf(m_entity);
    return 0;
}

int moxcAnimationEntity::stop() {
    if (m_state != nullptr) {
        m_state->setEnabled(false);
        m_state->setTimePosition(0.0f);
    }
    endRange();
    return 0;
}

// Without a state the request is dropped, not remembered for later.
void moxcAnimationEntity::setLoop(bool loop) {
    if (m_state == nullptr) return;
    m_state->setLoop(loop);
    if (!loop) foldIntoLength();
}

bool moxcAnimationEntity::getLoop() const { return m_state != nullptr && m_state->getLoop(); }

void moxcAnimationEntity::setWeight(double weight) {
    if (m_state != nullptr) m_state->setWeight(static_cast<Ogre::Real>(weight));
}

double moxcAnimationEntity::getWeight() const { return m_state != nullptr ? m_state->getWeight() : 0.0; }

double moxcAnimationEntity::getTimePosition() const {
    return m_state != nullptr ? m_state->getTimePosition() : 0.0;
}

void moxcAnimationEntity::setTimePosition(double seconds) {
    if (m_state != nullptr) m_state->setTimePosition(static_cast<Ogre::Real>(positionInRange(seconds)));
}

void moxcAnimationEntity::setLength(double seconds) {
    if (m_state != nullptr) m_state->setLength(static_cast<Ogre::Real>(seconds));
}

double moxcAnimationEntity::getLength() const { return m_state != nullptr ? m_state->getLength() : 0.0; }

bool moxcAnimationEntity::hasEnded() const {
    if (getLoop()) return false;
    // A range end counts before the state's own end: with length 8 and end 2, the animation is
    // over at 2.
    if (m_end > 0.0) return getTimePosition() >= m_end;
    return m_state == nullptr || m_state->hasEnded();
}

// Scene-file animations.

moxcAnimationScenette::moxcAnimationScenette(moxcObject* animatedObject) : moxcAnimation(animatedObject) {}

const std::string& moxcAnimationScenette::getClassName() const { return kAnimationScenetteClassName; }

int moxcAnimationScenette::getClassID() const { return 258; }

// The end may stay below the start here.
int moxcAnimationScenette::playRange(double from, double to) {
    startRange(from, to);
    if (m_state != nullptr) {
        m_state->setEnabled(true);
        // Set directly on the state, because setTimePosition would pull a start of 3 down to an
        // end of 1 when not looping.
        m_state->setTime(static_cast<float>(m_start));
    }
    joinManagerOf(m_animatedObject);
    return 0;
}

int moxcAnimationScenette::stop() {
    if (m_state != nullptr) {
        m_state->setEnabled(false);
        m_state->setTime(0.0f);
    }
    endRange();
    return 0;
}

void moxcAnimationScenette::setLoop(bool loop) {
    if (m_state == nullptr) return;
    m_state->setLoop(loop);
    if (!loop) foldIntoLength();
}

bool moxcAnimationScenette::getLoop() const { return m_state != nullptr && m_state->getLoop(); }

void moxcAnimationScenette::setWeight(double weight) {
    if (m_state != nullptr) m_state->setWeight(static_cast<float>(weight));
}

double moxcAnimationScenette::getWeight() const { return m_state != nullptr ? m_state->getWeight() : 0.0; }

double moxcAnimationScenette::getTimePosition() const { return m_state != nullptr ? m_state->getTime() : 0.0; }

void moxcAnimationScenette::setTimePosition(double seconds) {
    if (m_state != nullptr) m_state->setTime(static_cast<float>(positionInRange(seconds)));
}

void moxcAnimationScenette::setLength(double seconds) {
    if (m_state != nullptr) m_state->setLength(static_cast<float>(seconds));
}

double moxcAnimationScenette::getLength() const { return m_state != nullptr ? m_state->getLength() : 0.0; }

bool moxcAnimationScenette::hasEnded() const {
    if (getLoop()) return false;
    if (m_end > 0.0) return getTimePosition() >= m_end;
    // Without a state both values are 0, so the animation counts as ended.
    return getLength() <= getTimePosition();
}

}  // namespace MOX
