#pragma once
// The video service of driver kind 0 ("Video DirectShow", the name that
// configurations and scripts know): the factory of the captures of cameras and
// video files, and the keeper of the list of cameras, enumerated once.

#include <string>
#include <vector>

#include "Coeur/Platform/zePlatformCamera.h"
#include "Coeur/Video/zeVideoService.h"

namespace ZE {

// The identity of one enumerated device, as configurations name it.
struct zesVideoDeviceIdentity {
    std::string friendlyName;  // the card's name
    std::string displayName;  // the device path, a blank and its bus
};

// Sets the configuration's device number from its display name (a
// case-sensitive fragment) or friendly name (upper-cased, and kept upper-cased
// in the configuration), with its sub-index among devices of the same name.
// A configuration that names no device keeps its number.
void resolveVideoDeviceNumber(zecVideoCaptureConfig& config, const std::vector<zesVideoDeviceIdentity>& devices);

class zecVideoDeviceService : public zecVideoService {
public:
    // Cameras are looked for among the video nodes of the folder.
    explicit zecVideoDeviceService(std::string deviceFolder = "/dev");

    zecVideoCapture* createCapture() override;
    bool supportsCapture() const override { return true; }
    // Lists the cameras once (later calls change nothing), logging each with its formats.
    void setUpDevices() override;
    void resolveDevice(zecVideoCaptureConfig* config) override;
    void listDevices(std::vector<std::string>& names) override;
    bool enumerateDevices(std::vector<zesVideoDeviceInfo>& devices) override;

    // The cameras as listed by setUpDevices (device number n is position n).
    const std::vector<zePlatform::zesCameraDevice>& cameras() const { return m_cameras; }
    const std::string& deviceFolder() const { return m_folder; }
    // Upper-cased friendly names, by device number.
    const std::vector<std::string>& deviceNames() const { return m_names; }

private:
    std::vector<zesVideoDeviceIdentity> identities(const std::vector<zePlatform::zesCameraDevice>& cameras) const;

    std::string m_folder;
    std::vector<zePlatform::zesCameraDevice> m_cameras;
    std::vector<std::string> m_names;
    bool m_listed = false;
};

zecVideoService* createVideoDeviceService();

}  // namespace ZE
