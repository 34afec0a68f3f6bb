// The value class Vector3 used from Lua chunks: construction, methods and
// operators with their results, misuse with its error text, values of another
// class refused, and failed calls leaving the value as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using ZE::test::failure;

// Tables of chunks are run one after another in a single Lua state, and their text is compared
// with the expected result or error. Coordinates pass through a Lua helper, `fmt`, which turns
// several numbers into one short text. The first test covers results and the second refusals,
// using one global vector whose value is checked at the end. The last goes the other way, from
// engine vectors in C++ to Lua and back.
class LuaVector3Test : public test::LuaStateTest {
protected:
    void SetUp() override {
        LuaStateTest::SetUp();
        // Needs the state made by the base set-up. Without it the chunks would call a nil `fmt`.
        ZE::test::defineLuaFormat(L);
    }
};

using Case = test::LuaCase;

TEST_F(LuaVector3Test, MethodsAndOperatorsGiveTheirResults) {
    // Numbers may be given as numeric strings, and a vector built from another is a copy: setting
    // x of `b` to 9 leaves `a` at 1. The dot product of (1, 2, 3) and (4, -5, 6) is 4 - 10 + 18 =
    // 12. Vectors of zero or tiny length, such as 5e-9, are left as they are by normalize(). An
    // angle to the zero vector comes out as a right angle, 1.5708. Equality compares identity, not
    // coordinates, so two vectors of the same values differ.
    const std::vector<Case> cases = {
        {"return fmt(Vector3():get())", "0 0 0"},
        {"return fmt(Vector3(1, '-2.5', 3e2):get())", "1 -2.5 300"},
        {"return fmt(Vector3.new(4, 5, 6):getZ())", "6"},
        {"local a = Vector3(1, 2, 3) local b = Vector3(a) b:setX(9) return fmt(a:getX(), b:getX())", "1 9"},
        {"local v = Vector3() v:set(Vector3(7, 8, 9)) return fmt(v:get())", "7 8 9"},
        {"local v = Vector3() v:set(1, 2, '3') v:setY('2.5') v:setZ(-1) return fmt(v:get())", "1 2.5 -1"},
        {"return fmt(Vector3(1, 2, 3):getX(), Vector3(1, 2, 3):getY())", "1 2"},
        {"return fmt(Vector3(1, 2, 3):dotProduct(Vector3(4, -5, 6)))", "12"},
        {"return fmt(Vector3(3, 0, 4):magnitude(), Vector3(3, 0, 4):squaredMagnitude())", "5 25"},
        {"local a = Vector3(1, 1, 1) local b = Vector3(4, 5, 1) return fmt(a:distance(b), a:squaredDistance(b))",
         "5 25"},
        {"local v = Vector3(3, 0, 4) v:normalize() return fmt(v:get())", "0.6 0 0.8"},
        {"local v = Vector3(0, -2, 0) v:normalize() return fmt(v:get())", "0 -1 0"},
        {"local v = Vector3(0, 0, 0) v:normalize() return fmt(v:get())", "0 0 0"},
        {"local v = Vector3(5e-9, 0, 0) v:normalize() return tostring(v:getX() == 5e-9)", "true"},
        {"return fmt(Vector3(1, 0, 0):getRadianAngle(Vector3(0, 3, 0)))", "1.5708"},
        {"return fmt(Vector3(1, 0, 0):getRadianAngle(Vector3(-2, 0, 0)))", "3.14159"},
        {"return fmt(Vector3(1, 0, 0):getRadianAngle(Vector3(1, 1, 0)))", "0.785398"},
        {"return fmt(Vector3(1, 0, 0):getRadianAngle(Vector3(0, 0, 0)))", "1.5708"},
        // Equal vectors whose computed cosine may land above 1.
        {"local r = {} for _, c in ipairs({{0.1, 0.2, 0.3}, {1e3, 7, -3}, {0.3, 0.3, 0.3}, {1/3, 2/3, 1/7}}) do"
         " local v = Vector3(c[1], c[2], c[3]) r[#r + 1] = v:getRadianAngle(Vector3(v)) end return fmt(unpack(r))",
         "0 0 0 0"},
        {"return fmt((Vector3(1, 2, 3) + Vector3(4, 5, 6)):get())", "5 7 9"},
        {"return fmt((Vector3(1, 2, 3) - Vector3(4, 6, 8)):get())", "-3 -4 -5"},
        {"return fmt((Vector3(1, 2, 3) * 2):get())", "2 4 6"},
        {"return fmt((Vector3(1, 2, 3) * '0.5'):get())", "0.5 1 1.5"},
        {"return fmt((Vector3(1, 2, 3) / 4):get())", "0.25 0.5 0.75"},
        {"return fmt((Vector3(1, -2, 0) / 0):getX(), (Vector3(1, -2, 0) / 0):getY())", "inf -inf"},
        {"local v = Vector3(1, -2, 3) local n = -v return fmt(n:get()) .. ' ' .. fmt(v:get()) .. ' ' .. "
         "tostring(rawequal(n, v))",
         "-1 2 -3 1 -2 3 false"},
        {"local a, b = Vector3(1, 2, 3), Vector3(1, 2, 3) return tostring(a == b) .. ' ' .. "
         "tostring((a + b) == (a + b)) .. ' ' .. tostring(a == a)",
         "false false true"},
        {"return tostring(Vector3(1, 2, 3).x)", "nil"},
        {"return tostring(Vector3()):match('^Vector3 %(0?x?%x+%)$') ~= nil", "true"},
    };
    run(cases);
}

