/*
 * Keeps the Bullet objects of a scene behind scene-object pointers and numeric ids. A caller runs
 * initialize, adds bodies, builds joints and vehicles on those bodies, then calls step and reads
 * contacts and joint values between steps. Lookups go through m_bodies, m_joints and m_vehicles.
 * Bullet does not own the objects it is handed, so teardown has an order: joints and vehicles
 * before their bodies, bodies before their shapes, shapes before the arrays behind them.
 */
#pragma once

// The rigid-body world of one scene on Bullet: bodies coupled with the scene
// objects they move, collision shapes, joints, raycast vehicles and the
// contact report. Values are doubles here and floats inside Bullet.

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "src/Physics/moxPhysicsValues.h"

class btVehicleRaycaster;

namespace moxcPhysics {

struct ContactPoint {
    Vector3 position;
    Vector3 normal;
    double distance = 0.0;
};

// The object pointers are not owned, so a report is usable only while both scene objects live.
struct Contact {
    moxcObject3D* a = nullptr;
    moxcObject3D* b = nullptr;
    std::vector<ContactPoint> points;
};

class MotionState;

class World {
public:
    // The allocations behind one scene object. btRigidBody keeps plain pointers to its shape and
    // motion state and deletes neither, so both must outlive the body and be freed separately.
    struct Body {
        btRigidBody* body = nullptr;
        btCollisionShape* shape = nullptr;
        MotionState* motionState = nullptr;
    };
    // Backing store of a triangle mesh. btTriangleIndexVertexArray refers to the index and vertex
    // arrays without copying them, so they must stay allocated as long as a shape uses them.
    struct MeshData {
        btTriangleIndexVertexArray* triangles = nullptr;
        int* indices = nullptr;
        float* vertices = nullptr;
    };
    // There is no destructor here: dropping a Vehicle deletes neither vehicle nor raycaster.
    // btRaycastVehicle uses its raycaster without owning it, so the raycaster must outlive it.
    struct Vehicle {
        btRaycastVehicle* vehicle = nullptr;
        btVehicleRaycaster* raycaster = nullptr;
        btRaycastVehicle::btVehicleTuning tuning;
        std::vector<moxcObject3D*> wheelObjects;
        moxcObject3D* chassis = nullptr;
    };

    // The Bullet pointers start null, so dynamicsWorld() gives null on a world that was only
    // constructed.
    World() = default;
    // A copy would share the raw Bullet pointers, leaving two owners for the same objects.
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World();

    int initialize(PropertyMap& description);
    int step(double deltaTime);
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }
    int getContacts(std::vector<Contact>& contacts) const;

    // A second call for an object that has a body replaces that body.
    int addBody(moxcObject3D* object, PropertyMap& body, const PropertyMap& shape);
    // The joints and vehicles that use the body go first.
    int removeBody(moxcObject3D* object);
    bool hasBody(moxcObject3D* object) const { return m_bodies.count(object) != 0; }
    // An object being destroyed: its body goes, and no wheel shows through it any more.
    void forgetObject(moxcObject3D* object);

    // In Bullet an impulse changes the velocity at once, while a force is accumulated and takes
    // effect over the following simulation step.
    int applyImpulse(moxcObject3D* object, const Vector3& impulse, const Vector3& relative);
    int applyTorqueImpulse(moxcObject3D* object, const Vector3& torque);
    int applyForce(moxcObject3D* object, const Vector3& force, const Vector3& relative);
    int applyTorque(moxcObject3D* object, const Vector3& torque);
    int isActive(moxcObject3D* object, bool& active) const;
    int setActive(moxcObject3D* object, bool active);
    int isKinematic(moxcObject3D* object, bool& kinematic) const;
    int setKinematic(moxcObject3D* object, bool kinematic);
    int getLinearVelocity(moxcObject3D* object, Vector3& velocity) const;
    int getAngularVelocity(moxcObject3D* object, Vector3& velocity) const;
    int getFriction(moxcObject3D* object, double& friction) const;
    // The value is narrowed to float on its way into Bullet, so it does not read back exactly: 0.1
    // returns as about 0.1000000015. Compare with a tolerance.
    int setFriction(moxcObject3D* object, double friction);
    int getRestitution(moxcObject3D* object, double& restitution) const;
    int setRestitution(moxcObject3D* object, double restitution);

    btCollisionShape* createShape(const PropertyMap& shape);
    void destroyShape(btCollisionShape* shape);

