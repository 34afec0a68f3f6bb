/*
 * Finds a camera and opens it in a format and size that it accepts. The video services list the
 * devices; a sole device, a match on the configured name or the user's choice gives the candidate,
 * and the opener then tries formats and standard sizes until one works. An interactive caller goes
 * back to the chooser after a failure. Choosing, opening and warning go through replaceable slots,
 * filled with the functions here when empty. fillStandardVideoSizes has to run before the built-in
 * opener, which otherwise has no size to try.
 */
#include "Coeur/Video/zeVideoCaptureDevice.h"

#include <algorithm>
#include <cstdlib>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Platform/zePlatformChoiceDialog.h"
#include "Coeur/Platform/zePlatformDialog.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Coeur/Video/zeVideoService.h"

namespace ZE {

namespace {

// The order matters: widest first, and the taller first among equal widths. standardSizesAtMost
// walks it forwards to begin with the largest fit, standardSizesAtLeast backwards to begin with
// the smallest.
const zeVideoSize kStandardSizes[] = {{1680, 1050}, {1600, 1200}, {1440, 900}, {1408, 1152}, {1280, 1024}, {1280, 800},
                                      {1056, 864},  {1024, 768},  {800, 600},  {768, 576},   {720, 576},   {720, 480},
                                      {720, 240},   {704, 576},   {640, 480},  {640, 240},   {360, 288},   {352, 288},
                                      {352, 240},   {320, 240},   {240, 180},  {240, 176},   {176, 144},   {160, 120},
                                      {128, 96},    {80, 60}};

std::list<zeVideoSize> g_standardSizes;
zesCaptureChoiceSlots g_slots;
// The chooser slot has no parameter for this, so chooseAndOpenVideoCapture leaves it here for
// chooseCaptureDevice to read.
bool g_deviceOnly = false;  // the current choice asks for a device alone

std::string upper(std::string text) {
    toUpperCase(text);
    return text;
}

// A name shared by several devices identifies none of them: the device number does.
void applyChoice(zesVideoDeviceInfo& choice, const std::vector<zesVideoDeviceInfo>& devices,
                 zecVideoCaptureConfig& config) {
    // Names are compared without regard to case, and the chosen device counts itself, so a count
    // above 1 means another one shares the name. With two devices called "USB Camera" the name is
    // cleared and the number alone tells them apart.
    const std::string name = upper(choice.name);
    const auto sharing = std::count_if(devices.begin(), devices.end(),
                                       [&](const zesVideoDeviceInfo& d) { return upper(d.name) == name; });
    if (sharing > 1) choice.name.clear();
    config.deviceNumber = choice.number;
}

// The chooser until it gives a named device; ZE_ABORTED when cancelled.
int chooseNamedDevice(zesVideoDeviceInfo& choice, const std::vector<zesVideoDeviceInfo>& devices) {
    for (;;) {
        // Starts from an empty choice on each round, so nothing of an earlier answer survives. A
        // chooser that accepts without a selected device leaves the name empty, and the question
        // is asked again.
        choice = zesVideoDeviceInfo();
        if (g_slots.chooser(choice, devices) == ZE_ABORTED) return ZE_ABORTED;
        if (!choice.name.empty()) return ZE_OK;
    }
}

// A message box with the OK button and the warning icon.
void showWarning(const char* identifier) { showMessageBox(poolText("LABEL_WARNING"), poolText(identifier), 0, 2); }

}  // namespace

// The sign of the height is dropped, so 640 x -480 and 640 x 480 count as one size. Sizes keep the
// order in which they were first added.
void zesVideoDeviceInfo::addSize(const std::string& formatName, int sizeWidth, int sizeHeight) {
    std::vector<zeVideoSize>& sizes = formats[formatName];
    const zeVideoSize size(sizeWidth, std::abs(sizeHeight));
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
}

// Looks the name up without creating an entry for it; an unknown format gives an empty list.
std::vector<zeVideoSize> zesVideoDeviceInfo::sizesOf(const std::string& formatName) const {
    const auto found = formats.find(formatName);
    return found == formats.end() ? std::vector<zeVideoSize>() : found->second;
}

// The order is that of the formats container and stays the same while it is not modified.
// chooseCaptureDevice depends on this to turn a selected index back into a name.
std::vector<std::string> zesVideoDeviceInfo::formatNames() const {
    std::vector<std::string> names;
    for (const auto& entry : formats) names.push_back(entry.first);
    return names;
}

bool zesVideoDeviceInfo::hasFormat(const std::string& formatName) const { return formats.count(formatName) != 0; }

void fillStandardVideoSizes() {
    // Filling again is harmless: a list that already has sizes is left alone, so none appears
    // twice.
    if (g_standardSizes.empty()) g_standardSizes.assign(std::begin(kStandardSizes), std::end(kStandardSizes));
}

void clearStandardVideoSizes() { g_standardSizes.clear(); }

const std::list<zeVideoSize>& standardVideoSizes() { return g_standardSizes; }

// Both dimensions must fit. For 640 x 480 the result starts with 640 x 480, 640 x 240 and 360 x
// 288, while 704 x 576 is left out.
std::list<zeVideoSize> standardSizesAtMost(int width, int height) {
    std::list<zeVideoSize> sizes;
    for (const zeVideoSize& size : g_standardSizes)
        if (size.first <= width && size.second <= height) sizes.push_back(size);
    return sizes;
}

// Both dimensions must be reached, nearest sizes first. For 640 x 480 the result starts with 640 x
// 480, 704 x 576 and 720 x 480; 720 x 240 fails on its height.
std::list<zeVideoSize> standardSizesAtLeast(int width, int height) {
    std::list<zeVideoSize> sizes;
    for (auto size = g_standardSizes.rbegin(); size != g_standardSizes.rend(); ++size)
        if (size->first >= width && size->second >= height) sizes.push_back(*size);
    return sizes;
}

zesCaptureChoiceSlots& captureChoiceSlots() { return g_slots; }

// Answers 0 once a capture is open, ZE_ABORTED when the user gives up, and ZE_FAILED when there is
// no device or no way to go on.
int chooseAndOpenVideoCapture(int& captureIndex, zecVideoCaptureConfig& config, bool interactive, bool deviceOnly) {
    // Only empty slots get the built-in functions, so a replacement installed through
    // captureChoiceSlots stays in place.
    if (!g_slots.chooser) g_slots.chooser = chooseCaptureDevice;
    if (!g_slots.opener) g_slots.opener = openChosenCaptureDevice;
    if (!g_slots.warnNoCamera) g_slots.warnNoCamera = warnNoCamera;
    if (!g_slots.warnCameraInitFailed) g_slots.warnCameraInitFailed = warnCameraInitFailed;
    if (!g_slots.warnNoMoreCamera) g_slots.warnNoMoreCamera = warnNoMoreCamera;
    g_deviceOnly = deviceOnly;

    std::vector<zesVideoDeviceInfo> devices;
    // The answer is not needed: if one service fails to list, devices found by the others can
    // still be used, and an empty list is handled next.
    enumerateCaptureDevices(devices);
    if (devices.empty()) {
        if (interactive) g_slots.warnNoCamera();
        return ZE_FAILED;
    }
    zesVideoDeviceInfo choice;
    bool chosen = false;
    // Takes the device from the list but the wanted format and size from the configuration.
    auto configured = [&](const zesVideoDeviceInfo& device) {
        choice = device;
        choice.format = config.getPixelFormatName();
        choice.width = config.width;
        choice.height = config.height;
    };
    // A sole device is taken whatever friendly name is configured.
    if (devices.size() == 1) {
        configured(devices.front());
    } else {
        const std::string wanted = upper(config.friendlyName);
        // An empty name has to be excluded because it is contained in every name and would match
        // the first device. Otherwise part of a name is enough, in either case: "cam" finds "USB
        // Camera".
        const auto match = wanted.empty()
                               ? devices.end()
                               : std::find_if(devices.begin(), devices.end(), [&](const zesVideoDeviceInfo& d) {
                                     return upper(d.name).find(wanted) != std::string::npos;
                                 });
        if (match != devices.end()) {
            configured(*match);
        } else if (interactive) {
            if (chooseNamedDevice(choice, devices) == ZE_ABORTED) return ZE_ABORTED;
            applyChoice(choice, devices, config);
            chosen = true;
        }
    }
    for (;;) {
        if (g_slots.opener(captureIndex, config, choice) == 0) {
            ZE_LOG_INFO("%s [#%d] [%s] [%d x %d] [%s]", poolText("INF_VIDCAPOPENED"), captureIndex,
                        config.friendlyName.c_str(), config.width, config.height, config.getPixelFormatName().c_str());
            return 0;
        }
        if (!interactive) return ZE_FAILED;
        // The user is warned about a device picked in the chooser. When the automatic candidate
        // fails, the chooser simply opens.
        if (chosen) g_slots.warnCameraInitFailed();
        // With only the device to choose, picking the same one again would repeat the failure, so
        // it leaves the list. Otherwise it stays, since another of its formats or sizes may work.
        if (deviceOnly) {
            const std::string tried = upper(choice.name.empty() ? config.friendlyName : choice.name);
            const auto failed = std::find_if(devices.begin(), devices.end(),
                                             [&](const zesVideoDeviceInfo& d) { return upper(d.name) == tried; });
            if (failed != devices.end()) devices.erase(failed);
            if (devices.empty()) {
                g_slots.warnNoMoreCamera();
                return ZE_FAILED;
            }
        }
        if (chooseNamedDevice(choice, devices) == ZE_ABORTED) return ZE_ABORTED;
        applyChoice(choice, devices, config);
        chosen = true;
    }
}

int chooseCaptureDevice(zesVideoDeviceInfo& chosen, const std::vector<zesVideoDeviceInfo>& devices) {
    zePlatform::zesChoiceDialog dialog;
    dialog.title = poolText("DLG_VIDCAMSELECTTITLE");
    dialog.columnTitles = {poolText("DLG_VIDCAMSELECCB")};
    if (!g_deviceOnly) {
        dialog.columnTitles.push_back(poolText("DLG_VIDPIXELFORMAT "));
        dialog.columnTitles.push_back(poolText("DLG_VIDRESOLUTION "));
    }
    dialog.okText = poolText("LABEL_OK");
    dialog.cancelText = poolText("LABEL_CANCEL");
    // Cameras; the formats of the selected camera; the sizes of its selected format.
    dialog.entries = [&devices](int column, const std::vector<int>& selected) {
        std::vector<std::string> entries;
        if (column == 0) {
            for (const zesVideoDeviceInfo& device : devices) entries.push_back(device.name);
            return entries;
        }
        if (selected[0] < 0) return entries;
        const zesVideoDeviceInfo& device = devices[static_cast<size_t>(selected[0])];
        entries = device.formatNames();
        if (column == 1 || selected[1] < 0) return entries;
        const std::vector<zeVideoSize> sizes = device.sizesOf(entries[static_cast<size_t>(selected[1])]);
        entries.clear();
        for (const zeVideoSize& size : sizes) entries.push_back(std::to_string(size.first) + " x " + std::to_string(size.second));
        return entries;
    };
    std::vector<int> selected;
    const int answer = zePlatform::showChoiceDialog(dialog, selected);
    if (answer == zePlatform::ZE_DIALOG_NO_DISPLAY)
        ZE_LOG_WARNING("%s", "No display or terminal to choose a camera on: name it with VIDEO_CAPTURE_FRIENDLY_NAME");
    else if (answer < 0)
        ZE_LOG_WARNING("The camera choice could not be shown (%d)", answer);
    // A dialog that could not be shown ends like a cancelled one, which stops the caller's loop
    // instead of asking forever.
    if (answer != 1) return ZE_ABORTED;
    chosen = zesVideoDeviceInfo();
    // Accepted without a camera: the answer is 0 with an empty device, which chooseNamedDevice
    // takes as a reason to ask again.
    if (selected[0] < 0) return 0;
    chosen = devices[static_cast<size_t>(selected[0])];
    // The flag is tested first, so the selection of a column that was not offered is not read.
    if (!g_deviceOnly && selected[1] >= 0) {
        chosen.format = chosen.formatNames()[static_cast<size_t>(selected[1])];
        if (selected[2] >= 0) {
            const zeVideoSize size = chosen.sizesOf(chosen.format)[static_cast<size_t>(selected[2])];
            chosen.width = size.first;
            chosen.height = size.second;
        }
    }
    return 0;
}

int openChosenCaptureDevice(int& captureIndex, zecVideoCaptureConfig& config, const zesVideoDeviceInfo& device) {
    // The attempts change size and format, so they run on a copy; the caller's configuration is
    // untouched unless a capture opens.
    zecVideoCaptureConfig working(config);
    working.friendlyName = device.name;
    if (!checkVideoCaptureConfig(&working) || device.formats.empty()) {
        captureIndex = -1;
        return ZE_FAILED;
    }
    const bool deviceSize = device.width > 0 && device.height > 0;
    const bool configuredSize = config.width > 0 && config.height > 0;
    // The size of the device choice goes before the configured one, and without either the whole
    // list is tried. A size outside the list is not tried itself: 1000 x 700 begins at 800 x 600.
    std::list<zeVideoSize> sizes = deviceSize       ? standardSizesAtMost(device.width, device.height)
                                   : configuredSize ? standardSizesAtMost(config.width, config.height)
                                                    : standardVideoSizes();
    // YUY2 is tried ahead of the requested format, and the two RGB formats serve as fallbacks.
    const std::vector<std::string> names = {"YUY2", device.format, "RGB24", "RGB32"};
    int index = tryCaptureFormats(names, working, sizes);
    // Nothing at or below the wanted size opened, so larger ones follow, from 1024 x 768 upwards
    // for 1000 x 700. Without a wanted size the full list has already been tried.
    if (index < 0 && (deviceSize || configuredSize)) {
        sizes = deviceSize ? standardSizesAtLeast(device.width, device.height)
                           : standardSizesAtLeast(config.width, config.height);
        index = tryCaptureFormats(names, working, sizes);
    }
    if (index < 0) return ZE_FAILED;
    // Hands back the size, format and name that actually opened.
    config.copyFrom(working);
    captureIndex = index;
    return 0;
}

void warnNoCamera() { showWarning("WARN_VIDNOCAMERA"); }
void warnCameraInitFailed() { showWarning("WARN_VIDCAMINITFAILED"); }
void warnNoMoreCamera() { showWarning("WARN_VIDCAMNOMOREFOUND"); }

bool enumerateCaptureDevices(std::vector<zesVideoDeviceInfo>& devices) {
    devices.clear();
    bool listed = true;
    // A service that fails makes the answer false, but the remaining ones are still asked.
    for (zecVideoService* service : videoServices())
        if (service->supportsCapture() && !service->enumerateDevices(devices)) listed = false;
    return listed;
}

// Tries every format at one size before moving to the next, so the order of sizes outweighs the
// order of formats. On success config holds the combination that opened; on failure it holds the
// last one tried, and the answer is negative, -1 if nothing was tried.
int tryCaptureFormats(const std::vector<std::string>& formatNames, zecVideoCaptureConfig& config,
                      const std::list<zeVideoSize>& sizes) {
    int result = -1;
    for (const zeVideoSize& size : sizes) {
        config.width = size.first;
        config.height = size.second;
        for (const std::string& name : formatNames) {
            // setPixelFormatByName would turn a name it does not know into RGB24, so these
            // placeholders are skipped rather than tried as that format.
            if (name.empty() || name == "Unknown") continue;
            config.setPixelFormatByName(name);
            result = openVideoCapture(&config);
            if (result >= 0) return result;
        }
    }
    return result;
}

}  // namespace ZE
