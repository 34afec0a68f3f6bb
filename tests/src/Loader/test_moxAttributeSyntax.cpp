// The text syntax of attribute values: numbers, booleans, vectors, colours,
// orientations, file paths and pixel formats.

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <cmath>
#include <string>

#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"

namespace {

using namespace MOX;

// The same rotation (q and -q included), within float precision.
bool sameRotation(const Ogre::Quaternion& a, const Ogre::Quaternion& b) { return std::fabs(a.Dot(b)) > 1 - 1e-6; }

// The integer reading stops at the first character that isn't a decimal digit, while the real one
// also takes an exponent or hexadecimal form. So "-1.5e2" is -1 or -150, and "0x10" is 0 or 16.
// Text without a leading number gives 0 from both, with no sign of an error.
TEST(AttributeSyntax, NumbersAreTheirLeadingDecimalPart) {
    const struct {
        const char* text;
        int integer;
        double real;
    } cases[] = {
        {"42", 42, 42.0},     {"-7", -7, -7.0},     {"+3", 3, 3.0},         {"12abc", 12, 12.0},
        {"abc", 0, 0.0},      {"", 0, 0.0},         {"2.75", 2, 2.75},      {"-1.5e2", -1, -150.0},
        {" 5", 5, 5.0},       {"0x10", 0, 16.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.integer, parseInteger(c.text));
        EXPECT_DOUBLE_EQ(c.real, parseReal(c.text));
    }
}

// Only commas separate, so "1 2 3" stays one part. A trailing comma still adds an empty part,
// which lets "1,2," count as three parts.
TEST(AttributeSyntax, PartsSkipInnerEmptiesAndKeepTheLast) {
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), splitParts("1,,2,3"));
    EXPECT_EQ((std::vector<std::string>{"1", "2", ""}), splitParts("1,2,"));
    EXPECT_EQ((std::vector<std::string>{"1 2 3"}), splitParts("1 2 3"));
}

// Braces are optional and at least three parts are needed. The empty last part of "1,2," reads as
// 0, in line with how parseReal treats empty text.
TEST(AttributeSyntax, ThreeVectorsNeedThreeParts) {
    const struct {
        const char* text;
        bool accepted;
        Ogre::Vector3 value;
    } cases[] = {
        {"{1, 2, 3}", true, {1, 2, 3}},
        {"1,2,3,4", true, {1, 2, 3}},      // further parts are ignored
        {"{1, 2}", false, {}},
        {"1 2 3", false, {}},               // blanks removed: one part "123"
        {"{ -0.5 ,2e1,  3 }", true, {-0.5f, 20, 3}},
        {"1,2,", true, {1, 2, 0}},          // the empty last part is a part
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The nines match no expected value, so they show that a refused text leaves the caller's
        // vector as it was.
        Ogre::Vector3 value(9, 9, 9);
        EXPECT_EQ(c.accepted, parseVector3(c.text, value));
        EXPECT_EQ(c.accepted ? c.value : Ogre::Vector3(9, 9, 9), value);
    }
}

// Unlike parseVector3, which ignores a fourth part, this parser refuses a fifth.
TEST(AttributeSyntax, FourPartValuesNeedExactlyFour) {
    double value[4] = {9, 9, 9, 9};
    EXPECT_TRUE(parseVector4("{1, 0, 0.5, 1}", value));
    EXPECT_EQ(0.5, value[2]);
    EXPECT_FALSE(parseVector4("1, 0, 0", value));
    EXPECT_FALSE(parseVector4("1, 0, 0, 1, 1", value));
    EXPECT_EQ(1.0, value[0]);
}

// The number of parts picks the form: three are Euler degrees, four a quaternion with w first,
// which is why "1, 0, 0, 0" is the identity.
TEST(AttributeSyntax, OrientationsAreEulerDegreesOrQuaternions) {
    Ogre::Quaternion rotation;
    ASSERT_TRUE(parseOrientation("{0, 90, 0}", rotation));
    const Ogre::Vector3 turned = rotation * Ogre::Vector3::UNIT_X;
    EXPECT_NEAR(0.0, turned.x, 1e-6);
    EXPECT_NEAR(-1.0, turned.z, 1e-6);  // 90 degrees about Y takes +X to -Z

    ASSERT_TRUE(parseOrientation("1, 0, 0, 0", rotation));
    EXPECT_TRUE(sameRotation(Ogre::Quaternion::IDENTITY, rotation));

    Ogre::Quaternion unchanged(0.5f, 0.5f, 0.5f, 0.5f);
    // Without commas this is a single part, so it counts neither as three angles nor as four
    // components.
    EXPECT_FALSE(parseOrientation("0 90 0", unchanged));
    EXPECT_FALSE(parseOrientation("1, 2", unchanged));
    EXPECT_EQ(Ogre::Quaternion(0.5f, 0.5f, 0.5f, 0.5f), unchanged);
}

