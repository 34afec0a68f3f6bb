#pragma once
// Facts about the machine (processor count, operating system), the configuration
// and system dumps written at start-up, and the operating-system services the
// player calls: hardware address, process priority, display modes, screen size
// and file versions. Also three process-wide values set by the player and the
// scenario loader.

#include <string>
#include <vector>

#include "Coeur/Platform/zePlatformSystem.h"

namespace ZE {

using zePlatform::zesDisplayMode;

enum zeOperatingSystemId : int { ZE_OS_UNKNOWN = 0 };

enum zeProcessPriority : int {
    ZE_PRIORITY_NORMAL = 0,
    ZE_PRIORITY_IDLE = 1,
    ZE_PRIORITY_HIGH = 2,
    ZE_PRIORITY_REALTIME = 3,
    ZE_PRIORITY_BELOW_NORMAL = 4,
    ZE_PRIORITY_ABOVE_NORMAL = 5,
};

struct zesPriorityName {
    const char* name;
    int value;
};
// The names of the process priority kinds and of the thread priorities.
extern const zesPriorityName kProcessPriorityNames[7];
extern const zesPriorityName kThreadPriorityNames[8];

struct zesFileVersion {
    bool valid = false;  // all three texts were found
    int fileMajor = 0, fileMinor = 0, fileBuild = 0, fileRevision = 0;
    int productMajor = 0, productMinor = 0, productBuild = 0, productRevision = 0;
    std::string companyName;
    std::string productName;
    std::string fileDescription;
};

class zecSystemInfo {
public:
    // Counted. The first start reads the performance-counter frequency, makes the
    // calling thread the main thread, reads the processor count and the operating
    // system and writes the two dumps: 0, ZE_ALLOC_FAILED, or the failure of one of these (the
    // record is then destroyed). The last stop gives up the thread support.
    static int start();
    static int stop();
    static zecSystemInfo* instance();

    int processorCount() const { return m_processorCount; }
    int operatingSystemId() const { return m_operatingSystemId; }
    const std::string& operatingSystemName() const { return m_operatingSystemName; }

private:
    int initialize();

    int m_processorCount = 0;
    int m_operatingSystemId = ZE_OS_UNKNOWN;
    std::string m_operatingSystemName;
};

// The record's fields; empty or 0 before the first start.
std::string getOperatingSystemName();
int getOperatingSystemId();
int getProcessorCount();

// The first non-zero 6-byte hardware address (six zeros when there is none); 0, or ZE_SYSCALL_FAILED.
int getMacAddress(unsigned char address[6]);
// "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", or "00-00-00-00-00-00" with the failure code.
int getMacAddressText(std::string& text);

// Kind clamped into 0 to 5, set as the process's nice value (normal 0, idle 19,
// high -10, real-time -20, below normal 10, above normal -5); 0, or ZE_SYSCALL_FAILED when the
// system refuses (logged).
int setProcessPriority(int kind);

// Whether the modes offer width x height at that refresh rate. A requested rate
// of 0 takes any rate; a mode that reports no rate (0) serves any rate.
bool testDisplayModeAmong(const std::vector<zesDisplayMode>& modes, int width, int height, int refreshRate);
// The mode closest to the request among the modes, with the current mode when
// known. A requested rate of 0 stands for the current mode's rate (when it
// reports one). The values stay when that mode is offered; else they become
// those of the mode of smallest refresh-rate difference, then width difference,
// then height difference (the first one on a full tie), or of the current mode
// when the list has none. 0, or ZE_FAILED when no mode is known.
int findClosestDisplayModeAmong(const std::vector<zesDisplayMode>& modes, const zesDisplayMode* current,
                                int& width, int& height, int& refreshRate);
// The same two on the display's modes: the test is always 0 (false without a
// display); the search is ZE_FAILED without a display.
int testDisplayMode(int width, int height, int refreshRate, bool& accepted);
int findClosestDisplayMode(int& width, int& height, int& refreshRate);
// The primary screen's size in pixels; 0 by 0 without a display.
void getScreenSize(int& width, int& height);

// Our own executable has the build's version and the product's texts; 0. Any other
// file has no version resource: ZE_BAD_ARGUMENT (nothing logged). A missing file: ZE_SYSCALL_FAILED.
int readFileVersion(zesFileVersion& version, const std::wstring& path);

void setArchivePath(const std::string& path);
void setIsArchivePath(bool isArchivePath);
void setCurrentScenarioPath(const std::string& path);
const std::string& archivePath();
bool isArchivePath();
const std::string& currentScenarioPath();

}  // namespace ZE
