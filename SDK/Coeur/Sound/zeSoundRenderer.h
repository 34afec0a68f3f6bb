#pragma once
// The sound output: the one owner of the OpenAL device and context, its list of
// sounds and the listener.

#include <AL/al.h>
#include <AL/alc.h>

#include <string>

namespace ZE {

class zecALSound;
class zecAudioCaptureALOutput;

class zecSoundRenderer {
public:
    virtual ~zecSoundRenderer() = default;
    virtual std::string getName() const = 0;
    virtual zecALSound* createSound(const std::wstring& name, const std::wstring& path, bool streaming) = 0;
    virtual void addSound(zecALSound* sound) = 0;
    virtual void destroySound(zecALSound* sound) = 0;
    virtual void destroyAllSounds() = 0;
    virtual void detachSound(zecALSound* sound) = 0;
    virtual bool isCaptureSupported() = 0;
    virtual zecALSound* getSound(int index) = 0;
    virtual zecALSound* findSound(const std::wstring& name) = 0;
    virtual int getSoundCount() = 0;
    virtual void setListenerPosition(float x, float y, float z) = 0;
    virtual void setListenerVelocity(float x, float y, float z) = 0;
    virtual void setListenerOrientation(const float at[3], const float up[3]) = 0;
    virtual void setListener(const float position[3], const float velocity[3], const float at[3],
                             const float up[3]) = 0;
    virtual void setListenerGain(float gain) = 0;
    virtual void setDistanceModel(ALenum model) = 0;
    virtual void setEffect(ALuint effect) = 0;
    virtual void attachEffect(ALuint source) = 0;
    virtual zecAudioCaptureALOutput* getCaptureOutput() { return nullptr; }
};

// The facade over the process-wide renderer; without one they do nothing and
// answer null or false.
zecALSound* createSound(const std::wstring& name, const std::wstring& path, bool streaming);
void destroySound(zecALSound* sound);
bool isAudioCaptureSupported();
void setSoundEffect(ALuint effect);
void attachSoundEffect(ALuint source);

}  // namespace ZE
