// The class Module used from Lua chunks: objects created at run time (and
// deleted when the scene stops), found by name or path, listed by class,
// deleted one by one or by table, listed once more; each effect read back on
// the engine objects; misuse with its error text and nothing changed. Also the
// Object methods getModule and getScene.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingModule.h"
#include "src/Lua/zecLuaBindingScene.h"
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

// The scene holds the module box and the object "12"; box holds the 3D
// objects a and b (b carries the child leaf), the camera cam, the module sub
// (holding deep) and the internal object hidden.
class LuaModuleTest : public test::LuaStateTest {
protected:
    // The base class has to run first, because it provides the Lua state and the world used here.
    // The ASSERT checks end the setup at the first missing object, before anything dereferences
    // it.
    void SetUp() override {
        LuaStateTest::SetUp();
        ZE::test::defineLuaFormat(L);
        scene = m_world.scene();
        ASSERT_NE(nullptr, scene);
        ZE::zecLuaBinder<zecLuaBindingScene>::push(L, new zecLuaBindingScene(scene), true);
        lua_setglobal(L, "scene");
        box = dynamic_cast<moxcModule*>(make(scene, MOX_CLASS_MODULE, "box"));
        ASSERT_NE(nullptr, box);
        // make has already bound the global box as an Object3D. Binding it again as a Module gives
        // the scripts the module methods; the same is done for sub below.
        ZE::zecLuaBinder<zecLuaBindingModule>::push(L, new zecLuaBindingModule(box), true);
        lua_setglobal(L, "box");
        // A Lua variable cannot be called 12, so this object gets a global name of its own.
        twelve = make(scene, MOX_CLASS_OBJECT3D, "12", "twelve");
        a = make(box, MOX_CLASS_OBJECT3D, "a");
        b = make(box, MOX_CLASS_OBJECT3D, "b");
        // leaf is created in box and only later hung under b, so box goes on listing it beside its
        // parent.
        leaf = make(box, MOX_CLASS_OBJECT3D, "leaf");
        cam = make(box, MOX_CLASS_CAMERA, "cam");
        sub = dynamic_cast<moxcModule*>(make(box, MOX_CLASS_MODULE, "sub"));
        hidden = make(box, MOX_CLASS_OBJECT3D, "hidden");
        ASSERT_TRUE(twelve && a && b && leaf && cam && sub && hidden);
        ZE::zecLuaBinder<zecLuaBindingModule>::push(L, new zecLuaBindingModule(sub), true);
        lua_setglobal(L, "sub");
        deep = make(sub, MOX_CLASS_OBJECT3D, "deep");
        ASSERT_NE(nullptr, deep);
        ASSERT_EQ(0, dynamic_cast<moxcObject3D*>(b)->addChild(dynamic_cast<moxcObject3D*>(leaf)));
        // The flag is added to those already set. It keeps hidden out of the listings by class,
        // although box still holds it.
        hidden->setFlags(hidden->getFlags() | MOX_OBJECT_TRANSIENT);
    }
    // An object of the class in the module, bound as the Lua global of its name (or `global`).
    moxcObject* make(moxcModule* module, int classId, const char* name, const char* global = nullptr) {
        moxcObject* object = module->createObject(classId);
        // A function that returns a value cannot use ASSERT, so a failure is recorded here and
        // null returned, which the caller checks.
        EXPECT_NE(nullptr, object);
        if (object == nullptr) return nullptr;
        object->setName(name);
        // The cast from moxcObject works for modules and cameras too, as both are 3D objects. The
        // class passed in must be one of that kind.
        ZE::zecLuaBinder<zecLuaBindingObject3D>::push(L, new zecLuaBindingObject3D(dynamic_cast<moxcObject3D*>(object)),
                                                     true);
        lua_setglobal(L, global != nullptr ? global : name);
        return object;
    }
    // Returns a number and not a bool because attachObject can list the same object more than
    // once. It compares addresses only, so it may be asked about an object that is already
    // deleted.
    static long listed(const moxcModule* module, const moxcObject* object) {
        return std::count(module->getObjects().begin(), module->getObjects().end(), object);
    }

    // These are plain pointers that nobody clears when a script deletes the object. After a
    // deletion they may be compared but not dereferenced; a Watched made beforehand tells whether
    // the object is gone.
    moxcScene* scene = nullptr;
    moxcModule* box = nullptr;
    moxcModule* sub = nullptr;
    moxcObject* twelve = nullptr;
    moxcObject* a = nullptr;
    moxcObject* b = nullptr;
    moxcObject* leaf = nullptr;
    moxcObject* cam = nullptr;
    moxcObject* hidden = nullptr;
    moxcObject* deep = nullptr;
};

