// The class Object3D used from Lua chunks on objects of a scene: positions and
// orientations in the world, the parent's and another object's space, turns,
// scale, conversions, hierarchy and tracking, each effect read back on the
// engine objects; misuse with its error text and arguments of the wrong class
// refused without any change.

#include <gtest/gtest.h>

#include <OgreManualObject.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cstdio>
#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingObject3D.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxObject3D.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTestObjects.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using ZE::test::failure;

using Case = test::LuaCase;

// base (at 10, 0, 0, turned 90 degrees about Y) holds arm; other (at 0, 0, 5,
// scale 2) and the module box stand alone; turn is a script, not a 3D object.
class LuaObject3DTest : public test::LuaStateTest {
protected:
    // The order matters: the base class provides L and the world, the objects must exist before
    // they are placed, and the helper functions name the globals arm and base that make() sets.
    void SetUp() override {
        LuaStateTest::SetUp();
        // Engine transforms are single precision.
        ZE::test::defineLuaFormat(L, 5, 1e-4);
        scene = m_world.scene();
        ASSERT_NE(nullptr, scene);
        base = make(MOX_CLASS_OBJECT3D, "base");
        arm = make(MOX_CLASS_OBJECT3D, "arm");
        other = make(MOX_CLASS_OBJECT3D, "other");
        box = dynamic_cast<moxcModule*>(make(MOX_CLASS_MODULE, "box"));
        // make() reports a failure but returns null and lets SetUp go on, so this one check stops
        // it before the pointers are used.
        ASSERT_TRUE(base && arm && other && box);
        // A script cannot go through make(), whose cast to moxcObject3D would give null. It is
        // bound as a plain Object, which gives the tests a valid object that Object3D arguments
        // must refuse.
        moxcObject* script = scene->createObject(MOX_CLASS_SCRIPT);
        ASSERT_NE(nullptr, script);
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(script), true);
        lua_setglobal(L, "turn");
        // The scene is itself bound as an Object3D, so that a chunk can ask for the parent of the
        // topmost object.
        ZE::zecLuaBinder<zecLuaBindingObject3D>::push(L, new zecLuaBindingObject3D(scene), true);
        lua_setglobal(L, "scene");
        ASSERT_EQ(0, base->addChild(arm));
        // A null reference means world space. It is the first argument here but the last one of
        // setOrientationEuler. With the turn below, a point (x, y, z) in base lies at (10 + z, y,
        // -x) in the world, which is the rule behind many expected values.
        base->setPosition(nullptr, 10, 0, 0);
        base->setOrientationEuler(0, 90, 0, nullptr);
        other->setPosition(nullptr, 0, 0, 5);
        // A scale other than 1 makes conversions through other show whether scale is applied: (1,
        // 1, 1) in its space is (2, 2, 7) in the world.
        other->setUniformScale(2);
        // reset(): arm at (1, 0, 0) in base, unturned there, scale 1.
        ASSERT_EQ("nil", ZE::test::runChunk(L,
                                            "function reset() arm:setPosition(1, 0, 0, base) "
                                            "arm:setOrientation(Quaternion(), base) arm:setScale(1) end "
                                            "function turned() local r = Quaternion() arm:getOrientation(r) "
                                            "return fmt(r:get()) end "
                                            "function at() return fmt(arm:getPositionXYZ()) end"));
    }
    // The cast admits objects with a 3D side, modules included, and yields null for others. The
    // binding is an Object3D one even for box, so its global has the Object3D methods.
    moxcObject3D* make(int classId, const char* name) {
        auto* object = dynamic_cast<moxcObject3D*>(scene->createObject(classId));
        EXPECT_NE(nullptr, object);
        if (object == nullptr) return nullptr;
        object->setName(name);
        ZE::zecLuaBinder<zecLuaBindingObject3D>::push(L, new zecLuaBindingObject3D(object), true);
        lua_setglobal(L, name);
        return object;
    }

    // Plain pointers that are not reset when an object is deleted; the hierarchy test nulls other
    // by hand after deleting it.
    moxcScene* scene = nullptr;
    moxcObject3D* base = nullptr;
    moxcObject3D* arm = nullptr;
    moxcObject3D* other = nullptr;
    moxcModule* box = nullptr;
};

