/*
 * Places scenario objects in an Ogre scene graph and converts positions and orientations between
 * world, parent and other objects' frames. The object tree (m_parent and m_children) is kept
 * beside the node tree, and addChild and removeChild change both. create makes the node; until
 * then places read as neutral values and changes to them do nothing or fail. Ogre caches derived
 * transforms, so methods that need world values first refresh the chain of ancestors through
 * updateDerivedTransforms. A null relative object stands for world space.
 */
#include "src/Objects/moxObject3D.h"

#include "Coeur/Base/zeResult.h"
#include "src/Loader/moxAttributeSyntax.h"

#include <OgreCamera.h>
#include <OgreMatrix3.h>
#include <OgreMovableObject.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// The last render queue of Ogre, and the group of a node without objects.
const unsigned char kLastRenderGroup = 105;
const int kDefaultRenderGroup = 50;

// Below this the Euler decomposition is at x = +-90 degrees (2^-19).
const double kGimbalThreshold = 1.9073486e-6;
const double kDegreesPerRadian = 57.295779513082320876798;

// The rotation of a transform: its 3x3 part with unit columns, as a quaternion.
Ogre::Quaternion rotationOf(const Ogre::Affine3& transform) {
    // The quaternion needs unit axes: under a scale of 2 the columns have length 2 and are brought
    // back to 1.
    Ogre::Matrix3 linear = transform.linear();
    for (size_t column = 0; column < 3; ++column) {
        linear.SetColumn(column, linear.GetColumn(column).normalisedCopy());
    }
    return Ogre::Quaternion(linear);
}

Ogre::Node::TransformSpace spaceOf(int space) {
    switch (space) {
    case 0:
        return Ogre::Node::TS_LOCAL;
    case 1:
        return Ogre::Node::TS_PARENT;
    default:
        return Ogre::Node::TS_WORLD;
    }
}

Ogre::Vector3 toVector(double x, double y, double z) {
    return Ogre::Vector3(static_cast<Ogre::Real>(x), static_cast<Ogre::Real>(y), static_cast<Ogre::Real>(z));
}

Ogre::Radian degrees(double angle) { return Ogre::Degree(static_cast<Ogre::Real>(angle)); }

// Whether the node and its ancestors all sit at the origin, unturned and
// unscaled: its world transform is the identity (true without a node).
bool atWorldIdentity(const Ogre::Node* node) {
    // Compared exactly and from the local values, so no refresh is needed. Callers use it to skip
    // the matrix product, which could add rounding errors to values that need no conversion.
    for (; node != nullptr; node = node->getParent()) {
        if (node->getPosition() != Ogre::Vector3::ZERO || node->getOrientation() != Ogre::Quaternion::IDENTITY ||
            node->getScale() != Ogre::Vector3::UNIT_SCALE) {
            return false;
        }
    }
    return true;
}

}  // namespace

void moxcObject3D::DepChildListener::targetDestroyed() { m_parent->m_children.remove(m_child); }

void moxcObject3D::DepTrackedListener::targetDestroyed() {
    if (m_tracker->m_node != nullptr) {
        // The target's node may already be destroyed by now, so null is passed instead of it.
        m_tracker->m_node->setAutoTracking(false, nullptr, Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::ZERO);
    }
    m_tracker->m_tracked = nullptr;
    m_tracker->m_trackListener = nullptr;  // deleted by the target's destructor
}

moxcObject3D::moxcObject3D(moxcContext* context) : moxcObject(context) {}

moxcObject3D::~moxcObject3D() {
    stopAutoTracking();
    for (moxcObject3D* child : m_children) {
        // A listener left on the child would reach into this destroyed object when the child dies
        // later.
        removeDependencyListenersOfKind(child, this, typeid(DepChildListener));
        child->setParent(nullptr);
    }
    m_children.clear();
    if (m_node != nullptr) {
        // Attached objects and child nodes are let go first, so they outlive this node; the
        // children's nodes are then without a parent.
        m_node->detachAllObjects();
        m_node->removeAllChildren();
        m_node->getCreator()->destroySceneNode(m_node);
        m_node = nullptr;
    }
}

