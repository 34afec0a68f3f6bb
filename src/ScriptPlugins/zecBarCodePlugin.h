#pragma once
// The barcode plug-in object: its code readers, the codes a script asked for
// and the readers composed from them, the linked capture and the region of
// its newest picture that is read. Every operation answers 0 or -1.

#include <memory>
#include <string>
#include <vector>

#include "src/ScriptPlugins/zeBarCodeReaders.h"
#include "src/ScriptPlugins/zecBarCodeGreyBuffer.h"

namespace MOX {

class moxcVideoCapture;

class zecBarCodePlugin {
public:
    // Makes the readers UPCA, UPCE, EAN13, EAN8, CODE39, CODE128, ITF and QRCODE.
    zecBarCodePlugin();
    ~zecBarCodePlugin();
    zecBarCodePlugin(const zecBarCodePlugin&) = delete;
    zecBarCodePlugin& operator=(const zecBarCodePlugin&) = delete;

    // Replaces the link; -1 for no capture. A capture destroyed while linked
    // leaves the plug-in without a link.
    int linkToVideoCapture(moxcVideoCapture* capture);
    // The size of the linked capture's newest picture; 0 x 0 and -1 without one.
    int getLinkedVideoCaptureDimensions(int& width, int& height) const;
    // -1 (the region kept) unless width and height are positive and x and y not negative.
    int setRegionOfInterest(int x, int y, int width, int height);
    // The names the readers handle, sorted, once each.
    int getSupportedCodes(std::vector<std::string>& names) const;
    // Requests the named codes (other names are ignored) and composes one reader
    // per code; -1, with nothing requested, when a requested code has no reader.
    int setRequestedCodes(const std::vector<std::string>& names);
    // The (code name, text) pairs of the requested codes found in the region of
    // the newest picture, in the order of the active readers; -1 without a
    // picture or for a picture of a pixel format that cannot be read.
    int detect(ZE::zenBarCode::zeBarCodeResults& results);

private:
    class CaptureWatch;
    using Reader = ZE::zenBarCode::moxBarCodePluginHalvik_Interface;

    void unlink();
    void clearRequest();
    // Appends the reader to the active ones and marks its codes covered.
    void activate(const Reader& reader, bool* uncovered);
    void logComposition() const;

    std::vector<std::unique_ptr<Reader>> m_available;
    std::vector<const Reader*> m_active;
    bool m_requested[ZE::zenBarCode::ZE_BARCODE_ID_COUNT] = {};
    moxcVideoCapture* m_capture = nullptr;
    CaptureWatch* m_watch = nullptr;  // owned by the capture's listener map
    zecBarCodeGreyBuffer m_grey;
    zesBarCodeRegion m_region;
    ZE::zenBarCode::zeBarCodeResults m_pairs;  // gathered by the readers, reused
};

}  // namespace MOX
