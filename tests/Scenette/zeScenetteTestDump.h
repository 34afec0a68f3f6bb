/*
 * Turns a scene description into one string, so that two descriptions can be compared as text and
 * a mismatch shows the differing line. dumpScene writes the sections in a fixed order and passes
 * the root node to dumpNode, which calls itself for child nodes and indents each level by two more
 * spaces. Nodes, their objects and the environment and shadow sections share dumpProperties for
 * their name and value pairs. The helpers append to the stream dumpScene owns and return nothing,
 * so the order of calls is the order of the text.
 */
#pragma once
// A scene description as text, for comparing descriptions in the tests: every
// property and field by its text form, maps in name order.

#include <sstream>
#include <string>

#include "Coeur/Base/zeString.h"
#include "Scenette/zeScenette.h"

namespace ZE {
namespace test {

inline void dumpProperties(std::ostream& out, const zecScenette::Properties& properties) {
    for (const auto& property : properties.properties()) {
        // dumpNode walks these two itself with indentation; written here as well, they would
        // appear twice.
        if (property.first == "children" || property.first == "objects") continue;
        // The brackets keep an empty value visible as name=[] and mark where a value containing
        // spaces ends.
        out << ' ' << property.first << "=[" << property.second.text() << ']';
    }
}

// The caller has already written the start of the node's line, such as "root" or "node" and a
// name; the properties complete it. indent belongs to that line, so what the node holds is written
// two spaces deeper: with an empty indent objects start at two spaces, and those of a child node
// at four.
inline void dumpNode(std::ostream& out, const std::string& indent, const zecScenette::Node3D& node) {
    dumpProperties(out, node);
    out << '\n';
    for (const auto& object : node.objects()) {
        out << indent << "  object " << object.first << ' ' << object.second.kind().name();
        dumpProperties(out, object.second);
        out << '\n';
        // The comparison is with the exact type, so it also guarantees that the cast below meets
        // an entity's own list of customs.
        if (object.second.kind() == typeid(zecScenette::Entity)) {
            for (const auto& custom : object.second.property("customs").cast<zecScenette::Entity::CustomList>()) {
                out << indent << "    custom " << custom.sub << ' ' << custom.id << ' '
                    << zecScenette::Any(custom.value).text() << '\n';
            }
        }
    }
    for (const auto& child : node.children()) {
        out << indent << "  node " << child.first;
        dumpNode(out, indent + "  ", child.second);
    }
}

// Imports are left out unless asked for: their paths gain a folder on rereading.
inline std::string dumpScene(const zecScenette& scene, bool withImports = false) {
    std::ostringstream out;
    out << "environment";
    dumpProperties(out, scene.environment);
    out << "\nshadow";
    dumpProperties(out, scene.shadow);
    out << '\n';
    if (withImports) {
        for (const auto& entry : scene.imports) {
            // The stream takes narrow characters, so wide paths are converted to UTF-8 first.
            out << "import " << wideToUtf8(entry.scene) << " prefix=" << entry.prefix << " node=" << entry.node
                << " pose=" << zecScenette::Any(entry.pose.position).text() << '/'
                << zecScenette::Any(entry.pose.orientation).text() << '/' << zecScenette::Any(entry.pose.scale).text()
                << '\n';
        }
    }
    for (const auto& animation : scene.animations) {
        out << "animation " << animation.first << " loop=" << animation.second.loop
            << " length=" << animation.second.length << " priority=" << animation.second.priority << '\n';
        for (const auto& binding : animation.second.bindings) {
            out << "  bind " << binding.target << ' ' << binding.attribute << ' ' << binding.track;
            for (const auto& parameter : binding.parameters) {
                out << ' ' << parameter.first << "=[" << parameter.second.text() << ']';
            }
            out << '\n';
        }
    }
    for (const auto& track : scene.tracks) {
        out << "track " << track.first;
        for (const auto& key : track.second.keys) out << ' ' << key.first << "=[" << key.second.text() << ']';
        out << '\n';
    }
    out << "root";
    dumpNode(out, "", scene.root);
    for (const auto& action : scene.actions) {
        out << "action " << action.time << ' ' << action.op << ' ' << action.target << ' ' << action.data << '\n';
    }
    for (const auto& sound : scene.sounds) out << "sound " << sound.first << ' ' << wideToUtf8(sound.second.file) << '\n';
    for (const auto& material : scene.materials) {
        out << "material " << material.first << ' ' << material.second.materialTemplate << '\n';
    }
    return out.str();
}

}  // namespace test
}  // namespace ZE