const std::string& moxcObject3D::getClassName() const { return KW_OBJECT3D; }

int moxcObject3D::getClassID() const { return MOX_CLASS_OBJECT3D; }

void moxcObject3D::create() {
    if (m_node != nullptr) {
        return;
    }
    moxcScene* scene = m_context != nullptr ? m_context->getMakingScene() : nullptr;
    Ogre::SceneManager* manager = scene != nullptr ? scene->getSceneManager() : nullptr;
    if (manager == nullptr) {
        ZE_LOG_ERROR("%s \"%s\": no current scene to create its scene node in", getClassName().c_str(),
                     m_name.c_str());
        return;
    }
    m_node = manager->createSceneNode(ZE::makeUniqueName("Kelvra/Core/Node3D/", ""));
    m_node->getUserObjectBindings().setUserAny(Ogre::Any(this));
}

// The base class does the checks and the move between modules; after that the new owner also
// becomes the parent in the object and node trees.
int moxcObject3D::setOwner(moxcModule* owner) {
    const int result = moxcObject::setOwner(owner);
    if (result != 0) {
        return result;
    }
    if (m_parent != nullptr) {
        m_parent->removeChild(this);
    }
    return owner->addChild(this);
}

// Children go in after their parent and at the front, so they end up before it in the list.
void moxcObject3D::collectObjects(std::list<moxcObject*>& objects) {
    moxcObject::collectObjects(objects);
    for (moxcObject3D* child : m_children) {
        child->collectObjects(objects);
    }
}

bool moxcObject3D::isVisible() const { return m_visible; }

bool moxcObject3D::isVisibleInherited() const {
    return m_visible && (m_parent == nullptr || m_parent->isVisibleInherited());
}

void moxcObject3D::setVisible(bool visible) { m_visible = visible; }

void moxcObject3D::setVisibilityMask(unsigned int) {}

unsigned int moxcObject3D::getVisibilityMask() const { return 0xFFFFFFFFu; }

bool moxcObject3D::isPickable() const { return m_pickable; }

// Sets the back pointer alone; the child lists and nodes are the work of addChild and removeChild.
int moxcObject3D::setParent(moxcObject3D* parent) {
    m_parent = parent;
    return 0;
}

// Refuses null, itself, scenes and its own ancestors before changing anything. A child that is
// already here is taken out and added again, so it moves to the end of the list and keeps a single
// child listener.
int moxcObject3D::addChild(moxcObject3D* child) {
    if (child == nullptr || child == this || m_context == nullptr) {
        return ZE::ZE_FAILED;
    }
    if (isObjectOfType(child, m_context, MOX_CLASS_SCENE)) {
        ZE_LOG_ERROR("%s", moxPoolText("ERR_ADDSCENEASCHILD"));
        return ZE::ZE_FAILED;
    }
    // One of this object's ancestors as its child would make the node graph a loop.
    for (const moxcObject3D* up = m_parent; up != nullptr; up = up->m_parent) {
        if (up == child) {
            return ZE::ZE_FAILED;
        }
    }
    if (child->m_parent != nullptr) {
        child->m_parent->removeChild(child);
    }
    m_children.push_back(child);
    child->setParent(this);
    addDependencyListener(child, std::make_unique<DepChildListener>(child, this));
    // Ogre throws when a node that still has a parent is added to another, so the old link is cut
    // first. If either object has no node, only the object tree is linked.
    if (m_node != nullptr && child->m_node != nullptr) {
        if (Ogre::Node* oldParent = child->m_node->getParent()) {
            oldParent->removeChild(child->m_node);
        }
        m_node->addChild(child->m_node);
    }
    return 0;
}

