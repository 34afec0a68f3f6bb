/*
 * Queries the system afresh on each call and keeps no state between calls: text files and uname
 * give the name, getifaddrs the hardware address, setpriority sets the nice value, and Xlib with
 * XRandR describes the display. Each display function opens its own connection through
 * DisplayConnection and closes it on return, so the calls need no order but each pays for a
 * connection. Failures are reported only through the result: false, an errno value or a shorter
 * string.
 */
#include "Coeur/Platform/zePlatformSystem.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ZE {
namespace zePlatform {

namespace {

// Undoes the shell-like quoting of an os-release value.
std::string unquote(const std::string& value) {
    if (value.empty() || (value[0] != '"' && value[0] != '\'')) return value;
    const char quote = value[0];
    std::string out;
    for (size_t i = 1; i < value.size() && value[i] != quote; ++i) {
        // Only double quotes have escapes: "a\"b" gives a"b, while a backslash in single quotes
        // stays. A backslash that ends the text is kept as itself, since there is no character
        // after it to take.
        if (value[i] == '\\' && quote == '"' && i + 1 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

std::string readTextFile(const char* path) {
    std::ifstream file(path);
    if (!file) return std::string();
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Opens the default display for the lifetime of the holder; null without one.
class DisplayConnection {
public:
    DisplayConnection() : m_display(XOpenDisplay(nullptr)) {}
    ~DisplayConnection() {
        if (m_display) XCloseDisplay(m_display);
    }
    // A copy would close the same display twice.
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;
    Display* get() const { return m_display; }

private:
    Display* m_display;
};

}  // namespace

std::string prettyNameOfOsRelease(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    const std::string key = "PRETTY_NAME=";
    while (std::getline(lines, line)) {
        // The key must start the line, so a commented-out entry is passed over; the first match
        // wins.
        if (line.compare(0, key.size(), key) == 0) return unquote(line.substr(key.size()));
    }
    return std::string();
}

std::string operatingSystemName() {
    std::string name = prettyNameOfOsRelease(readTextFile("/etc/os-release"));
    // The second file is read when the first is missing, and also when it has no name to give.
    if (name.empty()) name = prettyNameOfOsRelease(readTextFile("/usr/lib/os-release"));
    struct utsname system;
    if (uname(&system) == 0) {
        std::string kernel = std::string(system.sysname) + " " + system.release + " " + system.machine;
        name = name.empty() ? kernel : name + " (" + kernel + ")";
    }
    return name;
}

int firstHardwareAddress(unsigned char address[6]) {
    // Zeroed first, so that the error return and an empty search both leave six zero bytes.
    std::memset(address, 0, 6);
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return errno;
    for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface may be listed without an address; the AF_PACKET entries are those that
        // carry the link-layer one.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const struct sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen != 6) continue;
        static const unsigned char zero[6] = {0, 0, 0, 0, 0, 0};
        // The loopback interface passes the length test with six zero bytes and is dropped here.
        if (std::memcmp(link->sll_addr, zero, 6) == 0) continue;
        std::memcpy(address, link->sll_addr, 6);
        break;
    }
    freeifaddrs(list);
    return 0;
}

int setProcessNiceValue(int nice) {
    return setpriority(PRIO_PROCESS, 0, nice) == 0 ? 0 : errno;
}

bool displayModes(std::vector<zesDisplayMode>& modes, zesDisplayMode& current) {
    DisplayConnection display;
    if (!display.get()) return false;
    XRRScreenConfiguration* config = XRRGetScreenInfo(display.get(), DefaultRootWindow(display.get()));
    if (!config) return false;
    int sizeCount = 0;
    XRRScreenSize* sizes = XRRConfigSizes(config, &sizeCount);
    modes.clear();
    for (int size = 0; size < sizeCount; ++size) {
        int rateCount = 0;
        short* rates = XRRConfigRates(config, size, &rateCount);
        for (int rate = 0; rate < rateCount; ++rate)
            modes.push_back({sizes[size].width, sizes[size].height, rates[rate]});
        // A size without rates still gets one entry: two sizes with rates {60, 75} and {} give
        // three modes.
        if (rateCount == 0) modes.push_back({sizes[size].width, sizes[size].height, 0});
    }
    Rotation rotation;
    SizeID currentSize = XRRConfigCurrentConfiguration(config, &rotation);
    current = zesDisplayMode();
    // An index outside the list leaves current at 0 by 0.
    if (currentSize < sizeCount)
        current = {sizes[currentSize].width, sizes[currentSize].height, XRRConfigCurrentRate(config)};
    // sizes and rates point into config, so it is freed only after their last use.
    XRRFreeScreenConfigInfo(config);
    return true;
}

bool screenSize(int& width, int& height) {
    width = height = 0;
    DisplayConnection display;
    if (!display.get()) return false;
    const int screen = DefaultScreen(display.get());
    width = DisplayWidth(display.get(), screen);
    height = DisplayHeight(display.get(), screen);
    return true;
}

// The temporary holder lives until the comparison is done, then closes the connection.
bool displayAvailable() { return DisplayConnection().get() != nullptr; }

}  // namespace zePlatform
}  // namespace ZE
