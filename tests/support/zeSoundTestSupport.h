#pragma once
// Sound tests render through OpenAL Soft's wave back-end: each test process writes
// its mix to its own file, which python measures once the device is closed.

#include <map>
#include <string>

namespace ZE {
namespace test {

// The file the wave back-end writes while a device is open.
const std::string& mixPath();
// A sound file made by sox from its synthesis arguments, e.g. "synth 0.5 sine 1000"
// (mono 16-bit 44100 Hz unless the options say otherwise); cached per process.
std::string soxFixture(const std::string& name, const std::string& options, const std::string& effects);
// The measures of analyze_mix.py (keys rate, seconds, start_c, end_c, gap_c, rms_c, freq_c),
// over the seconds from..to of the file when to > from.
std::map<std::string, double> analyzeMix(const std::string& path, double from = 0.0, double to = 0.0);
// The capture device: ALSA's default capture PCM reads the FIFO capturePath(),
// which a feeder fills at the real rate with the samples of a raw mono 16-bit
// 44100 Hz file while it lives. Without a feeder the device does not open.
const std::string& capturePath();
class CaptureFeeder {
public:
    explicit CaptureFeeder(const std::string& rawPath);
    ~CaptureFeeder();
    CaptureFeeder(const CaptureFeeder&) = delete;
    CaptureFeeder& operator=(const CaptureFeeder&) = delete;

private:
    std::string m_pid;
};
// Set in the environment of a child test process that must find no sound device.
constexpr const char* kNoDeviceVariable = "KELVRA_TEST_NO_SOUND_DEVICE";

}  // namespace test
}  // namespace ZE