TEST_F(LuaModuleTest, CreatedObjectsGoWhenTheSceneStops) {
    const size_t before = box->getObjects().size();
    // The result is bound as a plain Object whatever its class, so Object3D(made) is needed to
    // reach getParent. A class number that does not exist gives a null object, not nil or an
    // error.
    run({
        {"made = box:createObject(CID_OBJECT3D) made:setName('made') "
         "return tostring(getmetatable(made) == Object) .. ' ' .. fmt(made:getClassID()) .. ' ' .. "
         "made:getModule():getName() .. ' ' .. Object3D(made):getParent():getName()",
         "true 16 box box"},
        // The identifier is the nearest integer.
        {"inner = sub:createObject('31.6') return fmt(inner:getClassID())", "32"},
        {"return tostring(box:createObject(12345):isNull()) .. ' ' .. type(box:createObject(-1))", "true userdata"},
    });
    moxcObject* made = box->findObject("made");
    ASSERT_NE(nullptr, made);
    // An object created from Lua carries this flag and has the module as its parent as well as its
    // owner.
    EXPECT_TRUE(made->hasFlags(MOX_OBJECT_SYSTEM));
    EXPECT_EQ(box, dynamic_cast<moxcObject3D*>(made)->getParent());
    // Just one more: inner went into sub, and the calls with 12345 and -1 added nothing to box.
    EXPECT_EQ(before + 1, box->getObjects().size());
    test::Watched madeWatch(made);
    // createObject appends, so the last entry of sub is inner. Both watches must be set up before
    // the scene stops, while the objects still exist.
    test::Watched innerWatch(sub->getObjects().back());

    // The scene has to be playing for the stop to end a run.
    scene->play();
    EXPECT_EQ("nil", ZE::test::runChunk(L, "scene:stop()"));
    EXPECT_TRUE(madeWatch.gone());
    EXPECT_TRUE(innerWatch.gone());
    EXPECT_EQ(before, box->getObjects().size());
    EXPECT_EQ(a, box->findObject("a"));  // objects not made at run time stay
    // The Lua globals outlive their objects. The bindings then report null, and a method call
    // raises an error instead of touching freed memory.
    EXPECT_EQ("true true", ZE::test::runChunk(L, "return tostring(made:isNull()) .. ' ' .. tostring(inner:isNull())"));
    EXPECT_EQ(failure("Null caller in Object:getName"), ZE::test::runChunk(L, "return made:getName()"));
}

TEST_F(LuaModuleTest, FindsByNameAndPath) {
    // A miss gives a null object, not nil, so scripts must test isNull. Case matters in names, a
    // number is taken as its text (12 finds "12"), and a colon separates the steps of a path. Each
    // lookup makes a new binding, so two results for the same object do not compare equal.
    run({
        {"return box:getObjectByName('a'):getName()", "a"},
        {"local o = box:getObjectByName('nothing') return type(o) .. ' ' .. tostring(o:isNull())", "userdata true"},
        {"return tostring(box:getObjectByName('A'):isNull())", "true"},
        {"return scene:getObjectByName(12):getName()", "12"},
        {"return scene:getObjectByName('box:sub:deep'):getName()", "deep"},
        {"return tostring(scene:getObjectByName('box:nothing'):isNull())", "true"},
        // A path goes through modules only.
        {"return tostring(scene:getObjectByName('box:a:x'):isNull())", "true"},
        {"return tostring(getmetatable(box:getObjectByName('cam')) == Object)", "true"},
        {"return tostring(box:getObjectByName('a') == box:getObjectByName('a'))", "false"},
    });
}

TEST_F(LuaModuleTest, ListsByClassInListOrder) {
    // Both the count and the table are returned, and an empty result is still a table. Without the
    // second argument, or with false, the class must match exactly: cam and sub are left out and
    // a, b and leaf remain, in the order they were created.
    run({
        {"local n, t = box:getObjectListByType(CID_OBJECT3D) local names = {} "
         "for i = 1, n do names[i] = t[i]:getName() end return fmt(n, #t) .. ' ' .. table.concat(names, ' ')",
         "3 3 a b leaf"},
        // Derived classes too, internal objects and sub-modules' contents not.
        {"local n, t = box:getObjectListByType(CID_OBJECT3D, true) local names = {} "
         "for i = 1, n do names[i] = t[i]:getName() end return table.concat(names, ' ')",
         "a b leaf cam sub"},
        {"local n, t = box:getObjectListByType(CID_OBJECT3D, false) return fmt(n)", "3"},
        {"local n, t = box:getObjectListByType(CID_LIGHT, true) return fmt(n, #t) .. ' ' .. type(t)", "0 0 table"},
        {"local n, t = box:getObjectListByType(CID_CAMERA) return tostring(getmetatable(t[1]) == Object)", "true"},
    });
}

