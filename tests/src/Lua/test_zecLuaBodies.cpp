// The bodies the binder makes for methods that only hand their arguments to
// what a binding wraps (luaCall, luaSetter, luaGetter, luaAction, the flag,
// any-count, mask and field forms), and bound functions of a source file, seen from Lua chunks;
// the list forms of a method table and the rows they stand for.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <iterator>
#include <string>

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBinder.h"
#include "zeLuaTestRun.h"

namespace ZE {
namespace {

// What the binding wraps.
class Lamp {
public:
    // Answers a code that luaSetter drops and luaCall answers.
    int setLevel(double level) {
        m_level = level;
        // Differs from the level 1 that the test sets through levelCode, so an answer of 7 can
        // only be this result and not the level.
        return 7;
    }
    double getLevel() const { return m_level; }
    void configure(bool on, int steps, const std::string& name) {
        m_on = on;
        m_steps = steps;
        m_name = name;
    }
    // Gives the whole state in one string, such as "on 3 twin", so a single comparison shows
    // whether any of the three values changed. A fresh lamp reads "off 0 lamp".
    std::string describe() const {
        return std::string(m_on ? "on" : "off") + " " + std::to_string(m_steps) + " " + m_name;
    }
    void toggle() { m_on = !m_on; }
    void setOn(bool on) { m_on = on; }
    Lamp* twin() const { return m_twin; }
    void setTwin(Lamp* twin) { m_twin = twin; }
    // Unsigned here, while scripts get the same bits as a signed number.
    unsigned int getMask() const { return m_mask; }
    void setMask(unsigned int mask) { m_mask = mask; }

private:
    double m_level = 0.0;
    bool m_on = false;
    int m_steps = 0;
    std::string m_name = "lamp";
    Lamp* m_twin = nullptr;
    unsigned int m_mask = 0;
};

// The bindings only point at these two lamps, so a test can look at them from C++ after a chunk
// has changed them. For the same reason their state lasts from one chunk to the next until
// something assigns a fresh Lamp.
Lamp g_lamp;
Lamp g_twin;

// No argument: a null Lamp; any argument: the lamp g_lamp.
class LampBinding : public zecLuaBindingNull {
public:
    static const zecLuaClass luaClass;

    explicit LampBinding(Lamp* lamp) : m_lamp(lamp) {}
    // Only the number of arguments counts, not their values: Lamp(1) holds g_lamp, Lamp() holds
    // null.
    static LampBinding* luaConstruct(lua_State* L) { return new LampBinding(lua_gettop(L) > 0 ? &g_lamp : nullptr); }

    Lamp* lamp() const { return m_lamp; }

private:
    // Not owned: it points at one of the globals or is null, and nothing in this class deletes it.
    Lamp* m_lamp;
};

// Asks the binding for its pointer directly and not through args.caller, so it also works on a
// null lamp, where the other methods raise "Null caller".
int isNull(LampBinding& self, lua_State* L, const zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushboolean(L, self.lamp() == nullptr);
    return 1;
}

// Tells the ready-made bodies how to get from the binding to the lamp it holds. It is a template
// argument, so it must be a constant expression.
constexpr auto kHeld = &LampBinding::lamp;

// Several names lead to the same member through different bodies, which lets the tests compare the
// bodies alone: setLevel and levelCode both call Lamp::setLevel, toggle and flip both call
// Lamp::toggle, and setOn and setOnOrOff differ only in their default. The row of null pointers
// marks the end, as the table carries no length.
const zecLuaMethod kLampMethods[] = {
    {"setLevel", luaSetter<kHeld, &Lamp::setLevel>},
    {"levelCode", luaCall<kHeld, &Lamp::setLevel>},
    {"getLevel", luaGetter<kHeld, &Lamp::getLevel>},
    {"configure", luaSetter<kHeld, &Lamp::configure>},
    {"describe", luaGetter<kHeld, &Lamp::describe>},
    {"toggle", luaAction<kHeld, &Lamp::toggle>},
    {"flip", luaAnyCountAction<kHeld, &Lamp::toggle>},
    {"setOn", luaFlagSetter<kHeld, &Lamp::setOn>},
    {"setOnOrOff", luaFlagSetter<kHeld, &Lamp::setOn, false>},
    {"twin", luaCall<kHeld, &Lamp::twin, LampBinding>},
    {"getMask", luaMaskGetter<kHeld, &Lamp::getMask>},
    {"setMask", luaMaskSetter<kHeld, &Lamp::setMask>},
    {"isNull", luaMethod<isNull>},
    {nullptr, nullptr},
};
// The name given here is the one in the error texts, as in "Null caller in Lamp:setLevel".
const zecLuaClass LampBinding::luaClass = {"Lamp", &zecLuaBindingNull::luaClass, kLampMethods};

// A value binding whose numbers scripts read and set.
class Point : public zecLuaBindingNull {
public:
    static const zecLuaClass luaClass;
    // Each Point() in a chunk makes a new object with both numbers at 0, so unlike the lamps no
    // state passes from one chunk to the next.
    static Point* luaConstruct(lua_State*) { return new Point; }
    double x = 0.0;
    double y = 0.0;
};
// There is no setter for y, so it stays 0 and shows that setX writes to x alone.
const zecLuaMethod kPointMethods[] = {
    {"getX", luaFieldGetter<&Point::x>},
    {"setX", luaFieldSetter<&Point::x>},
    {"getY", luaFieldGetter<&Point::y>},
    {nullptr, nullptr},
};
const zecLuaClass Point::luaClass = {"Point", &zecLuaBindingNull::luaClass, kPointMethods};

class LuaBodiesTest : public ::testing::Test {
protected:
    // The lamps outlive a test, so they are made new here, which also sets the twin of g_lamp back
    // to null. The Lua state is new for each test as well, with the standard libraries opened
    // because chunks use select, and both classes registered before any chunk runs.
    void SetUp() override {
        g_lamp = Lamp();
        g_twin = Lamp();
        g_twin.configure(true, 3, "twin");
        L = luaL_newstate();
        ASSERT_NE(nullptr, L);
        luaL_openlibs(L);
        zecLuaBinder<LampBinding>::registerClass(L);
        zecLuaBinder<Point>::registerClass(L);
    }
    // Runs even when the ASSERT in SetUp has failed, so L may still be null.
    void TearDown() override {
        if (L != nullptr) lua_close(L);
    }

