/*
 * Runs a Bullet dynamics world and ties its rigid bodies to scene objects, with m_bodies mapping
 * each object to its body, shape and motion state. initialize must come first, as the other
 * methods use the world it creates. In a step, poses of kinematic objects flow from the scene into
 * Bullet, while those of simulated bodies and vehicle wheels flow back through the host. Joints
 * and vehicles refer to bodies, so they are always taken down before the body they use. The
 * per-object accessors look the body up and return ZE_FAILED when there is none.
 */
#include "Coeur/Base/zeResult.h"
#include "src/Physics/moxPhysicsWorld.h"

#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <cmath>

#include "src/Physics/moxPhysicsHost.h"

namespace moxcPhysics {

namespace {

btVector3 toBullet(const Vector3& v) {
    return btVector3(btScalar(v[0]), btScalar(v[1]), btScalar(v[2]));
}

Vector3 fromBullet(const btVector3& v) { return Vector3{double(v.x()), double(v.y()), double(v.z())}; }

// Converts to the scene's form; Bullet holds the rotation as a matrix, so a quaternion is
// extracted from it.
void poseOf(const btTransform& t, Vector3& position, Quaternion& orientation) {
    position = fromBullet(t.getOrigin());
    btQuaternion q;
    t.getBasis().getRotation(q);
    orientation = Quaternion{double(q.w()), double(q.x()), double(q.y()), double(q.z())};
}

btTransform transformOfObject(moxcObject3D* object) {
    Vector3 position;
    Quaternion orientation;
    host()->getWorldPose(object, position, orientation);
    return transformOf(position, orientation);
}

// Offsets with all components below 1e-6 in size count as the centre: (0, 0, 0.0000005) does, (0,
// 0.001, 0) does not.
bool actsAtPoint(const Vector3& relative) {
    return std::fabs(relative[0]) >= 1e-6 || std::fabs(relative[1]) >= 1e-6 || std::fabs(relative[2]) >= 1e-6;
}

}  // namespace

// Bullet's constructor takes w last, while Quaternion stores it first. createShape also uses this
// to place the children of a compound.
btTransform transformOf(const Vector3& position, const Quaternion& orientation) {
    const btQuaternion rotation(btScalar(orientation.x), btScalar(orientation.y), btScalar(orientation.z),
                                btScalar(orientation.w));
    return btTransform(rotation, toBullet(position));
}

// Joins a body to the scene object it moves.
class MotionState : public btMotionState {
public:
    // Captures the object's present pose. btRigidBody asks for it while it is constructed, so the
    // body starts where the object stands.
    explicit MotionState(moxcObject3D* object) : m_object(object), m_transform(transformOfObject(object)) {}
    // Bullet also asks here for the pose of kinematic bodies during a step, so the stored
    // transform must be refreshed before the simulation runs.
    void getWorldTransform(btTransform& transform) const override { transform = m_transform; }
    // Bullet calls this for simulated bodies after a step, and World::step calls it for kinematic
    // ones. Both ways the pose is stored and passed on to the scene object.
    void setWorldTransform(const btTransform& transform) override {
        m_transform = transform;
        Vector3 position;
        Quaternion orientation;
        poseOf(transform, position, orientation);
        host()->setWorldPose(m_object, position, orientation);
    }

private:
    moxcObject3D* m_object;
    btTransform m_transform;
};

// Joints and vehicles go before the bodies they refer to, and the bodies before the world that
// must release them. The Bullet parts are then deleted in the reverse order of their creation in
// initialize.
World::~World() {
    for (auto& joint : m_joints) {
        m_world->removeConstraint(joint.second);
        delete joint.second;
    }
    m_joints.clear();
    while (!m_vehicles.empty()) destroyVehicle(m_vehicles.begin()->first);
    while (!m_bodies.empty()) removeBody(m_bodies.begin()->first);
    // Terrain shapes read these samples in place, so they are freed only once the bodies and their
    // shapes are gone.
    m_heights.clear();
    delete m_world;
    delete m_solver;
    delete m_dispatcher;
    delete m_configuration;
    delete m_broadphase;
}

// Call it once, before anything else. The gravity default is written into the description when the
// key is absent, so the caller sees the value in use.
int World::initialize(PropertyMap& description) {
    // The number is the most collision objects the broadphase can hold.
    m_broadphase = new btSimpleBroadphase(16384);
    m_configuration = new btDefaultCollisionConfiguration();
    m_dispatcher = new btCollisionDispatcher(m_configuration);
    m_solver = new btSequentialImpulseConstraintSolver();
    m_world = new btDiscreteDynamicsWorld(m_dispatcher, m_broadphase, m_solver, m_configuration);
    // Objects take their bodies' pose of the step just run, not of the one before.
    m_world->setLatencyMotionStateInterpolation(false);
    m_world->setGravity(toBullet(entry(description, Keys::kGravity)));
    m_paused = false;
    // Without this registration Bullet has no algorithm for pairs with the GImpact meshes that
    // createShape builds, and they would collide with nothing.
    btGImpactCollisionAlgorithm::registerAlgorithm(m_dispatcher);
    return 0;
}

// While paused it returns success and leaves both the simulation and the scene untouched.
int World::step(double deltaTime) {
    if (m_paused) return 0;
    for (auto& body : m_bodies) {
        if (body.second.body->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT) {
            // The scene drives kinematic bodies: the object's pose goes into the motion state,
            // where Bullet picks it up in the simulation below. Doing this later would leave such
            // bodies one step behind.
            body.second.motionState->setWorldTransform(transformOfObject(body.first));
        }
    }
    // Time is spent in fixed steps of 1/60 s, ten at most. A delta of 0.06 runs three and carries
    // 0.01 s over; a delta of 0.5 would need about thirty, so ten run and the rest is dropped.
    m_world->stepSimulation(btScalar(deltaTime), 10, btScalar(1.0 / 60.0));
    for (auto& record : m_vehicles) {
        Vehicle& vehicle = *record.second;
        for (int i = 0; i < vehicle.vehicle->getNumWheels(); ++i) {
            // Wheel objects have no motion state of their own, so their poses are copied out by
            // hand. Slots are null for wheels without an object and for those cleared by
            // forgetObject.
            moxcObject3D* object = vehicle.wheelObjects[size_t(i)];
            if (!object) continue;
            Vector3 position;
            Quaternion orientation;
            poseOf(vehicle.vehicle->getWheelInfo(i).m_worldTransform, position, orientation);
            host()->setWorldPose(object, position, orientation);
        }
    }
    return 0;
}

// Replaces the list with one entry per touching pair, as left by the last step.
int World::getContacts(std::vector<Contact>& contacts) const {
    contacts.clear();
    const int manifolds = m_dispatcher->getNumManifolds();
    contacts.reserve(size_t(manifolds));
    for (int m = 0; m < manifolds; ++m) {
        const btPersistentManifold* manifold = m_dispatcher->getManifoldByIndexInternal(m);
        const int count = manifold->getNumContacts();
        // A manifold can outlive its points while two bodies are merely near each other; such
        // pairs are not contacts.
        if (count < 1) continue;
        Contact contact;
        // addBody stores the scene object as the user pointer, which makes this cast valid.
        contact.a = static_cast<moxcObject3D*>(manifold->getBody0()->getUserPointer());
        contact.b = static_cast<moxcObject3D*>(manifold->getBody1()->getUserPointer());
        contact.points.reserve(size_t(count));
        for (int p = 0; p < count; ++p) {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            ContactPoint out;
            // The midpoint of the two surface points: heights of 0 on one body and 0.02 on the
            // other give 0.01.
            out.position = fromBullet((point.m_positionWorldOnA + point.m_positionWorldOnB) * btScalar(0.5));
            // The normal points from the second body towards the first, and the distance below is
            // negative when they overlap.
            out.normal = fromBullet(point.m_normalWorldOnB);
            out.distance = double(point.getDistance());
            contact.points.push_back(out);
        }
        contacts.push_back(std::move(contact));
    }
    return 0;
}

// An earlier body of the object is removed first, along with its joints and vehicles. If the shape
// then cannot be made, the call fails and the object is left without a body.
int World::addBody(moxcObject3D* object, PropertyMap& body, const PropertyMap& shapeMap) {
    removeBody(object);
    btCollisionShape* shape = createShape(shapeMap);
    if (!shape) return ZE::ZE_FAILED;
    auto* motionState = new MotionState(object);
    btRigidBody* rigidBody = createRigidBody(shape, body, motionState);
    rigidBody->setUserPointer(object);
    m_world->addRigidBody(rigidBody);
    m_bodies[object] = Body{rigidBody, shape, motionState};
    host()->watchObject(object);
    return 0;
}

// Defaults of absent keys are written into the body map. The new body only refers to the shape and
// motion state, so removeBody frees them separately.
btRigidBody* World::createRigidBody(btCollisionShape* shape, PropertyMap& body, MotionState* motionState) {
    const btScalar mass = btScalar(entry(body, Keys::kMass));
    const bool kinematic = entry(body, Keys::kKinematic);
    btVector3 inertia(0, 0, 0);
    // Mass 0 means a static body, which keeps zero inertia. The empty shape is left out because
    // Bullet asserts when asked for its inertia.
    if (mass > 0 && shape->getShapeType() != EMPTY_SHAPE_PROXYTYPE) shape->calculateLocalInertia(mass, inertia);
    // btRigidBody declares Bullet's 16-byte aligned operator new.
    auto* rigidBody = new btRigidBody(mass, motionState, shape, inertia);
    // Lets Bullet's global contact-added callback, if one is set, see the contacts of this body.
    rigidBody->setCollisionFlags(rigidBody->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    if (kinematic) {
        rigidBody->setCollisionFlags(rigidBody->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        // Bullet must keep reading the pose of a kinematic body, which it would stop doing if the
        // body fell asleep.
        rigidBody->setActivationState(DISABLE_DEACTIVATION);
    }
    rigidBody->setFriction(btScalar(entry(body, Keys::kFriction)));
    rigidBody->setRestitution(btScalar(entry(body, Keys::kRestitution)));
    const Vector2& damping = entry(body, Keys::kDamping);
    rigidBody->setDamping(btScalar(damping[0]), btScalar(damping[1]));
    // Speeds below 0.5 linear and 1.0 angular let the body drift towards sleep.
    if (mass > 0) rigidBody->setSleepingThresholds(btScalar(0.5), btScalar(1.0));
    return rigidBody;
}

// Must run while the body still exists, because the constraints and vehicles point to it. Only
// vehicles that use the body as chassis are destroyed.
void World::removeConstraintsOf(btRigidBody* body) {
    for (auto joint = m_joints.begin(); joint != m_joints.end();) {
        btTypedConstraint* constraint = joint->second;
        if (&constraint->getRigidBodyA() == body || &constraint->getRigidBodyB() == body) {
            m_world->removeConstraint(constraint);
            delete constraint;
            joint = m_joints.erase(joint);
        } else {
            ++joint;
        }
    }
    // The ids are gathered first because destroyVehicle erases from m_vehicles, which would
    // invalidate the iterator of the loop.
    std::vector<std::uint32_t> vehicles;
    for (const auto& vehicle : m_vehicles) {
        if (vehicle.second->vehicle->getRigidBody() == body) vehicles.push_back(vehicle.first);
    }
    for (std::uint32_t id : vehicles) destroyVehicle(id);
}

// An object without a body is a success, so addBody and forgetObject can call this without
// checking. The body is deleted before the motion state and shape it points to.
int World::removeBody(moxcObject3D* object) {
    const auto found = m_bodies.find(object);
    if (found == m_bodies.end()) return 0;
    Body body = found->second;
    m_bodies.erase(found);
    removeConstraintsOf(body.body);
    m_world->removeRigidBody(body.body);
    delete body.body;
    delete body.motionState;
    destroyShape(body.shape);
    host()->unwatchObject(object);
    return 0;
}

// Vehicles with this object as chassis vanish with the body. In the others its wheel slots are set
// to null rather than erased, so that the wheels after them keep their index.
void World::forgetObject(moxcObject3D* object) {
    removeBody(object);
    for (auto& vehicle : m_vehicles) {
        for (moxcObject3D*& wheel : vehicle.second->wheelObjects) {
            if (wheel == object) wheel = nullptr;
        }
    }
}

btRigidBody* World::rigidBodyOf(moxcObject3D* object) const {
    const auto found = m_bodies.find(object);
    return found == m_bodies.end() ? nullptr : found->second.body;
}

// The offset is measured from the centre of mass along world axes. An impulse changes the velocity
// at once.
int World::applyImpulse(moxcObject3D* object, const Vector3& impulse, const Vector3& relative) {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    if (actsAtPoint(relative)) {
        body->applyImpulse(toBullet(impulse), toBullet(relative));
    } else {
        body->applyCentralImpulse(toBullet(impulse));
    }
    return 0;
}

int World::applyTorqueImpulse(moxcObject3D* object, const Vector3& torque) {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    body->applyTorqueImpulse(toBullet(torque));
    return 0;
}

// Unlike an impulse, a force is accumulated and takes effect in the next step, after which Bullet
// clears it; a lasting push needs a call before every step.
int World::applyForce(moxcObject3D* object, const Vector3& force, const Vector3& relative) {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    if (actsAtPoint(relative)) {
        body->applyForce(toBullet(force), toBullet(relative));
    } else {
        body->applyCentralForce(toBullet(force));
    }
    return 0;
}

int World::applyTorque(moxcObject3D* object, const Vector3& torque) {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    body->applyTorque(toBullet(torque));
    return 0;
}

int World::isActive(moxcObject3D* object, bool& active) const {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    const int state = body->getActivationState();
    // A body that is only waiting to fall asleep still counts as active, as does one barred from
    // sleeping.
    active = state != ISLAND_SLEEPING && state != DISABLE_SIMULATION;
    return 0;
}

int World::setActive(moxcObject3D* object, bool active) {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    // The false means no forcing: Bullet then ignores the request for static and kinematic bodies.
    if (active) body->activate(false);
    return 0;
}

int World::isKinematic(moxcObject3D* object, bool& kinematic) const {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    kinematic = (body->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT) != 0;
    return 0;
}

int World::setKinematic(moxcObject3D* object, bool kinematic) {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    if (kinematic) {
        // Forces and velocities left from the simulation are dropped, as the scene alone moves the
        // body from now on.
        body->clearForces();
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        body->setActivationState(DISABLE_DEACTIVATION);
    } else {
        // The object may have moved since the last step, so the simulation resumes from its
        // present pose.
        body->setWorldTransform(transformOfObject(object));
        body->setCollisionFlags(body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        body->setActivationState(ACTIVE_TAG);
    }
    return 0;
}

int World::getLinearVelocity(moxcObject3D* object, Vector3& velocity) const {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    // Bullet refreshes the interpolation velocity when it moves the body in a step, so an impulse
    // just applied shows only after the next one.
    velocity = fromBullet(body->getInterpolationLinearVelocity());
    return 0;
}

int World::getAngularVelocity(moxcObject3D* object, Vector3& velocity) const {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    velocity = fromBullet(body->getInterpolationAngularVelocity());
    return 0;
}

int World::getFriction(moxcObject3D* object, double& friction) const {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    friction = double(body->getFriction());
    return 0;
}

// Bullet's scalar is a float by default, so 0.1 reads back through getFriction as about
// 0.100000001.
int World::setFriction(moxcObject3D* object, double friction) {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    body->setFriction(btScalar(friction));
    return 0;
}

int World::getRestitution(moxcObject3D* object, double& restitution) const {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    restitution = double(body->getRestitution());
    return 0;
}

// By default Bullet multiplies the values of two touching bodies: 0.5 against 0.5 bounces with
// 0.25.
int World::setRestitution(moxcObject3D* object, double restitution) {
    btRigidBody* body = rigidBodyOf(object);
    if (!body) return ZE::ZE_FAILED;
    body->setRestitution(btScalar(restitution));
    return 0;
}

}  // namespace moxcPhysics
