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

// Whether windows can open; the first call without a display logs it. Under s_windowMutex.
bool displayThere(const std::string& name) {
    if (s_display == DisplayState::UNKNOWN) {
        s_display = zePlatform::displayAvailable() ? DisplayState::THERE : DisplayState::MISSING;
        if (s_display == DisplayState::MISSING) ZE_LOG_WARNING("No display: debug window \"%s\" not shown", name.c_str());
    }
    return s_display == DisplayState::THERE;
}

}  // namespace

void openDebugWindow(const std::string& name, int flags) {
    std::lock_guard<std::mutex> lock(s_windowMutex);
    if (!displayThere(name)) return;
    try {
        cv::namedWindow(name, flags);
    } catch (const cv::Exception& error) {
        ZE_LOG_ERROR("Debug window \"%s\" cannot be shown: %s", name.c_str(), error.what());
    }
}

void showDebugWindow(const std::string& name, const cv::Mat& image, int flags, int waitMilliseconds) {
    std::lock_guard<std::mutex> lock(s_windowMutex);
    if (!displayThere(name)) return;
    try {
        cv::namedWindow(name, flags);
        cv::imshow(name, image);
        cv::waitKey(waitMilliseconds);
    } catch (const cv::Exception& error) {
        ZE_LOG_ERROR("Debug window \"%s\" cannot be shown: %s", name.c_str(), error.what());
    }
}

void closeDebugWindow(const std::string& name) {
    std::lock_guard<std::mutex> lock(s_windowMutex);
    if (s_display != DisplayState::THERE) return;
    try {
        // highgui throws for a name it never opened.
        if (cv::getWindowProperty(name, cv::WND_PROP_VISIBLE) >= 0.0) cv::destroyWindow(name);
    } catch (const cv::Exception&) {
    }
}

void closeDebugWindows() {
    std::lock_guard<std::mutex> lock(s_windowMutex);
    // Without a display no window was opened.
    if (s_display != DisplayState::THERE) return;
    try {
        cv::destroyAllWindows();
    } catch (const cv::Exception& error) {
        ZE_LOG_ERROR("Debug windows cannot be closed: %s", error.what());
    }
}

}  // namespace ZE