// List, node and back pointer are undone independently, so a partly linked child is still taken
// apart; the result is 0 only when this object was its parent.
int moxcObject3D::removeChild(moxcObject3D* child) {
    if (child == nullptr) {
        return ZE::ZE_FAILED;
    }
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end()) {
        removeDependencyListenersOfKind(child, this, typeid(DepChildListener));
        m_children.erase(it);
    }
    if (m_node != nullptr && child->m_node != nullptr && child->m_node->getParent() == m_node) {
        m_node->removeChild(child->m_node);
    }
    if (child->m_parent == this) {
        child->setParent(nullptr);
        return 0;
    }
    return ZE::ZE_FAILED;
}

// Goes through world space: relative's transform takes the position there, and the inverse of the
// parent node's takes it into local space. With relative at x = 5 and the parent at x = 10, both
// unturned and unscaled, x = 1 becomes world 6 and local -4.
int moxcObject3D::setPositionRelativeTo(const Ogre::Vector3& position, const moxcObject3D* relative) {
    if (m_node == nullptr) {
        return ZE::ZE_FAILED;
    }
    const Ogre::Node* parentNode = m_node->getParent();
    Ogre::Vector3 local = position;
    if (relative != nullptr) {
        if (parentNode != nullptr && parentNode == relative->m_node) {
            m_node->setPosition(local);
            return 0;
        }
        if (!atWorldIdentity(relative->m_node)) {
            local = worldTransform(relative->m_node) * local;
        }
    }
    if (!atWorldIdentity(parentNode)) {
        local = worldTransform(parentNode).inverse() * local;
    }
    m_node->setPosition(local);
    return 0;
}

// Only the node leaves the graph; m_parent stays, so that attachNodeIfHidden can find the place
// again.
void moxcObject3D::detachNodeIfHidden() {
    if (!m_visible && m_node != nullptr && m_node->getParent() != nullptr) {
        m_node->getParent()->removeChild(m_node);
    }
}

// Works only while m_visible is still false, so a caller that shows the object must call it before
// changing the flag.
void moxcObject3D::attachNodeIfHidden() {
    if (!m_visible && m_node != nullptr && m_node->getParent() == nullptr && m_parent != nullptr &&
        m_parent->m_node != nullptr) {
        m_parent->m_node->addChild(m_node);
    }
}

moxcObject3D* moxcObject3D::getChild(int index) const {
    if (index < 0 || index >= getChildrenCount()) {
        return nullptr;
    }
    auto it = m_children.begin();
    std::advance(it, index);
    return *it;
}

void moxcObject3D::updateDerivedTransforms(const Ogre::Node* node) {
    if (node == nullptr) {
        return;
    }
    // From the top down, each node from its already refreshed parent; neither the
    // children nor the bounding boxes (the scene nodes' part of the update).
    updateDerivedTransforms(node->getParent());
    // The qualified call skips the scene node's override, and true makes the node recompute even
    // if Ogre has not marked it as out of date.
    const_cast<Ogre::Node*>(node)->Ogre::Node::_update(false, true);
}

void moxcObject3D::prepareFor(Ogre::Node::TransformSpace space) const {
    // Ogre reads the derived transforms for world space only.
    if (space == Ogre::Node::TS_WORLD) {
        updateDerivedTransforms(m_node);
    }
}

Ogre::Affine3 moxcObject3D::worldTransform(const Ogre::Node* node) {
    if (node == nullptr) {
        return Ogre::Affine3::IDENTITY;
    }
    updateDerivedTransforms(node);
    return node->_getFullTransform();
}

