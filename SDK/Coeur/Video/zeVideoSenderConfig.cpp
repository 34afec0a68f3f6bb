/*
 * Ties the sender and display-mode settings to their configuration keys, and copies, compares and
 * prints the sender's values. Each binder works in two passes: declareDefaults registers the keys
 * with default values and no target, and bind registers the same keys with the addresses of one
 * section's fields. A section's constructor picks up its process-wide binder and applies the
 * defaults, so the binders have to be running before a section is made.
 */
#include "Coeur/Video/zeVideoSenderConfig.h"

#include <cstdio>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"

namespace ZE {

namespace {

// One key list serves both passes: a null v declares the defaults, any other v binds the fields of
// that object. A key added here is therefore both declared and bound.
void bindSenderKeys(zecConfigBinder& binder, zesVideoSenderValues* v, const zecConfigEnumeration& formats) {
    // Gives the address of a field, or null while declaring, when there is no object whose member
    // could be reached.
    auto at = [v](auto member) -> void* { return v ? static_cast<void*>(&(v->*member)) : nullptr; };
    using V = zesVideoSenderValues;
    // The defaults are read from a freshly made value struct, so its member initialisers are the
    // one place to change them. For instance, VIDEO_SENDER_WIDTH gets 768 from there.
    const zesVideoSenderValues d;
    const bool declare = v == nullptr;
    auto integer = [&](const char* key, int32_t V::*member) {
        zecConfigData* entry = binder.addEntry(key, ZE_CFG_INT, at(member), 1, 0);
        if (declare && entry) entry->setDefault(d.*member);
    };
    // The wide keys get a null default instead of a text; the fields they bind, file and
    // wmvProfilePath, start empty in the struct.
    auto wide = [&](const char* key, std::wstring V::*member) {
        zecConfigData* entry = binder.addEntry(key, ZE_CFG_WSTRING, at(member), 1, 0);
        if (declare && entry) entry->setDefault(static_cast<const wchar_t*>(nullptr));
    };
    wide("VIDEO_SENDER_FILE", &V::file);
    integer("VIDEO_SENDER_WIDTH", &V::width);
    integer("VIDEO_SENDER_HEIGHT", &V::height);
    integer("VIDEO_SENDER_INVERTED", &V::inverted);
    zecConfigData* rate = binder.addEntry("VIDEO_SENDER_RATE", ZE_CFG_FLOAT, at(&V::rate), 1, 0);
    if (declare && rate) rate->setDefault(d.rate);
    integer("VIDEO_SENDER_BIT_RATE", &V::bitRate);
    integer("VIDEO_SENDER_PRIORITY", &V::priority);
    integer("VIDEO_SENDER_TYPE", &V::senderType);
    integer("VIDEO_SENDER_CPU", &V::cpu);
    integer("VIDEO_SENDER_ACTIVE", &V::active);
    integer("VIDEO_SENDER_LOCAL_PORT", &V::localPort);
    integer("VIDEO_SENDER_REMOTE_PORT", &V::remotePort);
    zecConfigData* address = binder.addEntry("VIDEO_SENDER_REMOTE_IP", ZE_CFG_STRING, at(&V::remoteAddress), 1, 0);
    if (declare && address) address->setDefault(static_cast<const char*>(nullptr));
    integer("VIDEO_SENDER_MAX_PAYLOAD_SIZE", &V::maxPayloadSize);
    integer("VIDEO_SENDER_CHANNEL", &V::channel);
    // The entry is given the address of the name list, which is a member of the binder and so
    // lives as long as the binder does.
    zecConfigData* format = binder.addEnumEntry("VIDEO_SENDER_PIXEL_FORMAT", at(&V::pixelFormat), &formats);
    if (declare && format) format->setDefault(d.pixelFormat);
    zecConfigData* profile = binder.addEntry("VIDEO_SENDER_WMV_PROFILE", ZE_CFG_STRING, at(&V::wmvProfile), 1, 0);
    if (declare && profile) profile->setDefault(d.wmvProfile.c_str());
    wide("VIDEO_SENDER_WMV_PROFILE_PATH", &V::wmvProfilePath);
    zecConfigData* audio = binder.addEntry("VIDEO_SENDER_RECORD_AUDIO", ZE_CFG_BOOL, at(&V::recordAudio), 1, 0);
    if (declare && audio) audio->setDefault(d.recordAudio);
    integer("VIDEO_SENDER_CPU_AFFINITY_MASK", &V::affinityMask);
}

// Adapts a FILE*, passed as the untyped user pointer, to the print callback, so that saving to a
// file and printing elsewhere share printLines.
void printToFile(void* user, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(static_cast<FILE*>(user), format, args);
    va_end(args);
}

}  // namespace

// The format names are filled in here, once, because both passes hand this list to the
// pixel-format entry.
zecVideoSenderBinder::zecVideoSenderBinder() { addPixelFormatNames(m_pixelFormats); }

zecVideoSenderBinder::~zecVideoSenderBinder() = default;

bool zecVideoSenderBinder::declareDefaults() {
    zecConfigBinder::declareDefaults();
    bindSenderKeys(*this, nullptr, m_pixelFormats);
    return true;
}

bool zecVideoSenderBinder::bind(zecConfigSection& section) {
    zecConfigBinder::bind(section);
    // The cast assumes that the section really is a sender section; nothing checks it. The pointer
    // then converts to the values base, whose members the keys address.
    bindSenderKeys(*this, &static_cast<zecVideoSenderConfig&>(section), m_pixelFormats);
    return true;
}

zecVideoSenderConfig::zecVideoSenderConfig() : zecConfigSection("VIDEOSEND", nullptr) {
    // The binder must be set before applyDefaults, which works for the section through it. The
    // folder is filled in afterwards because bindSenderKeys has no key for it.
    m_binder = videoSenderBinder();
    applyDefaults();
    // The default folder of recordings: the user's video folder (a drive root
    // has no meaning here).
    getUserVideoFolder(directory);
}

zecVideoSenderConfig::~zecVideoSenderConfig() = default;

void zecVideoSenderConfig::copyFrom(const zecVideoSenderConfig& other) {
    if (&other == this) return;
    // Assigns only the values part, so the section keeps its own name and binder. Record audio is
    // copied too, although equals leaves it out.
    static_cast<zesVideoSenderValues&>(*this) = other;
}

bool zecVideoSenderConfig::equals(const zecVideoSenderConfig& o) const {
    // The rate is compared exactly, without tolerance: 25.0 and 25.001 count as different
    // configurations.
    return file == o.file && width == o.width && height == o.height && rate == o.rate && bitRate == o.bitRate &&
           priority == o.priority && senderType == o.senderType && cpu == o.cpu &&
           affinityMask == o.affinityMask && pixelFormat == o.pixelFormat && active == o.active &&
           localPort == o.localPort && remotePort == o.remotePort && remoteAddress == o.remoteAddress &&
           maxPayloadSize == o.maxPayloadSize && channel == o.channel && inverted == o.inverted &&
           reserved == o.reserved && saveSameFile == o.saveSameFile && triggerKey == o.triggerKey &&
           fileName == o.fileName && directory == o.directory && myVideoSubfolder == o.myVideoSubfolder &&
           maxRecordTime == o.maxRecordTime && wmvProfile == o.wmvProfile && wmvProfilePath == o.wmvProfilePath;
}

// The UTF-8 texts are temporaries that die after each call, so a callback that wants to keep one
// has to copy it. The pixel format is printed as its index, 4 for the default, and the default
// rate appears as 25.000000.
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
    // Opening with "w" empties an existing file before anything is written, so earlier contents
    // are replaced, not extended.
    FILE* stream = std::fopen(wideToUtf8(path).c_str(), "w");
    if (stream == nullptr) return false;
    printLines(printToFile, stream);
    std::fclose(stream);
    return true;
}