// The cases build on each other, each starting from where the last one left arm. World (4, 5, 6)
// reads (-6, 5, -6) in base, since z = 4 - 10 and x = -6. That reading is then repeated through an
// Object binding of base, while an empty Object3D() as reference gives world coordinates.
TEST_F(LuaObject3DTest, PositionsInEachSpace) {
    run({
        {"arm:setPosition(1, 2, 3) return at()", "1 2 3"},
        {"arm:setPosition(1, 0, 0, base) return fmt(arm:getPositionXYZ(base)) .. ' / ' .. at()", "1 0 0 / 10 0 -1"},
        {"local v = Vector3(4, 5, 6) arm:setPosition(v) v:set(0, 0, 0) arm:getPosition(v) "
         "local l = Vector3() arm:getPosition(l, base) return fmt(v:get()) .. ' / ' .. fmt(l:get())",
         "4 5 6 / -6 5 -6"},
        {"return fmt(arm:getPositionXYZ(Object(base)))", "-6 5 -6"},
        {"return fmt(arm:getPositionXYZ(Object3D()))", "4 5 6"},
        {"arm:setPosition(Vector3(1, 1, 1), other) return fmt(arm:getPositionXYZ(other)) .. ' / ' .. at()",
         "1 1 1 / 2 2 7"},
        {"arm:setPosition(0, 0, 0) arm:translate(1, 2, 3) return at()", "1 2 3"},
        {"arm:setPosition(0, 0, 0, base) arm:translate(Vector3(1, 0, 0), base) return at()", "10 0 -1"},
    });
    // The last case moved arm by (1, 0, 0) in base. The node stores the position relative to its
    // parent base, while getPosition(nullptr) gives the world position, so the two checks cover
    // both sides of the conversion.
    EXPECT_TRUE(test::near(Ogre::Vector3(1, 0, 0), arm->getNode()->getPosition()));
    EXPECT_TRUE(test::near(Ogre::Vector3(10, 0, -1), arm->getPosition(nullptr)));
}

// The first chunk looks each name up in the Object3D table and returns the missing ones joined by
// spaces, so a failure names the absent methods and success gives an empty string. The second
// calls some through arm; getScript(1), past the single script, returns a null binding rather than
// nil or an error.
TEST_F(LuaObject3DTest, OffersEveryObjectEntry) {
    run({
        {"local missing = {} "
         "for _, name in ipairs({'setName', 'getName', 'getClassID', 'attachScript', 'attachLuaScriptFromFile', "
         "'setResource', 'getScript', 'getScriptCount', 'getAnimationCount', 'getAnimation', 'playAnimation', "
         "'stopAnimation', 'attachTo', 'getModule', 'getScene', 'isNull'}) do "
         "if type(Object3D[name]) ~= 'function' then missing[#missing + 1] = name end end "
         "return table.concat(missing, ' ')",
         ""},
        {"arm:attachScript(turn) return arm:getScriptCount() .. ' ' .. "
         "tostring(arm:getScript(0):getName() == turn:getName()) .. ' ' .. tostring(arm:getScript(1):isNull())",
         "1 true true"},
    });
}

