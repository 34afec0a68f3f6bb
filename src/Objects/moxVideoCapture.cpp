/*
 * Connects a video source, a file or a camera described by a configuration resource, to the
 * scene's events. open loads the configuration, gets a capture id from the video manager and hooks
 * PRERENDER; there onScenePreRender takes the frame that getTimeCode, getFrameIndex and dump read
 * afterwards. An id of -1 means that no source is open, and most playback calls then fail. The
 * device, frame and sender pointers are borrowed under the capture and sender ids, so close clears
 * them together with the ids. The break hooks come from create instead and stay until the
 * destructor, across closing and opening again.
 */
#include "src/Objects/moxVideoCapture.h"

#include <algorithm>
#include <cctype>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/Video/zeDefaultVideoPicture.h"
#include "Coeur/Video/zeVideoCapture.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoCaptureDevice.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Coeur/Video/zeVideoSender.h"
#include "Coeur/Video/zeVideoSenderConfig.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"
#include "src/moxPlayerImpl.h"

namespace MOX {

namespace {

const moxObjectMethod kRestart = static_cast<moxObjectMethod>(&moxcVideoCapture::restart);
const moxObjectMethod kPreRender = static_cast<moxObjectMethod>(&moxcVideoCapture::onScenePreRender);
const moxObjectMethod kBreak = static_cast<moxObjectMethod>(&moxcVideoCapture::onSceneBreak);
const moxObjectMethod kBreakResume = static_cast<moxObjectMethod>(&moxcVideoCapture::onSceneBreakResume);

// Capture types whose camera is chosen among the devices.
bool isChosenDeviceType(int type) { return type == 0 || type == 6 || type == 8 || type == 10; }

// The capture whose open runs the device choice (the choice's opener has no user data).
moxcVideoCapture* g_opening = nullptr;

void logOpenFailure(const std::wstring& resource) {
    ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s %s", moxPoolText("ERR_VIDCAPLOADFAILED"),
                  ZE::wideToUtf8(resource).c_str());
}

}  // namespace

moxcVideoCapture::moxcVideoCapture(moxcContext* context) : moxcObject(context) {
    // Room for the usual listeners: adding one in steady state allocates nothing.
    m_listeners.reserve(4);
}

moxcVideoCapture::~moxcVideoCapture() {
    // The master role has to be given up before close, which resets m_captureId and would leave
    // nothing to compare with.
    if (m_scene != nullptr && m_captureId != -1) {
        moxcTimeManager* time = m_scene->getTimeManager();
        if (time != nullptr && time->getMasterVideo() == m_captureId) time->setMasterVideo(-1);
    }
    close();
    m_config.reset();
    m_senderConfig.reset();
    m_listeners.clear();
    // close has removed the hooks that open made; the two break hooks of create are left to remove
    // here, or the event manager would call a deleted object.
    if (m_scene != nullptr && m_scene->getEventManager() != nullptr) {
        m_scene->getEventManager()->removeMethod(MOX_SCENE_BREAK, this, kBreak);
        m_scene->getEventManager()->removeMethod(MOX_SCENE_BREAKRESUME, this, kBreakResume);
    }
}

const std::string& moxcVideoCapture::getClassName() const { return KW_VIDEOCAPTURE; }

int moxcVideoCapture::getClassID() const { return MOX_CLASS_VIDEOCAPTURE; }

void moxcVideoCapture::create() {
    // The scene being made at this moment is the one used for all later hooks and for the master
    // video; without one the capture gets no break hooks.
    m_scene = m_context != nullptr ? m_context->getMakingScene() : nullptr;
    if (m_scene == nullptr || m_scene->getEventManager() == nullptr) return;
    m_scene->getEventManager()->addMethod(MOX_SCENE_BREAK, this, kBreak, 0);
    m_scene->getEventManager()->addMethod(MOX_SCENE_BREAKRESUME, this, kBreakResume, 0);
}

moxcScene* moxcVideoCapture::eventScene() const { return m_scene; }

// ---- opening and closing ----

