// The video codecs module: a folder without it, or with a file that is no
// library, makes every video open (file, served bytes, recording, camera) a
// logged failure, and the module beside the
// program serves again once the folder is set back. The frame sizes of the
// pixel layouts, which the program computes without the module, match the raw
// frames ffmpeg writes. A camera's pictures with rows wider than the picture
// convert as the same pictures without padding, every plane read at the
// driver's stride.

#include "Coeur/Platform/zePlatformVideoCodecs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Coeur/Platform/zePlatformCamera.h"
#include "Coeur/Platform/zePlatformMediaReader.h"
#include "Coeur/Platform/zePlatformPixelLayout.h"
#include "Coeur/Platform/zePlatformVideoWriter.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "support/zeVideoFixtures.h"

namespace ZE {
namespace {

namespace zp = zePlatform;

class WithoutVideoCodecs : public test::LoggedTest {
protected:
    static void SetUpTestSuite() {
        folder = new test::ScopedTempDir();
        video = folder->file("testsrc.mp4");
        ASSERT_TRUE(test::makeTestVideo(video, 5));
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void TearDown() override { zp::setVideoCodecsFolder(""); }

    // Opening a file and creating a recording each fail with the module's line and their own.
    void expectOpensRefused(const std::string& moduleFolder) {
        const std::string moduleLine = "video codecs not loaded from " + moduleFolder + zp::kVideoCodecsModuleFile + ": ";
        log.listener.clear();
        zp::zecMediaReader reader;
        EXPECT_FALSE(reader.openFile(video));
        EXPECT_FALSE(reader.isOpen());
        EXPECT_FALSE(reader.openStream(std::make_unique<zp::zecMemoryByteSource>(test::readWholeFile(video)), "bytes"));
        EXPECT_EQ(2u, log.listener.containing(ZE_LOG_ERROR, moduleLine).size());
        EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "Cannot read video " + video + ": ").size());
        EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "Cannot read video bytes: ").size());

        const std::string recording = folder->file("recording.wmv");
        zp::zecVideoWriter writer;
        zp::zesVideoWriterSettings settings;
        settings.width = 64;
        settings.height = 48;
        EXPECT_FALSE(writer.open(recording, settings));
        EXPECT_FALSE(writer.isOpen());
        EXPECT_EQ(3u, log.listener.containing(ZE_LOG_ERROR, moduleLine).size());
        EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "Cannot write video " + recording + ": ").size());

        zp::zecCamera camera;
        zp::zesCameraRequest request;
        request.path = "/dev/video0";
        request.fourcc = zp::cameraFormatOfName("YUY2");
        EXPECT_FALSE(camera.open(request));
        EXPECT_EQ(4u, log.listener.containing(ZE_LOG_ERROR, moduleLine).size());
        EXPECT_EQ(1u, log.listener
                          .containing(ZE_LOG_ERROR, "Cannot capture from /dev/video0: the video codecs are not loaded")
                          .size());
    }

    static test::ScopedTempDir* folder;
    static std::string video;
};

test::ScopedTempDir* WithoutVideoCodecs::folder = nullptr;
std::string WithoutVideoCodecs::video;

TEST_F(WithoutVideoCodecs, EmptyFolderOrAFileThatIsNoLibraryRefusesEveryOpen) {
    test::ScopedTempDir empty;
    zp::setVideoCodecsFolder(empty.path() + "/");
    expectOpensRefused(empty.path() + "/");

    test::ScopedTempDir garbage;
    test::writeWholeFile(garbage.file(zp::kVideoCodecsModuleFile), "not a shared object");
    zp::setVideoCodecsFolder(garbage.path() + "/");
    expectOpensRefused(garbage.path() + "/");

    // The module beside the program reads the file again.
    zp::setVideoCodecsFolder("");
    zp::zecMediaReader reader;
    ASSERT_TRUE(reader.openFile(video));
    EXPECT_EQ(5, reader.frameCount());
}

TEST(PixelLayout, FrameBytesAreTheSizeOfFfmpegsRawFrames) {
    const struct {
        zp::zePixelLayout layout;
        const char* ffmpegFormat;
    } layouts[] = {
        {zp::zePixelLayout::Gray8, "gray"},       {zp::zePixelLayout::Rgb24, "rgb24"},
        {zp::zePixelLayout::Bgr24, "bgr24"},      {zp::zePixelLayout::Rgba32, "rgba"},
        {zp::zePixelLayout::Bgra32, "bgra"},      {zp::zePixelLayout::Argb32, "argb"},
        {zp::zePixelLayout::Abgr32, "abgr"},      {zp::zePixelLayout::Rgb565, "rgb565le"},
        {zp::zePixelLayout::Bgr565, "bgr565le"},  {zp::zePixelLayout::Rgb555, "rgb555le"},
        {zp::zePixelLayout::Bgr555, "bgr555le"},  {zp::zePixelLayout::Yuyv422, "yuyv422"},
        {zp::zePixelLayout::Uyvy422, "uyvy422"},  {zp::zePixelLayout::Yuv420p, "yuv420p"},
    };
    // Odd sizes round the shared chroma samples up. (The colour source makes
    // even sizes only: the scaler makes the others.)
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {7, 5}, {320, 240}};
    // One ffmpeg run writes every layout at every size, one file each.
    test::ScopedTempDir out;
    std::string command = "ffmpeg -v error -y -f lavfi -i color=size=320x240";
    auto fileOf = [&](const char* format, int width, int height) {
        return out.file(std::string(format) + "_" + std::to_string(width) + "x" + std::to_string(height) + ".raw");
    };
    for (const auto& entry : layouts) {
        for (const auto& size : sizes) {
            command += " -frames:v 1 -vf scale=" + std::to_string(size.width) + ":" + std::to_string(size.height) +
                       " -pix_fmt " + entry.ffmpegFormat + " -f rawvideo " +
                       test::shellQuote(fileOf(entry.ffmpegFormat, size.width, size.height));
        }
    }
    const test::CommandResult made = test::runCommand(command);
    ASSERT_EQ(0, made.exitCode) << made.output;
    for (const auto& entry : layouts) {
        for (const auto& size : sizes) {
            EXPECT_EQ(test::readWholeFile(fileOf(entry.ffmpegFormat, size.width, size.height)).size(),
                      zp::pixelLayoutFrameBytes(entry.layout, size.width, size.height))
                << entry.ffmpegFormat << " " << size.width << " x " << size.height;
        }
    }
    EXPECT_EQ(0u, zp::pixelLayoutFrameBytes(zp::zePixelLayout::Bgr24, 0, 240));
    EXPECT_EQ(0u, zp::pixelLayoutFrameBytes(zp::zePixelLayout::Bgr24, 320, -1));
}

