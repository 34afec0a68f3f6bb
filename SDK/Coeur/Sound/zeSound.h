#pragma once
// The sound interfaces: one playing source, and the receiver of the data a
// source plays (the recording mix).

#include <string>

namespace ZE {

class zecSound {
public:
    virtual ~zecSound() = default;
    virtual bool play() = 0;
    virtual bool stop() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() = 0;
    virtual bool isPaused() = 0;
    virtual std::wstring getName() const = 0;
    virtual void setGain(float gain) = 0;
    virtual float getGain() const = 0;
    virtual void setLoop(bool loop) = 0;
    virtual bool getLoop() const = 0;
};

class zecAudioListener {
public:
    virtual ~zecAudioListener() = default;
    // Mixes the data at the sound's own write position.
    virtual bool append(const void* data, int bytes, float gain, zecSound* sound) = 0;
    // Mixes the data at the position of the present time.
    virtual bool mixAtNow(const void* data, int bytes, float gain, zecSound* sound) = 0;
};

}  // namespace ZE
