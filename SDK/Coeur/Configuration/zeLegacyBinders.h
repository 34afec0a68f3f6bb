#pragma once
// The binders of the legacy configuration sections and animation-key loaders,
// their value records, and the process-wide table of 23 binder singletons.

#include <cstdint>
#include <string>

#include "Coeur/Config/zeConfigBinder.h"
#include "Coeur/Config/zeConfigSection.h"
#include "Coeur/Error/zeErrorReporter.h"

namespace ZE {

constexpr int32_t ZE_LEGACY_BINDER_COUNT = 23;
constexpr int32_t ZE_LEGACY_FILTER_COUNT = 16;
constexpr int32_t ZE_LEGACY_PARAM_COUNT = 16;
constexpr int32_t ZE_LEGACY_FILE_COUNT = 16;
constexpr int32_t ZE_LEGACY_FONT_COUNT = 8;
constexpr int32_t ZE_LEGACY_TEXTURE_COUNT = 8;

// Indexes in the binder table.
enum zeLegacyBinderIndex : int32_t {
    ZE_LB_CAMERA = 0, ZE_LB_FASTRAK, ZE_LB_FILTER_POS, ZE_LB_FILTER_ORIENT, ZE_LB_FILTER_PARAM, ZE_LB_ORIENTATION,
    ZE_LB_POSITION, ZE_LB_POST_ORIENTATION, ZE_LB_MPARAM, ZE_LB_FILES, ZE_LB_LASER_BIRD, ZE_LB_OVERLAY, ZE_LB_RENDER,
    ZE_LB_RENDER_STATES, ZE_LB_FONT, ZE_LB_SYSTEM, ZE_LB_DEBUG, ZE_LB_PROCESS, ZE_LB_NETWORK, ZE_LB_SCENE,
    ZE_LB_CURV_SPACE, ZE_LB_VIEWPORT, ZE_LB_VISCA_SONY,
};

// A section whose key fields are one record of type T.
template <class T>
class zecLegacyValues {
public:
    virtual ~zecLegacyValues() = default;
    T& values() { return m_values; }
    const T& values() const { return m_values; }

protected:
    T m_values;
};

struct zesLegacyFilter {
    float f = 0, flow = 0, fhigh = 0, frate = 0, max = 0;
    bool read = false;
};

struct zesLegacyFilterParams {
    float f[ZE_LEGACY_FILTER_COUNT] = {};
    float flow[ZE_LEGACY_FILTER_COUNT] = {};
    float fhigh[ZE_LEGACY_FILTER_COUNT] = {};
    float frate[ZE_LEGACY_FILTER_COUNT] = {};
    float max[ZE_LEGACY_FILTER_COUNT] = {};
    bool read[ZE_LEGACY_FILTER_COUNT] = {};
    zesLegacyFilter filter(int32_t i) const { return {f[i], flow[i], fhigh[i], frate[i], max[i], read[i]}; }
};

struct zesLegacyPosition { double position[3] = {}; };
struct zesLegacyOrientation { float pitch = 0, yaw = 0, roll = 0; };
struct zesLegacyPostOrientation { float zAxis[3] = {}, yAxis[3] = {}; };
struct zesLegacyParams {
    float values[ZE_LEGACY_PARAM_COUNT] = {};
    bool read[ZE_LEGACY_PARAM_COUNT] = {};
};
struct zesLegacyFiles { std::string files[ZE_LEGACY_FILE_COUNT]; };

// Enumerated states hold the index of the name (0 "NULL").
struct zesRenderStates {
    bool alphaBlendEnable = false;
    int32_t srcBlend = 0, dstBlend = 0, blendOp = 0, fillMode = 0, zFunc = 0;
    bool zEnable = false, zWriteEnable = false;
    int32_t zBias = 0;
    bool lighting = false;
    int32_t addressU = 0, addressV = 0, addressW = 0;
    std::string shaderAssemblyPs, shaderAssemblyVs, shaderCg, shaderCgfx;
    std::string textures[ZE_LEGACY_TEXTURE_COUNT];
    bool disablePs = false, disableVs = false, stencilEnable = false;
    int32_t stencilFunc = 0, stencilFail = 0, stencilZFail = 0, stencilPass = 0;
    int32_t stencilRef = 0;
    uint32_t stencilMask = 0, stencilWriteMask = 0;
    bool separateAlphaBlendEnable = false;
    int32_t srcBlendAlpha = 0, dstBlendAlpha = 0;
    uint32_t colorWriteEnable = 0;
};

struct zesRenderValues {
    bool videoCaptureDeviceEnum = false;
    float videoRenderTimeReinitPeriod = 0;
    bool dynamicFps = false, render = false;
    float fps = 0, fpsRecord = 0;
    int32_t distortion = 0, antiAliasing = 0;
    bool chromakey = false;
    float chromakeyRed = 0, chromakeyGreen = 0, chromakeyBlue = 0, chromakeyThreshold = 0;
    int32_t chromakeyType = 0;
    float chromakeyHsv[9] = {};  // MIN_H, MIN_S, MIN_V, MAX_H, MAX_S, MAX_V, SPILL_H, SPILL_S, SPILL_V
    bool stereo = false;
    int32_t specularity = 0, mipmap = 0;
    bool mirrorX = false, displayText = false, animNoWait = false, savePoseInLFile = false;
    int32_t zfunc = 0;
    float clockAccuracy = 0;
    bool canSelectObjects = false;
    int32_t snapMode = 0, stencil = 0, shadowTechnique = 0, shadowTexturesNum = 0, shadowTexturesSize = 0;
    float shadowFarDistance = 0;
    bool forcePow2Texture = false, logWindow = false;
    std::string fontName;
    int32_t fontSize = 0;
    bool fontBold = false;
    zesRenderStates states;
};

struct zesLegacyFont {
    std::string name;
    int32_t size = 0;
    bool bold = false;
};

struct zesFontValues {
    zesLegacyFont defaultFont;
    std::string names[ZE_LEGACY_FONT_COUNT];
    int32_t sizes[ZE_LEGACY_FONT_COUNT] = {};
    bool bold[ZE_LEGACY_FONT_COUNT] = {};
};

struct zesSystemValues {
    bool windowsKeyEnabled = false, escapeKeyEnabled = false;
    std::string customMenuFile;
    bool hideMenuBar = false;
};

struct zesDebugValues {
    bool traceAnim = false, splashScreen = false;
    zesErrorReporterSettings reporter;  // LOG_WINDOW, LOG_INFO, LOG_ERROR, WARNING_LEVEL, DISABLE_MESSAGEBOX
};

struct zesProcessValues {
    int32_t priority = 0, priorityClass = 0, cpu = 0, cpuAffinityMask = 0;
    bool allowMultipleInstances = false;
};

struct zesNetworkValues { int32_t portUdp = 0; };

// A binder whose keys are listed once: declared without fields, then bound to
// the record of the section given.
class zecLegacyBinder : public zecConfigBinder {
public:
    bool declareDefaults() override;
    bool bind(zecConfigSection& section) override;

protected:
    // Null section: declare the keys with their defaults; else point them at its fields.
    virtual void declareKeys(zecConfigSection* section) = 0;
    // Declares a key with a zero default (unless it has one already).
    zecConfigData* key(const char* name, int32_t kind, void* target, int32_t count = 1);
    zecConfigData* enumKey(const char* name, void* target, const zecConfigEnumeration& names);
    // The render-state keys, shared by the RENDERING section and the RENDERING loader.
    void declareRenderStateKeys(zesRenderStates* states);

