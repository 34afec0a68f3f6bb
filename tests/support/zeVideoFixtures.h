#pragma once
// Video fixtures made at test time with ffmpeg, and the checks that read them
// back with ffmpeg's own tools, independent of the code under test.

#include <cstdint>
#include <string>
#include <vector>

namespace ZE {
namespace test {

// An H.264 file of ffmpeg's testsrc2 pattern, 320 x 240 at 25 frames per
// second, with B-frames. False when ffmpeg failed.
bool makeTestVideo(const std::string& path, int frames);
// Frame n of a file as ffmpeg decodes it, in a raw pixel format ("bgr24", "bgra"...).
std::vector<uint8_t> ffmpegFrame(const std::string& path, int n, const std::string& pixelFormat);
// The number of frames that ffprobe counts by decoding.
int64_t ffprobeFrameCount(const std::string& path);
// One "key=value" line per entry of the first video stream and the container:
// the entries asked for (ffprobe's -show_entries syntax).
std::string ffprobeEntries(const std::string& path, const std::string& entries);
// Checks (gtest expectations) that ffprobe reads the file as ASF with wmv2
// video of that size and frames (give or take one), and that ffmpeg decodes
// its middle frame as about that colour.
void expectWmvRecording(const std::string& path, int width, int height, int frames, int red, int green, int blue);
// The same for another container and codec (ffprobe's names: "avi", "mjpeg").
void expectVideoRecording(const std::string& path, const std::string& container, const std::string& codec, int width,
                          int height, int frames, int red, int green, int blue);
// Peak signal-to-noise ratio of two 8-bit pictures of the same size, in dB
// (1000 for identical ones, 0 for different sizes).
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace test
}  // namespace ZE
