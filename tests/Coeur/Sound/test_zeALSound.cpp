// A streamed source rendered through a loopback device, faster than it plays:
// ten minutes of Ogg Vorbis stream through the same four buffers, the memory
// staying as it was once the stream runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Coeur/Sound/zeALSound.h"
#include "support/zeSoundTestSupport.h"

namespace ZE {
namespace {

TEST(ALSoundStreamTest, TenMinutesOfOggVorbisStreamWithoutGrowingMemory) {
    const std::string path = test::soxFixture("ten_minutes.ogg", "-r 44100 -c 1 -C 0", "synth 600 sine 440 vol 0.5");
    test::LoopbackDevice device;
    ASSERT_TRUE(device.isOpen());
    zecALSound sound(std::wstring(path.begin(), path.end()), L"long", true);
    ASSERT_TRUE(sound.play());
    // Turns of 50 ms of mix, each followed by the renderer thread's service of the sound.
    const int frames = 2205;
    std::vector<int16_t> block(2 * frames);
    int turns = 0;
    int loud = 0;  // turns with the tone in the mix
    auto turn = [&] {
        device.render(block.data(), frames);
        sound.update();
        ++turns;
        loud += *std::max_element(block.begin(), block.end()) > 4000;
    };
    while (turns < 600) turn();  // the first 30 s
    const int64_t before = test::residentBytes();
    while (sound.isPlaying() && turns < 13000) turn();
    const int64_t after = test::residentBytes();
    EXPECT_NEAR(turns * 0.05, 600.0, 1.5) << "the whole stream, played once";
    EXPECT_GT(loud, turns - 30) << "with no silent stretch";
    EXPECT_LT(after - before, 2 * 1024 * 1024) << before << " -> " << after;
    EXPECT_FLOAT_EQ(sound.getTime(), 0.0f) << "rewound at its end";
}

}  // namespace
}  // namespace ZE
