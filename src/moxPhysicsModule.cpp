/*
 * Gives physics its access to the player: one host object converts between Ogre or Lua values and
 * the physics types, hooks scene events and watches objects for destruction. Control runs both
 * ways, since physics calls the host while scene events and dying objects call back into Physics.
 * A user count shared by start and stop decides how long the host lives, so starts and stops must
 * be paired.
 */
#include "src/moxPhysicsModule.h"

#include <map>
#include <memory>

#include "src/Lua/moxLuaManager.h"
#include "src/Lua/zecLuaBindingObject3D.h"
#include "src/Lua/zecLuaBindingQuaternion.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxObject3D.h"
#include "src/Objects/moxScene.h"
#include "src/Physics/moxPhysics.h"
#include "src/Physics/moxPhysicsHost.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

// The pointer is cast straight back to a scene, so these two may be registered only with a scene
// as their object.
int sceneEnded(void* scene) { return moxcPhysics::Physics::onSceneEnd(static_cast<moxcScene*>(scene)); }
int scenePreprocess(void* scene) { return moxcPhysics::Physics::onScenePreprocess(static_cast<moxcScene*>(scene)); }

class PhysicsHost : public moxcPhysics::Host {
public:
    // Listeners still attached point back to this host, so they are taken off before it goes;
    // otherwise an object destroyed later would call into freed memory.
    ~PhysicsHost() override {
        for (auto& watched : m_watched) {
            moxcObject::removeDependencyListener(watched.first, nullptr, watched.second.listener);
        }
    }

    moxcScene* currentScene() override {
        moxcContext* context = getContext();
        return context ? context->getCurrentScene() : nullptr;
    }
    // The type is checked before the cast; an object whose getScene gives anything but a scene
    // yields null.
    moxcScene* sceneOf(moxcObject3D* object) override {
        moxcObject* scene = object->getScene();
        return isObjectOfType(scene, object->getContext(), MOX_CLASS_SCENE) ? static_cast<moxcScene*>(scene)
                                                                            : nullptr;
    }
    std::string nameOf(moxcObject3D* object) override { return object->getName(); }
    void getWorldPose(moxcObject3D* object, moxcPhysics::Vector3& position,
                      moxcPhysics::Quaternion& orientation) override {
        const Ogre::Vector3 p = object->getPosition(nullptr);
        const Ogre::Quaternion q = object->getOrientation(nullptr);
        position = moxcPhysics::Vector3{p.x, p.y, p.z};
        // Both quaternion types are filled with w first, here and in setWorldPose.
        orientation = moxcPhysics::Quaternion{q.w, q.x, q.y, q.z};
    }
    void setWorldPose(moxcObject3D* object, const moxcPhysics::Vector3& position,
                      const moxcPhysics::Quaternion& orientation) override {
        object->setPosition(nullptr, position[0], position[1], position[2]);
        object->setOrientation(Ogre::Quaternion(Ogre::Real(orientation.w), Ogre::Real(orientation.x),
                                                Ogre::Real(orientation.y), Ogre::Real(orientation.z)),
                               nullptr);
    }
    double deltaTime(moxcScene* scene) override {
        // A scene without a time manager reports that no time has passed.
        return scene->getTimeManager() ? scene->getTimeManager()->getDeltaTime() : 0.0;
    }

    void hookScene(moxcScene* scene) override {
        moxcEventManager* events = scene->getEventManager();
        if (!events) return;
        events->addObjectFunction(MOX_SCENE_CLOSING, scene, sceneEnded);
        // Closing and reset share one handler, so physics treats a reset scene as ended.
        // unhookScene must remove exactly the functions added here.
        events->addObjectFunction(MOX_SCENE_RESET, scene, sceneEnded);
        events->addObjectFunction(MOX_SCENE_PREPROCESS, scene, scenePreprocess);
    }
    void unhookScene(moxcScene* scene) override {
        moxcEventManager* events = scene->getEventManager();
        if (!events) return;
        events->removeObjectFunction(MOX_SCENE_CLOSING, scene, sceneEnded);
        events->removeObjectFunction(MOX_SCENE_RESET, scene, sceneEnded);
        events->removeObjectFunction(MOX_SCENE_PREPROCESS, scene, scenePreprocess);
    }

