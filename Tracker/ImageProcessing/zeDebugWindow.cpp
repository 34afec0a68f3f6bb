#include "Tracker/ImageProcessing/zeDebugWindow.h"

#include <mutex>

#include <opencv2/highgui.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Platform/zePlatformSystem.h"

namespace ZE {

namespace {

// The display is looked for once per process; the windows are used by one
// thread at a time.
std::mutex s_windowMutex;
enum class DisplayState { UNKNOWN, THERE, MISSING };
DisplayState s_display = DisplayState::UNKNOWN;

}  // namespace

void showDebugWindow(const std::string& name, const cv::Mat& image, int flags) {
    std::lock_guard<std::mutex> lock(s_windowMutex);
    if (s_display == DisplayState::UNKNOWN) {
        s_display = zePlatform::displayAvailable() ? DisplayState::THERE : DisplayState::MISSING;
        if (s_display == DisplayState::MISSING) ZE_LOG_WARNING("No display: debug window \"%s\" not shown", name.c_str());
    }
    if (s_display == DisplayState::MISSING) return;
    try {
        cv::namedWindow(name, flags);
        cv::imshow(name, image);
        cv::waitKey(1);
    } catch (const cv::Exception& error) {
        ZE_LOG_ERROR("Debug window \"%s\" cannot be shown: %s", name.c_str(), error.what());
    }
}

}  // namespace ZE
