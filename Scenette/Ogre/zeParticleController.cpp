/*
 * Carries out commands on an Ogre particle system and turns the words of particle and media tracks
 * into enum values. The current status is kept on the Ogre system itself, so controllers over one
 * system share it. prepare has to run first: without the status it stores, reading the status
 * throws.
 */
#include "Scenette/Ogre/zeParticleController.h"

#include <OgreAny.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>

#include <string>

namespace ZEOS {

namespace {

void enableEmitters(Ogre::ParticleSystem* system, bool enabled) {
    for (unsigned short i = 0; i < system->getNumEmitters(); ++i) system->getEmitter(i)->setEnabled(enabled);
}

void storeStatus(Ogre::ParticleSystem* system, ParticleController::Status status) {
    system->getUserObjectBindings().setUserAny(Ogre::Any(status));
}

}  // namespace

// The speed to restore is whatever the system has now, so make the controller after prepare and
// before a pause or stop puts the factor to zero.
ParticleController::ParticleController(Ogre::ParticleSystem* particleSystem)
    : system(particleSystem), speed(particleSystem->getSpeedFactor()) {}

void ParticleController::start() {
    enableEmitters(system, true);
    system->setSpeedFactor(speed);
}

void ParticleController::stop() {
    enableEmitters(system, false);
    system->setSpeedFactor(0.0f);
    system->clear();
}

ParticleController::Status ParticleController::status() const {
    return Ogre::any_cast<Status>(system->getUserObjectBindings().getUserAny());
}

void ParticleController::setStatus(Status newStatus) {
    if (status() == newStatus) return;
    storeStatus(system, newStatus);
    switch (newStatus) {
        case kStart:
            start();
            break;
        case kStop:
            stop();
            break;
        case kPause:
            // The emitters and live particles stay as they are, so a later start goes on from the
            // same picture.
            system->setSpeedFactor(0.0f);
            break;
        case kClear:
            system->clear();
            break;
        default:
            break;
    }
}

void ParticleController::prepare(Ogre::ParticleSystem* particleSystem, float speedFactor) {
    particleSystem->setSpeedFactor(speedFactor);
    enableEmitters(particleSystem, false);
    storeStatus(particleSystem, kInitial);
}

}  // namespace ZEOS

namespace ZE {

namespace {

// The index of the word among the words, or their count.
template <size_t N>
int32_t wordIndex(const zecScenette::Any& value, const char* const (&words)[N]) {
    const std::string& word = value.cast<std::string>();
    for (size_t i = 0; i < N; ++i)
        if (word == words[i]) return static_cast<int32_t>(i);
    return static_cast<int32_t>(N);
}

// The order is that of the enum values, since an index is cast to a status.
const char* const kParticleWords[] = {"start", "stop", "pause", "clear"};
const char* const kMediaWords[] = {"play", "loop", "pause", "stop"};

}  // namespace

ZEOS::ParticleController::Status particleStatusFromWord(const zecScenette::Any& value) {
    const int32_t index = wordIndex(value, kParticleWords);
    // A word not in the list yields 4, which in this enum is the initial status, so it is mapped
    // to the unknown one.
    return index < 4 ? static_cast<ZEOS::ParticleController::Status>(index) : ZEOS::ParticleController::kUnknown;
}

ZEOS::MediaStatus mediaStatusFromWord(const zecScenette::Any& value) {
    // No mapping is needed here: a missing word yields 4, which is already kMediaUnknown.
    return static_cast<ZEOS::MediaStatus>(wordIndex(value, kMediaWords));
}

}  // namespace ZE