// The arguments and the results are in x, y, z order, although the product is Y, X, Z. In that
// product the Z turn acts on a vector first and the Y turn last.
TEST(AttributeSyntax, EulerDegreesComposeYThenXThenZ) {
    // Ry(30) * Rx(20) * Rz(10), built from the axis rotations themselves.
    const Ogre::Quaternion expected = Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_Y) *
                                      Ogre::Quaternion(Ogre::Degree(20), Ogre::Vector3::UNIT_X) *
                                      Ogre::Quaternion(Ogre::Degree(10), Ogre::Vector3::UNIT_Z);
    const Ogre::Quaternion built = eulerDegreesToQuaternion(20, 30, 10);
    // q and -q are the same rotation, so comparing components could fail for a correct result.
    EXPECT_TRUE(sameRotation(expected, built));
    // The angles come back unchanged because X is well away from 90 degrees, where the Y and Z
    // turns share an axis and can't be told apart.
    const Ogre::Vector3 back = quaternionToEulerDegrees(built);
    EXPECT_NEAR(20.0, back.x, 1e-3);
    EXPECT_NEAR(30.0, back.y, 1e-3);
    EXPECT_NEAR(10.0, back.z, 1e-3);
}

// Blanks around the word are accepted, but another case or a digit is not.
TEST(AttributeSyntax, BooleansAreExactLowerCaseWords) {
    const struct {
        const char* text;
        bool accepted;
        bool value;
    } cases[] = {
        {"true", true, true}, {" false ", true, false}, {"True", false, false}, {"1", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TiXmlElement element("e");
        element.SetAttribute("flag", c.text);
        // Starting from true shows both outcomes: " false " must change the value, while a refused
        // text must leave it true.
        bool value = true;
        EXPECT_EQ(c.accepted, readBoolAttribute(&element, "flag", value));
        EXPECT_EQ(c.accepted ? c.value : true, value);
    }
    // A missing attribute returns false just like a refused text, so the result alone doesn't tell
    // a caller which of the two happened.
    TiXmlElement element("e");
    bool value = false;
    EXPECT_FALSE(readBoolAttribute(&element, "flag", value));
    EXPECT_FALSE(readBoolAttribute(&element, "Flag", value));
}

// The base directory is taken from the path of the scenario file, cut after its last slash. A
// leading slash or a drive letter makes a path absolute, so it is kept whole. A path that starts
// with backslashes counts as relative and goes under the base directory.
TEST(AttributeSyntax, RelativeFilesGoUnderTheScenarioFolder) {
    moxcLoadingContext context(nullptr);
    context.setBaseDirectory(L"/data/scenarios/demo.dpd");
    EXPECT_EQ(L"/data/scenarios/", context.getBaseDirectory());
    const struct {
        const char* text;
        const wchar_t* path;
    } cases[] = {
        {"meshes/box.mesh", L"/data/scenarios/meshes/box.mesh"},
        {"mod\xc3\xa8les/bo\xc3\xaete \xe2\x82\xac.mesh",
         L"/data/scenarios/mod\u00e8les/bo\u00eete \u20ac.mesh"},  // UTF-8
        {"meshes\\box.mesh", L"/data/scenarios/meshes\\box.mesh"},  // separators are the file layer's business
        {"C:\\art\\box.mesh", L"C:\\art\\box.mesh"},
        {"/srv/box.mesh", L"/srv/box.mesh"},
        {"\\\\server\\share\\box.mesh", L"/data/scenarios/\\\\server\\share\\box.mesh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.path, resolveAttributePath(c.text, &context));
    }
}

// Checks that what the format functions write is accepted by the matching parsers. The vector
// components 1.5, -2 and 0.25 have exact binary and short decimal forms, so exact equality can be
// asked of them.
TEST(AttributeSyntax, WrittenFormsReadBack) {
    Ogre::Vector3 value;
    ASSERT_TRUE(parseVector3(formatVector3(Ogre::Vector3(1.5f, -2, 0.25f)), value));
    EXPECT_EQ(Ogre::Vector3(1.5f, -2, 0.25f), value);
    EXPECT_EQ("{1.000000, 0.000000, 0.500000, 1.000000}", formatVector4(1, 0, 0.5, 1));
    Ogre::Quaternion rotation;
    ASSERT_TRUE(parseOrientation(formatQuaternion(Ogre::Quaternion(Ogre::Degree(40), Ogre::Vector3::UNIT_Z)), rotation));
    EXPECT_TRUE(sameRotation(Ogre::Quaternion(Ogre::Degree(40), Ogre::Vector3::UNIT_Z), rotation));
    // The folder is cut off only when the file lies below it; a file elsewhere keeps its full
    // path.
    EXPECT_EQ("meshes/box.mesh", pathRelativeToFolder(L"/data/s/meshes/box.mesh", L"/data/s/"));
    EXPECT_EQ("/elsewhere/box.mesh", pathRelativeToFolder(L"/elsewhere/box.mesh", L"/data/s/"));
}

// Names are matched by case: the lower-case spelling doesn't give the 8 of its capital form but
// 26, the same number as PF_L8.
TEST(AttributeSyntax, PixelFormatsByName) {
    EXPECT_EQ(8, parsePixelFormat("PF_A8R8G8B8"));
    EXPECT_EQ(16, parsePixelFormat("PF_FLOAT32_RGB"));
    EXPECT_EQ(26, parsePixelFormat("pf_a8r8g8b8"));
    EXPECT_EQ(26, parsePixelFormat("PF_L8"));
}

}  // namespace
