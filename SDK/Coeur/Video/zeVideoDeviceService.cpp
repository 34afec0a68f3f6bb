/*
 * Lists the cameras found in a device folder, turns configured device names into a device number,
 * and creates the captures that open them. setUpDevices keeps one listing, with names in upper
 * case, while resolveDevice and enumerateDevices look at the folder afresh on each call. Device
 * numbers are positions in such a listing, so the order of the cameras matters throughout.
 */
#include "Coeur/Video/zeVideoDeviceService.h"

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoCaptureDevice.h"
#include "Coeur/Video/zeVideoDeviceCapture.h"

namespace ZE {

namespace {

std::string upperCased(std::string text) {
    toUpperCase(text);
    return text;
}

// Cameras of one model can share a name, but the path tells them apart.
std::string displayNameOf(const zePlatform::zesCameraDevice& camera) { return camera.path + " " + camera.busInfo; }

// The walk shared by both matchings: the sub-index-th device whose name holds
// the fragment; past the last one, the last with the warning.
bool matchDevice(zecVideoCaptureConfig& config, const std::vector<std::string>& names, const std::string& fragment,
                 const char* fallbackFormat) {
    // For names CAM A, MIC, CAM B and fragment CAM, sub-index 1 selects number 2. Sub-index 5 also
    // ends at number 2, after a warning giving 5 and the last valid sub-index 1. A negative
    // sub-index equals no count and takes the last match too.
    int matches = 0;
    int lastMatch = -1;
    for (size_t index = 0; index < names.size(); ++index) {
        // An empty fragment would match every name; the caller passes only non-empty ones.
        if (names[index].find(fragment) == std::string::npos) continue;
        if (matches == config.deviceSubIndex) {
            config.deviceNumber = static_cast<int32_t>(index);
            return true;
        }
        ++matches;
        lastMatch = static_cast<int>(index);
    }
    // Without a match the configured device number stays unchanged.
    if (lastMatch < 0) return false;
    ZE_LOG_WARNING(fallbackFormat, config.deviceSubIndex, matches - 1);
    config.deviceNumber = lastMatch;
    return true;
}

}  // namespace

// The display name has priority and is compared with its case; the friendly name, compared in
// upper case, is the fallback or is used alone.
void resolveVideoDeviceNumber(zecVideoCaptureConfig& config, const std::vector<zesVideoDeviceIdentity>& devices) {
    std::vector<std::string> displayNames;
    std::vector<std::string> friendlyNames;
    for (const zesVideoDeviceIdentity& device : devices) {
        displayNames.push_back(device.displayName);
        friendlyNames.push_back(upperCased(device.friendlyName));
    }
    const auto byFriendlyName = [&] {
        // Changes the caller's configuration: the friendly name stays in upper case afterwards.
        toUpperCase(config.friendlyName);
        return matchDevice(config, friendlyNames, config.friendlyName,
                           "Incorrect capture sub-index : %d. Last valid sub-index kept : %d.");
    };
    // With both names empty nothing is searched, so the given number stands and no warning
    // appears.
    bool found = true;
    if (!config.displayName.empty()) {
        found = matchDevice(config, displayNames, config.displayName,
                            poolFormat("WARN_VIDDSCAPSUBINDEX", "WARN_VIDDSCAPSUBINDEX : %d, %d"));
        if (!found && !config.friendlyName.empty()) found = byFriendlyName();
    } else if (!config.friendlyName.empty()) {
        found = byFriendlyName();
    }
    if (!found) ZE_LOG_WARNING("%s", poolText("WARN_VIDDSCAPDEVICENOMATCHING"));
}

zecVideoDeviceService::zecVideoDeviceService(std::string deviceFolder)
    : zecVideoService("Video DirectShow", "1.0", ZE_VIDEO_KIND_DEVICE), m_folder(std::move(deviceFolder)) {}

// The capture keeps a reference to this service, so the service must outlive it.
zecVideoCapture* zecVideoDeviceService::createCapture() { return new zecVideoDeviceCapture(*this); }

std::vector<zesVideoDeviceIdentity> zecVideoDeviceService::identities(
    const std::vector<zePlatform::zesCameraDevice>& cameras) const {
    std::vector<zesVideoDeviceIdentity> result;
    for (const zePlatform::zesCameraDevice& camera : cameras) result.push_back({camera.name, displayNameOf(camera)});
    return result;
}

// Runs once: a second pass would append every name to m_names again and break its match with the
// positions in m_cameras.
void zecVideoDeviceService::setUpDevices() {
    if (m_listed) return;
    m_cameras = zePlatform::enumerateCameras(m_folder);
    ZE_LOG_WARNING("[VIDEO DEVICES]");
    for (size_t n = 0; n < m_cameras.size(); ++n) {
        const zePlatform::zesCameraDevice& camera = m_cameras[n];
        ZE_LOG_WARNING("%d. %s", static_cast<int>(n), camera.name.c_str());
        m_names.push_back(upperCased(camera.name));
        ZE_LOG_WARNING("\t%s", displayNameOf(camera).c_str());
        for (const zePlatform::zesCameraFormat& format : camera.formats) {
            for (const zePlatform::zesCameraFrameSize& size : format.sizes) {
                ZE_LOG_WARNING("\t%s - %d x %d", format.name.c_str(), size.width, size.height);
            }
            if (format.hasRange) {
                // A format with a size range is shown by its largest size only.
                ZE_LOG_WARNING("\t%s - %d x %d", format.name.c_str(), format.range.maxWidth, format.range.maxHeight);
            }
        }
    }
    // Set even when no camera was found, so later calls do not search again.
    m_listed = true;
}

void zecVideoDeviceService::resolveDevice(zecVideoCaptureConfig* config) {
    if (config == nullptr) return;
    ZE_LOG_WARNING("[VIDEO DEVICES]");
    // Devices attached since the listing are matched too.
    resolveVideoDeviceNumber(*config, identities(zePlatform::enumerateCameras(m_folder)));
    // Logs the number in force, whether a name matched or the configured number was kept.
    ZE_LOG_WARNING(poolFormat("WARN_VIDDSDEVICESELECTED", "WARN_VIDDSDEVICESELECTED : %d"), config->deviceNumber);
}

// Appends to what the caller already holds; these are the upper-case names of the setUpDevices
// listing.
void zecVideoDeviceService::listDevices(std::vector<std::string>& names) {
    names.insert(names.end(), m_names.begin(), m_names.end());
}

bool zecVideoDeviceService::enumerateDevices(std::vector<zesVideoDeviceInfo>& devices) {
    // Numbering continues after devices already in the list: with two present, the first camera
    // here becomes number 2.
    const int first = static_cast<int>(devices.size());
    const std::vector<zePlatform::zesCameraDevice> cameras = zePlatform::enumerateCameras(m_folder);
    for (size_t n = 0; n < cameras.size(); ++n) {
        zesVideoDeviceInfo info;
        info.number = first + static_cast<int>(n);
        info.name = cameras[n].name;
        for (const zePlatform::zesCameraFormat& format : cameras[n].formats) {
            for (const zePlatform::zesCameraFrameSize& size : format.sizes)
                info.addSize(format.name, size.width, size.height);
            // Only the upper end of a range is offered, and addSize ignores it if the format
            // already lists that size.
            if (format.hasRange) info.addSize(format.name, format.range.maxWidth, format.range.maxHeight);
        }
        devices.push_back(std::move(info));
    }
    // Finding no camera is still a success; the list is simply left as it was.
    return true;
}

zecVideoService* createVideoDeviceService() { return new zecVideoDeviceService(); }

}  // namespace ZE
