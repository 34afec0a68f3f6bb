#pragma once
// One scene file instanced in an Ogre scene: a scene node per description
// node, an entity, light, particle system or camera per description object,
// clones of the description's materials, its sounds, and the bindings through
// which its animations drive them. The description is dropped once the
// instance is built; the records below reach what it made. Failures are
// thrown as zecScenette::Exception (Ogre's own exceptions pass through).

#include <OgreController.h>
#include <OgreMaterial.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Scenette/zeScenette.h"
#include "Scenette/zeScenettePool.h"

namespace Ogre {
class Camera;
class Entity;
class MovableObject;
class Pass;
class SubEntity;
class Technique;
class TextureUnitState;
class SceneManager;
class SceneNode;
}  // namespace Ogre

namespace ZE {

class zecALSound;
class zecMutex;

class zecOgreScenette {
public:
    // Bits of the build flags of load.
    enum BuildFlags : uint32_t {
        kApplyEnvironment = 1,     // ambient light, background and shadows of the file
        kSkipUnboundAnimations = 2 // animations without a bind element are left out
    };
    // Kinds of object records; a selection by kind takes kAnyKind for all.
    enum ObjectKind : int32_t { kEntity = 0, kLight = 1, kParticle = 2, kCamera = 3, kAnyKind = 4 };
    // The render-queue group of the instance's top after a load.
    static constexpr int kRenderQueueBase = 50;

    // A record pairing an Ogre object with its description name. It never
    // creates or destroys the Ogre object.
    template <typename T>
    class Wrapper {
    public:
        Wrapper(T* ogreObject, const std::string& recordName) : object(ogreObject), name(recordName) {}
        virtual ~Wrapper() = default;
        Wrapper(const Wrapper&) = delete;
        Wrapper& operator=(const Wrapper&) = delete;

        T* object;
        std::string name;
    };

    class Object : public Wrapper<Ogre::MovableObject> {
    public:
        Object(Ogre::MovableObject* movable, int32_t objectKind, const std::string& recordName)
            : Wrapper(movable, recordName), kind(objectKind) {}

        void setVisible(bool visible);
        bool isVisible() const;
        // base + priority, clamped to 0..105 with a logged warning.
        void setRenderQueueGroup(int base);

        int32_t kind;
        int32_t priority = 0;
    };

    class Node3D : public Wrapper<Ogre::SceneNode> {
    public:
        // The lists take their memory from the instance's records.
        Node3D(Ogre::SceneNode* node, const std::string& recordName, std::pmr::memory_resource* memory)
            : Wrapper(node, recordName), children(memory), objects(memory) {}

        // The child's scene node goes under this one only when attach is set.
        void addChild(Node3D* child, bool attach);
        void removeChild(Node3D* child);
        void addObject(Object* record);
        void removeObject(Object* record);
        // Visible: the scene node hangs under its parent's (a hidden subtree is
        // out of Ogre's scene graph).
        bool isVisible() const;
        void setVisible(bool visible);
        void setRenderQueueGroup(int base);

        Node3D* parent = nullptr;
        std::pmr::vector<Node3D*> children;  // not owned
        std::pmr::vector<Object*> objects;   // not owned
        int32_t priority = 0;                // the root's holds the instance's base group
    };

    // Everything an animation drives.
    class Binding {
    public:
        virtual ~Binding() = default;
        virtual void update(float time) = 0;
        // The time of the driving track's last key.
        virtual float getLength() const = 0;
        // Puts the target back to its value at build.
        virtual void reset() = 0;
        virtual void setWeight(float weight) = 0;
        virtual float getWeight() const = 0;
        virtual void setEnabled(bool enabled) = 0;
        virtual bool isEnabled() const = 0;
        virtual void setLoop(bool loop) = 0;
        virtual bool getLoop() const = 0;
    };

    // The handle through which the player controls one animation.
    class AnimationState {
    public:
        virtual ~AnimationState() = default;
        virtual const std::string& getName() const = 0;
        // A negative length means none is declared.
        virtual void setLength(float length) = 0;
        virtual float getLength() const = 0;
        virtual void setTime(float time) = 0;
        virtual float getTime() const = 0;
        virtual void setWeight(float weight) = 0;
        virtual float getWeight() const = 0;
        virtual void setEnabled(bool enabled) = 0;
        virtual bool isEnabled() const = 0;
        virtual void setLoop(bool loop) = 0;
        virtual bool getLoop() const = 0;
        virtual void setPriority(int priority) = 0;
        virtual int getPriority() const = 0;
    };

