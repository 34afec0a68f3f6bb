#pragma once
// The in-memory description of one scene file: typed property values with
// their text forms, property sets (nodes, scene objects, environment, shadow
// set-up), tracks, animations, sounds, materials, imports and scenario actions.
// It knows nothing of Ogre. Failures are thrown as zecScenette::Exception.

#include <cstdint>
#include <cstring>
#include <exception>
#include <istream>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Scenette/zeScenettePool.h"

namespace ZE {

// The nested types of zecScenette, declared here and defined below; the scene
// description itself derives from this.
class zecScenetteTypes {
public:
    class Exception : public std::exception {
    public:
        explicit Exception(std::string message) : m_message(std::move(message)) {}
        const char* what() const noexcept override { return m_message.c_str(); }

    private:
        std::string m_message;
    };

    template <typename T, int N>
    struct Vector {
        T values[N];

        T& operator[](int i) {
            check(i);
            return values[i];
        }
        const T& operator[](int i) const {
            check(i);
            return values[i];
        }
        static void check(int i) {
            if (i < 0 || i >= N) throw Exception("Out of bounds");
        }
    };
    template <typename T>
    using Vector2 = Vector<T, 2>;
    template <typename T>
    using Vector3 = Vector<T, 3>;
    template <typename T>
    using Vector4 = Vector<T, 4>;

    class Any;
    class Properties;
    class Object;
    class Drawable;
    class Entity;
    class Light;
    class Particle;
    class Camera;
    class Node3D;
    class Environment;
    class Shadow;
    struct Binding;

    struct Track;
    struct Animation;
    struct Sound;
    struct Material;
    struct Pose;
    struct Import;
    struct Action;
    struct Info;

    using TrackMap = std::map<std::string, Track>;
    using AnimationMap = std::map<std::string, Animation>;
    using SoundMap = std::map<std::string, Sound>;
    using MaterialMap = std::map<std::string, Material>;
    using ImportList = std::vector<Import>;
    using ActionList = std::vector<Action>;
};

// The six enumerations, each held as a 32-bit integer.
struct zecScenetteEnums {
    enum BindingMode : int32_t { kRelative = 0, kAbsolute = 1 };
    enum EntityBlend : int32_t { kCumulative = 0, kAverage = 1 };
    enum LightType : int32_t { kPoint = 0, kSpot = 1, kDirectional = 2 };
    enum CameraProjection : int32_t { kPerspective = 0, kOrthographic = 1 };
    enum ShadowTechnique : int32_t {
        kNone = 0,
        kTextureAdditive = 1,
        kTextureModulative = 2,
        kStencilAdditive = 3,
        kStencilModulative = 4
    };
    enum ShadowCameraSetup : int32_t { kUniform = 0, kFocus = 1, kLispsm = 2 };
};

// Text forms of the value family: write and read on character streams.
namespace zenScenetteText {
using S = zecScenetteTypes;
using E = zecScenetteEnums;

void write(std::ostream& out, bool value);
void write(std::ostream& out, int value);
void write(std::ostream& out, unsigned int value);
void write(std::ostream& out, float value);
void write(std::ostream& out, const std::string& value);
void write(std::ostream& out, E::BindingMode value);
void write(std::ostream& out, E::EntityBlend value);
void write(std::ostream& out, E::LightType value);
void write(std::ostream& out, E::CameraProjection value);
void write(std::ostream& out, E::ShadowTechnique value);
void write(std::ostream& out, E::ShadowCameraSetup value);

void read(std::istream& in, bool& value);
void read(std::istream& in, int& value);
void read(std::istream& in, unsigned int& value);
void read(std::istream& in, float& value);
void read(std::istream& in, double& value);
void read(std::istream& in, std::string& value);
void read(std::istream& in, E::BindingMode& value);
void read(std::istream& in, E::EntityBlend& value);
void read(std::istream& in, E::LightType& value);
void read(std::istream& in, E::CameraProjection& value);
void read(std::istream& in, E::ShadowTechnique& value);
void read(std::istream& in, E::ShadowCameraSetup& value);

// Components separated by one blank.
template <typename T, int N>
void write(std::ostream& out, const S::Vector<T, N>& value) {
    for (int i = 0; i < N; ++i) {
        if (i) out << ' ';
        write(out, value.values[i]);
    }
}

// The vector rule: a component whose extraction fails is zero, and the stream
// stays failed, so every later component is zero too.
template <typename T, int N>
void read(std::istream& in, S::Vector<T, N>& value) {
    for (int i = 0; i < N; ++i) {
        T component{};
        in >> component;
        value.values[i] = in.fail() ? T{} : component;
    }
}

// The calls of the holder; the containers' overloads (no text form) are found
// by argument-dependent look-up.
template <typename T>
void readValue(std::istream& in, T& value) {
    read(in, value);
}
template <typename T>
void writeValue(std::ostream& out, const T& value) {
    write(out, value);
}
}  // namespace zenScenetteText

// A stream reading the text in place (one per thread, its state cleared and
// booleans read as words): making a stream costs more than reading a value.
std::istream& sceneTextStream(const char* text, size_t size);

// A holder of at most one value of the family, with its type identity and its
// text form. A small plain value (a number, a flag, a vector) lives inside the
// holder; any other on the heap, where it stays when the holder moves.
class zecScenetteTypes::Any {
public:
    class Value {
    public:
        virtual ~Value() = default;
        virtual const std::type_info& type() const = 0;
        // A copy in room when the value lives inline, else on the heap.
        virtual Value* clone(void* room) const = 0;
        // An inline value moved into room.
        virtual Value* moveTo(void* room) = 0;
        virtual void* get() = 0;
        virtual void read(std::istream& in) = 0;
        virtual void write(std::ostream& out) const = 0;
    };

private:
    static constexpr size_t kRoomSize = 32;

public:
    template <typename T>
    class AnyValue final : public Value {
    public:
        // Whether a value of T lives inside its holder.
        static constexpr bool kInline = std::is_trivially_copyable<T>::value &&
                                        sizeof(T) + sizeof(void*) <= kRoomSize && alignof(T) <= alignof(void*);