// Relative to the parent, the stored local position is the answer. Otherwise the world position is
// brought into relative's space: world x = 12 seen from an unturned, unscaled object at x = 10
// gives 2.
Ogre::Vector3 moxcObject3D::getPosition(const moxcObject3D* relative) const {
    if (m_node == nullptr) {
        return Ogre::Vector3::ZERO;
    }
    if (relative != nullptr && relative == m_parent) {
        return m_node->getPosition();
    }
    if (relative == nullptr && atWorldIdentity(m_node->getParent())) {
        return m_node->getPosition();
    }
    updateDerivedTransforms(m_node);
    const Ogre::Vector3 world = m_node->_getDerivedPosition();
    if (relative == nullptr) {
        return world;
    }
    return worldTransform(relative->m_node).inverse() * world;
}

int moxcObject3D::setPosition(const moxcObject3D* relative, double x, double y, double z) {
    return setPositionRelativeTo(toVector(x, y, z), relative);
}

// The offset is measured in relative's space. Under a parent at the origin scaled by 2, local x =
// 3 is world 6; a world offset of 2 makes 8, stored as local 4.
int moxcObject3D::translate(const moxcObject3D* relative, const Ogre::Vector3& offset) {
    return setPositionRelativeTo(getPosition(relative) + offset, relative);
}

Ogre::Quaternion moxcObject3D::getOrientation(const moxcObject3D* relative) const {
    if (m_node == nullptr) {
        return Ogre::Quaternion::IDENTITY;
    }
    if (relative != nullptr && relative == m_parent) {
        return m_node->getOrientation();
    }
    if (relative == nullptr && atWorldIdentity(m_node->getParent())) {
        return m_node->getOrientation();
    }
    updateDerivedTransforms(m_node);
    const Ogre::Quaternion world = m_node->_getDerivedOrientation();
    if (relative == nullptr) {
        return world;
    }
    return rotationOf(worldTransform(relative->m_node).inverse()) * world;
}

Ogre::Vector3 moxcObject3D::getOrientationEuler(const moxcObject3D* relative) const {
    Ogre::Matrix3 m;
    getOrientation(relative).ToRotationMatrix(m);
    // The matrix is read as a turn about Z, then X, then Y: m[1][2] is -sin x, and c is the
    // absolute cosine of x, which keeps x between -90 and 90.
    const double c = std::sqrt(double(m[2][2]) * m[2][2] + double(m[0][2]) * m[0][2]);
    const double x = std::atan2(-double(m[1][2]), c);
    double y = 0.0;
    double z = 0.0;
    if (c > kGimbalThreshold) {
        y = std::atan2(double(m[0][2]), double(m[2][2]));
        z = std::atan2(double(m[1][0]), double(m[1][1]));
    } else {
        // At x = +-90 the Y and Z turns share one axis, so z stays 0 and y takes both: x = 90, y =
        // 30, z = 10 reads back as 90, 20, 0, while x = -90 gives y = 40.
        const double t = std::atan2(-double(m[0][1]), double(m[0][0]));
        y = x > 0.0 ? -t : t;
    }
    return toVector(x * kDegreesPerRadian, y * kDegreesPerRadian, z * kDegreesPerRadian);
}

// Turns multiply from the left, first by relative's and then by the inverse of the parent's. With
// all turns about Y, 10 degrees relative to an object at 90 is 100 in the world, and under a
// parent at 30 it is stored as 70.
void moxcObject3D::setOrientation(const Ogre::Quaternion& orientation, const moxcObject3D* relative) {
    if (m_node == nullptr) {
        return;
    }
    const Ogre::Node* parentNode = m_node->getParent();
    Ogre::Quaternion local = orientation;
    const bool alreadyLocal = relative != nullptr && parentNode != nullptr && parentNode == relative->m_node;
    if (!alreadyLocal) {
        if (relative != nullptr && !atWorldIdentity(relative->m_node)) {
            local = rotationOf(worldTransform(relative->m_node)) * local;
        }
        if (!atWorldIdentity(parentNode)) {
            local = rotationOf(worldTransform(parentNode).inverse()) * local;
        }
    }
    m_node->setOrientation(local);
}

