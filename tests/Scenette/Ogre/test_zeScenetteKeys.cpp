// Key tables of the instanced bindings: the keys around a time (before, at,
// between and after keys, looping), and the values the fill gives each kind.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Scenette/Ogre/zeScenetteKeys.h"

namespace ZE {
namespace {

using namespace zenScenetteKeys;
using S = zecScenette;

// Every value goes in as text, so fill has to parse it; the one test that needs a numeric key
// value sets track.keys itself.
S::Track trackOf(std::initializer_list<std::pair<float, std::string>> keys) {
    S::Track track;
    for (const auto& key : keys) track.keys[key.first] = key.second;
    return track;
}

// The fraction is how far t has gone from previous to next: 1 before the first key, where only
// next exists, and 0 from the last key on, where only previous does.
struct SearchCase {
    float t;
    bool loop;
    int previous;  // key index, -1 for end
    int next;
    float fraction;
};

void expectSearch(const KeyTable<float>& table, const SearchCase& c) {
    SCOPED_TRACE(testing::Message() << "t=" << c.t << " loop=" << c.loop);
    const SearchResult<float> found = search(table, c.t, c.loop);
    // The end iterator is tested first, because subtracting begin from it would give the table
    // size, 3 for three keys, and not the -1 the cases use.
    const auto index = [&](KeyTable<float>::const_iterator it) {
        return it == table.end() ? -1 : static_cast<int>(it - table.begin());
    };
    EXPECT_EQ(c.previous, index(found.previous));
    EXPECT_EQ(c.next, index(found.next));
    EXPECT_FLOAT_EQ(c.fraction, found.fraction);
}

TEST(ScenetteKeySearch, KeysAroundTheTime) {
    KeyTable<float> table;
    // The looping cases wrap at the last key time, 2: 5 mod 2 is 1, exactly on key 1, and 2.5 mod
    // 2 is 0.5, halfway from key 0 to key 1.
    fill(trackOf({{0.0f, "0"}, {1.0f, "10"}, {2.0f, "20"}}), table);
    const SearchCase cases[] = {
        {-0.5f, false, -1, 0, 1.0f}, {0.0f, false, 0, 1, 0.0f}, {0.25f, false, 0, 1, 0.25f},
        {1.5f, false, 1, 2, 0.5f},   {2.0f, false, 2, -1, 0.0f}, {7.0f, false, 2, -1, 0.0f},
        {5.0f, true, 1, 2, 0.0f},    {2.5f, true, 0, 1, 0.5f},
    };
    for (const SearchCase& c : cases) expectSearch(table, c);
}

TEST(ScenetteKeySearch, OneKey) {
    KeyTable<float> table;
    fill(trackOf({{3.0f, "1"}}), table);
    const SearchCase cases[] = {
        {1.0f, false, -1, 0, 1.0f}, {3.0f, false, 0, -1, 0.0f}, {9.0f, false, 0, -1, 0.0f},
        // Looping searches t mod 3: 4 is 1, before the key.
        {4.0f, true, -1, 0, 1.0f},
    };
    for (const SearchCase& c : cases) expectSearch(table, c);
}

TEST(ScenetteKeySearch, EqualToAKeyTakesItAsPrevious) {
    KeyTable<float> table;
    fill(trackOf({{0.5f, "a"}, {1.25f, "b"}, {4.0f, "c"}, {8.0f, "d"}}), table);
    // At 1.25, for example, key 1 is previous and key 2 next with fraction 0; the last key has no
    // next. The values play no part.
    for (int i = 0; i < 4; ++i) expectSearch(table, {table[i].first, false, i, i == 3 ? -1 : i + 1, 0.0f});
}

TEST(ScenetteKeyFill, ValuesOfEachKind) {
    KeyTable<Ogre::ColourValue> colours;
    // The last argument decides the alpha of a text without one: 1 for false, 0 for true. Missing
    // green and blue are 0 either way.
    fill(trackOf({{0.0f, "1 0 0"}, {1.0f, "0.5"}}), colours, false);
    EXPECT_EQ(Ogre::ColourValue(1, 0, 0, 1), colours[0].second);
    EXPECT_EQ(Ogre::ColourValue(0.5f, 0, 0, 1), colours[1].second);
    // The table still holds two keys from the fill above, so finding the new colour at index 0
    // also shows that a fill replaces what was there.
    fill(trackOf({{0.0f, "1 0 0"}}), colours, true);
    EXPECT_EQ(Ogre::ColourValue(1, 0, 0, 0), colours[0].second);

    KeyTable<Ogre::Quaternion> turns;
    // The text order is x y z w, while Ogre's constructor takes w first, so the 0.7071 pair lands
    // in w and y: a quarter turn about y.
    fill(trackOf({{0.0f, "0 0 0 1"}, {2.0f, "0 0.7071 0 0.7071"}}), turns);
    EXPECT_EQ(Ogre::Quaternion::IDENTITY, turns[0].second);
    EXPECT_EQ(Ogre::Quaternion(0.7071f, 0, 0.7071f, 0), turns[1].second);

    KeyTable<float> radians;
    fillRadians(trackOf({{0.0f, "90"}}), radians);
    EXPECT_NEAR(Ogre::Math::HALF_PI, radians[0].second, 1e-6);

    // Unreadable components are 0; the key keeps its time.
    KeyTable<Ogre::Vector3> places;
    // Reading ends at the x: the 7 behind it is not taken either, so z is 0 as well.
    fill(trackOf({{1.5f, "2 x 7"}}), places);
    EXPECT_FLOAT_EQ(1.5f, places[0].first);
    EXPECT_EQ(Ogre::Vector3(2, 0, 0), places[0].second);

    KeyTable<Ogre::AxisAlignedBox> boxes;
    fill(trackOf({{0.0f, "-1 -2 -3 1 2 3"}}), boxes);
    EXPECT_EQ(Ogre::Vector3(-1, -2, -3), boxes[0].second.getMinimum());
    EXPECT_EQ(Ogre::Vector3(1, 2, 3), boxes[0].second.getMaximum());
}

TEST(ScenetteKeyFill, StatusWordsAreExact) {
    KeyTable<ZEOS::ParticleController::Status> particles;
    // A different case or a leading space makes the word unknown without an exception, and the key
    // stays in the table.
    fill(trackOf({{0.0f, "start"}, {1.0f, "Start"}, {2.0f, " start"}, {3.0f, "clear"}}), particles);
    EXPECT_EQ(ZEOS::ParticleController::kStart, particles[0].second);
    EXPECT_EQ(ZEOS::ParticleController::kUnknown, particles[1].second);
    EXPECT_EQ(ZEOS::ParticleController::kUnknown, particles[2].second);
    EXPECT_EQ(ZEOS::ParticleController::kClear, particles[3].second);

    KeyTable<ZEOS::MediaStatus> media;
    fill(trackOf({{0.0f, "loop"}, {1.0f, "Play"}}), media);
    EXPECT_EQ(ZEOS::kMediaLoop, media[0].second);
    EXPECT_EQ(ZEOS::kMediaUnknown, media[1].second);

    S::Track numbers;
    numbers.keys[0.0f] = 3;
    EXPECT_THROW(fill(numbers, media), S::Exception) << "a status value must be text";
}

TEST(ScenetteKeyBlend, ValueBeforeBetweenAndAfter) {
    KeyTable<Ogre::Vector3> table;
    // At 1.5 the fraction is 1.5 / 2 = 0.75, which gives x = 0.75 * 2 = 1.5; past the last key the
    // last value holds.
    fill(trackOf({{0.0f, "0 0 0"}, {2.0f, "2 0 0"}}), table);
    EXPECT_EQ(Ogre::Vector3(1.5f, 0, 0), valueAt(search(table, 1.5f, false), table));
    EXPECT_EQ(Ogre::Vector3(2, 0, 0), valueAt(search(table, 3.0f, false), table));
    KeyTable<std::string> names;
    fill(trackOf({{1.0f, "a"}, {2.0f, "b"}}), names);
    // Names cannot be blended: the previous key's value holds until the next key is reached, and
    // before the first key the first value is taken.
    EXPECT_EQ("a", stepAt(search(names, 0.0f, false), names));
    EXPECT_EQ("a", stepAt(search(names, 1.9f, false), names));
    EXPECT_EQ("b", stepAt(search(names, 2.0f, false), names));
}

}  // namespace
}  // namespace ZE