    class Animation {
    public:
        explicit Animation(const std::string& animationName = std::string()) : name(animationName) {}
        // A copy never shares the state: a copied record gets its own on request.
        Animation(const Animation& other);
        Animation& operator=(const Animation& other);
        ~Animation();

        AnimationState* getAnimationState();
        void setLength(float seconds) { length = seconds; }
        // The declared length when there is one, else the bound length.
        float effectiveLength() const { return length >= 0.0f ? length : boundLength; }
        void computeBoundLength();
        void addBinding(Binding* binding);
        void removeBinding(Binding* binding);
        void setBindings(const std::vector<Binding*>& list);
        // Forgets the bindings without deleting them.
        void clearBindings();
        // A change enables or disables every binding; disabling resets them
        // and the time.
        void setEnabled(bool flag);
        void reset();
        // Applies every binding at the time (wrapped by the length when looping).
        void update();

        float time = 0.0f;
        float length = -1.0f;
        float boundLength = 0.0f;
        std::vector<Binding*> bindings;  // deleted by the instance's clear
        bool enabled = false;
        float weight = 1.0f;
        AnimationState* state = nullptr;  // owned
        int32_t loop = 0;
        int32_t priority = 0;
        std::string name;
    };

    // Told of every per-frame update: before the scenario step and after the
    // animations are applied. The instance does not own its listeners.
    class AnimationListener {
    public:
        virtual ~AnimationListener() = default;
        virtual void animationsUpdating(zecOgreScenette& instance) = 0;
        virtual void animationsUpdated(zecOgreScenette& instance) = 0;
    };

    // Records by description name, in name order. The build adds them as it
    // makes them and sorts them once; of equal names the last added stays. The
    // names are the records' own; each entry also holds its name's first bytes
    // as a number, so that most comparisons stay inside the index.
    template <typename Record>
    class NameIndex {
    public:
        struct Entry {
            uint64_t key;
            std::string_view name;
            Record* record;
        };
        using const_iterator = typename std::vector<Entry>::const_iterator;

        void add(Record* record) { m_entries.push_back({keyOf(record->name), record->name, record}); }
        void sort();
        Record* find(std::string_view name) const;
        const_iterator begin() const { return m_entries.begin(); }
        const_iterator end() const { return m_entries.end(); }
        size_t size() const { return m_entries.size(); }
        void clear() { m_entries.clear(); }

    private:
        // The first eight bytes, the first the highest, zeros past the end: keys
        // that differ order as their names do.
        static uint64_t keyOf(std::string_view name) {
            uint64_t key = 0;
            for (size_t i = 0; i < 8; ++i)
                key = key << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
            return key;
        }
        static bool before(const Entry& a, uint64_t key, std::string_view name);

        std::vector<Entry> m_entries;
    };
    using NodeIndex = NameIndex<Node3D>;
    using ObjectIndex = NameIndex<Object>;

    // Description name to (template, clone); an entry of one of Ogre's own
    // materials has an empty clone name.
    using MaterialEntry = std::pair<std::string, std::string>;
    using MaterialMap = std::map<std::string, MaterialEntry>;
    // Selections.
    using ObjectMap = std::map<std::string, Object*>;
    using NodeMap = std::map<std::string, Node3D*>;
    using AnimationMap = std::map<std::string, Animation>;
    using SoundMap = std::map<std::string, zecALSound*>;

    zecOgreScenette();
    ~zecOgreScenette();
    zecOgreScenette(const zecOgreScenette&) = delete;
    zecOgreScenette& operator=(const zecOgreScenette&) = delete;

