#pragma once
// The video manager: process-wide registries of the open video captures and
// video senders, named by small indexes (the smallest free one at open; -1
// names none), the link of captures to senders by channel, the registered video
// services, and the built-in picture handed out for an index without capture.
// Everything runs on the main thread, except the frame reads and selection that
// the tracker thread makes (see zeVideoCapture.h).

#include <cstdint>
#include <vector>

#include "Coeur/Video/zeVideoService.h"

namespace ZE {

struct zesImage;
class zecVideoCapture;
class zecVideoCaptureConfig;
class zecVideoSender;
class zecVideoSenderConfig;

// ---- Captures ----

// The normalisation that check and open apply: a file clears the device number,
// a negative delay becomes 0, the holders are raised to delay + 5 (2 x delay + 5
// interlaced) and made even, the driver kind follows a service name, an unknown
// input becomes 0, channel 0 becomes -2.
void normalizeVideoCaptureConfig(zecVideoCaptureConfig& config);
// Normalises; false for null or when an open capture has an equivalent configuration.
bool checkVideoCaptureConfig(zecVideoCaptureConfig* config);
// openVideoCapture's index when no capture can be opened.
const int ZE_NO_VIDEO_CAPTURE = -1;
// The new capture's index, or ZE_NO_VIDEO_CAPTURE.
int openVideoCapture(zecVideoCaptureConfig* config);
// One more reference to an open capture, which one more release gives back.
void retainVideoCapture(int index);
void releaseVideoCapture(int index);
// Releases every registered index once.
void releaseAllVideoCaptures();
// The same (the name the player's context uses).
void closeAllVideoCaptures();
void startVideoCapture(int index, int startFrame);
void stopVideoCapture(int index);
bool isVideoCapturePaused(int index);
void rewindVideoCaptureGroup(int index);
// The capture's frame at the position; the built-in picture without such a capture.
const zesImage* getVideoCaptureFrame(int index, int64_t position);
// The capture's current frame; the built-in picture without such a capture.
const zesImage* getVideoCaptureCurrentFrame(int index);
// The same, kept from the capture's pushes until releaseVideoCaptureFrame gives
// it back: how a reader keeps it while samples stream.
const zesImage* holdVideoCaptureCurrentFrame(int index);
// Gives back a frame of holdVideoCaptureCurrentFrame (null: nothing to do).
void releaseVideoCaptureFrame(int index, const zesImage* frame);
// The capture's description labelled "Vidcap %d", or null without such a capture.
const char* describeVideoCapture(int index);
// The same (the name the player's scene uses).
const char* getVideoCaptureStatistics(int index);
void resetVideoCaptureStatistics(int index);
zecVideoCaptureConfig* getVideoCaptureConfig(int index);
zecVideoCapture* getVideoCapture(int index);
// True for channel -2 or a channel no open capture uses; otherwise sets the
// configuration's channel to -2 and answers false.
bool isVideoCaptureChannelFree(zecVideoCaptureConfig* config);
// selectFrame(time) on every capture, in index order.
void updateVideoCaptures(int64_t time);

// ---- Senders ----

// openVideoSender's index when no sender can be opened.
const int ZE_NO_VIDEO_SENDER = -1;

// A sender index (shared with an open sender of an equal configuration), or
// ZE_NO_VIDEO_SENDER. A failure text thrown by the sender's open reaches the
// caller after the sender is deleted.
int openVideoSender(const zecVideoSenderConfig* config);
int openVideoSender(const zecVideoSenderConfig& config);
void releaseVideoSender(int index);
void startVideoSender(int index);
void stopVideoSender(int index);
zecVideoSender* getVideoSender(int index);
int getVideoCaptureSender(int captureIndex);  // the linked sender index, -1 for none

// ---- Services ----

// Calls the factory and registers what it makes (owned by the manager until
// the module stops); false, with a warning, for a null result.
bool addVideoService(zeVideoServiceFactory factory);
// Registers a service the caller keeps (at the front of the list; once).
void registerVideoService(zecVideoService* service);
void unregisterVideoService(zecVideoService* service);
// The built-in services (zeVideoBuiltInServices.cpp); false when the sender service failed.
bool registerVideoServices();
// Unregisters and deletes the services that addVideoService made.
void releaseVideoServices();
// Null without a service of the kind.
zecVideoCapture* createVideoCaptureOfKind(int kind);
// The sender type maps to a kind (0 -> 4, 1 -> 5, 2 -> 7, 3 -> 6).
zecVideoSender* createVideoSenderOfKind(int senderType);
int videoServiceKindOfName(const std::string& name);
void setUpVideoDevices();
void resolveVideoDevice(zecVideoCaptureConfig* config);
const std::vector<zecVideoService*>& videoServices();

}  // namespace ZE
