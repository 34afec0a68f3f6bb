// Scene files of version 0.2: reading, writing with every flag combination, the
// written file checked by python's XML parser, and the reader's failures.

#include <gtest/gtest.h>

#include <map>

#include "Scenette/zeScenetteFile.h"
#include "Scenette/zeScenettePath.h"
#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"
#include "tests/Scenette/zeScenetteTestDump.h"

namespace ZE {
namespace {

using S = zecScenette;
using test::ScopedTempDir;

// Most tests here read this one document, and the counts and values they expect are tied to it, so
// an element added to full.xml changes the totals in the python test too.
const std::string kFull = test::fixturesDir() + "/scenette/full.xml";

// Copies each char into one wchar_t without decoding, so it fits ASCII paths only: a letter of two
// UTF-8 bytes would come out as two wide characters.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Reads into a new scene each time, so tests share no state. An S::Exception passes through to the
// caller, which thrownText() relies on.
S readFile(const std::string& path, const std::string& prefix = "", const S::Pose& pose = S::Pose()) {
    S scene;
    readScene(wide(path), scene, true, prefix, pose);
    return scene;
}

// Turns the outcome of a call into a string, so that a call which wrongly succeeds fails the
// comparison like one with the wrong text. Only S::Exception is caught; another type leaves the
// helper and fails the test.
std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const S::Exception& e) {
        return e.what();
    }
    return "no exception";
}

// Each call writes the same bad.xml again, so a document has to be read before the next one is
// stored, as happens here.
std::string readFailure(const ScopedTempDir& dir, const std::string& document) {
    test::writeWholeFile(dir.file("bad.xml"), document);
    return thrownText([&] { readFile(dir.file("bad.xml")); });
}

// Runs the checking script on the file and collects its name=value lines. A failed run is only an
// EXPECT, so the map may come back empty and the caller's comparisons then fail as well.
std::map<std::string, std::string> pythonCheck(const std::string& path) {
    const test::CommandResult result = test::runCommand(
        "/usr/bin/python3 " + test::shellQuote(test::toolsDir() + "/scene_file_check.py") + " " + test::shellQuote(path));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::map<std::string, std::string> values;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        // The split is at the first equal sign, so a value may contain more of them:
        // "count.node=3" becomes "count.node" and "3". Lines without one are skipped, and a
        // repeated name keeps its last value.
        const size_t equal = line.find('=');
        if (equal != std::string::npos) values[line.substr(0, equal)] = line.substr(equal + 1);
    }
    return values;
}

