/*
 * Defines the property keys, each a text joined to a typed default. The look-ups entry and valueOf
 * fall back on that default when a map lacks the text; entry also stores it in the map. Several
 * keys share a text but differ in type or default, so a map must be read with the keys of its own
 * kind of description. The shared pairs stand first because the keys below copy them during
 * initialization, which runs in order of definition.
 */
#include "src/Physics/moxPhysicsValues.h"

namespace moxcPhysics {
namespace Keys {

namespace {
const Vector<Vector3, 2> kZeroPair;
// The parentheses select the filling constructor, so both entries point up. With braces the list
// constructor would leave the second at zero.
const Vector<Vector3, 2> kUpPair(Vector3{0.0, 1.0, 0.0});
const Vector<Quaternion, 2> kIdentityPair;
// A lower limit above the upper one: no limit.
const Vector2 kNoLimit{1.0, -1.0};
}  // namespace

const Key<Vector3> kGravity{"gravity", Vector3{0.0, -9.81, 0.0}};
const Key<double> kMass{"mass", 1.0};
const Key<bool> kKinematic{"kinematic", false};
const Key<double> kFriction{"friction", 0.5};
const Key<double> kRestitution{"restitution", 0.5};
const Key<Vector2> kDamping{"damping", Vector2{0.0, 0.0}};

const Key<Shape::Type> kShapeType{"type", Shape::None};
const Key<Vector3> kBoxSize{"size", Vector3(1.0)};
const Key<double> kRadius{"radius", 1.0};
const Key<double> kHeight{"height", 1.0};
const Key<Shape::Axis> kAxis{"axis", Shape::Y};
const Key<Vector3> kPlaneNormal{"normal", Vector3{0.0, 1.0, 0.0}};
const Key<double> kPlaneOffset{"offset", 0.0};
const Key<std::vector<Vector3>> kVertices{"vertices", {}};
const Key<std::vector<Vector<unsigned long, 3>>> kIndices{"indices", {}};
const Key<Vector3> kScale{"scale", Vector3(1.0)};
const Key<Vector<unsigned long, 2>> kGrid{"grid", {}};
const Key<std::vector<double>> kData{"data", {}};
const Key<Vector2> kBound{"bound", {}};
const Key<std::vector<Shape::Item>> kItems{"items", {}};
const Key<Vector3> kItemPosition{"position", {}};
const Key<Quaternion> kItemOrientation{"orientation", {}};

// Shares its text with kShapeType but holds a Joint::Type; reading one as the other throws
// std::bad_typeid.
const Key<Joint::Type> kJointType{"type", Joint::Point};
const Key<Vector<moxcObject3D*, 2>> kJointBodies{"body", {}};
const Key<Vector<Vector3, 2>> kPointPivot{"pivot", kZeroPair};
const Key<Vector<Vector3, 2>> kHingePivot{"pivot", kZeroPair};
const Key<Vector<Vector3, 2>> kHingeAxis{"axis", kUpPair};
const Key<Vector2> kHingeLimit{"limit", kNoLimit};
const Key<Vector<Vector3, 2>> kSliderPosition{"position", kZeroPair};
const Key<Vector<Quaternion, 2>> kSliderOrientation{"orientation", kIdentityPair};
const Key<Vector<Vector2, 2>> kSliderLimit{"limit", Vector<Vector2, 2>(kNoLimit)};

const Key<moxcObject3D*> kChassis{"chassis", nullptr};
const Key<std::vector<Vehicle::Wheel>> kWheels{"wheels", {}};
const Key<moxcObject3D*> kWheelObject{"object", nullptr};
const Key<Vector3> kWheelPoint{"point", {}};
const Key<Vector3> kWheelDirection{"direction", {}};
const Key<Vector3> kWheelAxle{"axle", {}};
const Key<double> kWheelLength{"length", 0.0};
// The same text as kRadius, but a missing value gives 0 here instead of 1.
const Key<double> kWheelRadius{"radius", 0.0};
const Key<bool> kWheelFront{"front", false};

}  // namespace Keys
}  // namespace moxcPhysics
