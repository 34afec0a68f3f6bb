// The resource check passes sound files made by ImageMagick and OgreXMLConverter
// untouched: the most compressible images (one colour) of each kind the
// decoders read and meshes of either byte order; and block-compressed images
// of exactly the bytes their header declares. (Damaged files are refused
// through a running player in test_moxDamagedResources.cpp.)

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <string>

#include "src/moxResourceCheck.h"
#include "support/zeTestSupport.h"

namespace {

using ZE::test::CommandResult;
using ZE::test::readWholeFile;
using ZE::test::runCommand;
using ZE::test::shellQuote;

std::string faultOf(const std::string& path) {
    const std::string bytes = readWholeFile(path);
    const MOX::moxeResourceKind kind =
        path.compare(path.size() - 5, 5, ".mesh") == 0 ? MOX::MOX_RESOURCE_MESH : MOX::MOX_RESOURCE_IMAGE;
    return MOX::resourceFault(kind, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(ResourceCheck, SoundImagesAndMeshesPass) {
    const std::string box = ::ZE::test::fixturesDir() + "/scenarios/lit/meshes/box.mesh.xml";
    const std::string slider = ::ZE::test::fixturesDir() + "/meshes/slider.mesh.xml";
    const std::string grey = "/usr/bin/convert -size 512x512 xc:gray50 ";
    const std::string orange = "/usr/bin/convert -size 512x512 'xc:rgb(250,100,50)' ";
    const std::string meshes = "OgreXMLConverter -q -log converter.log ";
    // The block formats, from the damage tool's headers: a 64x64 image is 256
    // blocks of 8 bytes (ETC1) or of 16 (ASTC 4x4).
    const std::string blocks = "python3 -c \"import sys; sys.path.insert(0, '" + ::ZE::test::toolsDir() +
                               "'); import damage_resources as d; sys.stdout.buffer.write(d.";
    // The file, and the command that makes it in the folder.
    const std::string commands[][2] = {
        {"palette.png", orange + "PNG8:palette.png"},
        {"grey.png", grey + "PNG:grey.png"},
        {"rgb.png", orange + "PNG24:rgb.png"},
        {"rgba.png", orange + "PNG32:rgba.png"},
        {"deep.png", orange + "PNG48:deep.png"},
        {"interlaced.png", orange + "-interlace PNG PNG24:interlaced.png"},
        {"grey.jpg", grey + "grey.jpg"},
        {"progressive.jpg", orange + "-interlace JPEG progressive.jpg"},
        {"full.jpg", orange + "-sampling-factor 1x1 -quality 5 full.jpg"},
        {"rgb.bmp", orange + "BMP3:rgb.bmp"},
        {"rgba.bmp", orange + "-alpha set BMP:rgba.bmp"},
        {"palette.bmp", orange + "-type Palette BMP3:palette.bmp"},
        {"rle.bmp", orange + "-type Palette -compress RLE BMP3:rle.bmp"},
        {"os2.bmp", orange + "BMP2:os2.bmp"},
        {"plain.dds", orange + "-define dds:compression=none plain.dds"},
        {"dxt1.dds", orange + "-define dds:compression=dxt1 dxt1.dds"},
        {"dxt5.dds", orange + "-alpha set -define dds:compression=dxt5 dxt5.dds"},
        {"palette.gif", orange + "palette.gif"},
        {"grey.gif", grey + "grey.gif"},
        {"rgb.tga", orange + "-compress None rgb.tga"},
        {"rle.tga", orange + "-compress RLE rle.tga"},
        {"rgb.psd", orange + "-compress None rgb.psd"},
        {"rle.psd", orange + "-compress RLE rle.psd"},
        {"rgb.hdr", orange + "rgb.hdr"},
        {"narrow.hdr", "/usr/bin/convert -size 4x512 xc:gray50 narrow.hdr"},
        {"grey.pgm", grey + "grey.pgm"},
        {"rgb.ppm", orange + "rgb.ppm"},
        {"deep.ppm", orange + "-depth 16 deep.ppm"},
        {"etc1.pkm", blocks + "pkm_etc1(64, 64) + bytes(2048))\" > etc1.pkm"},
        {"etc1.ktx", blocks + "ktx_etc1(64, 64) + bytes(2048))\" > etc1.ktx"},
        {"4x4.astc", blocks + "astc_4x4(64, 64) + bytes(4096))\" > 4x4.astc"},
        {"box.mesh", meshes + shellQuote(box) + " box.mesh"},
        {"big.mesh", meshes + "-E big " + shellQuote(box) + " big.mesh"},
        {"slider.mesh", meshes + shellQuote(slider) + " slider.mesh"},
    };
    ZE::test::ScopedTempDir dir;
    // All made at once, each with its output and exit status beside the file: one
    // after the other they took longer than a test may on a loaded machine.
    std::string script = "cd " + shellQuote(dir.path()) + " || exit 1\n";
    for (const auto& made : commands)
        script += "{ (" + made[1] + ") > " + shellQuote(made[0] + ".out") + " 2>&1; echo $? > " +
                  shellQuote(made[0] + ".status") + "; } &\n";
    ASSERT_EQ(0, runCommand(script + "wait").exitCode);
    for (const auto& made : commands) {
        SCOPED_TRACE(made[0]);
        ASSERT_EQ("0\n", readWholeFile(dir.file(made[0] + ".status"))) << readWholeFile(dir.file(made[0] + ".out"));
        EXPECT_EQ("", faultOf(dir.file(made[0])));
    }
}

}  // namespace
