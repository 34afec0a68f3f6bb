// The scene description: property sets, node and object search, actions, merges.

#include <gtest/gtest.h>

#include <algorithm>

#include "Scenette/zeScenette.h"

namespace ZE {
namespace {

using S = zecScenette;
using E = zecScenetteEnums;

// The result is the text of the S::Exception that the call throws, or "no exception" when it
// returns normally, so one EXPECT_EQ covers both outcomes. An exception of another type is not
// caught here and fails the calling test.
std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const S::Exception& e) {
        return e.what();
    }
    return "no exception";
}

// Names come out in the set's own iteration order and are not sorted here, so a comparison with a
// literal list checks the order as well as the contents.
std::vector<std::string> names(const S::Properties& properties) {
    std::vector<std::string> out;
    for (const auto& property : properties.properties()) out.push_back(property.first);
    return out;
}

TEST(ScenetteModel, NewElementsHoldTheirPropertiesWithTheirDefaults) {
    S::Light light;
    EXPECT_EQ(names(light), (std::vector<std::string>{"attenuation", "diffuse", "power", "priority", "range", "shadow",
                                                      "specular", "type", "visible"}));
    EXPECT_EQ(light.property("attenuation").text(), "100000 1 0 0");
    EXPECT_EQ(light.property("range").text(), "30 40 1");
    EXPECT_EQ(light.type(), E::kPoint);
    EXPECT_TRUE(light.shadow());
    // A look-up through a non-const set adds a missing name with an empty value instead of
    // throwing, so this line changes light: it holds "mesh" from here on.
    EXPECT_EQ(thrownText([&] { light.property(std::string("mesh")).text(); }), "no exception");
    const S::Light& constLight = light;
    // The const look-up needs a second light, since "mesh" is now present in the first one and
    // would no longer throw.
    S::Light fresh;
    const S::Light& constFresh = fresh;
    EXPECT_EQ(thrownText([&] { constFresh.property("mesh"); }), "Invalid property 'mesh'");
    EXPECT_TRUE(constLight.property("mesh").empty()) << "the write look-up added an empty value";

    S::Entity entity;
    EXPECT_EQ(names(entity), (std::vector<std::string>{"aab", "blend", "customs", "mesh", "priority", "shadow",
                                                       "visible"}));
    // An entity's shadow takes an index, unlike the light's: 0 and 1 are valid and have different
    // defaults, and 2 is the first index refused.
    EXPECT_FALSE(entity.shadow(0));
    EXPECT_TRUE(entity.shadow(1));
    EXPECT_EQ(thrownText([&] { entity.shadow(2); }), "Out of bounds");
    EXPECT_EQ(entity.blend(), E::kAverage);
    S::Camera camera;
    // Compared as a float and not as text, because the text form keeps six significant digits and
    // would show 1.33333.
    EXPECT_EQ(camera.aspect(), 1.333333f);
    EXPECT_EQ(camera.property("clips").text(), "1 5000");
    S::Shadow shadow;
    EXPECT_EQ(shadow.property("size").text(), "1024 1");
    EXPECT_EQ(S::Particle().rate(), 1.0f);
    S::Node3D node;
    EXPECT_EQ(node.property("orientation").text(), "0 0 0 1");
    EXPECT_TRUE(S::Object().properties().empty());
}

// Properties added to a set take their place in name order; the containers it
// holds stay where they are, so a reference to one outlives the additions.
TEST(ScenetteModel, AddedPropertiesKeepNameOrderAndHeldContainersInPlace) {
    S::Node3D node;
    // Taken before the additions below, so that the address check can tell whether they moved the
    // container.
    S::Node3D::Node3DMap& children = node.children();
    children.emplace("child", S::Node3D());
    // Given out of order and spread over the set: "alpha" and "beta" land before "children",
    // "middle" between "children" and "objects", "zeta" after "visible".
    for (const char* name : {"zeta", "alpha", "middle", "beta"}) node.property(name) = std::string(name);
    EXPECT_EQ(names(node), (std::vector<std::string>{"alpha", "beta", "children", "middle", "objects", "orientation",
                                                     "position", "priority", "scale", "show_box", "visible", "zeta"}));
    EXPECT_EQ(&children, &node.children());
    EXPECT_EQ(node.children().count("child"), 1u);
    EXPECT_EQ(node.properties().find("middle")->second.text(), "middle");
    EXPECT_EQ(node.properties().find("absent"), node.properties().end());
    S::Node3D copy = node;
    EXPECT_EQ(names(copy), names(node));
    EXPECT_EQ(copy.children().count("child"), 1u);
}

