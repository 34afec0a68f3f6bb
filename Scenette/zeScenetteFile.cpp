/*
 * Turns XML scene documents into a zecScenette and back. A read starts with an empty origin list,
 * loads and parses the bytes, then sends the root by its version attribute either through
 * convertScene01 or straight to readSceneDocument; both paths end in a Reader, which fills the
 * scene section by section. Writer goes the other way: it builds a TinyXML tree in memory and
 * prints it to a string, which writeScene stores. Both directions share defaultSceneBinding, so a
 * bind parameter the writer drops as equal to its default comes back on the next read. Reader
 * needs its m_identity set before read, because the imports it lists carry that value.
 */
#include "Scenette/zeScenetteFile.h"

#include <tinyxml.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeXmlText.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/System/zeFile.h"
#include "Scenette/zeScenettePath.h"

namespace ZE {

using S = zecScenette;

namespace {

// Deeper node trees are refused, so that reading never runs out of stack.
constexpr int kMaxNodeDepth = 256;

// Handed to makeSceneUniqueName for elements that carry no name and for the extra node that holds
// a pose.
const char* const kGeneratedPrefix = "&ZE/Scenette/";

std::wstring toWide(const std::string& text) { return utf8OrLatin1ToWide(text); }

std::string toNarrow(const std::wstring& text) {
    std::string out;
    encodeUtf8(text, out);
    return out;
}

// Only absence throws: an attribute that is present but empty passes. The returned pointer belongs
// to the element, so it must not outlive the document.
const char* requiredAttribute(const TiXmlElement& element, const char* name) {
    const char* value = element.Attribute(name);
    if (!value) throw S::Exception(std::string("Scene missing attribute '") + name + "'");
    return value;
}

// An absent attribute and an empty one give the same result, so callers cannot tell the two apart.
std::string optionalAttribute(const TiXmlElement& element, const char* name) {
    const char* value = element.Attribute(name);
    return value ? value : "";
}

// A number of the text, or the value as it was when the text holds none.
template <typename T>
void readNumber(const char* text, T& value) {
    if (!text) return;
    // The number goes into a temporary because a failed extraction may overwrite its target.
    // Assigning only on success is what keeps the caller's default in place.
    T read{};
    if (sceneTextStream(text, std::strlen(text)) >> read) value = read;
}

// A missing or unreadable time counts as 0, so such a key or action lands at the start.
float readTime(const char* text) {
    float time = 0.0f;
    readNumber(text, time);
    return time;
}

// The fallback counts only when the attribute is absent. Once there is text, parsing starts from a
// zeroed vector and the fallback's components play no part.
template <typename T, int N>
S::Vector<T, N> readVector(const char* text, const S::Vector<T, N>& fallback) {
    if (!text) return fallback;
    S::Vector<T, N> value{};
    zenScenetteText::read(sceneTextStream(text, std::strlen(text)), value);
    return value;
}

// Every attribute but "name" parsed into the property of its name.
void readProperties(const TiXmlElement& element, S::Properties& properties) {
    for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next()) {
        // For nodes and objects the name has already served as the map key through nameOf; it is
        // not a property to parse.
        if (std::strcmp(attribute->Name(), "name") == 0) continue;
        properties.property(attribute->Name()).parse(attribute->Value());
    }
}

// Fills one scene from one "0.2" root element. It keeps references to the scene, prefix, folder
// and origin, so the caller's arguments must live until read returns. What it has stored before an
// exception stays in the scene.
class Reader {
public:
    Reader(S& scene, const std::string& prefix, const std::wstring& folder, const std::vector<std::wstring>& origin)
        : m_scene(scene), m_prefix(prefix), m_folder(folder), m_origin(origin) {}

