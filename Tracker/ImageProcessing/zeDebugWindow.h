#pragma once
// The vision code's debug views: named OpenCV windows, shown only when a display
// is there. Without one the first view logs a warning and no window ever opens;
// a failing window call is logged, never thrown to the caller.

#include <string>

#include <opencv2/core.hpp>

namespace ZE {

// Window flags of the views (OpenCV's values): resizable, or sized to the image.
enum zeDebugWindowFlags : int { ZE_DEBUG_WINDOW_NORMAL = 0, ZE_DEBUG_WINDOW_AUTOSIZE = 1 };

// Opens the window `name` with `flags` when it is not open yet.
void openDebugWindow(const std::string& name, int flags = ZE_DEBUG_WINDOW_AUTOSIZE);

// Opens the window `name` with `flags` when it is not open yet, shows the image
// in it and lets the window handle its events for `waitMilliseconds`.
void showDebugWindow(const std::string& name, const cv::Mat& image, int flags = ZE_DEBUG_WINDOW_AUTOSIZE,
                     int waitMilliseconds = 1);

// Closes the window `name` when it is open.
void closeDebugWindow(const std::string& name);

// Closes every debug window.
void closeDebugWindows();

}  // namespace ZE
