/*
 * Opens the default OpenAL device and context, owns the sounds registered with it and drives them
 * from a background thread, which ticks the capture output and then updates the sounds in list
 * order about every 10 ms. Callers on other threads add, remove or look up sounds under the same
 * busy flag that an update pass holds, so the list cannot change mid-pass. A non-null context is
 * the sign that initialization succeeded, and most calls do nothing without it. The free functions
 * at the end forward to one global renderer and return null or false, or do nothing, while there
 * is none.
 */
#include "Coeur/Sound/zeALSoundRenderer.h"

#include <AL/efx.h>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Sound/zeALSound.h"
#include "Coeur/Sound/zeSoundEffects.h"
#include "Coeur/Sound/zeWaves.h"

namespace ZE {

zecALSoundRenderer* g_soundRenderer = nullptr;
CWaves* soundWaveLoader = nullptr;

// Spin lock over an atomic flag: exchange returns the old value, so the thread that reads false
// owns it and one that reads true sleeps 5 ms and tries again. It is not recursive; a thread that
// takes it twice waits forever.
class zecALSoundRenderer::BusyLock {
public:
    explicit BusyLock(std::atomic<bool>& busy) : m_busy(busy) {
        while (m_busy.exchange(true)) sleepMilliseconds(5);
    }
    ~BusyLock() { m_busy.store(false); }
    BusyLock(const BusyLock&) = delete;
    BusyLock& operator=(const BusyLock&) = delete;

private:
    std::atomic<bool>& m_busy;
};

zecALSoundRenderer::zecALSoundRenderer() { initialize(); }

zecALSoundRenderer::~zecALSoundRenderer() {
    // With no context, shutdown returns at once, yet addSound accepts sounds in that state; the
    // second call deletes those.
    shutdown();
    destroyAllSounds();
}

// Does nothing while a context exists, and can run again after shutdown. On failure device and
// context both end up null and the thread is not started.
void zecALSoundRenderer::initialize() {
    if (m_context) return;
    m_lastError = AL_NO_ERROR;
    m_eaxPresent = m_efxAvailable = false;
    m_distanceModel = 0;
    m_busy.store(false);
    m_effectSlot = 0;
    m_device = alcOpenDevice(nullptr);
    // These match the listener defaults of a fresh OpenAL context, so the cached values agree with
    // it before any setter is called.
    for (int i = 0; i < 3; ++i) m_listenerPosition[i] = m_listenerVelocity[i] = 0.0;
    m_listenerGain = 1.0f;
    if (m_device) {
        m_context = alcCreateContext(m_device, nullptr);
        if (m_context) alcMakeContextCurrent(m_context);
    }
    if (!m_context) {
        ZE_LOG_ERROR("OpenAL Sound API could not initialize, sound will not work !");
        if (m_device) alcCloseDevice(m_device);
        m_device = nullptr;
        return;
    }
    m_eaxPresent = alIsExtensionPresent("EAX2.0") == AL_TRUE;
    alGetError();
    m_lastError = alGetError();
    if (m_lastError != AL_NO_ERROR)
        ZE_LOG_WARNING("OpenAL EAX Extension could not initialize, sound will not work correctly");
    if (!soundWaveLoader) soundWaveLoader = new CWaves();
    m_efxAvailable = loadEfxFunctions();
    m_captureOutput = std::make_unique<zecAudioCaptureALOutput>();
    m_captureOutput->configure(0.25);
    // Started only after the context and the capture output exist, since the thread's first pass
    // uses both.
    zecThreadStoppable::start("zeALSoundRenderer Process", nullptr);
    setDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    if (m_efxAvailable) g_efx.genAuxiliaryEffectSlots(1, &m_effectSlot);
    else ZE_LOG_WARNING("OpenAL EFX extension not available. sounds effects are now disabled");
    addSoundEffectNames();
}

void zecALSoundRenderer::shutdown() {
    if (!m_context) return;
    if (stopWithTimeout(2000) == ZE_TIMEOUT) {
        // The thread may be inside a sound: it is never killed, and nothing it uses is freed before it ends.
        ZE_LOG_ERROR("Terminate Thread zecALSoundRenderer error: %s", "the thread did not stop within 2000 ms");
        stop();
    }
    // The order matters from here: destroying sounds still calls forget on the capture output, so
    // that object is freed after them, and the effect slot is deleted while its context is still
    // current.
    m_captureOutput->close();
    destroyAllSounds();
    m_captureOutput.reset();
    if (m_efxAvailable && m_effectSlot) g_efx.deleteAuxiliaryEffectSlots(1, &m_effectSlot);
    m_effectSlot = 0;
    delete soundWaveLoader;
    soundWaveLoader = nullptr;
    // OpenAL does not allow the current context to be destroyed, so it is released first; the
    // device can close only once its context is gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_context);
    m_context = nullptr;
    alcCloseDevice(m_device);
    m_device = nullptr;
}

int zecALSoundRenderer::step() {
    updateSounds();
    // The busy flag is already released here, which gives waiting threads their chance to take it.
    sleepMilliseconds(10);
    return 0;
}

void zecALSoundRenderer::updateSounds() {
    if (!m_context) return;
    // Held for the whole pass, so code reached from a sound's update must not call methods that
    // take the flag, such as getSound or destroySound.
    BusyLock busy(m_busy);
    if (m_captureOutput) m_captureOutput->tick();
    for (zecALSound* sound : m_sounds) sound->update();
}

void zecALSoundRenderer::appendSound(zecALSound* sound) {
    BusyLock busy(m_busy);
    m_sounds.push_back(sound);
}

zecALSound* zecALSoundRenderer::createSound(const std::wstring& name, const std::wstring& path, bool streaming) {
    if (!m_context) return nullptr;
    // Only streaming sounds get the capture listener; a static one gets null. The renderer owns
    // the result, which is to be released through destroySound.
    auto* sound = new zecALSound(path, name, streaming, streaming ? getCaptureListener() : nullptr);
    appendSound(sound);
    return sound;
}

void zecALSoundRenderer::addSound(zecALSound* sound) {
    if (!sound) return;
    if (sound->isStreaming()) sound->setRecordingListener(getCaptureListener());
    appendSound(sound);
}

// Deletes only a sound found in the list, so an unknown or detached pointer is ignored. Every
// matching entry is erased, so a sound added twice leaves no dangling pointer behind.
void zecALSoundRenderer::destroySound(zecALSound* sound) {
    if (!sound) return;
    bool found = false;
    {
        BusyLock busy(m_busy);
        for (auto it = m_sounds.begin(); it != m_sounds.end();) {
            if (*it == sound) found = true, it = m_sounds.erase(it);
            else ++it;
        }
    }
    if (!found) return;
    if (m_captureOutput) m_captureOutput->forget(sound);
    delete sound;
}

void zecALSoundRenderer::destroyAllSounds() {
    std::list<zecALSound*> sounds;
    {
        BusyLock busy(m_busy);
        // The swap empties the shared list in one step, so the deletions can run without holding
        // up other threads.
        sounds.swap(m_sounds);
    }
    for (zecALSound* sound : sounds) {
        if (m_captureOutput) m_captureOutput->forget(sound);
        delete sound;
    }
}

// Hands ownership back to the caller: the sound leaves the list and the capture output but is not
// deleted.
void zecALSoundRenderer::detachSound(zecALSound* sound) {
    if (!sound) return;
    BusyLock busy(m_busy);
    for (auto it = m_sounds.begin(); it != m_sounds.end(); ++it)
        if (*it == sound) {
            m_sounds.erase(it);
            if (m_captureOutput) m_captureOutput->forget(sound);
            return;
        }
}

// A borrowed pointer, null before a successful initialize and after shutdown.
zecAudioListener* zecALSoundRenderer::getCaptureListener() { return m_captureOutput.get(); }

bool zecALSoundRenderer::isCaptureSupported() {
    return m_device && alcIsExtensionPresent(m_device, "ALC_EXT_CAPTURE") == ALC_TRUE;
}

// Walks the list from its start, so the cost grows with the index; out of range gives null. The
// flag is released on return and does not keep the sound alive.
zecALSound* zecALSoundRenderer::getSound(int index) {
    BusyLock busy(m_busy);
    if (index < 0 || index >= static_cast<int>(m_sounds.size())) return nullptr;
    auto it = m_sounds.begin();
    std::advance(it, index);
    return *it;
}

zecALSound* zecALSoundRenderer::findSound(const std::wstring&) { return nullptr; }

int zecALSoundRenderer::getSoundCount() {
    BusyLock busy(m_busy);
    return static_cast<int>(m_sounds.size());
}

void zecALSoundRenderer::setListenerPosition(float x, float y, float z) {
    if (!m_context) return;
    m_listenerPosition[0] = x, m_listenerPosition[1] = y, m_listenerPosition[2] = z;
    alListener3f(AL_POSITION, x, y, z);
}

void zecALSoundRenderer::setListenerVelocity(float x, float y, float z) {
    if (!m_context) return;
    m_listenerVelocity[0] = x, m_listenerVelocity[1] = y, m_listenerVelocity[2] = z;
    alListener3f(AL_VELOCITY, x, y, z);
}

void zecALSoundRenderer::setListenerOrientation(const float at[3], const float up[3]) {
    if (!m_context) return;
    // OpenAL takes both vectors in one array, "at" first: at (0, 0, -1) with up (0, 1, 0) becomes
    // {0, 0, -1, 0, 1, 0}.
    const ALfloat orientation[6] = {at[0], at[1], at[2], up[0], up[1], up[2]};
    alListenerfv(AL_ORIENTATION, orientation);
}

void zecALSoundRenderer::setListener(const float position[3], const float velocity[3], const float at[3],
                                     const float up[3]) {
    if (!m_context) return;
    setListenerPosition(position[0], position[1], position[2]);
    setListenerVelocity(velocity[0], velocity[1], velocity[2]);
    setListenerOrientation(at, up);
}

void zecALSoundRenderer::setListenerGain(float gain) {
    if (!m_context) return;
    m_listenerGain = gain;
    alListenerf(AL_GAIN, gain);
}

void zecALSoundRenderer::setDistanceModel(ALenum model) {
    m_distanceModel = model;
    if (m_context) alDistanceModel(model);
}

// Attached sources share the one slot, so a new effect is heard on all of them; 0 empties the
// slot.
void zecALSoundRenderer::setEffect(ALuint effect) {
    if (m_efxAvailable) g_efx.auxiliaryEffectSloti(m_effectSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
}

void zecALSoundRenderer::attachEffect(ALuint source) {
    // The three values are the slot, the source's send number 0 and no filter on that send.
    if (m_efxAvailable)
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_effectSlot), 0, AL_FILTER_NULL);
}