int moxcVideoCapture::open() {
    m_config = std::make_unique<ZE::zecVideoCaptureConfig>();
    // The only failure that open reports: without a readable configuration it returns before any
    // hook is made.
    if (!m_config->loadFromFile(m_resource)) {
        logOpenFailure(m_resource);
        return ZE::ZE_FAILED;
    }
    // The device choice is for camera types without a file; everything else is opened directly
    // once its configuration passes the check.
    if (m_config->file.empty() && isChosenDeviceType(m_config->driverKind)) {
        openCamera();
    } else if (ZE::checkVideoCaptureConfig(m_config.get())) {
        m_captureId = ZE::openVideoCapture(m_config.get());
    }
    // A source that does not open leaves open itself successful: the configuration gets a 640 x
    // 480 RGB24 picture, so whoever reads it still finds a usable size and format, and the hooks
    // below are made all the same.
    if (m_captureId == -1) {
        logOpenFailure(m_resource);
        notifyHost();
        m_config->width = 640;
        m_config->height = 480;
        m_config->setPixelFormatByName("RGB24");
        m_config->inverted = 0;
    } else {
        // The manager's copy holds what the source really delivers (a file's size and rate).
        if (const ZE::zecVideoCaptureConfig* opened = ZE::getVideoCaptureConfig(m_captureId)) {
            // The configured path is put back after the copy, because getFrameCount tells a file
            // source by it.
            const std::wstring file = m_config->file;
            m_config->copyFrom(*opened);
            m_config->file = file;
        }
    }
    moxcScene* scene = eventScene();
    moxcTimeManager* time = scene != nullptr ? scene->getTimeManager() : nullptr;
    // Taken only while the time manager has no master video, so a capture opened later does not
    // displace an earlier master.
    if (time != nullptr && time->getMasterVideo() == moxcTimeManager::kNoMasterVideo) time->setMasterVideo(m_captureId);
    m_device = ZE::getVideoCapture(m_captureId);
    // Each opening may log the lack of frames once more.
    m_missingFramesLogged = false;
    if (scene != nullptr && scene->getEventManager() != nullptr) {
        // A once method, so autoplay starts the source at one PLAY only; close takes it back if
        // that PLAY has not come.
        if (m_autoplay) scene->getEventManager()->addOnceMethod(MOX_SCENE_PLAY, this, kRestart);
        scene->getEventManager()->addMethod(MOX_SCENE_PRERENDER, this, kPreRender, 0);
    }
    ZE_LOG_INFO("moxcVideoCapture::open() end ");
    return 0;
}

// Runs the device choice with openChosenDevice as its opener. The slot takes a plain function, so
// g_opening carries the object across the call; both are set before the choice and put back after
// it, since a later choice made elsewhere must not reach this capture.
void moxcVideoCapture::openCamera() {
    ZE::zesCaptureChoiceSlots& slots = ZE::captureChoiceSlots();
    const ZE::zeCaptureOpener previous = slots.opener;
    slots.opener = &moxcVideoCapture::openChosenDevice;
    g_opening = this;
    const int chosen = ZE::chooseAndOpenVideoCapture(m_captureId, *m_config, m_selectDialog, m_compactDialog);
    g_opening = nullptr;
    slots.opener = previous;
    // Written back only when the dialog was shown and saving is on, so that an automatic choice
    // does not change the resource file.
    if (chosen == 0 && m_selectDialog && m_save) m_config->saveToFile(m_resource);
    // A failed choice may have left some index behind; -1 makes open take its failure path.
    if (chosen != 0) m_captureId = -1;
}

int moxcVideoCapture::openChosenDevice(int& captureIndex, ZE::zecVideoCaptureConfig&,
                                       const ZE::zesVideoDeviceInfo& device) {
    // Outside openCamera there is no object to open the device for.
    if (g_opening == nullptr) {
        captureIndex = -1;
        return ZE::ZE_FAILED;
    }
    return g_opening->openDevice(captureIndex, device);
}

