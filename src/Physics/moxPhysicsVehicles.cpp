// Raycast vehicles of a world under process-wide ids.

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include "Coeur/Base/zeResult.h"
#include "src/Physics/moxPhysicsHost.h"
#include "src/Physics/moxPhysicsWorld.h"

namespace moxcPhysics {

namespace {

// Incremented before use, so the first vehicle gets 1 and 0 can stand for no vehicle. One counter
// serves all worlds, so two worlds do not hand out the same id.
std::uint32_t g_lastVehicleId = 0;

btVector3 toBullet(const Vector3& v) { return btVector3(btScalar(v[0]), btScalar(v[1]), btScalar(v[2])); }

}  // namespace

// The chassis must already have a body from addBody; otherwise the call fails with id 0 and
// nothing is created. Reading through entry writes the defaults of absent keys into the
// description and its wheel maps.
int World::createVehicle(PropertyMap& description, std::uint32_t& id) {
    id = 0;
    moxcObject3D* chassis = entry(description, Keys::kChassis);
    btRigidBody* body = rigidBodyOf(chassis);
    if (!body) return ZE::ZE_FAILED;
    auto record = std::make_unique<Vehicle>();
    record->chassis = chassis;
    record->raycaster = new btDefaultVehicleRaycaster(m_world);
    record->vehicle = new btRaycastVehicle(record->tuning, body, record->raycaster);
    // Qualified in full because inside World the plain name Vehicle means the record type, not the
    // namespace.
    for (moxcPhysics::Vehicle::Wheel& wheel : entry(description, Keys::kWheels)) {
        moxcObject3D* object = entry(wheel.map, Keys::kWheelObject);
        // A null object is stored as well, so that index i here stays wheel i in Bullet; step
        // relies on the match.
        record->wheelObjects.push_back(object);
        if (object) host()->watchObject(object);
        record->vehicle->addWheel(toBullet(entry(wheel.map, Keys::kWheelPoint)),
                                  toBullet(entry(wheel.map, Keys::kWheelDirection)),
                                  toBullet(entry(wheel.map, Keys::kWheelAxle)),
                                  btScalar(entry(wheel.map, Keys::kWheelLength)),
                                  btScalar(entry(wheel.map, Keys::kWheelRadius)), record->tuning,
                                  entry(wheel.map, Keys::kWheelFront));
        // The wheel just added is the last one. The values below replace those addWheel took from
        // the tuning.
        btWheelInfo& info = record->vehicle->getWheelInfo(record->vehicle->getNumWheels() - 1);
        info.m_suspensionStiffness = btScalar(20);
        info.m_wheelsDampingCompression = btScalar(4.4);
        info.m_wheelsDampingRelaxation = btScalar(2.3);
        info.m_frictionSlip = btScalar(1000);
        info.m_rollInfluence = btScalar(0.1);
    }
    // A sleeping chassis would not respond to its wheels, so it is kept from falling asleep.
    body->setActivationState(DISABLE_DEACTIVATION);
    // Axis indices for right, up and forward: X, Y and Z.
    record->vehicle->setCoordinateSystem(0, 1, 2);
    m_world->addVehicle(record->vehicle);
    id = ++g_lastVehicleId;
    m_vehicles[id] = std::move(record);
    return 0;
}

// The vehicle leaves the world before it is deleted, and goes before the raycaster it points to.
// The record is erased last because the loop still reads its wheel objects; null slots have no
// watch to release.
int World::destroyVehicle(std::uint32_t id) {
    const auto found = m_vehicles.find(id);
    if (found == m_vehicles.end()) return ZE::ZE_FAILED;
    Vehicle& record = *found->second;
    m_world->removeVehicle(record.vehicle);
    delete record.vehicle;
    delete record.raycaster;
    for (moxcObject3D* object : record.wheelObjects) {
        if (object) host()->unwatchObject(object);
    }
    m_vehicles.erase(found);
    return 0;
}

int World::getWheelCount(std::uint32_t id, int& count) const {
    const auto found = m_vehicles.find(id);
    if (found == m_vehicles.end()) return ZE::ZE_FAILED;
    count = found->second->vehicle->getNumWheels();
    return 0;
}

// The shared guard of the wheel methods, as Bullet does not report a bad index itself. Null means
// an unknown id or a wheel out of range: with four wheels, 0 to 3 pass.
btRaycastVehicle* World::findWheel(std::uint32_t id, int wheel) const {
    const auto found = m_vehicles.find(id);
    if (found == m_vehicles.end()) return nullptr;
    btRaycastVehicle* vehicle = found->second->vehicle;
    return wheel >= 0 && wheel < vehicle->getNumWheels() ? vehicle : nullptr;
}

// The force is stored in the wheel and keeps acting in later steps until it is set again; repeated
// calls replace it and do not add up.
int World::setWheelEngineForce(std::uint32_t id, int wheel, double force) {
    btRaycastVehicle* vehicle = findWheel(id, wheel);
    if (!vehicle) return ZE::ZE_FAILED;
    vehicle->applyEngineForce(btScalar(force), wheel);
    return 0;
}

// The angle is in radians, about the wheel's up axis.
int World::setWheelSteering(std::uint32_t id, int wheel, double steering) {
    btRaycastVehicle* vehicle = findWheel(id, wheel);
    if (!vehicle) return ZE::ZE_FAILED;
    vehicle->setSteeringValue(btScalar(steering), wheel);
    return 0;
}

int World::getWheelSteering(std::uint32_t id, int wheel, double& steering) const {
    btRaycastVehicle* vehicle = findWheel(id, wheel);
    if (!vehicle) return ZE::ZE_FAILED;
    steering = double(vehicle->getSteeringValue(wheel));
    return 0;
}

int World::setWheelBrake(std::uint32_t id, int wheel, double brake) {
    btRaycastVehicle* vehicle = findWheel(id, wheel);
    if (!vehicle) return ZE::ZE_FAILED;
    vehicle->setBrake(btScalar(brake), wheel);
    return 0;
}

}  // namespace moxcPhysics
