/*
 * Holds the scene model behind the bindings: typed property sets with their defaults, a node tree
 * with objects, and named tables of animations, tracks, sounds and materials. Each property set is
 * a name-sorted list searched by halving, with a kind tag that guards plain assignment. Lookups by
 * name walk the tree depth first from the root. Actions are re-sorted after each addition, so
 * readers get them in time order. Pending imports are worked off one by one, either read straight
 * into this scene or read into a temporary one, resolved there and merged under a node.
 */
#include "Scenette/zeScenette.h"

#include <algorithm>

#include "Scenette/zeScenetteFile.h"
#include "Scenette/zeScenettePath.h"

namespace ZE {

using S = zecScenette;
using E = zecScenetteEnums;

// Property sets.

namespace {

// Byte order, as std::string's; inline, since property names are a few bytes
// and most differ at the first one.
bool nameLess(std::string_view a, std::string_view b) {
    // Compares the shared length first; when that part is equal the shorter name sorts first, so
    // "rate" comes before "rates".
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Entries is deduced with its constness, so the const lookup and the inserting one share this
// search.
template <typename Entries>
auto lowerBound(Entries& entries, std::string_view name) {
    return std::lower_bound(entries.begin(), entries.end(), name,
                            [](const auto& entry, std::string_view wanted) { return nameLess(entry.first, wanted); });
}

}  // namespace

S::Properties::Map::const_iterator S::Properties::Map::find(std::string_view name) const {
    const auto found = lowerBound(m_entries, name);
    return found != m_entries.end() && sameName(found->first, name) ? found : m_entries.end();
}

S::Any& S::Properties::Map::operator[](std::string_view name) {
    auto found = lowerBound(m_entries, name);
    // Inserting at the lower bound keeps the entries sorted, which the binary search in find
    // depends on. A missing name gets an empty value.
    if (found == m_entries.end() || !sameName(found->first, name)) found = m_entries.emplace(found, name, Any());
    return found->second;
}

// Copies values between sets of one kind only. The pointers are compared first as a shortcut; two
// distinct type_info objects can still describe the same type, hence the second test by value.
S::Properties& S::Properties::operator=(const Properties& other) {
    if (m_kind != other.m_kind && *m_kind != *other.m_kind) throw Exception("Type mismatch");
    if (this != &other) m_properties = other.m_properties;
    return *this;
}

// Unlike operator=, takes over the other set's kind too, so the target may change from one kind to
// another.
void S::Properties::assignWithKind(const Properties& other) {
    if (this == &other) return;
    m_kind = other.m_kind;
    m_properties = other.m_properties;
}

const S::Any& S::Properties::property(std::string_view name) const {
    auto found = m_properties.find(name);
    if (found == m_properties.end()) throw Exception("Invalid property '" + std::string(name) + "'");
    return found->second;
}

// The count passed up equals the number of properties the finished set holds: an Entity passes 7,
// which is 2 set here, 1 by Drawable and 4 of its own. Adjust it when adding a default.
S::Object::Object(const std::type_info& kind, size_t count) : Properties(kind, count) {
    set("priority", 0);
    set("visible", true);
}

bool S::Object::visible() const {
    bool value = false;
    property("visible").convert(value);
    return value;
}

S::Drawable::Drawable(const std::type_info& kind, size_t count) : Object(kind, count) {
    set("shadow", Vector2<bool>{{false, true}});
}

S::Entity::Entity() : Drawable(typeid(Entity), 7) {
    set("mesh", std::string());
    set("aab", Vector<float, 6>{});
    set("customs", CustomList());
    set("blend", E::kAverage);
}

S::Light::Light() : Object(typeid(Light), 9) {
    set("type", E::kPoint);
    set("shadow", true);
    set("diffuse", Vector3<float>{{1, 1, 1}});
    set("specular", Vector3<float>{{0, 0, 0}});
    set("attenuation", Vector4<float>{{100000, 1, 0, 0}});
    set("range", Vector3<float>{{30, 40, 1}});
    set("power", 1.0f);
}

S::Light::Type S::Light::type() const { return property("type").as<Type>(); }
bool S::Light::shadow() const { return property("shadow").as<bool>(); }

S::Particle::Particle() : Drawable(typeid(Particle), 6) {
    set("template", std::string());
    set("rate", 1.0f);
    set("active", true);
}

S::Camera::Camera() : Object(typeid(Camera), 6) {
    set("projection", E::kPerspective);
    set("clips", Vector2<float>{{1, 5000}});
    set("aspect", 1.333333f);
    set("fovy", 45.0f);
}

// The default position, scale and orientation form the identity pose; orientation is stored x, y,
// z, w, so the 1 stands last.
S::Node3D::Node3D() : Properties(typeid(Node3D), 8) {
    set("priority", 0);
    set("visible", true);
    set("show_box", false);
    set("position", Vector3<float>{{0, 0, 0}});
    set("scale", Vector3<float>{{1, 1, 1}});
    set("orientation", Vector4<float>{{0, 0, 0, 1}});
    set("children", Node3DMap());
    set("objects", ObjectMap());
}

// An existing child is replaced whole, including its own children and objects; the two subtrees
// are not merged.
void S::Node3D::setChild(const std::string& name, const Node3D& node) {
    Node3DMap& map = children();
    auto found = map.find(name);
    if (found == map.end()) map.emplace(name, node);
    else found->second = node;
}

// The kind must travel with the values, since a new entry starts as a plain Object and an existing
// one may be of another kind; operator= would throw there.
void S::Node3D::setObject(const std::string& name, const Object& object) {
    objects()[name].assignWithKind(object);
}

void S::Node3D::clear() {
    objects().clear();
    children().clear();
}

S::Environment::Environment() : Properties(typeid(Environment), 3) {
    set("ambient", Vector3<float>{{0, 0, 0}});
    set("camera", std::string());
    set("background", Vector3<float>{{0, 0, 0}});
}

S::Shadow::Shadow() : Properties(typeid(Shadow), 6) {
    set("technique", E::kNone);
    set("size", Vector2<unsigned int>{{1024, 1}});
    set("distance", 10000.0f);
    set("color", Vector3<float>{{0, 0, 0}});
    set("self", false);
    set("setup", E::kUniform);
}

// Exact comparison without tolerance. An orientation of 0, 0, 0, -1 describes the same rotation
// but is not reported as identity.
bool S::Pose::isIdentity() const {
    for (int i = 0; i < 3; ++i) {
        if (position.values[i] != 0 || scale.values[i] != 1 || orientation.values[i] != 0) return false;
    }
    return orientation.values[3] == 1;
}

// The scene.

const S::Animation& S::defaultAnimation() {
    static const Animation animation;
    return animation;
}

bool S::isPublicName(const std::string& name) { return !name.empty() && name[0] != '&'; }

S::Animation& S::animation(const std::string& name) {
    auto found = animations.find(name);
    if (found != animations.end()) return found->second;
    return animations.emplace(name, defaultAnimation()).first->second;
}

namespace {

// Depth first: each child is compared before its own subtree is searched.
const S::Node3D* searchNode(const S::Node3D& node, const std::string& name) {
    for (const auto& child : node.children()) {
        if (child.first == name) return &child.second;
        if (const S::Node3D* found = searchNode(child.second, name)) return found;
    }
    return nullptr;
}

// A node's own objects first, then its children's subtrees in name order.
const S::Object* searchObject(const S::Node3D& node, const std::string& name) {
    auto found = node.objects().find(name);
    if (found != node.objects().end()) return &found->second;
    for (const auto& child : node.children()) {
        if (const S::Object* object = searchObject(child.second, name)) return object;
    }
    return nullptr;
}

}  // namespace

const S::Node3D& S::findNode(const std::string& name) const {
    if (const Node3D* node = searchNode(root, name)) return *node;
    throw Exception("Invalid node name");
}

S::Node3D& S::findNode(const std::string& name) {
    return const_cast<Node3D&>(static_cast<const zecScenette&>(*this).findNode(name));
}

bool S::hasNode(const std::string& name) const { return searchNode(root, name) != nullptr; }

bool S::hasObject(const std::string& name) const { return searchObject(root, name) != nullptr; }

// The order decides when a name is used twice: an object hides a node, a node hides an animation,
// and so on. An unknown name gives typeid(void).
const std::type_info& S::kindOf(const std::string& name) const {
    if (const Object* object = searchObject(root, name)) return object->kind();
    if (hasNode(name)) return typeid(Node3D);
    if (animations.count(name)) return typeid(Animation);
    if (tracks.count(name)) return typeid(Track);
    if (sounds.count(name)) return typeid(Sound);
    if (materials.count(name)) return typeid(Material);
    return typeid(void);
}

void S::sortActions() {
    // A stable sort keeps actions of equal time in the order they were added. It must precede
    // unique, which compares neighbours only.
    std::stable_sort(actions.begin(), actions.end(),
                     [](const Action& a, const Action& b) { return a.time < b.time; });
    actions.erase(std::unique(actions.begin(), actions.end()), actions.end());
}

void S::addAction(const Action& action) {
    actions.push_back(action);
    sortActions();
}

void S::addActions(const ActionList& list) {
    actions.insert(actions.end(), list.begin(), list.end());
    sortActions();
}

void S::setActions(const ActionList& list) {
    actions = list;
    sortActions();
}

// Removes the first equal action; erasing leaves the rest in time order, so no new sort is needed.
void S::removeAction(const Action& action) {
    auto found = std::find(actions.begin(), actions.end(), action);
    if (found != actions.end()) actions.erase(found);
}

void S::clear() {
    tracks.clear();
    animations.clear();
    imports.clear();
    // Empties the root of objects and children; its own properties, such as position, keep their
    // values.
    root.clear();
    actions.clear();
    sounds.clear();
    materials.clear();
}

// Imports.

void S::resolveImports() {
    size_t reads = 0;
    resolveImports(reads);
}

// The counter is shared by reference with nested scenes, so the read limit covers the whole import
// tree and not each scene separately.
void S::resolveImports(size_t& reads) {
    while (!imports.empty()) {
        // A copy, because the read below receives this whole scene, import list included, and a
        // reference into the list could dangle.
        const Import entry = imports.front();
        const std::wstring identity = scenePathIdentity(entry.scene);
        // The origin lists the scenes that led to this import; meeting one of them again would
        // never end.
        if (std::find(entry.origin.begin(), entry.origin.end(), identity) != entry.origin.end()) {
            throw Exception("Scene import cycle");
        }
        // With a read limit of N, the Nth read still passes and the next throws. An entry already
        // too deep throws before it is counted.
        if (entry.origin.size() >= kMaxImportDepth || ++reads > kMaxImportReads) {
            throw Exception("Scene import limit");
        }
        if (entry.node.empty()) {
            readSceneNested(entry.scene, *this, false, entry.prefix, entry.pose, entry.origin);
        } else {
            zecScenette imported;
            readSceneNested(entry.scene, imported, false, entry.prefix, entry.pose, entry.origin);
            // Must run before the merge, since mergeFrom does not carry over pending imports.
            imported.resolveImports(reads);
            mergeFrom(imported, entry.node);
        }
        // Removed only after success, so an entry whose read throws stays in the list.
        imports.erase(imports.begin());
    }
}

void S::mergeFrom(const zecScenette& other, const std::string& node) {
    Node3D* target = const_cast<Node3D*>(searchNode(root, node));
    // An unknown node name falls back to the root instead of failing.
    if (!target) target = &root;
    for (const auto& object : other.root.objects()) target->setObject(object.first, object.second);
    for (const auto& child : other.root.children()) target->setChild(child.first, child.second);
    for (const auto& sound : other.sounds) sounds[sound.first] = sound.second;
    for (const auto& material : other.materials) materials[material.first] = material.second;
    // Same-named entries are overwritten by the import, but for a track only the keys are
    // replaced.
    for (const auto& track : other.tracks) tracks[track.first].keys = track.second.keys;
    for (const auto& imported : other.animations) {
        // Creates the animation with defaults if it is missing; the imported bindings then replace
        // the existing ones and are not appended.
        Animation& mine = animation(imported.first);
        mine.bindings = imported.second.bindings;
        mine.loop = imported.second.loop;
        mine.length = imported.second.length;
        mine.priority = imported.second.priority;
    }
}

}  // namespace ZE