        explicit AnyValue(const T& value) : m_value(value) {}
        static void* operator new(size_t size) { return allocateScenetteBlock(size); }
        static void* operator new(size_t, void* room) noexcept { return room; }
        static void operator delete(void* block, size_t size) noexcept { releaseScenetteBlock(block, size); }
        static Value* make(const T& value, void* room) {
            if constexpr (kInline) return new (room) AnyValue<T>(value);
            return new AnyValue<T>(value);
        }
        const std::type_info& type() const override { return typeid(T); }
        Value* clone(void* room) const override { return make(m_value, room); }
        Value* moveTo(void* room) override { return new (room) AnyValue<T>(m_value); }
        void* get() override { return &m_value; }
        void read(std::istream& in) override { zenScenetteText::readValue(in, m_value); }
        void write(std::ostream& out) const override { zenScenetteText::writeValue(out, m_value); }

    private:
        T m_value;
    };

    Any() = default;
    template <typename T, typename = std::enable_if_t<!std::is_same<std::decay_t<T>, Any>::value>>
    Any(const T& value) : m_content(AnyValue<T>::make(value, m_room)) {}
    Any(const char* text) : m_content(text ? AnyValue<std::string>::make(text, m_room) : nullptr) {}
    Any(const Any& other) : m_content(other.m_content ? other.m_content->clone(m_room) : nullptr) {}
    Any(Any&& other) noexcept { take(other); }
    ~Any() { reset(); }

    Any& operator=(const Any& other);
    Any& operator=(Any&& other) noexcept;
    Any& operator=(const char* text) { return *this = std::string(text ? text : ""); }
    template <typename T, typename = std::enable_if_t<!std::is_same<std::decay_t<T>, Any>::value>>
    Any& operator=(const T& value) {
        if (m_content && m_content->type() == typeid(T)) {
            *static_cast<T*>(m_content->get()) = value;
            return *this;
        }
        reset();
        m_content = AnyValue<T>::make(value, m_room);
        return *this;
    }
    bool empty() const { return m_content == nullptr; }
    const std::type_info& type() const { return m_content ? m_content->type() : typeid(void); }