bool zecVideoModeBinder::declareDefaults() {
    zecConfigBinder::declareDefaults();
    // As for the sender, the defaults come from the struct's initialisers. The null targets mark
    // these entries as declarations only.
    const zesVideoModeValues d;
    addEntry("VIDEO_THROUGH", ZE_CFG_BOOL, nullptr, 1, 0)->setDefault(d.videoThrough);
    addEntry("VIDEO_OVERLAY", ZE_CFG_BOOL, nullptr, 1, 0)->setDefault(d.videoOverlay);
    // All three spellings get the same default because bind points them at a single field.
    for (const char* key : {"DOUBLE_BUFFER", "FULLSCREEN", "FULL_SCREEN"})
        addEntry(key, ZE_CFG_BOOL, nullptr, 1, 0)->setDefault(d.doubleBuffer);
    addEntry("NO_WAIT_VIDEO_SWITCH", ZE_CFG_BOOL, nullptr, 1, 0)->setDefault(d.noWaitVideoSwitch);
    addEntry("VIDEO_ALPHA", ZE_CFG_FLOAT, nullptr, 1, 0)->setDefault(d.videoAlpha);
    addEntry("SYNC_SCREEN", ZE_CFG_BOOL, nullptr, 1, 0)->setDefault(d.syncScreen);
    return true;
}

bool zecVideoModeBinder::bind(zecConfigSection& section) {
    zecConfigBinder::bind(section);
    // Binds through the values base of the section, so the section has to be a zecVideoModeConfig
    // and outlive the use of these addresses.
    zesVideoModeValues& v = static_cast<zecVideoModeConfig&>(section);
    addEntry("VIDEO_THROUGH", ZE_CFG_BOOL, &v.videoThrough, 1, 0);
    addEntry("VIDEO_OVERLAY", ZE_CFG_BOOL, &v.videoOverlay, 1, 0);
    // Three keys share one bool, so setting any of them changes the same switch.
    for (const char* key : {"DOUBLE_BUFFER", "FULLSCREEN", "FULL_SCREEN"})
        addEntry(key, ZE_CFG_BOOL, &v.doubleBuffer, 1, 0);
    addEntry("NO_WAIT_VIDEO_SWITCH", ZE_CFG_BOOL, &v.noWaitVideoSwitch, 1, 0);
    addEntry("VIDEO_ALPHA", ZE_CFG_FLOAT, &v.videoAlpha, 1, 0);
    addEntry("SYNC_SCREEN", ZE_CFG_BOOL, &v.syncScreen, 1, 0);
    return true;
}

zecVideoModeConfig::zecVideoModeConfig() : zecConfigSection("VIDEOMODE", nullptr) {
    // Same order as in the sender section: first the binder, then the defaults taken from it.
    m_binder = videoModeBinder();
    applyDefaults();
}

zecVideoModeConfig::~zecVideoModeConfig() = default;

}  // namespace ZE
