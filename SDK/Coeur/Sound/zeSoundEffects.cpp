/*
 * Gives access to the OpenAL effects extension and turns EAX reverb presets into its parameters.
 * loadEfxFunctions has to succeed with a current context first; until then createEffect and
 * setEaxReverbProperties return false because the pointers in g_efx are null. A preset travels
 * from kReverbPresets through convertEaxReverb, which changes the units, to
 * setEaxReverbProperties, which writes it into an effect. The name tables run parallel to the
 * preset and type tables, so an entry has to be added, moved or removed in both.
 */
#include "Coeur/Sound/zeSoundEffects.h"

#include <AL/alc.h>

#include <algorithm>
#include <cmath>

namespace ZE {

zecConfigEnumeration reverbPresetNames;
zecConfigEnumeration effectTypeNames;
// Shared by all effect calls. As a global it starts zeroed, and the null tests in the functions
// below rely on that.
zesEfxFunctions g_efx;

namespace {

// Same order as the rows of kReverbPresets: the first name belongs to the first row.
const char* const kReverbPresetNameTexts[kReverbPresetCount] = {
    "REVERB_PRESET_BATHROOM",        "REVERB_PRESET_LIVINGROOM",      "REVERB_PRESET_CONCERTHALL",
    "REVERB_PRESET_HANGAR",          "REVERB_PRESET_FOREST",          "REVERB_PRESET_SPORT_SQUASHCOURT",
    "REVERB_PRESET_SPORT_GYMNASIUM", "REVERB_PRESET_OUTDOORS_VALLEY", "REVERB_PRESET_CHAPEL",
};

// Same order as kEffectTypes. "REVERB" is paired there with the EAX reverb, not with the standard
// reverb type.
const char* const kEffectTypeNameTexts[kEffectTypeCount] = {
    "NULL",   "REVERB",        "CHORUS",         "DISTORTION", "ECHO",       "FLANGER",  "FREQUENCY_SHIFTER",
    "VOCAL_MORPHER", "PITCH_SHIFTER", "RING_MODULATOR", "AUTOWAH", "COMPRESSOR", "EQUALIZER",
};

// A longer list than the pointers kept in g_efx: an implementation that lacks one of these names
// is treated as having no effects support, even if the missing function is not called here.
const char* const kEfxEntryPoints[] = {
    "alGenEffects", "alDeleteEffects", "alIsEffect", "alEffecti", "alEffectiv", "alEffectf", "alEffectfv",
    "alGetEffecti", "alGetEffectiv", "alGetEffectf", "alGetEffectfv", "alGenFilters", "alDeleteFilters",
    "alIsFilter", "alFilteri", "alFilteriv", "alFilterf", "alFilterfv", "alGetFilteri", "alGetFilteriv",
    "alGetFilterf", "alGetFilterfv", "alGenAuxiliaryEffectSlots", "alDeleteAuxiliaryEffectSlots",
    "alIsAuxiliaryEffectSlot", "alAuxiliaryEffectSloti", "alAuxiliaryEffectSlotiv", "alAuxiliaryEffectSlotf",
    "alAuxiliaryEffectSlotfv", "alGetAuxiliaryEffectSloti", "alGetAuxiliaryEffectSlotiv",
    "alGetAuxiliaryEffectSlotf", "alGetAuxiliaryEffectSlotfv",
};

template <typename T>
T entryPoint(const char* name) {
    // alGetProcAddress returns an untyped pointer, so T must be the exact function type for the
    // name; a wrong pairing compiles but breaks at the call.
    return reinterpret_cast<T>(alGetProcAddress(name));
}

}  // namespace

// Levels are in millibels (hundredths of a decibel) and times in seconds, as EAX defines them, so
// a row must pass through convertEaxReverb before OpenAL can use it. The values are positional and
// must follow the field order of the struct.
const zesEaxReverbProperties kReverbPresets[kReverbPresetCount] = {
    {3, 1.4f, 1.0f, -1000, -1200, 0, 1.49f, 0.54f, 1.0f, -370, 0.007f, {0, 0, 0}, 1030, 0.011f, {0, 0, 0}, 0.25f,
     0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 0x3F},
    {4, 2.5f, 1.0f, -1000, -6000, 0, 0.5f, 0.1f, 1.0f, -1376, 0.003f, {0, 0, 0}, -1104, 0.004f, {0, 0, 0}, 0.25f,
     0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 0x3F},
    {7, 19.6f, 1.0f, -1000, -500, 0, 3.92f, 0.7f, 1.0f, -1230, 0.02f, {0, 0, 0}, -2, 0.029f, {0, 0, 0}, 0.25f, 0.0f,
     0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 0x3F},
    {10, 50.3f, 1.0f, -1000, -1000, 0, 10.05f, 0.23f, 1.0f, -602, 0.02f, {0, 0, 0}, 198, 0.03f, {0, 0, 0}, 0.25f,
     0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 0x3F},
    {15, 38.0f, 0.3f, -1000, -3300, 0, 1.49f, 0.54f, 1.0f, -2560, 0.162f, {0, 0, 0}, -229, 0.088f, {0, 0, 0}, 0.125f,
     1.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 0x3F},
    {26, 7.5f, 0.75f, -1000, -1000, -200, 2.22f, 0.91f, 1.16f, -700, 0.007f, {0, 0, 0}, -200, 0.011f, {0, 0, 0},
     0.126f, 0.19f, 0.25f, 0.0f, -5.0f, 7176.9f, 211.2f, 0.0f, 0x20},
    {26, 7.5f, 0.81f, -1000, -700, -100, 3.14f, 1.06f, 1.35f, -800, 0.029f, {0, 0, 0}, -500, 0.045f, {0, 0, 0},
     0.146f, 0.14f, 0.25f, 0.0f, -5.0f, 7176.9f, 211.2f, 0.0f, 0x20},
    {26, 80.3f, 0.28f, -1000, -3100, -1600, 2.88f, 0.26f, 0.35f, -1700, 0.263f, {0, 0, 0}, -800, 0.1f, {0, 0, 0},
     0.25f, 0.34f, 0.25f, 0.0f, -5.0f, 2854.4f, 107.5f, 0.0f, 0x00},
    {26, 19.6f, 0.84f, -1000, -500, 0, 4.62f, 0.64f, 1.23f, -700, 0.032f, {0, 0, 0}, -200, 0.049f, {0, 0, 0}, 0.25f,
     0.0f, 0.25f, 0.11f, -5.0f, 5000.0f, 250.0f, 0.0f, 0x3F},
};

// setEaxReverbProperties writes AL_EAXREVERB parameters, so the second entry has to stay the EAX
// reverb type for the presets to apply.
const ALenum kEffectTypes[kEffectTypeCount] = {
    AL_EFFECT_NULL,    AL_EFFECT_EAXREVERB,         AL_EFFECT_CHORUS,        AL_EFFECT_DISTORTION,
    AL_EFFECT_ECHO,    AL_EFFECT_FLANGER,           AL_EFFECT_FREQUENCY_SHIFTER, AL_EFFECT_VOCAL_MORPHER,
    AL_EFFECT_PITCH_SHIFTER, AL_EFFECT_RING_MODULATOR, AL_EFFECT_AUTOWAH,     AL_EFFECT_COMPRESSOR,
    AL_EFFECT_EQUALIZER,
};

// Adds the names in table order, so the n-th name added belongs to the n-th row of the matching
// table.
void addSoundEffectNames() {
    for (const char* name : kReverbPresetNameTexts) reverbPresetNames.addValue(name);
    for (const char* name : kEffectTypeNameTexts) effectTypeNames.addValue(name);
}

bool loadEfxFunctions() {
    ALCcontext* context = alcGetCurrentContext();
    // Without a current context there is no device to ask, and the function reports no support.
    ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
    if (!device || !alcIsExtensionPresent(device, "ALC_EXT_EFX")) return false;
    // Every name is looked up before the first pointer is stored, so a failed load leaves g_efx as
    // it was and never half filled. That is why the other functions need to test just one pointer.
    for (const char* name : kEfxEntryPoints)
        if (!alGetProcAddress(name)) return false;
    g_efx.genEffects = entryPoint<LPALGENEFFECTS>("alGenEffects");
    g_efx.deleteEffects = entryPoint<LPALDELETEEFFECTS>("alDeleteEffects");
    g_efx.effecti = entryPoint<LPALEFFECTI>("alEffecti");
    g_efx.effectf = entryPoint<LPALEFFECTF>("alEffectf");
    g_efx.effectfv = entryPoint<LPALEFFECTFV>("alEffectfv");
    g_efx.genAuxiliaryEffectSlots = entryPoint<LPALGENAUXILIARYEFFECTSLOTS>("alGenAuxiliaryEffectSlots");
    g_efx.deleteAuxiliaryEffectSlots = entryPoint<LPALDELETEAUXILIARYEFFECTSLOTS>("alDeleteAuxiliaryEffectSlots");
    g_efx.auxiliaryEffectSloti = entryPoint<LPALAUXILIARYEFFECTSLOTI>("alAuxiliaryEffectSloti");
    return true;
}

// Makes one effect object and gives it its type. On false, the value in *effect must not be used:
// either no object was made or it has been deleted again.
bool createEffect(ALuint* effect, ALenum type) {
    if (!effect || !g_efx.genEffects) return false;
    // OpenAL keeps an error until it is read; one left by an earlier call would be taken for a
    // failure of genEffects.
    alGetError();
    g_efx.genEffects(1, effect);
    if (alGetError() != AL_NO_ERROR) return false;
    g_efx.effecti(*effect, AL_EFFECT_TYPE, type);
    if (alGetError() != AL_NO_ERROR) {
        // The implementation may refuse a type it does not support; the new object is deleted so
        // that it does not leak.
        g_efx.deleteEffects(1, effect);
        return false;
    }
    return true;
}

// 2000 millibels are a factor of ten in amplitude: 0 gives 1.0, -1000 gives about 0.316 and -6000
// gives 0.001. The EAX minimum of -10000 means silence and is set to exactly 0, where the formula
// would leave 0.00001.
float millibelsToGain(float millibels) {
    return millibels == -10000.0f ? 0.0f : std::pow(10.0f, millibels / 2000.0f);
}

// Levels become linear gains, while times, ratios, pans and reference frequencies are copied
// unchanged. With a null argument nothing is written, so the target keeps its old content.
void convertEaxReverb(const zesEaxReverbProperties* eax, EFXEAXREVERBPROPERTIES* efx) {
    if (!eax || !efx) return;
    // EFX has a density instead of a room size. The cube of the size is divided by 16 and capped
    // at 1, the top of the density range: size 1.4 gives 2.744 / 16 = 0.1715, and sizes above
    // about 2.52 all give 1.
    efx->flDensity = std::min(eax->environmentSize * eax->environmentSize * eax->environmentSize / 16.0f, 1.0f);
    efx->flDiffusion = eax->environmentDiffusion;
    efx->flGain = millibelsToGain(static_cast<float>(eax->room));
    efx->flGainHF = millibelsToGain(static_cast<float>(eax->roomHF));
    efx->flGainLF = millibelsToGain(static_cast<float>(eax->roomLF));
    efx->flDecayTime = eax->decayTime;
    efx->flDecayHFRatio = eax->decayHFRatio;
    efx->flDecayLFRatio = eax->decayLFRatio;
    efx->flReflectionsGain = millibelsToGain(static_cast<float>(eax->reflections));
    efx->flReflectionsDelay = eax->reflectionsDelay;
    efx->flLateReverbGain = millibelsToGain(static_cast<float>(eax->reverb));
    efx->flLateReverbDelay = eax->reverbDelay;
    for (int i = 0; i < 3; ++i) {
        efx->flReflectionsPan[i] = eax->reflectionsPan[i];
        efx->flLateReverbPan[i] = eax->reverbPan[i];
    }
    efx->flEchoTime = eax->echoTime;
    efx->flEchoDepth = eax->echoDepth;
    efx->flModulationTime = eax->modulationTime;
    efx->flModulationDepth = eax->modulationDepth;
    // This level is already a float, so it needs no cast; -5 millibels give a gain of about 0.994.
    efx->flAirAbsorptionGainHF = millibelsToGain(eax->airAbsorptionHF);
    efx->flHFReference = eax->hfReference;
    efx->flLFReference = eax->lfReference;
    efx->flRoomRolloffFactor = eax->roomRolloffFactor;
    // Only this bit of the flags is carried over: 0x3F and 0x20 both give 1, 0x00 gives 0.
    efx->iDecayHFLimit = (eax->flags & 0x20) ? 1 : 0;
}

// Writes the whole parameter set into an effect that must already have the EAX reverb type. An
// auxiliary slot takes a copy when an effect is attached, so a slot that already holds this effect
// has to be given it again to sound different.
bool setEaxReverbProperties(const EFXEAXREVERBPROPERTIES* p, ALuint effect) {
    if (!p || !g_efx.effectf) return false;
    alGetError();
    g_efx.effectf(effect, AL_EAXREVERB_DENSITY, p->flDensity);
    g_efx.effectf(effect, AL_EAXREVERB_DIFFUSION, p->flDiffusion);
    g_efx.effectf(effect, AL_EAXREVERB_GAIN, p->flGain);
    g_efx.effectf(effect, AL_EAXREVERB_GAINHF, p->flGainHF);
    g_efx.effectf(effect, AL_EAXREVERB_GAINLF, p->flGainLF);
    g_efx.effectf(effect, AL_EAXREVERB_DECAY_TIME, p->flDecayTime);
    g_efx.effectf(effect, AL_EAXREVERB_DECAY_HFRATIO, p->flDecayHFRatio);
    g_efx.effectf(effect, AL_EAXREVERB_DECAY_LFRATIO, p->flDecayLFRatio);
    g_efx.effectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, p->flReflectionsGain);
    g_efx.effectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, p->flReflectionsDelay);
    // The two pans are vectors of three floats and need the array call; the single-value call does
    // not accept them.
    g_efx.effectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, p->flReflectionsPan);
    g_efx.effectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, p->flLateReverbGain);
    g_efx.effectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, p->flLateReverbDelay);
    g_efx.effectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, p->flLateReverbPan);
    g_efx.effectf(effect, AL_EAXREVERB_ECHO_TIME, p->flEchoTime);
    g_efx.effectf(effect, AL_EAXREVERB_ECHO_DEPTH, p->flEchoDepth);
    g_efx.effectf(effect, AL_EAXREVERB_MODULATION_TIME, p->flModulationTime);
    g_efx.effectf(effect, AL_EAXREVERB_MODULATION_DEPTH, p->flModulationDepth);
    g_efx.effectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p->flAirAbsorptionGainHF);
    g_efx.effectf(effect, AL_EAXREVERB_HFREFERENCE, p->flHFReference);
    g_efx.effectf(effect, AL_EAXREVERB_LFREFERENCE, p->flLFReference);
    g_efx.effectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p->flRoomRolloffFactor);
    // The one integer parameter of the set, hence effecti in place of effectf.
    g_efx.effecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, p->iDecayHFLimit);
    // OpenAL holds the first error until it is read, so this one test covers all the calls above.
    // On false, the parameters that were accepted stay set in the effect.
    return alGetError() == AL_NO_ERROR;
}

}  // namespace ZE
