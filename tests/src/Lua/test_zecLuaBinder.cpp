// The binding framework seen from real Lua chunks: construction, method tables
// that chain to their base's, argument errors with the script position, class
// checks of receivers and object arguments, one userdata per binding and who
// deletes the bindings.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <array>
#include <new>
#include <stdexcept>
#include <string>

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBinder.h"
#include "zeLuaTestRun.h"

namespace ZE {
namespace {

int g_deleted = 0;

// A value class with an object argument; Circle and Square derive from it,
// Other does not.
class Shape : public zecLuaBindingNull {
public:
    static const zecLuaClass luaClass;

    explicit Shape(int value) : m_value(value) {}
    ~Shape() override { ++g_deleted; }

    static Shape* luaConstruct(lua_State* L) {
        if (lua_gettop(L) > 1) raiseLuaError(L, kLuaInvalidNumber, "Shape", "Shape (constructor)");
        return new Shape(static_cast<int>(lua_tointeger(L, 1)));
    }

    int getValue(lua_State* L, const zecLuaArguments& args) {
        args.expectCount(0);
        lua_pushinteger(L, m_value);
        return 1;
    }
    // The sum with another Shape (or a class derived from it).
    int add(lua_State* L, const zecLuaArguments& args) {
        args.expectCount(1);
        lua_pushinteger(L, m_value + args.binding<Shape>(1)->m_value);
        return 1;
    }

protected:
    int m_value;
};
const zecLuaMethod kShapeMethods[] = {{"getValue", luaMethod<&Shape::getValue>},
                                      {"add", luaMethod<&Shape::add>},
                                      {nullptr, nullptr}};
const zecLuaMethod kShapeMetamethods[] = {{"__add", luaMethod<&Shape::add>}, {nullptr, nullptr}};
const zecLuaClass Shape::luaClass = {"Shape",          &zecLuaBindingNull::luaClass, kShapeMethods, nullptr, nullptr,
                                     kShapeMetamethods};

// Adds a method to the inherited ones.
class Circle : public Shape {
public:
    static const zecLuaClass luaClass;

    using Shape::Shape;
    static Circle* luaConstruct(lua_State* L) { return new Circle(static_cast<int>(lua_tointeger(L, 1))); }
    int radius(lua_State* L, const zecLuaArguments&) {
        lua_pushinteger(L, m_value * 10);
        return 1;
    }
};
const zecLuaMethod kCircleMethods[] = {{"radius", luaMethod<&Circle::radius>}, {nullptr, nullptr}};
const zecLuaClass Circle::luaClass = {"Circle", &Shape::luaClass, kCircleMethods};

// Hides "add", serves "getValue" itself and adds "area".
class Square : public Shape {
public:
    static const zecLuaClass luaClass;

    using Shape::Shape;
    static Square* luaConstruct(lua_State* L) { return new Square(static_cast<int>(lua_tointeger(L, 1))); }
    int side(lua_State* L, const zecLuaArguments& args) {
        args.expectCount(0);
        lua_pushinteger(L, m_value * 100);
        return 1;
    }
    int area(lua_State* L, const zecLuaArguments&) {
        lua_pushinteger(L, m_value * m_value);
        return 1;
    }
};
const zecLuaMethod kSquareMethods[] = {{"getValue", luaMethod<&Square::side>},
                                       {"area", luaMethod<&Square::area>},
                                       {nullptr, nullptr}};
const char* const kSquareHidden[] = {"add", nullptr};
const zecLuaClass Square::luaClass = {"Square", &Shape::luaClass, kSquareMethods, kSquareHidden};

// Lists "getValue" after "add"; never registered.
class Turned : public Shape {
public:
    static const zecLuaClass luaClass;
};
const zecLuaMove kTurnedMoves[] = {{"getValue", "add"}, {nullptr, nullptr}};
const zecLuaClass Turned::luaClass = {"Turned", &Shape::luaClass, nullptr, nullptr, kTurnedMoves};

class Other : public zecLuaBindingNull {
public:
    static const zecLuaClass luaClass;
    static Other* luaConstruct(lua_State*) { return new Other; }
    ~Other() override { ++g_deleted; }
};
const zecLuaClass Other::luaClass = {"Other", &zecLuaBindingNull::luaClass};

// A value class: made inside its userdata from its parts; "__add" answers a new value.
class Point : public zecLuaBindingNull {
public:
    static const zecLuaClass luaClass;

