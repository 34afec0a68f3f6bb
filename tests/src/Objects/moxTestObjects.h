#pragma once
// Small helpers for the object-model tests: typed creation in a module, a look
// at an object's listener map, and a listener that tells when its target goes.

#include <OgreQuaternion.h>
#include <OgreVector.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

#include "src/Objects/moxModule.h"

namespace MOX {
namespace test {

// An object of a class made in a module, with its own type (null when it is not one).
template <class T>
T* createIn(moxcModule* module, int classId) {
    return dynamic_cast<T*>(module->createObject(classId));
}

// How many listeners are registered on an object.
struct ListenerProbe : moxcObject {
    static std::size_t count(const moxcObject& object) { return (object.*(&ListenerProbe::m_listeners)).size(); }
};

// Counts how often its target told it that it goes.
class DestroyedFlag : public moxcObject::DependencyListener {
public:
    DestroyedFlag(moxcObject* target, moxcObject* dependant, std::shared_ptr<int> calls)
        : DependencyListener(target, dependant), m_calls(std::move(calls)) {}
    void targetDestroyed() override { ++*m_calls; }

private:
    std::shared_ptr<int> m_calls;
};

// Watches an object: gone() once it was destroyed (the object may outlive the watch).
class Watched {
public:
    explicit Watched(moxcObject* object) : m_calls(std::make_shared<int>(0)) {
        moxcObject::addDependencyListener(object, std::make_unique<DestroyedFlag>(object, nullptr, m_calls));
    }
    bool gone() const { return *m_calls > 0; }

private:
    std::shared_ptr<int> m_calls;
};

inline ::testing::AssertionResult near(const Ogre::Vector3& expected, const Ogre::Vector3& actual,
                                       float tolerance = 1e-4f) {
    if (expected.positionEquals(actual, tolerance)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "expected (" << expected.x << ", " << expected.y << ", " << expected.z
                                         << ") but got (" << actual.x << ", " << actual.y << ", " << actual.z << ")";
}

// The same rotation (q and -q are one rotation).
inline ::testing::AssertionResult sameRotation(const Ogre::Quaternion& expected, const Ogre::Quaternion& actual,
                                               float tolerance = 1e-4f) {
    if (std::fabs(std::fabs(expected.Dot(actual)) - 1.0f) < tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "expected " << expected << " but got " << actual;
}

}  // namespace test
}  // namespace MOX
