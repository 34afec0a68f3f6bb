#include "src/ScriptPlugins/zeBarCodeReaders.h"

#include <exception>

#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

namespace ZE {
namespace zenBarCode {

namespace {

const char* const kCodeNames[ZE_BARCODE_ID_COUNT] = {
    "UNKNOWN", "UPCA", "UPCE", "EAN8", "EAN13", "CODE128", "CODE39", "ITF", "QRCODE", "DATAMATRIX",
};

// zxing's format of each identifier; None where no reader serves it.
ZXing::BarcodeFormat zxingFormat(int identifier) {
    switch (identifier) {
        case ZE_BARCODE_UPCA: return ZXing::BarcodeFormat::UPCA;
        case ZE_BARCODE_UPCE: return ZXing::BarcodeFormat::UPCE;
        case ZE_BARCODE_EAN8: return ZXing::BarcodeFormat::EAN8;
        case ZE_BARCODE_EAN13: return ZXing::BarcodeFormat::EAN13;
        case ZE_BARCODE_CODE128: return ZXing::BarcodeFormat::Code128;
        case ZE_BARCODE_CODE39: return ZXing::BarcodeFormat::Code39;
        case ZE_BARCODE_ITF: return ZXing::BarcodeFormat::ITF;
        case ZE_BARCODE_QRCODE: return ZXing::BarcodeFormat::QRCode;
        default: return ZXing::BarcodeFormat::None;
    }
}

// The formats zxing looks for on behalf of a reader. The retail readers look
// for all four retail codes, so that each of their symbols comes out under
// its most specific code (a UPC-A symbol as UPC-A, not as EAN-13 with a
// leading 0) and only its own reader keeps it; the others for their own code.
ZXing::BarcodeFormats searchedFormats(int identifier) {
    switch (identifier) {
        case ZE_BARCODE_UPCA:
        case ZE_BARCODE_UPCE:
        case ZE_BARCODE_EAN8:
        case ZE_BARCODE_EAN13:
            return ZXing::BarcodeFormat::UPCA | ZXing::BarcodeFormat::UPCE | ZXing::BarcodeFormat::EAN8 |
                   ZXing::BarcodeFormat::EAN13;
        default: return zxingFormat(identifier);
    }
}

bool regionInside(int dataWidth, int dataHeight, int left, int top, int width, int height) {
    return left >= 0 && top >= 0 && width > 0 && height > 0 && static_cast<int64_t>(left) + width <= dataWidth &&
           static_cast<int64_t>(top) + height <= dataHeight;
}

}  // namespace

int codeIdFromName(const std::string& name) {
    for (int identifier = 1; identifier < ZE_BARCODE_ID_COUNT; ++identifier) {
        if (name == kCodeNames[identifier]) return identifier;
    }
    return ZE_BARCODE_UNKNOWN;
}

const char* codeName(int identifier) {
    return identifier >= 0 && identifier < ZE_BARCODE_ID_COUNT ? kCodeNames[identifier] : kCodeNames[0];
}

// ---- code bookkeeping ----

int moxBarCodePluginHalvik_Prototype::getHandledCodes(std::vector<int>& identifiers) const {
    identifiers.clear();
    for (int identifier = 0; identifier < ZE_BARCODE_ID_COUNT; ++identifier) {
        if (handlesCode(identifier)) identifiers.push_back(identifier);
    }
    return 0;
}

int moxBarCodePluginHalvik_Prototype::getHandledCodeNames(std::vector<std::string>& names) const {
    names.clear();
    for (int identifier = 0; identifier < ZE_BARCODE_ID_COUNT; ++identifier) {
        if (handlesCode(identifier)) names.emplace_back(codeName(identifier));
    }
    return 0;
}

bool moxBarCodePluginHalvik_Prototype::handlesCode(int identifier) const {
    return identifier >= 0 && identifier < ZE_BARCODE_ID_COUNT && m_handled[identifier];
}

bool moxBarCodePluginHalvik_Prototype::handlesCodeName(const std::string& name) const {
    return handlesCode(codeIdFromName(name));
}

// ---- zxing readers ----

struct moxBarCodePluginHalvik_ZXing::Decoder {
    ZXing::BarcodeFormat format;
    ZXing::DecodeHints hints;
};

moxBarCodePluginHalvik_ZXing::moxBarCodePluginHalvik_ZXing(int identifier)
    : m_identifier(identifier), m_decoder(std::make_unique<Decoder>()) {
    setHandled(identifier);
    m_decoder->format = zxingFormat(identifier);
    // The hybrid binariser, the picture as it is (not turned).
    m_decoder->hints.setFormats(searchedFormats(identifier));
    m_decoder->hints.setBinarizer(ZXing::Binarizer::LocalAverage);
    m_decoder->hints.setTryRotate(false);
}

moxBarCodePluginHalvik_ZXing::~moxBarCodePluginHalvik_ZXing() = default;

void moxBarCodePluginHalvik_ZXing::getName(std::string& name) const {
    name = "Reader ";
    name += codeName(m_identifier);
}

int moxBarCodePluginHalvik_ZXing::decode(const uint8_t* grey, int dataWidth, int dataHeight, int left, int top,
                                         int width, int height, zeBarCodeResults& pairs) const {
    if (grey == nullptr || !regionInside(dataWidth, dataHeight, left, top, width, height)) return 0;
    try {
        const ZXing::ImageView picture(grey, dataWidth, dataHeight, ZXing::ImageFormat::Lum);
        // The first symbol of the reader's code, among those of the codes searched.
        for (const ZXing::Result& result :
             ZXing::ReadBarcodes(picture.cropped(left, top, width, height), m_decoder->hints)) {
            if (result.isValid() && result.format() == m_decoder->format) {
                pairs.emplace_back(codeName(m_identifier), result.text());
                break;
            }
        }
    } catch (const std::exception&) {
        // A decoding failure reports nothing.
    }
    return 0;
}

}  // namespace zenBarCode
}  // namespace ZE