    // Reads the file and replaces the content with it. The lock, when given,
    // is held while the file is read, while the old content is cleared and
    // around the Ogre calls of each object.
    void load(const std::wstring& path, Ogre::SceneManager* sceneManager, Ogre::Camera* camera,
              uint32_t visibilityFlags, uint32_t buildFlags, zecMutex* lock);
    // The same from a description already read (its imports resolved).
    void instance(const zecScenette& scene, Ogre::SceneManager* sceneManager, Ogre::Camera* camera,
                  uint32_t visibilityFlags, uint32_t buildFlags, zecMutex* lock);
    // Removes from Ogre and the sound renderer all the instance made.
    void clear();
    void setBaseFolder(const std::wstring& path);
    // The outside camera takes over the scene camera of that name.
    void useCamera(const std::string& name);
    const std::string& getCameraName() const { return m_cameraName; }

    // Root placement.
    void attachRootNode(Ogre::SceneNode* node);
    void detachRootNode();
    void attachRootNodeByName(const std::string& ogreName);
    Node3D* getRoot() const { return m_root; }
    Ogre::SceneManager* getSceneManager() const { return m_sceneManager; }

    // Look-ups by exact name: null, or the exception when mustExist.
    Node3D* findNode(const std::string& name, bool mustExist) const;
    Object* findObject(const std::string& name, bool mustExist) const;
    Animation* findAnimationRecord(const std::string& name, bool mustExist);
    zecALSound* findSound(const std::string& name, bool mustExist) const;
    Ogre::MaterialPtr findMaterial(const std::string& name, bool mustExist, bool instanceOnly) const;
    bool hasNode(const std::string& name) const { return findNode(name, false) != nullptr; }
    bool hasObject(const std::string& name) const { return findObject(name, false) != nullptr; }
    bool hasAnimation(const std::string& name) const { return m_animations.count(name) != 0; }
    bool hasSound(const std::string& name) const { return m_sounds.count(name) != 0; }
    bool hasMaterial(const std::string& name, bool instanceOnly) const {
        return findMaterial(name, false, instanceOnly).get() != nullptr;
    }
    Ogre::SceneNode* getSceneNode(const std::string& name, bool mustExist) const;
    void setNodePosition(const std::string& name, const Ogre::Vector3& position);
    Ogre::Vector3 getNodePosition(const std::string& name) const;
    void setNodeOrientation(const std::string& name, const Ogre::Quaternion& orientation);
    Ogre::Quaternion getNodeOrientation(const std::string& name) const;
    void setNodeScale(const std::string& name, const Ogre::Vector3& scale);
    Ogre::Vector3 getNodeScale(const std::string& name) const;
    // The node of that name, else the object.
    bool isVisible(const std::string& name) const;
    void setVisible(const std::string& name, bool visible);
    int getAnimationCount() const { return static_cast<int>(m_animations.size()); }
    // The name at that place in name order; empty for an index out of range.
    std::string getAnimationName(int index) const;
    bool hasScenario() const { return !m_scenario.bindings.empty(); }
    // The description name of the node or object of that Ogre name, or "not found".
    std::string findNameOfOgreObject(const std::string& ogreName) const;
    static const zecScenette::Track& findTrack(const zecScenette& scene, const std::string& name);

    // Selections by name or pattern ("*" any run, "?" one character), in name order.
    ObjectMap selectObjects(const std::string& pattern, int32_t kind) const;
    NodeMap selectNodes(const std::string& pattern) const;
    MaterialMap selectMaterials(const std::string& pattern, bool instanceOnly) const;
    static Ogre::MaterialPtr getEntryMaterial(const MaterialEntry& entry);
    const MaterialMap& getMaterials() const { return m_materials; }

    // Addressing inside materials and entities: empty text the best technique,
    // the first pass or unit; text that begins with a number an index (for
    // techniques, among the supported ones); other text a name. Null when
    // there is no such element. A sub-entity has no empty case.
    static Ogre::Technique* findTechnique(const Ogre::MaterialPtr& material, const std::string& text);
    static Ogre::Pass* findPass(Ogre::Technique* technique, const std::string& text);
    static Ogre::TextureUnitState* findTextureUnit(Ogre::Pass* pass, const std::string& text);
    static Ogre::SubEntity* findSubEntity(Ogre::Entity* entity, const std::string& text);

    // "entities[:sub-entity index, sub-mesh name or pattern, or *]".
    void setMaterial(const std::string& specification, const Ogre::MaterialPtr& material);
    void setMaterialByName(const std::string& specification, const std::string& materialName);