    // Each section is optional and is looked up by name, so their order in the file does not
    // matter. Only the first element of each section name is read; a second "tracks", for example,
    // is passed over.
    void read(const TiXmlElement& root, const S::Pose& pose) {
        if (const TiXmlElement* settings = root.FirstChildElement("settings")) readSettings(*settings);
        if (const TiXmlElement* imports = root.FirstChildElement("imports")) readImports(*imports);
        if (const TiXmlElement* animations = root.FirstChildElement("animations")) readAnimations(*animations);
        if (const TiXmlElement* tracks = root.FirstChildElement("tracks")) readTracks(*tracks);
        // Called even without a "nodes" element, since a pose that is not the identity adds its
        // node either way.
        readTopNodes(root.FirstChildElement("nodes"), pose);
        if (const TiXmlElement* scenario = root.FirstChildElement("scenario")) readScenario(*scenario);
        if (const TiXmlElement* sounds = root.FirstChildElement("sounds")) readSounds(*sounds);
        if (const TiXmlElement* materials = root.FirstChildElement("materials")) readMaterials(*materials);
    }

private:
    // The prefix goes in front of given and generated names alike: prefix "a/" and name "door"
    // give "a/door". An empty name attribute counts as given, so its key is the prefix alone.
    std::string nameOf(const TiXmlElement& element) const {
        const char* name = element.Attribute("name");
        return m_prefix + (name ? std::string(name) : makeSceneUniqueName(kGeneratedPrefix, ""));
    }

    void readSettings(const TiXmlElement& settings) {
        if (const TiXmlElement* environment = settings.FirstChildElement("environment")) {
            readProperties(*environment, m_scene.environment);
        }
        if (const TiXmlElement* shadow = settings.FirstChildElement("shadow")) readProperties(*shadow, m_scene.shadow);
    }

    void readImports(const TiXmlElement& imports) {
        // One list serves all imports of this file: what led here, plus this file. If A is read
        // first, its imports carry {A}; when B is then read with that origin, the imports of B
        // carry {A, B}. Without the added entry a file that imports itself could not be recognised
        // from the list.
        std::vector<std::wstring> origin = m_origin;
        origin.push_back(m_identity);
        for (const TiXmlElement* e = imports.FirstChildElement("import"); e; e = e->NextSiblingElement("import")) {
            S::Import entry;
            // Folder and text are joined without a separator, so the folder must be empty or
            // already end with one.
            entry.scene = m_folder + toWide(requiredAttribute(*e, "scene"));
            entry.prefix = optionalAttribute(*e, "prefix");
            entry.node = optionalAttribute(*e, "node");
            // The pose's own starting values serve as fallbacks, so an absent attribute leaves
            // that part as S::Import set it up.
            entry.pose.position = readVector(e->Attribute("position"), entry.pose.position);
            entry.pose.orientation = readVector(e->Attribute("orientation"), entry.pose.orientation);
            entry.pose.scale = readVector(e->Attribute("scale"), entry.pose.scale);
            entry.origin = origin;
            m_scene.imports.push_back(entry);
        }
    }

    void readAnimations(const TiXmlElement& animations) {
        for (const TiXmlElement* e = animations.FirstChildElement("animation"); e;
             e = e->NextSiblingElement("animation")) {
            S::Animation& animation = m_scene.animation(m_prefix + optionalAttribute(*e, "name"));
            // These three keep the value the animation already has when the attribute is missing
            // or holds no number.
            readNumber(e->Attribute("loop"), animation.loop);
            readNumber(e->Attribute("length"), animation.length);
            readNumber(e->Attribute("priority"), animation.priority);
            for (const TiXmlElement* b = e->FirstChildElement("bind"); b; b = b->NextSiblingElement("bind")) {
                // Starts as a copy of the shared defaults, which the loop below overwrites one by
                // one. A bind with only weight="0.5" thus keeps the default "mode", "loop" and
                // "reset".
                S::Binding binding = defaultSceneBinding();
                binding.target = optionalAttribute(*b, "target");
                binding.attribute = requiredAttribute(*b, "attribute");
                binding.track = requiredAttribute(*b, "track");
                for (const TiXmlAttribute* a = b->FirstAttribute(); a; a = a->Next()) {
                    const std::string name = a->Name();
                    if (name != "target" && name != "attribute" && name != "track") {
                        // Any further attribute becomes a parameter, known or not. It is stored as
                        // a string even where the default holds a bool or a float, which is why
                        // writeBinding compares texts and not values.
                        binding.parameters[name] = std::string(a->Value());
                    }
                }
                animation.bindings.push_back(binding);
            }
        }
    }

    void readTracks(const TiXmlElement& tracks) {
        for (const TiXmlElement* e = tracks.FirstChildElement("track"); e; e = e->NextSiblingElement("track")) {
            S::Track& track = m_scene.track(m_prefix + requiredAttribute(*e, "name"));
            // Both spellings are read whatever flag the file was written with, and both fill the
            // same key collection, so one track may even mix them.
            readKeys(*e, track, "k", "t", "v");
            readKeys(*e, track, "key", "time", "value");
        }
    }