// Quaternions are written x, y, z, w. Without a reference object the angles are world angles: 30
// degrees about Y in base read as 120 in the world, because base adds its own 90. The value
// sin(pi/8), cos(pi/8) is half of 45 degrees, giving 0.38268 and 0.92388.
TEST_F(LuaObject3DTest, OrientationsInDegreesAndQuaternions) {
    // Cases that begin with reset() stand alone; the others read what the case before them left.
    // The setPose case puts arm at (0, 0, 2) in base, which is (12, 0, 0) in the world, and the
    // last case reads the same pose back in base's space. Quaternion(9, 9, 9, 9) starts with junk
    // to show that the getter overwrites it.
    run({
        {"reset() arm:setOrientationEuler(90, 0, 0) return fmt(arm:getOrientationEuler())", "90 0 0"},
        {"reset() arm:setOrientationEuler(0, 30, 0, base) "
         "return fmt(arm:getOrientationEuler(base)) .. ' / ' .. fmt(arm:getOrientationEuler())",
         "0 30 0 / 0 120 0"},
        {"reset() arm:setOrientationEuler(10, 20, 30) return fmt(arm:getOrientationEuler())", "10 20 30"},
        {"reset() arm:setOrientation(Quaternion(0, math.sin(math.pi / 8), 0, math.cos(math.pi / 8))) "
         "return turned()",
         "0 0.38268 0 0.92388"},
        {"reset() return turned()", "0 0.70711 0 0.70711"},
        {"local r = Quaternion(9, 9, 9, 9) arm:getOrientation(r, base) return fmt(r:get())", "0 0 0 1"},
        {"local v, q = Vector3(), Quaternion() arm:setPose(Vector3(0, 0, 2), Quaternion(), base) "
         "arm:getPose(v, q) return fmt(v:get()) .. ' / ' .. fmt(q:get())",
         "12 0 0 / 0 0.70711 0 0.70711"},
        {"local v, q = Vector3(), Quaternion() arm:getPose(v, q, base) return fmt(v:get()) .. ' / ' .. fmt(q:get())",
         "0 0 2 / 0 0 0 1"},
    });
    // The getPose calls change nothing, so the node still holds the pose that setPose gave
    // relative to base: (0, 0, 2) and no turn.
    EXPECT_TRUE(test::near(Ogre::Vector3(0, 0, 2), arm->getNode()->getPosition()));
    EXPECT_TRUE(arm->getNode()->getOrientation().equals(Ogre::Quaternion::IDENTITY, Ogre::Radian(1e-4f)));
}

// From reset() arm is turned as base, 90 degrees about Y; each turn below by
// 90 degrees about local or world axes gives a distinct orientation.
TEST_F(LuaObject3DTest, TurnsInTheirSpaces) {
    // Each string is x y z w. A local turn multiplies on the right of arm's orientation and a
    // world turn on the left. Both factors consist of 0.70711 parts, so the products are 0.5 in
    // size and only a sign tells the cases apart: x is negative for the world Z turn, z for the
    // local X turn.
    const std::string localZ = "0.5 0.5 0.5 0.5";   // about arm's own Z
    const std::string worldZ = "-0.5 0.5 0.5 0.5";  // about the world's Z
    const std::string localX = "0.5 0.5 -0.5 0.5";  // about arm's own X
    // The defaults differ by method. roll turns about arm's own axes unless false is passed;
    // rotate and rotateAround turn about the world's unless told otherwise, with 0 for rotate and
    // false for rotateAround. For rotate, 7 acts like the default. A world yaw of 90 adds to the
    // 90 from reset() and gives 180 degrees, "0 1 0 0". In the axis form, 90 radians are 5156.62
    // degrees, which is 116.62 after 14 full turns. lookAt with 7 reads the same orientation as
    // reset() alone.
    run({
        {"reset() arm:roll(90) return turned()", localZ},
        {"reset() arm:roll(90, false) return turned()", worldZ},
        {"reset() arm:pitch(90) return turned()", localX},
        {"reset() arm:yaw(90, false) return turned()", "0 1 0 0"},
        {"reset() arm:rotate(Quaternion(0, 0, math.sqrt(0.5), math.sqrt(0.5))) return turned()", worldZ},
        {"reset() arm:rotate(Quaternion(0, 0, math.sqrt(0.5), math.sqrt(0.5)), 0) return turned()", localZ},
        {"reset() arm:rotate(Quaternion(0, 0, math.sqrt(0.5), math.sqrt(0.5)), 7) return turned()", worldZ},
        {"reset() arm:rotate(0, 0, 90) return turned()", worldZ},
        {"reset() arm:rotate(0, 0, 90, 0) return turned()", localZ},
        {"reset() arm:rotateAround(Vector3(0, 0, 1), math.pi / 2) return turned()", worldZ},
        {"reset() arm:rotateAround(Vector3(0, 0, 1), math.pi / 2, false) return turned()", localZ},
        {"reset() arm:rotateAround(Quaternion(0, 0, math.sqrt(0.5), math.sqrt(0.5))) return turned()", worldZ},
        // 90 in the axis form is radians.
        {"reset() arm:rotateAround(Vector3(0, 1, 0), 90) return fmt(arm:getOrientationEuler(base))", "0 116.62 0"},
        {"reset() arm:lookAt(10, 0, -11) return turned()", "0 0 0 1"},
        {"reset() arm:lookAt(Vector3(10, 0, -11), 7) return turned()", "0 0.70711 0 0.70711"},
        {"reset() arm:setDirection(Vector3(0, 0, -1), true) return turned()", "0 0 0 1"},
    });
}

