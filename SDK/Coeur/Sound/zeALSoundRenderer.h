#pragma once
// The OpenAL sound renderer: opens the default device at construction, services
// its sounds from the thread "zeALSoundRenderer Process" every 10 ms and closes
// the device at shutdown. Without a device it stays uninitialised and makes no
// sound.

#include <atomic>
#include <list>
#include <memory>

#include "Coeur/Sound/zeAudioCapture.h"
#include "Coeur/Sound/zeSoundRenderer.h"
#include "Coeur/System/zeThread.h"

namespace ZE {

class CWaves;

class zecALSoundRenderer : public zecSoundRenderer, public zecThreadLoop {
public:
    zecALSoundRenderer();
    ~zecALSoundRenderer() override;

    std::string getName() const override { return "AL Sound Renderer"; }
    zecALSound* createSound(const std::wstring& name, const std::wstring& path, bool streaming) override;
    void addSound(zecALSound* sound) override;
    void destroySound(zecALSound* sound) override;
    void destroyAllSounds() override;
    void detachSound(zecALSound* sound) override;
    bool isCaptureSupported() override;
    zecALSound* getSound(int index) override;
    // No second look-up in this renderer: null.
    zecALSound* findSound(const std::wstring& name) override;
    int getSoundCount() override;
    void setListenerPosition(float x, float y, float z) override;
    void setListenerVelocity(float x, float y, float z) override;
    void setListenerOrientation(const float at[3], const float up[3]) override;
    void setListener(const float position[3], const float velocity[3], const float at[3], const float up[3]) override;
    void setListenerGain(float gain) override;
    void setDistanceModel(ALenum model) override;
    void setEffect(ALuint effect) override;
    void attachEffect(ALuint source) override;
    zecAudioCaptureALOutput* getCaptureOutput() override { return m_captureOutput.get(); }
    // The listener part of the recording mix; null without one.
    zecAudioListener* getCaptureListener();

    void initialize();
    void shutdown();
    bool isInitialized() const { return m_context != nullptr; }
    ALCcontext* getContext() const { return m_context; }

    bool isEaxPresent() const { return m_eaxPresent; }
    bool isEfxAvailable() const { return m_efxAvailable; }
    ALenum getDistanceModel() const { return m_distanceModel; }
    float getListenerGain() const { return m_listenerGain; }

protected:
    int step() override;

private:
    // The busy flag: waits in 5 ms sleeps, then holds the sound list.
    class BusyLock;
    void updateSounds();
    void appendSound(zecALSound* sound);

    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    ALuint m_effectSlot = 0;
    ALenum m_lastError = AL_NO_ERROR;
    bool m_eaxPresent = false;
    bool m_efxAvailable = false;
    std::list<zecALSound*> m_sounds;
    double m_listenerPosition[3] = {};
    double m_listenerVelocity[3] = {};
    ALenum m_distanceModel = 0;
    float m_listenerGain = 1.0f;
    std::atomic<bool> m_busy{false};
    std::unique_ptr<zecAudioCaptureALOutput> m_captureOutput;
};

// The process-wide renderer of the facade (null when none); its creator sets and clears it.
extern zecALSoundRenderer* g_soundRenderer;
// The shared loader of non-streamed WAV files, alive while a renderer is initialised.
extern CWaves* soundWaveLoader;

// A whole WAV file into one OpenAL buffer, through the shared loader.
bool loadWaveToBuffer(const std::wstring& path, ALuint buffer);

}  // namespace ZE