    // Watches are counted per object: two calls take the count from 0 to 2 but attach one
    // listener, and only the second unwatchObject takes it off.
    void watchObject(moxcObject3D* object) override {
        Watch& watch = m_watched[object];
        if (watch.count++ == 0) {
            auto listener = std::make_unique<Listener>(this, object);
            // The raw pointer is kept before ownership moves away, because removal needs it later.
            watch.listener = listener.get();
            moxcObject::addDependencyListener(object, std::move(listener));
        }
    }
    void unwatchObject(moxcObject3D* object) override {
        const auto found = m_watched.find(object);
        // The test for a missing entry comes first, so the count is lowered only for a watched
        // object.
        if (found == m_watched.end() || --found->second.count > 0) return;
        moxcObject::removeDependencyListener(object, nullptr, found->second.listener);
        m_watched.erase(found);
    }

    lua_State* mainState() override {
        moxcLuaManager* manager = moxcLuaManager::instance();
        return manager ? manager->state() : nullptr;
    }
    ValueKind classify(lua_State* L, int index, moxcObject3D** object, moxcScene** scene) override {
        const auto* binding = ZE::getArgumentBinding<zecLuaBindingObject>(L, index);
        moxcObject* held = binding ? binding->object() : nullptr;
        if (!held) return ValueKind::NotObject;
        moxcContext* context = held->getContext();
        // A scene is itself an Object3D, so it is tested first and fills both outputs. For
        // NotObject and OtherObject the outputs stay as they were.
        if (isObjectOfType(held, context, MOX_CLASS_SCENE)) {
            *scene = static_cast<moxcScene*>(held);
            *object = *scene;
            return ValueKind::Scene;
        }
        if (isObjectOfType(held, context, MOX_CLASS_OBJECT3D)) {
            *object = static_cast<moxcObject3D*>(held);
            return ValueKind::Object3D;
        }
        return ValueKind::OtherObject;
    }
    bool readVector3(lua_State* L, int index, moxcPhysics::Vector3& out) override {
        const auto* vector = ZE::getArgumentBinding<zecLuaBindingVector3>(L, index);
        if (!vector) return false;
        out = moxcPhysics::Vector3{vector->x, vector->y, vector->z};
        return true;
    }
    bool readQuaternion(lua_State* L, int index, moxcPhysics::Quaternion& out) override {
        const auto* q = ZE::getArgumentBinding<zecLuaBindingQuaternion>(L, index);
        if (!q) return false;
        out = moxcPhysics::Quaternion{q->w, q->x, q->y, q->z};
        return true;
    }
    void pushVector3(lua_State* L, const moxcPhysics::Vector3& value) override {
        ZE::zecLuaBinder<zecLuaBindingVector3>::pushValue(L, std::array<double, 3>{value[0], value[1], value[2]});
    }
    void pushObject3D(lua_State* L, moxcObject3D* object) override {
        ZE::zecLuaBinder<zecLuaBindingObject3D>::push(L, new zecLuaBindingObject3D(object), true);
    }

private:
    // Tells physics that a watched object is being destroyed.
    class Listener : public moxcObject::DependencyListener {
    public:
        Listener(PhysicsHost* host, moxcObject3D* object)
            : DependencyListener(object, nullptr), m_host(host), m_object(object) {}
        // Runs in the base destructor: the object is only a key from here on.
        void targetDestroyed() override {
            // The entry goes before physics is told, so an unwatchObject call made during that
            // cleanup finds nothing and leaves the dying object alone.
            m_host->m_watched.erase(m_object);
            moxcPhysics::Physics::onObjectDestroyed(m_object);
        }

    private:
        PhysicsHost* m_host;
        moxcObject3D* m_object;
    };
    struct Watch {
        int count = 0;
        // Not owned here; ownership was passed on in addDependencyListener.
        Listener* listener = nullptr;
    };
    std::map<moxcObject3D*, Watch> m_watched;
};

int g_users = 0;
// Physics holds only a raw pointer to this host, so it must live as long as it is installed.
std::unique_ptr<PhysicsHost> g_host;

}  // namespace

int startPhysicsModule() {
    if (g_users++ == 0) {
        g_host = std::make_unique<PhysicsHost>();
        // The host is in place before create runs. Later users skip this step but still call
        // create, which stopPhysicsModule matches with one destroy per user.
        moxcPhysics::setHost(g_host.get());
    }
    return moxcPhysics::Physics::create();
}

int stopPhysicsModule() {
    // A stop without a start changes nothing, so the count cannot fall below zero.
    if (g_users == 0) return 0;
    moxcPhysics::Physics::destroy();
    if (--g_users == 0) {
        // The host outlasts destroy, which may still need it to unhook scenes and unwatch objects,
        // and physics lets go of the pointer before the host is freed.
        moxcPhysics::setHost(nullptr);
        g_host.reset();
    }
    return 0;
}

int physicsModuleUsers() { return g_users; }

}  // namespace MOX