    static void readKeys(const TiXmlElement& element, S::Track& track, const char* key, const char* time,
                         const char* value) {
        for (const TiXmlElement* k = element.FirstChildElement(key); k; k = k->NextSiblingElement(key)) {
            const char* text = k->Attribute(value);
            // A key without a value attribute is kept with an empty S::Any, so its time is not
            // lost. An empty value attribute is a different case: it gives an S::Any holding an
            // empty string.
            track.keys.emplace(readTime(k->Attribute(time)), text ? S::Any(std::string(text)) : S::Any());
        }
    }

    // With an identity pose the file's nodes go directly under the scene root. Any other pose gets
    // a node of its own in between: for position 0 5 0 the chain is root, generated node, file
    // nodes, and the file's nodes keep the positions written for them.
    void readTopNodes(const TiXmlElement* nodes, const S::Pose& pose) {
        S::Node3D* parent = &m_scene.root;
        if (!pose.isIdentity()) {
            S::Node3D poseNode;
            poseNode.setPosition(pose.position);
            poseNode.setOrientation(pose.orientation);
            poseNode.setScale(pose.scale);
            // The name has to be new: emplace on a key already present returns the old node and
            // discards poseNode, and the pose would be lost.
            const std::string name = makeSceneUniqueName(kGeneratedPrefix, "");
            parent = &m_scene.root.children().emplace(name, poseNode).first->second;
        }
        // Tested only after the pose node was made, so a file without nodes still adds that node.
        if (!nodes) return;
        for (const TiXmlElement* e = nodes->FirstChildElement("node"); e; e = e->NextSiblingElement("node")) {
            readNode(*e, parent->children(), 1);
        }
    }

    // Top nodes come in at depth 1, so 256 nested levels pass and the 257th throws. A name met
    // twice under one parent refers to the same map entry: the later element overwrites the
    // properties it names and adds its children to those already there.
    void readNode(const TiXmlElement& element, S::Node3D::Node3DMap& map, int depth) {
        if (depth > kMaxNodeDepth) throw S::Exception("Scene nodes too deep");
        S::Node3D& node = map[nameOf(element)];
        readProperties(element, node);
        if (const TiXmlElement* objects = element.FirstChildElement("objects")) {
            for (const TiXmlElement* e = objects->FirstChildElement(); e; e = e->NextSiblingElement()) {
                readObject(*e, node.objects());
            }
        }
        if (const TiXmlElement* nodes = element.FirstChildElement("nodes")) {
            for (const TiXmlElement* e = nodes->FirstChildElement("node"); e; e = e->NextSiblingElement("node")) {
                readNode(*e, node.children(), depth + 1);
            }
        }
        // Takes the unwrapped form, where nodes and objects sit directly inside the node, as
        // Writer lays them out without its list flags. This loop also meets the "objects" and
        // "nodes" wrappers handled above; they reach readObject, which ignores them as unknown
        // kinds.
        for (const TiXmlElement* e = element.FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (std::strcmp(e->Value(), "node") == 0) readNode(*e, node.children(), depth + 1);
            else readObject(*e, node.objects());
        }
    }

    // Picks a prototype by element name, gives the map entry that kind, then parses the attributes
    // into it. The kinds here must match those in writeObject, or an object written out would not
    // be read back.
    void readObject(const TiXmlElement& element, S::Node3D::ObjectMap& map) {
        static const S::Entity entity;
        static const S::Light light;
        static const S::Particle particle;
        static const S::Camera camera;
        const std::string kind = element.Value();
        const S::Object* prototype = nullptr;
        if (kind == "entity") prototype = &entity;
        else if (kind == "light") prototype = &light;
        else if (kind == "particle") prototype = &particle;
        else if (kind == "camera") prototype = &camera;
        else return;
        S::Object& object = map[nameOf(element)];
        // Has to come before readProperties: the kind is set from the prototype first and the
        // file's attributes then go on top of it.
        object.assignWithKind(*prototype);
        readProperties(element, object);
        if (prototype != &entity) return;
        // This is a reference to the list held by the property, so the push_back calls below
        // change the object itself. The cast relies on the entity prototype having supplied
        // "customs"; other kinds have returned by now.
        S::Entity::CustomList& customs = object.property("customs").cast<S::Entity::CustomList>();
        for (const TiXmlElement* c = element.FirstChildElement("custom"); c; c = c->NextSiblingElement("custom")) {
            S::Entity::Custom custom;
            custom.sub = optionalAttribute(*c, "sub");
            // When id or value is missing, the custom keeps what its constructor gave it.
            readNumber(c->Attribute("id"), custom.id);
            custom.value = readVector(c->Attribute("value"), custom.value);
            customs.push_back(custom);
        }
    }