    explicit Point(const std::array<double, 2>& xy) : x(xy[0]), y(xy[1]) {}
    ~Point() override { ++g_deleted; }

    static std::array<double, 2> luaConstruct(lua_State* L) { return {lua_tonumber(L, 1), lua_tonumber(L, 2)}; }

    int getX(lua_State* L, const zecLuaArguments&) {
        lua_pushnumber(L, x);
        return 1;
    }
    int add(lua_State* L, const zecLuaArguments& args) {
        const Point* other = args.binding<Point>(1);
        zecLuaBinder<Point>::pushValue(L, {x + other->x, y + other->y});
        return 1;
    }

    double x;
    double y;
};
const zecLuaMethod kPointMethods[] = {{"getX", luaMethod<&Point::getX>}, {nullptr, nullptr}};
const zecLuaMethod kPointMetamethods[] = {{"__add", luaMethod<&Point::add>}, {nullptr, nullptr}};
const zecLuaClass Point::luaClass = {"Point",          &zecLuaBindingNull::luaClass, kPointMethods, nullptr, nullptr,
                                     kPointMetamethods};

// A plain value class: freed with its userdata, its destructor never run.
class Level : public zecLuaBindingNull {
public:
    static const zecLuaClass luaClass;
    static constexpr bool luaPlainValue = true;

    explicit Level(const std::array<double, 1>& parts) : value(parts[0]) {}
    ~Level() override { ++g_deleted; }

    static std::array<double, 1> luaConstruct(lua_State* L) { return {lua_tonumber(L, 1)}; }

    int get(lua_State* L, const zecLuaArguments&) {
        lua_pushnumber(L, value);
        return 1;
    }

    double value;
};
const zecLuaMethod kLevelMethods[] = {{"get", luaMethod<&Level::get>}, {nullptr, nullptr}};
const zecLuaClass Level::luaClass = {"Level", &zecLuaBindingNull::luaClass, kLevelMethods};

// Its constructor (with an argument) and its method throw, as failing library calls may.
class Faulty : public zecLuaBindingNull {
public:
    static const zecLuaClass luaClass;
    static Faulty* luaConstruct(lua_State* L) {
        if (lua_gettop(L) > 0) throw std::bad_alloc();
        return new Faulty;
    }
    int fail(lua_State*, const zecLuaArguments&) { throw std::runtime_error("the library failed"); }
};
const zecLuaMethod kFaultyMethods[] = {{"fail", luaMethod<&Faulty::fail>}, {nullptr, nullptr}};
const zecLuaClass Faulty::luaClass = {"Faulty", &zecLuaBindingNull::luaClass, kFaultyMethods};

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
        zecLuaBinder<Square>::registerClass(L);
        zecLuaBinder<Other>::registerClass(L);
        zecLuaBinder<Point>::registerClass(L);
        zecLuaBinder<Level>::registerClass(L);
        zecLuaBinder<Faulty>::registerClass(L);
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
        // A class table takes receivers of its class or of a derived one.
        {"return Shape.getValue(Circle(1))", "1"},
        {"return Shape.add(Square(2), Circle(3))", "5"},
        {"return Circle.radius(Shape(1))",
         "error: [string \"case\"]:1: bad argument #1 to 'radius' (Circle expected, got userdata)"},
        {"return Circle(4):getValue()", "4"},
        {"return Circle(4):radius()", "40"},
        // Inherited methods raise in the name of the class that declares them.
        {"return Circle(4):getValue(1)", "error: [string \"case\"]:1: Invalid parameter number in Shape:getValue"},
        {"return Square(3):getValue(1)", "error: [string \"case\"]:1: Invalid parameter number in Square:getValue"},
        {"return Square(3):getValue() .. ' ' .. Square(3):area() .. ' ' .. tostring(Square.add)", "300 9 nil"},
        {"return Shape(1) + 2", "error: [string \"case\"]:1: Invalid parameter type in Shape:add"},
        {"return (Shape(2) + Shape(3))", "5"},
        {"return 1 + Shape(3)", "error: [string \"case\"]:1: bad argument #1 to '?' (Shape expected, got number)"},
        {"return getmetatable(Shape(1)) == Shape", "true"},
        {"return Shape(1).nothing", "nil"},
        {"local s = Shape(1)\ns.x = 1", "error: [string \"case\"]:2: attempt to index local 's' (a userdata value)"},
        {"local s = Shape(21)\nfunction Shape.twice(self) return self:getValue() * 2 end\nreturn s:twice()", "42"},
        {"return tostring(Shape(1)):match('^Shape %(0x%x+%)$') ~= nil", "true"},
        // A C++ exception becomes the script's error; the state goes on.
        {"return Faulty():fail()", "error: [string \"case\"]:1: the library failed"},
        {"return Faulty(1)", "error: [string \"case\"]:1: std::bad_alloc"},
        {"local ok = pcall(Faulty.fail, Faulty()) return tostring(ok) .. ' ' .. Shape(6):getValue()", "false 6"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, run(c.chunk)) << c.chunk;
    }
}

