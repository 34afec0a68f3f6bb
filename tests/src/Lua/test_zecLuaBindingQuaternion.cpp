// The value class Quaternion used from Lua chunks: construction (x, y, z, w),
// methods and operators with their results, misuse with its error text,
// values of another class refused; the product and the round trip through
// Ogre's quaternion checked against Ogre's.

#include <gtest/gtest.h>

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingQuaternion.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using ZE::test::failure;

// Adds the number formatter fmt to the Lua state of the base fixture, so a chunk can return
// several numbers as one text for comparison.
class LuaQuaternionTest : public test::LuaStateTest {
protected:
    void SetUp() override {
        // The base fixture has to be set up first, because the next call already works on its
        // state L.
        LuaStateTest::SetUp();
        ZE::test::defineLuaFormat(L);
    }
};

using Case = test::LuaCase;

// Runs chunks whose results are compared as text. The norm of (1, 2, 3, 4) is the root of 1 + 4 +
// 9 + 16 = 30, hence 5.47723, and the reciprocal is the conjugate divided by 30, so x becomes
// -1/30 = -0.0333333 and w 4/30 = 0.133333.
TEST_F(LuaQuaternionTest, MethodsAndOperatorsGiveTheirResults) {
    // Several cases fix edge behaviour: strings that hold numbers are accepted, normalizing four
    // zeros gives nan instead of an error, and a copy or a negation leaves its source alone. Two
    // conjugates of one value compare as false although their numbers agree, and a field read such
    // as .w gives nil because components are reached through methods.
    const std::vector<Case> cases = {
        {"return fmt(Quaternion():get())", "0 0 0 1"},
        {"return fmt(Quaternion(1, 2, '3', 4):get())", "1 2 3 4"},
        {"local q = Quaternion.new(1, 2, 3, 4) return fmt(q:getX(), q:getY(), q:getZ(), q:getW())", "1 2 3 4"},
        {"local a = Quaternion(1, 2, 3, 4) local b = Quaternion(a) b:setW(9) return fmt(a:getW(), b:getW())", "4 9"},
        {"local q = Quaternion() q:set(Quaternion(5, 6, 7, 8)) return fmt(q:get())", "5 6 7 8"},
        {"local q = Quaternion() q:set(1, 2, 3, 4) q:setX('0.5') q:setY(-1) q:setZ(0) return fmt(q:get())",
         "0.5 -1 0 4"},
        {"local q = Quaternion(1, 2, 3, 4) return fmt(q:norm(), q:squaredNorm())", "5.47723 30"},
        {"local q = Quaternion(0, 0, 3, 4) q:normalize() return fmt(q:get())", "0 0 0.6 0.8"},
        {"local q = Quaternion(0, 0, 0, 0) q:normalize() return fmt(q:get())", "nan nan nan nan"},
        {"local q = Quaternion(1, 2, 3, 4) local c = q:getConjugate() return fmt(c:get()) .. ' ' .. fmt(q:get())",
         "-1 -2 -3 4 1 2 3 4"},
        {"local q = Quaternion(1, 2, 3, 4) return tostring(q:getConjugate() == q:getConjugate())", "false"},
        {"return fmt(Quaternion(1, 2, 3, 4):getReciprocal():get())", "-0.0333333 -0.0666667 -0.1 0.133333"},
        {"local q = Quaternion(1, 2, 3, 4) return fmt((q * q:getReciprocal()):get())", "0 0 0 1"},
        // i * j = k, j * i = -k, and the identity on either side.
        {"return fmt((Quaternion(1, 0, 0, 0) * Quaternion(0, 1, 0, 0)):get())", "0 0 1 0"},
        {"return fmt((Quaternion(0, 1, 0, 0) * Quaternion(1, 0, 0, 0)):get())", "0 0 -1 0"},
        {"return fmt((Quaternion(0, 0, 1, 0) * Quaternion(0, 0, 1, 0)):get())", "0 0 0 -1"},
        {"return fmt((Quaternion() * Quaternion(1, 2, 3, 4)):get())", "1 2 3 4"},
        {"return fmt((Quaternion(1, 2, 3, 4) * 2):get())", "2 4 6 8"},
        {"return fmt((Quaternion(1, 2, 3, 4) * '0.5'):get())", "0.5 1 1.5 2"},
        {"return fmt((Quaternion(1, 2, 3, 4) / 2):get())", "0.5 1 1.5 2"},
        {"return fmt((Quaternion(1, 2, 3, 4) + Quaternion(1, 1, 1, 1)):get())", "2 3 4 5"},
        {"return fmt((Quaternion(1, 2, 3, 4) - Quaternion(4, 3, 2, 1)):get())", "-3 -1 1 3"},
        {"local q = Quaternion(1, -2, 3, 4) local n = -q return fmt(n:get()) .. ' ' .. fmt(q:get())",
         "-1 2 -3 -4 1 -2 3 4"},
        {"return tostring(Quaternion().w)", "nil"},
    };
    run(cases);
}