// Names are ordered and matched byte by byte as std::string does: prefixes
// first, upper case before lower, bytes above 0x7f after ASCII, NUL included.
TEST(ScenetteModel, PropertyNamesOrderAndMatchAsStrings) {
    // The two names with a NUL need an explicit length. Built from the bare literal they would end
    // at the NUL, and both would become a second "a", which breaks the size check at the end.
    const std::vector<std::string> added = {"ab", "a", "", "abc", "B", "b", "\xC3\xA9t\xC3\xA9", "\x7F",
                                            std::string("a\0b", 3), std::string("a\0", 2), "aa", "longer_than_sixteen"};
    // The set has to start without properties, as the comparison with the sorted names and the
    // final size count only the added ones.
    S::Properties set(typeid(S::Object));
    for (const std::string& name : added) set.property(name) = "[" + name + "]";
    std::vector<std::string> sorted = added;
    // std::string compares its bytes as unsigned values, so 0xC3 sorts after 0x7F even where char
    // is signed. This gives the reference order for the set.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names(set), sorted);
    for (const std::string& name : added) {
        SCOPED_TRACE(name);
        const auto found = set.properties().find(name);
        ASSERT_NE(found, set.properties().end());
        EXPECT_EQ(found->first, name);
        // Each value carries its own name in brackets ("[ab]", and "[]" for the empty name), so a
        // look-up that lands on a neighbour shows up as a wrong value.
        EXPECT_EQ(set.property(name).cast<std::string>(), "[" + name + "]");
    }
    // The absent names must be looked up through a const reference: the non-const property() would
    // add them and never throw.
    const S::Properties& reader = set;
    // Near misses of names in the set: "abd" differs from "abc" in the last byte, "abcd" extends
    // it, "\xC3\xA9" is a prefix of a longer name, and the last one differs only in the case of
    // its final letter.
    for (const std::string& absent : {std::string("abd"), std::string("A"), std::string("abcd"), std::string("c"),
                                      std::string("a\0c", 3), std::string("\xC3\xA9"), std::string("longer_than_sixteeN")}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(reader.properties().find(absent), reader.properties().end());
        const std::string text = thrownText([&] { reader.property(absent); });
        // The message is a C string: a NUL ends it.
        if (absent.find('\0') == std::string::npos)
            EXPECT_EQ(text, "Invalid property '" + absent + "'");
        else
            EXPECT_EQ(text, "Invalid property '" + std::string(absent.c_str()));
    }
    // Shows that none of the failed look-ups left an entry behind.
    EXPECT_EQ(set.properties().size(), added.size());
}

TEST(ScenetteModel, ObjectsFiledByKindAndAssignedBySameKind) {
    S::Node3D node;
    S::Entity entity;
    entity.setMesh("crate.mesh");
    node.setObject("crate", entity);
    const S::Object& stored = node.objects().at("crate");
    EXPECT_EQ(stored.kind(), typeid(S::Entity));
    S::Entity back;
    // The static type of stored is only S::Object, so the match is decided at run time by its
    // kind: an Entity accepts it, and the Light below refuses it.
    back = stored;
    EXPECT_EQ(back.mesh(), "crate.mesh");
    S::Light light;
    EXPECT_EQ(thrownText([&] { light = stored; }), "Type mismatch");
    EXPECT_EQ(light.property("diffuse").text(), "1 1 1") << "a refused assignment changes nothing";

    // The object accessor of "visible" converts through the text; the node's is strict.
    node.property("visible") = std::string("false");
    EXPECT_EQ(thrownText([&] { node.visible(); }), "Bad type");
    S::Object& object = node.objects().at("crate");
    object.property("visible") = std::string("false");
    EXPECT_FALSE(object.visible());
    object.property("visible") = std::string("true");
    EXPECT_TRUE(object.visible());

    S::Node3D child;
    child.setPriority(4);
    node.setChild("c", child);
    child.setPriority(5);
    // A name already in use gets the later child, so priority 5 is read back and not 4.
    node.setChild("c", child);
    EXPECT_EQ(node.children().at("c").priority(), 5);
    // Removing an unknown name is no error and leaves the node as it is.
    node.removeChild("none");
    node.removeObject("crate");
    EXPECT_TRUE(node.objects().empty());
    node.clear();
    EXPECT_TRUE(node.children().empty());
    EXPECT_EQ(thrownText([&] { node.visible(); }), "Bad type") << "clear keeps the node's own properties";
}

// root: a { x { dup } }, b { dup2 }, dup (seen last at top level)
S makeTree() {
    S scene;
    S::Node3D x;
    S::Node3D inner;
    inner.setPriority(1);
    // The branch is built from the inside out, so that each node is complete before setChild hands
    // it to its parent.
    x.setChild("dup", inner);
    S::Node3D a;
    a.setChild("x", x);
    S::Light lamp;
    a.setObject("shared", lamp);
    scene.root.setChild("a", a);
    S::Node3D top;
    top.setPriority(2);
    scene.root.setChild("dup", top);
    // The same name as the light inside a, which makes kindOf choose between an object of the tree
    // and a track.
    scene.track("shared");
    scene.track("onlyTrack");
    // Naming an animation, a sound or a material on a non-const scene is enough to create its
    // entry.
    scene.animation("anim");
    scene.sound("sound");
    scene.material("material");
    return scene;
}