    // Strict access: "Null value" when empty, "Bad type" for another type.
    template <typename T>
    T& cast() {
        if (!m_content) throw Exception("Null value");
        if (m_content->type() != typeid(T)) throw Exception("Bad type");
        return *static_cast<T*>(m_content->get());
    }
    template <typename T>
    const T& cast() const {
        return const_cast<Any*>(this)->cast<T>();
    }

    // Lenient access: the value when it is a T, else the conversion of its
    // text into a value-initialised T.
    template <typename T>
    T as() const {
        if (type() == typeid(T)) return *static_cast<const T*>(m_content->get());
        T out{};
        convert(out);
        return out;
    }

    // Writes the value in its text form and reads out back from that text;
    // an empty holder leaves out as it is.
    template <typename T>
    void convert(T& out) const {
        if (!m_content) return;
        std::stringstream stream;
        stream << std::boolalpha;
        m_content->write(stream);
        zenScenetteText::readValue(stream, out);
    }
    void convert(std::string& out) const {
        if (m_content) out = text();
    }

    // Replaces the value in place by reading the text in its type's form; an
    // empty holder stays empty.
    void parse(const std::string& text) { parse(text.data(), text.size()); }
    void parse(const char* text) { parse(text ? text : "", text ? std::strlen(text) : 0); }
    void parse(const char* text, size_t size);

    // The text form (alphabetic booleans); empty for an empty holder.
    std::string text() const;

private:
    bool isInline() const { return static_cast<const void*>(m_content) == static_cast<const void*>(m_room); }
    void reset() noexcept;
    // Takes the other's value, which leaves it empty; this one is empty.
    void take(Any& other) noexcept;

    Value* m_content = nullptr;
    alignas(void*) unsigned char m_room[kRoomSize];
};

// A property set: the kind of its class and its properties by name.
class zecScenetteTypes::Properties {
public:
    // The properties in name order, in one block: a set has a handful of them.
    class Map {
    public:
        using value_type = std::pair<std::string, Any>;
        using Entries = std::vector<value_type, zecScenetteAllocator<value_type>>;
        using const_iterator = Entries::const_iterator;

        const_iterator begin() const { return m_entries.begin(); }
        const_iterator end() const { return m_entries.end(); }
        bool empty() const { return m_entries.empty(); }
        size_t size() const { return m_entries.size(); }
        const_iterator find(std::string_view name) const;
        // The property of that name, inserted empty when absent.
        Any& operator[](std::string_view name);
        void reserve(size_t count) { m_entries.reserve(count); }

    private:
        Entries m_entries;
    };

    explicit Properties(const std::type_info& kind, size_t count = 0) : m_kind(&kind) { m_properties.reserve(count); }
    Properties(const Properties&) = default;
    virtual ~Properties() = default;

    // Same-kind assignment: "Type mismatch" when the kinds differ.
    Properties& operator=(const Properties& other);
    // Kind-taking assignment: takes the other's kind, then its properties.
    void assignWithKind(const Properties& other);

    const std::type_info& kind() const { return *m_kind; }
    const Map& properties() const { return m_properties; }

    // Read look-up: "Invalid property 'name'" when absent.
    const Any& property(std::string_view name) const;
    // Write look-up: inserts an empty value when absent.
    Any& property(std::string_view name) { return m_properties[name]; }

protected:
    template <typename T>
    const T& get(const char* name) const {
        return property(name).cast<T>();
    }
    template <typename T>
    void set(const char* name, const T& value) {
        property(name) = value;
    }
    template <typename T>
    T& mutableGet(const char* name) {
        return property(std::string_view(name)).cast<T>();
    }

private:
    const std::type_info* m_kind;
    Map m_properties;
};

class zecScenetteTypes::Object : public Properties {
public:
    // An object of kind Object without properties (what an object map makes).
    Object() : Properties(typeid(Object)) {}
    using Properties::operator=;