// The keys a class table sets, in their order, each with the class its errors name.
std::string listed(const zecLuaClass& cls) {
    std::string text;
    for (const luaBinderDetail::ListedMethod& method : luaBinderDetail::ClassListing(cls).methods) {
        text += std::string(text.empty() ? "" : " ") + method.key + "/" + method.owner->name;
    }
    return text;
}

TEST(LuaClassListingTest, ATableListsItsBasesMethodsThenItsOwn) {
    struct Case {
        const zecLuaClass& cls;
        const char* expected;
    };
    const Case cases[] = {
        {Shape::luaClass, "getValue/Shape add/Shape"},
        {Circle::luaClass, "getValue/Shape add/Shape radius/Circle"},
        // An own entry takes the place of the inherited one of its name.
        {Square::luaClass, "getValue/Square area/Square"},
        {Turned::luaClass, "add/Shape getValue/Shape"},
        {Other::luaClass, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, listed(c.cls)) << c.cls.name;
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

// The binding of an object a script constructed, pushed again, gives that
// object's userdata, also when the script has dropped it meanwhile.
TEST_F(LuaBinderTest, AConstructedBindingPushedAgainGivesItsUserdata) {
    lua_register(L, "again", [](lua_State* S) -> int {
        zecLuaBinder<Circle>::push(S, getArgumentBinding<Circle>(S, 1), true);
        return 1;
    });
    EXPECT_EQ("true true", run("local c, d = Circle(2), Circle:new(3)\n"
                               "return tostring(rawequal(again(c), c)) .. ' ' .. tostring(rawequal(again(d), d))"));
    EXPECT_EQ("20", run("local c = again(Circle(2)) collectgarbage() return c:radius()"));
    EXPECT_EQ(2, g_deleted);  // c and d of the first chunk
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(3, g_deleted);  // each binding once
}

// Userdata laid out as neither form, or holding a pointer that is not its
// own value, are refused under a class metatable, and collected untouched.
TEST_F(LuaBinderTest, UserdataOfAnotherLayoutAreRefused) {
    lua_register(L, "forge", [](lua_State* S) -> int {
        // forge(size, points at the room after it?, metatable); otherwise it holds null.
        const auto size = static_cast<std::size_t>(lua_tointeger(S, 1));
        auto* block = static_cast<zesLuaUserdata*>(lua_newuserdata(S, size));
        block->binding = lua_toboolean(S, 2) ? reinterpret_cast<zecLuaBindingNull*>(block + 1) : nullptr;
        lua_pushvalue(S, 3);
        lua_setmetatable(S, -2);
        return 1;
    });
    const std::string pointSize = std::to_string(sizeof(zesLuaUserdata) + sizeof(Point));
    struct Case {
        std::string chunk;
        const char* expected;
    };
    const Case cases[] = {
        {"local u = newproxy() debug.setmetatable(u, debug.getmetatable(Shape(1))) return Shape.getValue(u)",
         "error: [string \"case\"]:1: bad argument #1 to 'getValue' (Shape expected, got userdata)"},
        {"local u = newproxy() debug.setmetatable(u, debug.getmetatable(Shape(1))) return Shape(1):add(u)",
         "error: [string \"case\"]:1: Invalid binder type in Shape:add"},
        {"return Shape(1):add(forge(" + std::to_string(sizeof(zesLuaUserdata) + 1) +
             ", false, debug.getmetatable(Shape(1))))",
         "error: [string \"case\"]:1: Invalid binder type in Shape:add"},
        {"return Point.getX(forge(" + pointSize + ", false, debug.getmetatable(Point())))",
         "error: [string \"case\"]:1: bad argument #1 to 'getX' (Point expected, got userdata)"},
        // Too small to hold a binding after the pointer.
        {"return Point.getX(forge(" + std::to_string(sizeof(zesLuaUserdata) + sizeof(zecLuaBindingNull) - 1) +
             ", true, debug.getmetatable(Point())))",
         "error: [string \"case\"]:1: bad argument #1 to 'getX' (Point expected, got userdata)"},
        {"return Point.getX(Point(5, 6))", "5"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, run(c.chunk)) << c.chunk;
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(8, g_deleted);  // the five Shapes and three Points made by the chunks, nothing forged
}

// A value sits right after its pointer, each one its own (results of methods
// too), and is destroyed in place once when collected.
TEST_F(LuaBinderTest, ValuesLiveInTheirUserdata) {
    ASSERT_EQ(0, luaL_dostring(L, "return Point(1.5, 2)")) << lua_tostring(L, -1);
    ASSERT_EQ(sizeof(zesLuaUserdata) + sizeof(Point), lua_objlen(L, 1));
    auto* block = static_cast<zesLuaUserdata*>(lua_touserdata(L, 1));
    EXPECT_EQ(static_cast<void*>(block + 1), static_cast<void*>(block->binding));
    Point* point = getArgumentBinding<Point>(L, 1);
    ASSERT_EQ(static_cast<zecLuaBindingNull*>(point), block->binding);
    EXPECT_EQ(1.5, point->x);
    EXPECT_EQ(2.0, point->y);
    EXPECT_EQ(nullptr, getArgumentBinding<Shape>(L, 1));
    lua_settop(L, 0);

    EXPECT_EQ("4 7 false false", run("local p, q = Point(1, 2), Point(3, 4)\n"
                                     "local s = p + q local t = s + Point(0, 2) + q\n"
                                     "return s:getX() .. ' ' .. t:getX() .. ' ' .. tostring(rawequal(s, p)) .. ' ' ..\n"
                                     "  tostring(tostring(s) == tostring(p))"));
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(7, g_deleted);  // the first, p, q, s, Point(0, 2), the sum between and t
}

// Only a plain value class goes without a finalizer; its values are freed
// by the collector all the same, and the living ones keep their parts.
TEST_F(LuaBinderTest, PlainValuesHaveNoFinalizer) {
    EXPECT_EQ("false true true", run("local function finalized(v) return debug.getmetatable(v).__gc ~= nil end\n"
                                     "return tostring(finalized(Level(1))) .. ' ' .. tostring(finalized(Point(1, 2)))"
                                     " .. ' ' .. tostring(finalized(Shape(1)))"));
    lua_gc(L, LUA_GCCOLLECT, 0);
    g_deleted = 0;
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    EXPECT_EQ("7", run("kept = Level(7) for i = 1, 20000 do local l = Level(i) end return kept:get()"));
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ("7", run("return kept:get()"));
    EXPECT_LE(lua_gc(L, LUA_GCCOUNT, 0), before + 4);  // kilobytes: the 20000 values are gone
    EXPECT_EQ(0, g_deleted);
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