TEST(ScenetteModel, SearchIsDepthFirstInNameOrder) {
    const S scene = makeTree();
    // The priorities tell the two nodes apart. Going down a and then x reaches the one with 1
    // before the top-level one with 2; a breadth-first search would return 2.
    EXPECT_EQ(scene.findNode("dup").priority(), 1) << "branch a comes before the top-level dup";
    EXPECT_EQ(thrownText([&] { scene.findNode(""); }), "Invalid node name");
    EXPECT_EQ(thrownText([&] { scene.findNode("none"); }), "Invalid node name");
    EXPECT_TRUE(scene.hasNode("x"));
    EXPECT_TRUE(scene.hasObject("shared"));
    // A track is called "shared" too; the light in the node tree takes precedence.
    EXPECT_EQ(scene.kindOf("shared"), typeid(S::Light));
    EXPECT_EQ(scene.kindOf("x"), typeid(S::Node3D));
    EXPECT_EQ(scene.kindOf("onlyTrack"), typeid(S::Track));
    EXPECT_EQ(scene.kindOf("anim"), typeid(S::Animation));
    EXPECT_EQ(scene.kindOf("sound"), typeid(S::Sound));
    EXPECT_EQ(scene.kindOf("material"), typeid(S::Material));
    // An unknown name gives typeid(void) and no exception, unlike findNode.
    EXPECT_EQ(scene.kindOf("nothing"), typeid(void));
}

TEST(ScenetteModel, ActionsSortedByTimeWithNeighbouringDuplicatesCollapsed) {
    S scene;
    scene.addAction({2, "play", "a", ""});
    scene.addAction({1, "play", "a", ""});
    scene.addAction({1, "play", "a", ""});
    // Six actions go in and five stay: 0.5 "stop", 1 "", 1 "x", 1 "", 2 "". The equal pair added
    // one by one became one, and actions of the same time keep the order in which they were added,
    // which puts "x" between two equal ones.
    scene.addActions({{1, "play", "a", "x"}, {1, "play", "a", ""}, {0.5f, "stop", "b", ""}});
    ASSERT_EQ(scene.actions.size(), 5u);
    EXPECT_EQ(scene.actions[0].op, "stop");
    EXPECT_EQ(scene.actions[1].data, "");
    EXPECT_EQ(scene.actions[2].data, "x");
    EXPECT_EQ(scene.actions[3].data, "") << "separated by another action of the same time, it stays";
    EXPECT_EQ(scene.actions[4].time, 2);
    // Only the first equal action goes. The one after "x" stays, so the count falls from 5 to 4
    // and not to 3.
    scene.removeAction({1, "play", "a", ""});
    EXPECT_EQ(scene.actions.size(), 4u);
    EXPECT_EQ(scene.actions[1].data, "x");
    scene.setActions({});
    EXPECT_TRUE(scene.actions.empty());
}

TEST(ScenetteModel, ClearKeepsSettingsRootPropertiesAndInfo) {
    S scene = makeTree();
    scene.environment.setCamera("cam");
    scene.root.setPriority(3);
    scene.info.exporter = "e";
    // makeTree fills neither imports nor actions, so both get an entry here; otherwise their
    // emptiness checks below would hold even if clear skipped them.
    scene.imports.push_back(S::Import());
    scene.addAction({1, "a", "b", ""});
    scene.clear();
    EXPECT_TRUE(scene.root.children().empty());
    EXPECT_TRUE(scene.tracks.empty() && scene.animations.empty() && scene.sounds.empty() &&
                scene.materials.empty() && scene.imports.empty() && scene.actions.empty());
    EXPECT_EQ(scene.environment.camera(), "cam");
    EXPECT_EQ(scene.root.priority(), 3);
    EXPECT_EQ(scene.info.exporter, "e");
}

TEST(ScenetteModel, BindingParametersAreTypedOnReading) {
    S::Binding binding;
    // Parameters are stored as text. The type of the default passed to parameter() selects the
    // conversion, so "0.5" is read as a float because the default is 1.0f.
    binding.parameters["loop"] = std::string("true");
    binding.parameters["weight"] = std::string("0.5");
    binding.parameters["mode"] = std::string("relative");
    binding.parameters["bad"] = std::string("sideways");
    EXPECT_TRUE(binding.parameter("loop", false));
    EXPECT_EQ(binding.parameter("weight", 1.0f), 0.5f);
    EXPECT_EQ(binding.parameter("mode", S::Binding::Mode(E::kAbsolute)), E::kRelative);
    EXPECT_EQ(binding.parameter("absent", 7u), 7u);
    // The default stands in only for an absent name. A text that is present but is no mode word
    // throws.
    EXPECT_EQ(thrownText([&] { binding.parameter("bad", S::Binding::Mode(E::kAbsolute)); }),
              "Invalid binding mode");
    EXPECT_EQ(S::defaultAnimation().length, -1.0f);
}

}  // namespace
}  // namespace ZE
