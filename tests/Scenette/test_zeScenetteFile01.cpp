// Version 0.1 scene files, converted and read by the version 0.2 rules.

#include <gtest/gtest.h>

#include "Scenette/zeScenetteFile.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using S = zecScenette;
using test::ScopedTempDir;

// Lets a test compare the error text and also notice a missing error, which gives "no exception".
// The unnamed namespace keeps this copy apart from helpers of the same name in other test files.
std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const S::Exception& e) {
        return e.what();
    }
    return "no exception";
}

// GoogleTest builds a new fixture object for each test, so each has its own folder and the fixed
// name old.xml cannot clash between tests.
class ScenetteFile01 : public ::testing::Test {
protected:
    // The body holds only what goes inside the scene element; the version attribute added here is
    // what selects the old format. Every call overwrites old.xml, and the result is returned by
    // value, so earlier scenes are not affected.
    S read(const std::string& body, const std::string& prefix = "", const S::Pose& pose = S::Pose()) {
        test::writeWholeFile(dir.file("old.xml"), "<scene version=\"0.1\">" + body + "</scene>");
        S scene;
        readScene(dir.wfile("old.xml"), scene, true, prefix, pose);
        return scene;
    }
    ScopedTempDir dir;
};

TEST_F(ScenetteFile01, KeysOfEveryTrackType) {
    const S scene = read(R"(<tracks>
        <track name="f3" type="float3"><key time="2.50" f1="1" f2="2" f3="abc"/><key time="x" f1="1.0000001" f2="2" f3="3"/></track>
        <track name="f" type="float"><key time="1" f="0.1234567"/></track>
        <track name="f2" type="float2"><key time="1" f1="1" f2="-2.5"/></track>
        <track name="f4" type="float4"><key time="1" f1="x" f2="1" f3="1" f4="1"/></track>
        <track name="b" type="bool"><key time="1" b="TRUE"/></track>
        <track name="i" type="int"><key time="1" i="12"/></track>
        <track name="s" type="string"><key time="1" s="two words"/></track>
        <track name="q" type="quaternion"><key time="1" q="1"/></track>
    </tracks>)");
    const S::Track& f3 = scene.tracks.at("f3");
    ASSERT_EQ(f3.keys.size(), 2u);
    // Numbers are taken up to the first part that is none, and the rest stay 0: "1 2 abc" gives 1
    // 2 0. For f4 the first part is already "x", so its three ones are lost as well and the result
    // is 0 0 0 0.
    EXPECT_EQ(f3.keys.at(2.5f).text(), "1 2 0");
    EXPECT_EQ(f3.keys.at(0).text(), "1 2 3") << "a time that is no number is 0";
    // Numbers come out with six significant digits, so 0.1234567 is rounded to 0.123457. For the
    // same reason 1.0000001 appears as 1 in the check above.
    EXPECT_EQ(scene.tracks.at("f").keys.at(1).text(), "0.123457");
    EXPECT_EQ(scene.tracks.at("f2").keys.at(1).text(), "1 -2.5");
    EXPECT_EQ(scene.tracks.at("f4").keys.at(1).text(), "0 0 0 0");
    EXPECT_EQ(scene.tracks.at("b").keys.at(1).text(), "TRUE") << "copied as written";
    EXPECT_EQ(scene.tracks.at("i").keys.at(1).text(), "12");
    EXPECT_EQ(scene.tracks.at("s").keys.at(1).text(), "two words");
    EXPECT_TRUE(scene.tracks.at("q").keys.at(1).empty()) << "an unknown type gives keys without value";
}

