#pragma once
// The effect vocabulary of the sounds (effect type and reverb preset names, the
// EAX reverb presets) and the EFX entry points, found at run time.

#include <AL/al.h>
#include <AL/efx.h>
#include <AL/efx-presets.h>

#include "Coeur/Config/zeConfigValue.h"

namespace ZE {

// An EAX 2 style reverb description (levels in millibels).
struct zesEaxReverbProperties {
    unsigned long environment;
    float environmentSize;
    float environmentDiffusion;
    long room, roomHF, roomLF;
    float decayTime, decayHFRatio, decayLFRatio;
    long reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    long reverb;
    float reverbDelay;
    float reverbPan[3];
    float echoTime, echoDepth, modulationTime, modulationDepth, airAbsorptionHF;
    float hfReference, lfReference, roomRolloffFactor;
    unsigned long flags;
};

// Names upper-cased before look-up; filled by addSoundEffectNames.
extern zecConfigEnumeration reverbPresetNames;
extern zecConfigEnumeration effectTypeNames;

constexpr int kReverbPresetCount = 9;
constexpr int kEffectTypeCount = 13;
// Index 1 of the effect types ("REVERB") stands for the EAX reverb.
constexpr int kReverbEffectIndex = 1;
extern const zesEaxReverbProperties kReverbPresets[kReverbPresetCount];
extern const ALenum kEffectTypes[kEffectTypeCount];

void addSoundEffectNames();

// The EFX entry points the sounds use; null until loadEfxFunctions finds all 33.
struct zesEfxFunctions {
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALEFFECTFV effectfv = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genAuxiliaryEffectSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteAuxiliaryEffectSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI auxiliaryEffectSloti = nullptr;
};
extern zesEfxFunctions g_efx;

// True when the current context's device has ALC_EXT_EFX and every entry point is found.
bool loadEfxFunctions();
bool createEffect(ALuint* effect, ALenum type);
void convertEaxReverb(const zesEaxReverbProperties* eax, EFXEAXREVERBPROPERTIES* efx);
float millibelsToGain(float millibels);
bool setEaxReverbProperties(const EFXEAXREVERBPROPERTIES* properties, ALuint effect);

}  // namespace ZE
