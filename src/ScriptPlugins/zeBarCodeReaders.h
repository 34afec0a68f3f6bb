#pragma once
// Barcode readers: each decodes one kind of code from a region of a grey
// picture (one byte per pixel, rows packed) and reports (code name, text)
// pairs of its own kind only. The decoding itself is zxing's.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZE {
namespace zenBarCode {

// Code identifiers; their names are part of the script interface.
enum zeBarCodeId : int {
    ZE_BARCODE_UNKNOWN = 0,
    ZE_BARCODE_UPCA = 1,
    ZE_BARCODE_UPCE = 2,
    ZE_BARCODE_EAN8 = 3,
    ZE_BARCODE_EAN13 = 4,
    ZE_BARCODE_CODE128 = 5,
    ZE_BARCODE_CODE39 = 6,
    ZE_BARCODE_ITF = 7,
    ZE_BARCODE_QRCODE = 8,
    ZE_BARCODE_DATAMATRIX = 9,
};
constexpr int ZE_BARCODE_ID_COUNT = 10;

// The identifier whose name matches exactly (case matters); 0 for any other name.
int codeIdFromName(const std::string& name);
// The name of an identifier 0 to 9; "UNKNOWN" for any other.
const char* codeName(int identifier);

// (code name, decoded text)
using zeBarCodeResult = std::pair<std::string, std::string>;
using zeBarCodeResults = std::vector<zeBarCodeResult>;

class moxBarCodePluginHalvik_Interface {
public:
    moxBarCodePluginHalvik_Interface() = default;
    moxBarCodePluginHalvik_Interface(const moxBarCodePluginHalvik_Interface&) = delete;
    moxBarCodePluginHalvik_Interface& operator=(const moxBarCodePluginHalvik_Interface&) = delete;
    virtual ~moxBarCodePluginHalvik_Interface() = default;

    virtual void getName(std::string& name) const = 0;
    // Whether one pass decodes several codes.
    virtual bool isMultiFormat() const = 0;
    // Decodes within the region (left, top, width, height) of the grey picture
    // of dataWidth x dataHeight bytes and appends what it finds; 0 on success.
    virtual int decode(const uint8_t* grey, int dataWidth, int dataHeight, int left, int top, int width, int height,
                       zeBarCodeResults& pairs) const = 0;
    // The handled identifiers (names), ascending; 0.
    virtual int getHandledCodes(std::vector<int>& identifiers) const = 0;
    virtual int getHandledCodeNames(std::vector<std::string>& names) const = 0;
    virtual bool handlesCode(int identifier) const = 0;
    virtual bool handlesCodeName(const std::string& name) const = 0;
};

// The code bookkeeping: one handled flag per identifier.
class moxBarCodePluginHalvik_Prototype : public moxBarCodePluginHalvik_Interface {
public:
    int getHandledCodes(std::vector<int>& identifiers) const override;
    int getHandledCodeNames(std::vector<std::string>& names) const override;
    bool handlesCode(int identifier) const override;
    bool handlesCodeName(const std::string& name) const override;

protected:
    void setHandled(int identifier) { m_handled[identifier] = true; }

private:
    bool m_handled[ZE_BARCODE_ID_COUNT] = {};
};

// A reader of one code through zxing: it reports the symbols that zxing
// decodes as its code, and drops the others.
class moxBarCodePluginHalvik_ZXing : public moxBarCodePluginHalvik_Prototype {
public:
    // identifier: one of UPCA to QRCODE.
    explicit moxBarCodePluginHalvik_ZXing(int identifier);
    ~moxBarCodePluginHalvik_ZXing() override;

    void getName(std::string& name) const override;  // "Reader " and the code name
    bool isMultiFormat() const override { return false; }
    // A region that does not lie inside the picture, nothing found and every
    // decoding failure give no pair; always 0.
    int decode(const uint8_t* grey, int dataWidth, int dataHeight, int left, int top, int width, int height,
               zeBarCodeResults& pairs) const override;

private:
    struct Decoder;

    int m_identifier;
    std::unique_ptr<Decoder> m_decoder;
};

}  // namespace zenBarCode
}  // namespace ZE