// transform goes from world to arm's space and inverseTransform back. After reset() arm is at (10,
// 0, -1) in the world, so the world point (10, 0, -2) lies one unit along arm's own X and becomes
// (1, 0, 0). The vector forms leave the position out: the direction (0, 0, -1) also becomes (1, 0,
// 0).
TEST_F(LuaObject3DTest, ScaleConversionsAndAxes) {
    // The fourth case calls reset(), and the cases after it rely on that pose and on scale 1. The
    // axis getters give the axis in arm's own space by default and in the world with true. The 0.1
    // case is false because the scale is kept in single precision and no longer equals Lua's
    // double 0.1.
    run({
        {"reset() arm:setScale(2) local v = Vector3() arm:getScale(v) return fmt(v:get())", "2 2 2"},
        {"arm:setScale(Vector3(1, 2, 3)) local v = Vector3() arm:getScale(v) return fmt(v:get())", "1 2 3"},
        {"arm:setScale(0.1) local v = Vector3() arm:getScale(v) return tostring(v:getX() == 0.1)", "false"},
        {"reset() local v = Vector3(10, 0, -2) arm:transform(v) return fmt(v:get())", "1 0 0"},
        {"local v = Vector3(1, 0, 0) arm:inverseTransform(v) return fmt(v:get())", "10 0 -2"},
        {"local v = Vector3(0, 0, -1) arm:transformVector(v) return fmt(v:get())", "1 0 0"},
        {"local v = Vector3(1, 0, 0) arm:inverseTransformVector(v) return fmt(v:get())", "0 0 -1"},
        {"local v = Vector3() arm:getXAxis(v) local w = Vector3() arm:getXAxis(w, true) "
         "return fmt(v:get()) .. ' / ' .. fmt(w:get())",
         "1 0 0 / 0 0 -1"},
        {"local v = Vector3() arm:getYAxis(v, true) local w = Vector3() arm:getZAxis(w, true) "
         "return fmt(v:get()) .. ' / ' .. fmt(w:get())",
         "0 1 0 / 1 0 0"},
    });
    // Setting the same scale again from Lua must replace it, not multiply it to 0.01. The exact
    // comparison also requires Lua's double to become the same float as 0.1f.
    arm->setUniformScale(0.1);
    EXPECT_EQ("nil", ZE::test::runChunk(L, "arm:setScale(0.1)"));
    EXPECT_EQ(0.1f, arm->getScale().x);
}