    void readScenario(const TiXmlElement& scenario) {
        // Actions gather in a local list and reach the scene in one call at the end. A missing
        // "op" or "target" in a later action therefore throws before any action of this file is
        // added.
        S::ActionList list;
        for (const TiXmlElement* e = scenario.FirstChildElement("action"); e; e = e->NextSiblingElement("action")) {
            S::Action action;
            action.time = readTime(e->Attribute("time"));
            action.op = requiredAttribute(*e, "op");
            // Carries the same prefix as the declared names, so an action on "door" in a file read
            // with prefix "a/" refers to "a/door".
            action.target = m_prefix + requiredAttribute(*e, "target");
            action.data = optionalAttribute(*e, "data");
            list.push_back(action);
        }
        m_scene.addActions(list);
    }

    void readSounds(const TiXmlElement& sounds) {
        for (const TiXmlElement* e = sounds.FirstChildElement("sound"); e; e = e->NextSiblingElement("sound")) {
            const std::string name = m_prefix + requiredAttribute(*e, "name");
            // The file text is stored as written; unlike an import path it does not get the
            // folder. The right side of an assignment is evaluated first, so a missing "file"
            // throws before sound(name) is called.
            m_scene.sound(name).file = toWide(requiredAttribute(*e, "file"));
        }
    }

    void readMaterials(const TiXmlElement& materials) {
        for (const TiXmlElement* e = materials.FirstChildElement("material"); e;
             e = e->NextSiblingElement("material")) {
            const std::string name = m_prefix + requiredAttribute(*e, "name");
            m_scene.material(name).materialTemplate = requiredAttribute(*e, "template");
        }
    }

public:
    // Set after construction and before read. readImports appends it to the origin of each import,
    // so a value set later would have no effect on those entries.
    std::wstring m_identity;

private:
    S& m_scene;
    // References, not copies: a temporary passed to the constructor is gone once that full
    // expression ends.
    const std::string& m_prefix;
    const std::wstring& m_folder;
    const std::vector<std::wstring>& m_origin;
};

}  // namespace

// Built once on first use and then shared. The reader copies it into each binding, and the writer
// leaves out parameters whose text equals the one here. Changing a value therefore also changes
// the meaning of existing files that omit that parameter.
const S::Binding& defaultSceneBinding() {
    static const S::Binding binding = [] {
        S::Binding made;
        made.parameters["mode"] = zecScenetteEnums::kAbsolute;
        made.parameters["loop"] = false;
        made.parameters["reset"] = true;
        made.parameters["weight"] = 1.0f;
        return made;
    }();
    return binding;
}

std::wstring scenePathIdentity(const std::wstring& path) {
    std::wstring full = path;
    // A failed call may have altered its argument, so the path is put back as it came in.
    if (!getFullPath(full)) full = path;
    const std::string resolved = resolvePath(full);
    std::error_code error;
    // weakly_canonical accepts a path whose last parts do not exist on disk, and the overload with
    // an error code reports failure without throwing. After an error its result is empty, hence
    // the fallback to the resolved path. With this "scenes/../scenes/a" and "scenes/a" give one
    // identity.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(resolved, error);
    return toWide(error ? resolved : canonical.string());
}

// Neither clears the scene nor looks at the version attribute; both are up to the caller. The
// identity has to be in place before read starts.
void readSceneDocument(const TiXmlElement& root, S& scene, const std::string& prefix, const S::Pose& pose,
                       const std::wstring& folder, const std::vector<std::wstring>& origin,
                       const std::wstring& identity) {
    Reader reader(scene, prefix, folder, origin);
    reader.m_identity = identity;
    reader.read(root, pose);
}