int moxcVideoCapture::openDevice(int& captureIndex, const ZE::zesVideoDeviceInfo& device) {
    // Attempts are made on a copy: size and pixel format reach m_config only from an attempt that
    // opened.
    ZE::zecVideoCaptureConfig working(*m_config);
    if (!ZE::checkVideoCaptureConfig(&working)) {
        captureIndex = -1;
        return ZE::ZE_FAILED;
    }
    // The full dialog delivers a size and format with the device; with the compact one the
    // configuration's own values stay in force.
    if (!m_compactDialog && device.width != 0 && device.height != 0) {
        std::string format = device.format;
        // An unnamed or unknown format, and I420 too, is replaced by RGB32 if the device offers
        // it, otherwise by RGB24.
        if (format.empty() || format == "Unknown" || format == "I420")
            format = device.hasFormat("RGB32") ? "RGB32" : "RGB24";
        working.setPixelFormatByName(format);
        working.width = device.width;
        working.height = device.height;
    }
    working.friendlyName = device.name;
    captureIndex = ZE::openVideoCapture(&working);
    m_config->friendlyName = device.name;
    if (captureIndex >= 0) {
        m_config->copyFrom(working);
        return 0;
    }
    // Other formats and sizes are tried only when the user chose from the dialog; without it the
    // first attempt decides.
    if (!m_selectDialog) return ZE::ZE_FAILED;

    // The device's formats in the order of preference (one twice when it is also the current one).
    std::vector<std::string> formats;
    const std::vector<std::string> offered = device.formatNames();
    // With RGB24, MJPG and YUY2 offered and MJPG current, the list becomes YUY2, MJPG, RGB24: the
    // outer loop sets the order, the inner one drops what the device does not offer.
    for (const std::string& preferred :
         {std::string("YUY2"), device.format, std::string("RGB24"), std::string("RGB32")})
        for (const std::string& name : offered)
            if (name == preferred) formats.push_back(name);
    if (formats.empty()) return ZE::ZE_FAILED;
    const int targetWidth = m_compactDialog ? m_config->width : device.width;
    const int targetHeight = m_compactDialog ? m_config->height : device.height;

    // Sizes up to the wanted one come first; larger ones are tried only after all of these have
    // failed.
    captureIndex = ZE::tryCaptureFormats(formats, working, ZE::standardSizesAtMost(targetWidth, targetHeight));
    if (captureIndex >= 0) {
        m_config->copyFrom(working);
        ZE_LOG_INFO("Camera resolution moxcVideoCapture : %d x %d", targetWidth, targetHeight);
        return 0;
    }
    // Without a usable target size the configured size is the lower bound; if that is missing as
    // well, the list stays empty.
    std::list<ZE::zeVideoSize> larger;
    if (targetWidth >= 1 && targetHeight >= 1)
        larger = ZE::standardSizesAtLeast(targetWidth, targetHeight);
    else if (m_config->width >= 1 && m_config->height >= 1)
        larger = ZE::standardSizesAtLeast(m_config->width, m_config->height);
    captureIndex = ZE::tryCaptureFormats(formats, working, larger);
    if (captureIndex < 0) return ZE::ZE_FAILED;
    m_config->copyFrom(working);
    return 0;
}

int moxcVideoCapture::close() {
    // The device must let go of the sender before the releases below, as either may end the object
    // behind the pointer.
    if (m_device != nullptr && m_sender != nullptr) m_device->setSender(nullptr);
    ZE::releaseVideoCapture(m_captureId);
    ZE::releaseVideoSender(m_senderId);
    // With the ids at -1 and the pointers null, the playback and frame methods take their branches
    // for a closed capture; m_config stays until the next open replaces it.
    m_captureId = -1;
    m_senderId = -1;
    m_frame = nullptr;
    m_device = nullptr;
    m_sender = nullptr;
    moxcScene* scene = eventScene();
    if (scene != nullptr && scene->getEventManager() != nullptr) {
        // Undoes the hooks of open. The PLAY one may have fired already or, without autoplay,
        // never have been made.
        scene->getEventManager()->removeOnceMethod(MOX_SCENE_PLAY, this, kRestart);
        scene->getEventManager()->removeMethod(MOX_SCENE_PRERENDER, this, kPreRender);
    }
    return 0;
}

// ---- playback ----

int moxcVideoCapture::restart() {
    if (m_captureId == -1) return ZE::ZE_FAILED;
    // Every driver kind but 4 is stopped before it is started again.
    if (m_config == nullptr || m_config->driverKind != 4) ZE::stopVideoCapture(m_captureId);
    // Read before the start below: a source at its end begins again at frame 0, any other is
    // started without naming a frame.
    const bool atEnd = m_device != nullptr && m_device->isAtEnd();
    ZE::startVideoCapture(m_captureId, atEnd ? 0 : -1);
    if (m_sender != nullptr) m_sender->start(-1);
    return 0;
}

int moxcVideoCapture::play(int frame) {
    // A negative frame asks for no position, which is what restart does; from 0 on, source and
    // sender both start at the given frame.
    if (frame < 0) return restart();
    if (m_captureId == -1) return ZE::ZE_FAILED;
    ZE::stopVideoCapture(m_captureId);
    ZE::startVideoCapture(m_captureId, frame);
    if (m_sender != nullptr) m_sender->start(frame);
    return 0;
}

int moxcVideoCapture::pause() {
    if (m_captureId == -1) return ZE::ZE_FAILED;
    ZE::stopVideoCapture(m_captureId);
    return 0;
}