    int priority() const { return get<int>("priority"); }
    void setPriority(int value) { set("priority", value); }
    bool visible() const;
    void setVisible(bool value) { set("visible", value); }

protected:
    // A kind of `count` properties in all, its own and these.
    Object(const std::type_info& kind, size_t count);
};

class zecScenetteTypes::Drawable : public Object {
public:
    using Properties::operator=;
    // Index 0: casts shadows; 1: receives shadows.
    bool shadow(int index) const { return get<Vector2<bool>>("shadow")[index]; }
    void setShadow(const Vector2<bool>& value) { set("shadow", value); }

protected:
    Drawable(const std::type_info& kind, size_t count);
};

class zecScenetteTypes::Entity : public Drawable {
public:
    using Blend = zecScenetteEnums::EntityBlend;
    struct Custom {
        std::string sub;
        int32_t id = 0;
        Vector4<float> value{};
    };
    using CustomList = std::vector<Custom>;

    Entity();
    using Properties::operator=;

    const std::string& mesh() const { return get<std::string>("mesh"); }
    void setMesh(const std::string& value) { set("mesh", value); }
    const Vector<float, 6>& aab() const { return get<Vector<float, 6>>("aab"); }
    void setAab(const Vector<float, 6>& value) { set("aab", value); }
    const CustomList& customs() const { return get<CustomList>("customs"); }
    CustomList& customs() { return mutableGet<CustomList>("customs"); }
    void setCustoms(const CustomList& value) { set("customs", value); }
    Blend blend() const { return get<Blend>("blend"); }
    void setBlend(Blend value) { set("blend", value); }
};

class zecScenetteTypes::Light : public Object {
public:
    using Type = zecScenetteEnums::LightType;

    Light();
    using Properties::operator=;

    Type type() const;
    void setType(Type value) { set("type", value); }
    bool shadow() const;
    void setShadow(bool value) { set("shadow", value); }
    const Vector3<float>& diffuse() const { return get<Vector3<float>>("diffuse"); }
    void setDiffuse(const Vector3<float>& value) { set("diffuse", value); }
    const Vector3<float>& specular() const { return get<Vector3<float>>("specular"); }
    void setSpecular(const Vector3<float>& value) { set("specular", value); }
    const Vector4<float>& attenuation() const { return get<Vector4<float>>("attenuation"); }
    void setAttenuation(const Vector4<float>& value) { set("attenuation", value); }
    const Vector3<float>& range() const { return get<Vector3<float>>("range"); }
    void setRange(const Vector3<float>& value) { set("range", value); }
    float power() const { return get<float>("power"); }
    void setPower(float value) { set("power", value); }
};

class zecScenetteTypes::Particle : public Drawable {
public:
    Particle();
    using Properties::operator=;

    const std::string& particleTemplate() const { return get<std::string>("template"); }
    void setParticleTemplate(const std::string& value) { set("template", value); }
    float rate() const { return get<float>("rate"); }
    void setRate(float value) { set("rate", value); }
    bool active() const { return get<bool>("active"); }
    void setActive(bool value) { set("active", value); }
};

class zecScenetteTypes::Camera : public Object {
public:
    using Projection = zecScenetteEnums::CameraProjection;

    Camera();
    using Properties::operator=;

    Projection projection() const { return get<Projection>("projection"); }
    void setProjection(Projection value) { set("projection", value); }
    const Vector2<float>& clips() const { return get<Vector2<float>>("clips"); }
    void setClips(const Vector2<float>& value) { set("clips", value); }
    float aspect() const { return get<float>("aspect"); }
    void setAspect(float value) { set("aspect", value); }
    float fovy() const { return get<float>("fovy"); }
    void setFovy(float value) { set("fovy", value); }
};

class zecScenetteTypes::Node3D : public Properties {
public:
    using Node3DMap = std::map<std::string, Node3D, std::less<std::string>,
                               zecScenetteAllocator<std::pair<const std::string, Node3D>>>;
    using ObjectMap = std::map<std::string, Object, std::less<std::string>,
                               zecScenetteAllocator<std::pair<const std::string, Object>>>;

