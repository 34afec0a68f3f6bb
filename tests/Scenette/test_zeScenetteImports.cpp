// Scene imports: prefixes, poses, target nodes, nested imports, cycles and limits.

#include <gtest/gtest.h>

#include "Scenette/zeScenetteFile.h"
#include "support/zeTestSupport.h"
#include "tests/Scenette/zeScenetteTestDump.h"

namespace ZE {
namespace {

using S = zecScenette;
using test::ScopedTempDir;

// The scene is captured by reference in the calls below, so a test can still inspect what was
// resolved before the exception.
std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const S::Exception& e) {
        return e.what();
    }
    return "no exception";
}

// Builds a complete version 0.2 document; an empty body gives a valid scene without content.
std::string scene(const std::string& body) { return "<scene version=\"0.2\">" + body + "</scene>"; }

// Reading only lists the imports, and resolveImports() then loads them, so an error may come from
// either step. The scene belongs to the caller and keeps its partial state after a failure.
void load(const ScopedTempDir& dir, const std::string& name, S& into) {
    readScene(dir.wfile(name), into, true, "", S::Pose());
    into.resolveImports();
}

// A generated name is the 13 characters of the fixed text plus 8 more, 21 in all.
bool isGenerated(const std::string& name) { return name.rfind("&ZE/Scenette/", 0) == 0 && name.size() == 21; }

class ScenetteImports : public ::testing::Test {
protected:
    // Always wraps the body in a scene element, so a damaged file has to be written with
    // writeWholeFile() directly.
    void write(const std::string& name, const std::string& body) { test::writeWholeFile(dir.file(name), scene(body)); }
    ScopedTempDir dir;
};

TEST_F(ScenetteImports, PrefixPoseTargetNodeAndNestedImport) {
    ASSERT_EQ(0, std::system(("mkdir " + test::shellQuote(dir.file("parts"))).c_str()));
    // The name a_anim is chosen to collide: the imported animation anim becomes a_anim under the
    // prefix a_.
    write("main.xml", R"(<imports><import scene="parts/a.xml" prefix="a_" node="target" position="1 2 3"/></imports>
        <nodes><node name="outer"><node name="target" priority="7"/></node></nodes>
        <animations><animation name="a_anim" loop="true"><bind attribute="x" track="old"/></animation></animations>)");
    // The scene b.xml is named relative to this file, so it must be found in parts and not beside
    // main.xml.
    write("parts/a.xml", R"(<imports><import scene="b.xml" prefix="b_"/></imports>
        <nodes><node name="n"><entity name="e" mesh="a.mesh"/></node></nodes>
        <tracks><track name="t"><key time="1" value="v"/></track></tracks>
        <animations><animation name="anim" length="2"><bind target="e" attribute="position" track="t"/></animation></animations>
        <scenario><action op="play" target="anim"/></scenario>
        <settings><environment camera="lost"/></settings>
        <sounds><sound name="s" file="s.ogg"/></sounds><materials><material name="m" template="T"/></materials>)");
    write("parts/b.xml", R"(<nodes><node name="m"/></nodes><tracks><track name="bt"><key time="0" value="1"/></track></tracks>)");

    S result;
    load(dir, "main.xml", result);
    EXPECT_TRUE(result.imports.empty());
    const S::Node3D& target = result.findNode("target");
    EXPECT_EQ(target.priority(), 7);
    // One child is the pose node holding the nodes of a.xml, the other is the node from b.xml.
    ASSERT_EQ(target.children().size(), 2u);
    // The pose node is first because "&" sorts before the "b" of b_m.
    const auto& poseNode = *target.children().begin();
    EXPECT_TRUE(isGenerated(poseNode.first)) << poseNode.first;
    EXPECT_EQ(S::Any(poseNode.second.position()).text(), "1 2 3");
    EXPECT_EQ(S::Any(poseNode.second.scale()).text(), "1 1 1");
    ASSERT_EQ(poseNode.second.children().count("a_n"), 1u);
    EXPECT_EQ(poseNode.second.children().at("a_n").objects().count("a_e"), 1u);
    // The nested import has neither node nor pose, so its content lands directly in target, beside
    // the pose node and not below it.
    EXPECT_EQ(target.children().count("b_m"), 1u) << "the nested import takes its own prefix only";

    // Tracks go into the maps of the whole scene even though the import names a target node.
    EXPECT_EQ(result.tracks.count("a_t"), 1u);
    EXPECT_EQ(result.tracks.count("b_bt"), 1u);
    const S::Animation& anim = result.animations.at("a_anim");
    EXPECT_FALSE(anim.loop) << "the imported animation replaces loop, length, priority and bindings";
    EXPECT_EQ(anim.length, 2.0f);
    ASSERT_EQ(anim.bindings.size(), 1u);
    // The entity itself is now called a_e, while the bind still says e.
    EXPECT_EQ(anim.bindings[0].target, "e") << "binds are stored as written";
    // Unlike the path of an import, a sound's file is not completed with the folder of its scene.
    EXPECT_EQ(result.sounds.at("a_s").file, L"s.ogg");
    EXPECT_EQ(result.materials.at("a_m").materialTemplate, "T");
    EXPECT_TRUE(result.actions.empty()) << "an import into a node loses its scenario";
    EXPECT_EQ(result.environment.camera(), "") << "and its settings";
}

