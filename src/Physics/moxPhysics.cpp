/*
 * Keeps the process-wide physics module and its map from scene to world. create and destroy count
 * the users, and the object calls find their world through the host's sceneOf, so a host has to be
 * installed before scenes or objects are handled. Physicalizing a scene also hooks it at the host,
 * whose events come back through the static hooks to step the world or remove it.
 */
#include "Coeur/Base/zeResult.h"
#include "src/Physics/moxPhysics.h"

#include <new>

#include "src/Physics/moxPhysicsHost.h"
#include "src/Physics/moxPhysicsScript.h"

namespace moxcPhysics {

namespace {
Physics* g_physics = nullptr;
}

int Physics::create() {
    if (!g_physics) {
        g_physics = new (std::nothrow) Physics();
        if (!g_physics) return ZE::ZE_ALLOC_FAILED;
    }
    openScriptModule();
    ++g_physics->m_users;
    return 0;
}

int Physics::destroy() {
    if (!g_physics) return 0;
    // With two users the first call ends here and leaves 1; only the step from 1 to 0 goes on to
    // the teardown.
    if (g_physics->m_users-- != 1) return 0;
    closeScriptModule();
    // The pointer is cleared after the destructor has run, so instance() still answers while the
    // worlds go.
    delete g_physics;
    g_physics = nullptr;
    return 0;
}

Physics* Physics::instance() { return g_physics; }

int Physics::users() { return g_physics ? g_physics->m_users : 0; }

// unphysicalizeScene erases the entry it is given, so taking the first one each time ends the loop
// and holds no iterator across an erase.
Physics::~Physics() {
    while (!m_worlds.empty()) unphysicalizeScene(m_worlds.begin()->first);
}

int Physics::physicalizeScene(moxcScene* scene, PropertyMap& description) {
    if (findWorld(scene)) return ZE::ZE_FAILED;
    auto world = std::make_unique<World>();
    world->initialize(description);
    m_worlds[scene] = std::move(world);
    host()->hookScene(scene);
    return 0;
}

int Physics::unphysicalizeScene(moxcScene* scene) {
    const auto found = m_worlds.find(scene);
    if (found == m_worlds.end()) return ZE::ZE_FAILED;
    // The world leaves the map first: nothing finds it while it goes.
    std::unique_ptr<World> world = std::move(found->second);
    m_worlds.erase(found);
    world.reset();
    host()->unhookScene(scene);
    return 0;
}

int Physics::isScenePhysicalized(moxcScene* scene, bool& physicalized) const {
    physicalized = findWorld(scene) != nullptr;
    return 0;
}

World* Physics::findWorld(moxcScene* scene) const {
    const auto found = m_worlds.find(scene);
    return found == m_worlds.end() ? nullptr : found->second.get();
}

World* Physics::currentWorld() const { return findWorld(host()->currentScene()); }

World* Physics::worldOf(moxcObject3D* object) const { return findWorld(host()->sceneOf(object)); }

int Physics::onSceneEnd(moxcScene* scene) {
    if (g_physics) g_physics->unphysicalizeScene(scene);
    return 0;
}

int Physics::onScenePreprocess(moxcScene* scene) {
    World* world = g_physics ? g_physics->findWorld(scene) : nullptr;
    if (!world) return 0;
    const double delta = host()->deltaTime(scene);
    // A delta of zero, below zero or NaN fails this test and leaves the world as it is.
    if (delta > 0) world->step(delta);
    return 0;
}

void Physics::onObjectDestroyed(moxcObject3D* object) {
    if (!g_physics) return;
    // Asks every world instead of worldOf, so the result does not hang on which scene holds the
    // object now.
    for (auto& world : g_physics->m_worlds) world.second->forgetObject(object);
}

int Physics::physicalize(moxcObject3D* object, PropertyMap& body, const PropertyMap& shape) {
    World* world = worldOf(object);
    return world ? world->addBody(object, body, shape) : -1;
}

int Physics::unphysicalize(moxcObject3D* object) {
    World* world = worldOf(object);
    return world ? world->removeBody(object) : -1;
}

int Physics::isPhysicalized(moxcObject3D* object, bool& physicalized) const {
    World* world = worldOf(object);
    if (!world) return ZE::ZE_FAILED;
    physicalized = world->hasBody(object);
    return 0;
}

bool Physics::hasBodyAnywhere(moxcObject3D* object) const {
    for (const auto& world : m_worlds) {
        if (world.second->hasBody(object)) return true;
    }
    return false;
}

}  // namespace moxcPhysics
