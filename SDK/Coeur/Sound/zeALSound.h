#pragma once
// One OpenAL source with its buffers: a WAV or Ogg Vorbis file played from one
// static buffer or streamed through a fixed queue of four buffers that the
// renderer thread refills, a sound stream decoded elsewhere streamed the same
// way, or the default capture device played back live through the same four
// buffers.

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Sound/zeSound.h"
#include "Coeur/System/zeMutex.h"

namespace ZE {

class CWaves;
class zecOggVorbis;
class zecSoundStream;

class zecALSound : public zecSound {
public:
    static constexpr int kStreamBufferCount = 4;

    explicit zecALSound(const std::wstring& path = std::wstring(), const std::wstring& name = std::wstring(),
                        bool streaming = false, zecAudioListener* recordingListener = nullptr);
    ~zecALSound() override;
    zecALSound(const zecALSound&) = delete;
    zecALSound& operator=(const zecALSound&) = delete;

    bool play() override { return playFrom(-1.0f, -1.0f); }
    bool stop() override { return stopAt(-1.0f); }
    void pause() override;
    bool isPlaying() override;
    bool isPaused() override;
    std::wstring getName() const override { return m_name; }
    void setGain(float gain) override;
    float getGain() const override { return m_gain; }
    void setLoop(bool loop) override;
    bool getLoop() const override { return m_loop; }
    // Renderer thread: fades and stream refills of a playing sound.
    virtual bool update();
    std::wstring getSoundName() const { return m_name; }
    // Drops an open stream and plays the new path at the next load.
    virtual void setFileName(const std::wstring& path);

    bool load();
    bool playFrom(float start, float stopOffset);
    bool stopAt(float offset);
    float getTime();
    bool setTime(float seconds);
    bool jump(float seconds);
    void setPitch(float pitch);
    float getPitch() const { return m_pitch; }
    void setSpatialize(bool spatialize);
    bool getSpatialize() const { return m_spatialized; }
    void setPosition(float x, float y, float z);
    const double* getPosition() const { return m_position; }
    void setVelocity(float x, float y, float z);
    void setDirection(float x, float y, float z);
    void setMinGain(float gain);
    void setMaxGain(float gain);
    void setConeAngles(float inner, float outer);
    void setConeOuterGain(float gain);
    void setReferenceDistance(float distance);
    void setRolloffFactor(float factor);
    void setMaxDistance(float distance);
    void fadeIn(float duration);
    void fadeOut(float duration);
    void applyParameters();
    bool setPredefinedFx(const std::string& name);
    bool setEffectType(ALenum type);
    bool applyReverbPreset(int preset);
    void clearEffect();
    bool reload();

    // Streams the samples of the stream in place of a file.
    void setStream(std::unique_ptr<zecSoundStream> stream);

    // The default capture device (mono 16-bit 44100 Hz) in place of a file: its
    // blocks of 1024 samples fill the four buffers and go to the recording listener.
    bool openCapture();
    bool closeCapture();
    bool isCapturing() const { return m_capturing; }
    // The amplitude of each captured block is measured while metering is on.
    void setMetering(bool metering);
    bool getMetering() const { return m_metering; }
    // Of the last block measured, 0 to 1.
    float getAmplitude() const { return m_amplitude; }
    // The amplitude of 16-bit samples: their mean level above a floor of 0.1, square-rooted.
    static float measureAmplitude(const int16_t* samples, int count);

    // A loaded sound of the other mode is loaded again in the new one.
    void setStreaming(bool streaming);
    bool isStreaming() const { return m_streaming; }
    bool isLoaded() const { return m_loaded; }
    void setRecordingListener(zecAudioListener* listener);
    zecAudioListener* getRecordingListener() const { return m_recordingListener; }
    const std::wstring& getPath() const { return m_path; }
    bool isTemporaryCopy() const { return m_temporaryCopy; }
    float getEffectiveGain() const { return m_effectiveGain; }
    float getStartOffset() const { return m_startOffset; }
    ALuint getSource() const { return m_source; }
    int getBufferSize() const { return m_bufferSize; }
    ALenum getLastError() const { return m_lastError; }

    // Of the first buffer: AL_FREQUENCY, AL_BITS, AL_CHANNELS; 0 without one.
    int getBufferFrequency() const { return bufferValue(AL_FREQUENCY); }
    int getBufferBits() const { return bufferValue(AL_BITS); }
    int getBufferChannels() const { return bufferValue(AL_CHANNELS); }
    // Bytes of the static buffer; 0 for a stream.
    int getBufferDataSize() const { return m_loadedStreaming ? 0 : bufferValue(AL_SIZE); }

protected:
    zecMutex& lock() { return m_lock; }

private:
    void refreshState();
    void updateCapture();
    void captureBlock();
    void feedRecordingFromStart();
    void refreshPlayState();
    void updateGain();
    void refill();
    void fillQueue(bool forward);
    void rewindQueue();
    void rewindDecoder();
    int readStream(char* buffer, int size);
    void queueBuffer(ALuint buffer, const char* data, int bytes);
    std::vector<char>& streamData();
    void dropReaders();
    void releaseBuffers();
    int bytesPerSecond() const;
    int bufferValue(ALenum parameter) const;
    bool checkError();

    std::wstring m_name;
    std::wstring m_path;
    ALuint m_source = 0;
    ALuint m_buffers[kStreamBufferCount] = {};
    ALuint m_effect = 0;
    bool m_streaming = false;
    bool m_loadedStreaming = false;  // the mode of the buffers and readers now loaded
    bool m_loaded = false;
    int m_bufferSize = 0;
    int m_bufferCount = kStreamBufferCount;
    int m_queued = 0;
    int m_queuedBytes = 0;
    std::unique_ptr<CWaves> m_waves;
    int m_waveId = -1;
    int m_waveBytesPerSecond = 0;
    int m_waveBlockAlign = 1;
    bool m_temporaryCopy = false;
    int m_frequency = 0;
    ALenum m_format = 0;
    std::unique_ptr<zecOggVorbis> m_ogg;
    std::unique_ptr<zecSoundStream> m_soundStream;
    ALenum m_state = AL_STOPPED;
    bool m_loop = false;
    bool m_ended = false;
    float m_pitch = 1.0f;
    float m_gain = 1.0f;
    float m_effectiveGain = 1.0f;
    float m_minGain = 1.0f;
    float m_maxGain = 1.0f;
    float m_fadeInStart = 0.0f;
    float m_fadeInDuration = -1.0f;
    float m_fadeOutStart = -1.0f;
    float m_fadeOutDuration = -1.0f;
    float m_startOffset = 0.0f;
    bool m_spatialized = true;
    double m_position[3] = {};
    ALenum m_lastError = AL_NO_ERROR;
    zecMutex m_lock;
    zecAudioListener* m_recordingListener = nullptr;
    // What the queue was filled with at a start, handed to the recording listener when the stream plays.
    std::vector<char> m_startData;
    std::vector<char> m_streamData;
    ALCdevice* m_captureDevice = nullptr;
    bool m_capturing = false;
    bool m_playRequested = false;  // played and not stopped since: a stopped source then ran dry
    bool m_metering = false;
    float m_amplitude = 0.0f;
    std::vector<int16_t> m_captured;  // one block
};

}  // namespace ZE
