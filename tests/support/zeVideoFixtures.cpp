/*
 * Creates videos and inspects them by running ffmpeg and ffprobe as separate processes, then
 * compares what they print or decode with the expected values. The recording checks go from the
 * container and stream entries to the frame count and then the average colour of one decoded
 * frame. Failures there are reported through gtest.
 */
#include "support/zeVideoFixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

bool makeTestVideo(const std::string& path, int frames) {
    const CommandResult made = runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x240:r=25 -frames:v " +
                                          std::to_string(frames) + " -pix_fmt yuv420p " + shellQuote(path) + " 2>&1");
    return made.exitCode == 0;
}

std::vector<uint8_t> ffmpegFrame(const std::string& path, int n, const std::string& pixelFormat) {
    std::vector<uint8_t> bytes;
    // The backslash keeps ffmpeg's filter parser from taking the comma as a separator between
    // filters; frame 5 gives select=eq(n\,5). Error output is not merged in, since standard output
    // carries the raw pixels.
    const std::string command = "ffmpeg -nostdin -v error -i " + shellQuote(path) + " -vf " +
                                shellQuote("select=eq(n\\," + std::to_string(n) + ")") +
                                " -vsync 0 -frames:v 1 -f rawvideo -pix_fmt " + pixelFormat + " -";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        uint8_t block[65536];
        size_t count;
        while ((count = fread(block, 1, sizeof(block), pipe)) > 0) bytes.insert(bytes.end(), block, block + count);
        pclose(pipe);
    }
    // Empty when ffmpeg could not be started or delivered no frame, for example with n past the
    // end.
    return bytes;
}

int64_t ffprobeFrameCount(const std::string& path) {
    const CommandResult counted = runCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
        shellQuote(path));
    // atoll stops at the newline after the number.
    return counted.exitCode == 0 ? std::atoll(counted.output.c_str()) : -1;
}

std::string ffprobeEntries(const std::string& path, const std::string& entries) {
    return runCommand("ffprobe -v error -select_streams v:0 -show_entries " + shellQuote(entries) +
                      " -of default=noprint_wrappers=1 " + shellQuote(path) + " 2>&1")
        .output;
}

void expectWmvRecording(const std::string& path, int width, int height, int frames, int red, int green, int blue) {
    expectVideoRecording(path, "asf", "wmv2", width, height, frames, red, green, blue);
}

void expectVideoRecording(const std::string& path, const std::string& container, const std::string& codec, int width,
                          int height, int frames, int red, int green, int blue) {
    const std::string entries = ffprobeEntries(path, "format=format_name:stream=codec_name,width,height");
    EXPECT_NE(std::string::npos, entries.find("format_name=" + container)) << entries;
    EXPECT_NE(std::string::npos, entries.find("codec_name=" + codec)) << entries;
    // The newline ends the match, so a width of 320 does not accept 3200.
    EXPECT_NE(std::string::npos, entries.find("width=" + std::to_string(width) + "\n")) << entries;
    EXPECT_NE(std::string::npos, entries.find("height=" + std::to_string(height) + "\n")) << entries;
    EXPECT_NEAR(frames, ffprobeFrameCount(path), 1);
    const std::vector<uint8_t> middle = ffmpegFrame(path, frames / 2, "rgb24");
    // ASSERT leaves the function on a mismatch, so the loop below reads only whole three-byte
    // pixels.
    ASSERT_EQ(static_cast<size_t>(width) * height * 3, middle.size());
    double sums[3] = {};
    for (size_t i = 0; i < middle.size(); i += 3) {
        for (int c = 0; c < 3; ++c) sums[c] += middle[i + c];
    }
    const double pixels = static_cast<double>(width) * height;
    // Each channel's mean may be off by 8 levels, which leaves room for lossy coding.
    EXPECT_NEAR(red, sums[0] / pixels, 8);
    EXPECT_NEAR(green, sums[1] / pixels, 8);
    EXPECT_NEAR(blue, sums[2] / pixels, 8);
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double difference = static_cast<double>(a[i]) - b[i];
        sum += difference * difference;
    }
    // Identical pictures would divide by zero below.
    if (sum == 0.0) return 1000.0;
    // This is 255 squared over the mean squared error: if every byte differs by 1, the result is
    // about 48.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

}  // namespace test
}  // namespace ZE
