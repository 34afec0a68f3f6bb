#pragma once
// Audio that is delivered in timed blocks, and the recording mix of the sound
// output: every sound that has the mix as its recording listener hands over
// what it plays, the mix adds it into a ring of eight blocks of mono 16-bit
// 44100 Hz audio, and a consumer reads the finished blocks with their times.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "Coeur/Sound/zeSound.h"
#include "Coeur/System/zeMutex.h"

namespace ZE {

class zecAudioCapture {
public:
    virtual ~zecAudioCapture() = default;
    virtual bool open() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void close() = 0;
    virtual bool isStopped() const { return !m_running; }
    virtual int getBlockSize() const = 0;
    virtual bool hasBlock() = 0;
    // Copies the oldest finished block; a length other than the block size gets 0 and false.
    virtual bool readBlock(void* buffer, int* length, double* time) = 0;

    int formatTag = 0;
    int channels = 0;
    int samplesPerSecond = 0;
    int bitsPerSample = 0;
    int averageBytesPerSecond = 0;
    int blockAlign = 0;

protected:
    std::atomic<bool> m_running{false};
};

class zecAudioCaptureALOutput : public zecAudioCapture, public zecAudioListener {
public:
    static constexpr int kBlockCount = 8;

    zecAudioCaptureALOutput();

    bool open() override { return true; }
    void start() override;
    void stop() override { m_running = false; }
    void close() override;
    int getBlockSize() const override { return m_blockSize; }
    bool hasBlock() override;
    bool readBlock(void* buffer, int* length, double* time) override;

    // Blocks of the period (seconds); the ring zeroed.
    bool configure(double period);
    // Renderer thread, once per turn: finishes the block whose period has passed.
    void tick();
    bool append(const void* data, int bytes, float gain, zecSound* sound) override;
    bool mixAtNow(const void* data, int bytes, float gain, zecSound* sound) override;
    // The sound's write position is dropped (a sound that goes away).
    void forget(zecSound* sound);

private:
    struct Finished {
        int block;
        int length;
        double time;
    };
    bool accepts(zecSound* sound, int bytes, bool appending) const;
    bool mix(const void* data, int bytes, float gain, zecSound* sound, bool atNow);

    std::vector<int16_t> m_ring;
    zecMutex m_dataLock;
    int m_blockSize = 0;  // bytes
    int m_writeBlock = 0;
    std::deque<Finished> m_finished;
    zecMutex m_queueLock;
    int m_blocksFinished = 0;
    double m_startTime = 0.0;
    double m_blockStart = 0.0;  // under the data lock
    double m_period = 0.25;
    std::map<zecSound*, int> m_positions;  // bytes into the ring
};

}  // namespace ZE
