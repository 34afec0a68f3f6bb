/*
 * Collects facts about the machine and the build, logs them at start-up, and answers questions
 * about priorities, displays, hardware addresses and file versions. A counted process-wide object
 * holds the processor count and system name; its first start also sets up the performance
 * frequency and thread support, and its last stop shuts thread support down. The free getters read
 * that object and fall back to neutral values without it. The display functions fetch the mode
 * list and leave the matching to functions that take the list as an argument. Archive and scenario
 * paths are plain process-wide values, independent of the object's life.
 */
#include "Coeur/System/zeSystemInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <tuple>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Platform/zePlatformCrash.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zePerformanceCounter.h"
#include "Coeur/System/zeSystemCallFailure.h"
#include "Coeur/System/zeThread.h"

#ifndef KELVRA_VERSION
#error "KELVRA_VERSION (the project's version) is set by the build"
#endif

namespace ZE {

// The values 0 to 5 are the kinds that setProcessPriority takes; -1 stands for unknown.
const zesPriorityName kProcessPriorityNames[7] = {
    {"UNKNOWN_PRIORITY_CLASS", -1},     {"NORMAL_PRIORITY_CLASS", 0},        {"IDLE_PRIORITY_CLASS", 1},
    {"HIGH_PRIORITY_CLASS", 2},         {"REALTIME_PRIORITY_CLASS", 3},      {"BELOW_NORMAL_PRIORITY_CLASS", 4},
    {"ABOVE_NORMAL_PRIORITY_CLASS", 5},
};

const zesPriorityName kThreadPriorityNames[8] = {
    {"THREAD_PRIORITY_UNKNOWN", -1},      {"THREAD_PRIORITY_IDLE", -3},    {"THREAD_PRIORITY_LOWEST", -2},
    {"THREAD_PRIORITY_BELOW_NORMAL", -1}, {"THREAD_PRIORITY_NORMAL", 0},   {"THREAD_PRIORITY_ABOVE_NORMAL", 1},
    {"THREAD_PRIORITY_HIGHEST", 2},       {"THREAD_PRIORITY_TIME_CRITICAL", 3},
};

namespace {

std::unique_ptr<zecSystemInfo> g_systemInfo;
// Counts successful starts only, so a failed start needs no matching stop.
unsigned g_systemInfoUsers = 0;

std::string g_archivePath;
bool g_isArchivePath = false;
std::string g_currentScenarioPath;

// What the product says of itself in its file versions and in the configuration dump.
const char* const kCompanyName = "Kelvra";
const char* const kProductName = "Kelvra Player AR";
const char* const kFileDescription = "Kelvra augmented-reality player";
const char* const kSdkName = "Kelvra SDK";
const int kSdkNumber = 100;

#if defined(__x86_64__)
const char* const kProcessorFact = "\"ZE_PROC_X86_64\" X86-64";
#elif defined(__aarch64__)
const char* const kProcessorFact = "\"ZE_PROC_ARM64\" ARM64";
#else
const char* const kProcessorFact = "\"ZE_PROC_UNKNOWN\" unknown";
#endif

#ifdef NDEBUG
const char* const kConfigurationFact = "Release";
#else
const char* const kConfigurationFact = "Debug";
#endif

// Two steps are needed: the outer macro expands its argument before the inner one quotes it. With
// one step the text would be "__GLIBC__" instead of its number.
#define ZE_STRINGIFY_VALUE(x) #x
#define ZE_STRINGIFY(x) ZE_STRINGIFY_VALUE(x)

void dumpText(const std::string& text) {
    // The text goes through "%s", so a percent sign in a path or version is not read as a format.
    if (g_logSink) logText(g_logSink, 0, "%s", text.c_str());
}

void dumpFact(const char* name, const std::string& value) {
    std::string line;
    // Names are padded to 19 characters to line the colons up: "SDK Name" gets 11 spaces.
    formatString(line, "%-19s: %s", name, value.c_str());
    dumpText(line);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

void dumpConfiguration() {
    dumpText("---------- CURRENT CONFIGURATION ----------");
    dumpFact("Core Version", KELVRA_VERSION);
    dumpFact("SDK Number", std::to_string(kSdkNumber));
    dumpFact("SDK Name", quoted(kSdkName));
    dumpFact("SDK Maker", quoted(kCompanyName));
    dumpFact("Compiler", __VERSION__);
    dumpFact("Runtime Library",
             "libstdc++ " ZE_STRINGIFY(__GLIBCXX__) ", glibc " ZE_STRINGIFY(__GLIBC__) "." ZE_STRINGIFY(__GLIBC_MINOR__));
    dumpFact("Target", "\"ZE_TARGET_LINUX\" Linux");
    dumpFact("Processor", kProcessorFact);
    dumpFact("API", "POSIX");
    // Decided by the size of wchar_t, which is 4 bytes on Linux.
    dumpFact("Wide Character", sizeof(wchar_t) == 4 ? "BUILT IN UTF32" : "BUILT IN UTF16");
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    dumpFact("Byte Order", "LITTLE ENDIAN");
#else
    dumpFact("Byte Order", "BIG ENDIAN");
#endif
    // Pointers of 8 bytes give 64.
    dumpFact("Number of Bits", std::to_string(sizeof(void*) * 8));
    dumpFact("Configuration", kConfigurationFact);
    dumpFact("Static Linking", "On");
    dumpFact("Breakpoint", "raise(SIGTRAP)");
    dumpFact("ZE_CDECL", "");
    dumpFact("ZE_STDCALL", "");
    dumpFact("ZE_EXPORT", "__attribute__((visibility(\"default\")))");
    dumpFact("ZE_PLUGIN_EXPORT", "extern \"C\" __attribute__((visibility(\"default\")))");
    dumpFact("ZE_MODULE_EXPORT", "");
    dumpFact("ZE_MODULE_IMPORT", "");
}

// Takes any getter of this signature, so full paths and file names are dumped the same way as
// folders. A getter that fails still gets its line, and the dump goes on.
void dumpFolder(const char* label, int (*getFolder)(std::wstring&)) {
    if (!g_logSink) return;
    std::wstring folder;
    if (getFolder(folder) == 0)
        logTextWide(g_logSink, 0, L"%s%ls", label, folder.c_str());
    else
        logText(g_logSink, 0, "%sfailed to compute", label);
}

// Prints the performance globals directly, so the frequency must have been initialized before this
// runs.
void dumpSystem(const zecSystemInfo& info) {
    std::string line;
    dumpText("---------- CURRENT SYSTEM -----------------");
    formatString(line, "Processor(s)       : %d", info.processorCount());
    dumpText(line);
    formatString(line, "Operating System   : %s", info.operatingSystemName().c_str());
    dumpText(line);
    formatString(line, "Operating Type     : %d", info.operatingSystemId());
    dumpText(line);
    formatString(line, "Frequency          : %e Hz", g_performanceFrequency);
    dumpText(line);
    formatString(line, "Inverse frequency  : %e", g_millisecondsPerCount);
    dumpText(line);
    dumpFolder("EXE directory      : ", getProgramFolder);
    dumpFolder("EXE full filename  : ", getProgramPath);
    dumpFolder("EXE filename       : ", getProgramFileName);
    dumpFolder("Temp directory     : ", getTempFolder);
    dumpFolder("Current directory  : ", getCurrentFolder);
    dumpFolder("UserAppData directory  : ", getUserAppDataFolder);
    dumpFolder("UserDoc directory  : ", getUserDocumentsFolder);
    dumpFolder("UserVideo directory  : ", getUserVideoFolder);
    dumpFolder("UserMusic directory  : ", getUserMusicFolder);
    dumpFolder("UserImage directory  : ", getUserPicturesFolder);
}

// Filters out modes that report no usable dimensions, both in the search and for the fallback.
bool hasSize(const zesDisplayMode& mode) { return mode.width > 0 && mode.height > 0; }

bool isOwnExecutable(const std::string& path) {
    std::wstring program;
    if (getProgramPath(program) != 0) return false;
    std::error_code error;
    // Compares the files themselves rather than the spelling of the paths, so a link to the
    // program also counts. An error gives false.
    return std::filesystem::equivalent(path, resolvePath(program), error);
}

}  // namespace

int zecSystemInfo::start() {
    if (!g_systemInfo) {
        // Set before initialize, which may ask for the instance.
        g_systemInfo.reset(new (std::nothrow) zecSystemInfo());
        if (!g_systemInfo) return ZE_ALLOC_FAILED;
        if (int result = g_systemInfo->initialize()) {
            // Dropping the half-made object lets a later start try again from the beginning.
            g_systemInfo.reset();
            return result;
        }
    }
    // Reached by the first start and by later ones alike; later ones do not initialize or dump
    // again.
    ++g_systemInfoUsers;
    return 0;
}

int zecSystemInfo::stop() {
    if (!g_systemInfo) return 0;
    // The test keeps the unsigned count from wrapping below zero.
    if (g_systemInfoUsers > 0) --g_systemInfoUsers;
    if (g_systemInfoUsers > 0) return 0;
    // Undoes the initThreadSupport of initialize, while the object still exists.
    shutdownThreadSupport();
    g_systemInfo.reset();
    return 0;
}

zecSystemInfo* zecSystemInfo::instance() { return g_systemInfo.get(); }

int zecSystemInfo::initialize() {
    // Comes first because the dump below prints its results. A failure in either step returns
    // before anything is dumped.
    if (int result = initPerformanceFrequency()) return result;
    if (int result = initThreadSupport()) return result;
    m_processorCount = zePlatform::processorCount();
    m_operatingSystemId = ZE_OS_UNKNOWN;
    m_operatingSystemName = zePlatform::operatingSystemName();
    // The members are filled in before the dumps, since dumpSystem reads them back through the
    // getters.
    dumpConfiguration();
    dumpSystem(*this);
    dumpText("-------------------------------------------");
    return 0;
}

// These three can be called before start and after stop: they then give an empty name, the unknown
// id and 0 processors.
std::string getOperatingSystemName() { return g_systemInfo ? g_systemInfo->operatingSystemName() : std::string(); }
int getOperatingSystemId() { return g_systemInfo ? g_systemInfo->operatingSystemId() : ZE_OS_UNKNOWN; }
int getProcessorCount() { return g_systemInfo ? g_systemInfo->processorCount() : 0; }

int getMacAddress(unsigned char address[6]) {
    if (int error = zePlatform::firstHardwareAddress(address)) return ZE_LOG_SYSCALL_FAILURE("getifaddrs", error);
    return 0;
}

// The text is set on failure too, so a caller that only displays it can ignore the result.
int getMacAddressText(std::string& text) {
    unsigned char address[6];
    if (int result = getMacAddress(address)) {
        text = "00-00-00-00-00-00";
        return result;
    }
    // Each byte becomes two upper-case hexadecimal digits: 0, 26 and 43 begin the text "00-1A-2B".
    formatString(text, "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", address[0], address[1], address[2], address[3], address[4],
                 address[5]);
    return 0;
}

int setProcessPriority(int kind) {
    // Indexed by kind, in the order of kProcessPriorityNames: normal, idle, high, realtime, below
    // normal, above normal. A lower nice value means a higher priority, and Linux normally asks
    // for privileges to go below zero.
    static const int kNiceValues[6] = {0, 19, -10, -20, 10, -5};
    // Keeps the index inside the table: -1 (unknown) becomes 0, normal, and 9 becomes 5, nice
    // value -5.
    kind = std::clamp(kind, 0, 5);
    if (int error = zePlatform::setProcessNiceValue(kNiceValues[kind]))
        return ZE_LOG_SYSCALL_FAILURE("setpriority", error);
    return 0;
}

// Width and height must match exactly. A refresh rate of 0 on either side means unspecified and
// matches anything: 1920x1080 at 0 accepts a listed 1920x1080 at 60.
bool testDisplayModeAmong(const std::vector<zesDisplayMode>& modes, int width, int height, int refreshRate) {
    return std::any_of(modes.begin(), modes.end(), [&](const zesDisplayMode& mode) {
        return mode.width == width && mode.height == height &&
               (refreshRate == 0 || mode.refreshRate == 0 || mode.refreshRate == refreshRate);
    });
}

// The three references carry the request in and the chosen mode out; on failure they keep the
// request. The current mode may be null.
int findClosestDisplayModeAmong(const std::vector<zesDisplayMode>& modes, const zesDisplayMode* current, int& width,
                                int& height, int& refreshRate) {
    int rate = refreshRate;
    // A request without a rate prefers the rate in use now, so that a change of size need not
    // change the rate.
    if (rate == 0 && current && current->refreshRate > 0) rate = current->refreshRate;
    if (testDisplayModeAmong(modes, width, height, rate)) {
        // The size already matches, so only the rate may need filling in from the current mode.
        refreshRate = rate;
        return 0;
    }
    const zesDisplayMode* best = nullptr;
    // Tuples compare from left to right, so the rate outweighs the size and the width outweighs
    // the height. For 1280x720 at 60, a mode 1920x1080 at 60 gives (0, 640, 360) and beats
    // 1280x720 at 50 with (10, 0, 0). The lambda reads the request by reference, so the outputs
    // must not be written until the search is over.
    auto distance = [&](const zesDisplayMode& mode) {
        return std::make_tuple(std::abs(mode.refreshRate - rate), std::abs(mode.width - width),
                               std::abs(mode.height - height));
    };
    for (const zesDisplayMode& mode : modes) {
        if (!hasSize(mode)) continue;
        // A strict comparison, so the earlier of two equally distant modes is kept.
        if (!best || distance(mode) < distance(*best)) best = &mode;
    }
    // The current mode is used only when the list holds no mode with a size.
    const zesDisplayMode* chosen = best ? best : current;
    if (!chosen || !hasSize(*chosen)) return ZE_FAILED;
    width = chosen->width;
    height = chosen->height;
    refreshRate = chosen->refreshRate;
    return 0;
}

// The answer is in accepted; the return value is 0 even when the modes cannot be listed, which
// counts as not accepted.
int testDisplayMode(int width, int height, int refreshRate, bool& accepted) {
    std::vector<zesDisplayMode> modes;
    zesDisplayMode current;
    accepted = zePlatform::displayModes(modes, current) && testDisplayModeAmong(modes, width, height, refreshRate);
    return 0;
}

int findClosestDisplayMode(int& width, int& height, int& refreshRate) {
    std::vector<zesDisplayMode> modes;
    zesDisplayMode current;
    // Without a mode list there is no current mode to fall back on either.
    if (!zePlatform::displayModes(modes, current)) return ZE_FAILED;
    return findClosestDisplayModeAmong(modes, &current, width, height, refreshRate);
}

void getScreenSize(int& width, int& height) { zePlatform::screenSize(width, height); }

// Only the running program's own executable has a version here, taken from the build's version
// string and not read from the file. A missing file gives a logged system-call failure and another
// file ZE_BAD_ARGUMENT; version is untouched in both cases.
int readFileVersion(zesFileVersion& version, const std::wstring& path) {
    const std::string file = resolvePath(path);
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return ZE_LOG_SYSCALL_FAILURE("stat",
                                      error ? error.value() : static_cast<int>(std::errc::no_such_file_or_directory));
    if (!isOwnExecutable(file)) return ZE_BAD_ARGUMENT;
    // Parts that the version string lacks stay 0: "2.5" gives 2, 5, 0, 0.
    int numbers[4] = {0, 0, 0, 0};
    std::sscanf(KELVRA_VERSION, "%d.%d.%d.%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
    // File and product versions are the same four numbers.
    version.fileMajor = version.productMajor = numbers[0];
    version.fileMinor = version.productMinor = numbers[1];
    version.fileBuild = version.productBuild = numbers[2];
    version.fileRevision = version.productRevision = numbers[3];
    version.companyName = kCompanyName;
    version.fileDescription = kFileDescription;
    version.productName = kProductName;
    version.valid = true;
    return 0;
}

void setArchivePath(const std::string& path) {
    ZE_LOG_INFO("zecSystem: setting APK or ZIP path: %s", path.c_str());
    g_archivePath = path;
}

void setIsArchivePath(bool isArchive) {
    ZE_LOG_INFO("zecSystem: setting IsApkPath: %d", isArchive ? 1 : 0);
    g_isArchivePath = isArchive;
}

void setCurrentScenarioPath(const std::string& path) { g_currentScenarioPath = path; }
// The path getters return references to the globals, so a later set call changes what a kept
// reference shows; copy the string to hold on to a value.
const std::string& archivePath() { return g_archivePath; }
bool isArchivePath() { return g_isArchivePath; }
const std::string& currentScenarioPath() { return g_currentScenarioPath; }

}  // namespace ZE
