/*
 * Tests 3D objects as pairs of an engine object and an Ogre scene node that must stay in step:
 * parents and children, visibility, tracking, transforms in several spaces, bounds and drawing.
 * Setting an owner or adding a child moves the node too, so many tests read both sides after one
 * call. The transform tests share a turned and scaled parent whose numbers can be worked out by
 * hand. The last fixture renders into a real window and reads a pixel back, which shows that
 * hiding works through to the picture.
 */
#include "src/Objects/moxObject3D.h"

#include <OgreAny.h>
#include <OgreManualObject.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/src/Objects/moxTestObjects.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"

namespace MOX {
namespace {

using Ogre::Quaternion;
using Ogre::Vector3;
using test::createIn;
using test::near;
using test::sameRotation;

class Object3DTest : public ::testing::Test {
protected:
    moxcContext* context() const { return m_world.context(); }
    moxcScene* scene() const { return m_world.scene(); }
    // With no module given the object goes to the scene, so it starts with the scene as its parent
    // and its node under the scene's node.
    moxcObject3D* newObject(moxcModule* module = nullptr) {
        return createIn<moxcObject3D>(module != nullptr ? module : scene(), MOX_CLASS_OBJECT3D);
    }
    // A movable object on the node, with a box of half size 1 around the node.
    Ogre::ManualObject* attachBox(moxcObject3D* object) {
        // Created by the scene's own manager, the same one that made the node, since Ogre objects
        // belong to the manager that created them.
        Ogre::ManualObject* box = scene()->getSceneManager()->createManualObject();
        box->setBoundingBox(Ogre::AxisAlignedBox(-1, -1, -1, 1, 1, 1));
        object->getNode()->attachObject(box);
        return box;
    }

private:
    test::SceneWorld m_world;
};

TEST_F(Object3DTest, NewObjectIsVisibleUnpickableWithItsOwnNamedNode) {
    // Created through the context, so it has no owner: the unique_ptr must delete it, and its node
    // hangs under nothing yet.
    std::unique_ptr<moxcObject> made(context()->createObject(MOX_CLASS_OBJECT3D));
    auto* object = dynamic_cast<moxcObject3D*>(made.get());
    ASSERT_NE(nullptr, object);
    EXPECT_TRUE(object->isVisible());
    EXPECT_FALSE(object->isPickable());
    EXPECT_EQ(nullptr, object->getParent());
    EXPECT_EQ(0xFFFFFFFFu, object->getVisibilityMask());
    // Nothing is attached to the node, and in that state setting a mask leaves the reported value
    // at all ones.
    object->setVisibilityMask(0x1);
    EXPECT_EQ(0xFFFFFFFFu, object->getVisibilityMask());

    Ogre::SceneNode* node = object->getNode();
    ASSERT_NE(nullptr, node);
    // Finding the text at position 0 tests for a prefix; the rest of the name differs from node to
    // node.
    EXPECT_EQ(0u, node->getName().find("Kelvra/Core/Node3D/")) << node->getName();
    EXPECT_EQ(nullptr, node->getParent());
    // The node leads back to its object through Ogre's user data. The cast needs the exact type
    // that was stored, so storing a pointer to a derived class would break this lookup.
    EXPECT_EQ(object, Ogre::any_cast<moxcObject3D*>(node->getUserObjectBindings().getUserAny()));
}

// Each new scene becomes the current one: an object made in another scene (by
// a script, by the loader) builds its node in its own scene's manager, which
// outlives the current scene's (the address sanitizer sees a node freed with
// another manager).
TEST_F(Object3DTest, AnObjectMadeInAnotherSceneBuildsInThatScene) {
    moxcScene* first = scene();
    // From here on the second scene is current, so anything that took the manager from the context
    // and not from the owner would build in the wrong one.
    context()->createScene();
    moxcScene* second = context()->getCurrentScene();
    ASSERT_NE(second, first);
    auto* module = createIn<moxcModule>(first, MOX_CLASS_MODULE);
    moxcObject3D* object = newObject(module);
    ASSERT_NE(nullptr, object->getNode());
    EXPECT_EQ(first->getSceneManager(), object->getNode()->getCreator());
    EXPECT_EQ(first->getSceneManager(), module->getNode()->getCreator());
    // The current scene goes first; moving and deleting the first scene's objects afterwards must
    // not depend on it.
    second->destroy();
    object->setPosition(nullptr, 1, 2, 3);
    EXPECT_EQ(0, first->deleteObject(module, false));
}

TEST_F(Object3DTest, OwnerBecomesTheParentAndHoldsTheNode) {
    auto* module = createIn<moxcModule>(scene(), MOX_CLASS_MODULE);
    moxcObject3D* object = newObject();
    EXPECT_EQ(scene(), object->getParent());
    EXPECT_EQ(scene()->getNode(), object->getNode()->getParent());

    ASSERT_EQ(0, object->setOwner(module));
    EXPECT_EQ(module, object->getParent());
    EXPECT_EQ(module->getNode(), object->getNode()->getParent());
    // A new child is added at the end of the list, and an index equal to the count gives null.
    EXPECT_EQ(object, module->getChild(module->getChildrenCount() - 1));
    EXPECT_EQ(nullptr, module->getChild(module->getChildrenCount()));
}

TEST_F(Object3DTest, InheritedVisibilityNeedsEveryAncestorVisible) {
    // The inherited result is true just in the row where all three flags are set. The child's own
    // flag must read back as it was set whatever its ancestors say, so hiding a parent may not
    // overwrite it.
    const struct {
        bool grandParent, parent, child, inherited;
    } cases[] = {
        {true, true, true, true},
        {true, true, false, false},
        {true, false, true, false},
        {false, true, true, false},
    };
    moxcObject3D* grandParent = newObject();
    moxcObject3D* parent = newObject();
    moxcObject3D* child = newObject();
    grandParent->addChild(parent);
    parent->addChild(child);
    for (const auto& c : cases) {
        grandParent->setVisible(c.grandParent);
        parent->setVisible(c.parent);
        child->setVisible(c.child);
        EXPECT_EQ(c.inherited, child->isVisibleInherited()) << c.grandParent << c.parent << c.child;
        EXPECT_EQ(c.child, child->isVisible());
    }
}

TEST_F(Object3DTest, AddingAChildOfAnotherObjectMovesIt) {
    moxcObject3D* first = newObject();
    moxcObject3D* second = newObject();
    moxcObject3D* other = newObject();
    moxcObject3D* child = newObject();
    ASSERT_EQ(0, first->addChild(child));
    ASSERT_EQ(0, second->addChild(other));
    // other is already in second's list, so the moved child lands at index 1. Both the object list
    // and the Ogre node of the first parent must be empty afterwards.
    ASSERT_EQ(0, second->addChild(child));
    EXPECT_EQ(0, first->getChildrenCount());
    ASSERT_EQ(2, second->getChildrenCount());
    EXPECT_EQ(child, second->getChild(1));
    EXPECT_EQ(second, child->getParent());
    EXPECT_EQ(second->getNode(), child->getNode()->getParent());
    EXPECT_EQ(0u, first->getNode()->numChildren());

    // Adding it again moves it to the end.
    ASSERT_EQ(0, second->addChild(other));
    EXPECT_EQ(other, second->getChild(1));
}

TEST_F(Object3DTest, RefusedChildrenChangeNothing) {
    ZE::test::LogCapture log;
    moxcObject3D* parent = newObject();
    moxcObject3D* child = newObject();
    parent->addChild(child);
    // The last row would make a ring, as child already hangs under parent. Each refusal has to
    // come before anything is detached, or the old parent would lose its child through a failed
    // call.
    const struct {
        const char* what;
        moxcObject3D* receiver;
        moxcObject3D* child;
    } cases[] = {
        {"null", parent, nullptr},
        {"itself", parent, parent},
        {"a scene", parent, scene()},
        {"its own parent", child, parent},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(-1, c.receiver->addChild(c.child)) << c.what;
    }
    EXPECT_EQ(parent, child->getParent());
    EXPECT_EQ(scene(), parent->getParent());
    EXPECT_EQ(1, parent->getChildrenCount());
    EXPECT_EQ(0, child->getChildrenCount());
    // Just the scene row writes this message, hence one entry for four refusals.
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, moxPoolText("ERR_ADDSCENEASCHILD")).size());
}