    // Every object's group becomes base + the priorities on its path.
    void setRenderQueueBase(int base, bool force);
    // The scene-node tree on the standard output.
    void dump() const;

    // Animation states and the automatic update.
    AnimationState* findAnimation(const std::string& name, bool mustExist);
    AnimationState* getScenarioAnimationState(bool mustExist);
    Animation& getScenarioAnimation() { return m_scenario; }
    // Hangs the per-frame update on Ogre's frame-time controller, or takes it off.
    void setAutoUpdate(bool enabled);
    bool getAutoUpdate() const { return m_autoUpdate; }
    // Adds a frame's time to the elapsed time, then updates.
    void advance(float frameTime);
    float getElapsedTime() const { return m_totalTime; }
    void update();
    void resetAnimations();
    // A listener added during an update is told from the next update on; one
    // removed during an update is told nothing more. The clear empties the list.
    void addAnimationListener(AnimationListener* listener);
    void removeAnimationListener(AnimationListener* listener);

    // Used by the bindings of the build.
    const ObjectIndex& objects() const { return m_objects; }
    const NodeIndex& nodes() const { return m_nodes; }
    AnimationMap& animations() { return m_animations; }
    const SoundMap& sounds() const { return m_sounds; }

private:
    class FrameValue;

    // The memory of the node and object records and of their lists: one arena
    // that the clear releases whole once the records are destroyed.
    class RecordMemory {
    public:
        template <typename T, typename... Args>
        T* make(Args&&... args) {
            void* place = m_arena.allocate(sizeof(T), alignof(T));
            try {
                return new (place) T(std::forward<Args>(args)...);
            } catch (...) {
                m_arena.deallocate(place, sizeof(T), alignof(T));
                throw;
            }
        }
        template <typename T>
        void destroy(T* record) noexcept {
            record->~T();
            m_arena.deallocate(record, sizeof(T), alignof(T));
        }
        std::pmr::memory_resource* resource() { return &m_arena; }
        void release() { m_arena.release(); }

    private:
        zecScenetteArena m_arena;
    };

    // Puts the node and object indexes in name order once the records are made.
    void sortIndexes();
    void createMaterials(const zecScenette& scene);
    void createSounds(const zecScenette& scene);
    // Its objects take the render-queue group `group` plus the priorities on their path below it.
    Node3D* createNode(const zecScenette::Node3D& description, Node3D* parent, std::string& firstCamera,
                       const std::string& name, int group);
    Object* createObject(const zecScenette::Object& description, const std::string& name);
    void build(const zecScenette& scene, uint32_t buildFlags);
    void applyEnvironment(const zecScenette& scene);
    void destroyNodeTree(Node3D* record);
    void releaseMaterials();
    void tellListeners(void (AnimationListener::*operation)(zecOgreScenette&), size_t count);
    void clearListeners();

    RecordMemory m_records;  // declared first: it outlives the indexes and the tree
    ObjectIndex m_objects;    // an index: records are owned through the root's tree
    Ogre::SceneManager* m_sceneManager = nullptr;
    Ogre::Camera* m_camera = nullptr;
    std::string m_cameraName;
    uint32_t m_visibilityFlags = 0xFFFFFFFFu;
    Node3D* m_root = nullptr;  // owns every node and object record through its tree
    AnimationMap m_animations;
    NodeIndex m_nodes;  // an index, like the object index
    SoundMap m_sounds;
    Animation m_scenario;
    float m_totalTime = 0.0f;
    bool m_autoUpdate = false;
    Ogre::Controller<Ogre::Real>* m_controller = nullptr;
    MaterialMap m_materials;
    std::wstring m_baseFolder;
    std::vector<Animation*> m_updateOrder;  // reused by every frame's update
    std::vector<AnimationListener*> m_listeners;  // a removed one is null while they are told
    int m_telling = 0;                            // depth of updates under way
};

// A name pattern match: "*" any run (the empty one too), "?" one character.
bool scenetteNameMatches(const std::string& text, const std::string& pattern);
bool isScenettePattern(const std::string& name);

}  // namespace ZE
