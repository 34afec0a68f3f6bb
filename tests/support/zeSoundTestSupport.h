#pragma once
// Sound tests render through OpenAL Soft's wave back-end: each test process writes
// its mix to its own file, which python measures once the device is closed.

#include <AL/alc.h>

#include <cstdint>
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
// Seconds of mix the wave back-end has written so far: it writes as it plays,
// the sizes in its header left open until the device closes.
double mixSecondsWritten();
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
// An OpenAL Soft loopback device (ALC_SOFT_loopback) of stereo 16-bit samples and
// its context, made current: it mixes when asked, as fast as the machine can.
class LoopbackDevice {
public:
    explicit LoopbackDevice(int rate = 44100);
    ~LoopbackDevice();
    LoopbackDevice(const LoopbackDevice&) = delete;
    LoopbackDevice& operator=(const LoopbackDevice&) = delete;

    bool isOpen() const { return m_context != nullptr; }
    // Mixes frames stereo frames (2 x frames samples) into samples.
    void render(int16_t* samples, int frames);

private:
    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    void (*m_render)(ALCdevice*, void*, int) = nullptr;
};
// The resident memory of this process, bytes.
int64_t residentBytes();
// Set in the environment of a child test process that must find no sound device.
constexpr const char* kNoDeviceVariable = "KELVRA_TEST_NO_SOUND_DEVICE";

}  // namespace test
}  // namespace ZE