TEST_F(LuaVector3Test, MisuseRaisesItsTextAndChangesNothing) {
    // The vector used by the later cases. A chunk without a return value gives the text "nil".
    ASSERT_EQ("nil", ZE::test::runChunk(L, "v = Vector3(1, 2, 3)"));
    // The cases cover argument count, then type, then binder. In `v:set(5, 'x', 6)` the first
    // number is good and the second is not, so a method that stored values while checking them
    // would leave 5 in x. A number on the left, as in `2 * v`, reaches the operator as its caller
    // and fails there, while `v * v` fails on the right operand, which has to be a number.
    const std::vector<Case> cases = {
        {"return Vector3(1, 2)", failure("Invalid parameter number in Vector3:Vector3 (constructor)")},
        {"return Vector3(1, 2, 3, 4)", failure("Invalid parameter number in Vector3:Vector3 (constructor)")},
        {"return Vector3({})", failure("Invalid parameter type in Vector3:Vector3 (constructor)")},
        {"return Vector3(1)", failure("Invalid parameter type in Vector3:Vector3 (constructor)")},
        {"return Vector3(1, 'x', 3)", failure("Invalid parameter type in Vector3:Vector3 (constructor)")},
        {"return Vector3(newproxy())", failure("Invalid binder type in Vector3:Vector3 (constructor)")},
        {"return Vector3(Quaternion())", failure("Invalid binder type in Vector3:Vector3 (constructor)")},
        {"return Vector3(Object())", failure("Invalid binder type in Vector3:Vector3 (constructor)")},
        {"return v:getX(1)", failure("Invalid parameter number in Vector3:getX")},
        {"return v:get(v)", failure("Invalid parameter number in Vector3:get")},
        {"v:set(1, 2)", failure("Invalid parameter number in Vector3:set")},
        {"v:set()", failure("Invalid parameter number in Vector3:set")},
        {"v:set(5, 'x', 6)", failure("Invalid parameter type in Vector3:set")},
        {"v:set({})", failure("Invalid parameter type in Vector3:set")},
        {"v:set(Quaternion(9, 9, 9, 9))", failure("Invalid binder type in Vector3:set")},
        {"v:setX('abc')", failure("Invalid parameter type in Vector3:setX")},
        {"v:setZ()", failure("Invalid parameter number in Vector3:setZ")},
        {"return v:dotProduct()", failure("Invalid parameter number in Vector3:dotProduct")},
        {"return v:dotProduct(5)", failure("Invalid parameter type in Vector3:dotProduct")},
        {"return v:distance(newproxy())", failure("Invalid binder type in Vector3:distance")},
        {"return v:squaredDistance(Quaternion())", failure("Invalid binder type in Vector3:squaredDistance")},
        {"return v:getRadianAngle(Object())", failure("Invalid binder type in Vector3:getRadianAngle")},
        {"v:normalize(1)", failure("Invalid parameter number in Vector3:normalize")},
        {"return v * v", failure("Invalid parameter type in Vector3:mul")},
        {"return v / v", failure("Invalid parameter type in Vector3:div")},
        {"return v + 1", failure("Invalid parameter type in Vector3:add")},
        {"return v - {}", failure("Invalid parameter type in Vector3:sub")},
        {"return v + Quaternion()", failure("Invalid binding type in Vector3:add")},
        {"return v - newproxy()", failure("Invalid binding type in Vector3:sub")},
        {"return 2 * v", failure("bad argument #1 to '?' (Vector3 expected, got number)")},
        {"return Vector3.get(Quaternion())", failure("bad argument #1 to 'get' (Vector3 expected, got userdata)")},
    };
    run(cases);
    // No refused call changed the vector, not even those whose first argument was valid.
    EXPECT_EQ("1 2 3", ZE::test::runChunk(L, "return fmt(v:get())"));
}

TEST_F(LuaVector3Test, EngineVectorsAndPropertyListing) {
    // These three values are exact in binary floating point, so they can be compared for equality
    // after the conversion in both directions.
    zecLuaBindingVector3 fromEngine(Ogre::Vector3(1.5f, -2.0f, 0.25f));
    EXPECT_EQ(Ogre::Vector3(1.5f, -2.0f, 0.25f), fromEngine.toOgre());
    // A first entry is put in beforehand to show that the listing is appended and does not replace
    // what the vector held.
    std::vector<std::string> listing = {"before"};
    // Three pairs, one for each coordinate. The header is not counted.
    EXPECT_EQ(3, fromEngine.dumpProperties(listing));
    EXPECT_EQ((std::vector<std::string>{"before", "[Vector3]", "x", "1.500000", "y", "-2.000000", "z", "0.250000"}),
              listing);
    // A pushed value belongs to Lua: the script sees it and collects it.
    ZE::zecLuaBinder<zecLuaBindingVector3>::pushValue(L, {1, 2, 3});
    // Takes the value off the stack, so the global is the only reference left for the script to
    // drop.
    lua_setglobal(L, "pushed");
    // The product is 1 + 2 + 3 = 6. Its text is made before the global is cleared and the
    // collector runs, so the chunk can return it after the vector is gone.
    EXPECT_EQ("6", ZE::test::runChunk(L,
                                      "local s = fmt(pushed:dotProduct(Vector3(1, 1, 1))) pushed = nil "
                                      "collectgarbage('collect') return s"));
}

}  // namespace
}  // namespace MOX