TEST(ScenetteFile, ReadsEveryElementOfTheFullFixture) {
    const S scene = readFile(kFull);
    EXPECT_EQ(scene.environment.property("background").text(), "1 0.5 0");
    EXPECT_EQ(scene.shadow.technique(), S::Shadow::Technique(zecScenetteEnums::kTextureModulative));
    EXPECT_EQ(scene.shadow.property("size").text(), "2048 3");
    EXPECT_TRUE(scene.shadow.self());
    ASSERT_EQ(scene.imports.size(), 2u);
    // The expected path carries the folder of full.xml: readScene() itself completes import paths,
    // before any import is resolved.
    EXPECT_EQ(scene.imports[0].scene, wide(test::fixturesDir() + "/scenette/part.xml"));
    EXPECT_EQ(S::Any(scene.imports[0].pose.position).text(), "1 2 3");
    EXPECT_EQ(scene.imports[0].node, "holder");
    EXPECT_EQ(scene.imports[1].prefix, "");
    EXPECT_TRUE(scene.imports[1].pose.isIdentity());

    const S::Animation& spin = scene.animations.at("spin");
    EXPECT_TRUE(spin.loop);
    EXPECT_EQ(spin.length, 4.5f);
    EXPECT_EQ(spin.priority, 2);
    ASSERT_EQ(spin.bindings.size(), 2u);
    EXPECT_EQ(spin.bindings[0].parameters.at("interpolation").cast<std::string>(), "spline");
    // The 0.0f passed in differs from the expected 0.5, so the check can pass only with the value
    // from the file.
    EXPECT_EQ(spin.bindings[0].parameter("weight", 0.0f), 0.5f);
    EXPECT_EQ(spin.bindings[0].parameters.at("mode").text(), "absolute");
    EXPECT_EQ(spin.bindings[1].parameters.at("mode").cast<std::string>(), "relative");
    EXPECT_EQ(scene.animations.at("empty").bindings.size(), 0u);

    const S::Track& turn = scene.tracks.at("turn");
    ASSERT_EQ(turn.keys.size(), 3u);
    // Keys are found by exact float comparison, which works because 1.5 has an exact binary form.
    // A time such as 0.1 needs the same float value on both sides.
    EXPECT_EQ(turn.keys.at(1.5f).cast<std::string>(), "0 0.707107 0 0.707107");

    const S::Node3D& holder = scene.findNode("holder");
    EXPECT_FALSE(holder.visible());
    EXPECT_TRUE(holder.showBox());
    EXPECT_EQ(holder.priority(), 3);
    ASSERT_EQ(holder.objects().size(), 3u);
    // objects() holds values whose type shows only through kind(), so the crate is assigned to an
    // S::Entity before its own accessors can be used.
    S::Entity crate;
    crate = holder.objects().at("crate");
    EXPECT_EQ(crate.mesh(), "crate.mesh");
    EXPECT_EQ(S::Any(crate.aab()).text(), "-1 -1 -1 1 1 1");
    EXPECT_TRUE(crate.shadow(0));
    EXPECT_FALSE(crate.shadow(1));
    ASSERT_EQ(crate.customs().size(), 2u);
    EXPECT_EQ(crate.customs()[0].id, 2);
    EXPECT_EQ(crate.customs()[1].sub, "");
    EXPECT_EQ(S::Any(crate.customs()[1].value).text(), "0.5 0.5 0 0");
    S::Light lamp;
    lamp = holder.objects().at("lamp");
    EXPECT_EQ(lamp.type(), S::Light::Type(zecScenetteEnums::kSpot));
    EXPECT_FALSE(lamp.shadow());
    EXPECT_EQ(lamp.power(), 2.5f);
    EXPECT_EQ(holder.objects().at("eye").kind(), typeid(S::Camera));
    EXPECT_EQ(holder.children().size(), 2u);
    EXPECT_EQ(scene.findNode("child").objects().at("smoke").kind(), typeid(S::Particle));

    ASSERT_EQ(scene.actions.size(), 2u);
    EXPECT_EQ(scene.actions[0].op, "show");
    EXPECT_EQ(scene.actions[1].data, "from start");
    EXPECT_EQ(scene.sounds.at("hum").file, L"sounds/hum.ogg");
    EXPECT_EQ(scene.materials.at("rusty").materialTemplate, "Crate/Base");
}

TEST(ScenetteFile, EveryFlagCombinationReadsBackToTheSameDescription) {
    ScopedTempDir dir;
    S original = readFile(kFull);
    original.animations.erase("empty");  // no bindings: never written
    // Taken after the erase, because the writer leaves out an animation without bindings and a
    // reread scene could not match otherwise.
    const std::string expected = test::dumpScene(original);
    // The flags are four independent bits, and 0 to 15 covers their combinations. Bit 1 writes
    // default values out, 2 uses the short k element for keys, 4 wraps child nodes in a nodes
    // element and 8 wraps objects in an objects element. So flags 5 gives written defaults and
    // wrapped children, with long keys and bare objects.
    for (unsigned int flags = 0; flags < 16; ++flags) {
        const std::string path = dir.file("written" + std::to_string(flags) + ".xml");
        writeScene(wide(path), original, "0.2", flags);
        const S reread = readFile(path);
        // The dump can match although the path and node of the first import differ after
        // rereading, so its short form does not cover them. The checks below compare them one by
        // one.
        EXPECT_EQ(test::dumpScene(reread), expected) << "flags " << flags;
        ASSERT_EQ(reread.imports.size(), 2u);
        // The original path was already completed when it was read and is written in that form.
        // The reader then puts the folder of the new file in front of it, so the expected path is
        // both parts joined.
        EXPECT_EQ(reread.imports[0].scene, wide(dir.path() + "/") + original.imports[0].scene);
        EXPECT_EQ(reread.imports[0].prefix, "p_");
        EXPECT_EQ(reread.imports[0].node, "") << "an import's node is not written";

        const std::string written = test::readWholeFile(path);
        // The search starts at the holder node because the scene's own nodes element stands before
        // it in every written file. Without that start the check would succeed whatever bit 4
        // says.
        EXPECT_EQ(written.find("<nodes>", written.find("name=\"holder\"")) != std::string::npos, (flags & 4) != 0);
        EXPECT_EQ(written.find("<objects>") != std::string::npos, (flags & 8) != 0);
        EXPECT_EQ(written.find("<k ") != std::string::npos, (flags & 2) != 0);
        EXPECT_EQ(written.find("<key ") != std::string::npos, (flags & 2) == 0);
        // The second import has an empty prefix, so this attribute can show up only when default
        // values are written.
        EXPECT_EQ(written.find("prefix=\"\"") != std::string::npos, (flags & 1) != 0);
        EXPECT_EQ(written.find("show_box=\"false\"") != std::string::npos, (flags & 1) != 0);
    }
}