TEST_F(ScenetteImports, ImportsWithoutNodeReadIntoTheSceneItself) {
    // The node "nowhere" does not exist, so the last two imports end up at the root. The
    // orientation 0 0 0 -1 means no rotation but differs in value from the identity.
    write("main.xml", R"(<imports>
            <import scene="part.xml" prefix="x_"/><import scene="part.xml" prefix="y_"/>
            <import scene="part.xml" node="nowhere" orientation="0 0 0 -1"/>
            <import scene="part.xml" node="nowhere" position="0 0 1"/>
        </imports>)");
    write("part.xml", R"(<nodes><node name="n"/></nodes><scenario><action op="show" target="n"/></scenario>
        <settings><environment camera="cam"/></settings>)");
    S result;
    load(dir, "main.xml", result);
    const S::Node3D::Node3DMap& top = result.root.children();
    EXPECT_EQ(top.count("x_n"), 1u);
    EXPECT_EQ(top.count("y_n"), 1u);
    int poseNodes = 0;
    for (const auto& child : top) {
        if (!isGenerated(child.first)) continue;
        ++poseNodes;
        // Both imports bring a node n without a prefix. They do not merge, because each lies below
        // its own pose node.
        EXPECT_EQ(child.second.children().count("n"), 1u);
    }
    EXPECT_EQ(poseNodes, 2) << "a rotation equal to the identity still gets a pose node; each its own name";
    // Four imports give two actions: those that name a node lose their scenario, even when the
    // node is not found. Unlike the target of a bind, the target of an action gets the prefix.
    ASSERT_EQ(result.actions.size(), 2u);
    EXPECT_EQ(result.actions[0].target, "x_n");
    EXPECT_EQ(result.actions[1].target, "y_n");
    // The camera name is stored without the prefix of the import that brought it.
    EXPECT_EQ(result.environment.camera(), "cam");
}

TEST_F(ScenetteImports, CyclesAndRunawayImportsAreRefused) {
    write("self.xml", R"(<imports><import scene="self.xml"/></imports><nodes><node name="n"/></nodes>)");
    // The path is spelled differently from the one loaded, as is sub/../x.xml below, so a cycle
    // can be found only by comparing normalised paths.
    write("selfnode.xml", R"(<imports><import scene="./selfnode.xml" node="n"/></imports><nodes><node name="n"/></nodes>)");
    write("x.xml", R"(<imports><import scene="y.xml"/></imports>)");
    write("y.xml", R"(<imports><import scene="sub/../x.xml" node="q"/></imports>)");
    // The folder has to exist, since the system cannot follow sub/.. through a missing one.
    ASSERT_EQ(0, std::system(("mkdir " + test::shellQuote(dir.file("sub"))).c_str()));
    write("twice.xml", R"(<imports><import scene="leaf.xml"/><import scene="leaf.xml" prefix="b"/></imports>)");
    write("leaf.xml", R"(<nodes><node name="leaf"/></nodes>)");
    for (const char* name : {"self.xml", "selfnode.xml", "x.xml", "y.xml"}) {
        S result;
        EXPECT_EQ(thrownText([&] { load(dir, name, result); }), "Scene import cycle") << name;
        EXPECT_FALSE(result.imports.empty()) << "the failing import stays listed";
    }
    S twice;
    load(dir, "twice.xml", twice);
    EXPECT_EQ(twice.root.children().size(), 2u) << "the same file twice is no cycle";

    // A chain of distinct files deeper than the limit.
    for (size_t i = 0; i <= S::kMaxImportDepth + 1; ++i) {
        // The last file written names a further one that does not exist. If the depth limit came
        // too late, the text would be "Scene read failure" instead.
        write("chain" + std::to_string(i) + ".xml",
              "<imports><import scene=\"chain" + std::to_string(i + 1) + ".xml\" node=\"n\"/></imports>");
    }
    S chain;
    EXPECT_EQ(thrownText([&] { load(dir, "chain0.xml", chain); }), "Scene import limit");

    // Files that each import the next one four times: 4^6 reads without a limit.
    for (int i = 0; i < 6; ++i) {
        std::string imports;
        // The four imports are identical and form no cycle, so only a limit can stop them: six
        // levels add up to 4 + 16 + 64 + 256 + 1024 + 4096 = 5460 imports.
        for (int j = 0; j < 4; ++j) imports += "<import scene=\"fan" + std::to_string(i + 1) + ".xml\"/>";
        write("fan" + std::to_string(i) + ".xml", "<imports>" + imports + "</imports>");
    }
    write("fan6.xml", "");
    S fan;
    EXPECT_EQ(thrownText([&] { load(dir, "fan0.xml", fan); }), "Scene import limit");
}