// Without a device the capture counts as not paused but as ended, so a script waiting for the end
// of a source that failed to open does not wait forever.
bool moxcVideoCapture::isPaused() const { return m_device != nullptr && m_device->isPaused(); }

bool moxcVideoCapture::hasEnded() const { return m_device == nullptr || m_device->isAtEnd(); }

int moxcVideoCapture::setSpeedFactor(double factor) {
    if (m_captureId == -1 || m_device == nullptr) return ZE::ZE_FAILED;
    m_device->setRate(factor);
    // Remembered only after a device has been given the rate; a call on a closed capture changes
    // nothing.
    m_speedFactor = factor;
    return 0;
}

bool moxcVideoCapture::isMaster() const {
    moxcScene* scene = eventScene();
    moxcTimeManager* time = scene != nullptr ? scene->getTimeManager() : nullptr;
    // The test for -1 matters because the destructor sets the master to -1: a closed capture would
    // otherwise match it.
    return time != nullptr && m_captureId != -1 && time->getMasterVideo() == m_captureId;
}

// ---- frames ----

const ZE::zesImage* moxcVideoCapture::getMostRecentImage() const {
    // Asks the manager at the moment of the call and leaves m_frame alone, so the time code and
    // frame index still belong to the frame of the last PRERENDER.
    return ZE::getVideoCaptureCurrentFrame(m_captureId);
}

int64_t moxcVideoCapture::getTimeCode() const { return m_frame != nullptr ? m_frame->time : kNoFrameValue; }

int64_t moxcVideoCapture::getFrameIndex() const { return m_frame != nullptr ? m_frame->frameNumber : kNoFrameValue; }

int64_t moxcVideoCapture::getFrameCount() const {
    // Only a file has a known length; a camera gives kNoFrameValue, as a closed capture does.
    if (m_device == nullptr || m_config == nullptr || m_config->file.empty()) return kNoFrameValue;
    return m_config->frameCount;
}

// The device's own figure at this moment, while getRate gives the rate written in the
// configuration; both are -1 without a device.
double moxcVideoCapture::getDynamicRate() const { return m_device != nullptr ? m_device->getFrameRate() : -1.0; }

double moxcVideoCapture::getRate() const {
    return m_device != nullptr && m_config != nullptr ? static_cast<double>(m_config->rate) : -1.0;
}

void moxcVideoCapture::addListener(moxcVideoCaptureListener* listener) { m_listeners.push_back(listener); }