TEST(ScenetteFile, PythonReadsTheWrittenFileWithItsCountsLineEndsAndIndentation) {
    ScopedTempDir dir;
    S scene = readFile(kFull);
    scene.info.exporter = "tests";
    scene.info.source = L"made.blend";
    // No bits and all bits are the two extremes. Both rounds write the same out.xml, so the second
    // also replaces an existing file.
    for (unsigned int flags : {0u, 15u}) {
        const std::string path = dir.file("out.xml");
        writeScene(wide(path), scene, "0.1", flags);
        // The map is not const because operator[] adds missing names with an empty value. A count
        // the script did not print therefore compares as "" instead of ending the test.
        std::map<std::string, std::string> found = pythonCheck(path);
        EXPECT_EQ(found["version"], "0.2") << "the version argument selects no other format";
        EXPECT_EQ(found["crlf"], "yes");
        EXPECT_EQ(found["indent"], "yes");
        EXPECT_EQ(found["declaration"], "no");
        EXPECT_EQ(found["count.info"], "1");
        EXPECT_EQ(found["count.import"], "2");
        EXPECT_EQ(found["count.animation"], "2") << "the animation without bindings is left out";
        // The two binds of spin and one of the other written animation.
        EXPECT_EQ(found["count.bind"], "3");
        EXPECT_EQ(found["count.track"], "2");
        // The element name depends on bit 2, the total does not: turn has three keys and the other
        // track two.
        EXPECT_EQ(found[flags & 2 ? "count.k" : "count.key"], "5");
        EXPECT_EQ(found["count.node"], "3");
        EXPECT_EQ(found["count.entity"], "1");
        EXPECT_EQ(found["count.light"], "1");
        EXPECT_EQ(found["count.particle"], "1");
        EXPECT_EQ(found["count.camera"], "1");
        EXPECT_EQ(found["count.custom"], "2");
        EXPECT_EQ(found["count.action"], "2");
        EXPECT_EQ(found["count.sound"], "1");
        EXPECT_EQ(found["count.material"], "1");
        // The scene's own nodes element is there in both rounds. Bit 4 adds one more for holder,
        // the only node with children.
        EXPECT_EQ(found["count.nodes"], flags & 4 ? "2" : "1");
        // Two nodes carry objects, holder and child, so bit 8 gives two wrappers. Without it the
        // script reports no such element and the lookup yields an empty string.
        EXPECT_EQ(found["count.objects"], flags & 8 ? "2" : "");
    }
}

