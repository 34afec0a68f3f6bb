// Version "0.1" scene files: rewritten into a version "0.2" document, which the
// version "0.2" rules then read.

#include <tinyxml.h>

#include <sstream>

#include "Scenette/zeScenetteFile.h"

namespace ZE {

using S = zecScenette;

namespace {

// The attributes a "0.1" element always carries: one that is missing makes the
// file invalid.
const char* required(const TiXmlElement& element, const char* name) {
    const char* value = element.Attribute(name);
    if (!value) throw S::Exception(std::string("Scene missing attribute '") + name + "'");
    return value;
}

TiXmlElement* add(TiXmlNode& parent, const char* name) {
    return parent.LinkEndChild(new TiXmlElement(name))->ToElement();
}

// Bindings name the attribute they drive, so these names must follow the ones convertPose gives
// the nodes: "translation" drives "position" and "rotation" drives "orientation". Other names,
// such as "scale", pass unchanged.
std::string renamedAttribute(const std::string& name) {
    if (name == "translation") return "position";
    if (name == "rotation") return "orientation";
    return name;
}

// N numbers under the vector rule, written again in the standard notation.
template <int N>
std::string floats(const std::string& joined) {
    std::istringstream in(joined);
    S::Vector<float, N> value{};
    zenScenetteText::read(in, value);
    std::ostringstream out;
    zenScenetteText::write(out, value);
    return out.str();
}

// The "0.2" value text of a key of the track's type; false for no value.
bool keyValue(const TiXmlElement& key, const std::string& type, std::string& value) {
    static const char* const kFloatNames[] = {"f1", "f2", "f3", "f4"};
    if (type == "float") {
        value = floats<1>(required(key, "f"));
        return true;
    }
    // Stays 0 for types that are not vectors, which sends them on to the single-attribute cases
    // below.
    int count = 0;
    if (type == "float2") count = 2;
    else if (type == "float3") count = 3;
    else if (type == "float4") count = 4;
    if (count) {
        std::string joined;
        // A blank goes before every number but the first: f1="0", f2="1", f3="2" become "0 1 2". A
        // vector with any component missing throws.
        for (int i = 0; i < count; ++i) joined += std::string(i ? " " : "") + required(key, kFloatNames[i]);
        // The size is a template argument and must be known at compile time, so the run-time count
        // is spelled out as branches.
        if (count == 2) value = floats<2>(joined);
        else if (count == 3) value = floats<3>(joined);
        else value = floats<4>(joined);
        return true;
    }
    const char* name = type == "bool" ? "b" : type == "int" ? "i" : type == "string" ? "s" : nullptr;
    // An unknown track type is no error: the key keeps its time but gets no value, and the reader
    // stores an empty S::Any for it.
    if (!name) return false;
    value = required(key, name);
    return true;
}

void convertAnimations(const TiXmlElement& old, TiXmlElement& root) {
    TiXmlElement* animations = add(root, "animations");
    for (const TiXmlElement* a = old.FirstChildElement("animation"); a; a = a->NextSiblingElement("animation")) {
        TiXmlElement* animation = add(*animations, "animation");
        animation->SetAttribute("name", required(*a, "name"));
        for (const TiXmlElement* b = a->FirstChildElement("bind"); b; b = b->NextSiblingElement("bind")) {
            TiXmlElement* bind = add(*animation, "bind");
            bind->SetAttribute("target", required(*b, "animable"));
            bind->SetAttribute("attribute", renamedAttribute(required(*b, "attribute")));
            bind->SetAttribute("track", required(*b, "track"));
            // Only the mode is carried over, and only if present; the other parameters come from
            // defaultSceneBinding when the converted document is read.
            if (const char* mode = b->Attribute("mode")) bind->SetAttribute("mode", mode);
        }
    }
}

void convertTracks(const TiXmlElement& old, TiXmlElement& root) {
    TiXmlElement* tracks = add(root, "tracks");
    for (const TiXmlElement* t = old.FirstChildElement("track"); t; t = t->NextSiblingElement("track")) {
        TiXmlElement* track = add(*tracks, "track");
        track->SetAttribute("name", required(*t, "name"));
        // In "0.1" the type belongs to the track and decides which attributes each key must have.
        // It is not copied, since the converted keys hold their value as plain text.
        const std::string type = required(*t, "type");
        for (const TiXmlElement* k = t->FirstChildElement("key"); k; k = k->NextSiblingElement("key")) {
            TiXmlElement* key = add(*track, "key");
            key->SetAttribute("time", floats<1>(required(*k, "time")));
            std::string value;
            if (keyValue(*k, type, value)) key->SetAttribute("value", value);
        }
    }
}

// The texts of the pose child's attributes joined with blanks, as written.
void convertPose(const TiXmlElement& pose, const char* child, const char* const* names, int count,
                 TiXmlElement& node) {
    const TiXmlElement* element = pose.FirstChildElement(child);
    // Without this child the node gets no such attribute and keeps its default. The child's name
    // doubles as the attribute name: a "position" element with x="1" y="2" z="3" becomes
    // position="1 2 3".
    if (!element) return;
    std::string joined;
    for (int i = 0; i < count; ++i) joined += std::string(i ? " " : "") + required(*element, names[i]);
    node.SetAttribute(child, joined);
}

// Splits one "0.1" list, in which objects and nodes stand side by side, into an "objects" and a
// "nodes" element of the counterpart. It recurses for each node. The call at depth 1 makes the
// top-level nodes, so the limit allows the same 256 levels as the reader.
void convertContainer(const TiXmlElement& old, TiXmlElement& counterpart, int depth) {
    const TiXmlElement* list = old.FirstChildElement("nodes");
    if (!list) return;
    if (depth > 256) throw S::Exception("Scene nodes too deep");
    TiXmlElement objects("objects");
    for (const TiXmlElement* e = list->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string kind = e->Value();
        // This pass takes objects only; "node" elements are left to the second loop, and anything
        // else is dropped.
        if (kind != "entity" && kind != "light" && kind != "particle") continue;
        TiXmlElement* object = add(objects, kind.c_str());
        object->SetAttribute("name", required(*e, "name"));
        if (kind == "entity") object->SetAttribute("mesh", required(*e, "mesh"));
        if (kind == "particle") object->SetAttribute("template", required(*e, "template"));
    }
    if (objects.FirstChild()) counterpart.InsertEndChild(objects);

    static const char* const kXyz[] = {"x", "y", "z"};
    static const char* const kXyzw[] = {"x", "y", "z", "w"};
    TiXmlElement nodes("nodes");
    for (const TiXmlElement* n = list->FirstChildElement("node"); n; n = n->NextSiblingElement("node")) {
        TiXmlElement* node = add(nodes, "node");
        node->SetAttribute("name", required(*n, "name"));
        node->SetAttribute("visible", required(*n, "visible"));
        if (const TiXmlElement* pose = n->FirstChildElement("pose")) {
            convertPose(*pose, "position", kXyz, 3, *node);
            convertPose(*pose, "scale", kXyz, 3, *node);
            convertPose(*pose, "orientation", kXyzw, 4, *node);
        }
        // Must run before the insertion below: InsertEndChild copies the list, so whatever is
        // added to this node afterwards would be missing from the result.
        convertContainer(*n, *node, depth + 1);
    }
    if (nodes.FirstChild()) counterpart.InsertEndChild(nodes);
}

}  // namespace

void convertScene01(const TiXmlElement& root, S& scene, const std::string& prefix) {
    TiXmlDocument document;
    TiXmlElement* converted = add(document, "scene");
    converted->SetAttribute("version", "0.2");
    if (const TiXmlElement* animations = root.FirstChildElement("animations")) {
        convertAnimations(*animations, *converted);
    }
    if (const TiXmlElement* tracks = root.FirstChildElement("tracks")) convertTracks(*tracks, *converted);
    convertContainer(root, *converted, 1);
    // Folder, origin and identity matter only for imports, and the converted document has none, so
    // they stay empty. The temporaries live until this call ends, long enough for the references
    // the Reader keeps, and the local document keeps the converted tree alive meanwhile.
    readSceneDocument(*converted, scene, prefix, S::Pose(), std::wstring(), {}, std::wstring());
}

}  // namespace ZE