TEST_F(Object3DTest, RemovingAChildDetachesItsNode) {
    moxcObject3D* parent = newObject();
    moxcObject3D* child = newObject();
    moxcObject3D* stranger = newObject();
    parent->addChild(child);
    EXPECT_EQ(-1, parent->removeChild(nullptr));
    // stranger has a parent, the scene, but not this one, so the call fails and must leave that
    // link alone.
    EXPECT_EQ(-1, parent->removeChild(stranger));
    EXPECT_EQ(scene(), stranger->getParent());
    EXPECT_EQ(0, parent->removeChild(child));
    // The child does not fall back to the scene: it has no parent at all, although the scene still
    // owns it.
    EXPECT_EQ(nullptr, child->getParent());
    EXPECT_EQ(nullptr, child->getNode()->getParent());
    EXPECT_EQ(0, parent->getChildrenCount());
    // The link to the parent was the one thing that listened for the child's destruction, so no
    // listener may be left.
    EXPECT_EQ(0u, test::ListenerProbe::count(*child));
}

TEST_F(Object3DTest, DestroyedChildLeavesItsParentsList) {
    moxcObject3D* parent = newObject();
    moxcObject3D* kept = newObject();
    moxcObject3D* doomed = newObject();
    parent->addChild(doomed);
    parent->addChild(kept);
    // Deleting the child must inform the parent, which would otherwise keep a dangling pointer.
    // doomed was added first, so kept moves from index 1 to 0.
    ASSERT_EQ(0, scene()->deleteObject(doomed, false));
    ASSERT_EQ(1, parent->getChildrenCount());
    EXPECT_EQ(kept, parent->getChild(0));
}