TEST_F(ScenetteFile01, AnimationsNodesAndObjects) {
    const S scene = read(R"(<animations><animation name="walk">
            <bind animable="legs" attribute="translation" track="t" mode="relative"/>
            <bind animable="legs" attribute="rotation" track="r"/>
            <bind animable="legs" attribute="scale" track="s"/>
        </animation></animations>
        <nodes>
            <entity name="lost" mesh="top.mesh"/>
            <node name="body" visible="false">
                <pose><position x="1" y="2" z="3"/><orientation x="0" y="0" z="0.5" w="0.866"/></pose>
                <nodes>
                    <entity name="torso" mesh="torso.mesh"/><light name="lamp"/><particle name="fx" template="Fire"/>
                    <camera name="cam"/>
                    <node name="arm" visible="maybe"><pose><scale x="2" y="2" z="2"/></pose></node>
                </nodes>
            </node>
        </nodes>
        <sounds><sound name="s" file="s.ogg"/></sounds>)");
    const S::Animation& walk = scene.animations.at("walk");
    ASSERT_EQ(walk.bindings.size(), 3u);
    EXPECT_EQ(walk.bindings[0].target, "legs");
    // The old attribute names are converted: translation becomes position and rotation becomes
    // orientation, while scale keeps its name. The old animable is stored as the target.
    EXPECT_EQ(walk.bindings[0].attribute, "position");
    EXPECT_EQ(walk.bindings[0].parameters.at("mode").text(), "relative");
    EXPECT_EQ(walk.bindings[1].attribute, "orientation");
    // This bind names no mode, and the conversion fills in absolute.
    EXPECT_EQ(walk.bindings[1].parameters.at("mode").text(), "absolute");
    EXPECT_EQ(walk.bindings[2].attribute, "scale");
    EXPECT_FALSE(walk.loop);
    // The file gives neither loop nor length, so the values of a new animation remain, with -1 as
    // the length.
    EXPECT_EQ(walk.length, -1.0f);

    EXPECT_TRUE(scene.root.objects().empty()) << "objects at scene level are not read";
    const S::Node3D& body = scene.root.children().at("body");
    EXPECT_FALSE(body.visible());
    EXPECT_EQ(S::Any(body.position()).text(), "1 2 3");
    // The order is x, y, z, w, and the numbers are kept as given. Scaling this quaternion to unit
    // length would print 0.866019 for w.
    EXPECT_EQ(S::Any(body.orientation()).text(), "0 0 0.5 0.866");
    EXPECT_EQ(S::Any(body.scale()).text(), "1 1 1") << "a pose without scale keeps the default";
    // Entity, light and particle are taken; the camera beside them is skipped without an error.
    ASSERT_EQ(body.objects().size(), 3u) << "0.1 files have no cameras";
    S::Entity torso;
    torso = body.objects().at("torso");
    EXPECT_EQ(torso.mesh(), "torso.mesh");
    S::Particle fx;
    fx = body.objects().at("fx");
    EXPECT_EQ(fx.particleTemplate(), "Fire");
    EXPECT_EQ(body.objects().at("lamp").kind(), typeid(S::Light));
    const S::Node3D& arm = body.children().at("arm");
    EXPECT_TRUE(arm.visible()) << "a visibility that is no bool keeps the default";
    EXPECT_EQ(S::Any(arm.scale()).text(), "2 2 2");
    // The file does contain a sound, but the section is ignored in this version and not refused.
    EXPECT_TRUE(scene.sounds.empty());
}

TEST_F(ScenetteFile01, PrefixAppliesAndPoseIsIgnored) {
    S::Pose pose;
    // Any pose other than the identity will do: if it were applied, the node would not stay a
    // direct child of the root under its own name.
    pose.position = {{5, 5, 5}};
    const S scene = read(R"(<nodes><node name="n" visible="true"/></nodes><tracks><track name="t" type="int"/></tracks>)",
                         "p_", pose);
    ASSERT_EQ(scene.root.children().size(), 1u);
    EXPECT_EQ(scene.root.children().count("p_n"), 1u);
    // The track has no keys and is still listed.
    EXPECT_EQ(scene.tracks.count("p_t"), 1u);
}

TEST_F(ScenetteFile01, MissingAttributesAreRefused) {
    struct Case {
        const char* body;
        const char* text;
    };
    // Each body lacks exactly one attribute, so the text can only refer to that one. Some of them
    // are optional in version 0.2, where a node may be read without visible. A pose may leave out
    // a whole scale element, as the test above shows, but a position that is present needs x, y
    // and z.
    const Case cases[] = {
        {R"(<animations><animation><bind animable="a" attribute="x" track="t"/></animation></animations>)",
         "Scene missing attribute 'name'"},
        {R"(<animations><animation name="a"><bind attribute="x" track="t"/></animation></animations>)",
         "Scene missing attribute 'animable'"},
        {R"(<tracks><track name="t"><key time="0"/></track></tracks>)", "Scene missing attribute 'type'"},
        {R"(<tracks><track name="t" type="float2"><key time="0" f1="1"/></track></tracks>)",
         "Scene missing attribute 'f2'"},
        {R"(<tracks><track name="t" type="bool"><key b="true"/></track></tracks>)", "Scene missing attribute 'time'"},
        {R"(<nodes><node name="n"/></nodes>)", "Scene missing attribute 'visible'"},
        {R"(<nodes><node name="n" visible="true"><nodes><entity name="e"/></nodes></node></nodes>)",
         "Scene missing attribute 'mesh'"},
        {R"(<nodes><node name="n" visible="true"><pose><position x="1" y="2"/></pose></node></nodes>)",
         "Scene missing attribute 'z'"},
    };
    // The scene returned by read() is dropped, as only the exception matters. The body is added to
    // the message to show which case failed.
    for (const Case& c : cases) EXPECT_EQ(thrownText([&] { read(c.body); }), c.text) << c.body;
}

}  // namespace
}  // namespace ZE