    // Joints (ids from one process-wide counter).
    int createJoint(PropertyMap& description, std::uint32_t& id);
    int destroyJoint(std::uint32_t id);
    int getHingeLimit(std::uint32_t id, double& lower, double& upper) const;
    // Bullet treats a hinge whose lower limit is above its upper limit as free to turn.
    int setHingeLimit(std::uint32_t id, double lower, double upper);
    int getHingeAngle(std::uint32_t id, double& angle) const;
    int isHingeMotorEnabled(std::uint32_t id, bool& enabled) const;
    int setHingeMotorEnabled(std::uint32_t id, bool enabled);
    int getHingeMotorForce(std::uint32_t id, double& force) const;
    int setHingeMotorForce(std::uint32_t id, double force);
    int getHingeMotorVelocity(std::uint32_t id, double& velocity) const;
    int setHingeMotorVelocity(std::uint32_t id, double velocity);
    int getSliderPosition(std::uint32_t id, double& position) const;
    int getSliderLinearLimit(std::uint32_t id, double& lower, double& upper) const;
    int setSliderLinearLimit(std::uint32_t id, double lower, double upper);
    int getSliderAngularLimit(std::uint32_t id, double& lower, double& upper) const;
    int setSliderAngularLimit(std::uint32_t id, double lower, double upper);
    int isSliderLinearMotorEnabled(std::uint32_t id, bool& enabled) const;
    int setSliderLinearMotorEnabled(std::uint32_t id, bool enabled);
    int getSliderLinearMotorForce(std::uint32_t id, double& force) const;
    int setSliderLinearMotorForce(std::uint32_t id, double force);
    int getSliderLinearMotorVelocity(std::uint32_t id, double& velocity) const;
    int setSliderLinearMotorVelocity(std::uint32_t id, double velocity);
    int isSliderAngularMotorEnabled(std::uint32_t id, bool& enabled) const;
    int setSliderAngularMotorEnabled(std::uint32_t id, bool enabled);
    int getSliderAngularMotorForce(std::uint32_t id, double& force) const;
    int setSliderAngularMotorForce(std::uint32_t id, double force);
    int getSliderAngularMotorVelocity(std::uint32_t id, double& velocity) const;
    int setSliderAngularMotorVelocity(std::uint32_t id, double velocity);

    // Vehicles (ids from another process-wide counter). The chassis must have
    // a body here, else -1 and no vehicle; a wheel index must be below the count.
    int createVehicle(PropertyMap& description, std::uint32_t& id);
    int destroyVehicle(std::uint32_t id);
    int getWheelCount(std::uint32_t id, int& count) const;
    int setWheelEngineForce(std::uint32_t id, int wheel, double force);
    int setWheelSteering(std::uint32_t id, int wheel, double steering);
    int getWheelSteering(std::uint32_t id, int wheel, double& steering) const;
    int setWheelBrake(std::uint32_t id, int wheel, double brake);

    btDiscreteDynamicsWorld* dynamicsWorld() const { return m_world; }
    btRigidBody* rigidBodyOf(moxcObject3D* object) const;

private:
    btRigidBody* createRigidBody(btCollisionShape* shape, PropertyMap& body, MotionState* motionState);
    // m_joints holds btTypedConstraint pointers, so the caller names both the class it wants and
    // the matching Bullet constraint type.
    template <class Constraint>
    Constraint* findJoint(std::uint32_t id, int type) const;
    btRaycastVehicle* findWheel(std::uint32_t id, int wheel) const;
    // A Bullet constraint refers to its bodies directly. One left in the world after its body is
    // deleted would be followed in the next step.
    void removeConstraintsOf(btRigidBody* body);

    // The dispatcher is built on the configuration, and the world on all four objects without
    // owning them. The world is therefore created last and deleted first.
    btBroadphaseInterface* m_broadphase = nullptr;
    btDefaultCollisionConfiguration* m_configuration = nullptr;
    btCollisionDispatcher* m_dispatcher = nullptr;
    btSequentialImpulseConstraintSolver* m_solver = nullptr;
    btDiscreteDynamicsWorld* m_world = nullptr;
    bool m_paused = false;
    // Keyed by address alone, so an object must be forgotten before it dies, or a new object at
    // the same address would seem to have a body.
    std::map<moxcObject3D*, Body> m_bodies;
    std::map<std::uint32_t, btTypedConstraint*> m_joints;
    // Erasing an entry frees the record but not the Bullet objects it points to, which have to be
    // dealt with first.
    std::map<std::uint32_t, std::unique_ptr<Vehicle>> m_vehicles;
    // A Bullet heightfield keeps a pointer to its samples instead of a copy, so such arrays must
    // outlive their shape.
    std::list<std::unique_ptr<float[]>> m_heights;
    // Keyed by shape, so that the arrays of a mesh can be found again when its shape is destroyed.
    std::map<btCollisionShape*, MeshData> m_meshes;
};

// Transform from a pose (narrowed to floats).
btTransform transformOf(const Vector3& position, const Quaternion& orientation);

}  // namespace moxcPhysics
