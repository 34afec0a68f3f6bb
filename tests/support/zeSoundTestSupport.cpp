/*
 * Gives sound tests a private folder per process and points OpenAL Soft and ALSA at configuration
 * files in it. Static initialisers create the folder and set the environment before main runs, so
 * the tests' later device calls find it ready. The mix then lands in a file that can be measured
 * during or after play, capture reads a FIFO that CaptureFeeder fills, and LoopbackDevice mixes
 * straight into memory instead.
 */
#include "support/zeSoundTestSupport.h"

#include <AL/alext.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace test {
namespace {

std::string processFolder() {
    // The initialiser runs once, at the first call, so the folder exists for every later caller.
    // The process id in the name keeps test processes that run side by side apart; an empty TMPDIR
    // counts as unset.
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvra_sound_" + std::to_string(getpid());
        runCommand("mkdir -p " + shellQuote(path));
        return path;
    }();
    return folder;
}

// Its destructor runs at normal program exit and deletes the folder with the configurations, the
// mix and the cached fixtures.
struct FolderRemoval {
    std::string folder = processFolder();
    ~FolderRemoval() { runCommand("rm -rf " + shellQuote(folder)); }
} kFolderRemoval;

// Before any OpenAL call: the wave back-end and a configuration naming this process's mix file
// (none at all for a child that must find no device), and ALSA for capture, whose default
// PCM reads the capture FIFO over a null slave.
const bool kWaveBackEnd = [] {
    const bool noDevice = std::getenv(kNoDeviceVariable) != nullptr;
    const std::string config = processFolder() + "/alsoft.conf";
    writeWholeFile(config, noDevice ? "" : "[wave]\nfile=" + processFolder() + "/mix.wav\n");
    setenv("ALSOFT_CONF", config.c_str(), 1);
    // Only the drivers listed are tried. For the child without a device that leaves the wave
    // back-end alone, and its empty configuration names no file to write.
    setenv("ALSOFT_DRIVERS", noDevice ? "wave" : "wave,alsa", 1);
    const std::string alsa = processFolder() + "/asound.conf";
    writeWholeFile(alsa, "pcm.!default {\n  type file\n  slave.pcm \"silent\"\n  file \"/dev/null\"\n  infile \"" +
                             processFolder() + "/capture.fifo\"\n  format \"raw\"\n}\npcm.silent {\n  type null\n}\n");
    setenv("ALSA_CONFIG_PATH", alsa.c_str(), 1);
    return true;
}();

}  // namespace

const std::string& mixPath() {
    static const std::string path = processFolder() + "/mix.wav";
    return path;
}

double mixSecondsWritten() {
    const std::string bytes = readWholeFile(mixPath());
    const size_t data = bytes.find("data");
    // The rate is read from bytes 28 to 31, so a file whose header is not fully written yet counts
    // as 0 seconds.
    if (data == std::string::npos || bytes.size() < 36) return 0.0;
    uint32_t perSecond = 0;  // the format's average bytes per second
    // The value is little-endian, so the loop starts at the highest byte: 10 B1 02 00 in hex gives
    // 0x2B110, or 176400. The cast keeps bytes from 0x80 up from being extended with their sign.
    for (int i = 3; i >= 0; --i) perSecond = perSecond << 8 | static_cast<uint8_t>(bytes[28 + i]);
    // The samples begin 8 bytes after "data", past the tag and its size field. With the tag at 36,
    // a file of 352844 bytes at 176400 bytes per second gives 352800 / 176400 = 2 seconds.
    return perSecond > 0 ? static_cast<double>(bytes.size() - data - 8) / perSecond : 0.0;
}

const std::string& capturePath() {
    static const std::string path = processFolder() + "/capture.fifo";
    return path;
}

CaptureFeeder::CaptureFeeder(const std::string& rawPath) {
    // mkfifo fails on a path that exists, so a leftover FIFO is removed first.
    runCommand("rm -f " + shellQuote(capturePath()) + " && mkfifo " + shellQuote(capturePath()));
    m_pid = runCommand("/usr/bin/python3 " + shellQuote(toolsDir() + "/feed_capture.py") + " " +
                       shellQuote(capturePath()) + " " + shellQuote(rawPath) + " >/dev/null 2>&1 & echo $!")
                .output;
    while (!m_pid.empty() && (m_pid.back() == '\n' || m_pid.back() == '\r')) m_pid.pop_back();
}

CaptureFeeder::~CaptureFeeder() {
    if (!m_pid.empty()) runCommand("kill " + m_pid + " 2>/dev/null");
    runCommand("rm -f " + shellQuote(capturePath()));
}

LoopbackDevice::LoopbackDevice(int rate) {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    m_render = reinterpret_cast<void (*)(ALCdevice*, void*, int)>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    // Both functions belong to an extension and are looked up at run time; if either is absent, no
    // device is opened and isOpen() stays false.
    if (open == nullptr || m_render == nullptr) return;
    m_device = open(nullptr);
    if (m_device == nullptr) return;
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, rate, 0};
    m_context = alcCreateContext(m_device, attributes);
    if (m_context != nullptr) alcMakeContextCurrent(m_context);
}

LoopbackDevice::~LoopbackDevice() {
    if (m_context != nullptr) {
        // The order matters: a context must not be current when it is destroyed, and a device
        // cannot be closed while it still has a context.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
    }
    if (m_device != nullptr) alcCloseDevice(m_device);
}

// Call this only when isOpen() is true, since neither pointer is checked here.
void LoopbackDevice::render(int16_t* samples, int frames) { m_render(m_device, samples, frames); }

int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    // The kernel counts in pages: 2560 resident pages of 4096 bytes make 10485760 bytes.
    return resident * sysconf(_SC_PAGESIZE);
}

std::string soxFixture(const std::string& name, const std::string& options, const std::string& effects) {
    const std::string path = processFolder() + "/" + name;
    // The file name alone is the cache key: a second call with the same name but other options
    // gets the first file back, so each sound needs its own name.
    if (access(path.c_str(), R_OK) != 0)
        runCommand("sox -n " + options + " " + shellQuote(path) + " " + effects);
    return path;
}

std::map<std::string, double> analyzeMix(const std::string& path, double from, double to) {
    std::string command = "/usr/bin/python3 " + shellQuote(toolsDir() + "/analyze_mix.py") + " " + shellQuote(path);
    if (to > from) command += " " + std::to_string(from) + " " + std::to_string(to);
    const CommandResult result = runCommand(command);
    std::map<std::string, double> measures;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        // Each "key=number" line becomes one entry, so "rate=44100" sets measures["rate"] to
        // 44100. Lines without "=" are skipped, and a command that prints nothing gives an empty
        // map.
        if (equals != std::string::npos) measures[line.substr(0, equals)] = std::atof(line.c_str() + equals + 1);
    }
    return measures;
}

}  // namespace test
}  // namespace ZE