    template <class T>
    static T* valuesIn(zecConfigSection* section) {
        auto* holder = dynamic_cast<zecLegacyValues<T>*>(section);
        return holder ? &holder->values() : nullptr;
    }
};

#define ZE_LEGACY_BINDER(Name)                                   \
    class Name : public zecLegacyBinder {                        \
    public:                                                      \
        Name() { declareDefaults(); }                            \
                                                                 \
    protected:                                                   \
        void declareKeys(zecConfigSection* section) override;    \
    }

ZE_LEGACY_BINDER(zecFastrakBinder);
ZE_LEGACY_BINDER(zecOrientationBinder);
ZE_LEGACY_BINDER(zecPositionBinder);
ZE_LEGACY_BINDER(zecPostOrientationBinder);
ZE_LEGACY_BINDER(zecFilesBinder);
ZE_LEGACY_BINDER(zecLaserBirdBinder);
ZE_LEGACY_BINDER(zecOverlayBinder);
ZE_LEGACY_BINDER(zecRenderBinder);
ZE_LEGACY_BINDER(zecRenderStatesLoadBinder);
ZE_LEGACY_BINDER(zecSystemBinder);
ZE_LEGACY_BINDER(zecDebugBinder);
ZE_LEGACY_BINDER(zecProcessBinder);
ZE_LEGACY_BINDER(zecNetworkBinder);
ZE_LEGACY_BINDER(zecSceneBinder);
ZE_LEGACY_BINDER(zecCurvSpaceBinder);
ZE_LEGACY_BINDER(zecViewportBinder);
ZE_LEGACY_BINDER(zecViscaSonyBinder);

#undef ZE_LEGACY_BINDER

// One filter (F, FLOW, FHIGH, FRATE, MAX) flagged when one of its keys is read.
class zecFilterBinder : public zecLegacyBinder {
public:
    bool setValueFromText(const std::string& name, const std::string& text, int32_t index) override;
    void applyDefaults() override;

protected:
    void declareKeys(zecConfigSection* section) override;
    zesLegacyFilter* m_filter = nullptr;
};

class zecFilterPosBinder : public zecFilterBinder {
public:
    zecFilterPosBinder() { declareDefaults(); }
};

class zecFilterOrientBinder : public zecFilterBinder {
public:
    zecFilterOrientBinder() { declareDefaults(); }
};

// Sixteen filters addressed by the entry's index.
class zecFilterParamBinder : public zecLegacyBinder {
public:
    zecFilterParamBinder() { declareDefaults(); }
    bool setValueFromText(const std::string& name, const std::string& text, int32_t index) override;
    void applyDefaults() override;

protected:
    void declareKeys(zecConfigSection* section) override;
    zesLegacyFilterParams* m_filters = nullptr;
};

// MPARAM(0) to MPARAM(15).
class zecMParamBinder : public zecLegacyBinder {
public:
    zecMParamBinder() { declareDefaults(); }
    bool setValueFromText(const std::string& name, const std::string& text, int32_t index) override;
    void applyDefaults() override;

protected:
    void declareKeys(zecConfigSection* section) override;
    zesLegacyParams* m_params = nullptr;
};

// Eight font slots; an index of -1 sets the default font.
class zecFontBinder : public zecLegacyBinder {
public:
    zecFontBinder() { declareDefaults(); }
    bool setValueFromText(const std::string& name, const std::string& text, int32_t index) override;
    // The slots' defaults, and "Arial", 12, bold for the default font.
    void applyDefaults() override;

protected:
    void declareKeys(zecConfigSection* section) override;
    zesFontValues* m_fonts = nullptr;
};

// The binder table: a second create does nothing.
void createLegacyBinders();
void destroyLegacyBinders();
// Null for an index outside 0..22 or before createLegacyBinders.
zecConfigBinder* getLegacyBinder(int32_t index);

}  // namespace ZE