// One chain of cases on a changing hierarchy: other joins base, which then counts 2 children, and
// attachTo(box) takes it away again, which leaves 1. The tracking cases come last and leave arm
// tracking other for the engine checks below.
TEST_F(LuaObject3DTest, HierarchyVisibilityAndTracking) {
    // getChild makes a new binding on each call, so two results for the same child compare
    // unequal. Past the last child it returns a null binding: 1.5 rounds to 2 and finds nothing,
    // while 0.5 and '-0.4' both round to 0 and find arm. Adding base to itself or adding an empty
    // Object3D() is ignored without an error. Hiding base leaves arm's own flag true and changes
    // just its inherited one. getAutoTrackObject points the binding it is given at the tracked
    // object, or empties it if there is none.
    run({
        {"return fmt(base:getChildrenCount()) .. ' ' .. base:getChild(0):getName() .. ' ' .. "
         "tostring(base:getChild(1):isNull()) .. ' ' .. arm:getParent():getName()",
         "1 arm true base"},
        {"return tostring(scene:getParent():isNull()) .. ' ' .. type(scene:getParent())", "true userdata"},
        {"return tostring(getmetatable(base:getChild(0)) == Object3D)", "true"},
        // Indices are the nearest integer, a half going to the even one.
        {"return base:getChild(0.5):getName() .. ' ' .. base:getChild('-0.4'):getName() .. ' ' .. "
         "tostring(base:getChild(1.5):isNull())",
         "arm arm true"},
        {"return tostring(base:getChild(0) == base:getChild(0))", "false"},
        {"base:addChild(other) return fmt(base:getChildrenCount()) .. ' ' .. other:getParent():getName()", "2 base"},
        {"base:addChild(base) base:addChild(Object3D()) return fmt(base:getChildrenCount())", "2"},
        {"other:attachTo(box) return fmt(base:getChildrenCount()) .. ' ' .. other:getParent():getName()", "1 box"},
        {"base:setVisible(false) return tostring(arm:getVisible()) .. ' ' .. tostring(arm:getInheritedVisible())",
         "true false"},
        {"return fmt(arm:getVisibilityMask(), arm:getRenderGroup()) .. ' ' .. tostring(arm:isPickable())",
         "-1 50 false"},
        {"return tostring(arm:isInViewFrustum(turn)) .. ' ' .. tostring(arm:isInViewFrustum(Object3D(), false))",
         "false false"},
        {"arm:forceUpdate() arm:forceUpdate(true) return 'ok'", "ok"},
        // A plain 3D object has no mask to change: any 32-bit form is taken.
        {"arm:setVisibilityMask(-1) arm:setVisibilityMask('0xF0') arm:setVisibilityMask(2^40) "
         "return fmt(arm:getVisibilityMask())",
         "-1"},
        {"arm:startAutoTracking(other, Vector3(0, 0, 1), Vector3(0, 1, 0)) local d, o = Vector3(), Vector3() "
         "arm:getAutoTrackDirection(d) arm:getAutoTrackOffset(o) return fmt(d:get()) .. ' / ' .. fmt(o:get())",
         "0 0 1 / 0 1 0"},
        {"base:startAutoTracking(arm) return 'refused'", "refused"},
        {"tracked, seen = Object3D(base), Object() arm:getAutoTrackObject(tracked) arm:getAutoTrackObject(seen) "
         "local none = Object3D(arm) base:getAutoTrackObject(none) "
         "return tracked:getName() .. ' ' .. seen:getName() .. ' ' .. tostring(none:isNull())",
         "other other true"},
    });
    EXPECT_FALSE(base->isVisible());
    EXPECT_EQ(base, arm->getParent());
    // After attachTo the module is both the owner and the parent in the hierarchy.
    EXPECT_EQ(box, other->getOwner());
    EXPECT_EQ(box, other->getParent());
    EXPECT_EQ(other, arm->getAutoTrackObject());
    // base:startAutoTracking(arm) raised no error, so this check is what shows that base did not
    // start to track its own child.
    EXPECT_EQ(nullptr, base->getAutoTrackObject());
    // Stopping puts the direction back to (0, 0, -1) in place of the (0, 0, 1) given at the start.
    EXPECT_EQ("0 0 -1", ZE::test::runChunk(L,
                                           "arm:stopAutoTracking() local d = Vector3() "
                                           "arm:getAutoTrackDirection(d) return fmt(d:get())"));
    EXPECT_EQ(nullptr, arm->getAutoTrackObject());
    // The rebound bindings watch their new object.
    ASSERT_EQ(0, scene->deleteObject(other, false));
    other = nullptr;
    // tracked and seen were assigned without local, so they are still there as globals for this
    // later chunk. tracked was made for base, which still exists; it reads null because it had
    // been pointed at other.
    EXPECT_EQ("true true",
              ZE::test::runChunk(L, "return tostring(tracked:isNull()) .. ' ' .. tostring(seen:isNull())"));
}