// The cases share the global q, so a refused call that had already written part of its arguments
// would show in the last check. An example is set(9, 9, 9, 'w'), where three good numbers come
// before the bad one.
TEST_F(LuaQuaternionTest, MisuseRaisesItsTextAndChangesNothing) {
    ASSERT_EQ("nil", ZE::test::runChunk(L, "q = Quaternion(1, 2, 3, 4)"));
    // Constructor and set speak of a binder type where the operators speak of a binding type, and
    // both wordings are fixed here. In 2 * q Lua takes the operator from the right operand but
    // still passes 2 first, so the check of argument 1 fails, and the function has no name to
    // report but '?'.
    const std::vector<Case> cases = {
        {"return Quaternion(1, 2, 3)", failure("Invalid parameter number in Quaternion:Quaternion (constructor)")},
        {"return Quaternion(1, 2)", failure("Invalid parameter number in Quaternion:Quaternion (constructor)")},
        {"return Quaternion({})", failure("Invalid parameter type in Quaternion:Quaternion (constructor)")},
        {"return Quaternion(1, 2, 3, {})", failure("Invalid parameter type in Quaternion:Quaternion (constructor)")},
        {"return Quaternion(newproxy())", failure("Invalid binder type in Quaternion:Quaternion (constructor)")},
        {"return Quaternion(Vector3())", failure("Invalid binder type in Quaternion:Quaternion (constructor)")},
        {"return q:getW(1)", failure("Invalid parameter number in Quaternion:getW")},
        {"q:set(1, 2, 3)", failure("Invalid parameter number in Quaternion:set")},
        {"q:set(9, 9, 9, 'w')", failure("Invalid parameter type in Quaternion:set")},
        {"q:set(Vector3(9, 9, 9))", failure("Invalid binder type in Quaternion:set")},
        {"q:setW(true)", failure("Invalid parameter type in Quaternion:setW")},
        {"return q:norm(1)", failure("Invalid parameter number in Quaternion:norm")},
        {"return q:getConjugate(q)", failure("Invalid parameter number in Quaternion:getConjugate")},
        {"return q * {}", failure("Invalid parameter type in Quaternion:mul")},
        {"return q * Vector3()", failure("Invalid binding type in Quaternion:mul")},
        {"return q / q", failure("Invalid parameter type in Quaternion:div")},
        {"return q + 5", failure("Invalid parameter type in Quaternion:add")},
        {"return q - newproxy()", failure("Invalid binding type in Quaternion:sub")},
        {"return q + Vector3()", failure("Invalid binding type in Quaternion:add")},
        {"return 2 * q", failure("bad argument #1 to '?' (Quaternion expected, got number)")},
        {"return Quaternion.get(Vector3())", failure("bad argument #1 to 'get' (Quaternion expected, got userdata)")},
    };
    run(cases);
    // Reads q after the refused calls; the four numbers must be those it was made with.
    EXPECT_EQ("1 2 3 4", ZE::test::runChunk(L, "return fmt(q:get())"));
}

TEST_F(LuaQuaternionTest, ProductMatchesOgreAndValuesCrossOver) {
    // Ogre's constructor takes w first, so the first entry has w = 0.5. The first and third pairs
    // are not of unit length (the squares of the first entry add up to 5.3125), so a product that
    // normalized its result would be noticed; the second pair is made of real rotations.
    const Ogre::Quaternion pairs[][2] = {
        {Ogre::Quaternion(0.5f, -1.0f, 2.0f, 0.25f), Ogre::Quaternion(1.5f, 0.75f, -0.5f, 3.0f)},
        {Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Y),
         Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_X)},
        {Ogre::Quaternion(-2.0f, 0.0f, 1.0f, -1.0f), Ogre::Quaternion(0.0f, 3.0f, -1.0f, 2.0f)},
    };
    for (const auto& pair : pairs) {
        const zecLuaBindingQuaternion p(pair[0]), q(pair[1]);
        // The round trip is compared exactly, since converting there and back involves no
        // arithmetic that could round.
        EXPECT_EQ(pair[0], p.toOgre());
        zecLuaBindingQuaternion product;
        // The operands must stand in the same order as in Ogre's product below, because quaternion
        // multiplication does not commute. The third pair, for example, gives w = -2 * 0 - 0 * 3 -
        // 1 * -1 - -1 * 2 = 3.
        multiplyQuaternion(product, p, q);
        const Ogre::Quaternion expected = pair[0] * pair[1];
        EXPECT_NEAR(expected.w, product.w, 1e-5);
        EXPECT_NEAR(expected.x, product.x, 1e-5);
        EXPECT_NEAR(expected.y, product.y, 1e-5);
        EXPECT_NEAR(expected.z, product.z, 1e-5);
    }
    // In C++ the order is w, x, y, z, whereas Lua chunks use x, y, z, w. The 4 returned by
    // dumpProperties counts the properties, not the nine strings of the listing, which are a
    // heading and four pairs of name and value.
    zecLuaBindingQuaternion listed(4, 1, 2, 3);
    std::vector<std::string> listing;
    EXPECT_EQ(4, listed.dumpProperties(listing));
    EXPECT_EQ(
        (std::vector<std::string>{"[Quaternion]", "w", "4.000000", "x", "1.000000", "y", "2.000000", "z", "3.000000"}),
        listing);
    // Pushes a value built in C++ and lets a chunk read it back; get answers with w last, so the
    // listed 4, 1, 2, 3 comes out as 1 2 3 4.
    ZE::zecLuaBinder<zecLuaBindingQuaternion>::pushValue(L, {listed.w, listed.x, listed.y, listed.z});
    lua_setglobal(L, "pushed");
    EXPECT_EQ("1 2 3 4", ZE::test::runChunk(L, "return fmt(pushed:get())"));
}

}  // namespace
}  // namespace MOX