TEST_F(LuaModuleTest, DeletesObjectsWithWhatTheyCarry) {
    // The watches are made while the objects are alive, since b and leaf must not be dereferenced
    // after the first case.
    test::Watched bWatch(b), leafWatch(leaf), aWatch(a);
    // Deleting b takes its child leaf with it, and both Lua globals turn null. Deleting a null
    // object is no error and returns 0.
    run({
        {"return fmt(box:deleteObject(b))", "0"},
        {"return tostring(b:isNull()) .. ' ' .. tostring(leaf:isNull())", "true true"},
        {"return fmt(box:deleteObject(Object()), box:deleteObject(Object3D(), false))", "0 0"},
        // An object of another module goes through its own module.
        {"return fmt(scene:deleteObject(deep, false)) .. ' ' .. tostring(deep:isNull())", "0 true"},
    });
    EXPECT_TRUE(bWatch.gone());
    EXPECT_TRUE(leafWatch.gone());
    EXPECT_FALSE(aWatch.gone());
    // deep was the only object in sub, so its list is empty although the deletion was asked of the
    // scene.
    EXPECT_TRUE(sub->getObjects().empty());
    EXPECT_EQ(0, listed(box, b));
}

TEST_F(LuaModuleTest, DeletesATableOnlyWhenEveryEntryIsAnObject) {
    test::Watched aWatch(a), bWatch(b), camWatch(cam);
    // An entry that is no userdata and a userdata of the wrong kind give different texts. In each
    // of the three bad tables a valid object stands first, so deleting while reading the table
    // would already have removed a.
    run({
        {"return box:deleteObjectList({a, 5})", failure("Error while retrieving Module::deleteObjectList table")},
        {"return box:deleteObjectList({a, b, newproxy()})", failure("Invalid binder type in Module:deleteObjectList")},
        {"return box:deleteObjectList({a, Vector3()})", failure("Invalid binder type in Module:deleteObjectList")},
        {"return box:deleteObjectList(a)", failure("Invalid parameter type in Module::deleteObjectList")},
        {"return box:deleteObjectList()", failure("Invalid parameter type in Module::deleteObjectList")},
    });
    // Every entry is checked before the first deletion, so the rejected calls above left a and b
    // alive.
    EXPECT_FALSE(aWatch.gone());
    EXPECT_FALSE(bWatch.gone());
    // Further arguments are ignored; repeated entries, a carried child and null ones are harmless.
    run({
        {"return fmt(box:deleteObjectList({}, 'more', 7))", "0"},
        {"return fmt(box:deleteObjectList({a, b, leaf, a, Object()}))", "0"},
        {"return tostring(a:isNull()) .. ' ' .. tostring(leaf:isNull())", "true true"},
    });
    // The list names a twice, and leaf after b, which has already taken it along. An entry whose
    // object is gone must be skipped, not deleted again.
    EXPECT_TRUE(aWatch.gone());
    EXPECT_TRUE(bWatch.gone());
    // cam was in none of the accepted tables.
    EXPECT_FALSE(camWatch.gone());
}

TEST_F(LuaModuleTest, AttachListsAgainWithoutChangingTheOwner) {
    // Each attachObject adds an entry, even for an object already listed: a, b and leaf plus twice
    // twelve makes 5. Box then finds the object by name, but getModule still answers with the
    // scene.
    run({
        {"box:attachObject(twelve) box:attachObject(twelve) "
         "local n = box:getObjectListByType(CID_OBJECT3D) return fmt(n)",
         "5"},
        {"return box:getObjectByName('12'):getName() .. ' ' .. twelve:getModule():getName()", "12 " + scene->getName()},
    });
    EXPECT_EQ(2, listed(box, twelve));
    // Ownership and listing are separate: the scene keeps its single entry and stays both owner
    // and parent.
    EXPECT_EQ(1, listed(scene, twelve));
    EXPECT_EQ(scene, twelve->getOwner());
    EXPECT_EQ(scene, dynamic_cast<moxcObject3D*>(twelve)->getParent());
    // The module itself, or one listing it, is not listed inside it.
    run({
        {"box:attachObject(box) box:attachObject(scene) sub:attachObject(box) return 'ok'", "ok"},
    });
    // Any of these entries would close a cycle in the module tree. The refusal is silent: the
    // script runs on to 'ok' and only the lists show it.
    EXPECT_EQ(0, listed(box, box));
    EXPECT_EQ(0, listed(box, scene));
    EXPECT_EQ(0, listed(sub, box));
    // When the object goes, no entry of it is left behind.
    EXPECT_EQ("0", ZE::test::runChunk(L, "return fmt(scene:deleteObject(twelve))"));
    // Both entries must go, although the deletion went through the scene. A remaining one would
    // point at a deleted object.
    EXPECT_EQ(0, listed(box, twelve));
    // Back from 5 to the original a, b and leaf.
    EXPECT_EQ("3", ZE::test::runChunk(L, "local n = box:getObjectListByType(CID_OBJECT3D) return fmt(n)"));
}

