/*
 * Mixes the samples of playing sounds into a shared ring and hands the ring out again block by
 * block as the clock finishes them. configure must size the ring first: until then the block size
 * is 0, tick returns at once and accepts refuses the data. append and mixAtNow both go through
 * accepts before mix writes. The ring is changed under the data lock and the finished queue under
 * its own, and no method here holds both at once.
 */
#include "Coeur/Sound/zeAudioCapture.h"

#include <algorithm>
#include <cstring>

#include "Coeur/Sound/zeALSound.h"
#include "Coeur/System/zeTimeBase.h"

namespace ZE {
namespace {

// Loud sounds can add up to more than 16 bits: 30000 + 10000 is held at 32767 instead of wrapping
// to a negative value.
int16_t clampSample(int value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }

}  // namespace

zecAudioCaptureALOutput::zecAudioCaptureALOutput() {
    formatTag = 1;
    channels = 1;
    samplesPerSecond = 44100;
    bitsPerSample = 16;
    averageBytesPerSecond = 88200;
    blockAlign = 2;
}

bool zecAudioCaptureALOutput::configure(double period) {
    zecMutexLock guard(m_dataLock);
    m_period = period;
    // A period of 0.25 s gives 0.25 * 2 * 44100 = 22050 bytes. The next line cuts an odd byte so
    // that a block holds whole samples; the ring then has 8 * 22050 / 2 = 88200 samples.
    m_blockSize = static_cast<int>(period * blockAlign * samplesPerSecond);
    m_blockSize -= m_blockSize % blockAlign;
    m_ring.assign(static_cast<size_t>(kBlockCount) * m_blockSize / 2, 0);
    m_writeBlock = 0;
    return true;
}

void zecAudioCaptureALOutput::start() {
    {
        zecMutexLock guard(m_dataLock);
        m_startTime = m_blockStart = secondsSinceInit();
        m_blocksFinished = 0;
    }
    // Raised after the clock is set, because tick would otherwise measure the period from an old
    // block start.
    m_running = true;
}

void zecAudioCaptureALOutput::close() {
    m_running = false;
    zecMutexLock guard(m_dataLock);
    m_ring.clear();
    m_ring.shrink_to_fit();
}

bool zecAudioCaptureALOutput::hasBlock() {
    zecMutexLock guard(m_queueLock);
    return !m_finished.empty();
}

bool zecAudioCaptureALOutput::readBlock(void* buffer, int* length, double* time) {
    Finished record{};
    {
        zecMutexLock guard(m_queueLock);
        if (m_finished.empty()) return false;
        record = m_finished.front();
        m_finished.pop_front();
    }
    // The record has already left the queue, so a call refused here still uses up its block.
    if (!length || !buffer || *length != record.length) {
        if (length) *length = 0;
        return false;
    }
    if (time) *time = record.time;
    zecMutexLock guard(m_dataLock);
    if (m_ring.empty()) return false;
    int16_t* block = m_ring.data() + static_cast<size_t>(record.block) * m_blockSize / 2;
    std::memcpy(buffer, block, static_cast<size_t>(record.length));
    // mix adds to what the ring holds, so a block must be silent again before the writers come
    // round to it.
    std::memset(block, 0, static_cast<size_t>(record.length));
    return true;
}

void zecAudioCaptureALOutput::tick() {
    if (!m_running || m_blockSize <= 0) return;
    Finished record{};
    {
        zecMutexLock guard(m_dataLock);
        if (secondsSinceInit() - m_blockStart < m_period) return;
        // Times count from start: with 0.25 s blocks the records carry 0, 0.25, 0.5 and so on.
        record = Finished{m_writeBlock, m_blockSize, m_period * m_blocksFinished};
        ++m_blocksFinished;
        m_writeBlock = (m_writeBlock + 1) % kBlockCount;
        // Computed from the start time and not from the present, so late ticks do not add up to a
        // drift. One call finishes at most one block; after a long delay the next calls catch up.
        m_blockStart = m_startTime + m_blocksFinished * m_period;
    }
    zecMutexLock guard(m_queueLock);
    // The ring has eight blocks, so a ninth unread record pushes out the oldest.
    m_finished.push_back(record);
    while (m_finished.size() > static_cast<size_t>(kBlockCount)) m_finished.pop_front();
}

// mix depends on these tests: it casts the sound unchecked and converts neither rate nor channels.
// Appended data may span seven blocks, data mixed at the present time only one.
bool zecAudioCaptureALOutput::accepts(zecSound* sound, int bytes, bool appending) const {
    auto* source = dynamic_cast<zecALSound*>(sound);
    if (!source || !m_running || bytes <= 0) return false;
    if (source->getBufferFrequency() != samplesPerSecond || source->getBufferChannels() != channels) return false;
    if (appending) return (source->isStreaming() || source->isCapturing()) && bytes <= (kBlockCount - 1) * m_blockSize;
    return source->isStreaming() && bytes <= m_blockSize;
}

bool zecAudioCaptureALOutput::append(const void* data, int bytes, float gain, zecSound* sound) {
    if (!accepts(sound, bytes, true)) return false;
    return mix(data, bytes, gain, sound, false);
}

bool zecAudioCaptureALOutput::mixAtNow(const void* data, int bytes, float gain, zecSound* sound) {
    if (!accepts(sound, bytes, false)) return false;
    return mix(data, bytes, gain, sound, true);
}

bool zecAudioCaptureALOutput::mix(const void* data, int bytes, float gain, zecSound* sound, bool atNow) {
    const int bits = static_cast<zecALSound*>(sound)->getBufferBits();
    zecMutexLock guard(m_dataLock);
    if (m_ring.empty()) return true;  // closed: nothing is mixed
    const int ringBytes = static_cast<int>(m_ring.size() * 2);
    int position = 0;
    // Appended pieces continue where the sound's last piece ended, so they join without gaps or
    // overlaps whatever the call times.
    auto kept = m_positions.find(sound);
    if (!atNow && kept != m_positions.end()) {
        position = kept->second;
    } else {
        // With 22050-byte blocks, 0.125 s into block 2, b is 11025; the odd byte is rounded up to
        // 11026 to stay on a sample, and the position is 11026 + 2 * 22050 = 55126.
        const int b = static_cast<int>(averageBytesPerSecond * (secondsSinceInit() - m_blockStart));
        position = ((b % 2) + b) % m_blockSize + m_writeBlock * m_blockSize;
    }
    int sample = position / 2;
    const int ringSamples = static_cast<int>(m_ring.size());
    if (bits == 8) {
        // Unsigned samples centred on 128: silence adds nothing.
        const auto* in = static_cast<const uint8_t*>(data);
        for (int i = 0; i < bytes; ++i, sample = (sample + 1) % ringSamples)
            m_ring[sample] = clampSample(m_ring[sample] + static_cast<int>((in[i] - 128) * 256 * gain));
        // Each 8-bit input byte fills one 16-bit ring sample, so 100 bytes move the position by
        // 200.
        position = (position + 2 * bytes) % ringBytes;
    } else {
        const auto* in = static_cast<const int16_t*>(data);
        for (int i = 0; i < bytes / 2; ++i, sample = (sample + 1) % ringSamples)
            m_ring[sample] = clampSample(m_ring[sample] + static_cast<int>(in[i] * gain));
        position = (position + bytes) % ringBytes;
    }
    m_positions[sound] = position;
    return true;
}

// Positions are keyed by address: a new sound at the same address would otherwise go on from the
// old one's place.
void zecAudioCaptureALOutput::forget(zecSound* sound) {
    zecMutexLock guard(m_dataLock);
    m_positions.erase(sound);
}

}  // namespace ZE