TEST_F(Object3DTest, DestroyedParentAloneLeavesItsChildrenWithoutParent) {
    // Has no owner and is deleted directly further down. Going through a module's deleteObject
    // would take the child along, and this test needs the child to survive.
    auto* parent = dynamic_cast<moxcObject3D*>(context()->createObject(MOX_CLASS_OBJECT3D));
    moxcObject3D* child = newObject();
    parent->addChild(child);
    delete parent;
    EXPECT_EQ(nullptr, child->getParent());
    EXPECT_EQ(nullptr, child->getNode()->getParent());
    EXPECT_EQ(0u, test::ListenerProbe::count(*child));
}

TEST_F(Object3DTest, TrackingFollowsTheTargetUntilItIsDestroyed) {
    moxcObject3D* tracker = newObject();
    moxcObject3D* target = newObject();
    target->setPosition(nullptr, 0, 0, -10);
    // Direction and offset differ from the values that a stop restores, so the checks after the
    // deletion can tell a reset from a value never set.
    tracker->startAutoTracking(target, Vector3::UNIT_X, Vector3(1, 2, 3));
    EXPECT_EQ(target, tracker->getAutoTrackObject());
    EXPECT_EQ(Vector3::UNIT_X, tracker->getAutoTrackDirection());
    EXPECT_EQ(Vector3(1, 2, 3), tracker->getAutoTrackOffset());
    EXPECT_EQ(target->getNode(), tracker->getNode()->getAutoTrackTarget());

    // The tracker listens for the end of its target. Without that its Ogre node would go on aiming
    // at a destroyed node.
    ASSERT_EQ(0, scene()->deleteObject(target, false));
    EXPECT_EQ(nullptr, tracker->getAutoTrackObject());
    EXPECT_EQ(Vector3::NEGATIVE_UNIT_Z, tracker->getAutoTrackDirection());
    EXPECT_EQ(Vector3::ZERO, tracker->getAutoTrackOffset());
    EXPECT_EQ(nullptr, tracker->getNode()->getAutoTrackTarget());
}

