#pragma once
// Key tables of the instanced bindings: the keys of one scene track converted
// once, at build, into the native value the binding applies, and the search
// for the keys around a time. The search and the blends allocate nothing.

#include <OgreAxisAlignedBox.h>
#include <OgreColourValue.h>
#include <OgreMath.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Scenette/Ogre/zeParticleController.h"
#include "Scenette/zeScenette.h"

namespace ZE {
namespace zenScenetteKeys {

template <typename V>
using Key = std::pair<float, V>;
template <typename V>
using KeyTable = std::vector<Key<V>>;

// The value of one track entry read through its text form; a component that
// cannot be read is 0.
template <int N>
zecScenette::Vector<float, N> floatsOf(const zecScenette::Any& value) {
    zecScenette::Vector<float, N> numbers{};
    value.convert(numbers);
    return numbers;
}

inline void convertKey(const zecScenette::Any& value, Ogre::Vector3& out) {
    const auto n = floatsOf<3>(value);
    out = Ogre::Vector3(n.values[0], n.values[1], n.values[2]);
}
inline void convertKey(const zecScenette::Any& value, Ogre::Vector2& out) {
    const auto n = floatsOf<2>(value);
    out = Ogre::Vector2(n.values[0], n.values[1]);
}
inline void convertKey(const zecScenette::Any& value, Ogre::Vector4& out) {
    const auto n = floatsOf<4>(value);
    out = Ogre::Vector4(n.values[0], n.values[1], n.values[2], n.values[3]);
}
// Stored x, y, z, w in the file; Ogre takes w first.
inline void convertKey(const zecScenette::Any& value, Ogre::Quaternion& out) {
    const auto n = floatsOf<4>(value);
    out = Ogre::Quaternion(n.values[3], n.values[0], n.values[1], n.values[2]);
}
inline void convertKey(const zecScenette::Any& value, Ogre::AxisAlignedBox& out) {
    const auto n = floatsOf<6>(value);
    out.setExtents(Ogre::Vector3(n.values[0], n.values[1], n.values[2]),
                   Ogre::Vector3(n.values[3], n.values[4], n.values[5]));
}
inline void convertKey(const zecScenette::Any& value, float& out) {
    out = 0.0f;
    value.convert(out);
}
inline void convertKey(const zecScenette::Any& value, bool& out) {
    out = false;
    value.convert(out);
}
inline void convertKey(const zecScenette::Any& value, std::string& out) { value.convert(out); }
inline void convertKey(const zecScenette::Any& value, ZEOS::ParticleController::Status& out) {
    out = particleStatusFromWord(value);
}
inline void convertKey(const zecScenette::Any& value, ZEOS::MediaStatus& out) { out = mediaStatusFromWord(value); }

// One key per track entry, in time order.
template <typename V>
void fill(const zecScenette::Track& track, KeyTable<V>& table) {
    table.resize(track.keys.size());
    size_t i = 0;
    for (const auto& entry : track.keys) {
        table[i].first = entry.first;
        convertKey(entry.second, table[i].second);
        ++i;
    }
}

// Colours: red, green, blue and alpha with the four-component flag; without
// it alpha is 1.
inline void fill(const zecScenette::Track& track, KeyTable<Ogre::ColourValue>& table, bool fourComponents) {
    table.resize(track.keys.size());
    size_t i = 0;
    for (const auto& entry : track.keys) {
        const auto n = floatsOf<4>(entry.second);
        table[i].first = entry.first;
        table[i].second =
            Ogre::ColourValue(n.values[0], n.values[1], n.values[2], fourComponents ? n.values[3] : 1.0f);
        ++i;
    }
}

// Degrees in the track, radians in the table.
inline void fillRadians(const zecScenette::Track& track, KeyTable<float>& table) {
    fill(track, table);
    for (auto& key : table) key.second *= Ogre::Math::fDeg2Rad;
}

// The keys around a time: previous is the last key at or before it (end when
// the first key lies after it), next the key after previous (end after the
// last key), fraction the position between them.
template <typename V>
struct SearchResult {
    typename KeyTable<V>::const_iterator previous;
    typename KeyTable<V>::const_iterator next;
    float fraction;
};

// The table holds at least one key.
template <typename V>
SearchResult<V> search(const KeyTable<V>& table, float t, bool loop) {
    if (loop) t = static_cast<float>(std::fmod(t, table.back().first));
    SearchResult<V> result{table.end(), table.begin(), 1.0f};
    if (table.front().first > t) return result;
    // The first key later than t; the one before it is at or before t.
    result.next = std::upper_bound(table.begin(), table.end(), t,
                                   [](float time, const Key<V>& key) { return time < key.first; });
    result.previous = result.next - 1;
    result.fraction =
        result.next == table.end() ? 0.0f : (t - result.previous->first) / (result.next->first - result.previous->first);
    return result;
}

// f·b + (1 − f)·a.
inline Ogre::Vector3 interpolate(const Ogre::Vector3& a, const Ogre::Vector3& b, float f) {
    return Ogre::Vector3(f * b.x + (1 - f) * a.x, f * b.y + (1 - f) * a.y, f * b.z + (1 - f) * a.z);
}
inline Ogre::ColourValue interpolate(const Ogre::ColourValue& a, const Ogre::ColourValue& b, float f) {
    return b * f + a * (1 - f);
}
inline float interpolate(float a, float b, float f) { return f * b + (1 - f) * a; }
inline Ogre::Vector2 interpolate(const Ogre::Vector2& a, const Ogre::Vector2& b, float f) {
    return Ogre::Vector2(f * b.x + (1 - f) * a.x, f * b.y + (1 - f) * a.y);
}
// The two corners apart.
inline Ogre::AxisAlignedBox interpolate(const Ogre::AxisAlignedBox& a, const Ogre::AxisAlignedBox& b, float f) {
    return Ogre::AxisAlignedBox(interpolate(a.getMinimum(), b.getMinimum(), f),
                                interpolate(a.getMaximum(), b.getMaximum(), f));
}
inline Ogre::Vector4 interpolate(const Ogre::Vector4& a, const Ogre::Vector4& b, float f) {
    return Ogre::Vector4(f * b.x + (1 - f) * a.x, f * b.y + (1 - f) * a.y, f * b.z + (1 - f) * a.z,
                         f * b.w + (1 - f) * a.w);
}

// The blended value at the searched place: the first key's before it, the
// last key's after it.
template <typename V>
V valueAt(const SearchResult<V>& found, const KeyTable<V>& table) {
    if (found.previous == table.end()) return found.next->second;
    if (found.next == table.end()) return found.previous->second;
    return interpolate(found.previous->second, found.next->second, found.fraction);
}

// The stepping value: the key at or before the time, else the first key.
template <typename V>
const V& stepAt(const SearchResult<V>& found, const KeyTable<V>& table) {
    return found.previous == table.end() ? found.next->second : found.previous->second;
}

}  // namespace zenScenetteKeys
}  // namespace ZE