    Node3D();
    using Properties::operator=;

    int priority() const { return get<int>("priority"); }
    void setPriority(int value) { set("priority", value); }
    bool visible() const { return get<bool>("visible"); }
    void setVisible(bool value) { set("visible", value); }
    bool showBox() const { return get<bool>("show_box"); }
    void setShowBox(bool value) { set("show_box", value); }
    const Vector3<float>& position() const { return get<Vector3<float>>("position"); }
    void setPosition(const Vector3<float>& value) { set("position", value); }
    const Vector3<float>& scale() const { return get<Vector3<float>>("scale"); }
    void setScale(const Vector3<float>& value) { set("scale", value); }
    const Vector4<float>& orientation() const { return get<Vector4<float>>("orientation"); }
    void setOrientation(const Vector4<float>& value) { set("orientation", value); }

    const Node3DMap& children() const { return get<Node3DMap>("children"); }
    Node3DMap& children() { return mutableGet<Node3DMap>("children"); }
    void setChildren(const Node3DMap& value) { set("children", value); }
    const ObjectMap& objects() const { return get<ObjectMap>("objects"); }
    ObjectMap& objects() { return mutableGet<ObjectMap>("objects"); }
    void setObjects(const ObjectMap& value) { set("objects", value); }

    void setChild(const std::string& name, const Node3D& node);
    void setObject(const std::string& name, const Object& object);
    void removeChild(const std::string& name) { children().erase(name); }
    void removeObject(const std::string& name) { objects().erase(name); }
    // Empties the objects, then the children; the other properties stay.
    void clear();
};

class zecScenetteTypes::Environment : public Properties {
public:
    Environment();
    using Properties::operator=;

    const Vector3<float>& ambient() const { return get<Vector3<float>>("ambient"); }
    void setAmbient(const Vector3<float>& value) { set("ambient", value); }
    const std::string& camera() const { return get<std::string>("camera"); }
    void setCamera(const std::string& value) { set("camera", value); }
    const Vector3<float>& background() const { return get<Vector3<float>>("background"); }
    void setBackground(const Vector3<float>& value) { set("background", value); }
};

class zecScenetteTypes::Shadow : public Properties {
public:
    using Technique = zecScenetteEnums::ShadowTechnique;
    using CameraSetup = zecScenetteEnums::ShadowCameraSetup;

    Shadow();
    using Properties::operator=;

    Technique technique() const { return get<Technique>("technique"); }
    void setTechnique(Technique value) { set("technique", value); }
    // Texture size, texture count.
    const Vector2<unsigned int>& size() const { return get<Vector2<unsigned int>>("size"); }
    void setSize(const Vector2<unsigned int>& value) { set("size", value); }
    float distance() const { return get<float>("distance"); }
    void setDistance(float value) { set("distance", value); }
    const Vector3<float>& color() const { return get<Vector3<float>>("color"); }
    void setColor(const Vector3<float>& value) { set("color", value); }
    bool self() const { return get<bool>("self"); }
    void setSelf(bool value) { set("self", value); }
    CameraSetup setup() const { return get<CameraSetup>("setup"); }
    void setSetup(CameraSetup value) { set("setup", value); }
};

struct zecScenetteTypes::Binding {
    using Mode = zecScenetteEnums::BindingMode;

    std::string target;
    std::string attribute;
    std::string track;
    std::map<std::string, Any> parameters;

