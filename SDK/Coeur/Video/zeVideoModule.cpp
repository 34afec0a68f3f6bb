#include "Coeur/Video/zeVideoModule.h"

#include "Coeur/Config/zeCoreStartup.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeTimeBase.h"

// No capture or sender back-end exists yet: the registry is always empty.

namespace ZE {

namespace {
int g_users = 0;

const int32_t kRgb32Format = 7;

// What a frame query of a capture that does not exist gets.
const zesImage* defaultPicture() {
    static zesImage picture = [] {
        zesImage image;
        image.create(640, 480, 4);
        image.image.setTo(0);
        image.format = kRgb32Format;
        return image;
    }();
    picture.time = currentTick();
    return &picture;
}
}  // namespace

int startVideoModule() {
    if (g_users++ == 0) {
        initMainModule();
    }
    return 0;
}

int stopVideoModule() {
    if (g_users == 0) {
        return 0;
    }
    if (--g_users == 0) {
        closeAllVideoCaptures();
        shutdownMainModule();
    }
    return 0;
}

int getVideoModuleUsers() { return g_users; }

void closeAllVideoCaptures() {}

zecVideoCapture* getVideoCapture(int) { return nullptr; }

const zesImage* getVideoCaptureCurrentFrame(int) { return defaultPicture(); }

const zesImage* getVideoCaptureFrame(int, int64_t) { return defaultPicture(); }

const char* getVideoCaptureStatistics(int) { return nullptr; }

void resetVideoCaptureStatistics(int) {}

void updateVideoCaptures(int64_t) {}

int openVideoSender(const zecVideoSenderConfig&) { return ZE_NO_VIDEO_SENDER; }

zecVideoSender* getVideoSender(int) { return nullptr; }

void releaseVideoSender(int) {}

}  // namespace ZE
