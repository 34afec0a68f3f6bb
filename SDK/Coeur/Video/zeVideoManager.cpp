/*
 * Keeps the tables of open captures, senders and registered services, and hands out small indexes
 * that callers use in place of pointers. Opening picks a service by its driver kind, lets it
 * create the object, opens that and enters it with one reference; the last release closes and
 * removes it. Captures are tied to senders of the same channel as they open, and starting a
 * capture starts its linked sender. Captures that share a non-zero group start and stop together.
 * Services must be registered before anything can be opened.
 */
#include "Coeur/Video/zeVideoManager.h"

#include <map>
#include <memory>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeDefaultVideoPicture.h"
#include "Coeur/Video/zeVideoBuiltInServices.h"
#include "Coeur/Video/zeVideoCapture.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoSender.h"

namespace ZE {

namespace {

// For a capture without a group, starts counts the starts not yet matched by a stop; within a
// group it is just 0 or 1. References are counted apart from it, so releasing and stopping do not
// stand in for each other.
struct zesCaptureEntry {
    std::unique_ptr<zecVideoCapture> capture;
    std::unique_ptr<zecVideoCaptureConfig> config;  // copy of the capture's own at open
    int references = 0;
    int starts = 0;
};

// The configuration pointer comes from the sender and must not be deleted or used after it.
struct zesSenderEntry {
    std::unique_ptr<zecVideoSender> sender;
    zecVideoSenderConfig* config = nullptr;  // the sender's own
    int references = 0;
};

// A std::map leaves its other entries in place when one is added or erased, so a pointer from
// captureEntry or senderEntry holds until its own index is erased.
std::map<int, zesCaptureEntry> g_captures;
std::map<int, zesSenderEntry> g_senders;
std::map<int, int> g_links;  // capture index -> sender index
std::vector<zecVideoService*> g_services;  // newest first
std::vector<void*> g_serviceModules;  // parallel to g_services: the library of each (none here)
// Owns only the services that came through addVideoService; g_services lists plain pointers,
// including services registered directly.
std::vector<std::unique_ptr<zecVideoService>> g_ownedServices;

template <typename Map>
int smallestFreeIndex(const Map& map) {
    // Relies on the map's ascending keys: with 0, 1 and 3 in use the answer is 2. A released index
    // is therefore given out again.
    int index = 0;
    for (const auto& entry : map) {
        if (entry.first != index) break;
        ++index;
    }
    return index;
}

zesCaptureEntry* captureEntry(int index) {
    const auto found = g_captures.find(index);
    return found == g_captures.end() ? nullptr : &found->second;
}

zesSenderEntry* senderEntry(int index) {
    const auto found = g_senders.find(index);
    return found == g_senders.end() ? nullptr : &found->second;
}

// The first match wins and the newest service stands first, so a later registration takes the
// place of an earlier one of the same kind.
zecVideoService* serviceOfKind(int kind) {
    for (zecVideoService* service : g_services)
        if (service->driverKind() == kind) return service;
    return nullptr;
}

void startLinkedSender(int index, int startFrame) {
    const auto link = g_links.find(index);
    if (link == g_links.end()) return;
    // A link cut by unlinkVideoSender holds -1, which finds no entry because indexes start at 0.
    if (zesSenderEntry* sender = senderEntry(link->second))
        if (sender->config->active == 1) sender->sender->start(startFrame);
}

// When several senders share the channel, the one with the highest index stays linked, as each
// match overwrites the last. openVideoSender makes no link, so the sender has to be open before
// the capture.
void linkVideoSenders(int index) {
    zesCaptureEntry& entry = g_captures[index];
    for (auto& [senderIndex, sender] : g_senders) {
        if (sender.config->channel != entry.capture->config().channel) continue;
        entry.capture->setSender(sender.sender.get());
        g_links[index] = senderIndex;
    }
}

void unlinkVideoSender(int senderIndex) {
    for (auto& [captureIndex, linked] : g_links) {
        if (linked != senderIndex) continue;
        // The entry stays with -1 instead of being erased during the walk; getVideoCaptureSender
        // then answers as if there were no link.
        linked = -1;
        if (zesCaptureEntry* entry = captureEntry(captureIndex)) entry->capture->setSender(nullptr);
    }
}

// Delay and group are left to isEquivalent, which compares the group only for streamed files.
bool sameFileCapture(const zecVideoCaptureConfig& r, const zecVideoCaptureConfig& c) {
    return r.file == c.file && r.frameBuffers == c.frameBuffers && r.interlaced == c.interlaced &&
           r.priority == c.priority && r.dropRate == c.dropRate && r.driverKind == c.driverKind &&
           r.pixelFormat == c.pixelFormat && r.pause == c.pause;
}

// Compares an open capture r with a wanted configuration c. A file read on request (delay 0)
// matches only if its frame count fits its buffers: a larger one has a single holder, which two
// users asking for different positions would keep overwriting. Devices are compared by number, so
// c must be resolved first.
bool isEquivalent(const zecVideoCaptureConfig& r, const zecVideoCaptureConfig& c) {
    if (!c.file.empty() && c.delay != 0) return sameFileCapture(r, c) && r.delay == c.delay && r.group == c.group;
    if (!c.file.empty()) return sameFileCapture(r, c) && r.frameCount <= r.frameBuffers && r.delay == 0;
    return r.file.empty() && r.deviceNumber == c.deviceNumber && r.width == c.width && r.height == c.height &&
           r.rate == c.rate && r.delay == c.delay && r.frameBuffers == c.frameBuffers && r.interlaced == c.interlaced &&
           r.priority == c.priority && r.driverKind == c.driverKind && r.pixelFormat == c.pixelFormat &&
           r.genlock == c.genlock && r.input == c.input && r.pause == c.pause;
}

bool openCaptureSource(zecVideoCapture& capture, zecVideoCaptureConfig& config) {
    if (config.file.empty()) return capture.openDevice(&config);
    if (isAbsolutePath(config.file)) return capture.openFile(&config);
    // The full path is needed only during the open; afterwards the caller's configuration gets its
    // relative name back, whether or not the open succeeded.
    const std::wstring relative = config.file;
    std::wstring resolved = config.baseFolder;
    appendPath(resolved, relative);
    getFullPath(resolved);
    config.file = resolved;
    const bool opened = capture.openFile(&config);
    config.file = relative;
    return opened;
}

// The edges are inclusive: in a picture 640 wide, right is at most 639.
void clampRegion(zecVideoCaptureConfig& c) {
    if (c.left < 1) c.left = 0;
    if (c.top < 1) c.top = 0;
    if (c.right > c.width - 1) c.right = c.width - 1;
    if (c.bottom > c.height - 1) c.bottom = c.height - 1;
}

}  // namespace

// ---- Captures ----

void normalizeVideoCaptureConfig(zecVideoCaptureConfig& c) {
    // A file rules out a device; the negative number also makes checkVideoCaptureConfig skip the
    // device look-up.
    if (!c.file.empty()) c.deviceNumber = -1;
    if (c.delay < 0) c.delay = 0;
    // A delay of 2 needs at least 7 buffers, or 9 when interlaced. The rounding below makes them 8
    // and 10, and it has to follow the minimum, which is odd for an even delay.
    const int least = c.interlaced != 0 ? 2 * c.delay + 5 : c.delay + 5;
    if (c.frameBuffers < least) c.frameBuffers = least;
    if (c.frameBuffers % 2 != 0) ++c.frameBuffers;
    // A service name overrides the kind given, and a name that no registered service bears yields
    // kind 0.
    if (!c.serviceName.empty())
        c.driverKind = videoServiceKindOfName(c.serviceName);
    else if (c.driverKind < 0 || c.driverKind > 7)
        c.driverKind = 0;
    if (c.input != 0 && c.input != 1 && c.input != 2 && c.input != -1) c.input = 0;
    // From here on -2 stands for no channel, the value isVideoCaptureChannelFree accepts without a
    // search.
    if (c.channel == 0) c.channel = -2;
}

// False means that an equivalent capture is already open, or that the configuration is null. The
// configuration is normalised and its device number resolved on the way, since the comparison
// needs both.
bool checkVideoCaptureConfig(zecVideoCaptureConfig* config) {
    if (config == nullptr) return false;
    normalizeVideoCaptureConfig(*config);
    if (config->deviceNumber >= 0) {
        setUpVideoDevices();
        resolveVideoDevice(config);
    }
    for (const auto& entry : g_captures)
        if (isEquivalent(*entry.second.config, *config)) return false;
    return true;
}

// Always opens a new capture; looking for an equivalent one is up to checkVideoCaptureConfig. No
// index is taken until the source is open, so a failure leaves the tables as they were and the
// unique_ptr deletes the capture.
int openVideoCapture(zecVideoCaptureConfig* config) {
    if (config == nullptr) return ZE_NO_VIDEO_CAPTURE;
    normalizeVideoCaptureConfig(*config);
    std::unique_ptr<zecVideoCapture> capture(createVideoCaptureOfKind(config->driverKind));
    if (!capture) return ZE_NO_VIDEO_CAPTURE;
    if (!openCaptureSource(*capture, *config)) return ZE_NO_VIDEO_CAPTURE;
    // Done after opening, when the width and height are those of the capture's own configuration,
    // and before the copy is taken from it.
    clampRegion(capture->config());
    const int index = smallestFreeIndex(g_captures);
    zesCaptureEntry& entry = g_captures[index];
    entry.config.reset(new zecVideoCaptureConfig(capture->config()));
    entry.references = 1;
    entry.starts = 0;
    entry.capture = std::move(capture);
    // Has to follow the move above, because it reaches the capture through the entry.
    linkVideoSenders(index);
    entry.capture->referenceCount = 1;
    return index;
}

void retainVideoCapture(int index) {
    if (zesCaptureEntry* entry = captureEntry(index)) ++entry->references;
}

void releaseVideoCapture(int index) {
    zesCaptureEntry* entry = captureEntry(index);
    if (entry == nullptr || --entry->references > 0) return;
    // The capture has a count of its own besides the entry's. If that is still above zero the
    // object outlives its entry, and whoever holds the remaining reference has to close and delete
    // it.
    zecVideoCapture* capture = entry->capture.release();
    if (--capture->referenceCount <= 0) {
        capture->close();
        delete capture;
    }
    g_links.erase(index);
    g_captures.erase(index);
}

void releaseAllVideoCaptures() {
    // The indexes are collected first because releaseVideoCapture erases from the map. Each
    // capture gives back one reference, so one that was retained stays open.
    std::vector<int> indexes;
    for (const auto& entry : g_captures) indexes.push_back(entry.first);
    for (int index : indexes) releaseVideoCapture(index);
}

void closeAllVideoCaptures() { releaseAllVideoCaptures(); }

void startVideoCapture(int index, int startFrame) {
    zesCaptureEntry* entry = captureEntry(index);
    if (entry == nullptr) return;
    const int group = entry->config->group;
    if (group == 0) {
        // Every start is counted and passed on; stopVideoCapture stops the capture when the last
        // one is matched.
        ++entry->starts;
        entry->capture->start(startFrame);
        startLinkedSender(index, startFrame);
        return;
    }
    // The group's shared state is reset before its first member starts, not when this member is
    // already running.
    if (entry->starts == 0) zecVideoCapture::resetGroup(group);
    for (auto& [member, other] : g_captures) {
        // Members already running are passed over, so starting a second member of a running group
        // does not disturb the others.
        if (other.config->group != group || other.starts != 0) continue;
        other.starts = 1;
        other.capture->start(startFrame);
        startLinkedSender(member, startFrame);
    }
}

void stopVideoCapture(int index) {
    zesCaptureEntry* entry = captureEntry(index);
    if (entry == nullptr) return;
    const int group = entry->config->group;
    if (group == 0) {
        // After two starts the first stop only lowers the count and the second one stops the
        // capture. A stop without a start does nothing.
        if (entry->starts > 0 && --entry->starts == 0) entry->capture->stop();
        return;
    }
    // In a group a single stop ends all running members, whichever of them it names.
    for (auto& member : g_captures) {
        if (member.second.config->group != group || member.second.starts != 1) continue;
        member.second.starts = 0;
        member.second.capture->stop();
    }
    zecVideoCapture::resetGroup(group);
    const int64_t first = lastFrame();
    // Blanks as many positions as the delay: from 100 with a delay of 3, these are 100, 101 and
    // 102.
    for (int64_t p = first; p < first + entry->capture->config().delay; ++p) {
        if (zesImage* frame = entry->capture->getFrame(p)) {
            // Without pixels, and without the size of pixels it no longer has;
            // the next frame pushed into the holder gives it both again.
            frame->time = 0;
            frame->resetHeader(0, 0);
        }
    }
}

bool isVideoCapturePaused(int index) {
    zesCaptureEntry* entry = captureEntry(index);
    return entry != nullptr && entry->capture->isPaused();
}

void rewindVideoCaptureGroup(int index) {
    zesCaptureEntry* entry = captureEntry(index);
    // rewindAtEnd is called for ungrouped captures too, and for those it is enough. A group is
    // stopped and started again, so that all its members begin at frame 0 together.
    if (entry == nullptr || !entry->capture->rewindAtEnd() || entry->config->group == 0) return;
    stopVideoCapture(index);
    startVideoCapture(index, 0);
}

// An index not in use gives the default picture instead of null, but an open capture may still
// answer null, for instance past the end of a file.
const zesImage* getVideoCaptureFrame(int index, int64_t position) {
    zesCaptureEntry* entry = captureEntry(index);
    return entry ? entry->capture->getFrame(position) : defaultVideoFrame();
}

const zesImage* getVideoCaptureCurrentFrame(int index) {
    zesCaptureEntry* entry = captureEntry(index);
    return entry ? entry->capture->getCurrentFrame() : defaultVideoFrame();
}

const zesImage* holdVideoCaptureCurrentFrame(int index) {
    zesCaptureEntry* entry = captureEntry(index);
    return entry ? entry->capture->holdCurrentFrame() : defaultVideoFrame();
}

// The default picture that holdVideoCaptureCurrentFrame gives for an unknown index needs no
// release: the same index finds no capture here either.
void releaseVideoCaptureFrame(int index, const zesImage* frame) {
    zesCaptureEntry* entry = captureEntry(index);
    if (entry != nullptr && frame != nullptr) entry->capture->releaseFrame(frame);
}

const char* describeVideoCapture(int index) {
    zesCaptureEntry* entry = captureEntry(index);
    if (entry == nullptr) return nullptr;
    // The label lives only for this call, so describe must not keep a pointer to it.
    char label[32];
    std::snprintf(label, sizeof label, "Vidcap %d", index);
    return entry->capture->describe(label);
}

const char* getVideoCaptureStatistics(int index) { return describeVideoCapture(index); }

void resetVideoCaptureStatistics(int index) {
    if (zesCaptureEntry* entry = captureEntry(index)) entry->capture->resetStatistics();
}

// Gives the copy kept in the table. Changing it affects the group, channel and equivalence tests
// here, but not the capture's own configuration.
zecVideoCaptureConfig* getVideoCaptureConfig(int index) {
    zesCaptureEntry* entry = captureEntry(index);
    return entry ? entry->config.get() : nullptr;
}

zecVideoCapture* getVideoCapture(int index) {
    zesCaptureEntry* entry = captureEntry(index);
    return entry ? entry->capture.get() : nullptr;
}

bool isVideoCaptureChannelFree(zecVideoCaptureConfig* config) {
    if (config == nullptr || config->channel == -2) return true;
    for (const auto& entry : g_captures) {
        // A configuration from getVideoCaptureConfig is recognised by its address and does not
        // clash with itself. On a clash with another, its channel is taken away by setting it to
        // -2.
        if (entry.second.config.get() == config || entry.second.config->channel != config->channel) continue;
        config->channel = -2;
        return false;
    }
    return true;
}

void updateVideoCaptures(int64_t time) {
    // One time is used for all captures, so the frames they select belong to the same moment.
    for (auto& entry : g_captures) entry.second.capture->selectFrame(time);
}

// ---- Senders ----

int openVideoSender(const zecVideoSenderConfig* config) {
    if (config == nullptr) return ZE_NO_VIDEO_SENDER;
    for (auto& [index, entry] : g_senders) {
        // An equal configuration shares the open sender and adds a reference, which needs a
        // release of its own.
        if (!entry.config->equals(*config)) continue;
        ++entry.references;
        return index;
    }
    std::unique_ptr<zecVideoSender> sender(createVideoSenderOfKind(config->senderType));
    if (!sender) return ZE_NO_VIDEO_SENDER;
    // A failure text thrown by the open passes on; the unique_ptr deletes the sender.
    const bool opened = config->senderType == 0 ? sender->open(config) : sender->openAlternate(config);
    if (!opened) return ZE_NO_VIDEO_SENDER;
    const int index = smallestFreeIndex(g_senders);
    zesSenderEntry& entry = g_senders[index];
    // Moving the unique_ptr does not move the sender, so this pointer stays good in the entry.
    entry.config = sender->getConfig();
    entry.references = 1;
    entry.sender = std::move(sender);
    return index;
}

int openVideoSender(const zecVideoSenderConfig& config) { return openVideoSender(&config); }

void releaseVideoSender(int index) {
    zesSenderEntry* entry = senderEntry(index);
    if (entry == nullptr || --entry->references > 0) return;
    // The captures must let go of the sender before it is closed and deleted.
    unlinkVideoSender(index);
    entry->sender->close();
    g_senders.erase(index);
}

void startVideoSender(int index) {
    if (zesSenderEntry* entry = senderEntry(index)) entry->sender->start(-1);
}

void stopVideoSender(int index) {
    if (zesSenderEntry* entry = senderEntry(index)) entry->sender->stop();
}

zecVideoSender* getVideoSender(int index) {
    zesSenderEntry* entry = senderEntry(index);
    return entry ? entry->sender.get() : nullptr;
}

int getVideoCaptureSender(int captureIndex) {
    const auto link = g_links.find(captureIndex);
    return link == g_links.end() ? -1 : link->second;
}

// ---- Services ----

bool addVideoService(zeVideoServiceFactory factory) {
    zecVideoService* service = factory ? factory() : nullptr;
    if (service == nullptr) {
        ZE_LOG_WARNING("%s", poolText("WARN_VIDINSTNULL"));
        return false;
    }
    // Ownership is taken here, while registering only lists the pointer. The factory therefore has
    // to return a new object at each call.
    g_ownedServices.emplace_back(service);
    registerVideoService(service);
    return true;
}

void registerVideoService(zecVideoService* service) {
    if (service == nullptr) return;
    if (g_services.size() != g_serviceModules.size())
        ZE_LOG_WARNING("%s", poolText("WARN_VIDREGISTEREDITEMSNOTCOHERENT"));
    for (zecVideoService* registered : g_services)
        if (registered == service) return;
    // Both lists grow at the front, which keeps their positions parallel.
    g_services.insert(g_services.begin(), service);
    g_serviceModules.insert(g_serviceModules.begin(), nullptr);
}

// Takes the service off the lists without deleting it. The index does not advance after an
// erasure, because the next entry has moved into its place.
void unregisterVideoService(zecVideoService* service) {
    if (g_services.size() != g_serviceModules.size())
        ZE_LOG_WARNING("%s", poolText("WARN_VIDREGISTEREDITEMSNOTCOHERENTUN"));
    int removals = 0;
    for (size_t i = 0; i < g_services.size();) {
        if (g_services[i] != service) {
            ++i;
            continue;
        }
        if (++removals > 1)
            ZE_LOG_WARNING(poolFormat("WARN_VIDSERVICEALREADYUNREGISTERED",
                                      "The video service was registered more than once (%d)"),
                           removals);
        g_services.erase(g_services.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < g_serviceModules.size()) {
            if (g_serviceModules[i] != nullptr)
                ZE_LOG_WARNING(poolFormat("WARN_VIDDLLHANDLENOTNULL",
                                          "The video service still had its library loaded (%d)"),
                               removals);
            g_serviceModules.erase(g_serviceModules.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ZE_LOG_WARNING(poolFormat("WARN_VIDREGISTEREDITEMSNOTCOHERENTUNIN",
                                      "The video service has no library record (%d)"),
                           removals);
        }
    }
}

bool registerVideoServices() {
    // A failure does not end the loop: the remaining services are still tried, and only one marked
    // decidesResult makes the result false.
    bool result = true;
    for (const zesBuiltInVideoService& builtIn : builtInVideoServices()) {
        if (addVideoService(builtIn.factory)) {
            ZE_LOG_INFO("%s", poolText(builtIn.loadedMessage));
        } else {
            ZE_LOG_ERROR("%s", poolText(builtIn.failedMessage));
            if (builtIn.decidesResult) result = false;
        }
    }
    return result;
}

void releaseVideoServices() {
    // Taken off the lists before the deletion below, so that g_services keeps no pointer to a
    // deleted service.
    for (const std::unique_ptr<zecVideoService>& service : g_ownedServices) unregisterVideoService(service.get());
    g_ownedServices.clear();
}

zecVideoCapture* createVideoCaptureOfKind(int kind) {
    zecVideoService* service = serviceOfKind(kind);
    if (service == nullptr) return nullptr;
    // The service is prepared before it creates anything. The plain pointer returned belongs to
    // the caller, and openVideoCapture wraps it at once.
    service->prepare(0);
    return service->createCapture();
}

zecVideoSender* createVideoSenderOfKind(int senderType) {
    static const int kKinds[] = {4, 5, 7, 6};
    // Sender types 0 to 3 are translated through the table, so type 2 asks for kind 7 and type 3
    // for kind 6. Any other value is taken as the kind itself.
    const int kind = senderType >= 0 && senderType < 4 ? kKinds[senderType] : senderType;
    zecVideoService* service = serviceOfKind(kind);
    if (service == nullptr) return nullptr;
    service->prepare(0);
    return service->createSender();
}

int videoServiceKindOfName(const std::string& name) {
    for (zecVideoService* service : g_services)
        if (service->name() == name) return service->driverKind();
    return 0;
}

// Called at each check of a device configuration, so setUpDevices has to bear repeated calls.
void setUpVideoDevices() {
    for (zecVideoService* service : g_services)
        if (service->supportsCapture()) service->setUpDevices();
}

void resolveVideoDevice(zecVideoCaptureConfig* config) {
    if (config == nullptr) return;
    // Unlike serviceOfKind this does not stop at the first match: every service of the kind may
    // adjust the configuration, the newest first.
    for (zecVideoService* service : g_services)
        if (service->driverKind() == config->driverKind) service->resolveDevice(config);
}

const std::vector<zecVideoService*>& videoServices() { return g_services; }

}  // namespace ZE