void readSceneNested(const std::wstring& path, S& scene, bool clear, const std::string& prefix, const S::Pose& pose,
                     const std::vector<std::wstring>& origin) {
    std::string bytes;
    if (!readPackagedFile(path, bytes, ZE_PKG_FILE_DAT)) throw S::Exception("Scene read failure");
    TiXmlDocument document;
    // TinyXML keeps what it read before an error: a damaged file is refused whole.
    const bool parsed = parseXmlText(document, bytes);
    const TiXmlElement* root = document.FirstChildElement("scene");
    if (!parsed || !root) throw S::Exception("Scene parse failure");
    const std::string version = optionalAttribute(*root, "version");
    // Cleared only after the file was loaded and parsed, so an unreadable or damaged file leaves
    // the scene as it was. Anything thrown from here on, a bad version included, finds it already
    // cleared.
    if (clear) scene.clear();
    if (version == "0.1") {
        convertScene01(*root, scene, prefix);
    } else if (version == "0.2") {
        // The file's own folder goes along so that its import paths count from where the file
        // lies.
        readSceneDocument(*root, scene, prefix, pose, pathFolder(path), origin, scenePathIdentity(path));
    } else {
        throw S::Exception("Scene bad version");
    }
}

void readScene(const std::wstring& path, S& scene, bool clear, const std::string& prefix, const S::Pose& pose) {
    // The empty origin marks the start of a chain: no other scene file led to this one.
    readSceneNested(path, scene, clear, prefix, pose, {});
}

namespace {

// Builds one "0.2" document from a scene, with flags fixed for its lifetime. Elements that surely
// have content are linked into the tree at once; those that may stay empty are built as locals and
// copied in only when something was put into them.
class Writer {
public:
    explicit Writer(unsigned int flags) : m_flags(flags) {}

    std::string write(const S& scene) {
        TiXmlDocument document;
        TiXmlElement* root = add(document, "scene");
        root->SetAttribute("version", "0.2");
        writeInfo(*root, scene.info);
        writeSettings(*root, scene);
        writeImports(*root, scene.imports);
        writeSounds(*root, scene.sounds);
        writeMaterials(*root, scene.materials);
        writeAnimations(*root, scene.animations);
        writeTracks(*root, scene.tracks);
        // The root node itself is not written, only its children, which become the top-level nodes
        // of the file.
        if (!scene.root.children().empty()) {
            TiXmlElement* nodes = add(*root, "nodes");
            for (const auto& child : scene.root.children()) writeNode(*nodes, child.first, child.second);
        }
        writeScenario(*root, scene.actions);
        TiXmlPrinter printer;
        printer.SetIndent("    ");
        printer.SetLineBreak("\r\n");
        document.Accept(&printer);
        return printer.Str();
    }

private:
    bool all() const { return (m_flags & ZE_SCENE_WRITE_ALL) != 0; }

    // LinkEndChild takes ownership, so the parent deletes the new element and nobody else may. The
    // returned pointer stays usable as long as the parent does. InsertEndChild, used elsewhere in
    // this class, stores a copy instead.
    static TiXmlElement* add(TiXmlNode& parent, const char* name) {
        return parent.LinkEndChild(new TiXmlElement(name))->ToElement();
    }

    // A name that isPublicName turns down is left out; for a node or an object, nameOf then
    // generates a new one on reading. Names that are written include the prefix they were read
    // with, so reading the result with that prefix again would put it in front twice.
    static void setName(TiXmlElement& element, const std::string& name) {
        if (S::isPublicName(name)) element.SetAttribute("name", name);
    }

    static void setIfAny(TiXmlElement& element, const char* name, const std::string& value) {
        if (!value.empty()) element.SetAttribute(name, value);
    }

    // One attribute per property whose text differs from the default's (all of
    // them with the flag); the containers are written as elements or not at all.
    void writeProperties(TiXmlElement& element, const S::Properties& properties, const S::Properties& defaults) {
        for (const auto& property : properties.properties()) {
            const std::string& name = property.first;
            // These hold collections and not plain values; writeNode and writeObject turn them
            // into child elements.
            if (name == "children" || name == "objects" || name == "customs") continue;
            const std::string text = property.second.text();
            auto standard = defaults.properties().find(name);
            // Compares texts, so two values that print alike count as equal. A property the
            // defaults do not know is written in every case, since a reader could not restore it.
            if (all() || standard == defaults.properties().end() || standard->second.text() != text) {
                element.SetAttribute(name, text);
            }
        }
    }