TEST_F(ScenetteImports, FailuresOfAnImportedFileEndTheResolution) {
    // The order matters: one import before the damaged file and one after it show where the
    // resolution stops.
    write("main.xml", R"(<imports><import scene="good.xml"/><import scene="bad.xml"/><import scene="late.xml"/></imports>)");
    write("good.xml", R"(<nodes><node name="good"/></nodes>)");
    test::writeWholeFile(dir.file("bad.xml"), "<scene version=\"0.2\"><nodes>");
    write("late.xml", R"(<nodes><node name="late"/></nodes>)");
    S result;
    EXPECT_EQ(thrownText([&] { load(dir, "main.xml", result); }), "Scene parse failure");
    EXPECT_EQ(result.root.children().count("good"), 1u);
    EXPECT_EQ(result.root.children().count("late"), 0u);
    // A finished import is taken off the list, so good.xml is gone, the failed one is first and
    // late.xml still waits behind it.
    ASSERT_EQ(result.imports.size(), 2u);
    EXPECT_EQ(result.imports[0].scene, dir.wfile("bad.xml"));

    write("missing.xml", R"(<imports><import scene="nothing.xml" node="x"/></imports>)");
    S other;
    EXPECT_EQ(thrownText([&] { load(dir, "missing.xml", other); }), "Scene read failure");
}

TEST_F(ScenetteImports, NonAsciiPathsAndNamesKeepTheirBytes) {
    ASSERT_EQ(0, std::system(("mkdir " + test::shellQuote(dir.file("Szenen-\xc3\xbc"))).c_str()));
    // The literal is split after \x9f because a hex escape takes in every hex digit that follows,
    // and the "e" of the name would count as one.
    write("Szenen-\xc3\xbc/haupt.xml", "<imports><import scene=\"Stra\xc3\x9f" "e.xml\"/></imports>");
    write("Szenen-\xc3\xbc/Stra\xc3\x9f" "e.xml",
          "<nodes><node name=\"n\xc3\xa9\"/></nodes><sounds><sound name=\"s\" file=\"caf\xc3\xa9.ogg\"/></sounds>");
    S result;
    load(dir, "Szenen-\xc3\xbc/haupt.xml", result);
    EXPECT_EQ(result.root.children().count("n\xc3\xa9"), 1u);
    // The file name is decoded from UTF-8, so the bytes c3 a9 become the single wide character
    // U+00E9, while the node name above stays a byte string.
    EXPECT_EQ(result.sounds.at("s").file, L"caf\u00e9.ogg");
    writeScene(dir.wfile("Szenen-\xc3\xbc/out.xml"), result, "0.2", 0);
    const std::string written = test::readWholeFile(dir.file("Szenen-\xc3\xbc/out.xml"));
    // Writing encodes the character again and must give the same two bytes.
    EXPECT_NE(written.find("file=\"caf\xc3\xa9.ogg\""), std::string::npos);
}

}  // namespace
}  // namespace ZE
