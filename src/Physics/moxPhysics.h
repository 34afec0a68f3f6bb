#pragma once

// The physics module: one per process, one world per physicalized scene,
// stepped on the scene's PREPROCESS and removed when the scene closes or
// resets. Every operation finds the world concerned and hands the call on:
// -1 when that world does not exist.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "src/Physics/moxPhysicsWorld.h"

namespace moxcPhysics {

class Physics {
public:
    // Counted start and stop; the first start registers the script module
    // "Physics", the last stop unregisters it and destroys every world.
    static int create();
    static int destroy();
    // The module (null while none exists) and its start count.
    static Physics* instance();
    static int users();

    int physicalizeScene(moxcScene* scene, PropertyMap& description);
    int unphysicalizeScene(moxcScene* scene);
    int isScenePhysicalized(moxcScene* scene, bool& physicalized) const;
    World* findWorld(moxcScene* scene) const;
    World* currentWorld() const;
    // The world of the object's own scene.
    World* worldOf(moxcObject3D* object) const;

    // Scene hooks (the host calls them with the scene that fired the event).
    static int onSceneEnd(moxcScene* scene);
    static int onScenePreprocess(moxcScene* scene);
    // An object being destroyed leaves every world.
    static void onObjectDestroyed(moxcObject3D* object);

    // Object operations: the world of the object's scene.
    int physicalize(moxcObject3D* object, PropertyMap& body, const PropertyMap& shape);
    int unphysicalize(moxcObject3D* object);
    int isPhysicalized(moxcObject3D* object, bool& physicalized) const;
    // Whether some world has a body for the object (so that the object is alive).
    bool hasBodyAnywhere(moxcObject3D* object) const;

    ~Physics();

private:
    Physics() = default;

    std::map<moxcScene*, std::unique_ptr<World>> m_worlds;
    int m_users = 0;
};

}  // namespace moxcPhysics