TEST_F(LuaObject3DTest, RenderGroupOfTheFirstAttachedObject) {
    // The shape has to come from the manager that created arm's node, and the same manager
    // destroys it at the end.
    Ogre::SceneManager* manager = arm->getNode()->getCreator();
    Ogre::ManualObject* shape = manager->createManualObject("arm shape");
    arm->getNode()->attachObject(shape);
    // The low 8 bits, at most 105.
    run({
        {"arm:setRenderGroup(300) return fmt(arm:getRenderGroup())", "44"},
        {"arm:setRenderGroup(200) return fmt(arm:getRenderGroup())", "105"},
        {"arm:setRenderGroup('60.5') return fmt(arm:getRenderGroup())", "60"},
    });
    // The group is read from the shape itself, which shows that it was stored there. The values
    // before it work out as 300 - 256 = 44, 200 cut to 105, and '60.5' taken as 60.
    EXPECT_EQ(60, shape->getRenderQueueGroup());
    // The shape was made by this test, so the test detaches and destroys it before the fixture is
    // torn down.
    arm->getNode()->detachObject(shape);
    manager->destroyManualObject(shape);
}

// Every case must fail before it has any effect. The number of arguments picks the form first, so
// setPosition(1, 2) is read as vector and reference and fails by type, while
// setOrientationEuler(1, 2) fails by number. getPose looks at its third argument before the first,
// as getPose(1, 2, 3) shows. Inherited methods report as Object:, the ones of this class as
// Object3D:. An empty Object() can be made into an Object3D, but turn cannot, since it holds an
// object without a 3D side.
TEST_F(LuaObject3DTest, MisuseRaisesItsTextAndChangesNothing) {
    // A known position to start from. The failing calls use other numbers, such as 7, 7, 'x', so a
    // call that applied some arguments before refusing the rest would show in the final checks.
    ASSERT_EQ("1 2 3", ZE::test::runChunk(L, "arm:setPosition(1, 2, 3) return at()"));
    run({
        {"return Object3D():getName()", failure("Null caller in Object:getName")},
        {"return Object3D():getVisible()", failure("Null caller in Object3D:getVisible")},
        {"return Object3D():setPosition()", failure("Null caller in Object3D:setPosition")},
        {"return tostring(Object3D():isNull()) .. ' ' .. tostring(Object3D(Object()):isNull())", "true true"},
        {"return Object3D(Object(base)):getName()", "base"},
        {"return Object3D(base, base)", failure("Invalid parameter number in Object3D:Object3D (constructor)")},
        {"return Object3D(1)", failure("Invalid parameter type in Object3D:Object3D (constructor)")},
        {"return Object3D(newproxy())", failure("Invalid binder type in Object3D:Object3D (constructor)")},
        {"return Object3D(Vector3())", failure("Invalid binder type in Object3D:Object3D (constructor)")},
        {"return Object3D(turn)", failure("Invalid binder type in Object3D:Object3D (constructor)")},
        // Two arguments are the vector form.
        {"arm:setPosition(1, 2)", failure("Invalid parameter type in Object3D:setPosition")},
        {"arm:setPosition(1, 2, 3, base, 5)", failure("Invalid parameter number in Object3D:setPosition")},
        {"arm:setPosition(7, 7, 'x')", failure("Invalid parameter type in Object3D:setPosition")},
        {"arm:setPosition(Quaternion())", failure("Invalid binder type in Object3D:setPosition")},
        {"arm:setPosition(Vector3(), turn)", failure("Invalid binder type in Object3D:setPosition")},
        {"arm:setPosition(Vector3(), 5)", failure("Invalid parameter type in Object3D:setPosition")},
        {"arm:translate(7, 7, 7, Vector3())", failure("Invalid binder type in Object3D:translate")},
        {"arm:getPosition(Quaternion())", failure("Invalid binder type in Object3D:getPosition")},
        {"return arm:getPositionXYZ(Vector3())", failure("Invalid binder type in Object3D:getPositionXYZ")},
        {"arm:getOrientation(Vector3())", failure("Invalid binder type in Object3D:getOrientation")},
        {"arm:setOrientation(Vector3())", failure("Invalid binder type in Object3D:setOrientation")},
        {"arm:setOrientationEuler(1, 2)", failure("Invalid parameter number in Object3D:setOrientationEuler")},
        {"arm:rotate(1, 2)", failure("Invalid parameter type in Object3D:rotate")},
        {"arm:rotate(1, 2, 3, 4, 5)", failure("Invalid parameter number in Object3D:rotate")},
        {"arm:rotate(Vector3())", failure("Invalid binder type in Object3D:rotate")},
        {"arm:roll(90, 1)", failure("Invalid parameter type in Object3D:roll")},
        {"arm:setScale('big')", failure("Invalid parameter type in Object3D:setScale")},
        {"arm:setScale(Quaternion())", failure("Invalid binder type in Object3D:setScale")},
        {"arm:lookAt(1, 2)", failure("Invalid parameter type in Object3D:lookAt")},
        {"arm:lookAt()", failure("Invalid parameter number in Object3D:lookAt")},
        {"arm:setVisible(1)", failure("Invalid parameter type in Object3D:setVisible")},
        {"arm:setVisibilityMask({})", failure("Invalid parameter type in Object3D:setVisibilityMask")},
        {"arm:setRenderGroup()", failure("Invalid parameter number in Object3D:setRenderGroup")},
        {"arm:forceUpdate(1)",
         failure("Invalid parameter in Object3D:forceUpdate : first parameter can only be boolean")},
        {"return arm:getInheritedVisible(1)",
         failure("Invalid signature for Object3D:getInheritedVisible : there should be no parameters")},
        {"arm:getXAxis(Vector3(), 1)", failure("Invalid parameter type in Object3D:getXAxis")},
        {"arm:addChild(1)", failure("Invalid parameter type in Object3D:addChild")},
        {"arm:addChild(turn)", failure("Invalid binder type in Object3D:addChild")},
        {"arm:attachTo(base)", failure("Invalid binder type in Object3D:attachTo")},
        {"arm:attachTo(Object3D())", failure("Invalid binder type in Object3D:attachTo")},
        {"arm:startAutoTracking(Vector3())", failure("Invalid binder type in Object3D:startAutoTracking")},
        {"return arm:isInViewFrustum(2)", failure("Invalid parameter type in Object3D:isInViewFrustum")},
        {"arm:getAutoTrackObject(1)", failure("Invalid parameter type in Object3D:getAutoTrackObject")},
        {"arm:getAutoTrackObject(Vector3())", failure("Invalid binder type in Object3D:getAutoTrackObject")},
        {"arm:getAutoTrackObject(newproxy())", failure("Invalid binder type in Object3D:getAutoTrackObject")},
        {"return arm:getChild('first')", failure("Invalid parameter type in Object3D:getChild")},
        {"arm:getPose(Vector3())", failure("Invalid parameter number in Object3D:getPose")},
        {"arm:getPose(1, 2, 3)",
         failure("Invalid parameter type in Object3D:getPose. Third Parameter : Object3D is expected")},
        {"arm:getPose(Vector3(), Quaternion(), newproxy())",
         failure("Error in Object3D:getPose. Third parameter is invalid")},
        {"arm:getPose(Vector3(), Quaternion(), turn)",
         failure("Error in Object3D:getPose. Third parameter is invalid")},
        {"arm:getPose(1, Quaternion())",
         failure("Invalid parameter type in Object3D:getPose. First parameter : Vector is expected")},
        {"arm:getPose(Quaternion(), Quaternion())", failure("Error in Object3D:getPose. First parameter is invalid")},
        {"arm:setPose(Vector3(), 2)",
         failure("Invalid parameter type in Object3D:setPose. Second parameter : Quaternion is expected")},
        {"arm:setPose(Vector3(), Vector3())", failure("Error in Object3D:setPose. Second parameter is invalid")},
        {"return Object3D.getName(Vector3())",
         failure("bad argument #1 to 'getName' (Object3D expected, got userdata)")},
    });
    // The position is read both through Lua and on the engine object; parent and visibility cover
    // the refused addChild, attachTo and setVisible calls.
    EXPECT_EQ("1 2 3", ZE::test::runChunk(L, "return at()"));
    EXPECT_TRUE(test::near(Ogre::Vector3(1, 2, 3), arm->getPosition(nullptr)));
    EXPECT_EQ(base, arm->getParent());
    EXPECT_TRUE(arm->isVisible());
}

