/*
 * Base behaviour that a video driver inherits: the constructor stores name, version and kind, both
 * factories give null, the device steps do nothing and the enumeration succeeds with its list
 * untouched, so a driver overrides what it supports.
 */
#include "Coeur/Video/zeVideoService.h"

namespace ZE {

zecVideoService::zecVideoService(const std::string& name, const std::string& version, int32_t driverKind)
    : m_name(name), m_version(version), m_driverKind(driverKind) {}

zecVideoService::~zecVideoService() = default;

zecVideoCapture* zecVideoService::createCapture() { return nullptr; }

zecVideoSender* zecVideoService::createSender() { return nullptr; }

void zecVideoService::setUpDevices() {}

void zecVideoService::resolveDevice(zecVideoCaptureConfig*) {}

void zecVideoService::listDevices(std::vector<std::string>&) {}

void zecVideoService::prepare(int32_t) {}

bool zecVideoService::enumerateDevices(std::vector<zesVideoDeviceInfo>&) { return true; }

}  // namespace ZE