zecALSound* createSound(const std::wstring& name, const std::wstring& path, bool streaming) {
    return g_soundRenderer ? g_soundRenderer->createSound(name, path, streaming) : nullptr;
}

void destroySound(zecALSound* sound) {
    if (g_soundRenderer) g_soundRenderer->destroySound(sound);
}

bool isAudioCaptureSupported() { return g_soundRenderer && g_soundRenderer->isCaptureSupported(); }

void setSoundEffect(ALuint effect) {
    if (g_soundRenderer) g_soundRenderer->setEffect(effect);
}

void attachSoundEffect(ALuint source) {
    if (g_soundRenderer) g_soundRenderer->attachEffect(source);
}

bool loadWaveToBuffer(const std::wstring& path, ALuint buffer) {
    if (!soundWaveLoader) return false;
    int id = -1;
    uint32_t size = 0;
    uint32_t frequency = 0;
    const char* data = nullptr;
    int format = 0;
    if (soundWaveLoader->loadWave(path, &id) != ZE_WAVE_OK) return false;
    bool loaded = soundWaveLoader->getWaveSize(id, &size) == ZE_WAVE_OK &&
                  soundWaveLoader->getWaveData(id, &data) == ZE_WAVE_OK &&
                  soundWaveLoader->getWaveFrequency(id, &frequency) == ZE_WAVE_OK &&
                  soundWaveLoader->getWaveALFormat(id, &alGetEnumValue, &format) == ZE_WAVE_OK;
    if (loaded) {
        // Clears any older error, so the check after the upload reports on alBufferData alone.
        alGetError();
        alBufferData(buffer, format, data, static_cast<ALsizei>(size), static_cast<ALsizei>(frequency));
        loaded = alGetError() == AL_NO_ERROR;
    }
    // Runs on success and failure alike; alBufferData has copied the samples, so the buffer does
    // not need the wave any more.
    soundWaveLoader->deleteWave(id);
    return loaded;
}

}  // namespace ZE