TEST(ScenetteFile, FailuresGiveTheirTexts) {
    ScopedTempDir dir;
    const std::string full = test::readWholeFile(kFull);
    // The document is a std::string because one case is cut out of the fixture at run time.
    struct Case {
        std::string document;
        const char* text;
    };
    // The first case is well-formed XML, but a root with another name, even only in its case,
    // counts as a parse failure. A missing version is treated like an unknown one. The two bind
    // cases leave their animation unnamed and still expect the bind's own attribute to be
    // reported, so a missing animation name must not be refused earlier.
    const Case cases[] = {
        {"<Scene version=\"0.2\"/>", "Scene parse failure"},
        {"", "Scene parse failure"},
        {"not xml at all", "Scene parse failure"},
        {full.substr(0, full.size() / 2), "Scene parse failure"},
        {"<scene version=\"0.2\"><nodes><node name=\"a\"></nodes></scene>", "Scene parse failure"},
        {"<scene version=\"0.3\"/>", "Scene bad version"},
        {"<scene/>", "Scene bad version"},
        {"<scene version=\"0.2\"><settings><shadow technique=\"texture\"/></settings></scene>",
         "Invalid shadow technique"},
        {"<scene version=\"0.2\"><settings><shadow setup=\"Focus\"/></settings></scene>",
         "Invalid shadow camera setup"},
        {"<scene version=\"0.2\"><nodes><node><light type=\"area\"/></node></nodes></scene>", "Invalid light type"},
        {"<scene version=\"0.2\"><nodes><node><entity blend=\"sum\"/></node></nodes></scene>",
         "Invalid animation mode"},
        {"<scene version=\"0.2\"><nodes><node><camera projection=\"fish\"/></node></nodes></scene>",
         "Invalid camera projection type"},
        {"<scene version=\"0.2\"><imports><import prefix=\"a\"/></imports></scene>", "Scene missing attribute 'scene'"},
        {"<scene version=\"0.2\"><animations><animation><bind track=\"t\"/></animation></animations></scene>",
         "Scene missing attribute 'attribute'"},
        {"<scene version=\"0.2\"><animations><animation><bind attribute=\"a\"/></animation></animations></scene>",
         "Scene missing attribute 'track'"},
        {"<scene version=\"0.2\"><tracks><track><key time=\"1\"/></track></tracks></scene>",
         "Scene missing attribute 'name'"},
        {"<scene version=\"0.2\"><sounds><sound name=\"s\"/></sounds></scene>", "Scene missing attribute 'file'"},
        {"<scene version=\"0.2\"><materials><material name=\"m\"/></materials></scene>",
         "Scene missing attribute 'template'"},
        {"<scene version=\"0.2\"><scenario><action target=\"x\"/></scenario></scene>", "Scene missing attribute 'op'"},
        {"<scene version=\"0.2\"><scenario><action op=\"x\"/></scenario></scene>", "Scene missing attribute 'target'"},
    };
    for (const Case& c : cases) EXPECT_EQ(readFailure(dir, c.document), c.text) << c.document;

    // Opening and closing tags balance, so this document is well-formed and only the nesting depth
    // of 300 can make the reader refuse it.
    std::string deep = "<scene version=\"0.2\"><nodes>";
    for (int i = 0; i < 300; ++i) deep += "<node>";
    for (int i = 0; i < 300; ++i) deep += "</node>";
    EXPECT_EQ(readFailure(dir, deep + "</nodes></scene>"), "Scene nodes too deep");
    // A file that does not exist has its own text, unlike the empty file in the table, which is
    // opened and then fails to parse.
    EXPECT_EQ(thrownText([&] { readFile(dir.file("missing.xml")); }), "Scene read failure");
}

TEST(ScenetteFile, AFailedReadKeepsWhatWasThereOrClearsWhenAsked) {
    ScopedTempDir dir;
    S scene = readFile(kFull);
    const std::string before = test::dumpScene(scene, true);
    const std::string full = test::readWholeFile(kFull);
    // Cutting just before the last closing tag leaves every element inside complete. A reader that
    // took over elements while parsing would already have changed the scene by the time it met the
    // error.
    test::writeWholeFile(dir.file("cut.xml"), full.substr(0, full.rfind("</scene>")));
    EXPECT_EQ(thrownText([&] { readScene(dir.wfile("cut.xml"), scene, true, "", S::Pose()); }), "Scene parse failure");
    EXPECT_EQ(test::dumpScene(scene, true), before) << "nothing of a damaged file is taken";

    // This file parses, so reading gets further than with cut.xml: the scene is cleared as asked,
    // and only then does the version stop it. The order is parse, clear, check the version, take
    // over the content.
    test::writeWholeFile(dir.file("v3.xml"), "<scene version=\"0.3\"><nodes><node name=\"n\"/></nodes></scene>");
    EXPECT_EQ(thrownText([&] { readScene(dir.wfile("v3.xml"), scene, true, "", S::Pose()); }), "Scene bad version");
    // Shows two things at once: the old nodes are gone, and node n of the refused file was not
    // added.
    EXPECT_TRUE(scene.root.children().empty());
    EXPECT_TRUE(scene.tracks.empty());
    EXPECT_EQ(scene.environment.camera(), "eye") << "clear keeps the settings";
}