    // The parameter of that name read as a T, or the default when absent.
    template <typename T>
    T parameter(const std::string& name, const T& fallback) const {
        auto found = parameters.find(name);
        return found == parameters.end() ? fallback : found->second.as<T>();
    }
};

struct zecScenetteTypes::Track {
    std::map<float, Any, std::less<float>, zecScenetteAllocator<std::pair<const float, Any>>> keys;
};

struct zecScenetteTypes::Animation {
    std::vector<Binding> bindings;
    bool loop = false;
    float length = -1.0f;
    int32_t priority = 0;
};

struct zecScenetteTypes::Sound {
    std::wstring file;
};

struct zecScenetteTypes::Material {
    std::string materialTemplate;
};

struct zecScenetteTypes::Pose {
    Vector3<float> position{{0, 0, 0}};
    Vector3<float> scale{{1, 1, 1}};
    Vector4<float> orientation{{0, 0, 0, 1}};

    bool isIdentity() const;
};

struct zecScenetteTypes::Import {
    std::string prefix;
    Pose pose;
    std::string node;
    std::wstring scene;
    // The files whose reading declared this import, outermost first: the
    // resolution refuses an import of a file already among them.
    std::vector<std::wstring> origin;
};

struct zecScenetteTypes::Action {
    float time = 0.0f;
    std::string op;
    std::string target;
    std::string data;

    bool operator==(const Action& other) const {
        return time == other.time && op == other.op && target == other.target && data == other.data;
    }
};

struct zecScenetteTypes::Info {
    std::wstring source;
    std::string profile;
    std::string shared_geometry;
    std::string build_edges;
    std::string build_tangents;
    std::string exporter;
};

// The containers have no text form: writing writes nothing, reading changes nothing.
inline void write(std::ostream&, const zecScenetteTypes::Entity::CustomList&) {}
inline void write(std::ostream&, const zecScenetteTypes::Node3D::Node3DMap&) {}
inline void write(std::ostream&, const zecScenetteTypes::Node3D::ObjectMap&) {}
inline void read(std::istream&, zecScenetteTypes::Entity::CustomList&) {}
inline void read(std::istream&, zecScenetteTypes::Node3D::Node3DMap&) {}
inline void read(std::istream&, zecScenetteTypes::Node3D::ObjectMap&) {}

// The description of one scene file.
class zecScenette : public zecScenetteTypes {
public:
    // At most this many files are nested through imports.
    static constexpr size_t kMaxImportDepth = 16;
    // At most this many imported files are read by one resolution.
    static constexpr size_t kMaxImportReads = 1024;

    TrackMap tracks;
    AnimationMap animations;
    ImportList imports;
    Node3D root;
    ActionList actions;
    SoundMap sounds;
    MaterialMap materials;
    Environment environment;
    Shadow shadow;
    Info info;

    // The defaults every new animation starts from.
    static const Animation& defaultAnimation();
    // True for a non-empty name that does not begin with "&".
    static bool isPublicName(const std::string& name);

    Track& track(const std::string& name) { return tracks[name]; }
    Animation& animation(const std::string& name);
    Sound& sound(const std::string& name) { return sounds[name]; }
    Material& material(const std::string& name) { return materials[name]; }

    // Depth first under the root; "Invalid node name" when there is none.
    const Node3D& findNode(const std::string& name) const;
    Node3D& findNode(const std::string& name);
    bool hasNode(const std::string& name) const;
    bool hasObject(const std::string& name) const;
    // The kind of what the name denotes (object, node, animation, track,
    // sound, material, in this order), or void.
    const std::type_info& kindOf(const std::string& name) const;

    void addAction(const Action& action);
    void addActions(const ActionList& list);
    void setActions(const ActionList& list);
    void removeAction(const Action& action);

    // Empties everything but the environment, the shadow set-up, the root's
    // own properties and the info texts.
    void clear();

    // Reads and merges every pending import, also those that reading adds.
    // Refuses an import of a file that is being read ("Scene import cycle")
    // and nesting or reading beyond the limits ("Scene import limit").
    void resolveImports();

private:
    void resolveImports(size_t& reads);
    void mergeFrom(const zecScenette& other, const std::string& node);
    void sortActions();
};

}  // namespace ZE
