#pragma once
// The video registry: the process-wide list of open video captures and video
// senders, started and stopped by its counted users. No capture or sender
// back-end exists yet, so the registry stays empty: lookups answer null and
// opening a sender fails.

#include <cstdint>

namespace ZE {

struct zesImage;
class zecVideoCapture;
class zecVideoSender;
class zecVideoSenderConfig;

// Counted: the first user starts the video services (and counts one core user). 0.
int startVideoModule();
// Counted: the last user closes every capture and stops the services.
void stopVideoModule();
// Users counted now (0 when stopped).
int getVideoModuleUsers();

// Releases every capture still open.
void closeAllVideoCaptures();
// The capture of that index, or null.
zecVideoCapture* getVideoCapture(int index);
// The newest frame of the capture. Without such a capture: a built-in 640 x 480
// RGB32 picture stamped with the current tick.
const zesImage* getVideoCaptureCurrentFrame(int index);
// The frame at a position; -1 is the frame that the per-frame update selected
// for the current time. Without such a capture: the built-in picture.
const zesImage* getVideoCaptureFrame(int index, int64_t position);
// The capture's timing statistics as text, or null without such a capture.
const char* getVideoCaptureStatistics(int index);
void resetVideoCaptureStatistics(int index);
// Brings every open capture to the frame of the tick (once per frame).
void updateVideoCaptures(int64_t tick);

// openVideoSender's index when no sender can be opened.
const int ZE_NO_VIDEO_SENDER = -1;

// A sender index, or ZE_NO_VIDEO_SENDER when no sender can be opened.
int openVideoSender(const zecVideoSenderConfig& configuration);
// The sender of that index, or null.
zecVideoSender* getVideoSender(int index);
void releaseVideoSender(int index);

}  // namespace ZE
