/*
 * Keeps the settings of one video capture and carries them between configuration text, memory and
 * printed lines. One table of keys serves two passes: declareDefaults runs it without a target to
 * register names and defaults, and bind runs it again to point the same keys at the fields of a
 * given section. The binder holding that table is shared by the process and counted, so
 * startVideoConfigBinders has to run before a section is built, or the section starts with a null
 * binder. After loading, onLoaded corrects values that cannot stand; print turns the fields into
 * lines, which saveToFile sends to a text file.
 */
#include "Coeur/Video/zeVideoCaptureConfig.h"

#include <cstdio>
#include <new>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeXMLParser.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Coeur/Video/zeVideoSenderConfig.h"

namespace ZE {

namespace {

// The three binders are owned here and live together: null until the first start, null again after
// the last stop. A section copies the raw pointer, which does not keep its binder alive.
zecVideoCaptureBinder* g_captureBinder = nullptr;
zecVideoSenderBinder* g_senderBinder = nullptr;
zecVideoModeBinder* g_modeBinder = nullptr;
// Starts not yet matched by a stop. The binders are created when the count leaves 0 and deleted
// when it comes back to 0.
int g_binderUsers = 0;

// Keys read from files but never written back by the binder's save.
const char* const kUnsavedKeys[] = {
    "VIDEO_CAPTURE_TX",          "VIDEO_CAPTURE_TY",          "VIDEO_CAPTURE_LOCAL_PORT",
    "VIDEO_CAPTURE_REMOTE_PORT", "VIDEO_CAPTURE_REMOTE_IP",   "VIDEO_CAPTURE_COMPUTE_TIME",
    "VIDEO_CAPTURE_MAX_PAYLOAD_SIZE", "VIDEO_CAPTURE_CHANNEL", "VIDEO_CAPTURE_NB_IMG",
    "VIDEO_CAPTURE_DROP_RATE",   "VIDEO_CAPTURE_SYNCALL",     "VIDEO_CAPTURE_SINGLE",
    "VIDEO_CAPTURE_FILTER",      "VIDEO_CAPTURE_GENLOCK",     "VIDEO_CAPTURE_INPUT",
    "VIDEO_CAPTURE_HASBEEN",     "VIDEO_CAPTURE_CPU_AFFINITY_MASK", "VIDEO_CAPTURE_DISPLAY_NAME",
    "VIDEO_CAPTURE_DEVICE_SUB_INDEX", "VIDEO_CAPTURE_TOP",    "VIDEO_CAPTURE_BOTTOM",
    "VIDEO_CAPTURE_LEFT",        "VIDEO_CAPTURE_RIGHT",       "VIDEO_CAPTURE_SAVE_MODE"};

// Exact, case-sensitive match against the names used in bindCaptureKeys. Listing a key above takes
// it out of the binder's save but not out of reading, because binding does not consult that table.
bool isUnsaved(const std::string& name) {
    for (const char* key : kUnsavedKeys)
        if (name == key) return true;
    return false;
}

// Points every key at its field of the values (null values: declaration only).
void bindCaptureKeys(zecConfigBinder& binder, zesVideoCaptureValues* v, const zecConfigEnumeration& formats) {
    // In the declaring pass v is null and has no member whose address could be taken, so the key
    // gets a null target instead.
    auto at = [v](auto member) -> void* { return v ? static_cast<void*>(&(v->*member)) : nullptr; };
    using V = zesVideoCaptureValues;
    // The defaults come from the field initialisers of zesVideoCaptureValues, so a new initialiser
    // there changes the declared default as well: width is declared with 640 because the field
    // starts at 640.
    const zesVideoCaptureValues d;  // the defaults
    // Defaults are set in the declaring pass alone; binding to a section later leaves them
    // untouched.
    const bool declare = v == nullptr;
    auto integer = [&](const char* key, int32_t V::*member) {
        zecConfigData* entry = binder.addEntry(key, ZE_CFG_INT, at(member), 1, 0);
        if (declare && entry) entry->setDefault(d.*member);
    };
    auto real = [&](const char* key, float V::*member) {
        zecConfigData* entry = binder.addEntry(key, ZE_CFG_FLOAT, at(member), 1, 0);
        if (declare && entry) entry->setDefault(d.*member);
    };
    auto flag = [&](const char* key, bool V::*member) {
        zecConfigData* entry = binder.addEntry(key, ZE_CFG_BOOL, at(member), 1, 0);
        if (declare && entry) entry->setDefault(d.*member);
    };
    // The declared default of a text is a null pointer rather than the empty string of the field.
    // The cast selects the narrow overload of setDefault, as the one for the file key selects the
    // wide overload.
    auto text = [&](const char* key, std::string V::*member) {
        zecConfigData* entry = binder.addEntry(key, ZE_CFG_STRING, at(member), 1, 0);
        if (declare && entry) entry->setDefault(static_cast<const char*>(nullptr));
    };
    zecConfigData* file = binder.addEntry("VIDEO_CAPTURE_FILE", ZE_CFG_WSTRING, at(&V::file), 1, 0);
    if (declare && file) file->setDefault(static_cast<const wchar_t*>(nullptr));
    integer("VIDEO_CAPTURE_NUM_DRIVER", &V::deviceNumber);
    zecConfigData* format = binder.addEnumEntry("VIDEO_CAPTURE_PIXEL_FORMAT", at(&V::pixelFormat), &formats);
    if (declare && format) format->setDefault(d.pixelFormat);
    // Two pairs of keys share the fields width and height, so a file may use either. TX and TY are
    // in kUnsavedKeys, hence a width of 800 is saved once, under VIDEO_CAPTURE_WIDTH.
    integer("VIDEO_CAPTURE_TX", &V::width);
    integer("VIDEO_CAPTURE_TY", &V::height);
    integer("VIDEO_CAPTURE_WIDTH", &V::width);
    integer("VIDEO_CAPTURE_HEIGHT", &V::height);
    integer("VIDEO_CAPTURE_DELAY", &V::delay);
    real("VIDEO_CAPTURE_RATE", &V::rate);
    // Same arrangement as for the size: both keys fill frameBuffers, and the NB_IMG spelling is
    // read but not saved.
    integer("VIDEO_CAPTURE_NB_IMG", &V::frameBuffers);
    integer("VIDEO_CAPTURE_NB_FRAME_BUFFERS", &V::frameBuffers);
    integer("VIDEO_CAPTURE_INTERLACED", &V::interlaced);
    integer("VIDEO_CAPTURE_INVERTED", &V::inverted);
    integer("VIDEO_CAPTURE_PRIORITY", &V::priority);
    integer("VIDEO_CAPTURE_DROP_RATE", &V::dropRate);
    // Some keys do not resemble their field. This one fills group, VIDEO_CAPTURE_TYPE fills
    // driverKind, VIDEO_CAPTURE_NAME fills serviceName and VIDEO_CAPTURE_HASBEEN fills
    // frameNumbered.
    integer("VIDEO_CAPTURE_SYNCALL", &V::group);
    integer("VIDEO_CAPTURE_TYPE", &V::driverKind);
    text("VIDEO_CAPTURE_NAME", &V::serviceName);
    integer("VIDEO_CAPTURE_TOP", &V::top);
    integer("VIDEO_CAPTURE_BOTTOM", &V::bottom);
    integer("VIDEO_CAPTURE_LEFT", &V::left);
    integer("VIDEO_CAPTURE_RIGHT", &V::right);
    integer("VIDEO_CAPTURE_SINGLE", &V::single);
    integer("VIDEO_CAPTURE_FILTER", &V::filter);
    integer("VIDEO_CAPTURE_GENLOCK", &V::genlock);
    integer("VIDEO_CAPTURE_CPU", &V::cpu);
    integer("VIDEO_CAPTURE_CPU_AFFINITY_MASK", &V::affinityMask);
    integer("VIDEO_CAPTURE_INPUT", &V::input);
    integer("VIDEO_CAPTURE_PAUSE", &V::pause);
    integer("VIDEO_CAPTURE_DEINTERLACE", &V::deinterlace);
    integer("VIDEO_CAPTURE_SHADER", &V::shader);
    integer("VIDEO_CAPTURE_SAVE_MODE", &V::saveMode);
    integer("VIDEO_CAPTURE_LOCAL_PORT", &V::localPort);
    integer("VIDEO_CAPTURE_REMOTE_PORT", &V::remotePort);
    text("VIDEO_CAPTURE_REMOTE_IP", &V::remoteAddress);
    integer("VIDEO_CAPTURE_COMPUTE_TIME", &V::computeTime);
    integer("VIDEO_CAPTURE_MAX_PAYLOAD_SIZE", &V::maxPayloadSize);
    integer("VIDEO_CAPTURE_CHANNEL", &V::channel);
    text("VIDEO_CAPTURE_FRIENDLY_NAME", &V::friendlyName);
    text("VIDEO_CAPTURE_DISPLAY_NAME", &V::displayName);
    integer("VIDEO_CAPTURE_DEVICE_SUB_INDEX", &V::deviceSubIndex);
    integer("VIDEO_CAPTURE_DEBUG", &V::debug);
    flag("VIDEO_CAPTURE_HASBEEN", &V::frameNumbered);
    flag("VIDEO_CAPTURE_RATE_IS_DYNAMIC", &V::rateIsDynamic);
    real("VIDEO_CAPTURE_RESYNCHRO_PERIOD", &V::resynchroPeriod);
    real("VIDEO_CAPTURE_STEADY_STATE_MARGIN", &V::steadyStateMargin);
    real("VIDEO_CAPTURE_TIMECODE_REINIT_PERIOD", &V::timecodeReinitPeriod);
}

// Adapts a C stream to the variadic callback that print expects. The user pointer must be an open
// FILE*, and the caller keeps ownership of it.
void printToFile(void* user, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(static_cast<FILE*>(user), format, args);
    va_end(args);
}

}  // namespace

// The format names are filled in at construction, so both passes of bindCaptureKeys hand a
// complete enumeration to the pixel-format key.
zecVideoCaptureBinder::zecVideoCaptureBinder() { addPixelFormatNames(m_pixelFormats); }

zecVideoCaptureBinder::~zecVideoCaptureBinder() = default;

bool zecVideoCaptureBinder::declareDefaults() {
    zecConfigBinder::declareDefaults();
    bindCaptureKeys(*this, nullptr, m_pixelFormats);
    return true;
}

// The section must really be a zecVideoCaptureConfig: the static_cast checks nothing, and another
// kind of section would have its memory overwritten through the wrong fields. The resulting
// pointer is then converted to the zesVideoCaptureValues base, which is where the keys point.
bool zecVideoCaptureBinder::bind(zecConfigSection& section) {
    zecConfigBinder::bind(section);
    bindCaptureKeys(*this, &static_cast<zecVideoCaptureConfig&>(section), m_pixelFormats);
    return true;
}

// Writes the current value of the bound entries into the parser, leaving out the kUnsavedKeys. It
// stops at the first value that cannot be formatted, and the values added before that point remain
// in the parser.
bool zecVideoCaptureBinder::save(zecXMLParser& parser) {
    std::string text;
    for (int32_t e = 0; e < entryCount(); ++e) {
        const zecConfigData* entry = entryAt(e);
        if (isUnsaved(entry->getName())) continue;
        // A single value is added with index -1 to tell it from an element of an array, whose
        // elements are numbered from 0.
        if (entry->isSingle()) {
            if (!entry->formatValue(text, 0)) return false;
            parser.addValue(entry->getName(), -1, text);
            continue;
        }
        for (int32_t i = 0; i < entry->count(); ++i) {
            if (!entry->formatValue(text, i)) return false;
            parser.addValue(entry->getName(), i, text);
        }
    }
    return true;
}

// The binder is read once, at construction. A section built before startVideoConfigBinders keeps a
// null binder even after the start, unless copyFrom brings one from another section.
zecVideoCaptureConfig::zecVideoCaptureConfig() : zecConfigSection("VIDEOCAP", nullptr) {
    m_binder = g_captureBinder;
    applyDefaults();
}

// Builds a default section first and then takes over the values, so baseFolder and serialNumber
// are empty in the copy.
zecVideoCaptureConfig::zecVideoCaptureConfig(const zecVideoCaptureConfig& other) : zecVideoCaptureConfig() {
    copyFrom(other);
}

zecVideoCaptureConfig::~zecVideoCaptureConfig() = default;

void zecVideoCaptureConfig::copyFrom(const zecVideoCaptureConfig& other) {
    if (&other == this) return;
    m_binder = other.m_binder;
    m_loaded = other.m_loaded;
    // Assigns the whole values base at once. A field added to zesVideoCaptureValues is therefore
    // copied without a change here, whereas equals has to be extended by hand.
    static_cast<zesVideoCaptureValues&>(*this) = other;
}

// Floats are compared exactly, so a rate of 29.97 differs from 29.970001. Two sections naming the
// same relative file count as equal even when their base folders differ.
bool zecVideoCaptureConfig::equals(const zecVideoCaptureConfig& o) const {
    return file == o.file && deviceNumber == o.deviceNumber && pixelFormat == o.pixelFormat && width == o.width &&
           height == o.height && delay == o.delay && rate == o.rate && frameBuffers == o.frameBuffers &&
           interlaced == o.interlaced && priority == o.priority && inverted == o.inverted &&
           dropRate == o.dropRate && group == o.group && driverKind == o.driverKind && serviceName == o.serviceName &&
           top == o.top && bottom == o.bottom && left == o.left && right == o.right && single == o.single &&
           filter == o.filter && genlock == o.genlock && cpu == o.cpu && affinityMask == o.affinityMask &&
           input == o.input && pause == o.pause && deinterlace == o.deinterlace && shader == o.shader &&
           saveMode == o.saveMode && remotePort == o.remotePort && remoteAddress == o.remoteAddress &&
           localPort == o.localPort && computeTime == o.computeTime && channel == o.channel &&
           displayName == o.displayName && deviceSubIndex == o.deviceSubIndex && debug == o.debug &&
           frameNumbered == o.frameNumbered && rateIsDynamic == o.rateIsDynamic &&
           resynchroPeriod == o.resynchroPeriod && steadyStateMargin == o.steadyStateMargin &&
           timecodeReinitPeriod == o.timecodeReinitPeriod;
}

// An unknown name still leaves a usable format: pixelFormat becomes that of RGB24 while the answer
// is 0. A caller that must know about the substitution has to look at the answer, not at the
// field.
int32_t zecVideoCaptureConfig::setPixelFormatByName(const std::string& formatName) {
    const int32_t found = pixelFormatFromName(formatName);
    pixelFormat = found == 0 ? pixelFormatFromName("RGB24") : found;
    return found;
}

std::string zecVideoCaptureConfig::getPixelFormatName() const { return pixelFormatName(pixelFormat); }

bool zecVideoCaptureConfig::loadFromFile(const std::wstring& path) {
    if (!zecConfigSection::loadFromFile(path)) return false;
    // Without a video file the base folder of an earlier load is kept. The path is copied first
    // because getFullFolderPath rewrites its argument, and when it fails the old folder stays as
    // well.
    if (!file.empty()) {
        std::wstring folder = path;
        if (getFullFolderPath(folder)) baseFolder = folder;
    }
    return true;
}

void zecVideoCaptureConfig::onLoaded() {
    zecConfigSection::onLoaded();
    // Clamps to the range 0 to 2: -5 becomes 0 and 7 becomes 2. The message is logged after the
    // correction and so shows the value now in force.
    if (interlaced < 0 || interlaced > 2) {
        interlaced = interlaced < 0 ? 0 : 2;
        ZE_LOG_WARNING(poolFormat("WARN_VIDEOCAPTUREINTERLACEDWRONGVALUE", "Interlaced value set to %d"),
                       interlaced);
    }
    // This comes before the test for a channel in use: a reserved 0 turns into -2, meaning none,
    // and the next test then skips it.
    if (channel == 0) {
        channel = -2;
        ZE_LOG_WARNING(poolFormat("WARN_VIDEOCAPTURECHANNELRESERVED", "Channel 0 is reserved (device %d)"),
                       deviceNumber);
    }
    if (channel != -2) {
        // The number asked for is saved first because the call receives this section and can
        // change its channel; the warning must still name the original one.
        const int32_t asked = channel;
        if (!isVideoCaptureChannelFree(this))
            ZE_LOG_WARNING(
                poolFormat("WARN_VIDEOCAPTURECHANNELUSED", "Channel %d is used by another capture (device %d)"),
                asked, deviceNumber);
    }
}

// Sends the fields through a printf-like callback. Unlike the binder's save it does not consult
// kUnsavedKeys, so the drop rate and the ports, for example, are printed too.
bool zecVideoCaptureConfig::print(zeConfigPrintCallback callback, void* user) {
    if (!zecConfigSection::print(callback, user)) return false;
    // An empty text gives no line at all, rather than a key without a value.
    auto ifSet = [&](const char* format, const std::string& value) {
        if (!value.empty()) callback(user, format, value.c_str());
    };
    ifSet("video_capture_file %s\n", wideToConfigText(file));
    callback(user, "video_capture_num_driver %d\n", deviceNumber);
    callback(user, "video_capture_pixel_format %s\n", getPixelFormatName().c_str());
    callback(user, "video_capture_width %d\n", width);
    callback(user, "video_capture_height %d\n", height);
    callback(user, "video_capture_delay %d\n", delay);
    // Variadic arguments carry floats as doubles, which is what %f reads; the cast spells that
    // out. A rate of 30 prints as 30.000.
    callback(user, "video_capture_rate %.3f\n", static_cast<double>(rate));
    callback(user, "video_capture_nb_frame_buffers %d\n", frameBuffers);
    callback(user, "video_capture_interlaced %d\n", interlaced);
    callback(user, "video_capture_inverted %d\n", inverted);
    callback(user, "video_capture_priority %d\n", priority);
    callback(user, "video_capture_drop_rate %d\n", dropRate);
    callback(user, "video_capture_syncAll %d\n", group);
    callback(user, "video_capture_type %d\n", driverKind);
    ifSet("video_capture_name \"%s\"\n", serviceName);
    callback(user, "video_capture_top %d\n", top);
    callback(user, "video_capture_bottom %d\n", bottom);
    callback(user, "video_capture_left %d\n", left);
    callback(user, "video_capture_right %d\n", right);
    callback(user, "video_capture_single %d\n", single);
    callback(user, "video_capture_filter %d\n", filter);
    callback(user, "video_capture_genlock %d\n", genlock);
    callback(user, "video_capture_cpu %d\n", cpu);
    callback(user, "video_capture_cpu_affinity_mask %d\n", affinityMask);
    callback(user, "video_capture_input %d\n", input);
    callback(user, "video_capture_pause %d\n", pause);
    callback(user, "video_capture_deinterlace %d\n", deinterlace);
    callback(user, "video_capture_shader %d\n", shader);
    callback(user, "video_capture_save_mode %d\n", saveMode);
    callback(user, "video_capture_local_port %d\n", localPort);
    callback(user, "video_capture_remote_port %d\n", remotePort);
    ifSet("video_capture_remote_ip %s\n", remoteAddress);
    callback(user, "video_capture_compute_time %d\n", computeTime);
    callback(user, "video_capture_max_payload_size %d\n", maxPayloadSize);
    callback(user, "video_capture_channel %d\n", channel);
    ifSet("video_capture_friendly_name %s\n", friendlyName);
    ifSet("video_capture_display_name %s\n", displayName);
    callback(user, "video_capture_device_sub_index %d\n", deviceSubIndex);
    callback(user, "video_capture_debug %d\n", debug);
    // A flag that is false gives no line, so a missing line here means false.
    if (frameNumbered) callback(user, "video_capture_hasbeen true\n");
    if (rateIsDynamic) callback(user, "video_capture_rate_dynamic true\n");
    callback(user, "video_capture_resynchro_period %f\n", static_cast<double>(resynchroPeriod));
    callback(user, "video_capture_steady_state_margin %f\n", static_cast<double>(steadyStateMargin));
    callback(user, "video_capture_timecode_reinit_period %f\n", static_cast<double>(timecodeReinitPeriod));
    return true;
}

bool zecVideoCaptureConfig::saveToFile(const std::wstring& path) {
    if (path.empty()) return false;
    // Opening for writing empties an existing file at once, before the first line is printed. An
    // empty path is refused earlier, so nothing is opened for it.
    FILE* stream = std::fopen(wideToUtf8(path).c_str(), "w");
    if (stream == nullptr) return false;
    print(printToFile, stream);
    std::fclose(stream);
    return true;
}

int startVideoConfigBinders() {
    // The first caller sees 0 and creates the binders; later callers just raise the count. Each
    // successful start needs its own stop.
    if (g_binderUsers++ > 0) return ZE_OK;
    g_captureBinder = new (std::nothrow) zecVideoCaptureBinder();
    g_senderBinder = new (std::nothrow) zecVideoSenderBinder();
    g_modeBinder = new (std::nothrow) zecVideoModeBinder();
    if (!g_captureBinder || !g_senderBinder || !g_modeBinder) {
        // With the count at 1, the stop below goes through to the deletes, which accept null for
        // the binders that were not allocated. The count ends at 0, so a later start can try
        // again.
        g_binderUsers = 1;
        stopVideoConfigBinders();
        return ZE_ALLOC_FAILED;
    }
    // Keys are declared once all three binders exist, so a failed allocation leaves no
    // half-declared set behind.
    g_captureBinder->declareDefaults();
    g_senderBinder->declareDefaults();
    g_modeBinder->declareDefaults();
    return ZE_OK;
}

void stopVideoConfigBinders() {
    // An extra stop at 0 is ignored, which keeps the count from going negative. After two starts,
    // the first stop goes from 2 to 1 and returns; the second reaches 0 and deletes.
    if (g_binderUsers == 0 || --g_binderUsers > 0) return;
    delete g_senderBinder;
    delete g_modeBinder;
    delete g_captureBinder;
    // Clearing the pointers makes the accessors answer null, and lets sections built from now on
    // start without a binder instead of with a deleted one.
    g_senderBinder = nullptr;
    g_modeBinder = nullptr;
    g_captureBinder = nullptr;
}

// As with the two accessors below, the answer is null outside a start and stop pair, and the
// caller must not delete it.
zecVideoCaptureBinder* videoCaptureBinder() { return g_captureBinder; }
zecVideoSenderBinder* videoSenderBinder() { return g_senderBinder; }
zecVideoModeBinder* videoModeBinder() { return g_modeBinder; }

}  // namespace ZE