void moxcObject3D::setOrientationEuler(double x, double y, double z, const moxcObject3D* relative) {
    setOrientation(eulerDegreesToQuaternion(x, y, z), relative);
}

// Space is 0 for the node's own axes, 1 for the parent's, and other values for the world's.
void moxcObject3D::rotate(const Ogre::Quaternion& rotation, int space) {
    if (m_node != nullptr) {
        prepareFor(spaceOf(space));
        m_node->rotate(rotation, spaceOf(space));
    }
}

void moxcObject3D::rotateEuler(double x, double y, double z, int space) {
    rotate(eulerDegreesToQuaternion(x, y, z), space);
}

void moxcObject3D::rotateAroundWorld(const Ogre::Quaternion& rotation) { rotate(rotation, 2); }

// Takes radians, unlike roll, pitch and yaw, which take degrees.
void moxcObject3D::rotateAround(const Ogre::Vector3& axis, double radians, bool world) {
    if (m_node != nullptr) {
        prepareFor(world ? Ogre::Node::TS_WORLD : Ogre::Node::TS_LOCAL);
        m_node->rotate(axis, Ogre::Radian(static_cast<Ogre::Real>(radians)),
                       world ? Ogre::Node::TS_WORLD : Ogre::Node::TS_LOCAL);
    }
}

// Roll turns about Z, pitch about X and yaw about Y, either the node's own axes or the world's.
void moxcObject3D::roll(double angle, bool local) {
    if (m_node != nullptr) {
        prepareFor(local ? Ogre::Node::TS_LOCAL : Ogre::Node::TS_WORLD);
        m_node->roll(degrees(angle), local ? Ogre::Node::TS_LOCAL : Ogre::Node::TS_WORLD);
    }
}

void moxcObject3D::pitch(double angle, bool local) {
    if (m_node != nullptr) {
        prepareFor(local ? Ogre::Node::TS_LOCAL : Ogre::Node::TS_WORLD);
        m_node->pitch(degrees(angle), local ? Ogre::Node::TS_LOCAL : Ogre::Node::TS_WORLD);
    }
}

void moxcObject3D::yaw(double angle, bool local) {
    if (m_node != nullptr) {
        prepareFor(local ? Ogre::Node::TS_LOCAL : Ogre::Node::TS_WORLD);
        m_node->yaw(degrees(angle), local ? Ogre::Node::TS_LOCAL : Ogre::Node::TS_WORLD);
    }
}

Ogre::Vector3 moxcObject3D::getScale() const {
    return m_node != nullptr ? m_node->getScale() : Ogre::Vector3::UNIT_SCALE;
}

void moxcObject3D::setScale(double x, double y, double z) {
    if (m_node != nullptr) {
        m_node->setScale(toVector(x, y, z));
    }
}

void moxcObject3D::setUniformScale(double scale) { setScale(scale, scale, scale); }

// Turns the node so that one of its axes points at a world position: 0 to 2 are +X, +Y, +Z and 3
// to 5 their opposites. There is no up direction to hold to, so the roll about that axis follows
// from the shortest turn.
void moxcObject3D::lookAt(const Ogre::Vector3& target, int axis) {
    static const Ogre::Vector3 directions[] = {Ogre::Vector3::UNIT_X,          Ogre::Vector3::UNIT_Y,
                                               Ogre::Vector3::UNIT_Z,          Ogre::Vector3::NEGATIVE_UNIT_X,
                                               Ogre::Vector3::NEGATIVE_UNIT_Y, Ogre::Vector3::NEGATIVE_UNIT_Z};
    if (axis < 0 || axis > 5) {
        ZE_LOG_ERROR("invalid axis for look At method");
        return;
    }
    if (m_node == nullptr) {
        return;
    }
    updateDerivedTransforms(m_node);
    const Ogre::Vector3 wanted = target - m_node->_getDerivedPosition();
    if (wanted.isZeroLength()) {
        return;
    }
    // The shortest turn of the axis onto the direction. For a half turn it picks
    // an axis at right angles (Ogre's own lookAt then turns about the node's Y,
    // which leaves a Y axis where it was).
    const Ogre::Quaternion current = m_node->_getDerivedOrientation();
    // The turn is in world space, so it goes in front of the current orientation. An unturned node
    // at the origin with axis 5 and target (1, 0, 0) swings -Z onto +X, a yaw of -90 degrees.
    const Ogre::Quaternion turn = (current * directions[axis]).getRotationTo(wanted.normalisedCopy());
    setOrientation(turn * current, nullptr);
}