TEST(ScenetteFile, MergingRulesOfTheReader) {
    ScopedTempDir dir;
    // Names and key times are repeated on purpose. The second track t and the second node n are
    // merged into the first of their name, while the second entity e replaces the first entirely.
    test::writeWholeFile(dir.file("merge.xml"), R"(<scene version="0.2">
    <settings><environment ambient="1 0.5" unknown="x"/></settings>
    <animations>
        <animation name="a"><bind attribute="position" track="t" mode="relative" weight="1"/></animation>
        <animation name="nobind" loop="true"/>
    </animations>
    <tracks>
        <track name="t"><key time="1" value="key1"/><k t="1" v="k1"/><key time="2" value="first"/></track>
        <track name="t"><key time="2" value="second"/><key time="3"/><key time="x" value="zero"/></track>
    </tracks>
    <nodes>
        <node name="n" priority="1"><entity name="e" mesh="a.mesh" priority="4"/><entity name="e" visible="false"/></node>
        <node name="n" visible="false"><node name="c"/></node>
        <node/><node/>
    </nodes>
</scene>)");
    S scene = readFile(dir.file("merge.xml"));
    // The file gives two numbers for a value of three, and the missing last one becomes 0.
    EXPECT_EQ(scene.environment.property("ambient").text(), "1 0.5 0");
    EXPECT_TRUE(scene.environment.property("unknown").empty());
    const S::Track& t = scene.tracks.at("t");
    EXPECT_EQ(t.keys.at(1).text(), "k1") << "short keys are read first";
    // The first value for a time stays: the second track t also has a key at 2, but its "second"
    // is dropped. The same rule lets k1 win over key1 at time 1, since the k elements come first.
    EXPECT_EQ(t.keys.at(2).text(), "first");
    // A key without a value still makes an entry, so at() finds it here and the entry is empty.
    EXPECT_TRUE(t.keys.at(3).empty());
    // The time "x" is no number and counts as 0.
    EXPECT_EQ(t.keys.at(0).text(), "zero");
    const S::Node3D& n = scene.root.children().at("n");
    // The second node n sets visible but no priority, so the 1 from the first one has to survive
    // the merge.
    EXPECT_EQ(n.priority(), 1);
    EXPECT_FALSE(n.visible());
    EXPECT_EQ(n.children().count("c"), 1u);
    S::Entity e;
    e = n.objects().at("e");
    EXPECT_EQ(e.mesh(), "") << "the second entity of the name replaced the first";
    EXPECT_EQ(e.priority(), 0);
    // Node n and the two unnamed nodes, each of which gets a generated name of its own instead of
    // being merged with the other.
    ASSERT_EQ(scene.root.children().size(), 3u);
    // Names are sorted, and "&" comes before "n", so the first child is one of the unnamed nodes.
    const std::string generated = scene.root.children().begin()->first;
    // With position 0, rfind() can match only at the start, which makes it a test for a leading
    // text.
    EXPECT_EQ(generated.rfind("&ZE/Scenette/", 0), 0u);
    // The fixed text "&ZE/Scenette/" has 13 characters, and 8 generated ones follow it.
    EXPECT_EQ(generated.size(), 13u + 8u);

    writeScene(dir.wfile("out.xml"), scene, "0.2", 0);
    const std::string written = test::readWholeFile(dir.file("out.xml"));
    EXPECT_NE(written.find("unknown=\"\""), std::string::npos);
    EXPECT_NE(written.find("mode=\"relative\""), std::string::npos);
    // The input gave this bind a weight of 1, which flags 0 leaves out, while the relative mode is
    // kept.
    EXPECT_EQ(written.find("weight="), std::string::npos);
    EXPECT_EQ(written.find("nobind"), std::string::npos);
    // In an XML attribute "&" must be written as "&amp;", so the escaped form is the one to search
    // for.
    EXPECT_EQ(written.find("&amp;ZE"), std::string::npos) << "generated names are not written";
    const S reread = readFile(dir.file("out.xml"));
    EXPECT_EQ(reread.root.children().size(), 3u) << "unnamed nodes get new names";
    EXPECT_EQ(reread.animations.count("nobind"), 0u);

    S prefixed = readFile(dir.file("merge.xml"), "p_");
    EXPECT_EQ(prefixed.root.children().count("p_n"), 1u);
    EXPECT_EQ(prefixed.root.children().begin()->first.rfind("p_&ZE/Scenette/", 0), 0u);
    EXPECT_EQ(prefixed.animations.at("p_a").bindings[0].track, "t") << "binds keep their names";
    writeScene(dir.wfile("prefixed.xml"), prefixed, "0.2", 0);
    // Erased only after writing, so the writer itself had to leave it out. Here it just brings the
    // expected dump in line.
    prefixed.animations.erase("p_nobind");
    // With p_ in front, the names no longer begin with the generated text, so they are written
    // like ordinary names. New names on rereading would make the dumps differ.
    EXPECT_EQ(test::dumpScene(readFile(dir.file("prefixed.xml"))), test::dumpScene(prefixed))
        << "prefixed generated names are public and written";
}

