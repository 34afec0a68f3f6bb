// The binding framework seen from real Lua chunks: construction, flat method
// tables, argument errors with the script position, class checks of object
// arguments, one userdata per binding and who deletes the bindings.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "src/Lua/zecLuaBinder.h"
#include "zeLuaTestRun.h"

namespace ZE {
namespace {

int g_deleted = 0;

// A value class with an object argument; Circle derives from it, Other does not.
class Shape : public zecLuaBindingNull {
public:
    static const zecLuaClass luaClass;
    static const zecLuaMethod<Shape> luaMethods[];
    static const zecLuaMethod<Shape> luaMetamethods[];

    explicit Shape(int value) : m_value(value) {}
    ~Shape() override { ++g_deleted; }

    static Shape* luaConstruct(lua_State* L) {
        if (lua_gettop(L) > 1) raiseLuaError(L, kLuaInvalidNumber, "Shape", "Shape (constructor)");
        return new Shape(static_cast<int>(lua_tointeger(L, 1)));
    }

    int getValue(lua_State* L) {
        if (lua_gettop(L) != 0) return raiseLuaError(L, kLuaInvalidNumber, "Shape", "getValue");
        lua_pushinteger(L, m_value);
        return 1;
    }
    // The sum with another Shape (or a class derived from it).
    int add(lua_State* L) {
        if (lua_gettop(L) != 1) return raiseLuaError(L, kLuaInvalidNumber, "Shape", "add");
        if (!lua_isuserdata(L, 1)) return raiseLuaError(L, kLuaInvalidType, "Shape", "add");
        Shape* other = getArgumentBinding<Shape>(L, 1);
        if (other == nullptr) return raiseLuaError(L, kLuaInvalidBinder, "Shape", "add");
        lua_pushinteger(L, m_value + other->m_value);
        return 1;
    }

protected:
    int m_value;
};
const zecLuaClass Shape::luaClass = {"Shape", &zecLuaBindingNull::luaClass};
const zecLuaMethod<Shape> Shape::luaMethods[] = {
    {"getValue", &Shape::getValue}, {"add", &Shape::add}, {nullptr, nullptr}};
const zecLuaMethod<Shape> Shape::luaMetamethods[] = {{"__add", &Shape::add}, {nullptr, nullptr}};

class Circle : public Shape {
public:
    static const zecLuaClass luaClass;
    static const zecLuaMethod<Circle> luaMethods[];
    static const zecLuaMethod<Circle> luaMetamethods[];

    using Shape::Shape;
    static Circle* luaConstruct(lua_State* L) { return new Circle(static_cast<int>(lua_tointeger(L, 1))); }
    int radius(lua_State* L) {
        lua_pushinteger(L, m_value * 10);
        return 1;
    }
};
const zecLuaClass Circle::luaClass = {"Circle", &Shape::luaClass};
// Inherited entries first; "getValue" listed twice keeps the later one.
const zecLuaMethod<Circle> Circle::luaMethods[] = {{"getValue", &Circle::radius},
                                                   {"add", &Shape::add},
                                                   {"getValue", &Shape::getValue},
                                                   {"radius", &Circle::radius},
                                                   {nullptr, nullptr}};
const zecLuaMethod<Circle> Circle::luaMetamethods[] = {{nullptr, nullptr}};

class Other : public zecLuaBindingNull {
public:
    static const zecLuaClass luaClass;
    static const zecLuaMethod<Other> luaMethods[];
    static const zecLuaMethod<Other> luaMetamethods[];
    static Other* luaConstruct(lua_State*) { return new Other; }
    ~Other() override { ++g_deleted; }
};
const zecLuaClass Other::luaClass = {"Other", &zecLuaBindingNull::luaClass};
const zecLuaMethod<Other> Other::luaMethods[] = {{nullptr, nullptr}};
const zecLuaMethod<Other> Other::luaMetamethods[] = {{nullptr, nullptr}};

// Never registered.
class Unregistered : public Other {
public:
    static const zecLuaClass luaClass;
};
const zecLuaClass Unregistered::luaClass = {"Unregistered", &Other::luaClass};

class LuaBinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_deleted = 0;
        L = luaL_newstate();
        ASSERT_NE(nullptr, L);
        luaL_openlibs(L);
        zecLuaBinder<Shape>::registerClass(L);
        zecLuaBinder<Circle>::registerClass(L);
        zecLuaBinder<Other>::registerClass(L);
    }
    void TearDown() override {
        if (L != nullptr) lua_close(L);
    }

    std::string run(const std::string& chunk) { return test::runChunk(L, chunk); }