// The planes of a packed picture (plane rows of rowBytes[i] bytes, rows[i] of
// them) laid out again with rows strides[i] bytes apart, the padding zero.
std::string padPlanes(const std::string& packed, const std::vector<int>& rowBytes, const std::vector<int>& rows,
                      const std::vector<int>& strides) {
    std::string padded;
    size_t offset = 0;
    for (size_t plane = 0; plane < rowBytes.size(); ++plane) {
        for (int row = 0; row < rows[plane]; ++row, offset += rowBytes[plane]) {
            padded += packed.substr(offset, rowBytes[plane]);
            padded.append(strides[plane] - rowBytes[plane], '\0');
        }
    }
    return padded;
}

TEST(CameraDecoder, PicturesWithPaddedRowsConvertAsTheSamePicturesWithout) {
    const zp::zeiVideoCodecs* codecs = zp::videoCodecs();
    ASSERT_NE(nullptr, codecs);
    const int width = 64, height = 48;
    const struct Case {
        const char* name;
        zp::zeCameraPicture picture;
        const char* ffmpegFormat;
        std::vector<int> rowBytes, rows;  // of each plane, without padding
        int stride;  // the first plane's, as the driver reports it
        std::vector<int> strides;  // of each plane at that stride
    } cases[] = {
        {"I420", zp::zeCameraPicture::Yuv420p, "yuv420p", {64, 32, 32}, {48, 24, 24}, 80, {80, 40, 40}},
        {"NV12", zp::zeCameraPicture::Nv12, "nv12", {64, 64}, {48, 24}, 80, {80, 80}},
        {"YUY2", zp::zeCameraPicture::Yuyv422, "yuyv422", {128}, {48}, 136, {136}},
    };
    // One ffmpeg run writes the picture in every format.
    test::ScopedTempDir folder;
    std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48";
    for (const Case& c : cases) {
        command += " -frames:v 1 -pix_fmt " + std::string(c.ffmpegFormat) + " -f rawvideo " +
                   test::shellQuote(folder.file(std::string(c.ffmpegFormat) + ".raw"));
    }
    const test::CommandResult made = test::runCommand(command);
    ASSERT_EQ(0, made.exitCode) << made.output;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string raw = folder.file(std::string(c.ffmpegFormat) + ".raw");
        const std::string packed = test::readWholeFile(raw);
        const std::string padded = padPlanes(packed, c.rowBytes, c.rows, c.strides);
        const int packedStride = c.rowBytes[0];

        auto convert = [&](const std::string& bytes, int stride, size_t count) {
            std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3, 0);
            std::unique_ptr<zp::zeiCameraDecoder> decoder =
                codecs->createCameraDecoder(c.picture, width, height, stride, zp::zePixelLayout::Bgr24);
            if (decoder == nullptr) return std::vector<uint8_t>();
            const bool converted = decoder->convert(reinterpret_cast<const uint8_t*>(bytes.data()), count,
                                                    picture.data(), static_cast<size_t>(width) * 3);
            return converted ? picture : std::vector<uint8_t>();
        };
        const std::vector<uint8_t> expected = convert(packed, packedStride, packed.size());
        ASSERT_FALSE(expected.empty());
        const std::vector<uint8_t> converted = convert(padded, c.stride, padded.size());
        ASSERT_EQ(expected.size(), converted.size());
        size_t differing = 0;
        for (size_t i = 0; i < expected.size(); ++i) differing += expected[i] != converted[i] ? 1 : 0;
        EXPECT_EQ(0u, differing) << "bytes of " << expected.size();
        // A buffer short of its last plane's last row is refused, as is a
        // stride narrower than the picture.
        EXPECT_TRUE(convert(padded, c.stride, padded.size() - 1).empty());
        EXPECT_EQ(nullptr, codecs->createCameraDecoder(c.picture, width, height, packedStride - 2,
                                                       zp::zePixelLayout::Bgr24));
    }
}

}  // namespace
}  // namespace ZE
