// Property values: holders, strict and lenient access, text forms.

#include <gtest/gtest.h>

#include "Scenette/zeScenette.h"

namespace ZE {
namespace {

using S = zecScenette;
using E = zecScenetteEnums;

// The initial value fixes the type that parse reads into, and it is also what text() shows when
// parse could read nothing.
template <typename T>
std::string parsedText(T initial, const std::string& text) {
    S::Any any(initial);
    any.parse(text);
    return any.text();
}

// Gives the text of the S::Exception thrown by the call, or "no exception" when it returns
// normally.
std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const S::Exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(ScenetteAny, ParsesIntoTheHeldTypeAndPrintsBack) {
    struct Case {
        std::string got;
        std::string expected;
    };
    // A number keeps its old value when nothing can be read, but a vector is rewritten whole, with
    // 0 from the first unreadable component on: "1 x 2" over 9 9 9 gives 1 0 0. "512 99999999999"
    // gives 512 0 because the second number overflows. Words beyond the last component are
    // ignored, and a string takes just the first word. Floats print with six significant digits.
    const Case cases[] = {
        {parsedText(0.0f, "12"), "12"},
        {parsedText(0.0f, "1.333333"), "1.33333"},
        {parsedText(7.5f, "abc"), "7.5"},  // no number: the value stays
        {parsedText(3, "-42"), "-42"},
        {parsedText(3, "x"), "3"},
        {parsedText(1u, "4000000000"), "4000000000"},
        {parsedText(false, "true"), "true"},
        {parsedText(true, "1"), "true"},  // alphabetic mode: 1 is no bool
        {parsedText(std::string("old"), "two words"), "two"},
        {parsedText(std::string("old"), "   "), "old"},
        {parsedText(S::Vector3<float>{{9, 9, 9}}, "1 0.5"), "1 0.5 0"},
        {parsedText(S::Vector3<float>{{9, 9, 9}}, "x 1 2"), "0 0 0"},
        {parsedText(S::Vector3<float>{{9, 9, 9}}, "1 x 2"), "1 0 0"},
        {parsedText(S::Vector4<float>{}, "1.333333 2 3 4 5"), "1.33333 2 3 4"},
        {parsedText(S::Vector<float, 6>{}, "1 2 3 4 5 6"), "1 2 3 4 5 6"},
        {parsedText(S::Vector2<unsigned int>{}, "512 3"), "512 3"},
        {parsedText(S::Vector2<unsigned int>{}, "512 99999999999"), "512 0"},
        {parsedText(S::Vector2<bool>{}, "true false"), "true false"},
        {parsedText(S::Vector2<bool>{}, "false 1"), "false false"},
        {parsedText(E::kAbsolute, "relative"), "relative"},
        {parsedText(E::kAverage, "cumulative"), "cumulative"},
        {parsedText(E::kPoint, "directional"), "directional"},
        {parsedText(E::kPerspective, "orthographic"), "orthographic"},
        {parsedText(E::kNone, "stencil modulative"), "stencil modulative"},
        {parsedText(E::kNone, "stencil additive"), "stencil additive"},
        {parsedText(E::kStencilAdditive, "none"), "none"},
        {parsedText(E::kUniform, "lispsm"), "lispsm"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // The rows have no names, so the index is what leads to the failing one.
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
    }
    // The table compares only texts; the cast shows that the enumerator behind the text is the
    // right one too.
    S::Any technique(E::kNone);
    technique.parse("stencil modulative");
    EXPECT_EQ(technique.cast<S::Shadow::Technique>(), E::kStencilModulative);
}

TEST(ScenetteAny, EnumerationWordsAreExactAndOutOfRangeValuesWriteTheFirstText) {
    struct Case {
        // Assigning through a function lets each row put another enumeration type into the same
        // kind of holder.
        std::function<void(S::Any&)> make;
        const char* text;
        const char* error;
    };
    // Matching is case-sensitive ("Absolute", "LiSPSM") and takes no short forms ("ortho"). Empty
    // text is an error for an enumeration, while blank text leaves a string as it was.
    const Case cases[] = {
        {[](S::Any& a) { a = E::kAbsolute; }, "Absolute", "Invalid binding mode"},
        {[](S::Any& a) { a = E::kAverage; }, "sum", "Invalid animation mode"},
        {[](S::Any& a) { a = E::kPoint; }, "Point", "Invalid light type"},
        {[](S::Any& a) { a = E::kPerspective; }, "ortho", "Invalid camera projection type"},
        {[](S::Any& a) { a = E::kNone; }, "texture", "Invalid shadow technique"},
        {[](S::Any& a) { a = E::kNone; }, "", "Invalid shadow technique"},
        {[](S::Any& a) { a = E::kUniform; }, "LiSPSM", "Invalid shadow camera setup"},
    };
    for (const Case& c : cases) {
        S::Any any;
        c.make(any);
        const std::string before = any.text();
        EXPECT_EQ(thrownText([&] { any.parse(c.text); }), c.error) << c.text;
        EXPECT_EQ(any.text(), before) << "a failed parse changes nothing";
    }
    // parse cannot produce such values, only a cast can. text() does not throw for them but falls
    // back to the first word, for negative values as well.
    EXPECT_EQ(S::Any(static_cast<E::ShadowTechnique>(9)).text(), "none");
    EXPECT_EQ(S::Any(static_cast<E::LightType>(-1)).text(), "point");
    EXPECT_EQ(S::Any(static_cast<E::ShadowCameraSetup>(3)).text(), "uniform");
    EXPECT_EQ(S::Any(static_cast<E::BindingMode>(5)).text(), "absolute");
    EXPECT_EQ(S::Any(static_cast<E::EntityBlend>(-2)).text(), "average");
}

TEST(ScenetteAny, StrictAndLenientAccess) {
    S::Any empty;
    S::Any integer(3);
    // cast demands exactly the held type, so an int is not read as a float. as<float>() on the
    // same holder converts 3 to 3.0f.
    EXPECT_EQ(thrownText([&] { empty.cast<float>(); }), "Null value");
    EXPECT_EQ(thrownText([&] { integer.cast<float>(); }), "Bad type");
    EXPECT_EQ(integer.as<float>(), 3.0f);
    EXPECT_EQ(empty.type(), typeid(void));

    EXPECT_TRUE(S::Any("true").as<bool>());
    // Unreadable text gives false here without an exception, since bools are read as words. For an
    // enumeration, as() throws on an unknown word.
    EXPECT_FALSE(S::Any("1").as<bool>());
    EXPECT_EQ(S::Any("absolute").as<S::Binding::Mode>(), E::kAbsolute);
    EXPECT_EQ(thrownText([] { S::Any("sideways").as<S::Light::Type>(); }), "Invalid light type");

    std::string text;
    // convert writes into the caller's variable and goes both ways, from a vector to text and from
    // text to a vector.
    S::Any(S::Vector4<float>{{1.333333f, 2, -3.5f, 0}}).convert(text);
    EXPECT_EQ(text, "1.33333 2 -3.5 0");
    S::Vector3<float> vector{};
    S::Any(std::string("1 2 3")).convert(vector);
    EXPECT_EQ(vector.values[2], 3.0f);
    double number = 8;
    // An empty holder has nothing to convert, so the target keeps its 8.
    empty.convert(number);
    EXPECT_EQ(number, 8);
    // Reading stops after the number, and the trailing word is no error.
    S::Any(std::string("0.25 more")).convert(number);
    EXPECT_EQ(number, 0.25);
}

TEST(ScenetteAny, AssignmentTakesTheTypeOfTheValueAndCopiesOwnTheirContent) {
    S::Any any(S::Vector3<float>{{1, 2, 3}});
    any = std::string("abc");
    EXPECT_EQ(any.type(), typeid(std::string));
    any = 4.5f;
    // This reference stays usable only while the held type does not change; the next assignment is
    // again a float and therefore writes through to it.
    float& held = any.cast<float>();
    any = 6.0f;  // same type: overwritten in place
    EXPECT_EQ(&held, &any.cast<float>());
    EXPECT_EQ(held, 6.0f);

    S::Any copy(any);
    copy = 1.0f;
    EXPECT_EQ(any.cast<float>(), 6.0f);
    // A second name for the same object: an assignment that dropped the old value before copying
    // would lose the 6.
    const S::Any& same = any;
    any = same;  // self-assignment keeps the value
    EXPECT_EQ(any.cast<float>(), 6.0f);
    any = S::Any();
    EXPECT_TRUE(any.empty());
    // A null C string makes an empty holder, not one that holds an empty string.
    EXPECT_TRUE(S::Any(static_cast<const char*>(nullptr)).empty());

    S::Any none;
    // Without a held type parse has nothing to read into, so the holder stays empty and does not
    // become a number or a string.
    none.parse("12");
    EXPECT_TRUE(none.empty());
    // A container of nodes has no text form and gives an empty text instead of an exception.
    EXPECT_EQ(S::Any(S::Node3D::Node3DMap()).text(), "");
}

// Small plain values live inside the holder, others on the heap: copies,
// moves and assignments between holders of both kinds keep every value whole.
TEST(ScenetteAny, CopiesAndMovesKeepValuesHeldInsideOrOnTheHeap) {
    const S::Entity::CustomList customs = {{"sub", 3, {{1, 2, 3, 4}}}};
    // The values differ in type and size, from a bool to a string and a list that own memory of
    // their own.
    const std::vector<S::Any> values = {S::Any(true), S::Any(S::Vector<float, 6>{{1, 2, 3, 4, 5, 6}}), S::Any(E::kSpot),
                                        S::Any(std::string("a string too long for a short one")), S::Any(customs)};
    for (const S::Any& value : values) {
        SCOPED_TRACE(value.type().name());
        S::Any copy(value);
        EXPECT_EQ(copy.type(), value.type());
        EXPECT_EQ(copy.text(), value.text());
        S::Any moved(std::move(copy));
        EXPECT_TRUE(copy.empty());  // a moved holder is empty
        EXPECT_EQ(moved.text(), value.text());
        // Runs each value against each of the five as the previous content, itself included, so 25
        // pairs cover replacing one kind of storage with the other.
        for (const S::Any& other : values) {
            S::Any target(other);
            target = moved;
            EXPECT_EQ(target.type(), value.type());
            EXPECT_EQ(target.text(), value.text());
            S::Any taken(other);
            // target is given up here and set up afresh in the next round, so only taken is
            // checked afterwards.
            taken = std::move(target);
            EXPECT_EQ(taken.text(), value.text());
        }
    }
    S::Any list(customs);
    // Noted before the move, because the move must pass on ownership of the list without
    // relocating it; otherwise pointers to it would dangle.
    const S::Entity::CustomList* held = &list.cast<S::Entity::CustomList>();
    S::Any moved(std::move(list));
    EXPECT_EQ(held, &moved.cast<S::Entity::CustomList>()) << "a value on the heap stays where it is";
    EXPECT_EQ(moved.cast<S::Entity::CustomList>().at(0).sub, "sub");
}

TEST(ScenetteAny, VectorIndicesOutsideTheVectorThrow) {
    S::Vector2<bool> pair{{true, false}};
    EXPECT_TRUE(pair[0]);
    // The valid indices are 0 and 1. A negative index is refused in the same way as 2, the first
    // one past the end.
    EXPECT_EQ(thrownText([&] { (void)pair[-1]; }), "Out of bounds");
    EXPECT_EQ(thrownText([&] { (void)pair[2]; }), "Out of bounds");
}

}  // namespace
}  // namespace ZE
