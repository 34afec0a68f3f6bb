#pragma once

// The typed values that describe physics objects: fixed-size vectors,
// quaternions, the shape and joint enumerations, the value holder Any and the
// ordered property map, with typed look-ups that insert a key's default.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace MOX {
class moxcObject3D;
class moxcScene;
}  // namespace MOX

namespace moxcPhysics {

using MOX::moxcObject3D;
using MOX::moxcScene;

template <class T, std::size_t N>
struct Vector {
    Vector() : v{} {}
    // Every component set to `fill`.
    explicit Vector(const T& fill) { v.fill(fill); }
    // The components in order; missing ones stay zero.
    Vector(std::initializer_list<T> values) : v{} {
        std::size_t i = 0;
        for (const T& value : values) {
            if (i < N) v[i++] = value;
        }
    }
    T& operator[](std::size_t i) { return v[i]; }
    const T& operator[](std::size_t i) const { return v[i]; }
    bool operator==(const Vector& other) const { return v == other.v; }

    std::array<T, N> v;
};

// Stored w, x, y, z; the identity by default.
struct Quaternion {
    double w = 1.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool operator==(const Quaternion& o) const { return w == o.w && x == o.x && y == o.y && z == o.z; }
};

using Vector2 = Vector<double, 2>;
using Vector3 = Vector<double, 3>;

// The value holder: at most one owned content, copied by cloning.
class Any {
public:
    class Value {
    public:
        virtual ~Value() = default;
        virtual const std::type_info& type() const = 0;
        virtual Value* clone() const = 0;
        virtual void* value() = 0;
    };
    template <class T>
    class AnyValue : public Value {
    public:
        explicit AnyValue(const T& held) : m_held(held) {}
        const std::type_info& type() const override {
            static const std::type_info& identity = typeid(T);
            return identity;
        }
        Value* clone() const override { return new AnyValue(m_held); }
        void* value() override { return &m_held; }

    private:
        T m_held;
    };

    Any() = default;
    template <class T>
    explicit Any(const T& held) : m_content(new AnyValue<T>(held)) {}
    Any(const Any& other) : m_content(other.m_content ? other.m_content->clone() : nullptr) {}
    Any& operator=(const Any& other) {
        if (this != &other) m_content.reset(other.m_content ? other.m_content->clone() : nullptr);
        return *this;
    }

    const std::type_info& type() const { return m_content ? m_content->type() : typeid(void); }
    // The held T; std::bad_typeid when another type is held.
    template <class T>
    T& as() {
        if (type() != typeid(T)) throw std::bad_typeid();
        return *static_cast<T*>(m_content->value());
    }
    template <class T>
    const T& as() const {
        return const_cast<Any*>(this)->as<T>();
    }

private:
    std::unique_ptr<Value> m_content;
};

using PropertyMap = std::map<std::string, Any>;

namespace Shape {
enum Type { Box = 0, Sphere = 1, Plane = 2, Cylinder = 3, Cone = 4, Mesh = 5, Terrain = 6, Compound = 7, None = 8 };
enum Axis { X = 0, Y = 1, Z = 2 };
// One child of a compound shape.
struct Item {
    PropertyMap map;
};
}  // namespace Shape

namespace Joint {
enum Type { Point = 0, Hinge = 1, Slider = 2 };
}  // namespace Joint

namespace Vehicle {
// One wheel of a vehicle.
struct Wheel {
    PropertyMap map;
};
}  // namespace Vehicle

// A key text with the default of its type.
template <class T>
struct Key {
    const char* text;
    T fallback;
};

// The typed value of a key, inserted with the key's default when absent.
template <class T>
T& entry(PropertyMap& map, const Key<T>& key) {
    auto found = map.find(key.text);
    if (found == map.end()) found = map.emplace(key.text, Any(key.fallback)).first;
    return found->second.template as<T>();
}
// The same with a zero default.
template <class T>
T& entry(PropertyMap& map, const char* key) {
    return entry(map, Key<T>{key, T()});
}
// The typed value of a key, or the key's default; the map is left as it is.
template <class T>
T valueOf(const PropertyMap& map, const Key<T>& key) {
    const auto found = map.find(key.text);
    return found == map.end() ? key.fallback : found->second.template as<T>();
}

// Keys of the world, body, shape, joint and vehicle descriptions.
namespace Keys {
extern const Key<Vector3> kGravity;
extern const Key<double> kMass;
extern const Key<bool> kKinematic;
extern const Key<double> kFriction;
extern const Key<double> kRestitution;
extern const Key<Vector2> kDamping;

extern const Key<Shape::Type> kShapeType;
extern const Key<Vector3> kBoxSize;
extern const Key<double> kRadius;
extern const Key<double> kHeight;
extern const Key<Shape::Axis> kAxis;
extern const Key<Vector3> kPlaneNormal;
extern const Key<double> kPlaneOffset;
extern const Key<std::vector<Vector3>> kVertices;
extern const Key<std::vector<Vector<unsigned long, 3>>> kIndices;
extern const Key<Vector3> kScale;
extern const Key<Vector<unsigned long, 2>> kGrid;
extern const Key<std::vector<double>> kData;
extern const Key<Vector2> kBound;
extern const Key<std::vector<Shape::Item>> kItems;
extern const Key<Vector3> kItemPosition;
extern const Key<Quaternion> kItemOrientation;

extern const Key<Joint::Type> kJointType;
extern const Key<Vector<moxcObject3D*, 2>> kJointBodies;
extern const Key<Vector<Vector3, 2>> kPointPivot;
extern const Key<Vector<Vector3, 2>> kHingePivot;
extern const Key<Vector<Vector3, 2>> kHingeAxis;
extern const Key<Vector2> kHingeLimit;
extern const Key<Vector<Vector3, 2>> kSliderPosition;
extern const Key<Vector<Quaternion, 2>> kSliderOrientation;
extern const Key<Vector<Vector2, 2>> kSliderLimit;

extern const Key<moxcObject3D*> kChassis;
extern const Key<std::vector<Vehicle::Wheel>> kWheels;
extern const Key<moxcObject3D*> kWheelObject;
extern const Key<Vector3> kWheelPoint;
extern const Key<Vector3> kWheelDirection;
extern const Key<Vector3> kWheelAxle;
extern const Key<double> kWheelLength;
extern const Key<double> kWheelRadius;
extern const Key<bool> kWheelFront;
}  // namespace Keys

}  // namespace moxcPhysics