TEST_F(Object3DTest, TrackingAnotherTargetOrNoneReleasesTheFirst) {
    moxcObject3D* tracker = newObject();
    moxcObject3D* first = newObject();
    moxcObject3D* second = newObject();
    // Counted before tracking starts, because the scene as parent may already be listening. The
    // number also serves for second, which was created the same way.
    const std::size_t before = test::ListenerProbe::count(*first);
    tracker->startAutoTracking(first, Vector3::NEGATIVE_UNIT_Z, Vector3::ZERO);
    EXPECT_EQ(before + 1, test::ListenerProbe::count(*first));
    tracker->startAutoTracking(second, Vector3::NEGATIVE_UNIT_Z, Vector3::ZERO);
    EXPECT_EQ(before, test::ListenerProbe::count(*first));
    EXPECT_EQ(second, tracker->getAutoTrackObject());
    // A null target is the way to stop: it drops the listener on second and leaves nothing
    // tracked.
    tracker->startAutoTracking(nullptr, Vector3::NEGATIVE_UNIT_Z, Vector3::ZERO);
    EXPECT_EQ(nullptr, tracker->getAutoTrackObject());
    EXPECT_EQ(before, test::ListenerProbe::count(*second));
}

TEST_F(Object3DTest, TrackingOneOfItsChildrenIsRefused) {
    ZE::test::LogCapture log;
    moxcObject3D* parent = newObject();
    moxcObject3D* child = newObject();
    parent->addChild(child);
    // A child moves with its parent, so turning towards it would move the target again. The
    // request is logged and leaves no target set.
    parent->startAutoTracking(child, Vector3::NEGATIVE_UNIT_Z, Vector3::ZERO);
    EXPECT_EQ(nullptr, parent->getAutoTrackObject());
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, "An object3D cannot track one of his children").size());
}

// A parent at (10, 0, 0) turned 90 degrees about Y and scaled by 2, a child at
// (1, 0, 0) in it (so at (10, 0, -2) in the world), another object at (0, 5, 0).
class Object3DSpacesTest : public Object3DTest {
protected:
    // Traced for the child: (1, 0, 0) scaled by 2 is (2, 0, 0), the turn of 90 degrees about Y
    // makes it (0, 0, -2), and adding the parent's place gives (10, 0, -2). Scale, then turn, then
    // shift is the order behind the other expected values too.
    void SetUp() override {
        parent = newObject();
        child = newObject();
        other = newObject();
        parent->addChild(child);
        parent->setPosition(nullptr, 10, 0, 0);
        parent->setOrientationEuler(0, 90, 0, nullptr);
        parent->setUniformScale(2);
        child->setPosition(parent, 1, 0, 0);
        other->setPosition(nullptr, 0, 5, 0);
    }
    // Any word other than "parent" and "other" gives null, which the transform calls take as world
    // space. The same word then labels a failing row.
    moxcObject3D* relativeOf(const std::string& which) const {
        return which == "parent" ? parent : which == "other" ? other : nullptr;
    }

    moxcObject3D* parent = nullptr;
    moxcObject3D* child = nullptr;
    moxcObject3D* other = nullptr;
};

