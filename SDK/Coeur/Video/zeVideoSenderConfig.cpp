#include "Coeur/Video/zeVideoSenderConfig.h"

#include <cstdio>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoConfigKeys.h"

namespace ZE {

namespace {

void bindSenderKeys(zecConfigBinder& binder, zesVideoSenderValues* values, const zecConfigEnumeration& formats) {
    using V = zesVideoSenderValues;
    zecVideoConfigKeys<V> k(binder, values);
    k.wide("VIDEO_SENDER_FILE", &V::file);
    k.integer("VIDEO_SENDER_WIDTH", &V::width);
    k.integer("VIDEO_SENDER_HEIGHT", &V::height);
    k.integer("VIDEO_SENDER_INVERTED", &V::inverted);
    k.real("VIDEO_SENDER_RATE", &V::rate);
    k.integer("VIDEO_SENDER_BIT_RATE", &V::bitRate);
    k.integer("VIDEO_SENDER_PRIORITY", &V::priority);
    k.integer("VIDEO_SENDER_TYPE", &V::senderType);
    k.integer("VIDEO_SENDER_CPU", &V::cpu);
    k.integer("VIDEO_SENDER_ACTIVE", &V::active);
    k.integer("VIDEO_SENDER_LOCAL_PORT", &V::localPort);
    k.integer("VIDEO_SENDER_REMOTE_PORT", &V::remotePort);
    k.text("VIDEO_SENDER_REMOTE_IP", &V::remoteAddress);
    k.integer("VIDEO_SENDER_MAX_PAYLOAD_SIZE", &V::maxPayloadSize);
    k.integer("VIDEO_SENDER_CHANNEL", &V::channel);
    k.enumeration("VIDEO_SENDER_PIXEL_FORMAT", &V::pixelFormat, formats);
    k.text("VIDEO_SENDER_WMV_PROFILE", &V::wmvProfile);
    k.wide("VIDEO_SENDER_WMV_PROFILE_PATH", &V::wmvProfilePath);
    k.flag("VIDEO_SENDER_RECORD_AUDIO", &V::recordAudio);
    k.integer("VIDEO_SENDER_CPU_AFFINITY_MASK", &V::affinityMask);
}

void printToFile(void* user, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(static_cast<FILE*>(user), format, args);
    va_end(args);
}

}  // namespace

zecVideoSenderBinder::zecVideoSenderBinder() { addPixelFormatNames(m_pixelFormats); }

zecVideoSenderBinder::~zecVideoSenderBinder() = default;

bool zecVideoSenderBinder::declareDefaults() {
    zecConfigBinder::declareDefaults();
    bindSenderKeys(*this, nullptr, m_pixelFormats);
    return true;
}

bool zecVideoSenderBinder::bind(zecConfigSection& section) {
    zecConfigBinder::bind(section);
    bindSenderKeys(*this, &static_cast<zecVideoSenderConfig&>(section), m_pixelFormats);
    return true;
}

zecVideoSenderConfig::zecVideoSenderConfig() : zecConfigSection("VIDEOSEND", nullptr) {
    m_binder = videoSenderBinder();
    applyDefaults();
    // The default folder of recordings: the user's video folder (a drive root
    // has no meaning here).
    getUserVideoFolder(directory);
}

zecVideoSenderConfig::~zecVideoSenderConfig() = default;

void zecVideoSenderConfig::copyFrom(const zecVideoSenderConfig& other) {
    if (&other == this) return;
    static_cast<zesVideoSenderValues&>(*this) = other;
}

bool zecVideoSenderConfig::equals(const zecVideoSenderConfig& o) const {
    return file == o.file && width == o.width && height == o.height && rate == o.rate && bitRate == o.bitRate &&
           priority == o.priority && senderType == o.senderType && cpu == o.cpu && affinityMask == o.affinityMask &&
           pixelFormat == o.pixelFormat && active == o.active && localPort == o.localPort &&
           remotePort == o.remotePort && remoteAddress == o.remoteAddress && maxPayloadSize == o.maxPayloadSize &&
           channel == o.channel && inverted == o.inverted && reserved == o.reserved && saveSameFile == o.saveSameFile &&
           triggerKey == o.triggerKey && fileName == o.fileName && directory == o.directory &&
           myVideoSubfolder == o.myVideoSubfolder && maxRecordTime == o.maxRecordTime && wmvProfile == o.wmvProfile &&
           wmvProfilePath == o.wmvProfilePath;
}

void zecVideoSenderConfig::printLines(zeConfigPrintCallback callback, void* user) const {
    callback(user, "video_sender_file %s\n", wideToUtf8(file).c_str());
    callback(user, "video_sender_width %d\n", width);
    callback(user, "video_sender_height %d\n", height);
    callback(user, "video_sender_inverted %d\n", inverted);
    callback(user, "video_sender_rate %f\n", static_cast<double>(rate));
    callback(user, "video_sender_bit_rate %d\n", bitRate);
    callback(user, "video_sender_priority %d\n", priority);
    callback(user, "video_sender_type %d\n", senderType);
    callback(user, "video_sender_cpu %d\n", cpu);
    callback(user, "video_sender_cpu_affinity_mask %d\n", affinityMask);
    callback(user, "video_sender_pixel_format %d\n", pixelFormat);
    callback(user, "video_sender_active %d\n", active);
    callback(user, "video_sender_local_port %d\n", localPort);
    callback(user, "video_sender_remote_port %d\n", remotePort);
    callback(user, "video_sender_remote_ip %s\n", remoteAddress.c_str());
    callback(user, "video_sender_max_payload_size %d\n", maxPayloadSize);
    callback(user, "video_sender_channel %d\n", channel);
    callback(user, "video_sender_save_same_file %d\n", saveSameFile ? 1 : 0);
    callback(user, "video_sender_trigger_key %c\n", triggerKey);
    callback(user, "video_sender_file %s\n", wideToUtf8(fileName).c_str());
    callback(user, "video_sender_directory %s\n", wideToUtf8(directory).c_str());
    callback(user, "video_sender_myvideo_subdirectory %s\n", wideToUtf8(myVideoSubfolder).c_str());
    callback(user, "video_sender_max_recordtime %d\n", maxRecordTime);
    callback(user, "video_sender_wmv_profile %s\n", wmvProfile.c_str());
    callback(user, "video_sender_wmv_profile_path %s\n", wideToUtf8(wmvProfilePath).c_str());
}

bool zecVideoSenderConfig::saveToFile(const std::wstring& path) {
    if (path.empty()) return false;
    FILE* stream = std::fopen(wideToUtf8(path).c_str(), "w");
    if (stream == nullptr) return false;
    printLines(printToFile, stream);
    std::fclose(stream);
    return true;
}

namespace {

void bindModeKeys(zecConfigBinder& binder, zesVideoModeValues* values) {
    using V = zesVideoModeValues;
    zecVideoConfigKeys<V> k(binder, values);
    k.flag("VIDEO_THROUGH", &V::videoThrough);
    k.flag("VIDEO_OVERLAY", &V::videoOverlay);
    for (const char* key : {"DOUBLE_BUFFER", "FULLSCREEN", "FULL_SCREEN"}) k.flag(key, &V::doubleBuffer);
    k.flag("NO_WAIT_VIDEO_SWITCH", &V::noWaitVideoSwitch);
    k.real("VIDEO_ALPHA", &V::videoAlpha);
    k.flag("SYNC_SCREEN", &V::syncScreen);
}

}  // namespace

bool zecVideoModeBinder::declareDefaults() {
    zecConfigBinder::declareDefaults();
    bindModeKeys(*this, nullptr);
    return true;
}

bool zecVideoModeBinder::bind(zecConfigSection& section) {
    zecConfigBinder::bind(section);
    bindModeKeys(*this, &static_cast<zecVideoModeConfig&>(section));
    return true;
}

zecVideoModeConfig::zecVideoModeConfig() : zecConfigSection("VIDEOMODE", nullptr) {
    m_binder = videoModeBinder();
    applyDefaults();
}

zecVideoModeConfig::~zecVideoModeConfig() = default;

}  // namespace ZE