TEST(ScenetteFile, WritingReplacesTheFileOnlyWhenWhole) {
    ScopedTempDir dir;
    const S scene = readFile(kFull);
    // The writer does not create a missing folder.
    EXPECT_EQ(thrownText([&] { writeScene(dir.wfile("missing/out.xml"), scene, "0.2", 0); }), "Scene write failure");
    test::writeWholeFile(dir.file("old.xml"), "old");
    writeScene(dir.wfile("old.xml"), scene, "0.2", 0);
    // The scene is const, so a copy is made to drop the animation that the writer leaves out.
    EXPECT_EQ(test::dumpScene(readFile(dir.file("old.xml"))), test::dumpScene([&] {
                  S copy = scene;
                  copy.animations.erase("empty");
                  return copy;
              }()));
    // A folder takes the place of the target file, so the output cannot be put there. The last
    // check makes sure that the failed write has not removed it.
    ASSERT_EQ(0, std::system(("mkdir " + test::shellQuote(dir.file("folder.xml"))).c_str()));
    EXPECT_EQ(thrownText([&] { writeScene(dir.wfile("folder.xml"), scene, "0.2", 0); }), "Scene write failure");
    EXPECT_EQ(pathKind(dir.wfile("folder.xml")), ZE_PATH_FOLDER);
}

TEST(ScenetteFile, ReadsFromZipArchivesAndPackedFiles) {
    ScopedTempDir dir;
    const std::string zip = dir.file("scenes.zip");
    const test::CommandResult made = test::runCommand(
        "/usr/bin/python3 " + test::shellQuote(test::toolsDir() + "/make_zip.py") + " " + test::shellQuote(zip) +
        " level/full.xml=" + test::shellQuote(kFull));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The archive is addressed like a folder, with the entry's path following its file name.
    const S fromZip = readFile(zip + "/level/full.xml");
    EXPECT_EQ(test::dumpScene(fromZip), test::dumpScene(readFile(kFull)));
    EXPECT_EQ(fromZip.imports[0].scene, wide(zip + "/level/part.xml")) << "imports are relative to the archive folder";

    const std::string packed = dir.file("packed.xml");
    const test::CommandResult grip = test::runCommand(
        "/usr/bin/python3 " + test::shellQuote(test::toolsDir() + "/lzma_grip.py") +
        " pack --filter 0 --marker 894b7647720d0a1a " + test::shellQuote(kFull) + " " + test::shellQuote(packed));
    ASSERT_EQ(grip.exitCode, 0) << grip.output;
    // Guards the next check: if the tool had merely copied the file, reading it would prove
    // nothing about packed input.
    ASSERT_NE(test::readWholeFile(packed), test::readWholeFile(kFull));
    // The name still ends in .xml and the call is the usual one, so the reader has to recognise
    // the packed form from the content.
    EXPECT_EQ(test::dumpScene(readFile(packed)), test::dumpScene(readFile(kFull)));
}

}  // namespace
}  // namespace ZE