void moxcVideoCapture::removeListener(moxcVideoCaptureListener* listener) {
    // Takes out every entry of the listener, even if it was added more than once.
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

const ZE::zesImage* moxcVideoCapture::takeFrame() {
    const ZE::zesImage* frame =
        m_updateMode == 1 ? ZE::getVideoCaptureCurrentFrame(m_captureId) : ZE::getVideoCaptureFrame(m_captureId, -1);
    // Null goes back to the caller only when there is no device or the source is at its end; in
    // any other case the default picture stands in, so m_frame is not null while an open source is
    // still running.
    if (frame != nullptr || m_device == nullptr || m_device->isAtEnd()) return frame;
    // An open source that has no frame to give before its end: a file that cannot be read on.
    if (!m_missingFramesLogged) {
        ZE_LOG_ERROR("%s %s", moxPoolText("ERR_VIDCAPNOFRAME"), ZE::wideToUtf8(m_resource).c_str());
        m_missingFramesLogged = true;
    }
    return ZE::defaultVideoFrame();
}

int moxcVideoCapture::onScenePreRender() {
    // By index: a listener may add another one while it runs.
    for (size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->beforeFrameUpdate();
    // Listeners called before this line still see the previous frame in m_frame, those called
    // after it the new one.
    m_frame = takeFrame();
    // The rewind comes after the frame was taken, so the frame of this pass is not affected by it.
    if (m_loop && m_device != nullptr) ZE::rewindVideoCaptureGroup(m_captureId);
    for (size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->afterFrameUpdate();
    return 0;
}

int moxcVideoCapture::onSceneBreak() {
    // Noted only if the source was not paused, so that a source paused by a script before the
    // break stays paused when the break ends.
    if (m_captureId != -1 && !isPaused()) {
        m_pausedByBreak = true;
        ZE::stopVideoCapture(m_captureId);
    }
    if (m_sender != nullptr) stopSender();
    return 0;
}

int moxcVideoCapture::onSceneBreakResume() {
    if (!m_pausedByBreak) return 0;
    m_pausedByBreak = false;
    return restart();
}

// ---- sender and recording ----

void moxcVideoCapture::setSenderConfig(const std::string& remoteAddress, const std::string& pixelFormat, int width,
                                       int height, float rate, int remotePort, int localPort, int cpu, int bitRate,
                                       int inverted) {
    // Needs a configuration, so open has to come first; the settings are only stored here and take
    // effect in startSender.
    if (m_config == nullptr) return;
    m_senderConfig = std::make_unique<ZE::zecVideoSenderConfig>();
    m_senderConfig->senderType = 0;
    m_senderConfig->width = width;
    m_senderConfig->height = height;
    m_senderConfig->rate = rate;
    m_senderConfig->remotePort = remotePort;
    m_senderConfig->localPort = localPort;
    m_senderConfig->remoteAddress = remoteAddress;
    m_senderConfig->cpu = cpu;
    m_senderConfig->bitRate = bitRate;
    m_senderConfig->inverted = inverted;
    m_senderConfig->pixelFormat = ZE::pixelFormatFromName(pixelFormat);
    m_senderConfig->maxPayloadSize = 30000;
}

void moxcVideoCapture::startSender() {
    m_senderId = ZE::openVideoSender(m_senderConfig.get());
    if (m_senderId == -1) {
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s", moxPoolText("ERR_VIDCAPOPENSENDERFAILED"));
        return;
    }
    m_sender = ZE::getVideoSender(m_senderId);
    // The device is given the sender before the sender starts.
    if (m_device != nullptr) m_device->setSender(m_sender);
    if (m_sender != nullptr) m_sender->start(-1);
}

void moxcVideoCapture::stopSender() {
    if (m_senderId != -1) {
        // The device lets go of the sender before the sender may be deleted.
        if (m_device != nullptr) {
            // The source stands still while its sender is taken away and is then started again
            // without naming a frame.
            ZE::stopVideoCapture(m_captureId);
            m_device->setSender(nullptr);
            ZE::startVideoCapture(m_captureId, -1);
        }
        ZE::releaseVideoSender(m_senderId);
    }
    m_senderId = -1;
    m_sender = nullptr;
}

int moxcVideoCapture::startRecord(const std::wstring& fileName) {
    if (m_device == nullptr) return ZE::ZE_FAILED;
    // The result 0 says that the device was asked to record, not that the file could be written.
    m_device->startRecording(fileName);
    return 0;
}

void moxcVideoCapture::stopRecord() {
    if (m_device != nullptr) m_device->stopRecording();
}

void moxcVideoCapture::dumpDebugData() {
    if (m_device != nullptr) m_device->dumpDebugData();
}

bool moxcVideoCapture::dump(const std::wstring& path) {
    // Works on the frame of the last PRERENDER, so at least one must have passed since open, and
    // the source must be running.
    if (m_device == nullptr || m_device->isPaused() || m_frame == nullptr) return false;
    const size_t separator = path.find_last_of(L"/\\");
    // The folder of "shots/a.png" is "shots" and that of "a.png" is "."; "/a.png" gives an empty
    // string, which is tested as the root.
    const std::wstring folder = separator == std::wstring::npos ? L"." : path.substr(0, separator);
    if (!ZE::isDirectory(folder.empty() ? L"/" : folder)) {
        ZE_LOG_ERROR("%s", moxPoolText("ERR_DIRECTORYDOESNOTEXIST"));
        return false;
    }
    const size_t dot = path.find_last_of(L'.');
    // Compared in capitals, so "a.png" and "a.PNG" both pass; a name without a dot gives an empty
    // extension and is refused.
    std::string extension = dot == std::wstring::npos ? "" : ZE::wideToUtf8(path.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (extension != "JPG" && extension != "JPEG" && extension != "BMP" && extension != "PNG") {
        ZE_LOG_ERROR("Required image file extension is invalid");
        return false;
    }
    // Holders keep the picture top row first; a configuration that shows it
    // upside down (bit 0 of VIDEO_CAPTURE_INVERTED clear) saves it so.
    ZE::zesImage picture = *m_frame;
    if (m_config != nullptr && (m_config->inverted & 1) == 0) {
        // The flip works on a clone, because the frame in m_frame is still read by others and must
        // keep its row order.
        picture.createClone(m_frame->image);
        picture.flipVertical();
    }
    picture.saveToFile(path);
    // Success is judged by whether a file exists at the path after saving.
    return ZE::isFile(path);
}

}  // namespace MOX
