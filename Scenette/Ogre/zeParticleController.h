#pragma once
// The command words of particle and media tracks, and the controller that
// carries out particle commands on an Ogre particle system. A particle
// system's current status is its Ogre user value.

#include <cstdint>

#include "Scenette/zeScenette.h"

namespace Ogre {
class ParticleSystem;
}

namespace ZEOS {

enum MediaStatus : int32_t {
    kMediaPlay = 0,
    kMediaLoop = 1,
    kMediaPause = 2,
    kMediaStop = 3,
    kMediaUnknown = 4,
};

struct ParticleController {
    enum Status : int32_t {
        kStart = 0,
        kStop = 1,
        kPause = 2,
        kClear = 3,
        kInitial = 4,    // never commanded
        kUnknown = 5,    // a word of no command: stored, nothing done
    };

    Ogre::ParticleSystem* system;
    float speed;  // the speed factor a start restores

    explicit ParticleController(Ogre::ParticleSystem* particleSystem);

    // Emitters on, speed factor back to the stored speed.
    void start();
    // Emitters off, speed factor 0, live particles removed.
    void stop();
    // Edge-triggered: a status equal to the current one does nothing. A user
    // value that holds no status throws Ogre's exception before any change.
    void setStatus(Status status);
    Status status() const;

    // What the build leaves on a new system: emitters off, the speed factor,
    // the initial status.
    static void prepare(Ogre::ParticleSystem* particleSystem, float speedFactor);
};

}  // namespace ZEOS

namespace ZE {

// Exact, case-sensitive words; a value that is not text throws the strict
// cast's "Bad type" ("Null value" when empty).
ZEOS::ParticleController::Status particleStatusFromWord(const zecScenette::Any& value);
ZEOS::MediaStatus mediaStatusFromWord(const zecScenette::Any& value);

}  // namespace ZE
