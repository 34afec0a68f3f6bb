/*
 * Reads barcodes from the newest picture of a linked video capture. The constructor fills a stock
 * of readers, and setRequestedCodes picks from it those that cover the wanted codes. detect then
 * copies the region into a grey buffer, runs the picked readers over it in order and keeps the
 * pairs whose code was requested. The link, the region and the request are separate state that
 * lasts from one detect to the next, so all three have to be set before the first one.
 */
#include "src/ScriptPlugins/zecBarCodePlugin.h"

#include <algorithm>
#include <new>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Image/zeImage.h"
#include "src/Objects/moxVideoCapture.h"

namespace MOX {

using namespace ZE::zenBarCode;

// Drops the plug-in's link when the linked capture goes.
class zecBarCodePlugin::CaptureWatch : public moxcObject::DependencyListener {
public:
    CaptureWatch(moxcVideoCapture* capture, zecBarCodePlugin* plugin)
        : DependencyListener(capture, nullptr), m_plugin(plugin) {}
    void targetDestroyed() override {
        // The capture is going away and owns this watch, so both pointers are cleared together; a
        // later unlink then finds null and does not touch the dead capture.
        m_plugin->m_capture = nullptr;
        m_plugin->m_watch = nullptr;
    }

private:
    zecBarCodePlugin* m_plugin;
};

zecBarCodePlugin::zecBarCodePlugin() {
    static const int kReaderCodes[] = {ZE_BARCODE_UPCA,   ZE_BARCODE_UPCE,    ZE_BARCODE_EAN13, ZE_BARCODE_EAN8,
                                       ZE_BARCODE_CODE39, ZE_BARCODE_CODE128, ZE_BARCODE_ITF,   ZE_BARCODE_QRCODE};
    for (int code : kReaderCodes) {
        // A failed allocation gives null here instead of throwing. The stock then ends early, and
        // a request for a code that no reader made so far handles fails in setRequestedCodes.
        std::unique_ptr<Reader> reader(new (std::nothrow) moxBarCodePluginHalvik_ZXing(code));
        if (reader == nullptr) {
            ZE_LOG_ERROR("zecBarCodePlugin::zecBarCodePlugin error on allocations");
            break;
        }
        m_available.push_back(std::move(reader));
    }
}

// The watch belongs to the capture and could outlive the plug-in, writing to it through m_plugin,
// so it has to be taken off first.
zecBarCodePlugin::~zecBarCodePlugin() { unlink(); }

void zecBarCodePlugin::unlink() {
    if (m_capture != nullptr) moxcObject::removeDependencyListener(m_capture, nullptr, m_watch);
    m_capture = nullptr;
    m_watch = nullptr;
}

int zecBarCodePlugin::linkToVideoCapture(moxcVideoCapture* capture) {
    if (capture == nullptr) return ZE::ZE_FAILED;
    // Done after the null test, so a call without a capture keeps the present link.
    unlink();
    auto watch = std::make_unique<CaptureWatch>(capture, this);
    // The raw pointer is taken before the move below empties the unique_ptr; unlink needs it to
    // name the listener.
    m_watch = watch.get();
    m_capture = capture;
    moxcObject::addDependencyListener(capture, std::move(watch));
    return 0;
}

int zecBarCodePlugin::getLinkedVideoCaptureDimensions(int& width, int& height) const {
    width = 0;
    height = 0;
    const ZE::zesImage* picture = m_capture != nullptr ? m_capture->getMostRecentImage() : nullptr;
    if (picture == nullptr) return ZE::ZE_FAILED;
    width = picture->width();
    height = picture->height();
    return 0;
}

int zecBarCodePlugin::setRegionOfInterest(int x, int y, int width, int height) {
    // Only the lower bounds are tested: the picture's size can change between calls, so whether
    // the region fits is decided by the grey buffer at each detect.
    if (width <= 0 || height <= 0 || x < 0 || y < 0) return ZE::ZE_FAILED;
    m_region = zesBarCodeRegion{x, y, width, height};
    return 0;
}

int zecBarCodePlugin::getSupportedCodes(std::vector<std::string>& names) const {
    names.clear();
    std::vector<std::string> handled;
    for (const auto& reader : m_available) {
        reader->getHandledCodeNames(handled);
        names.insert(names.end(), handled.begin(), handled.end());
    }
    // unique drops only neighbours that are equal, so the sort must come first: EAN8, UPCA, EAN8
    // becomes EAN8, EAN8, UPCA and then EAN8, UPCA.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return 0;
}

void zecBarCodePlugin::clearRequest() {
    // The active entries are plain pointers into m_available, which is filled in the constructor
    // only, so dropping them frees nothing.
    m_active.clear();
    std::fill(std::begin(m_requested), std::end(m_requested), false);
}

void zecBarCodePlugin::activate(const Reader& reader, bool* uncovered) {
    m_active.push_back(&reader);
    for (int code = 0; code < ZE_BARCODE_ID_COUNT; ++code) {
        if (reader.handlesCode(code)) uncovered[code] = false;
    }
}

int zecBarCodePlugin::setRequestedCodes(const std::vector<std::string>& names) {
    clearRequest();
    bool uncovered[ZE_BARCODE_ID_COUNT] = {};
    for (const std::string& name : names) {
        const int code = codeIdFromName(name);
        // Skipping here also keeps the unknown id from being used as an index into the two arrays.
        if (code == ZE_BARCODE_UNKNOWN) continue;
        m_requested[code] = true;
        uncovered[code] = true;
    }
    // Readers of several codes first, where they serve only requested codes.
    std::vector<int> handled;
    for (const auto& reader : m_available) {
        if (!reader->isMultiFormat()) continue;
        if (reader->getHandledCodes(handled) != 0) {
            clearRequest();
            return ZE::ZE_FAILED;
        }
        const bool allRequested =
            std::all_of(handled.begin(), handled.end(), [this](int code) { return m_requested[code]; });
        const bool anyUncovered =
            std::any_of(handled.begin(), handled.end(), [&](int code) { return uncovered[code]; });
        // A reader that also serves an unrequested code is passed over, and so is one whose codes
        // are all covered by readers picked before it. A reader that lists no codes fails the
        // second test.
        if (allRequested && anyUncovered) activate(*reader, uncovered);
    }
    for (int code = 0; code < ZE_BARCODE_ID_COUNT; ++code) {
        if (!uncovered[code]) continue;
        for (const auto& reader : m_available) {
            if (!reader->isMultiFormat() && reader->handlesCode(code)) activate(*reader, uncovered);
        }
        // One code without a reader voids the whole request, including the readers activated so
        // far.
        if (uncovered[code]) {
            ZE_LOG_ERROR("BarCode plugin : Could not initialize the detector for the barcode (%d / %s)", code,
                         codeName(code));
            clearRequest();
            return ZE::ZE_FAILED;
        }
    }
    logComposition();
    return 0;
}

void zecBarCodePlugin::logComposition() const {
    // Spares building the texts when nobody would see them.
    if (!ZE::isLogEnabled(ZE::ZE_LOG_INFO)) return;
    ZE_LOG_INFO("BarCode plugin : actually used readers composition (list begin):");
    std::string name;
    std::vector<std::string> handled;
    for (const Reader* reader : m_active) {
        reader->getName(name);
        reader->getHandledCodeNames(handled);
        std::string codes;
        for (const std::string& code : handled) codes += code + ";";
        ZE_LOG_INFO("    %s (handling %s)", name.c_str(), codes.c_str());
    }
    ZE_LOG_INFO("BarCode plugin : actually used readers composition (list end)");
}

int zecBarCodePlugin::detect(zeBarCodeResults& results) {
    results.clear();
    const ZE::zesImage* picture = m_capture != nullptr ? m_capture->getMostRecentImage() : nullptr;
    if (picture == nullptr) return ZE::ZE_FAILED;
    switch (m_grey.fill(*picture, m_region)) {
        case zecBarCodeGreyBuffer::zeFillResult::Filled: break;
        case zecBarCodeGreyBuffer::zeFillResult::NoPicture: return ZE::ZE_FAILED;
        case zecBarCodeGreyBuffer::zeFillResult::UnknownFormat:
            ZE_LOG_ERROR("BarCode plugin : Unknown pixel format (%d)", picture->format);
            return ZE::ZE_FAILED;
    }
    m_pairs.clear();
    int status = 0;
    for (const Reader* reader : m_active) {
        if (reader->decode(m_grey.data(), m_grey.width(), m_grey.height(), m_region.x, m_region.y, m_region.width,
                           m_region.height, m_pairs) != 0) {
            // The remaining readers are not run, but pairs gathered before the failure are still
            // filtered and handed out below, so -1 can come with results.
            status = ZE::ZE_FAILED;
            break;
        }
    }
    for (const zeBarCodeResult& pair : m_pairs) {
        ZE_LOG_INFO("zecBarCodePlugin::detect result = %s;%s", pair.first.c_str(), pair.second.c_str());
        if (m_requested[codeIdFromName(pair.first)]) {
            results.push_back(pair);
        } else {
            ZE_LOG_INFO("zecBarCodePlugin::detected but omitting it because not requested explicitely");
        }
    }
    return status;
}

}  // namespace MOX