TEST_F(LuaObject3DTest, PropertyListing) {
    // Hiding base makes both visibility entries read false.
    base->setVisible(false);
    std::vector<std::string> listing;
    zecLuaBindingObject3D binding(base);
    const std::string sceneName = scene->getName();
    // Ten entries belong to the 3D part, from render group to scale, and four to the nested Object
    // part: name, resource, module and scene. Headers, node markers and child entries are not
    // counted. base has no script, and the listing has no scripts node.
    EXPECT_EQ(14, binding.dumpProperties(listing));
    // The angles come from single-precision transforms.
    ASSERT_GT(listing.size(), 21u);
    // The start values differ from the expected angles, so none of the checks can pass on a value
    // that was not parsed.
    double x = 1, y = 0, z = 1;
    ASSERT_EQ(3, std::sscanf(listing[21].c_str(), "%lf %lf %lf", &x, &y, &z)) << listing[21];
    EXPECT_NEAR(0.0, x, 1e-4);
    EXPECT_NEAR(90.0, y, 1e-4);
    EXPECT_NEAR(0.0, z, 1e-4);
    // With the angles checked by tolerance, a fixed text takes their place and the whole listing
    // can be compared exactly. Index 21 is the value after "orientation (Euler)" and must be
    // adjusted if an entry is added before it.
    listing[21] = "x y z";
    EXPECT_EQ((std::vector<std::string>{"[Object3D]",
                                        "render group",
                                        "50",
                                        "visible",
                                        "false",
                                        "inherited visibility",
                                        "false",
                                        "visibility mask",
                                        "0xffffffff",
                                        "pickable",
                                        "false",
                                        "KELVRA_BEGIN_NODE",
                                        "children",
                                        "[0]",
                                        "arm",
                                        "KELVRA_END_NODE",
                                        "parent",
                                        sceneName,
                                        "position",
                                        "10.000000 0.000000 0.000000",
                                        "orientation (Euler)",
                                        "x y z",
                                        "scale",
                                        "1.000000 1.000000 1.000000",
                                        "KELVRA_BEGIN_NODE",
                                        "[Object]",
                                        "name",
                                        "base",
                                        "resource",
                                        "",
                                        "module",
                                        sceneName,
                                        "scene",
                                        sceneName,
                                        "KELVRA_END_NODE"}),
              listing);
    std::vector<std::string> nothing;
    // A null binding returns -1 and writes neither the 3D part nor the nested Object part.
    EXPECT_EQ(-1, zecLuaBindingObject3D().dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace MOX
