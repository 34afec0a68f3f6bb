/*
 * Builds an Ogre scene from a scenette description and plays its animations. An instance call
 * clears the old content, clones the materials, makes the sounds and walks the description's node
 * tree, filing a record per node and object; it then sorts the name indexes, which look-ups need,
 * and creates the animation bindings. Afterwards the records answer look-ups and pattern
 * selections, while advance adds the frame time and update resets and applies the enabled
 * animations in priority order. The load lock is reached through a pointer shared by the whole
 * source, and clear takes things down with bindings before nodes and nodes before materials.
 */
#include "Scenette/Ogre/zeOgreScenette.h"

#include <OgreArchive.h>
#include <OgreCamera.h>
#include <OgreControllerManager.h>
#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreParticleSystem.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreShadowCameraSetupFocused.h>
#include <OgreShadowCameraSetupLiSPSM.h>
#include <OgreSkeletonInstance.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "Coeur/System/zeMutex.h"
#include "Scenette/Ogre/zeParticleController.h"
#include "Scenette/Ogre/zeScenetteBindings.h"
#include "Scenette/zeScenetteFile.h"
#include "Scenette/zeScenettePath.h"

namespace ZE {

using S = zecScenette;
using E = zecScenetteEnums;
using OS = zecOgreScenette;

namespace {

// The lock of the most recent load, used by every later step of any load.
zecMutex* g_loadLock = nullptr;

// Holds the load lock, when there is one, for a scope.
class LoadLock {
public:
    // Copies the pointer when the scope begins, so the destructor unlocks the mutex that was
    // locked here even if another load replaces g_loadLock meanwhile. A null pointer makes the
    // scope do nothing.
    LoadLock() : m_lock(g_loadLock) {
        if (m_lock) m_lock->lock();
    }
    ~LoadLock() {
        if (m_lock) m_lock->unlock();
    }
    LoadLock(const LoadLock&) = delete;
    LoadLock& operator=(const LoadLock&) = delete;

private:
    zecMutex* m_lock;
};

// A description property read as a T (through its text form when it is held as another type).
template <typename T>
T value(const S::Properties& properties, std::string_view name) {
    return properties.property(name).as<T>();
}

Ogre::ColourValue colour(const S::Properties& properties, std::string_view name) {
    // The description stores three components; alpha is fixed at 1.
    const auto v = value<S::Vector3<float>>(properties, name);
    return Ogre::ColourValue(v.values[0], v.values[1], v.values[2], 1.0f);
}

// Byte order, as the property sets keep their names.
int compareNames(std::string_view a, std::string_view b) {
    // The common part is compared as unsigned bytes, so a byte such as 0xC3 sorts after 'z'
    // whether or not char is signed. When it is equal the shorter name comes first: "node" before
    // "node2".
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The comparison is strict, so a name listed twice fails the check as well as one out of order.
template <size_t N>
constexpr bool inNameOrder(const std::array<std::string_view, N>& names) {
    for (size_t i = 1; i < N; ++i)
        if (!(names[i - 1] < names[i])) return false;
    return true;
}

// The properties of a set that one element reads (Names, an array of them in
// name order), found in one walk over the set's entries, which are in name order
// too. A kind's sets hold the names read in the same order, so that most steps
// take the next entry after one comparison with a name known when compiling. A
// missing one fails when it is read, as the set's own look-up does.
template <const auto& Names>
class PropertyPass {
public:
    // One iterator moves forward through the set while the names are sought in index order, which
    // works because both are sorted. The pointers found refer to values inside the set, so the
    // pass must not outlive the description or see it change.
    explicit PropertyPass(const S::Properties& set) {
        auto entry = set.properties().begin();
        walk(entry, set.properties().end(), std::make_index_sequence<kCount>());
    }
    const S::Any& operator[](size_t index) const {
        if (!m_found[index]) throw S::Exception("Invalid property '" + std::string(Names[index]) + "'");
        return *m_found[index];
    }
    template <typename T>
    T as(size_t index) const {
        return (*this)[index].template as<T>();
    }
    Ogre::Vector3 vector3(size_t index) const {
        const auto v = as<S::Vector3<float>>(index);
        return Ogre::Vector3(v.values[0], v.values[1], v.values[2]);
    }
    // Stored x, y, z, w; Ogre takes w first.
    Ogre::Quaternion quaternion(size_t index) const {
        const auto v = as<S::Vector4<float>>(index);
        return Ogre::Quaternion(v.values[3], v.values[0], v.values[1], v.values[2]);
    }
    // The text of a property, with no copy when it is held as text.
    const std::string& text(size_t index, std::string& converted) const {
        // The result refers either into the set or to the caller's converted string, so that
        // string has to live as long as the result is used.
        const S::Any& property = (*this)[index];
        if (property.type() == typeid(std::string)) return property.cast<std::string>();
        property.convert(converted);
        return converted;
    }
    Ogre::ColourValue colour(size_t index) const {
        const auto v = as<S::Vector3<float>>(index);
        return Ogre::ColourValue(v.values[0], v.values[1], v.values[2], 1.0f);
    }

private:
    using Entry = S::Properties::Map::const_iterator;
    // decltype(Names) is a reference to a const array; decay_t strips both, which leaves the
    // std::array whose tuple_size is the number of names.
    static constexpr size_t kCount = std::tuple_size<std::decay_t<decltype(Names)>>::value;

    // The comma fold runs the finds from left to right. The shared iterator depends on that order,
    // since it cannot go back for an earlier name.
    template <size_t... I>
    void walk(Entry& entry, Entry end, std::index_sequence<I...>) {
        (find<I>(entry, end), ...);
    }
    template <size_t I>
    void find(Entry& entry, Entry end) {
        // Fast path: when the next entry has the same length and bytes as the name, it is taken
        // without working out an order.
        constexpr std::string_view name = Names[I];
        if (entry != end && entry->first.size() == name.size() &&
            std::memcmp(entry->first.data(), name.data(), name.size()) == 0) {
            m_found[I] = &(entry++)->second;
            return;
        }
        // Slow path: entries that sort before the name are skipped, but a later one stays in place
        // for the names that follow. With the entries "mesh" and "visible", looking for "priority"
        // stops at "visible" and gives null, and the search for "visible" then takes that entry at
        // once.
        int order = -1;
        while (entry != end && (order = compareNames(entry->first, name)) < 0) ++entry;
        m_found[I] = entry != end && order == 0 ? &(entry++)->second : nullptr;
    }

    // Not initialised here: the walk writes a slot for each index, null for a missing name.
    std::array<const S::Any*, kCount> m_found;
};

// What the build reads of each element, in name order.
constexpr std::array<std::string_view, 8> kNodeNames = {"children", "objects",  "orientation", "position",
                                                        "priority", "scale",    "show_box",    "visible"};
// The enumerators are positions in the name array above. A name inserted there needs its
// enumerator at the same place; the static_assert below checks the order of the names, not this
// pairing.
enum NodeProperty { kNodeChildren, kNodeObjects, kNodeOrientation, kNodePosition, kNodePriority, kNodeScale,
                    kNodeShowBox, kNodeVisible };
// An object's own names and the two every object has ("priority", "visible").
constexpr std::array<std::string_view, 7> kEntityNames = {"aab",      "blend",  "customs", "mesh",
                                                          "priority", "shadow", "visible"};
enum EntityProperty {
    kEntityAab,
    kEntityBlend,
    kEntityCustoms,
    kEntityMesh,
    kEntityPriority,
    kEntityShadow,
    kEntityVisible
};
constexpr std::array<std::string_view, 9> kLightNames = {"attenuation", "diffuse",  "power", "priority", "range",
                                                         "shadow",      "specular", "type",  "visible"};
enum LightProperty {
    kLightAttenuation,
    kLightDiffuse,
    kLightPower,
    kLightPriority,
    kLightRange,
    kLightShadow,
    kLightSpecular,
    kLightType,
    kLightVisible
};
constexpr std::array<std::string_view, 5> kParticleNames = {"priority", "rate", "shadow", "template", "visible"};
enum ParticleProperty { kParticlePriority, kParticleRate, kParticleShadow, kParticleTemplate, kParticleVisible };
constexpr std::array<std::string_view, 6> kCameraNames = {"aspect",   "clips",      "fovy",
                                                          "priority", "projection", "visible"};
enum CameraProperty { kCameraAspect, kCameraClips, kCameraFovy, kCameraPriority, kCameraProjection, kCameraVisible };
static_assert(inNameOrder(kNodeNames) && inNameOrder(kEntityNames) && inNameOrder(kLightNames) &&
                  inNameOrder(kParticleNames) && inNameOrder(kCameraNames),
              "a pass reads the names in the sets' order");

// A type other than spot and directional becomes a point light.
Ogre::Light::LightTypes lightType(E::LightType type) {
    switch (type) {
        case E::kSpot:
            return Ogre::Light::LT_SPOTLIGHT;
        case E::kDirectional:
            return Ogre::Light::LT_DIRECTIONAL;
        default:
            return Ogre::Light::LT_POINT;
    }
}

// A technique that is not listed turns shadows off.
Ogre::ShadowTechnique shadowTechnique(E::ShadowTechnique technique) {
    switch (technique) {
        case E::kTextureAdditive:
            return Ogre::SHADOWTYPE_TEXTURE_ADDITIVE;
        case E::kTextureModulative:
            return Ogre::SHADOWTYPE_TEXTURE_MODULATIVE;
        case E::kStencilAdditive:
            return Ogre::SHADOWTYPE_STENCIL_ADDITIVE;
        case E::kStencilModulative:
            return Ogre::SHADOWTYPE_STENCIL_MODULATIVE;
        default:
            return Ogre::SHADOWTYPE_NONE;
    }
}

// Tells an index from a name in the look-ups and in setMaterial. The first character alone
// decides, so "2" and "2nd" are both read as index 2.
bool startsWithDigit(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

// A path that is used as written: a drive, or a leading slash.
bool isAbsoluteSoundPath(const std::wstring& path) { return hasDrive(path) || (!path.empty() && path[0] == L'/'); }

// A camera goes back through destroyCamera, the counterpart of the createCamera that made it; the
// other kinds share the generic call.
void destroyMovable(Ogre::SceneManager* sceneManager, Ogre::MovableObject* movable) {
    static const std::string kCameraType = "Camera";
    if (movable->getMovableType() == kCameraType)
        sceneManager->destroyCamera(static_cast<Ogre::Camera*>(movable));
    else
        sceneManager->destroyMovableObject(movable);
}

}  // namespace

// Name patterns.

bool isScenettePattern(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// Wildcard match that remembers the latest star alone: on a mismatch that star takes one more
// character and the match resumes behind it. Matching "arm12" against "a*2", the star takes
// nothing at first, then "r", "rm" and "rm1", after which the 2 fits. An earlier star needs no
// second try, because the later one can take up the same characters.
bool scenetteNameMatches(const std::string& text, const std::string& pattern) {
    if (!isScenettePattern(pattern)) return text == pattern;
    size_t t = 0, p = 0;
    size_t starPattern = std::string::npos, starText = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so a star in the pattern acts as a wildcard even
        // when the text has a star at that place.
        if (p < pattern.size() && pattern[p] == '*') {
            // A star at the end takes the whole rest of the text, with no need to step through it.
            if (p + 1 == pattern.size()) return true;
            starPattern = p++;
            starText = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (starPattern != std::string::npos) {
            // The star's share grows by one character, and the pattern restarts just behind the
            // star.
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up and further stars have matched nothing; another character left in the
    // pattern is a mismatch, as in "ab" against "ab?".
    return p == pattern.size();
}

// Object records.

void OS::Object::setVisible(bool visible) {
    if (object) object->setVisible(visible);
}

// getVisible returns the flag as it was set, without Ogre's camera and distance tests. A record
// with no Ogre object counts as hidden.
bool OS::Object::isVisible() const { return object && object->getVisible(); }

// The base is the sum of priorities handed down the tree, to which the object adds its own. The
// result is clamped before the cast to uint8: 50 and 60 make 110, which becomes 105, and a sum of
// -3 becomes 0.
void OS::Object::setRenderQueueGroup(int base) {
    int group = base + priority;
    if (group < 0) {
        ZE_LOG_WARNING("%s : Negative priority/renderqueuegroup clamped to 0 !", name.c_str());
        group = 0;
    } else if (group > Ogre::RENDER_QUEUE_MAX) {
        ZE_LOG_WARNING("%s : Priority/renderqueuegroup clamped to Ogre::RENDER_QUEUE_MAX (= 105) !", name.c_str());
        group = Ogre::RENDER_QUEUE_MAX;
    }
    object->setRenderQueueGroup(static_cast<Ogre::uint8>(group));
}

// Node records.

void OS::Node3D::addChild(Node3D* child, bool attach) {
    // A child that already has a parent stays where it is and must be removed there first. With
    // attach false it joins the records while its scene node hangs under nothing, which is how a
    // hidden node is represented.
    if (child->parent) return;
    child->parent = this;
    if (attach) object->addChild(child->object);
    children.push_back(child);
}

void OS::Node3D::removeChild(Node3D* child) {
    if (child->parent != this) return;
    child->parent = nullptr;
    // A hidden child has no parent in Ogre's graph, so there is nothing to detach in that case.
    if (child->object->getParentSceneNode()) object->removeChild(child->object);
    auto found = std::find(children.begin(), children.end(), child);
    if (found != children.end()) children.erase(found);
}

void OS::Node3D::addObject(Object* record) {
    // An object that hangs on a node already is ignored, which keeps a record from being listed
    // twice.
    if (record->object->getParentSceneNode()) return;
    objects.push_back(record);
    object->attachObject(record->object);
}

void OS::Node3D::removeObject(Object* record) {
    // Ogre's own parent decides whether the object belongs here, so the list is not touched for an
    // object attached elsewhere.
    if (record->object->getParentSceneNode() != object) return;
    object->detachObject(record->object);
    auto found = std::find(objects.begin(), objects.end(), record);
    if (found != objects.end()) objects.erase(found);
}

// Visible means attached to a parent scene node. A node under a hidden parent therefore still
// reports visible, although nothing of that subtree is drawn.
bool OS::Node3D::isVisible() const { return object && object->getParentSceneNode(); }

// Hides a node by taking it out of Ogre's graph, subtree included, and shows it by hanging it
// under its parent record's node again. The root has no parent record, so it comes back through
// attachRootNode instead.
void OS::Node3D::setVisible(bool visible) {
    if (!object) return;
    if (visible) {
        if (object->getParentSceneNode() || !parent) return;
        parent->object->addChild(object);
    } else {
        if (!object->getParentSceneNode()) return;
        object->getParentSceneNode()->removeChild(object);
    }
}

// The walk goes over the records, so hidden subtrees get their groups too. Children receive the
// sum so far and add their own priority in turn.
void OS::Node3D::setRenderQueueGroup(int base) {
    for (Object* record : objects) record->setRenderQueueGroup(base + priority);
    for (Node3D* child : children) child->setRenderQueueGroup(base + priority);
}

// The records' memory and indexes.

template <typename Record>
bool OS::NameIndex<Record>::before(const Entry& a, uint64_t key, std::string_view name) {
    // Integer keys are compared first and the full names when the keys tie, so different names
    // that share a key are still told apart.
    if (a.key != key) return a.key < key;
    return compareNames(a.name, name) < 0;
}

template <typename Record>
void OS::NameIndex<Record>::sort() {
    // Stability matters here: equal names stay in the order they were added, which the removal of
    // duplicates below relies on.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return before(a, b.key, b.name); });
    // Of a run of equal names the last one added stays.
    auto kept = m_entries.begin();
    // An entry is dropped when the next one is not greater. In the run a, b1, b2, c the entry b1
    // meets its equal b2 and goes, while b2 stays. The write position cannot pass the read
    // position, so the vector is compacted in place.
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        const auto next = entry + 1;
        if (next != m_entries.end() && !before(*entry, next->key, next->name)) continue;
        *kept++ = *entry;
    }
    m_entries.erase(kept, m_entries.end());
}

template <typename Record>
Record* OS::NameIndex<Record>::find(std::string_view name) const {
    // A binary search, valid once sort has run after the last addition.
    const uint64_t key = keyOf(name);
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), name,
                                        [key](const Entry& entry, std::string_view wanted) {
                                            return before(entry, key, wanted);
                                        });
    // lower_bound gives the first entry that is not before the name, which can be another name or
    // the end, so equality is tested as well.
    return found != m_entries.end() && found->key == key && compareNames(found->name, name) == 0 ? found->record
                                                                                                  : nullptr;
}

// The template's members are defined in this source, so both record types are instantiated here
// for other sources to use.
template class OS::NameIndex<OS::Node3D>;
template class OS::NameIndex<OS::Object>;

// Animation records and their states.

namespace {

// A view on an animation record. It keeps no values of its own, so a change made through it and
// one made on the record are the same change. The record deletes its state, so the pointer back to
// it stays valid for the state's life.
class RecordState final : public OS::AnimationState {
public:
    explicit RecordState(OS::Animation* record) : m_record(record) {}
    const std::string& getName() const override { return m_record->name; }
    void setLength(float length) override { m_record->setLength(length); }
    float getLength() const override { return m_record->effectiveLength(); }
    // Stores the time; the bindings receive it at the record's next update.
    void setTime(float time) override { m_record->time = time; }
    float getTime() const override { return m_record->time; }
    void setWeight(float weight) override { m_record->weight = weight; }
    float getWeight() const override { return m_record->weight; }
    // Goes through the record's method, because a change has to reach the bindings and a disabled
    // animation is rewound.
    void setEnabled(bool enabled) override { m_record->setEnabled(enabled); }
    bool isEnabled() const override { return m_record->enabled; }
    void setLoop(bool loop) override { m_record->loop = loop; }
    bool getLoop() const override { return m_record->loop != 0; }
    void setPriority(int priority) override { m_record->priority = priority; }
    int getPriority() const override { return m_record->priority; }

private:
    OS::Animation* m_record;
};

}  // namespace

// The state is left out, as it points at the record it was made for; a copy makes its own on
// demand. The bindings are copied as pointers, so both records then refer to the same ones.
OS::Animation::Animation(const Animation& other)
    : time(other.time),
      length(other.length),
      boundLength(other.boundLength),
      bindings(other.bindings),
      enabled(other.enabled),
      weight(other.weight),
      loop(other.loop),
      priority(other.priority),
      name(other.name) {}

// Leaves this record's own state object in place, so a state handed out earlier stays valid and
// shows the assigned values.
OS::Animation& OS::Animation::operator=(const Animation& other) {
    if (this == &other) return *this;
    time = other.time;
    length = other.length;
    boundLength = other.boundLength;
    bindings = other.bindings;
    enabled = other.enabled;
    weight = other.weight;
    loop = other.loop;
    priority = other.priority;
    name = other.name;
    return *this;
}

// Deletes the state but not the bindings, which copies may share; clear deletes those of the
// instance.
OS::Animation::~Animation() { delete state; }

OS::AnimationState* OS::Animation::getAnimationState() {
    // Made on the first request and kept, so later calls return the same pointer.
    if (!state) state = new RecordState(this);
    return state;
}

void OS::Animation::computeBoundLength() {
    // The longest binding decides: lengths 2 and 3.5 give 3.5, and a record without bindings gives
    // 0.
    boundLength = 0.0f;
    for (Binding* binding : bindings) boundLength = std::max(boundLength, binding->getLength());
}

void OS::Animation::addBinding(Binding* binding) {
    bindings.push_back(binding);
    computeBoundLength();
}

// Takes the binding out of the list without deleting it, and shortens the bound length if it was
// the longest. An unknown binding changes nothing.
void OS::Animation::removeBinding(Binding* binding) {
    auto found = std::find(bindings.begin(), bindings.end(), binding);
    if (found == bindings.end()) return;
    bindings.erase(found);
    computeBoundLength();
}

// The bindings listed before are dropped without being deleted.
void OS::Animation::setBindings(const std::vector<Binding*>& list) {
    bindings = list;
    computeBoundLength();
}

void OS::Animation::clearBindings() {
    // Deletes nothing, so clear deletes the bindings before it empties the list that leads to
    // them.
    bindings.clear();
    boundLength = 0.0f;
}

void OS::Animation::setEnabled(bool flag) {
    // Acts on a change alone: enabling an animation that already runs does not disturb it.
    // Disabling tells the bindings first, then resets them and sets the time to 0, so the next
    // enabling starts from the beginning.
    if (enabled == flag) return;
    enabled = flag;
    for (Binding* binding : bindings) binding->setEnabled(flag);
    if (!flag) {
        reset();
        time = 0.0f;
    }
}

void OS::Animation::reset() {
    for (Binding* binding : bindings) binding->reset();
}

// Hands the bindings the time to show without changing the record's own. A looped time is wrapped:
// with length 2 a time of 5 gives 1. A length of 0 would make fmod return NaN, so the loop then
// stays at 0. Without a loop the time is passed on even past the length.
void OS::Animation::update() {
    float t = time;
    if (loop) {
        const float length = effectiveLength();
        t = length > 0.0f ? std::fmod(time, length) : 0.0f;
    }
    for (Binding* binding : bindings) binding->update(t);
}

// The value Ogre's frame-time controller feeds with each frame's time.
class OS::FrameValue final : public Ogre::ControllerValue<Ogre::Real> {
public:
    // Holds a plain pointer to the instance, whose destructor switches the automatic update off
    // before anything else.
    explicit FrameValue(zecOgreScenette* instance) : m_instance(instance) {}
    // The controller uses this object as its destination, so a read has nothing to report and
    // gives a constant.
    Ogre::Real getValue() const override { return 0; }
    void setValue(Ogre::Real frameTime) override { m_instance->advance(frameTime); }

private:
    zecOgreScenette* m_instance;
};

// The instance.

OS::zecOgreScenette() = default;

OS::~zecOgreScenette() {
    // The controller goes first, so that no later frame calls advance on an instance being taken
    // down.
    setAutoUpdate(false);
    clear();
}

void OS::setBaseFolder(const std::wstring& path) { m_baseFolder = normalizePath(path); }

void OS::load(const std::wstring& path, Ogre::SceneManager* sceneManager, Ogre::Camera* camera,
              uint32_t visibilityFlags, uint32_t buildFlags, zecMutex* lock) {
    // Nothing can be made without an Ogre scene; the old content stays.
    if (!sceneManager) throw S::Exception("No scene manager");
    // Set before the first LoadLock below, which picks the pointer up from here.
    g_loadLock = lock;
    S scene;
    {
        LoadLock held;
        // The file is read into a local scene, so an exception from the reading leaves the
        // instance's current content as it is.
        readScene(path, scene, true, std::string(), S::Pose());
        scene.resolveImports();
    }
    // The scope above has ended by now, because instance takes the lock itself.
    instance(scene, sceneManager, camera, visibilityFlags, buildFlags, lock);
}

void OS::instance(const S& scene, Ogre::SceneManager* sceneManager, Ogre::Camera* camera, uint32_t visibilityFlags,
                  uint32_t buildFlags, zecMutex* lock) {
    if (!sceneManager) throw S::Exception("No scene manager");
    g_loadLock = lock;
    {
        LoadLock held;
        // Works with the previous scene manager and camera and sets both to null at its end, so
        // the new ones are stored after it.
        clear();
    }
    m_totalTime = 0.0f;
    m_sceneManager = sceneManager;
    m_camera = camera;
    m_visibilityFlags = visibilityFlags;

    // Comes before the nodes, since createObject switches entities over to the clones made here.
    createMaterials(scene);
    createSounds(scene);
    std::string firstCamera;
    try {
        // The root gets an empty name and no parent; the base group enters the walk here and is
        // passed down.
        createNode(scene.root, nullptr, firstCamera, std::string(), kRenderQueueBase);
    } catch (...) {
        // Nodes and objects made before the failure are filed already. Sorting keeps look-ups
        // working on that partial content, which stays until the next clear.
        sortIndexes();
        throw;
    }
    sortIndexes();
    // The first camera met in the walk is the default. It needs the sorted index, and
    // applyEnvironment can replace it with the camera named in the description.
    useCamera(firstCamera);
    build(scene, buildFlags);
    // The objects took their groups as they were made: the root holds the base.
    m_root->priority = kRenderQueueBase;
    // Without the flag the scene manager keeps its current ambient light and shadow settings.
    if (buildFlags & kApplyEnvironment) applyEnvironment(scene);
}

void OS::sortIndexes() {
    m_nodes.sort();
    m_objects.sort();
}

void OS::createMaterials(const S& scene) {
    Ogre::MaterialManager& manager = Ogre::MaterialManager::getSingleton();
    for (const auto& material : scene.materials) {
        const std::string& templateName = material.second.materialTemplate;
        Ogre::MaterialPtr original = manager.getByName(templateName);
        if (!original) {
            // Nothing to clone: the material is left out, and entities keep their own.
            ZE_LOG_ERROR("Scene material '%s': no material template '%s'", material.first.c_str(),
                         templateName.c_str());
            continue;
        }
        // A clone under its own name lets this instance change the material without touching the
        // template.
        const std::string cloneName = makeSceneUniqueName("ZE/Scenette/Material/", std::string());
        original->clone(cloneName);
        // Template name first, clone name second: createObject compares with the first, and
        // releaseMaterials removes the material of the second.
        m_materials[material.first] = MaterialEntry(templateName, cloneName);
    }
}

void OS::createSounds(const S& scene) {
    // Without a renderer the scene is still built, but no sound is filed, so findSound finds none.
    if (!g_soundRenderer) return;
    for (const auto& sound : scene.sounds) {
        const std::wstring& file = sound.second.file;
        std::wstring path = file;
        // A relative file is looked for in the base folder, then in Ogre's default resource group.
        // When neither has it, the path goes to the renderer as written.
        if (!isAbsoluteSoundPath(file)) {
            // Folder and file are joined as they stand, so the folder has to end in a separator
            // already.
            if (!m_baseFolder.empty() && pathKind(m_baseFolder + file) == ZE_PATH_FILE) {
                path = m_baseFolder + file;
            } else {
                // The last argument asks for files rather than directories. Of several hits the
                // first is used, and its archive's name serves as the folder.
                Ogre::FileInfoListPtr found = Ogre::ResourceGroupManager::getSingleton().findResourceFileInfo(
                    Ogre::RGN_DEFAULT, wideToUtf8(file), false);
                if (found && !found->empty())
                    path = utf8ToWide(found->front().archive->getName() + "/" + found->front().filename);
            }
        }
        m_sounds[sound.first] = g_soundRenderer->createSound(utf8ToWide(sound.first), path, false);
    }
}

// Makes a node with its objects and then calls itself for the children. The group carries the sum
// of the priorities above, and firstCamera is shared by the whole walk, so the first camera met
// fills it and later ones leave it alone.
OS::Node3D* OS::createNode(const S::Node3D& description, Node3D* parent, std::string& firstCamera,
                           const std::string& name, int group) {
    const PropertyPass<kNodeNames> properties(description);
    Ogre::SceneNode* sceneNode = m_sceneManager->createSceneNode(makeSceneUniqueName("ZE/Scenette/Node/", std::string()));
    // Comes from the instance's record pool, so destroyNodeTree gives it back there instead of
    // deleting it.
    Node3D* record = m_records.make<Node3D>(sceneNode, name, m_records.resource());
    // Filed at once: the clear finds it through the root's tree whatever fails below.
    if (parent) {
        parent->addChild(record, properties.as<bool>(kNodeVisible));
        m_nodes.add(record);
    } else {
        // The root stays out of the name index and hangs under no scene node until attachRootNode
        // places it; its "visible" property is not read.
        m_root = record;
    }
    sceneNode->showBoundingBox(properties.as<bool>(kNodeShowBox));
    sceneNode->setPosition(properties.vector3(kNodePosition));
    sceneNode->setScale(properties.vector3(kNodeScale));
    sceneNode->setOrientation(properties.quaternion(kNodeOrientation));
    record->priority = properties.as<int>(kNodePriority);
    // Saves the transform as the one Ogre's resetToInitialState returns to, so it follows the
    // setters of position, scale and orientation.
    sceneNode->setInitialState();
    // As setRenderQueueBase gives them, the root's own priority left out.
    const int passed = parent ? group + record->priority : group;

    const auto& objects = properties[kNodeObjects].cast<S::Node3D::ObjectMap>();
    const auto& children = properties[kNodeChildren].cast<S::Node3D::Node3DMap>();
    record->objects.reserve(objects.size());
    record->children.reserve(children.size());
    for (const auto& object : objects) {
        Object* created = createObject(object.second, object.first);
        // An object of an unknown kind is left out and the rest of the node is still built.
        if (!created) continue;
        record->addObject(created);
        m_objects.add(created);
        created->setRenderQueueGroup(passed);
        // The node's objects come before its children, so a camera here wins over one further down
        // the branch.
        if (firstCamera.empty() && created->kind == kCamera) firstCamera = object.first;
    }
    for (const auto& child : children) createNode(child.second, record, firstCamera, child.first, passed);
    return record;
}

namespace {

// Read in base 10, so a leading zero does not switch to octal: "010" is 10. Callers test
// startsWithDigit first.
unsigned short indexOf(const std::string& text) {
    return static_cast<unsigned short>(std::strtoul(text.c_str(), nullptr, 10));
}

// The element a look-up gives, null where Ogre throws.
template <typename Find>
auto nullOnFailure(Find find) -> decltype(find()) {
    // Turns Ogre's exception for a missing element into null, which the finders below return as
    // their "not found". Exceptions of other types pass through.
    try {
        return find();
    } catch (const Ogre::Exception&) {
        return nullptr;
    }
}

}  // namespace

// The text has three forms, which findPass and findTextureUnit share: empty for the default, a
// leading digit for an index, otherwise a name. Null comes back for a missing material or element,
// so the finders can be chained without a test between them.
Ogre::Technique* OS::findTechnique(const Ogre::MaterialPtr& material, const std::string& text) {
    if (!material) return nullptr;
    return nullOnFailure([&]() -> Ogre::Technique* {
        if (text.empty()) {
            // Ogre knows a material's best technique once it is loaded (compiled).
            material->load();
            return material->getBestTechnique(0);
        }
        if (!startsWithDigit(text)) return material->getTechnique(text);
        // The index counts supported techniques, not declared ones: when the first of three is
        // unsupported, "0" gives the second.
        const Ogre::Material::Techniques& supported = material->getSupportedTechniques();
        const unsigned short index = indexOf(text);
        return index < supported.size() ? supported[index] : nullptr;
    });
}

Ogre::Pass* OS::findPass(Ogre::Technique* technique, const std::string& text) {
    if (!technique) return nullptr;
    return nullOnFailure([&]() -> Ogre::Pass* {
        // The default is the first pass, or null for a technique that has none.
        if (text.empty()) return technique->getNumPasses() ? technique->getPass(0) : nullptr;
        if (!startsWithDigit(text)) return technique->getPass(text);
        const unsigned short index = indexOf(text);
        return index < technique->getNumPasses() ? technique->getPass(index) : nullptr;
    });
}

Ogre::TextureUnitState* OS::findTextureUnit(Ogre::Pass* pass, const std::string& text) {
    if (!pass) return nullptr;
    return nullOnFailure([&]() -> Ogre::TextureUnitState* {
        // The default is the first texture unit, or null for a pass without textures.
        if (text.empty()) return pass->getNumTextureUnitStates() ? pass->getTextureUnitState(0) : nullptr;
        if (!startsWithDigit(text)) return pass->getTextureUnitState(text);
        const unsigned short index = indexOf(text);
        return index < pass->getNumTextureUnitStates() ? pass->getTextureUnitState(index) : nullptr;
    });
}

// Takes an index or a sub-mesh name. There is no default form: an empty text is looked up as a
// name like another.
Ogre::SubEntity* OS::findSubEntity(Ogre::Entity* entity, const std::string& text) {
    return nullOnFailure([&]() -> Ogre::SubEntity* {
        if (startsWithDigit(text)) return entity->getSubEntity(static_cast<unsigned int>(indexOf(text)));
        return entity->getSubEntity(text);
    });
}

// One branch per kind makes the Ogre object under a unique name and sets what is particular to it.
// Visibility and priority are read there too but applied at the common end, which also makes the
// record. An unknown kind gives null before an Ogre object exists.
OS::Object* OS::createObject(const S::Object& description, const std::string& name) {
    Ogre::MovableObject* movable = nullptr;
    int32_t kind;
    // Every kind's, read in the same walk as its own properties.
    bool visible;
    int priority;
    const std::type_info& type = description.kind();
    if (type == typeid(S::Entity)) {
        kind = kEntity;
        const PropertyPass<kEntityNames> properties(description);
        Ogre::Entity* entity;
        {
            // The block ends the lock before the material loop, which takes it again for each
            // sub-entity.
            LoadLock held;
            std::string converted;
            entity = m_sceneManager->createEntity(makeSceneUniqueName("ZE/Scenette/Entity/", std::string()),
                                                  properties.text(kEntityMesh, converted));
            entity->setCastShadows(properties.as<S::Vector2<bool>>(kEntityShadow).values[0]);
            // The blend mode belongs to the entity's skeleton, and a mesh without one has nothing
            // to set.
            if (entity->hasSkeleton())
                entity->getSkeleton()->setBlendMode(properties.as<E::EntityBlend>(kEntityBlend) == E::kCumulative
                                                        ? Ogre::ANIMBLEND_CUMULATIVE
                                                        : Ogre::ANIMBLEND_AVERAGE);
        }
        movable = entity;
        if (!m_materials.empty()) {
            for (unsigned int i = 0; i < entity->getNumSubEntities(); ++i) {
                // Held for one sub-entity at a time, so another thread that waits for the lock can
                // get it between two of them.
                LoadLock held;
                Ogre::SubEntity* sub = entity->getSubEntity(i);
                for (const auto& material : m_materials) {
                    // The sub-entity still carries the name from its mesh, which is compared with
                    // the template's name. Once switched it carries the clone's name, so the
                    // search ends at the first match.
                    if (sub->getMaterialName() != material.second.first) continue;
                    sub->setMaterialName(material.second.second);
                    break;
                }
            }
        }
        LoadLock held;
        // A custom whose sub-entity is not found is passed over.
        for (const S::Entity::Custom& custom : properties[kEntityCustoms].cast<S::Entity::CustomList>()) {
            Ogre::SubEntity* sub = findSubEntity(entity, custom.sub);
            if (sub)
                sub->setCustomParameter(custom.id, Ogre::Vector4(custom.value.values[0], custom.value.values[1],
                                                                 custom.value.values[2], custom.value.values[3]));
        }
        // Six zeros mean that the description gives no box, and the mesh then keeps the bounds it
        // was loaded with.
        const auto box = properties.as<S::Vector<float, 6>>(kEntityAab);
        // The box is set on the mesh, not on the entity, so other entities of the same mesh get it
        // too. The false asks Ogre not to pad it.
        if (std::any_of(std::begin(box.values), std::end(box.values), [](float v) { return v != 0.0f; }))
            entity->getMesh()->_setBounds(
                Ogre::AxisAlignedBox(box.values[0], box.values[1], box.values[2], box.values[3], box.values[4],
                                     box.values[5]),
                false);
        visible = properties.as<bool>(kEntityVisible);
        priority = properties.as<int>(kEntityPriority);
    } else if (type == typeid(S::Light)) {
        kind = kLight;
        const PropertyPass<kLightNames> properties(description);
        LoadLock held;
        Ogre::Light* light = m_sceneManager->createLight(makeSceneUniqueName("ZE/Scenette/Light/", std::string()));
        const E::LightType lightKind = properties.as<E::LightType>(kLightType);
        light->setType(lightType(lightKind));
        light->setDiffuseColour(properties.colour(kLightDiffuse));
        light->setSpecularColour(properties.colour(kLightSpecular));
        // In Ogre's order: range, constant, linear and quadratic factor.
        const auto attenuation = properties.as<S::Vector4<float>>(kLightAttenuation);
        light->setAttenuation(attenuation.values[0], attenuation.values[1], attenuation.values[2],
                              attenuation.values[3]);
        // Inner angle, outer angle and falloff, the angles in degrees. A cone has a meaning for
        // spotlights alone, so "range" is not read for the other types.
        if (lightKind == E::kSpot) {
            const auto range = properties.as<S::Vector3<float>>(kLightRange);
            light->setSpotlightRange(Ogre::Degree(range.values[0]), Ogre::Degree(range.values[1]), range.values[2]);
        }
        light->setPowerScale(properties.as<float>(kLightPower));
        light->setCastShadows(properties.as<bool>(kLightShadow));
        // Its direction is the node's negative z axis, Ogre's own default.
        movable = light;
        visible = properties.as<bool>(kLightVisible);
        priority = properties.as<int>(kLightPriority);
    } else if (type == typeid(S::Particle)) {
        kind = kParticle;
        const PropertyPass<kParticleNames> properties(description);
        LoadLock held;
        std::string converted;
        Ogre::ParticleSystem* system =
            m_sceneManager->createParticleSystem(makeSceneUniqueName("ZE/Scenette/Particle/", std::string()),
                                                 properties.text(kParticleTemplate, converted));
        system->setCastShadows(properties.as<S::Vector2<bool>>(kParticleShadow).values[0]);
        ZEOS::ParticleController::prepare(system, properties.as<float>(kParticleRate));
        movable = system;
        visible = properties.as<bool>(kParticleVisible);
        priority = properties.as<int>(kParticlePriority);
    } else if (type == typeid(S::Camera)) {
        kind = kCamera;
        const PropertyPass<kCameraNames> properties(description);
        LoadLock held;
        Ogre::Camera* camera = m_sceneManager->createCamera(makeSceneUniqueName("ZE/Scenette/Camera/", std::string()));
        camera->setFOVy(Ogre::Degree(properties.as<float>(kCameraFovy)));
        camera->setAspectRatio(properties.as<float>(kCameraAspect));
        // Near distance first, far distance second.
        const auto clips = properties.as<S::Vector2<float>>(kCameraClips);
        camera->setNearClipDistance(clips.values[0]);
        camera->setFarClipDistance(clips.values[1]);
        camera->setProjectionType(properties.as<E::CameraProjection>(kCameraProjection) == E::kOrthographic
                                      ? Ogre::PT_ORTHOGRAPHIC
                                      : Ogre::PT_PERSPECTIVE);
        movable = camera;
        visible = properties.as<bool>(kCameraVisible);
        priority = properties.as<int>(kCameraPriority);
    } else {
        return nullptr;
    }
    LoadLock held;
    // The record comes from the pool, while the Ogre object belongs to the scene manager;
    // destroyNodeTree gives both back.
    Object* record = m_records.make<Object>(movable, kind, name);
    movable->setVisible(visible);
    record->priority = priority;
    // The mask of the instance call, which Ogre compares with a viewport's mask to decide whether
    // the object is drawn there.
    movable->setVisibilityFlags(m_visibilityFlags);
    return record;
}

// Puts the caller's camera in the place of a scene camera: it hangs on the same scene node and
// takes over projection, angles and clip distances. Nothing happens without a caller's camera or
// with an empty name; an unknown name throws, and an object of another kind is ignored.
void OS::useCamera(const std::string& name) {
    if (!m_camera || name.empty()) return;
    Object* record = findObject(name, true);
    if (record->kind != kCamera) return;
    Ogre::Camera* sceneCamera = static_cast<Ogre::Camera*>(record->object);
    // Ogre refuses to attach an object that already hangs on a node, so the old place is left
    // first.
    if (m_camera->isAttached()) m_camera->detachFromParent();
    if (sceneCamera->isAttached()) sceneCamera->getParentSceneNode()->attachObject(m_camera);
    // The scene camera's own place is its node's (the instance never moves a camera inside its node).
    m_camera->setProjectionType(sceneCamera->getProjectionType());
    m_camera->setFOVy(sceneCamera->getFOVy());
    m_camera->setAspectRatio(sceneCamera->getAspectRatio());
    m_camera->setNearClipDistance(sceneCamera->getNearClipDistance());
    m_camera->setFarClipDistance(sceneCamera->getFarClipDistance());
    m_cameraName = name;
}

void OS::applyEnvironment(const S& scene) {
    m_sceneManager->setAmbientLight(colour(scene.environment, "ambient"));
    // An empty name keeps the camera that instance chose before.
    useCamera(value<std::string>(scene.environment, "camera"));
    // The background colour belongs to the viewport, so it takes effect when the camera already
    // has one.
    if (m_camera && m_camera->getViewport())
        m_camera->getViewport()->setBackgroundColour(colour(scene.environment, "background"));
    const E::ShadowTechnique technique = value<E::ShadowTechnique>(scene.shadow, "technique");
    const Ogre::ShadowTechnique ogreTechnique = shadowTechnique(technique);
    m_sceneManager->setShadowTechnique(ogreTechnique);
    m_sceneManager->setShadowColour(colour(scene.shadow, "color"));
    m_sceneManager->setShadowFarDistance(value<float>(scene.shadow, "distance"));
    // The bit is set in the additive and in the modulative texture technique, so one test covers
    // both.
    if (ogreTechnique & Ogre::SHADOWDETAILTYPE_TEXTURE) {
        const auto size = value<S::Vector2<unsigned int>>(scene.shadow, "size");
        m_sceneManager->setShadowTextureSettings(static_cast<unsigned short>(size.values[0]),
                                                 static_cast<unsigned short>(size.values[1]), Ogre::PF_X8R8G8B8);
        m_sceneManager->setShadowTextureSelfShadow(value<bool>(scene.shadow, "self"));
    } else {
        // Stencil shadows and no shadows at all work without textures.
        m_sceneManager->setShadowTextureCount(0);
    }
    // A setup that is not listed leaves the scene manager's current one in place.
    switch (value<E::ShadowCameraSetup>(scene.shadow, "setup")) {
        case E::kUniform:
            m_sceneManager->setShadowCameraSetup(std::make_shared<Ogre::DefaultShadowCameraSetup>());
            break;
        case E::kFocus:
            m_sceneManager->setShadowCameraSetup(std::make_shared<Ogre::FocusedShadowCameraSetup>());
            break;
        case E::kLispsm:
            m_sceneManager->setShadowCameraSetup(std::make_shared<Ogre::LiSPSMShadowCameraSetup>());
            break;
        default:
            break;
    }
}

void OS::build(const S& scene, uint32_t buildFlags) {
    for (const auto& animation : scene.animations) {
        if ((buildFlags & kSkipUnboundAnimations) && animation.second.bindings.empty()) continue;
        // The record is placed in the map first, so createBindings works with its final place and
        // not with a temporary.
        Animation& record = m_animations[animation.first] = Animation(animation.first);
        record.bindings.reserve(animation.second.bindings.size());
        for (const S::Binding& element : animation.second.bindings)
            zenScenetteBindings::createBindings(*this, record, scene, element);
        record.loop = animation.second.loop;
        record.setLength(animation.second.length);
        // Taken once the bindings are complete, so the longest of them is known.
        record.computeBoundLength();
        record.priority = animation.second.priority;
    }
    // Without actions the scenario gets no binding and is not enabled, so update passes it by.
    if (scene.actions.empty()) return;
    m_scenario.addBinding(zenScenetteBindings::createScenarioBinding(*this, m_scenario, scene));
    // Comes after the binding is added, because setEnabled passes the flag to the bindings present
    // at that moment.
    m_scenario.setEnabled(true);
}

// Takes the content down in order of dependence, and can run on an empty instance, where the tests
// skip what is absent. Pointers to records, animations and bindings obtained before are stale
// afterwards.
void OS::clear() {
    // The root leaves the node it was placed under, which belongs to the caller and is not
    // destroyed here.
    detachRootNode();
    for (Binding* binding : m_scenario.bindings) delete binding;
    m_scenario.clearBindings();
    for (auto& animation : m_animations) {
        for (Binding* binding : animation.second.bindings) delete binding;
        animation.second.clearBindings();
    }
    // The caller's camera can hang on a node of this scene. destroyNodeTree destroys whatever is
    // attached to a node, so the camera has to come off first.
    if (m_camera && m_camera->isAttached()) m_camera->detachFromParent();
    if (m_sceneManager && m_root) destroyNodeTree(m_root);
    m_root = nullptr;
    for (auto& sound : m_sounds)
        if (sound.second && g_soundRenderer) g_soundRenderer->destroySound(sound.second);
    // Follows the entities that used the clones, and comes before the map that holds the clones'
    // names is emptied.
    releaseMaterials();
    // The indexes point at records, so they are emptied before the pool gives up its memory.
    m_objects.clear();
    m_nodes.clear();
    m_records.release();
    m_animations.clear();
    m_sounds.clear();
    m_materials.clear();
    // Assigned rather than rebuilt, so a state from getScenarioAnimationState stays valid across
    // loads.
    m_scenario = Animation();
    // Listeners go with the content and have to be added again after a load.
    clearListeners();
    m_sceneManager = nullptr;
    m_camera = nullptr;
}

// Walks the records, not Ogre's graph: hidden subtrees hang under no scene node.
// The newest goes first, the build's reverse.
void OS::destroyNodeTree(Node3D* record) {
    for (auto child = record->children.rbegin(); child != record->children.rend(); ++child) destroyNodeTree(*child);
    Ogre::SceneNode* node = record->object;
    // Asks Ogre's node and not the record, so a movable attached by other code is destroyed as
    // well. The count is read anew in each round and the last object taken, until none is left.
    while (const unsigned short count = node->numAttachedObjects())
        destroyMovable(m_sceneManager, node->detachObject(static_cast<unsigned short>(count - 1)));
    m_sceneManager->destroySceneNode(node);
    for (Object* object : record->objects) m_records.destroy(object);
    m_records.destroy(record);
}

void OS::releaseMaterials() {
    Ogre::MaterialManager* manager = Ogre::MaterialManager::getSingletonPtr();
    // Null once Ogre's material manager is gone, and the clones went with it.
    if (!manager) return;
    for (const auto& entry : m_materials) {
        Ogre::MaterialPtr material = manager->getByName(entry.second.second);
        if (!material) continue;
        // Someone may still hold a pointer to the clone. Without techniques it lets go of its
        // passes and textures now, not when the last pointer goes.
        material->removeAllTechniques();
        manager->remove(material);
    }
}

// Root placement.

void OS::attachRootNode(Ogre::SceneNode* node) {
    if (!m_root) return;
    Ogre::SceneNode* rootNode = m_root->object;
    // Nothing to do when the root is there already. Otherwise it leaves its old parent first,
    // since Ogre rejects a child that still has one.
    if (rootNode->getParentSceneNode() == node) return;
    if (rootNode->getParentSceneNode()) rootNode->getParentSceneNode()->removeChild(rootNode);
    node->addChild(rootNode);
}

void OS::detachRootNode() {
    if (m_root && m_root->object->getParentSceneNode())
        m_root->object->getParentSceneNode()->removeChild(m_root->object);
}

void OS::attachRootNodeByName(const std::string& ogreName) {
    if (!m_root) return;
    attachRootNode(m_sceneManager->getSceneNode(ogreName));
}

// Look-ups.

OS::Node3D* OS::findNode(const std::string& name, bool mustExist) const {
    // The look-ups share one rule: with mustExist an unknown name throws, without it null comes
    // back and the caller decides.
    if (Node3D* found = m_nodes.find(name)) return found;
    if (mustExist) throw S::Exception("Invalid node '" + name + "'");
    return nullptr;
}

OS::Object* OS::findObject(const std::string& name, bool mustExist) const {
    if (Object* found = m_objects.find(name)) return found;
    if (mustExist) throw S::Exception("Invalid object '" + name + "'");
    return nullptr;
}

OS::Animation* OS::findAnimationRecord(const std::string& name, bool mustExist) {
    auto found = m_animations.find(name);
    // The pointer leads into the map of animations and holds until the next clear.
    if (found != m_animations.end()) return &found->second;
    if (mustExist) throw S::Exception("Invalid animation '" + name + "'");
    return nullptr;
}

zecALSound* OS::findSound(const std::string& name, bool mustExist) const {
    auto found = m_sounds.find(name);
    if (found != m_sounds.end()) return found->second;
    if (mustExist) throw S::Exception("Invalid sound '" + name + "'");
    return nullptr;
}

Ogre::MaterialPtr OS::getEntryMaterial(const MaterialEntry& entry) {
    // An empty second name marks one of Ogre's own materials, as selectMaterials files them;
    // otherwise the clone is meant.
    return Ogre::MaterialManager::getSingleton().getByName(entry.second.empty() ? entry.first : entry.second);
}

Ogre::MaterialPtr OS::findMaterial(const std::string& name, bool mustExist, bool instanceOnly) const {
    Ogre::MaterialPtr material;
    // The scene's names come before Ogre's, so a scene material "wood" hides an Ogre material of
    // that name. With instanceOnly, Ogre's are not tried.
    auto found = m_materials.find(name);
    if (found != m_materials.end())
        material = getEntryMaterial(found->second);
    else if (!instanceOnly)
        material = Ogre::MaterialManager::getSingleton().getByName(name);
    if (material) {
        // Loaded before it is returned, so that the caller finds its techniques compiled.
        material->load();
        return material;
    }
    if (mustExist) throw S::Exception("Invalid material '" + name + "'");
    return material;
}

// The transform accessors below pass mustExist as true, so an unknown name throws before a null
// pointer could be used.
Ogre::SceneNode* OS::getSceneNode(const std::string& name, bool mustExist) const {
    Node3D* record = findNode(name, mustExist);
    return record ? record->object : nullptr;
}

// As Ogre stores them, positions, orientations and scales are relative to the parent node.
void OS::setNodePosition(const std::string& name, const Ogre::Vector3& position) {
    getSceneNode(name, true)->setPosition(position);
}
Ogre::Vector3 OS::getNodePosition(const std::string& name) const { return getSceneNode(name, true)->getPosition(); }
void OS::setNodeOrientation(const std::string& name, const Ogre::Quaternion& orientation) {
    getSceneNode(name, true)->setOrientation(orientation);
}
Ogre::Quaternion OS::getNodeOrientation(const std::string& name) const {
    return getSceneNode(name, true)->getOrientation();
}
void OS::setNodeScale(const std::string& name, const Ogre::Vector3& scale) {
    getSceneNode(name, true)->setScale(scale);
}
Ogre::Vector3 OS::getNodeScale(const std::string& name) const { return getSceneNode(name, true)->getScale(); }

bool OS::isVisible(const std::string& name) const {
    // Nodes are searched first, so a node hides an object of the same name here and in setVisible.
    if (Node3D* node = findNode(name, false)) return node->isVisible();
    if (Object* object = findObject(name, false)) return object->isVisible();
    throw S::Exception("Invalid node or object");
}

void OS::setVisible(const std::string& name, bool visible) {
    if (Node3D* node = findNode(name, false)) return node->setVisible(visible);
    if (Object* object = findObject(name, false)) return object->setVisible(visible);
    throw S::Exception("Invalid node or object");
}

std::string OS::getAnimationName(int index) const {
    // The index counts in the map's order, walked from its start. Outside the range an empty name
    // comes back, so a caller can count up until then.
    if (index < 0 || index >= getAnimationCount()) return std::string();
    auto entry = m_animations.begin();
    std::advance(entry, index);
    return entry->first;
}

// A linear search from Ogre's generated name back to the scene's, nodes before objects. The root
// is in neither index. A failure gives a fixed text and no exception.
std::string OS::findNameOfOgreObject(const std::string& ogreName) const {
    for (const auto& node : m_nodes)
        if (node.record->object->getName() == ogreName) return std::string(node.name);
    for (const auto& object : m_objects)
        if (object.record->object->getName() == ogreName) return std::string(object.name);
    return "not found";
}

const S::Track& OS::findTrack(const S& scene, const std::string& name) {
    // The reference leads into the scene, which has to outlive its use.
    auto found = scene.tracks.find(name);
    if (found == scene.tracks.end()) throw S::Exception("Invalid track");
    return found->second;
}

// Selections.

OS::ObjectMap OS::selectObjects(const std::string& pattern, int32_t kind) const {
    ObjectMap selected;
    const auto fits = [kind](const Object* record) { return kind == kAnyKind || record->kind == kind; };
    // A plain name takes one binary search, a wildcard tests the whole index. When nothing fits,
    // the map is empty and nothing is thrown.
    if (!isScenettePattern(pattern)) {
        Object* record = findObject(pattern, false);
        if (record && fits(record)) selected.emplace(pattern, record);
        return selected;
    }
    for (const auto& object : m_objects)
        if (fits(object.record) && scenetteNameMatches(object.record->name, pattern))
            selected.emplace(object.record->name, object.record);
    return selected;
}

OS::NodeMap OS::selectNodes(const std::string& pattern) const {
    NodeMap selected;
    if (!isScenettePattern(pattern)) {
        if (Node3D* record = findNode(pattern, false)) selected.emplace(pattern, record);
        return selected;
    }
    // The root is not in this index, so even "*" does not select it.
    for (const auto& node : m_nodes)
        if (scenetteNameMatches(node.record->name, pattern)) selected.emplace(node.record->name, node.record);
    return selected;
}

OS::MaterialMap OS::selectMaterials(const std::string& pattern, bool instanceOnly) const {
    MaterialMap selected;
    for (const auto& entry : m_materials)
        if (scenetteNameMatches(entry.first, pattern)) selected.insert(entry);
    // What follows draws on Ogre's whole material list, which also holds materials made outside
    // this instance.
    if (instanceOnly) return selected;
    Ogre::MaterialManager& manager = Ogre::MaterialManager::getSingleton();
    if (!isScenettePattern(pattern)) {
        // The empty clone name tells getEntryMaterial to use the Ogre material itself.
        if (manager.getByName(pattern)) selected[pattern] = MaterialEntry(pattern, std::string());
        return selected;
    }
    Ogre::ResourceManager::ResourceMapIterator resources = manager.getResourceIterator();
    while (resources.hasMoreElements()) {
        const std::string ogreName = resources.getNext()->getName();
        if (scenetteNameMatches(ogreName, pattern)) selected[ogreName] = MaterialEntry(ogreName, std::string());
    }
    return selected;
}

// The specification is an entity pattern, optionally followed by a colon and a part. "robot" and
// "robot:*" set the whole entity, "robot*:1" the second sub-entity of the entities whose names
// start with "robot", and "robot:arm*" the sub-meshes with matching names.
void OS::setMaterial(const std::string& specification, const Ogre::MaterialPtr& material) {
    const size_t colon = specification.find(':');
    // Without a colon the length is npos, so substr takes the whole text.
    const std::string entities = specification.substr(0, colon);
    const bool hasSub = colon != std::string::npos;
    const std::string sub = hasSub ? specification.substr(colon + 1) : std::string();
    // A second colon makes the specification invalid, and nothing is changed.
    if (sub.find(':') != std::string::npos) return;
    for (const auto& selected : selectObjects(entities, kEntity)) {
        Ogre::Entity* entity = static_cast<Ogre::Entity*>(selected.second->object);
        if (!hasSub || sub == "*") {
            entity->setMaterial(material);
        } else if (startsWithDigit(sub)) {
            // Tested per entity, as a pattern can select entities with different numbers of
            // sub-entities.
            const unsigned long index = std::strtoul(sub.c_str(), nullptr, 10);
            if (index < entity->getNumSubEntities())
                entity->getSubEntity(static_cast<unsigned int>(index))->setMaterial(material);
        } else {
            // The names are kept by the mesh, which maps them to indexes; the sub-entity of the
            // same index shows that sub-mesh.
            for (const auto& subMesh : entity->getMesh()->getSubMeshNameMap())
                if (scenetteNameMatches(subMesh.first, sub) && subMesh.second < entity->getNumSubEntities())
                    entity->getSubEntity(subMesh.second)->setMaterial(material);
        }
    }
}

void OS::setMaterialByName(const std::string& specification, const std::string& materialName) {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(materialName);
    // An unknown material name leaves the entities as they are.
    if (material) setMaterial(specification, material);
}

void OS::setRenderQueueBase(int base, bool force) {
    // The root's priority records the base in force, so an unchanged base ends here. force repeats
    // the walk, which is needed after a record's priority was changed.
    if (!m_root || (base == m_root->priority && !force)) return;
    // Set to 0 for the walk, because the root would add its own priority: a change from 50 to 60
    // would otherwise hand down 110. The new base is stored once the walk is done.
    m_root->priority = 0;
    m_root->setRenderQueueGroup(base);
    m_root->priority = base;
}

namespace {

void dumpVector(std::ostream& out, const float* values, int count) {
    out << '(';
    for (int i = 0; i < count; ++i) out << (i ? ", " : "") << values[i];
    out << ')';
}

}  // namespace

void OS::dump() const {
    if (!m_root) return;
    struct Walker {
        const zecOgreScenette& self;
        void node(const Node3D* record, const std::string& indent) const {
            const Ogre::SceneNode* sceneNode = record->object;
            const Ogre::Quaternion& q = sceneNode->getOrientation();
            // Printed as x, y, z, w, the order the description uses, whereas Ogre keeps w first.
            const float orientation[] = {q.x, q.y, q.z, q.w};
            std::cout << indent << "+ '" << record->name << "': ";
            dumpVector(std::cout, sceneNode->getPosition().ptr(), 3);
            std::cout << " / ";
            dumpVector(std::cout, orientation, 4);
            std::cout << " / ";
            dumpVector(std::cout, sceneNode->getScale().ptr(), 3);
            std::cout << '\n';
            for (const Object* object : record->objects)
                std::cout << indent << "  - " << object->object->getMovableType() << " '" << object->name << "'\n";
            for (const Node3D* child : record->children) node(child, indent + "  ");
        }
    } walker{*this};
    // Starts below the root, which has no name of its own. The walk follows the records, so hidden
    // nodes are listed too.
    for (const Node3D* child : m_root->children) walker.node(child, std::string());
}

// Animation states and the automatic update.

OS::AnimationState* OS::findAnimation(const std::string& name, bool mustExist) {
    Animation* record = findAnimationRecord(name, mustExist);
    return record ? record->getAnimationState() : nullptr;
}

OS::AnimationState* OS::getScenarioAnimationState(bool mustExist) {
    // A scenario without bindings counts as missing when it must exist; otherwise its state is
    // handed out even while it is empty.
    if (mustExist && m_scenario.bindings.empty()) throw S::Exception("Invalid animation");
    return m_scenario.getAnimationState();
}

void OS::setAutoUpdate(bool enabled) {
    if (enabled == m_autoUpdate) return;
    m_autoUpdate = enabled;
    // Ogre has controllers only once its root is initialised (and until it goes):
    // without them no frame drives the update.
    Ogre::ControllerManager* manager = Ogre::ControllerManager::getSingletonPtr();
    if (enabled) {
        // The shared pointer given to Ogre owns the FrameValue, which therefore goes with the
        // controller.
        if (manager)
            m_controller =
                manager->createFrameTimePassthroughController(Ogre::ControllerValueRealPtr(new FrameValue(this)));
        return;
    }
    // When Ogre's controller manager is gone, its controllers went with it, so the pointer is just
    // dropped.
    if (manager && m_controller) manager->destroyController(m_controller);
    m_controller = nullptr;
}

void OS::advance(float frameTime) {
    // The scenario's clock, set to 0 by instance. It runs on while the scenario is disabled.
    m_totalTime += frameTime;
    update();
}

// One step for the whole instance: listeners are told, the scenario runs, the enabled animations
// are reset and then applied by priority, and the listeners are told again. The scenario comes
// before the animations are collected, so one that it enables counts in the same step.
void OS::update() {
    // The listeners of the update's start are told; the emptied places go once the
    // outermost update ends, also when a listener throws.
    struct Listening {
        zecOgreScenette& self;
        // Fixed on entry, so a listener added during this update is told from the next one on.
        const size_t count;
        explicit Listening(zecOgreScenette& instance) : self(instance), count(instance.m_listeners.size()) {
            ++self.m_telling;
        }
        ~Listening() {
            if (--self.m_telling == 0)
                self.m_listeners.erase(std::remove(self.m_listeners.begin(), self.m_listeners.end(), nullptr),
                                       self.m_listeners.end());
        }
    } listening(*this);
    tellListeners(&AnimationListener::animationsUpdating, listening.count);
    if (m_scenario.enabled) {
        // The scenario follows the total time, unlike the named animations, whose time is set from
        // outside this method.
        m_scenario.time = m_totalTime;
        m_scenario.reset();
        m_scenario.update();
    }
    m_updateOrder.clear();
    for (auto& animation : m_animations) {
        if (!animation.second.enabled) continue;
        // The resets are finished before the first animation is applied, so a reset cannot wipe
        // out what another animation has just written to the same target.
        animation.second.reset();
        m_updateOrder.push_back(&animation.second);
    }
    // A stable insertion sort by priority: no buffer per frame, equal priorities keep name order.
    for (size_t i = 1; i < m_updateOrder.size(); ++i) {
        // Lower priorities are applied first and higher ones after them. The order 2, 0, 2, 1
        // becomes 0, 1, 2, 2, and the strict comparison keeps the first 2 ahead of the second.
        Animation* moving = m_updateOrder[i];
        size_t j = i;
        for (; j > 0 && m_updateOrder[j - 1]->priority > moving->priority; --j) m_updateOrder[j] = m_updateOrder[j - 1];
        m_updateOrder[j] = moving;
    }
    // Applies the time each record holds at this moment; nothing here moves it forward.
    for (Animation* animation : m_updateOrder) animation->update();
    tellListeners(&AnimationListener::animationsUpdated, listening.count);
}

void OS::addAnimationListener(AnimationListener* listener) {
    // Null and a listener that is already present are ignored, so a listener is told once per
    // phase.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void OS::removeAnimationListener(AnimationListener* listener) {
    auto found = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (found == m_listeners.end()) return;
    // While they are told, the places stay: the slot is emptied and dropped afterwards.
    if (m_telling)
        *found = nullptr;
    else
        m_listeners.erase(found);
}

void OS::clearListeners() {
    // A listener can cause a clear, for example by loading another scene. The slots are then
    // emptied in place, so the loop that is telling them keeps its positions.
    if (m_telling)
        std::fill(m_listeners.begin(), m_listeners.end(), nullptr);
    else
        m_listeners.clear();
}

void OS::tellListeners(void (AnimationListener::*operation)(zecOgreScenette&), size_t count) {
    // Goes by index, because a listener may add others and make the vector move its storage. A
    // slot emptied meanwhile is skipped.
    for (size_t i = 0; i < count && i < m_listeners.size(); ++i)
        if (AnimationListener* listener = m_listeners[i]) (listener->*operation)(*this);
}

// Resets the bindings but leaves the times alone, so the next update applies the animations where
// they stood. Disabled ones were reset when they were switched off.
void OS::resetAnimations() {
    for (auto& animation : m_animations)
        if (animation.second.enabled) animation.second.reset();
}

}  // namespace ZE
