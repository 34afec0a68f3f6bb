// The program's pixel-format numbers against Ogre's formats, checked with Ogre's own format names.
#include <OgrePixelFormat.h>
#include <gtest/gtest.h>

#include "src/Objects/moxPixelFormat.h"
#include "src/moxKeywords.h"

namespace MOX {
namespace {

TEST(PixelFormat, NumbersNameTheSameFormatAsOgre) {
    // Ogre's names of the formats 0 to 25 (its PF_DEPTH is PF_DEPTH16).
    const char* const names[MOX_PIXEL_FORMAT_UNKNOWN] = {
        "PF_L8",           "PF_R5G6B5",      "PF_B5G6R5",       "PF_A1R5G5B5",   "PF_R8G8B8",    "PF_B8G8R8",
        "PF_X8R8G8B8",     "PF_X8B8G8R8",    "PF_A8R8G8B8",     "PF_A8B8G8R8",   "PF_R8G8B8A8",  "PF_B8G8R8A8",
        "PF_FLOAT16_R",    "PF_FLOAT16_RGB", "PF_FLOAT16_RGBA", "PF_FLOAT32_R",  "PF_FLOAT32_RGB",
        "PF_FLOAT32_RGBA", "PF_FLOAT16_GR",  "PF_FLOAT32_GR",   "PF_DEPTH16",    "PF_DXT1",      "PF_DXT2",
        "PF_DXT3",         "PF_DXT4",        "PF_DXT5",
    };
    // Both directions are checked for each number: to the Ogre format, compared by its name, and
    // back again. Two numbers that shared one Ogre format would fail on the way back.
    for (int number = 0; number < MOX_PIXEL_FORMAT_UNKNOWN; ++number) {
        const Ogre::PixelFormat ogre = pixelFormatToOgre(number);
        EXPECT_EQ(Ogre::PixelUtil::getFormatName(ogre), names[number]) << number;
        EXPECT_EQ(pixelFormatFromOgre(ogre), number);
    }
}

TEST(PixelFormat, OutsideTheTableIsUnknown) {
    // The table has 26 entries, so 26 is the first number past its end and also the one that
    // stands for unknown.
    EXPECT_EQ(pixelFormatToOgre(26), Ogre::PF_UNKNOWN);
    EXPECT_EQ(pixelFormatToOgre(-1), Ogre::PF_UNKNOWN);
    EXPECT_EQ(pixelFormatFromOgre(Ogre::PF_UNKNOWN), 26);
    // A format that Ogre knows but the table does not hold gives 26 as well.
    EXPECT_EQ(pixelFormatFromOgre(Ogre::PF_RG8), 26);
}

}  // namespace
}  // namespace MOX