TEST_F(Object3DSpacesTest, PositionsInEachSpace) {
    // other is neither turned nor scaled, so its space is a plain shift: (10, 0, -2) less (0, 5,
    // 0) is (10, -5, -2).
    const struct {
        const char* relative;
        Vector3 expected;
    } cases[] = {
        {"parent", Vector3(1, 0, 0)},
        {"world", Vector3(10, 0, -2)},
        {"other", Vector3(10, -5, -2)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(near(c.expected, child->getPosition(relativeOf(c.relative)))) << c.relative;
    }
    // Moving the parent moves the child's world position at once.
    parent->setPosition(nullptr, 20, 0, 0);
    EXPECT_TRUE(near(Vector3(20, 0, -2), child->getPosition(nullptr)));
}

TEST_F(Object3DSpacesTest, SettingPositionsInEachSpace) {
    // In the parent's space (0, 0, 1) becomes (0, 0, 2) by scale and (2, 0, 0) by the turn, so the
    // world place is (12, 0, 0). For other, (1, 1, 1) plus (0, 5, 0) is (1, 6, 1).
    const struct {
        const char* relative;
        Vector3 given;
        Vector3 world;
    } cases[] = {
        {"world", Vector3(3, 4, 5), Vector3(3, 4, 5)},
        {"parent", Vector3(0, 0, 1), Vector3(12, 0, 0)},
        {"other", Vector3(1, 1, 1), Vector3(1, 6, 1)},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(0, child->setPosition(relativeOf(c.relative), c.given.x, c.given.y, c.given.z));
        EXPECT_TRUE(near(c.world, child->getPosition(nullptr))) << c.relative;
        EXPECT_TRUE(near(c.given, child->getPosition(relativeOf(c.relative)))) << c.relative;
    }
    // Continues from the last row's (1, 6, 1). Null means a step along the world axes, so the
    // parent's turn and scale must not affect it.
    ASSERT_EQ(0, child->translate(nullptr, Vector3(0, 0, 1)));
    EXPECT_TRUE(near(Vector3(1, 6, 2), child->getPosition(nullptr)));
}

TEST_F(Object3DSpacesTest, OrientationsInEachSpace) {
    const Quaternion turn(Ogre::Degree(30), Vector3::UNIT_X);
    // Turned so that the three reference spaces have three different orientations; otherwise
    // mixing up world and other would go unnoticed.
    other->setOrientationEuler(0, 0, 45, nullptr);
    for (const char* relative : {"world", "parent", "other"}) {
        child->setOrientation(turn, relativeOf(relative));
        EXPECT_TRUE(sameRotation(turn, child->getOrientation(relativeOf(relative)))) << relative;
    }
    child->setOrientation(turn, nullptr);
    const Quaternion parentTurn(Ogre::Degree(90), Vector3::UNIT_Y);
    // The world turn is the parent's turn times the local one, so the local one is the inverse of
    // the parent's turn times the world turn, in that order.
    EXPECT_TRUE(sameRotation(parentTurn.Inverse() * turn, child->getOrientation(parent)));
    EXPECT_TRUE(sameRotation(turn, child->getNode()->_getDerivedOrientation()));
}

TEST_F(Object3DSpacesTest, EulerAnglesRoundTrip) {
    other->setOrientationEuler(10, 20, 30, nullptr);
    // With x at 90 degrees the Z axis is tipped onto -Y, so its turn counts against y: 30 - 10 =
    // 20. At -90 it is tipped onto +Y and adds: 30 + 10 = 40. The split between y and z is lost
    // there, and reading back puts it all into y with z at 0.
    const struct {
        Vector3 given;
        Vector3 expected;
    } cases[] = {
        {Vector3(30, 45, 60), Vector3(30, 45, 60)},
        {Vector3(-20, 10, 170), Vector3(-20, 10, 170)},
        {Vector3(0, 0, 0), Vector3(0, 0, 0)},
        // At x = +-90 the turn about Z is folded into y.
        {Vector3(90, 30, 10), Vector3(90, 20, 0)},
        {Vector3(-90, 30, 10), Vector3(-90, 40, 0)},
    };
    for (const char* relative : {"world", "parent", "other"}) {
        for (const auto& c : cases) {
            child->setOrientationEuler(c.given.x, c.given.y, c.given.z, relativeOf(relative));
            EXPECT_TRUE(near(c.expected, child->getOrientationEuler(relativeOf(relative)), 0.05f))
                << relative << " " << c.given;
        }
    }
}

TEST_F(Object3DSpacesTest, EulerAnglesTurnYThenXThenZ) {
    child->setOrientationEuler(30, 45, 60, nullptr);
    // In a quaternion product the right factor acts on a vector first, so seen from fixed axes the
    // order is Z, X, Y. Swapping factors gives another rotation, since turns about different axes
    // do not commute.
    const Quaternion expected = Quaternion(Ogre::Degree(45), Vector3::UNIT_Y) *
                                Quaternion(Ogre::Degree(30), Vector3::UNIT_X) *
                                Quaternion(Ogre::Degree(60), Vector3::UNIT_Z);
    EXPECT_TRUE(sameRotation(expected, child->getOrientation(nullptr)));
}

TEST_F(Object3DSpacesTest, TransformsBetweenWorldAndLocalSpace) {
    // The names run opposite to what one might expect: transform takes a world point into local
    // space, and inverseTransform takes a local point out to the world, so the local origin maps
    // to the child's place.
    const Vector3 worldPoint(3, -1, 7);
    EXPECT_TRUE(near(worldPoint, child->inverseTransform(child->transform(worldPoint))));
    EXPECT_TRUE(near(Vector3(10, 0, -2), child->inverseTransform(Vector3::ZERO)));
    // Directions ignore the translation: a local X step is 2 along world -Z.
    EXPECT_TRUE(near(Vector3(0, 0, -2), child->inverseTransformVector(Vector3::UNIT_X)));
    EXPECT_TRUE(near(Vector3::UNIT_X, child->transformVector(Vector3(0, 0, -2))));
    EXPECT_TRUE(near(Vector3(10, 0, -2), Vector3(child->getFullTransform().getTrans())));

    EXPECT_TRUE(near(Vector3::UNIT_X, child->getXAxis(false)));
    // The world axes carry the inherited scale, so their length is 2 and not 1; callers that need
    // a pure direction have to normalize. Local Z turns onto world X, which gives (2, 0, 0).
    EXPECT_TRUE(near(Vector3(0, 0, -2), child->getXAxis(true)));
    EXPECT_TRUE(near(Vector3(0, 2, 0), child->getYAxis(true)));
    EXPECT_TRUE(near(Vector3(2, 0, 0), child->getZAxis(true)));
}

TEST_F(Object3DTest, LookAtTurnsTheChosenAxisTowardsThePoint) {
    // The position in this array is the axis number passed to lookAtXYZ, so the order must match:
    // 0 to 2 are +X, +Y, +Z and 3 to 5 their negatives.
    const Vector3 axes[] = {Vector3::UNIT_X,          Vector3::UNIT_Y,          Vector3::UNIT_Z,
                            Vector3::NEGATIVE_UNIT_X, Vector3::NEGATIVE_UNIT_Y, Vector3::NEGATIVE_UNIT_Z};
    moxcObject3D* object = newObject();
    object->setPosition(nullptr, 1, 2, 3);
    // Axis 4 (-Y) starts opposite to the wanted direction: a half turn.
    for (int axis = 0; axis < 6; ++axis) {
        // Set again in each round so that no axis profits from the last result. A turn about Y
        // leaves Y alone, so axis 1 starts out already aimed.
        object->setOrientation(Quaternion(Ogre::Degree(20), Vector3::UNIT_Y), nullptr);
        // The point lies 10 straight above the object at (1, 2, 3), so the wanted direction is
        // exactly +Y.
        object->lookAtXYZ(1, 12, 3, axis);
        EXPECT_TRUE(near(Vector3::UNIT_Y, object->getOrientation(nullptr) * axes[axis])) << axis;
    }
}

TEST_F(Object3DTest, LookAtWithAnUnknownAxisIsLoggedAndIgnored) {
    ZE::test::LogCapture log;
    moxcObject3D* object = newObject();
    const Quaternion turn(Ogre::Degree(20), Vector3::UNIT_Y);
    object->setOrientation(turn, nullptr);
    // The two numbers just outside the valid range of 0 to 5.
    for (int axis : {-1, 6}) {
        object->lookAt(Vector3(0, 10, 0), axis);
        EXPECT_TRUE(sameRotation(turn, object->getOrientation(nullptr))) << axis;
    }
    EXPECT_EQ(2u, log.listener.containing(ZE::ZE_LOG_ERROR, "invalid axis for look At method").size());
}

TEST_F(Object3DTest, RenderGroupNeedsAnAttachedObjectAndStopsAtTheLastQueue) {
    moxcObject3D* object = newObject();
    // The group is kept on the attached Ogre objects, so with none there is nothing to set, and
    // the getter answers 50.
    EXPECT_EQ(-1, object->setRenderGroup(60));
    EXPECT_EQ(50, object->getRenderGroup());
    attachBox(object);
    // 105 is the highest group accepted and 200 is cut down to it, still with success. The row for
    // 0 comes last to show that the lower end is passed through unchanged.
    const struct {
        unsigned char given;
        int expected;
    } cases[] = {{60, 60}, {105, 105}, {200, 105}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(0, object->setRenderGroup(c.given));
        EXPECT_EQ(c.expected, object->getRenderGroup()) << int(c.given);
    }
}

TEST_F(Object3DTest, CentreIsTheMiddleOfTheWorldBox) {
    moxcObject3D* object = newObject();
    object->setPosition(nullptr, 5, 0, 0);
    EXPECT_TRUE(near(Vector3(5, 0, 0), object->getCenter()));  // no box yet: the node's place
    attachBox(object);
    moxcObject3D* child = newObject();
    object->addChild(child);
    child->setPosition(object, 4, 0, 0);
    attachBox(child);
    // Boxes [4, 6] and [8, 10] along X.
    EXPECT_TRUE(near(Vector3(7, 0, 0), object->getCenter()));
}

TEST_F(Object3DTest, ViewFrustumTestTakesTheNodeBoxThenTheFirstObjectsBox) {
    auto* camera = createIn<moxcCamera>(scene(), MOX_CLASS_CAMERA);  // at the origin, looking along -Z
    ASSERT_NE(nullptr, camera);
    moxcObject3D* ahead = newObject();
    ahead->setPosition(nullptr, 0, 0, -10);
    attachBox(ahead);
    moxcObject3D* behind = newObject();
    behind->setPosition(nullptr, 0, 0, 10);
    attachBox(behind);
    // Behind the camera, with a child ahead: its node's box reaches into view, its own box does not.
    moxcObject3D* reaching = newObject();
    reaching->setPosition(nullptr, 0, 0, 10);
    attachBox(reaching);
    moxcObject3D* reachingChild = newObject();
    reaching->addChild(reachingChild);
    // Given in world space, so the child stands 10 ahead of the camera although its parent is 10
    // behind it. The parent's node box then runs from z = -11 to 11.
    reachingChild->setPosition(nullptr, 0, 0, -10);
    attachBox(reachingChild);

    const struct {
        const char* what;
        moxcObject3D* object;
        bool nodeOnly, seen;
    } cases[] = {
        {"ahead", ahead, false, true},
        {"ahead, node", ahead, true, true},
        {"behind", behind, false, false},
        {"behind, node", behind, true, false},
        {"reaching", reaching, false, false},
        {"reaching, node", reaching, true, true},
    };
    for (const auto& c : cases) {
        // With nodeOnly the box of the node is tested, children included; without it the box of
        // the first attached object decides. The reaching rows are the ones where the two answers
        // differ.
        EXPECT_EQ(c.seen, c.object->isInViewFrustum(camera, c.nodeOnly)) << c.what;
    }
    EXPECT_FALSE(ahead->isInViewFrustum(nullptr, false));
}

TEST_F(Object3DTest, HiddenNodesLeaveTheGraphDuringTheVisibilityPass) {
    moxcObject3D* shown = newObject();
    moxcObject3D* hidden = newObject();
    moxcObject3D* underHidden = newObject();
    // underHidden keeps its own visible flag, so it can vanish just by hanging under a hidden
    // parent.
    hidden->addChild(underHidden);
    auto* module = createIn<moxcModule>(scene(), MOX_CLASS_MODULE);
    moxcObject3D* hiddenInModule = newObject(module);
    moxcObject3D* shownInModule = newObject(module);
    hidden->setVisible(false);
    hiddenInModule->setVisible(false);
    module->setVisible(false);

    // The two calls form a pair around drawing: this one takes hidden nodes out of the graph, and
    // attachNodeIfHidden puts them back. Ending the pass without the second would leave hidden
    // objects without a parent node.
    scene()->detachNodeIfHidden();
    EXPECT_EQ(nullptr, hidden->getNode()->getParent());
    EXPECT_EQ(nullptr, hiddenInModule->getNode()->getParent());
    EXPECT_EQ(scene()->getNode(), shown->getNode()->getParent());
    EXPECT_EQ(scene()->getNode(), module->getNode()->getParent());  // a module's own flag keeps its node
    EXPECT_EQ(module->getNode(), shownInModule->getNode()->getParent());
    EXPECT_EQ(hidden->getNode(), underHidden->getNode()->getParent());
    // Its node still hangs under hidden's node, but the chain is cut above that, so the pass needs
    // to detach the top hidden node and not each one below.
    EXPECT_FALSE(underHidden->getNode()->isInSceneGraph());

    scene()->attachNodeIfHidden();
    EXPECT_EQ(scene()->getNode(), hidden->getNode()->getParent());
    // Each node returns to its own parent's node, the module's in this case and not the scene's.
    EXPECT_EQ(module->getNode(), hiddenInModule->getNode()->getParent());
    EXPECT_TRUE(underHidden->getNode()->isInSceneGraph());
    // Transforms keep working between frames.
    hidden->setPosition(nullptr, 1, 2, 3);
    EXPECT_TRUE(near(Vector3(1, 2, 3), underHidden->getPosition(nullptr)));
}

// A camera at the origin looking along -Z into a black viewport over the window.
class Object3DInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        // Built here and not as a plain member, so that no window is opened when the test is
        // skipped for want of a display.
        world = std::make_unique<test::WindowWorld>();
        ASSERT_TRUE(world->ok());
        auto* camera = createIn<moxcCamera>(world->scene(), MOX_CLASS_CAMERA);
        ASSERT_NE(nullptr, camera);
        moxcViewport* viewport = camera->createViewport(world->context()->getRenderWindow(0), true);
        ASSERT_NE(nullptr, viewport);
        viewport->setBackgroundColour(0.0f, 0.0f, 0.0f, 1.0f);
    }
    // A white square of side 2 facing the camera, on the object's node.
    void attachWhiteSquare(moxcObject3D* object) {
        Ogre::ManualObject* square = world->scene()->getSceneManager()->createManualObject();
        // An unlit material, so the square comes out pure white without any light in the scene.
        square->begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_TRIANGLE_LIST);
        // The corners run counter-clockwise as seen from +Z, where the camera is. Ogre culls
        // clockwise faces by default, so the reverse order would make the square invisible.
        square->position(-1, -1, 0);
        square->position(1, -1, 0);
        square->position(1, 1, 0);
        square->position(-1, 1, 0);
        square->quad(0, 1, 2, 3);
        square->end();
        object->getNode()->attachObject(square);
    }
    // Looks at the middle of the window, where the camera's view axis meets a square placed on it.
    std::uint32_t centre() const {
        return world->readPixel(test::WindowWorld::kWidth / 2, test::WindowWorld::kHeight / 2);
    }

    std::unique_ptr<test::WindowWorld> world;
};

TEST_F(Object3DInWindow, HiddenObjectAndWhatHangsUnderItAreNotDrawn) {
    auto* holder = createIn<moxcObject3D>(world->scene(), MOX_CLASS_OBJECT3D);
    auto* carried = createIn<moxcObject3D>(world->scene(), MOX_CLASS_OBJECT3D);
    holder->addChild(carried);
    holder->setPosition(nullptr, 0, 0, -5);
    carried->setPosition(holder, 0, 0, 0);
    // The square hangs on carried and nothing on holder, so a black pixel later proves that hiding
    // reaches the objects below.
    attachWhiteSquare(carried);
    world->renderOneFrame();
    EXPECT_EQ(0xFFFFFFu, centre());

    // carried is not touched, neither here nor when holder is shown again, so its square must
    // return through the holder's flag alone.
    holder->setVisible(false);
    world->renderOneFrame();
    EXPECT_EQ(0x000000u, centre());
    // Between frames the node hangs under its parent again.
    EXPECT_EQ(world->scene()->getNode(), holder->getNode()->getParent());

    holder->setVisible(true);
    world->renderOneFrame();
    EXPECT_EQ(0xFFFFFFu, centre());
}

}  // namespace
}  // namespace MOX
