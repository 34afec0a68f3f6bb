// Joints of a world: point, hinge and slider constraints under process-wide ids.

#include "Coeur/Base/zeResult.h"
#include "src/Physics/moxPhysicsWorld.h"

namespace moxcPhysics {

namespace {

// Shared by all worlds, so an id made in one world finds no joint in another. The first joint gets
// 1, and 0 stands for none.
std::uint32_t g_lastJointId = 0;

btVector3 toBullet(const Vector3& v) { return btVector3(btScalar(v[0]), btScalar(v[1]), btScalar(v[2])); }

}  // namespace

// The type is compared before the cast because static_cast checks nothing at run time: a slider's
// id asked for as a hinge gives null, just as an unknown id does.
template <class Constraint>
Constraint* World::findJoint(std::uint32_t id, int type) const {
    const auto found = m_joints.find(id);
    if (found == m_joints.end() || found->second->getConstraintType() != type) return nullptr;
    return static_cast<Constraint*>(found->second);
}

// Each failure return comes before a constraint is allocated or a number is taken, so the caller
// then reads id 0 and the counter has not moved. On success the constraint is held in m_joints,
// from where destroyJoint deletes it.
int World::createJoint(PropertyMap& description, std::uint32_t& id) {
    id = 0;
    const Joint::Type type = entry(description, Keys::kJointType);
    if (type != Joint::Point && type != Joint::Hinge && type != Joint::Slider) return ZE::ZE_FAILED;
    const Vector<moxcObject3D*, 2>& objects = entry(description, Keys::kJointBodies);
    btRigidBody* a = rigidBodyOf(objects[0]);
    btRigidBody* b = rigidBodyOf(objects[1]);
    // Both ends need a body; a joint between one body and the fixed world is not made here.
    if (!a || !b) return ZE::ZE_FAILED;
    btTypedConstraint* constraint = nullptr;
    if (type == Joint::Point) {
        const Vector<Vector3, 2>& pivot = entry(description, Keys::kPointPivot);
        // Each pivot is in the local frame of its own body, the first for a and the second for b.
        constraint = new btPoint2PointConstraint(*a, *b, toBullet(pivot[0]), toBullet(pivot[1]));
    } else if (type == Joint::Hinge) {
        const Vector<Vector3, 2>& pivot = entry(description, Keys::kHingePivot);
        const Vector<Vector3, 2>& axis = entry(description, Keys::kHingeAxis);
        const Vector2& limit = entry(description, Keys::kHingeLimit);
        auto* hinge = new btHingeConstraint(*a, *b, toBullet(pivot[0]), toBullet(pivot[1]), toBullet(axis[0]),
                                            toBullet(axis[1]), false);
        // The last three arguments are Bullet's softness, bias and relaxation factors.
        // setHingeLimit passes the same values, so changing the limits later does not change how
        // the stop behaves; keep the two calls alike.
        hinge->setLimit(btScalar(limit[0]), btScalar(limit[1]), btScalar(0.9), btScalar(0.3), btScalar(1.0));
        constraint = hinge;
    } else {
        const Vector<Vector3, 2>& position = entry(description, Keys::kSliderPosition);
        const Vector<Quaternion, 2>& orientation = entry(description, Keys::kSliderOrientation);
        const Vector<Vector2, 2>& limit = entry(description, Keys::kSliderLimit);
        auto* slider = new btSliderConstraint(*a, *b, transformOf(position[0], orientation[0]),
                                              transformOf(position[1], orientation[1]), false);
        // The first pair is the linear range and the second the angular one, each lower then
        // upper: {{-1, 2}, {0, 0.5}} allows sliding from -1 to 2 and turning from 0 to 0.5
        // radians.
        slider->setLowerLinLimit(btScalar(limit[0][0]));
        slider->setUpperLinLimit(btScalar(limit[0][1]));
        slider->setLowerAngLimit(btScalar(limit[1][0]));
        slider->setUpperAngLimit(btScalar(limit[1][1]));
        constraint = slider;
    }
    id = ++g_lastJointId;
    m_joints[id] = constraint;
    // The false leaves collisions between the two joined bodies on.
    m_world->addConstraint(constraint, false);
    return 0;
}

int World::destroyJoint(std::uint32_t id) {
    const auto found = m_joints.find(id);
    if (found == m_joints.end()) return ZE::ZE_FAILED;
    // The Bullet world holds the same raw pointer, so it must let go of it before the delete.
    m_world->removeConstraint(found->second);
    delete found->second;
    m_joints.erase(found);
    return 0;
}

// Each macro declares a local variable and returns -1 from the method around it when the id is
// unknown or belongs to another kind of joint, so output parameters keep their values on failure.
// It relies on a parameter named id.
#define MOX_HINGE auto* hinge = findJoint<btHingeConstraint>(id, HINGE_CONSTRAINT_TYPE); \
    if (!hinge) return -1
#define MOX_SLIDER auto* slider = findJoint<btSliderConstraint>(id, SLIDER_CONSTRAINT_TYPE); \
    if (!slider) return -1

int World::getHingeLimit(std::uint32_t id, double& lower, double& upper) const {
    MOX_HINGE;
    lower = double(hinge->getLowerLimit());
    upper = double(hinge->getUpperLimit());
    return 0;
}

// By Bullet's convention a lower limit above the upper one frees the hinge, and equal limits lock
// it.
int World::setHingeLimit(std::uint32_t id, double lower, double upper) {
    MOX_HINGE;
    hinge->setLimit(btScalar(lower), btScalar(upper), btScalar(0.9), btScalar(0.3), btScalar(1.0));
    return 0;
}

int World::getHingeAngle(std::uint32_t id, double& angle) const {
    MOX_HINGE;
    angle = double(hinge->getHingeAngle());
    return 0;
}

int World::isHingeMotorEnabled(std::uint32_t id, bool& enabled) const {
    MOX_HINGE;
    enabled = hinge->getEnableAngularMotor();
    return 0;
}

int World::setHingeMotorEnabled(std::uint32_t id, bool enabled) {
    MOX_HINGE;
    hinge->enableMotor(enabled);
    return 0;
}

// The value is Bullet's maximum motor impulse, handed on without conversion by a time step.
int World::getHingeMotorForce(std::uint32_t id, double& force) const {
    MOX_HINGE;
    force = double(hinge->getMaxMotorImpulse());
    return 0;
}

int World::setHingeMotorForce(std::uint32_t id, double force) {
    MOX_HINGE;
    hinge->setMaxMotorImpulse(btScalar(force));
    return 0;
}

int World::getHingeMotorVelocity(std::uint32_t id, double& velocity) const {
    MOX_HINGE;
    velocity = double(hinge->getMotorTargetVelocity());
    return 0;
}

int World::setHingeMotorVelocity(std::uint32_t id, double velocity) {
    MOX_HINGE;
    // enableAngularMotor sets flag, velocity and impulse together, so the present flag and impulse
    // are read and passed back in. Setting 2 on a disabled motor with impulse 5 passes (false, 2,
    // 5): the velocity is stored and the motor stays off.
    hinge->enableAngularMotor(hinge->getEnableAngularMotor(), btScalar(velocity), hinge->getMaxMotorImpulse());
    return 0;
}

int World::getSliderPosition(std::uint32_t id, double& position) const {
    MOX_SLIDER;
    // calculateTransforms writes to the constraint; a const method can call it because findJoint
    // hands out a non-const pointer.
    slider->calculateTransforms(slider->getRigidBodyA().getCenterOfMassTransform(),
                                slider->getRigidBodyB().getCenterOfMassTransform());
    position = double(slider->getLinearPos());
    return 0;
}

int World::getSliderLinearLimit(std::uint32_t id, double& lower, double& upper) const {
    MOX_SLIDER;
    lower = double(slider->getLowerLinLimit());
    upper = double(slider->getUpperLinLimit());
    return 0;
}

// The ends are stored without comparing them; by Bullet's convention a lower end above the upper
// one leaves the sliding axis unlimited.
int World::setSliderLinearLimit(std::uint32_t id, double lower, double upper) {
    MOX_SLIDER;
    slider->setLowerLinLimit(btScalar(lower));
    slider->setUpperLinLimit(btScalar(upper));
    return 0;
}

int World::getSliderAngularLimit(std::uint32_t id, double& lower, double& upper) const {
    MOX_SLIDER;
    lower = double(slider->getLowerAngLimit());
    upper = double(slider->getUpperAngLimit());
    return 0;
}

int World::setSliderAngularLimit(std::uint32_t id, double lower, double upper) {
    MOX_SLIDER;
    slider->setLowerAngLimit(btScalar(lower));
    slider->setUpperAngLimit(btScalar(upper));
    return 0;
}

int World::isSliderLinearMotorEnabled(std::uint32_t id, bool& enabled) const {
    MOX_SLIDER;
    enabled = slider->getPoweredLinMotor();
    return 0;
}

int World::setSliderLinearMotorEnabled(std::uint32_t id, bool enabled) {
    MOX_SLIDER;
    slider->setPoweredLinMotor(enabled);
    return 0;
}

int World::getSliderLinearMotorForce(std::uint32_t id, double& force) const {
    MOX_SLIDER;
    force = double(slider->getMaxLinMotorForce());
    return 0;
}

int World::setSliderLinearMotorForce(std::uint32_t id, double force) {
    MOX_SLIDER;
    slider->setMaxLinMotorForce(btScalar(force));
    return 0;
}

int World::getSliderLinearMotorVelocity(std::uint32_t id, double& velocity) const {
    MOX_SLIDER;
    velocity = double(slider->getTargetLinMotorVelocity());
    return 0;
}

int World::setSliderLinearMotorVelocity(std::uint32_t id, double velocity) {
    MOX_SLIDER;
    slider->setTargetLinMotorVelocity(btScalar(velocity));
    return 0;
}

int World::isSliderAngularMotorEnabled(std::uint32_t id, bool& enabled) const {
    MOX_SLIDER;
    enabled = slider->getPoweredAngMotor();
    return 0;
}

// The angular motor has its own switch, velocity and force, separate from the linear motor's, and
// switching it changes neither of the other two.
int World::setSliderAngularMotorEnabled(std::uint32_t id, bool enabled) {
    MOX_SLIDER;
    slider->setPoweredAngMotor(enabled);
    return 0;
}

int World::getSliderAngularMotorForce(std::uint32_t id, double& force) const {
    MOX_SLIDER;
    force = double(slider->getMaxAngMotorForce());
    return 0;
}

int World::setSliderAngularMotorForce(std::uint32_t id, double force) {
    MOX_SLIDER;
    slider->setMaxAngMotorForce(btScalar(force));
    return 0;
}

int World::getSliderAngularMotorVelocity(std::uint32_t id, double& velocity) const {
    MOX_SLIDER;
    velocity = double(slider->getTargetAngMotorVelocity());
    return 0;
}

int World::setSliderAngularMotorVelocity(std::uint32_t id, double velocity) {
    MOX_SLIDER;
    slider->setTargetAngMotorVelocity(btScalar(velocity));
    return 0;
}

#undef MOX_HINGE
#undef MOX_SLIDER

}  // namespace moxcPhysics