void moxcObject3D::lookAtXYZ(double x, double y, double z, int axis) { lookAt(toVector(x, y, z), axis); }

void moxcObject3D::setDirection(const Ogre::Vector3& direction, bool world) {
    if (m_node != nullptr) {
        // Ogre turns the direction with the derived orientations in either space.
        updateDerivedTransforms(m_node);
        m_node->setDirection(direction, world ? Ogre::Node::TS_WORLD : Ogre::Node::TS_LOCAL,
                             Ogre::Vector3::NEGATIVE_UNIT_Z);
    }
}

// One target at a time: a new one replaces the old, and a null one just ends tracking. A direct
// child is refused before that, so the current tracking goes on.
void moxcObject3D::startAutoTracking(moxcObject3D* target, const Ogre::Vector3& localDirection,
                                     const Ogre::Vector3& offset) {
    if (target != nullptr && std::find(m_children.begin(), m_children.end(), target) != m_children.end()) {
        ZE_LOG_ERROR("An object3D cannot track one of his children");
        return;
    }
    if (m_tracked != nullptr) {
        stopAutoTracking();
    }
    if (target == nullptr || m_node == nullptr || target->m_node == nullptr) {
        return;
    }
    m_tracked = target;
    m_node->setAutoTracking(true, target->m_node, localDirection, offset);
    auto listener = std::make_unique<DepTrackedListener>(target, this);
    m_trackListener = listener.get();
    addDependencyListener(target, std::move(listener));
}

void moxcObject3D::stopAutoTracking() {
    if (m_tracked == nullptr) {
        return;
    }
    if (m_node != nullptr) {
        m_node->setAutoTracking(false, m_tracked->m_node, Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::ZERO);
    }
    // Removes this listener by its address, since this object may have others on the same target,
    // such as the one for a child.
    removeDependencyListener(m_tracked, this, m_trackListener);
    m_tracked = nullptr;
    m_trackListener = nullptr;
}

Ogre::Vector3 moxcObject3D::getAutoTrackDirection() const {
    if (m_tracked == nullptr || m_node == nullptr) {
        return Ogre::Vector3::NEGATIVE_UNIT_Z;
    }
    return m_node->getAutoTrackLocalDirection();
}

Ogre::Vector3 moxcObject3D::getAutoTrackOffset() const {
    if (m_tracked == nullptr || m_node == nullptr) {
        return Ogre::Vector3::ZERO;
    }
    return m_node->getAutoTrackOffset();
}

// World to local, while inverseTransform goes from local to world.
Ogre::Vector3 moxcObject3D::transform(const Ogre::Vector3& worldPoint) const {
    return worldTransform(m_node).inverse() * worldPoint;
}

Ogre::Vector3 moxcObject3D::inverseTransform(const Ogre::Vector3& localPoint) const {
    return worldTransform(m_node) * localPoint;
}

// Adding the node's position cancels the translation, so only turn and scale act: for an unturned
// node at x = 10 scaled by 2, the vector 4 becomes 14 and then 2.
Ogre::Vector3 moxcObject3D::transformVector(const Ogre::Vector3& worldVector) const {
    const Ogre::Affine3 full = worldTransform(m_node);
    return full.inverse() * (full.getTrans() + worldVector);
}