TEST_F(LuaModuleTest, AModuleGoingBeforeAnObjectListedThereLeavesNoWatch) {
    // An object outside every module survives the module that lists it.
    moxcObject3D* loose = new moxcObject3D(m_world.context());
    ZE::zecLuaBinder<zecLuaBindingObject3D>::push(L, new zecLuaBindingObject3D(loose), true);
    lua_setglobal(L, "loose");
    // Counted after the binding is pushed, so that a listener added by the binding belongs to the
    // starting value.
    const size_t watches = test::ListenerProbe::count(*loose);
    EXPECT_EQ("nil", ZE::test::runChunk(L, "sub:attachObject(loose)"));
    EXPECT_EQ(1, listed(sub, loose));
    // Listing an object adds one listener to it, by which the module can learn that the object
    // goes.
    EXPECT_EQ(watches + 1, test::ListenerProbe::count(*loose));
    EXPECT_EQ("0", ZE::test::runChunk(L, "return fmt(box:deleteObject(sub))"));
    // The deleted module must have withdrawn its listener. Otherwise the delete at the end of this
    // test would notify a module that no longer exists.
    EXPECT_EQ(watches, test::ListenerProbe::count(*loose));
    EXPECT_EQ("false", ZE::test::runChunk(L, "return tostring(loose:isNull())"));
    // No module owns loose, since attaching does not transfer ownership, so the test deletes it
    // itself.
    delete loose;
}

TEST_F(LuaModuleTest, MisuseRaisesItsText) {
    // Compared again at the end, to show that none of the rejected calls created or removed an
    // object.
    const size_t before = box->getObjects().size();
    // An error names the class that defines the method, not the one it is called through:
    // Module():getName() reports Object:getName. The constructor accepts a null object and gives a
    // null module, and it recovers the module from a plain Object binding, but it refuses a, which
    // is not a module. A string is accepted as a class number only if it converts to one, so
    // 'entity' fails where '31.6' works.
    run({
        {"return Module():createObject(CID_OBJECT3D)", failure("Null caller in Module:createObject")},
        {"return Module():getName()", failure("Null caller in Object:getName")},
        {"return Module():getVisible()", failure("Null caller in Object3D:getVisible")},
        {"return tostring(Module():isNull()) .. ' ' .. tostring(Module(Object()):isNull())", "true true"},
        {"return Module(Object(box)):getName() .. ' ' .. Module(scene):getName()", "box " + scene->getName()},
        {"return Module(a)", failure("Invalid binder type in Module:Module (constructor)")},
        {"return Module(box, box)", failure("Invalid parameter number in Module:Module (constructor)")},
        {"return Module(1)", failure("Invalid parameter type in Module:Module (constructor)")},
        {"return Module(newproxy())", failure("Invalid binder type in Module:Module (constructor)")},
        {"return Module(Vector3())", failure("Invalid binder type in Module:Module (constructor)")},
        {"return box:createObject()", failure("Invalid parameter number in Module:createObject")},
        {"return box:createObject(1, 2)", failure("Invalid parameter number in Module:createObject")},
        {"return box:createObject('entity')", failure("Invalid parameter type in Module:createObject")},
        {"return box:getObjectByName()", failure("Invalid parameter number in Module:getObjectByName")},
        {"return box:getObjectByName({})", failure("Invalid parameter type in Module:getObjectByName")},
        {"return box:getObjectListByType()", failure("Invalid parameter number in Module:getObjectListByType")},
        {"return box:getObjectListByType(1, true, 3)",
         failure("Invalid parameter number in Module:getObjectListByType")},
        {"return box:getObjectListByType('x')",
         failure("Invalid parameter type in Module:getObjectListByType. First parameter must be a CLASSID")},
        {"return box:getObjectListByType(CID_OBJECT3D, 1)",
         failure("Invalid parameter type in Module:getObjectListByType. Second parameter must be a boolean")},
        {"return box:deleteObject()", failure("Invalid parameter number in Module:deleteObject")},
        {"return box:deleteObject(a, true, 1)", failure("Invalid parameter number in Module:deleteObject")},
        {"return box:deleteObject(5)",
         failure("Invalid parameter type in Module:deleteObject. First parameter must be an Object")},
        {"return box:deleteObject(a, 1)",
         failure("Invalid parameter type in Module:deleteObject. Second parameter must be a boolean")},
        {"return box:deleteObject(newproxy())", failure("Invalid binder type in Module:deleteObject")},
        {"return box:deleteObject(Quaternion())", failure("Invalid binder type in Module:deleteObject")},
        {"return box:attachObject()", failure("Invalid parameter number in Module:attachObject")},
        {"return box:attachObject(1)", failure("Invalid parameter type in Module:attachObject")},
        {"return box:attachObject(Object())", failure("Invalid binder type in Module:attachObject")},
        {"return box:attachObject(Vector3())", failure("Invalid binder type in Module:attachObject")},
        // Module texts name Module when called through a Scene.
        {"return scene:createObject()", failure("Invalid parameter number in Module:createObject")},
        // Entries the table leaves out.
        {"return tostring(box.getAnimationCount) .. ' ' .. tostring(box.playAnimation) .. ' ' .. "
         "tostring(box.getVisibilityMask) .. ' ' .. tostring(box.setVisibilityMask)",
         "nil nil nil nil"},
        {"return Module.getName(Object3D(a))", failure("bad argument #1 to 'getName' (Module expected, got userdata)")},
    });
    EXPECT_EQ(before, box->getObjects().size());
    EXPECT_EQ(a, box->findObject("a"));
}

