/*
 * Declares which keys each configuration section accepts, with the kind, default and memory of
 * each. A binder's declareKeys serves two passes: without a section it declares keys and defaults
 * only, and with one it points the entries at that section's values. Text then reaches the values
 * through setValueFromText, which some binders override to note which values were read or to
 * handle an index themselves. One binder for each index lives in a shared table, so a binder works
 * for the section bound last and must be bound again before it serves another.
 */
#include "Coeur/Configuration/zeLegacyBinders.h"

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "Coeur/Base/zeString.h"
#include "Coeur/Configuration/zeCameraBinder.h"

namespace ZE {

namespace {

// Gives null for a null v instead of forming a member address from it, which lets declareKeys run
// without a section. For an array member it is the address of the first element.
#define ZE_AT(v, member) ((v) ? static_cast<void*>(&(v)->member) : nullptr)

// Names for the enumerated keys. The place of a name in its list is the number stored, so names
// may be added at the end but not reordered or removed.
struct Enumerations {
    zecConfigEnumeration distortion, specularity, mipmap, zfunc, shadowTechnique;
    zecConfigEnumeration blend, fillMode, compare, blendOp, stencilOp, address;

    Enumerations() {
        fill(distortion, {"NONE", "OBJECT", "VERTEX", "VIDEO"});
        fill(specularity, {"NONE", "DIFFUSE", "SEPARATE"});
        fill(mipmap, {"NONE", "NEAREST", "LINEAR"});
        // Numbered differently from compare: LESSEQUAL is 0 and LESS is 1 here, but 4 and 2 there.
        // ZFUNC uses this list and RS_ZFUNC the other, so their values cannot be exchanged.
        fill(zfunc, {"LESSEQUAL", "LESS"});
        // ST_NONE closes this list at 6, whereas NONE is 0 in the distortion, specularity and
        // mipmap lists.
        fill(shadowTechnique, {"ST_STENCIL_MODULATIVE", "ST_STENCIL_ADDITIVE", "ST_TEXTURE_MODULATIVE",
                               "ST_TEXTURE_ADDITIVE", "ST_TEXTURE_MODULATIVE_INTEGRATED",
                               "ST_TEXTURE_ADDITIVE_INTEGRATED", "ST_NONE"});
        // Direct3D 9's render-state values, index 0 being "NULL".
        fill(blend, {"NULL", "ZERO", "ONE", "SRCCOLOR", "INVSRCCOLOR", "SRCALPHA", "INVSRCALPHA", "DESTALPHA",
                     "INVDESTALPHA", "DESTCOLOR", "INVDESTCOLOR", "SRCALPHASAT", "BOTHSRCALPHA", "BOTHINVSRCALPHA"});
        // These numbers also follow Direct3D 9, SOLID being 3; the same holds for the four lists
        // below, for example ALWAYS at 8 in compare and CLAMP at 3 in address.
        fill(fillMode, {"NULL", "POINT", "WIREFRAME", "SOLID"});
        fill(compare, {"NULL", "NEVER", "LESS", "EQUAL", "LESSEQUAL", "GREATER", "NOTEQUAL", "GREATEREQUAL",
                       "ALWAYS"});
        fill(blendOp, {"NULL", "ADD", "SUBTRACT", "REVSUBTRACT", "MIN", "MAX"});
        fill(stencilOp, {"NULL", "KEEP", "ZERO", "REPLACE", "INCRSAT", "DECRSAT", "INVERT", "INCR", "DECR"});
        fill(address, {"NULL", "WRAP", "MIRROR", "CLAMP", "BORDER", "MIRRORONCE"});
    }
    static void fill(zecConfigEnumeration& e, std::initializer_list<const char*> names) {
        for (const char* name : names) e.addValue(name);
    }
};

// Built at the first call and kept until the program ends, because entries are given the address
// of a list and not a list of their own making.
const Enumerations& enums() {
    static const Enumerations instance;
    return instance;
}

}  // namespace

// Shared by the render binder and the render-states binder, so both sections accept the same keys.
// A null s declares the keys without memory.
void zecLegacyBinder::declareRenderStateKeys(zesRenderStates* s) {
    const Enumerations& e = enums();
    key("RS_ALPHABLENDENABLE", ZE_CFG_BOOL, ZE_AT(s, alphaBlendEnable), 1);
    enumKey("RS_SRCBLEND", ZE_AT(s, srcBlend), e.blend);
    enumKey("RS_DSTBLEND", ZE_AT(s, dstBlend), e.blend);
    enumKey("RS_BLENDOP", ZE_AT(s, blendOp), e.blendOp);
    enumKey("RS_FILLMODE", ZE_AT(s, fillMode), e.fillMode);
    // Uses the full Direct3D comparison list, so LESSEQUAL is stored as 4.
    enumKey("RS_ZFUNC", ZE_AT(s, zFunc), e.compare);
    key("RS_ZENABLE", ZE_CFG_BOOL, ZE_AT(s, zEnable), 1);
    key("RS_ZWRITEENABLE", ZE_CFG_BOOL, ZE_AT(s, zWriteEnable), 1);
    key("RS_ZBIAS", ZE_CFG_INT, ZE_AT(s, zBias), 1);
    key("RS_LIGHTING", ZE_CFG_BOOL, ZE_AT(s, lighting), 1);
    enumKey("RS_TEXTURE_ADDRESSU", ZE_AT(s, addressU), e.address);
    enumKey("RS_TEXTURE_ADDRESSV", ZE_AT(s, addressV), e.address);
    enumKey("RS_TEXTURE_ADDRESSW", ZE_AT(s, addressW), e.address);
    key("SHADER_ASSEMBLY_PS", ZE_CFG_STRING, ZE_AT(s, shaderAssemblyPs), 1);
    key("SHADER_ASSEMBLY_VS", ZE_CFG_STRING, ZE_AT(s, shaderAssemblyVs), 1);
    key("SHADER_CG", ZE_CFG_STRING, ZE_AT(s, shaderCg), 1);
    key("SHADER_CGFX", ZE_CFG_STRING, ZE_AT(s, shaderCgfx), 1);
    // The one key here with several slots: TEXTURE(i) fills slot i, up to ZE_LEGACY_TEXTURE_COUNT
    // of them.
    key("TEXTURE", ZE_CFG_STRING, ZE_AT(s, textures), ZE_LEGACY_TEXTURE_COUNT);
    key("DISABLE_PS", ZE_CFG_BOOL, ZE_AT(s, disablePs), 1);
    key("DISABLE_VS", ZE_CFG_BOOL, ZE_AT(s, disableVs), 1);
    key("RS_STENCILENABLE", ZE_CFG_BOOL, ZE_AT(s, stencilEnable), 1);
    // The stencil test takes its names from the same list as the depth test, while the three
    // stencil actions below share stencilOp.
    enumKey("RS_STENCILFUNC", ZE_AT(s, stencilFunc), e.compare);
    enumKey("RS_STENCILFAIL", ZE_AT(s, stencilFail), e.stencilOp);
    enumKey("RS_STENCILZFAIL", ZE_AT(s, stencilZFail), e.stencilOp);
    enumKey("RS_STENCILPASS", ZE_AT(s, stencilPass), e.stencilOp);
    key("RS_STENCILREF", ZE_CFG_INT, ZE_AT(s, stencilRef), 1);
    key("RS_STENCILMASK", ZE_CFG_ULONG, ZE_AT(s, stencilMask), 1);
    key("RS_STENCILWRITEMASK", ZE_CFG_ULONG, ZE_AT(s, stencilWriteMask), 1);
    key("RS_SEPARATEALPHABLENDENABLE", ZE_CFG_BOOL, ZE_AT(s, separateAlphaBlendEnable), 1);
    enumKey("RS_SRCBLENDALPHA", ZE_AT(s, srcBlendAlpha), e.blend);
    enumKey("RS_DSTBLENDALPHA", ZE_AT(s, dstBlendAlpha), e.blend);
    key("RS_COLORWRITEENABLE", ZE_CFG_UINT, ZE_AT(s, colorWriteEnable), 1);
}

namespace {

// Zero defaults for vector keys. setDefaultVector gets a pointer without a length, so these arrays
// must be at least as long as the longest vector key, which has 9 components; one beyond 16 would
// need them enlarged.
const float kZeroFloats[16] = {};
const double kZeroDoubles[16] = {};

// Gives an entry the zero of its own kind. The literals are typed so that the setDefault overload
// fits the kind: int32_t for integers and enumerations, uint32_t for the unsigned kinds.
void setZeroDefault(zecConfigData& entry) {
    switch (entry.kind()) {
        case ZE_CFG_INT:
        case ZE_CFG_ENUM: entry.setDefault(int32_t{0}); break;
        case ZE_CFG_FLOAT: entry.setDefault(0.0f); break;
        case ZE_CFG_DOUBLE: entry.setDefault(0.0); break;
        case ZE_CFG_BOOL: entry.setDefault(false); break;
        case ZE_CFG_ULONG:
        case ZE_CFG_UINT: entry.setDefault(uint32_t{0}); break;
        // The cast picks the narrow-string overload; a bare nullptr would fit the wide one as
        // well.
        case ZE_CFG_STRING: entry.setDefault(static_cast<const char*>(nullptr)); break;
        case ZE_CFG_WSTRING: entry.setDefault(static_cast<const wchar_t*>(nullptr)); break;
        case ZE_CFG_FLOAT_VEC: entry.setDefaultVector(kZeroFloats); break;
        case ZE_CFG_DOUBLE_VEC: entry.setDefaultVector(kZeroDoubles); break;
        // A kind not listed above is left without a default.
        default: break;
    }
}

// Accepts 0 to count - 1. The overrides that write into arrays themselves depend on this check,
// since -1 is also passed as an index.
bool isParamIndex(int32_t index, int32_t count) { return index >= 0 && index < count; }

// The only holder of the binders, created on first use with empty slots. A function-local static
// avoids relying on the order in which globals of different sources are constructed.
std::array<std::unique_ptr<zecConfigBinder>, ZE_LEGACY_BINDER_COUNT>& binderTable() {
    static std::array<std::unique_ptr<zecConfigBinder>, ZE_LEGACY_BINDER_COUNT> table;
    return table;
}

}  // namespace

bool zecLegacyBinder::declareDefaults() {
    zecConfigBinder::declareDefaults();
    // No section means no memory: the entries get names, kinds and defaults only.
    declareKeys(nullptr);
    return true;
}

bool zecLegacyBinder::bind(zecConfigSection& section) {
    zecConfigBinder::bind(section);
    // Runs the same declarations with targets, so the names and kinds of the two passes cannot
    // drift apart.
    declareKeys(&section);
    return true;
}

// For a vector kind count is the number of components, for other kinds the number of indexed
// slots. The entry is returned so that a declaration can follow up with its own setDefault.
zecConfigData* zecLegacyBinder::key(const char* name, int32_t kind, void* target, int32_t count) {
    zecConfigData* entry = addEntry(name, kind, target, count, 0);
    // Zero is only a fallback: a default that the entry already has is kept, and a setDefault
    // chained to the call replaces the zero afterwards.
    if (entry && !entry->hasDefault()) setZeroDefault(*entry);
    return entry;
}

// The list is passed on by address, so it must outlive the entry; the lists from enums() do.
zecConfigData* zecLegacyBinder::enumKey(const char* name, void* target, const zecConfigEnumeration& names) {
    zecConfigData* entry = addEnumEntry(name, target, &names);
    if (entry && !entry->hasDefault()) setZeroDefault(*entry);
    return entry;
}

// The section is ignored and the targets are null in both passes, so binding gives these keys no
// section memory to write to.
void zecFastrakBinder::declareKeys(zecConfigSection*) {
    key("CONTINUOUS_MODE", ZE_CFG_BOOL, nullptr);
    key("HEMISPHERE_TRACKING", ZE_CFG_BOOL, nullptr);
    key("EXTERNAL_SYNC", ZE_CFG_BOOL, nullptr);
    key("INIT_HEMISPHERE", ZE_CFG_FLOAT_VEC, nullptr, 3);
    key("ATTITUDE_FILTER", ZE_CFG_BOOL, nullptr);
    key("ATTITUDE_FILTER_COEFF", ZE_CFG_FLOAT_VEC, nullptr, 4);
    key("POSITION_FILTER", ZE_CFG_BOOL, nullptr);
    key("POSITION_FILTER_COEFF", ZE_CFG_FLOAT_VEC, nullptr, 4);
    key("ALIGNMENT_REFERENCE_FRAME", ZE_CFG_FLOAT_VEC, nullptr, 9);
    key("SYNC_MODE", ZE_CFG_BOOL, nullptr);
    key("BAUD_RATE", ZE_CFG_INT, nullptr);
}

void zecFilterBinder::declareKeys(zecConfigSection* section) {
    zesLegacyFilter* v = valuesIn<zesLegacyFilter>(section);
    // Updated only when a section is given, so declaring defaults does not forget the section
    // bound before. The pointer serves the read flag in the two overrides below.
    if (section) m_filter = v;
    key("F", ZE_CFG_FLOAT, ZE_AT(v, f));
    key("FLOW", ZE_CFG_FLOAT, ZE_AT(v, flow));
    key("FHIGH", ZE_CFG_FLOAT, ZE_AT(v, fhigh));
    key("FRATE", ZE_CFG_FLOAT, ZE_AT(v, frate));
    key("MAX", ZE_CFG_FLOAT, ZE_AT(v, max));
}

bool zecFilterBinder::setValueFromText(const std::string& name, const std::string& text, int32_t index) {
    // The flag is set only after the base has accepted the text, so an unknown key does not mark
    // the filter as read.
    if (!zecLegacyBinder::setValueFromText(name, text, index)) return false;
    if (m_filter) m_filter->read = true;
    return true;
}

void zecFilterBinder::applyDefaults() {
    zecLegacyBinder::applyDefaults();
    // Values back at their defaults no longer count as read. The flag is not a declared key, so
    // the base cannot clear it.
    if (m_filter) m_filter->read = false;
}

void zecFilterParamBinder::declareKeys(zecConfigSection* section) {
    zesLegacyFilterParams* v = valuesIn<zesLegacyFilterParams>(section);
    if (section) m_filters = v;
    // Each key covers one array with a slot for each filter. The setDefault calls replace the zero
    // that key() has just given: 0.2 for F and FLOW, 0.8 for FHIGH and FRATE, 1 for MAX.
    key("F", ZE_CFG_FLOAT, ZE_AT(v, f), ZE_LEGACY_FILTER_COUNT)->setDefault(0.2f);
    key("FLOW", ZE_CFG_FLOAT, ZE_AT(v, flow), ZE_LEGACY_FILTER_COUNT)->setDefault(0.2f);
    key("FHIGH", ZE_CFG_FLOAT, ZE_AT(v, fhigh), ZE_LEGACY_FILTER_COUNT)->setDefault(0.8f);
    key("FRATE", ZE_CFG_FLOAT, ZE_AT(v, frate), ZE_LEGACY_FILTER_COUNT)->setDefault(0.8f);
    key("MAX", ZE_CFG_FLOAT, ZE_AT(v, max), ZE_LEGACY_FILTER_COUNT)->setDefault(1.0f);
}

// Writes the arrays directly because a read flag is kept for each index. "FHIGH" with index 2 and
// text "0.5" sets fhigh[2] to 0.5 and read[2] to true; the other filters stay untouched.
bool zecFilterParamBinder::setValueFromText(const std::string& name, const std::string& text, int32_t index) {
    // Must come before the writes below, as the index goes straight into the arrays.
    if (!isParamIndex(index, ZE_LEGACY_FILTER_COUNT) || m_filters == nullptr) return false;
    std::string upper = name;
    toUpperCase(upper);
    // Keys are matched in capitals after the name was upper-cased, so their case in the file does
    // not matter. A key added to declareKeys needs a branch here too, or its text is refused.
    float* field = upper == "F" ? m_filters->f : upper == "FLOW" ? m_filters->flow
                 : upper == "FHIGH" ? m_filters->fhigh : upper == "FRATE" ? m_filters->frate
                 : upper == "MAX" ? m_filters->max : nullptr;
    if (field == nullptr) return false;
    // atof gives 0 for text that is not a number, and the slot is still marked as read.
    field[index] = static_cast<float>(std::atof(text.c_str()));
    m_filters->read[index] = true;
    return true;
}

void zecFilterParamBinder::applyDefaults() {
    zecLegacyBinder::applyDefaults();
    if (m_filters)
        for (bool& read : m_filters->read) read = false;
}

// The values are stored as the file has them, in degrees; zecOrientationLoader converts them after
// the load.
void zecOrientationBinder::declareKeys(zecConfigSection* section) {
    zesLegacyOrientation* v = valuesIn<zesLegacyOrientation>(section);
    key("PITCH", ZE_CFG_FLOAT, ZE_AT(v, pitch));
    key("YAW", ZE_CFG_FLOAT, ZE_AT(v, yaw));
    key("ROLL", ZE_CFG_FLOAT, ZE_AT(v, roll));
}

void zecPositionBinder::declareKeys(zecConfigSection* section) {
    zesLegacyPosition* v = valuesIn<zesLegacyPosition>(section);
    // Three separate keys fill one array of doubles, so each gets the address of its own element.
    key("POSX", ZE_CFG_DOUBLE, v ? &v->position[0] : nullptr);
    key("POSY", ZE_CFG_DOUBLE, v ? &v->position[1] : nullptr);
    key("POSZ", ZE_CFG_DOUBLE, v ? &v->position[2] : nullptr);
}

void zecPostOrientationBinder::declareKeys(zecConfigSection* section) {
    zesLegacyPostOrientation* v = valuesIn<zesLegacyPostOrientation>(section);
    // Here an axis is a single key with three components on its line, unlike the separate keys of
    // a position.
    key("Z_AXIS", ZE_CFG_FLOAT_VEC, ZE_AT(v, zAxis), 3);
    key("Y_AXIS", ZE_CFG_FLOAT_VEC, ZE_AT(v, yAxis), 3);
}

void zecMParamBinder::declareKeys(zecConfigSection* section) {
    zesLegacyParams* v = valuesIn<zesLegacyParams>(section);
    // Kept for setValueFromText, which writes the parameters without going through the entries.
    if (section) m_params = v;
    key("MPARAM", ZE_CFG_FLOAT, ZE_AT(v, values), ZE_LEGACY_PARAM_COUNT);
}

// Handles the one key of the section by itself to record which indices were given; zecMParamLoader
// exports only those.
bool zecMParamBinder::setValueFromText(const std::string& name, const std::string& text, int32_t index) {
    std::string upper = name;
    toUpperCase(upper);
    if (upper != "MPARAM" || !isParamIndex(index, ZE_LEGACY_PARAM_COUNT) || m_params == nullptr) return false;
    m_params->values[index] = static_cast<float>(std::atof(text.c_str()));
    m_params->read[index] = true;
    return true;
}

void zecMParamBinder::applyDefaults() {
    zecLegacyBinder::applyDefaults();
    // Replaces the whole structure, so the values and all their read flags start afresh together.
    if (m_params) *m_params = zesLegacyParams();
}

void zecFilesBinder::declareKeys(zecConfigSection* section) {
    zesLegacyFiles* v = valuesIn<zesLegacyFiles>(section);
    // FILE(i) fills slot i of the list, which has room for ZE_LEGACY_FILE_COUNT names.
    key("FILE", ZE_CFG_STRING, ZE_AT(v, files), ZE_LEGACY_FILE_COUNT);
}

// Like the other binders that ignore their section, this one declares kinds and zero defaults
// without binding any memory.
void zecLaserBirdBinder::declareKeys(zecConfigSection*) {
    key("BAUD_RATE", ZE_CFG_INT, nullptr);
    key("WSCALING", ZE_CFG_FLOAT, nullptr);
    key("ANGLES_ANGLE_ALIGN", ZE_CFG_FLOAT_VEC, nullptr, 3);
    key("REFERENCE_FRAME", ZE_CFG_FLOAT_VEC, nullptr, 6);
    key("PARAMS_FRAME", ZE_CFG_FLOAT_VEC, nullptr, 6);
    key("CPU", ZE_CFG_INT, nullptr);
    key("PRIORITY", ZE_CFG_INT, nullptr);
}

void zecOverlayBinder::declareKeys(zecConfigSection*) {
    // Keys of one kind are declared in a loop; adding a name to the braces is enough to accept
    // another.
    for (const char* name : {"VIDEO_OVERLAY_TX", "VIDEO_OVERLAY_TY", "VIDEO_OVERLAY_X", "VIDEO_OVERLAY_Y"})
        key(name, ZE_CFG_INT, nullptr);
    for (const char* name : {"VIDEO_OVERLAY_RED", "VIDEO_OVERLAY_GREEN", "VIDEO_OVERLAY_BLUE"})
        key(name, ZE_CFG_FLOAT, nullptr);
    key("VIDEO_OVERLAY_CENTERED", ZE_CFG_BOOL, nullptr);
}

// The section's own settings come first and the shared render states are added at the end. Those
// carry other names, so STENCIL and RS_STENCILENABLE, or LOG_WINDOW and the RS_ keys, never meet
// in one entry.
void zecRenderBinder::declareKeys(zecConfigSection* section) {
    zesRenderValues* v = valuesIn<zesRenderValues>(section);
    const Enumerations& e = enums();
    key("VIDEO_CAPTURE_DEVICE_ENUM", ZE_CFG_BOOL, ZE_AT(v, videoCaptureDeviceEnum));
    key("VIDEO_RENDERTIME_REINIT_PERIOD", ZE_CFG_FLOAT, ZE_AT(v, videoRenderTimeReinitPeriod));
    key("DYNAMIC_FPS", ZE_CFG_BOOL, ZE_AT(v, dynamicFps));
    key("RENDER", ZE_CFG_BOOL, ZE_AT(v, render));
    key("FPS", ZE_CFG_FLOAT, ZE_AT(v, fps));
    key("FPS_RECORD", ZE_CFG_FLOAT, ZE_AT(v, fpsRecord));
    enumKey("DISTORTION", ZE_AT(v, distortion), e.distortion);
    key("ANTI_ALIASING", ZE_CFG_INT, ZE_AT(v, antiAliasing));
    key("CHROMAKEY", ZE_CFG_BOOL, ZE_AT(v, chromakey));
    key("CHROMAKEY_RED", ZE_CFG_FLOAT, ZE_AT(v, chromakeyRed));
    key("CHROMAKEY_GREEN", ZE_CFG_FLOAT, ZE_AT(v, chromakeyGreen));
    key("CHROMAKEY_BLUE", ZE_CFG_FLOAT, ZE_AT(v, chromakeyBlue));
    key("CHROMAKEY_THRESHOLD", ZE_CFG_FLOAT, ZE_AT(v, chromakeyThreshold));
    key("CHROMAKEY_TYPE", ZE_CFG_INT, ZE_AT(v, chromakeyType));
    // The order fixes the layout of chromakeyHsv: the minimum in 0 to 2, the maximum in 3 to 5 and
    // the spill in 6 to 8, each as H, S, V. CHROMAKEY_MAX_S is therefore element 4.
    const char* const hsv[9] = {"CHROMAKEY_MIN_H", "CHROMAKEY_MIN_S", "CHROMAKEY_MIN_V",
                                "CHROMAKEY_MAX_H", "CHROMAKEY_MAX_S", "CHROMAKEY_MAX_V",
                                "CHROMAKEY_SPILL_H", "CHROMAKEY_SPILL_S", "CHROMAKEY_SPILL_V"};
    // Bound without a declared default: a reset leaves them as they are.
    for (int i = 0; i < 9; ++i) addEntry(hsv[i], ZE_CFG_FLOAT, v ? &v->chromakeyHsv[i] : nullptr, 1, 0);
    key("STEREO", ZE_CFG_BOOL, ZE_AT(v, stereo));
    enumKey("SPECULARITY", ZE_AT(v, specularity), e.specularity);
    enumKey("MIPMAP", ZE_AT(v, mipmap), e.mipmap);
    key("MIRROR_X", ZE_CFG_BOOL, ZE_AT(v, mirrorX));
    key("DISPLAY_TEXT", ZE_CFG_BOOL, ZE_AT(v, displayText));
    key("ANIM_NO_WAIT", ZE_CFG_BOOL, ZE_AT(v, animNoWait));
    key("SAVE_POSE_IN_LFILE", ZE_CFG_BOOL, ZE_AT(v, savePoseInLFile));
    // Stored by the short list, LESSEQUAL as 0, so a zero default means LESSEQUAL.
    enumKey("ZFUNC", ZE_AT(v, zfunc), e.zfunc);
    key("CLOCK_ACCURACY", ZE_CFG_FLOAT, ZE_AT(v, clockAccuracy));
    key("CAN_SELECT_OBJECTS", ZE_CFG_BOOL, ZE_AT(v, canSelectObjects));
    key("SNAP_MODE", ZE_CFG_INT, ZE_AT(v, snapMode));
    key("STENCIL", ZE_CFG_INT, ZE_AT(v, stencil));
    enumKey("SHADOW_TECHNIQUE", ZE_AT(v, shadowTechnique), e.shadowTechnique);
    key("SHADOW_TEXTURES_NUM", ZE_CFG_INT, ZE_AT(v, shadowTexturesNum));
    key("SHADOW_TEXTURES_SIZE", ZE_CFG_INT, ZE_AT(v, shadowTexturesSize));
    key("SHADOW_FAR_DISTANCE", ZE_CFG_FLOAT, ZE_AT(v, shadowFarDistance));
    key("FORCE_POW2_TEXTURE", ZE_CFG_BOOL, ZE_AT(v, forcePow2Texture));
    key("LOG_WINDOW", ZE_CFG_BOOL, ZE_AT(v, logWindow));
    key("FONT_NAME", ZE_CFG_STRING, ZE_AT(v, fontName));
    key("FONT_SIZE", ZE_CFG_INT, ZE_AT(v, fontSize));
    key("FONT_BOLD", ZE_CFG_BOOL, ZE_AT(v, fontBold));
    // The render states are a member of the render values; the test keeps the pass without a
    // section from taking an address inside a null structure.
    declareRenderStateKeys(v ? &v->states : nullptr);
}

void zecRenderStatesLoadBinder::declareKeys(zecConfigSection* section) {
    // Here the render states are the whole of the section's values, not a part of them as in
    // zecRenderBinder.
    declareRenderStateKeys(valuesIn<zesRenderStates>(section));
}

void zecFontBinder::declareKeys(zecConfigSection* section) {
    zesFontValues* v = valuesIn<zesFontValues>(section);
    // Needed by the overrides below for defaultFont, which no declared key points at.
    if (section) m_fonts = v;
    // The three keys are parallel arrays: one index picks the size, weight and name of the same
    // font.
    key("FONT_SIZE", ZE_CFG_INT, ZE_AT(v, sizes), ZE_LEGACY_FONT_COUNT)->setDefault(int32_t{12});
    key("FONT_BOLD", ZE_CFG_BOOL, ZE_AT(v, bold), ZE_LEGACY_FONT_COUNT)->setDefault(true);
    key("FONT_NAME", ZE_CFG_STRING, ZE_AT(v, names), ZE_LEGACY_FONT_COUNT)->setDefault("Arial");
}

// Index -1 addresses the default font, any other index an ordinary slot. With -1, "FONT_SIZE" and
// the text "14" set defaultFont.size to 14 and leave the sizes array alone.
bool zecFontBinder::setValueFromText(const std::string& name, const std::string& text, int32_t index) {
    if (index != -1) return zecLegacyBinder::setValueFromText(name, text, index);
    // The declared entry supplies the key's kind and its name as declared, which the comparisons
    // below rely on.
    const zecConfigData* slots = findEntry(name);
    if (m_fonts == nullptr || slots == nullptr) return false;
    zesLegacyFont& font = m_fonts->defaultFont;
    void* field = slots->getName() == "FONT_SIZE" ? static_cast<void*>(&font.size)
                : slots->getName() == "FONT_BOLD" ? static_cast<void*>(&font.bold)
                : slots->getName() == "FONT_NAME" ? static_cast<void*>(&font.name) : nullptr;
    if (field == nullptr) return false;
    // A temporary entry of the same kind is bound to the one field and parses into slot 0, so the
    // default font is read by the same rules as the slots. It goes away on return; the value stays
    // in defaultFont.
    zecConfigData single(slots->getName(), slots->kind());
    single.bindTo(field, 1, 0);
    return single.parse(text, 0);
}

void zecFontBinder::applyDefaults() {
    zecLegacyBinder::applyDefaults();
    // The base resets only the declared slots. These values repeat the defaults in declareKeys and
    // have to be changed together with them.
    if (m_fonts) m_fonts->defaultFont = {"Arial", 12, true};
}

void zecSystemBinder::declareKeys(zecConfigSection* section) {
    zesSystemValues* v = valuesIn<zesSystemValues>(section);
    key("WINDOWS_KEY_ENABLED", ZE_CFG_BOOL, ZE_AT(v, windowsKeyEnabled));
    key("ESCAPE_KEY_ENABLED", ZE_CFG_BOOL, ZE_AT(v, escapeKeyEnabled));
    key("CUSTOM_MENU_FILE", ZE_CFG_STRING, ZE_AT(v, customMenuFile));
    key("HIDE_MENU_BAR", ZE_CFG_BOOL, ZE_AT(v, hideMenuBar));
}

void zecDebugBinder::declareKeys(zecConfigSection* section) {
    zesDebugValues* v = valuesIn<zesDebugValues>(section);
    key("TRACE_ANIM", ZE_CFG_BOOL, ZE_AT(v, traceAnim));
    // The reporting settings sit in a nested structure, while the section itself lists its keys
    // flat.
    key("LOG_WINDOW", ZE_CFG_BOOL, ZE_AT(v, reporter.logWindow));
    key("SPLASH_SCREEN", ZE_CFG_BOOL, ZE_AT(v, splashScreen));
    key("WARNING_LEVEL", ZE_CFG_INT, ZE_AT(v, reporter.warningLevel));
    key("LOG_INFO", ZE_CFG_BOOL, ZE_AT(v, reporter.logInfo));
    key("LOG_ERROR", ZE_CFG_BOOL, ZE_AT(v, reporter.logError));
    key("DISABLE_MESSAGEBOX", ZE_CFG_BOOL, ZE_AT(v, reporter.disableMessageBox));
}

void zecProcessBinder::declareKeys(zecConfigSection* section) {
    zesProcessValues* v = valuesIn<zesProcessValues>(section);
    key("PRIORITY", ZE_CFG_INT, ZE_AT(v, priority));
    key("PRIORITY_CLASS", ZE_CFG_INT, ZE_AT(v, priorityClass));
    key("CPU", ZE_CFG_INT, ZE_AT(v, cpu));
    key("CPU_AFFINITY_MASK", ZE_CFG_INT, ZE_AT(v, cpuAffinityMask));
    key("ALLOW_MULTIPLE_INSTANCES", ZE_CFG_BOOL, ZE_AT(v, allowMultipleInstances));
}

void zecNetworkBinder::declareKeys(zecConfigSection* section) {
    zesNetworkValues* v = valuesIn<zesNetworkValues>(section);
    // Port 5002 applies when the section does not name one, in place of the zero that key() gives.
    key("PORT_UDP", ZE_CFG_INT, ZE_AT(v, portUdp))->setDefault(int32_t{5002});
}

// Without entries the scene is "scene.txt" and the preprocessor key is false, its zero default.
void zecSceneBinder::declareKeys(zecConfigSection*) {
    key("SCENE_FNAME", ZE_CFG_STRING, nullptr)->setDefault("scene.txt");
    key("USE_M4_PREPROCESSOR", ZE_CFG_BOOL, nullptr);
    key("M4_PREPROCESSOR_OPTIONS", ZE_CFG_STRING, nullptr)->setDefault(" ");
    key("M4_PREPROCESSOR_TIMEOUT", ZE_CFG_INT, nullptr);
}

void zecCurvSpaceBinder::declareKeys(zecConfigSection*) {
    // Both names get a default of their own, so neither key is left with the null string that
    // key() gives.
    key("CURVSPACE_KEYS_IN", ZE_CFG_STRING, nullptr)->setDefault("CurvSpaceIn");
    key("CURVSPACE_KEYS_OUT", ZE_CFG_STRING, nullptr)->setDefault("CurvSpaceOut");
}

void zecViewportBinder::declareKeys(zecConfigSection*) {
    for (const char* name : {"BLACK_WIDTH", "VIEWPORT_X", "VIEWPORT_Y", "VIEWPORT_WIDTH", "VIEWPORT_HEIGHT"})
        key(name, ZE_CFG_INT, nullptr);
    // The colour parts are floats while the sizes and positions above are integers; all of them
    // default to zero.
    for (const char* name : {"BACKGROUND_RED", "BACKGROUND_GREEN", "BACKGROUND_BLUE", "BACKGROUND_ALPHA"})
        key(name, ZE_CFG_FLOAT, nullptr);
}

// Angles, steps per degree and fields of view are floats; speeds, the zoom index and the baud rate
// are whole numbers.
void zecViscaSonyBinder::declareKeys(zecConfigSection*) {
    for (const char* name : {"PAN_MIN_DEG", "PAN_MAX_DEG", "TILT_MIN_DEG", "TILT_MAX_DEG", "PAN_STEP_PER_DEG",
                             "TILT_STEP_PER_DEG"})
        key(name, ZE_CFG_FLOAT, nullptr);
    key("PAN_SPEED", ZE_CFG_INT, nullptr);
    key("TILT_SPEED", ZE_CFG_INT, nullptr);
    key("MIN_FOV", ZE_CFG_FLOAT, nullptr);
    key("MAX_FOV", ZE_CFG_FLOAT, nullptr);
    for (const char* name : {"MAX_ZOOM_INDEX", "ZOOM_SPEED", "BAUD_RATE"}) key(name, ZE_CFG_INT, nullptr);
}

void createLegacyBinders() {
    auto& table = binderTable();
    // A filled slot 0 stands for a finished table, so a second call keeps the binders and the
    // pointers already handed out. Index 0 must therefore always be among the slots filled below.
    if (table[0]) return;
    // Slots are filled by index, so the order of these lines does not matter. A new index needs
    // its own line here, or getLegacyBinder returns null for it.
    table[ZE_LB_CAMERA] = std::make_unique<zecCameraBinder>();
    table[ZE_LB_FASTRAK] = std::make_unique<zecFastrakBinder>();
    table[ZE_LB_FILTER_POS] = std::make_unique<zecFilterPosBinder>();
    table[ZE_LB_FILTER_ORIENT] = std::make_unique<zecFilterOrientBinder>();
    table[ZE_LB_FILTER_PARAM] = std::make_unique<zecFilterParamBinder>();
    table[ZE_LB_ORIENTATION] = std::make_unique<zecOrientationBinder>();
    table[ZE_LB_POSITION] = std::make_unique<zecPositionBinder>();
    table[ZE_LB_POST_ORIENTATION] = std::make_unique<zecPostOrientationBinder>();
    table[ZE_LB_MPARAM] = std::make_unique<zecMParamBinder>();
    table[ZE_LB_FILES] = std::make_unique<zecFilesBinder>();
    table[ZE_LB_LASER_BIRD] = std::make_unique<zecLaserBirdBinder>();
    table[ZE_LB_OVERLAY] = std::make_unique<zecOverlayBinder>();
    table[ZE_LB_RENDER] = std::make_unique<zecRenderBinder>();
    table[ZE_LB_RENDER_STATES] = std::make_unique<zecRenderStatesLoadBinder>();
    table[ZE_LB_FONT] = std::make_unique<zecFontBinder>();
    table[ZE_LB_SYSTEM] = std::make_unique<zecSystemBinder>();
    table[ZE_LB_DEBUG] = std::make_unique<zecDebugBinder>();
    table[ZE_LB_PROCESS] = std::make_unique<zecProcessBinder>();
    table[ZE_LB_NETWORK] = std::make_unique<zecNetworkBinder>();
    table[ZE_LB_SCENE] = std::make_unique<zecSceneBinder>();
    table[ZE_LB_CURV_SPACE] = std::make_unique<zecCurvSpaceBinder>();
    table[ZE_LB_VIEWPORT] = std::make_unique<zecViewportBinder>();
    table[ZE_LB_VISCA_SONY] = std::make_unique<zecViscaSonyBinder>();
}

void destroyLegacyBinders() {
    // Empties the slots but keeps the table, so createLegacyBinders can fill it again. Pointers
    // obtained earlier are invalid from here on, including those that loaders took in their
    // constructors.
    for (auto& binder : binderTable()) binder.reset();
}

// Null for an index out of range and for a table not yet created, so callers have to test the
// result. The table keeps ownership; the pointer must not be deleted.
zecConfigBinder* getLegacyBinder(int32_t index) {
    if (index < 0 || index >= ZE_LEGACY_BINDER_COUNT) return nullptr;
    return binderTable()[static_cast<size_t>(index)].get();
}

}  // namespace ZE