Ogre::Vector3 moxcObject3D::inverseTransformVector(const Ogre::Vector3& localVector) const {
    const Ogre::Affine3 full = worldTransform(m_node);
    return full * localVector - full.getTrans();
}

Ogre::Matrix4 moxcObject3D::getFullTransform() const { return worldTransform(m_node); }

Ogre::Vector3 moxcObject3D::getCenter() const {
    if (m_node == nullptr) {
        return Ogre::Vector3::ZERO;
    }
    // The node's box merges its objects' and its children's boxes: refresh the whole subtree.
    updateDerivedTransforms(m_node);
    m_node->_update(true, true);
    const Ogre::AxisAlignedBox& box = m_node->_getWorldAABB();
    // A node with nothing in it has no box: its centre is the node's place.
    return box.isFinite() ? box.getCenter() : m_node->_getDerivedPosition();
}

// The local axis is given in the parent's space. The world form passes through the parent's full
// transform, so its scale shows in the length: 2 under a parent scaled by 2.
Ogre::Vector3 moxcObject3D::getXAxis(bool world) const {
    if (m_node == nullptr) {
        return Ogre::Vector3::UNIT_X;
    }
    const Ogre::Vector3 axis = m_node->getLocalAxes().GetColumn(0);
    return world && m_parent != nullptr ? m_parent->inverseTransformVector(axis) : axis;
}

Ogre::Vector3 moxcObject3D::getYAxis(bool world) const {
    if (m_node == nullptr) {
        return Ogre::Vector3::UNIT_Y;
    }
    const Ogre::Vector3 axis = m_node->getLocalAxes().GetColumn(1);
    return world && m_parent != nullptr ? m_parent->inverseTransformVector(axis) : axis;
}

Ogre::Vector3 moxcObject3D::getZAxis(bool world) const {
    if (m_node == nullptr) {
        return Ogre::Vector3::UNIT_Z;
    }
    const Ogre::Vector3 axis = m_node->getLocalAxes().GetColumn(2);
    return world && m_parent != nullptr ? m_parent->inverseTransformVector(axis) : axis;
}

// Passing false leaves it to Ogre's own marks whether the node's transform is recomputed.
void moxcObject3D::forceUpdate(bool updateChildren) {
    if (m_node != nullptr) {
        m_node->_update(updateChildren, false);
    }
}

// Acts on the first attached object alone and fails without one. Groups past the last are lowered
// to it: 200 becomes 105.
int moxcObject3D::setRenderGroup(unsigned char group) {
    if (m_node == nullptr || m_node->getAttachedObjects().empty()) {
        return ZE::ZE_FAILED;
    }
    m_node->getAttachedObjects().front()->setRenderQueueGroup(std::min(group, kLastRenderGroup));
    return 0;
}

int moxcObject3D::getRenderGroup() const {
    if (m_node == nullptr || m_node->getAttachedObjects().empty()) {
        return kDefaultRenderGroup;
    }
    return m_node->getAttachedObjects().front()->getRenderQueueGroup();
}

// The node's box, which takes in its children, is the first test; the first attached object's own
// box then decides. A node with nothing in it has a null box, which Ogre counts as not visible.
bool moxcObject3D::isInViewFrustum(const moxcCamera* camera, bool nodeOnly) const {
    const Ogre::Camera* ogreCamera = camera != nullptr ? camera->getOgreCamera() : nullptr;
    if (ogreCamera == nullptr || m_node == nullptr) {
        return false;
    }
    updateDerivedTransforms(m_node);
    m_node->_update(true, true);
    if (!ogreCamera->isVisible(m_node->_getWorldAABB())) {
        return false;
    }
    if (nodeOnly || m_node->getAttachedObjects().empty()) {
        return true;
    }
    return ogreCamera->isVisible(m_node->getAttachedObjects().front()->getWorldBoundingBox(true));
}

}  // namespace MOX