    static void writeInfo(TiXmlElement& root, const S::Info& info) {
        TiXmlElement element("info");
        setIfAny(element, "source", toNarrow(info.source));
        setIfAny(element, "profile", info.profile);
        setIfAny(element, "shared_geometry", info.shared_geometry);
        setIfAny(element, "build_edges", info.build_edges);
        setIfAny(element, "build_tangents", info.build_tangents);
        setIfAny(element, "exporter", info.exporter);
        // Inserted only if some field was set, which keeps an empty "info" out of the file. The
        // write-all flag has no influence here.
        if (element.FirstAttribute()) root.InsertEndChild(element);
    }

    // Works from the inside out because InsertEndChild copies: each element must be complete
    // before it is inserted, as later changes to the local would not reach the tree.
    void writeSettings(TiXmlElement& root, const S& scene) {
        TiXmlElement settings("settings");
        TiXmlElement environment("environment");
        writeProperties(environment, scene.environment, S::Environment());
        if (environment.FirstAttribute()) settings.InsertEndChild(environment);
        TiXmlElement shadow("shadow");
        writeProperties(shadow, scene.shadow, S::Shadow());
        if (shadow.FirstAttribute()) settings.InsertEndChild(shadow);
        if (settings.FirstChild()) root.InsertEndChild(settings);
    }

    void writeImports(TiXmlElement& root, const S::ImportList& imports) {
        if (imports.empty()) return;
        TiXmlElement* list = add(root, "imports");
        for (const S::Import& entry : imports) {
            TiXmlElement* element = add(*list, "import");
            element->SetAttribute("scene", toNarrow(entry.scene));
            if (all() || !entry.prefix.empty()) element->SetAttribute("prefix", entry.prefix);
        }
    }

    static void writeSounds(TiXmlElement& root, const S::SoundMap& sounds) {
        if (sounds.empty()) return;
        TiXmlElement* list = add(root, "sounds");
        for (const auto& sound : sounds) {
            TiXmlElement* element = add(*list, "sound");
            setName(*element, sound.first);
            element->SetAttribute("file", toNarrow(sound.second.file));
        }
    }

    static void writeMaterials(TiXmlElement& root, const S::MaterialMap& materials) {
        if (materials.empty()) return;
        TiXmlElement* list = add(root, "materials");
        for (const auto& material : materials) {
            TiXmlElement* element = add(*list, "material");
            setName(*element, material.first);
            element->SetAttribute("template", material.second.materialTemplate);
        }
    }

    void writeAnimations(TiXmlElement& root, const S::AnimationMap& animations) {
        // A local list, because a non-empty map may still yield nothing: animations without
        // bindings are skipped, and if all of them are, no "animations" element appears.
        TiXmlElement list("animations");
        const S::Animation& standard = S::defaultAnimation();
        for (const auto& named : animations) {
            const S::Animation& animation = named.second;
            if (animation.bindings.empty()) continue;
            TiXmlElement* element = add(list, "animation");
            setName(*element, named.first);
            if (all() || animation.loop) element->SetAttribute("loop", animation.loop ? "true" : "false");
            if (all() || animation.length != standard.length) element->SetAttribute("length", text(animation.length));
            if (all() || animation.priority != standard.priority) element->SetAttribute("priority", animation.priority);
            for (const S::Binding& binding : animation.bindings) writeBinding(*element, binding);
        }
        if (list.FirstChild()) root.InsertEndChild(list);
    }

    void writeBinding(TiXmlElement& animation, const S::Binding& binding) {
        TiXmlElement* element = add(animation, "bind");
        if (all() || !binding.target.empty()) element->SetAttribute("target", binding.target);
        element->SetAttribute("attribute", binding.attribute);
        element->SetAttribute("track", binding.track);
        const auto& defaults = defaultSceneBinding().parameters;
        for (const auto& parameter : binding.parameters) {
            const std::string value = parameter.second.text();
            auto standard = defaults.find(parameter.first);
            // Both sides are compared as text because a parameter read from a file is a string
            // while the default may be a bool, a float or an enum value.
            if (all() || standard == defaults.end() || standard->second.text() != value) {
                element->SetAttribute(parameter.first, value);
            }
        }
    }