    lua_State* L = nullptr;
};

TEST_F(LuaBinderTest, ChunksGiveTheirResultsAndErrors) {
    struct Case {
        const char* chunk;
        const char* expected;
    };
    const Case cases[] = {
        {"return Shape(3):getValue()", "3"},
        {"return Shape:new(4):getValue()", "4"},
        // The dot form of "new" keeps its first argument.
        {"return Shape.new(5):getValue()", "5"},
        {"return Shape(1, 2)", "error: [string \"case\"]:1: Invalid parameter number in Shape:Shape (constructor)"},
        {"return Shape(3):getValue(1)", "error: [string \"case\"]:1: Invalid parameter number in Shape:getValue"},
        {"local s = Shape(1)\nreturn s:add()", "error: [string \"case\"]:2: Invalid parameter number in Shape:add"},
        {"return Shape(1):add(7)", "error: [string \"case\"]:1: Invalid parameter type in Shape:add"},
        // Objects of derived classes are accepted, of other classes refused.
        {"return Shape(1):add(Circle(2))", "3"},
        {"return Circle(2):add(Shape(1))", "3"},
        {"return Shape(1):add(Other())", "error: [string \"case\"]:1: Invalid binder type in Shape:add"},
        {"return Circle(1):add(newproxy(true))", "error: [string \"case\"]:1: Invalid binder type in Shape:add"},
        // Only the object's own class table leads to methods.
        {"return Shape.getValue(Circle(1))",
         "error: [string \"case\"]:1: bad argument #1 to 'getValue' (Shape expected, got userdata)"},
        {"return Circle.radius(Shape(1))",
         "error: [string \"case\"]:1: bad argument #1 to 'radius' (Circle expected, got userdata)"},
        {"return Circle(4):getValue()", "4"},
        {"return Circle(4):radius()", "40"},
        {"return (Shape(2) + Shape(3))", "5"},
        {"return 1 + Shape(3)", "error: [string \"case\"]:1: bad argument #1 to '?' (Shape expected, got number)"},
        {"return getmetatable(Shape(1)) == Shape", "true"},
        {"return Shape(1).nothing", "nil"},
        {"local s = Shape(1)\ns.x = 1", "error: [string \"case\"]:2: attempt to index local 's' (a userdata value)"},
        {"local s = Shape(21)\nfunction Shape.twice(self) return self:getValue() * 2 end\nreturn s:twice()", "42"},
        {"return tostring(Shape(1)):match('^Shape %(0x%x+%)$') ~= nil", "true"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, run(c.chunk)) << c.chunk;
    }
}

TEST_F(LuaBinderTest, OneUserdataPerBindingHoldingTheWholePointer) {
    Shape* shape = new Shape(1);
    const int first = zecLuaBinder<Shape>::push(L, shape, true);
    ASSERT_EQ(1, first);
    EXPECT_EQ(sizeof(void*), lua_objlen(L, 1));
    EXPECT_EQ(shape, static_cast<zesLuaUserdata*>(lua_touserdata(L, 1))->binding);
    EXPECT_EQ(shape, getArgumentBinding<Shape>(L, 1));
    EXPECT_EQ(nullptr, getArgumentBinding<Circle>(L, 1));
    EXPECT_EQ(2, zecLuaBinder<Shape>::push(L, shape, false));
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    EXPECT_EQ(0, zecLuaBinder<Shape>::push(L, nullptr, true));
    EXPECT_TRUE(lua_isnil(L, 3));
}

TEST_F(LuaBinderTest, CollectionDeletesOnlyCollectableBindings) {
    Shape kept(1);
    zecLuaBinder<Shape>::push(L, &kept, false);
    zecLuaBinder<Shape>::push(L, new Shape(2), true);
    ASSERT_EQ(0, g_deleted);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(1, g_deleted);
    lua_close(L);
    L = nullptr;
    EXPECT_EQ(1, g_deleted);  // the kept binding is the caller's
}

TEST_F(LuaBinderTest, PushOfAnUnregisteredClassRaises) {
    Unregistered binding;
    lua_pushcfunction(L, [](lua_State* S) -> int {
        zecLuaBinder<Unregistered>::push(S, static_cast<Unregistered*>(lua_touserdata(S, 1)), true);
        return 0;
    });
    lua_pushlightuserdata(L, &binding);
    ASSERT_NE(0, lua_pcall(L, 1, 0, 0));
    EXPECT_STREQ("Unregistered missing metatable", lua_tostring(L, -1));
}

}  // namespace
}  // namespace ZE
