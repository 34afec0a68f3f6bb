/*
 * Defines the static members that the test captures and senders share, which VideoTest resets
 * before each test, and lists a service's prepared devices.
 */
#include "zeVideoTestSupport.h"

#include "Coeur/Video/zeVideoCaptureDevice.h"

namespace ZE {
namespace test {

std::function<bool(const zecVideoCaptureConfig&)> TestCapture::s_accept;
std::vector<std::wstring> TestCapture::s_openedFiles;
int TestSender::s_closed = 0;
int TestSender::s_deleted = 0;
bool TestSender::s_refuse = false;
bool TestSender::s_throw = false;

bool TestService::enumerateDevices(std::vector<zesVideoDeviceInfo>& list) {
    for (zesVideoDeviceInfo device : devices) {
        // The number is the position in the caller's list, so entries already there count: after
        // two of them the first device gets 2.
        device.number = static_cast<int>(list.size());
        list.push_back(device);
    }
    return true;
}

}  // namespace test
}  // namespace ZE