    std::string run(const std::string& chunk) { return test::runChunk(L, chunk); }

    lua_State* L = nullptr;
};

std::string error(const char* text) { return std::string("error: [string \"case\"]:1: ") + text; }

TEST_F(LuaBodiesTest, ArgumentsAreCheckedConvertedForTheParametersAndHandedOver) {
    struct Case {
        const char* chunk;
        std::string expected;
    };
    // The rows run against the same g_lamp, so those that call describe first set all three values
    // with configure. The steps 2.5 become 2 and '3.5' becomes 4, each half going to the even
    // side, and the number 42 becomes the name "42". The string '2.5' is taken as a level, while a
    // table or a number in place of a boolean is refused.
    const Case cases[] = {
        {"return Lamp():setLevel(1)", error("Null caller in Lamp:setLevel")},
        {"return Lamp():describe()", error("Null caller in Lamp:describe")},
        {"return Lamp(1):setLevel()", error("Invalid parameter number in Lamp:setLevel")},
        {"return Lamp(1):setLevel(1, 2)", error("Invalid parameter number in Lamp:setLevel")},
        {"return Lamp(1):describe(1)", error("Invalid parameter number in Lamp:describe")},
        {"return Lamp(1):toggle(true)", error("Invalid parameter number in Lamp:toggle")},
        {"return Lamp(1):setLevel({})", error("Invalid parameter type in Lamp:setLevel")},
        {"return Lamp(1):configure(1, 2, 'n')", error("Invalid parameter type in Lamp:configure")},
        // A setter answers nothing, whatever the engine returns; luaCall answers it.
        {"return select('#', Lamp(1):setLevel(2.5))", "0"},
        {"local l = Lamp(1) l:setLevel('2.5') return l:getLevel()", "2.5"},
        {"return Lamp(1):levelCode(1)", "7"},
        // Integers are the nearest, a half going to the even neighbour; strings take numbers.
        {"local l = Lamp(1) l:configure(true, 2.5, 'n') return l:describe()", "on 2 n"},
        {"local l = Lamp(1) l:configure(false, '3.5', 42) return l:describe()", "off 4 42"},
        {"local l = Lamp(1) l:configure(false, 1, 'a') l:toggle() return l:describe()", "on 1 a"},
        // A pointer result comes back as a new binding of the class named, null or not.
        {"return Lamp(1):twin():isNull()", "true"},
        {"return Lamp():isNull()", "true"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, run(c.chunk)) << c.chunk;
    }
    // Set only after the rows above, since one of them needs the twin to be null. The new binding
    // then works on g_twin itself, with the values SetUp gave it.
    g_lamp.setTwin(&g_twin);
    EXPECT_EQ("on 3 twin", run("return Lamp(1):twin():describe()"));
}

TEST_F(LuaBodiesTest, EveryArgumentIsReadBeforeTheCall) {
    // Set from C++ to values unlike those in the chunk. If arguments were handed over one at a
    // time, true and 1 would already have changed the lamp to "on 1" when the table is refused.
    g_lamp.configure(false, 5, "kept");
    // The third argument is refused: nothing of the first two reaches the lamp.
    EXPECT_EQ(error("Invalid parameter type in Lamp:configure"), run("return Lamp(1):configure(true, 1, {})"));
    EXPECT_EQ("off 5 kept", g_lamp.describe());
}

TEST_F(LuaBodiesTest, FlagsLeftOutTakeTheirDefaultAndAnyCountActionsIgnoreArguments) {
    struct Case {
        const char* chunk;
        std::string expected;
    };
    // A fresh lamp is off, so setOn() shows its default true directly. The default false of
    // setOnOrOff() shows only after the lamp was switched on. Leaving the flag out is allowed, but
    // a second argument or a string is still refused. The action flip takes a number, a string and
    // even the binding itself without looking at them, yet still refuses a null lamp.
    const Case cases[] = {
        {"local l = Lamp(1) l:setOn() return l:describe()", "on 0 lamp"},
        {"local l = Lamp(1) l:setOn() l:setOn(false) return l:describe()", "off 0 lamp"},
        {"local l = Lamp(1) l:setOn() l:setOnOrOff() return l:describe()", "off 0 lamp"},
        {"local l = Lamp(1) l:setOnOrOff(true) return l:describe()", "on 0 lamp"},
        {"return Lamp(1):setOn(true, 1)", error("Invalid parameter number in Lamp:setOn")},
        {"return Lamp(1):setOn('x')", error("Invalid parameter type in Lamp:setOn")},
        {"return Lamp():setOn()", error("Null caller in Lamp:setOn")},
        {"local l = Lamp(1) l:flip(1, 'a', l) return l:describe()", "on 0 lamp"},
        {"return Lamp():flip()", error("Null caller in Lamp:flip")},
    };
    for (const Case& c : cases) {
        // Rows share the lamp, so without this a row would start with the flag the row before it
        // left.
        g_lamp = Lamp();
        EXPECT_EQ(c.expected, run(c.chunk)) << c.chunk;
    }
}

TEST_F(LuaBodiesTest, MasksAreReadSignedOrUnsignedAndAnsweredSigned) {
    struct Case {
        const char* written;
        const char* answered;
        unsigned int held;
    };
    // The unsigned 4294967295 and the signed -1 are the same 32 bits, so both are held as
    // 0xFFFFFFFF and answered as -1. In the same way 2147483648 has only the top bit set and comes
    // back as -2147483648. Fractions go to the nearest integer, 2.6 to 3. The value -2147483649 is
    // one below the signed range and sets every bit.
    const Case cases[] = {
        {"5", "5", 5u},
        {"-1", "-1", 0xFFFFFFFFu},
        {"4294967295", "-1", 0xFFFFFFFFu},
        {"2147483648", "-2147483648", 0x80000000u},
        {"-2147483648", "-2147483648", 0x80000000u},
        {"2.6", "3", 3u},
        // Outside both ranges: every bit.
        {"8589934592", "-1", 0xFFFFFFFFu},
        {"-2147483649", "-1", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.answered, run(std::string("local l = Lamp(1) l:setMask(") + c.written + ") return l:getMask()"))
            << c.written;
        // Looks at the lamp itself, so that an error in reading the mask cannot be hidden by an
        // opposite error in answering it.
        EXPECT_EQ(c.held, g_lamp.getMask()) << c.written;
    }
    EXPECT_EQ(error("Null caller in Lamp:setMask"), run("return Lamp():setMask(1)"));
    EXPECT_EQ(error("Invalid parameter type in Lamp:setMask"), run("return Lamp(1):setMask('x')"));
    EXPECT_EQ(error("Invalid parameter number in Lamp:getMask"), run("return Lamp(1):getMask(1)"));
}

TEST_F(LuaBodiesTest, FieldsOfAValueAreReadAndSetAsNumbers) {
    struct Case {
        const char* chunk;
        std::string expected;
    };
    // A whole number prints without a decimal part, hence "2.25 0" for the untouched y. Numeric
    // strings are taken as numbers, and a getter refuses arguments just as a setter refuses to go
    // without one.
    const Case cases[] = {
        {"local p = Point() p:setX(2.25) return p:getX() .. ' ' .. p:getY()", "2.25 0"},
        {"local p = Point() p:setX('4') return p:getX()", "4"},
        {"return Point():setX('a')", error("Invalid parameter type in Point:setX")},
        {"return Point():setX()", error("Invalid parameter number in Point:setX")},
        {"return Point():getX(1)", error("Invalid parameter number in Point:getX")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, run(c.chunk)) << c.chunk;
    }
}

// Bodies taking the member they call, for the list forms of such bodies.
template <int (Lamp::*Set)(double)>
int setThrough(LampBinding& self, lua_State*, const zecLuaArguments& args) {
    (args.caller(self.lamp(), 1)->*Set)(args.number(1));
    // The count of results left for Lua: a setter gives none.
    return 0;
}
template <double (Lamp::*Get)() const>
int getThrough(LampBinding& self, lua_State* L, const zecLuaArguments& args) {
    // The 0 is the number of arguments the script must give. The call through args.caller also
    // turns a null lamp into an error before the member is called, and luaAnswer pushes the result
    // and returns how many there are.
    return luaAnswer(L, (args.caller(self.lamp(), 0)->*Get)());
}

TEST(LuaListFormsTest, EachNameMakesItsRowInTheOrderGiven) {
    // Ten entries make sixteen rows. The set and get forms add the prefix to each name and make
    // two rows of it: Level gives setLevel and then getLevel, or the other way round with the get
    // first. The OF forms put the member into a body template of this file. Names may repeat, and
    // no null row ends the list, because it is only compared and never registered.
    const zecLuaMethod listed[] = {
        ZE_LUA_METHODS(isNull),
        ZE_LUA_SET_GET(kHeld, Lamp, Level, Mask),
        ZE_LUA_GET_SET(kHeld, Lamp, Level),
        ZE_LUA_GETTERS(kHeld, Lamp, describe, getLevel),
        ZE_LUA_SETTERS(kHeld, Lamp, configure),
        ZE_LUA_ACTIONS(kHeld, Lamp, toggle),
        ZE_LUA_CALLS(kHeld, Lamp, setLevel),
        ZE_LUA_ROWS(luaMaskGetter, kHeld, Lamp, getMask),
        ZE_LUA_METHODS_OF(getThrough, Lamp, getLevel),
        ZE_LUA_SET_GET_OF(setThrough, getThrough, Lamp, Level),
    };
    // The same sixteen rows by hand. Note that setMask goes through luaSetter here and not through
    // luaMaskSetter, since the set and get form uses the plain bodies for each name it is given.
    const zecLuaMethod written[] = {
        {"isNull", luaMethod<isNull>},
        {"setLevel", luaSetter<kHeld, &Lamp::setLevel>},
        {"getLevel", luaGetter<kHeld, &Lamp::getLevel>},
        {"setMask", luaSetter<kHeld, &Lamp::setMask>},
        {"getMask", luaGetter<kHeld, &Lamp::getMask>},
        {"getLevel", luaGetter<kHeld, &Lamp::getLevel>},
        {"setLevel", luaSetter<kHeld, &Lamp::setLevel>},
        {"describe", luaGetter<kHeld, &Lamp::describe>},
        {"getLevel", luaGetter<kHeld, &Lamp::getLevel>},
        {"configure", luaSetter<kHeld, &Lamp::configure>},
        {"toggle", luaAction<kHeld, &Lamp::toggle>},
        {"setLevel", luaCall<kHeld, &Lamp::setLevel>},
        {"getMask", luaMaskGetter<kHeld, &Lamp::getMask>},
        {"getLevel", luaMethod<getThrough<&Lamp::getLevel>>},
        {"setLevel", luaMethod<setThrough<&Lamp::setLevel>>},
        {"getLevel", luaMethod<getThrough<&Lamp::getLevel>>},
    };
    // Must stop the test when the counts differ, because the loop uses one index for both arrays.
    ASSERT_EQ(std::size(written), std::size(listed));
    for (std::size_t i = 0; i < std::size(written); ++i) {
        EXPECT_STREQ(written[i].name, listed[i].name) << "row " << i;
        // A template with the same arguments is one function with one address, so comparing
        // pointers shows that a list form chose the right body and the right member. The name
        // alone would not do: setLevel stands in four rows with three different bodies.
        EXPECT_EQ(written[i].body, listed[i].body) << "row " << i << " " << written[i].name;
    }
}

}  // namespace
}  // namespace ZE