TEST_F(LuaModuleTest, ModuleAndSceneOfObjects) {
    // getModule returns the direct owner, so asking twice climbs from deep over sub to box.
    // getScene goes all the way up, and both results are bound as Module and Scene, not as plain
    // Object.
    run({
        {"local m = a:getModule() return tostring(getmetatable(m) == Module) .. ' ' .. m:getName()", "true box"},
        {"local s = deep:getScene() return tostring(getmetatable(s) == Scene) .. ' ' .. s:getName()",
         "true " + scene->getName()},
        {"return deep:getModule():getModule():getName()", "box"},
        // An ownerless scene is its own scene and has no module.
        {"return scene:getScene():getName() .. ' ' .. tostring(scene:getModule():isNull())",
         scene->getName() + " true"},
        {"return Object(box):getScene():getObjectByName('box'):getName()", "box"},
        {"return a:getModule(1)", failure("Invalid parameter number in Object:getModule")},
        {"return Object():getScene()", failure("Null caller in Object:getScene")},
    });
    // An object outside every module.
    moxcObject3D* loose = new moxcObject3D(m_world.context());
    ZE::zecLuaBinder<zecLuaBindingObject3D>::push(L, new zecLuaBindingObject3D(loose), true);
    lua_setglobal(L, "loose");
    // With no owner there is neither module nor scene, and both getters return null objects
    // instead of raising an error.
    EXPECT_EQ("true true",
              ZE::test::runChunk(L, "return tostring(loose:getModule():isNull()) .. ' ' .. "
                                    "tostring(loose:getScene():isNull())"));
    delete loose;
    // The global loose is still there after the C++ object is deleted, and its binding must have
    // noticed.
    EXPECT_EQ("true", ZE::test::runChunk(L, "return tostring(loose:isNull())"));
}

TEST_F(LuaModuleTest, PropertyListingNestsTheObject3DPart) {
    zecLuaBindingModule binding(sub);
    std::vector<std::string> listing;
    std::vector<std::string> base;
    // The Object3D listing of the same object is the reference, so the test keeps working when
    // that part gains properties.
    const int baseCount = zecLuaBindingObject3D(sub).dumpProperties(base);
    ASSERT_GT(baseCount, 0);
    // The counts are equal because a module adds no property of its own, and the heading and node
    // markers are not counted.
    EXPECT_EQ(baseCount, binding.dumpProperties(listing));
    std::vector<std::string> expected{"[Module]", "KELVRA_BEGIN_NODE"};
    expected.insert(expected.end(), base.begin(), base.end());
    expected.emplace_back("KELVRA_END_NODE");
    EXPECT_EQ(expected, listing);
    std::vector<std::string> nothing;
    // Both a binding with no object and one made from an object that is not a module, such as a,
    // count as null: they return -1 and write nothing.
    EXPECT_EQ(-1, zecLuaBindingModule().dumpProperties(nothing));
    EXPECT_EQ(-1, zecLuaBindingModule(a).dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace MOX
