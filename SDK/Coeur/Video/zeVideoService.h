#pragma once
// One kind of video driver: it creates the captures or senders of its kind,
// enumerates and prepares its devices and matches a capture configuration with
// a device. The video manager finds a service by driver kind or by name.

#include <cstdint>
#include <string>
#include <vector>

namespace ZE {

class zecVideoCapture;
class zecVideoSender;
class zecVideoCaptureConfig;
struct zesVideoDeviceInfo;

class zecVideoService {
public:
    zecVideoService(const std::string& name, const std::string& version, int32_t driverKind);
    zecVideoService(const zecVideoService&) = delete;
    zecVideoService& operator=(const zecVideoService&) = delete;

    // Virtual operations in slot order.
    virtual ~zecVideoService();
    // A new, unopened capture of this kind, owned by the caller; null in the base.
    virtual zecVideoCapture* createCapture();
    // A new, unopened sender, owned by the caller; null in the base.
    virtual zecVideoSender* createSender();
    virtual bool supportsCapture() const = 0;
    // Enumerates and prepares the devices of this kind; nothing in the base.
    virtual void setUpDevices();
    // Matches the configuration's device identity (friendly name, display name,
    // sub-index) with the enumerated devices and updates it; nothing in the base.
    virtual void resolveDevice(zecVideoCaptureConfig* config);
    // Appends the names of the enumerated devices; nothing in the base.
    virtual void listDevices(std::vector<std::string>& names);
    // Called with 0 before every createCapture and createSender; nothing in the base.
    virtual void prepare(int32_t argument);
    // Appends the devices of this kind with their formats and sizes, numbered
    // from the size of the list on entry (the device choice reads them); false
    // when the devices cannot be listed. Nothing in the base (true).
    virtual bool enumerateDevices(std::vector<zesVideoDeviceInfo>& devices);

    const std::string& name() const { return m_name; }
    const std::string& version() const { return m_version; }
    const std::string& description() const { return m_description; }
    const std::string& author() const { return m_author; }
    int32_t driverKind() const { return m_driverKind; }

private:
    std::string m_name;
    std::string m_version;
    std::string m_description;  // stays empty
    std::string m_author;       // stays empty
    int32_t m_driverKind;
};

// Makes one service; the video manager owns what it returns.
typedef zecVideoService* (*zeVideoServiceFactory)();

// Driver kinds of the built-in services.
constexpr int32_t ZE_VIDEO_KIND_DEVICE = 0;  // "Video DirectShow": cameras and files
constexpr int32_t ZE_VIDEO_KIND_WMV = 7;     // "Video WMV": the WMV file sender

}  // namespace ZE