    void writeTracks(TiXmlElement& root, const S::TrackMap& tracks) {
        if (tracks.empty()) return;
        // Changes only the spelling, "k", "t", "v" against "key", "time", "value"; readTracks
        // accepts both.
        const bool shortKeys = (m_flags & ZE_SCENE_WRITE_SHORT_KEYS) != 0;
        TiXmlElement* list = add(root, "tracks");
        for (const auto& track : tracks) {
            TiXmlElement* element = add(*list, "track");
            setName(*element, track.first);
            for (const auto& key : track.second.keys) {
                TiXmlElement* k = add(*element, shortKeys ? "k" : "key");
                k->SetAttribute(shortKeys ? "t" : "time", text(key.first));
                k->SetAttribute(shortKeys ? "v" : "value", key.second.text());
            }
        }
    }

    void writeNode(TiXmlElement& parent, const std::string& name, const S::Node3D& node) {
        static const S::Node3D standard;
        TiXmlElement* element = add(parent, "node");
        setName(*element, name);
        writeProperties(*element, node, standard);
        if (!node.children().empty()) {
            // Without the flag the children go directly into this element, next to its objects,
            // and readNode tells them apart by element name.
            TiXmlElement* nodes = (m_flags & ZE_SCENE_WRITE_NODES_LIST) ? add(*element, "nodes") : element;
            for (const auto& child : node.children()) writeNode(*nodes, child.first, child.second);
        }
        // Filled only when the flag is set. Otherwise the objects go straight into the node and
        // this local stays empty, so the test below inserts nothing.
        TiXmlElement objects("objects");
        TiXmlElement* into = (m_flags & ZE_SCENE_WRITE_OBJECTS_LIST) ? &objects : element;
        for (const auto& object : node.objects()) writeObject(*into, object.first, object.second);
        if (objects.FirstChild()) element->InsertEndChild(objects);
    }

    // The reverse of readObject: the stored kind selects the element name and the defaults to
    // compare with. An object of any other kind is left out, so a new kind needs a branch in both
    // methods.
    void writeObject(TiXmlElement& parent, const std::string& name, const S::Object& object) {
        static const S::Entity entity;
        static const S::Light light;
        static const S::Particle particle;
        static const S::Camera camera;
        const S::Properties* standard = nullptr;
        const char* kind = nullptr;
        if (object.kind() == typeid(S::Entity)) standard = &entity, kind = "entity";
        else if (object.kind() == typeid(S::Light)) standard = &light, kind = "light";
        else if (object.kind() == typeid(S::Particle)) standard = &particle, kind = "particle";
        else if (object.kind() == typeid(S::Camera)) standard = &camera, kind = "camera";
        else return;
        TiXmlElement* element = add(parent, kind);
        setName(*element, name);
        writeProperties(*element, object, *standard);
        if (object.kind() != typeid(S::Entity)) return;
        // Customs are written in full, without a comparison to defaults, and in list order.
        for (const S::Entity::Custom& custom : object.property("customs").cast<S::Entity::CustomList>()) {
            TiXmlElement* c = add(*element, "custom");
            c->SetAttribute("sub", custom.sub);
            c->SetAttribute("id", custom.id);
            c->SetAttribute("value", S::Any(custom.value).text());
        }
    }

    static void writeScenario(TiXmlElement& root, const S::ActionList& actions) {
        if (actions.empty()) return;
        TiXmlElement* list = add(root, "scenario");
        for (const S::Action& action : actions) {
            TiXmlElement* element = add(*list, "action");
            element->SetAttribute("time", text(action.time));
            element->SetAttribute("op", action.op);
            element->SetAttribute("target", action.target);
            setIfAny(*element, "data", action.data);
        }
    }

    // Goes through S::Any so that times and lengths use the same notation as property values.
    static std::string text(float value) { return S::Any(value).text(); }

    unsigned int m_flags;
};

}  // namespace

void writeScene(const std::wstring& path, const S& scene, const std::string& /*version*/, unsigned int flags) {
    // The whole document exists in memory before the file is touched, so an exception while
    // building it leaves the old file alone.
    const std::string text = Writer(flags).write(scene);
    if (!writeTextFile(text, path)) throw S::Exception("Scene write failure");
}

}  // namespace ZE
