/*
 * Plays one sound through one OpenAL source, fed from a single whole buffer, from a queue that a
 * decoder refills, or from a queue that a capture device refills. load or openCapture prepares the
 * buffers, playFrom starts the source, and repeated calls of update refill what was heard and
 * apply the fades. m_streaming is the mode wanted for the next load, m_loadedStreaming the mode
 * the present buffers were loaded in. m_queuedBytes has to follow each change of the queue,
 * because getTime derives the position from it. Methods call one another while holding m_lock, so
 * the mutex must be re-entrant.
 */
#include "Coeur/Base/zeResult.h"
#include "Coeur/Sound/zeALSound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "Coeur/Sound/zeOggVorbis.h"
#include "Coeur/Sound/zeSoundEffects.h"
#include "Coeur/Sound/zeSoundStream.h"
#include "Coeur/Sound/zeWaves.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeGuid.h"
#include "Coeur/System/zeThread.h"

namespace ZE {
namespace {

constexpr int kCaptureFrequency = 44100;
// About 23 ms at 44100 Hz. A block is also exactly what one queue buffer holds during a capture.
constexpr int kCaptureBlockSamples = 1024;
// Mono 16-bit samples take two bytes each, so a block is 2048 bytes.
constexpr int kCaptureBlockBytes = 2 * kCaptureBlockSamples;
// A device that delivers no block within this time does not open.
constexpr int kCaptureStartMilliseconds = 2000;

// A file inside an archive is copied to "_kv_" and the parts of a new GUID in the temporary folder.
bool copyOutOfArchive(std::wstring& path) {
    // An ordinary path ends here with false and stays unchanged, which tells the constructor that
    // there is no temporary copy.
    if (!splitArchivePath(path, nullptr, nullptr, nullptr)) return false;
    std::string bytes;
    zesGuid guid{};
    std::wstring folder;
    if (!readPackagedFile(path, bytes, 0) || createGuid(guid) != 0 || getTempFolder(folder) != 0) return false;
    std::wstring name = folder + L"_kv_" + std::to_wstring(guid.Data1) + std::to_wstring(guid.Data2) +
                        std::to_wstring(guid.Data3);
    for (uint8_t byte : guid.Data4) name += std::to_wstring(byte);
    if (writeStringToFile(name, bytes, true) != 0) return false;
    // Replaced only after the copy has been written, so a failure at an earlier step leaves the
    // caller's path as it was.
    path = name;
    return true;
}

}  // namespace

zecALSound::zecALSound(const std::wstring& path, const std::wstring& name, bool streaming,
                       zecAudioListener* recordingListener)
    : m_name(name), m_path(path), m_streaming(streaming), m_recordingListener(recordingListener) {
    m_temporaryCopy = copyOutOfArchive(m_path);
    // OpenAL keeps an error until it is read. Reading it here discards older ones, so that
    // checkError reports on alGenSources alone.
    alGetError();
    alGenSources(1, &m_source);
    checkError();
    if (!m_path.empty() && zecOggVorbis::isOggFile(m_path)) m_ogg = std::make_unique<zecOggVorbis>();
    // A zero m_effect marks effects as unavailable, and the effect methods test for it before they
    // use the EFX entry points.
    if (!createEffect(&m_effect, AL_EFFECT_EAXREVERB)) m_effect = 0;
}

zecALSound::~zecALSound() {
    stopAt(-1.0f);
    closeCapture();
    {
        zecMutexLock guard(m_lock);
        // The order matters: OpenAL refuses to delete a buffer that a source still holds, so the
        // queue is detached and the source deleted before releaseBuffers runs.
        rewindQueue();
        alDeleteSources(1, &m_source);
        releaseBuffers();
        dropReaders();
        if (m_effect && g_efx.deleteEffects) g_efx.deleteEffects(1, &m_effect);
    }
    if (m_temporaryCopy && isFile(m_path)) deleteFileOrFolder(m_path);
}

bool zecALSound::checkError() {
    // alGetError also clears the error, so a second call right afterwards reports success;
    // m_lastError keeps the code.
    m_lastError = alGetError();
    return m_lastError == AL_NO_ERROR;
}

void zecALSound::refreshState() {
    zecMutexLock guard(m_lock);
    // A failed query leaves the variable untouched, so the sound then counts as stopped.
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    m_state = state;
}

void zecALSound::pause() {
    zecMutexLock guard(m_lock);
    // m_state is a cached copy and may be out of date, so it is read again before the decision and
    // again after the pause.
    refreshState();
    if (m_state == AL_PLAYING) {
        alSourcePause(m_source);
        refreshState();
    }
}

// A playing stream is serviced first, so that a stream seen stopped at its end is already rewound.
void zecALSound::refreshPlayState() {
    zecMutexLock guard(m_lock);
    if (m_state == AL_PLAYING && m_loaded && m_loadedStreaming) refill();
    else refreshState();
}

bool zecALSound::isPlaying() {
    zecMutexLock guard(m_lock);  // the renderer's thread refreshes the state too
    refreshPlayState();
    return m_state == AL_PLAYING;
}

bool zecALSound::isPaused() {
    zecMutexLock guard(m_lock);
    refreshPlayState();
    return m_state == AL_PAUSED;
}

// The renderer's thread reads both while it services a capture.
void zecALSound::setMetering(bool metering) {
    zecMutexLock guard(m_lock);
    m_metering = metering;
}

void zecALSound::setRecordingListener(zecAudioListener* listener) {
    zecMutexLock guard(m_lock);
    m_recordingListener = listener;
}

void zecALSound::setGain(float gain) {
    zecMutexLock guard(m_lock);
    // Sets the effective gain too, since that is the one handed to the recording listener with
    // each block. During a fade the next updateGain computes it again from m_gain.
    m_gain = m_effectiveGain = gain;
    alSourcef(m_source, AL_GAIN, gain);
}

void zecALSound::setLoop(bool loop) {
    zecMutexLock guard(m_lock);
    m_loop = loop;
    // A looping source replays its queue and never reports a buffer as processed, which would
    // starve refill. Streams therefore loop in refill, by rewinding the decoder.
    if (!m_streaming) alSourcei(m_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

bool zecALSound::update() {
    zecMutexLock guard(m_lock);
    if (m_capturing) {
        // A capture takes this branch whatever its play state, because its blocks go to the
        // recording listener even while the source is silent.
        updateCapture();
    } else if (m_state == AL_PLAYING) {
        updateGain();
        if (m_loaded && m_loadedStreaming) refill();
    }
    return true;
}

void zecALSound::setFileName(const std::wstring& path) {
    zecMutexLock guard(m_lock);
    if (m_loaded && m_loadedStreaming) {
        stopAt(-1.0f);
        rewindQueue();
        dropReaders();
        m_loaded = false;
    }
    m_path = path;
}

void zecALSound::dropReaders() {
    // The wave has to be deleted while its CWaves object still exists, hence before the reset.
    if (m_waves && m_waveId >= 0) m_waves->deleteWave(m_waveId);
    m_waves.reset();
    m_waveId = -1;
    if (m_ogg) m_ogg->closeOgg();
    m_ogg.reset();
}

void zecALSound::releaseBuffers() {
    for (ALuint& buffer : m_buffers)
        if (buffer) alDeleteBuffers(1, &buffer), buffer = 0;
}

bool zecALSound::load() {
    zecMutexLock guard(m_lock);
    if (m_loaded) return true;
    if (m_path.empty() && !m_soundStream) return false;
    if (!m_ogg && zecOggVorbis::isOggFile(m_path)) m_ogg = std::make_unique<zecOggVorbis>();
    alGetError();
    if (m_streaming) {
        // Buffers are generated again only when their number changes between the one-buffer and
        // the queue layout; otherwise the existing names are reused.
        if (m_bufferCount != kStreamBufferCount || !m_buffers[0]) {
            releaseBuffers();
            m_bufferCount = kStreamBufferCount;
            alGenBuffers(kStreamBufferCount, m_buffers);
        }
        m_bufferSize = 0;
        if (m_soundStream) {
            // Samples are 16-bit, so a frame is two bytes per channel. At 22050 Hz mono a quarter
            // second is 22050 × 2 / 4 = 11025 bytes, and the division and multiplication by the
            // frame size cut it to 11024.
            const int frame = 2 * m_soundStream->channels();
            m_frequency = m_soundStream->frequency();
            m_format = frame == 4 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
            // A quarter second in whole frames.
            m_bufferSize = std::max(frame, m_frequency * frame / 4 / frame * frame);
            m_soundStream->seek(0.0);
        } else if (m_ogg) {
            m_ogg->openOggStream(m_path, &m_frequency, &m_bufferSize, &m_format);
        } else {
            if (!m_waves) m_waves = std::make_unique<CWaves>();
            zesWaveFormat format;
            if (m_waves->openWave(m_path, &m_waveId) == ZE_WAVE_OK &&
                m_waves->getWaveFormat(m_waveId, &format) == ZE_WAVE_OK &&
                m_waves->getWaveALFormat(m_waveId, &alGetEnumValue, &m_format) == ZE_WAVE_OK) {
                m_frequency = static_cast<int>(format.samplesPerSecond);
                m_waveBytesPerSecond = static_cast<int>(format.averageBytesPerSecond);
                m_waveBlockAlign = format.blockAlign;
                // A quarter second in whole blocks, at least one block.
                const int quarter = m_waveBytesPerSecond / 4;
                // Cuts the remainder off: with 11025 bytes and a block of 2, 11024 remain. A split
                // block would shift bytes between samples or channels from one buffer to the next.
                m_bufferSize = quarter - quarter % m_waveBlockAlign;
                if (m_bufferSize < m_waveBlockAlign) m_bufferSize = m_waveBlockAlign;
                m_waves->setWaveDataOffset(m_waveId, 0);
            } else if (m_waveId >= 0) {
                m_waves->deleteWave(m_waveId);
                m_waveId = -1;
            }
        }
        m_queued = 0;
        m_queuedBytes = 0;
        // Has to be set before fillQueue, which tests it to decide whether to keep the first data
        // for the recording listener.
        m_loadedStreaming = true;
        fillQueue(false);
    } else {
        if (m_bufferCount != 1 || !m_buffers[0]) {
            releaseBuffers();
            m_bufferCount = 1;
            alGenBuffers(1, m_buffers);
        }
        const bool loaded = m_ogg ? m_ogg->loadOggToBuffer(m_path, m_buffers[0]) : loadWaveToBuffer(m_path, m_buffers[0]);
        // m_loaded is still false at this point, so a later load or playFrom tries again.
        if (!loaded) return false;
        alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_buffers[0]));
        m_loadedStreaming = false;
    }
    m_loaded = true;
    return true;
}

// Returns the bytes delivered; callers take anything not above zero as no data. A sound stream has
// precedence over Ogg, and Ogg over wave. rewindDecoder, getTime and setTime choose in the same
// order, which they must, or position and data would come from different readers.
int zecALSound::readStream(char* buffer, int size) {
    if (size <= 0) return 0;
    if (m_soundStream) return m_soundStream->read(buffer, size);
    if (m_ogg) return m_ogg->isOpen() ? m_ogg->decodeOgg(buffer, size) : 0;
    uint32_t got = 0;
    if (!m_waves || m_waveId < 0 ||
        m_waves->readWaveData(m_waveId, buffer, static_cast<uint32_t>(size), &got) != ZE_WAVE_OK)
        return ZE::ZE_FAILED;
    return static_cast<int>(got);
}

void zecALSound::rewindDecoder() {
    if (m_soundStream) m_soundStream->seek(0.0);
    else if (m_ogg) m_ogg->seekOggRaw(0);
    else if (m_waves && m_waveId >= 0) m_waves->setWaveDataOffset(m_waveId, 0);
}

// alBufferData copies the bytes, so the caller may reuse its scratch memory at once. The two
// counters change together with the queue; getTime relies on the byte count.
void zecALSound::queueBuffer(ALuint buffer, const char* data, int bytes) {
    alBufferData(buffer, m_format, data, bytes, m_frequency);
    alSourceQueueBuffers(m_source, 1, &buffer);
    ++m_queued;
    m_queuedBytes += bytes;
}

// Expects an empty queue, since it offers each buffer from the first on. With forward set, the
// data goes to the recording listener immediately, as for a seek during playback; otherwise it is
// kept in m_startData until playFrom hands it over.
void zecALSound::fillQueue(bool forward) {
    zecMutexLock guard(m_lock);
    std::vector<char>& data = streamData();
    // Filled at a start, the queue goes to the recording listener when the stream plays.
    const bool keepStart = m_loadedStreaming && !forward && m_recordingListener;
    m_startData.clear();
    for (int i = 0; i < m_bufferCount; ++i) {
        const int got = readStream(data.data(), m_bufferSize);
        if (got <= 0) continue;  // a reader error or the end: this buffer waits
        queueBuffer(m_buffers[i], data.data(), got);
        if (keepStart) m_startData.insert(m_startData.end(), data.data(), data.data() + got);
        if (m_loadedStreaming && forward && m_recordingListener)
            m_recordingListener->append(data.data(), got, m_effectiveGain, this);
    }
    m_loaded = true;
}

// One buffer's worth, kept from refill to refill.
std::vector<char>& zecALSound::streamData() {
    m_streamData.resize(static_cast<size_t>(m_bufferSize > 0 ? m_bufferSize : 0));
    return m_streamData;
}

// Stopping comes first because OpenAL does not allow the buffer of a playing source to be changed.
// Setting AL_BUFFER to 0 then detaches the whole queue at once. The decoder is not moved; callers
// that want the beginning also call rewindDecoder.
void zecALSound::rewindQueue() {
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    m_queued = 0;
    m_queuedBytes = 0;
}

void zecALSound::refill() {
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    std::vector<char>& data = streamData();
    for (int i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        ALint size = 0;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        // The size is asked of the buffer because the last one of a stream can be shorter than
        // m_bufferSize.
        alGetBufferi(buffer, AL_SIZE, &size);
        --m_queued;
        m_queuedBytes -= size;
        int got = readStream(data.data(), m_bufferSize);
        if (got <= 0) {
            if (!m_loop) {
                // The reader is at its end, but earlier buffers may still be sounding. The flag
                // postpones the rewind until the source has stopped.
                m_ended = true;
                continue;
            }
            // The loop point: the decoder returns to the start and the same buffer takes the first
            // data, so the queue continues without a gap.
            rewindDecoder();
            got = readStream(data.data(), m_bufferSize);
            if (got <= 0) continue;
        }
        queueBuffer(buffer, data.data(), got);
        if (m_recordingListener) m_recordingListener->append(data.data(), got, m_effectiveGain, this);
    }
    refreshState();
    if (m_state == AL_STOPPED) {
        if (m_ended) {
            // Rewinds and fills the queue again without starting it, because the state is no
            // longer playing; the next play begins at the top. setTime also clears m_ended.
            setTime(0.0f);
        } else if (m_queued > 0) {
            alSourcePlay(m_source);  // an underrun: playback goes on
            refreshState();
        }
    }
}

bool zecALSound::playFrom(float start, float stopOffset) {
    zecMutexLock guard(m_lock);
    if (!m_loaded && !load()) return false;
    refreshState();
    // Playing an already playing sound restarts it: for a stream, stopping also rewinds the
    // decoder and refills the queue.
    if (m_state == AL_PLAYING) stop();
    // Read before setTime can change the state. A sound resumed from pause must not hand its
    // starting queue to the recording listener a second time.
    const bool fromStop = m_state != AL_PAUSED;
    m_ended = false;
    if (start >= 0.0f) {
        m_startOffset = start;
        setTime(start);
    }
    (void)stopOffset;  // playback ends at the end of the data
    if (fromStop) feedRecordingFromStart();
    // Separates a capture that ran dry from one that was stopped: OpenAL reports both as
    // AL_STOPPED, and updateCapture restarts only the first.
    m_playRequested = true;
    alSourcePlay(m_source);
    updateGain();
    m_state = AL_PLAYING;
    return true;
}

bool zecALSound::stopAt(float offset) {
    // Only a negative offset stops the sound; any other returns at once and changes nothing.
    if (offset >= 0.0f) return true;
    zecMutexLock guard(m_lock);
    m_playRequested = false;
    refreshState();
    const bool wasActive = m_state == AL_PLAYING || m_state == AL_PAUSED;
    alSourceStop(m_source);
    refreshState();
    checkError();
    m_ended = false;
    // A stream that was active is rewound and filled right away, so the next start needs no
    // decoding. One that was not active keeps the queue it has.
    if (wasActive && m_loaded && m_loadedStreaming) {
        rewindQueue();
        rewindDecoder();
        fillQueue(false);
    }
    return true;
}

// The queue a stream starts with: the first buffer at the mix's present time, the rest after it.
void zecALSound::feedRecordingFromStart() {
    if (!m_loadedStreaming || !m_recordingListener || m_startData.empty() || m_bufferSize <= 0) return;
    const int total = static_cast<int>(m_startData.size());
    // Cuts the kept data into buffer-sized pieces: 100000 bytes with buffers of 44100 give pieces
    // of 44100, 44100 and 11800.
    for (int offset = 0; offset < total; offset += m_bufferSize) {
        const int bytes = std::min(m_bufferSize, total - offset);
        if (offset == 0) m_recordingListener->mixAtNow(m_startData.data(), bytes, m_effectiveGain, this);
        else m_recordingListener->append(m_startData.data() + offset, bytes, m_effectiveGain, this);
    }
    m_startData.clear();
}

void zecALSound::setStream(std::unique_ptr<zecSoundStream> stream) {
    zecMutexLock guard(m_lock);
    // Has to come before dropReaders, as stopping an active stream rewinds and reads the old
    // decoder once more.
    stopAt(-1.0f);
    rewindQueue();
    dropReaders();
    m_loaded = false;
    m_path.clear();
    // A sound stream is read piece by piece in load's streaming branch only, so the mode is forced
    // here.
    m_streaming = true;
    m_soundStream = std::move(stream);
}

bool zecALSound::openCapture() {
    if (!isAudioCaptureSupported()) return false;
    alGetError();
    zecMutexLock guard(m_lock);
    if (m_captureDevice) return true;
    rewindQueue();
    dropReaders();
    m_loaded = false;
    m_capturing = true;
    m_streaming = m_loadedStreaming = false;
    const ALCchar* name = alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
    const std::string deviceName = name ? name : "";
    // The device's own store has room for twice the whole queue, which gives updateCapture time
    // before samples are lost.
    m_captureDevice = alcCaptureOpenDevice(name, kCaptureFrequency, AL_FORMAT_MONO16,
                                           kStreamBufferCount * kCaptureBlockSamples * 2);
    if (!m_captureDevice) {
        ZE_LOG_WARNING("Default audio capture device %s cannot be opened", deviceName.c_str());
        m_capturing = false;
        return false;
    }
    alcCaptureStart(m_captureDevice);
    if (m_bufferCount != kStreamBufferCount || !m_buffers[0]) {
        releaseBuffers();
        m_bufferCount = kStreamBufferCount;
        alGenBuffers(kStreamBufferCount, m_buffers);
    }
    m_format = AL_FORMAT_MONO16;
    m_frequency = kCaptureFrequency;
    m_bufferSize = kCaptureBlockBytes;
    // Gives the block its full size in advance, because alcCaptureSamples writes through the bare
    // pointer and does not grow it.
    m_captured.assign(kCaptureBlockSamples, 0);
    for (ALuint buffer : m_buffers) {
        // A device that never delivers would hold the caller forever: it is closed instead.
        ALCint available = 0;
        // The wait is counted afresh for each buffer, in steps of 10 ms, and ends as soon as a
        // full block is available. The lock is held throughout.
        for (int waited = 0;; waited += 10) {
            alcGetIntegerv(m_captureDevice, ALC_CAPTURE_SAMPLES, 1, &available);
            if (available >= kCaptureBlockSamples) break;
            if (waited >= kCaptureStartMilliseconds) {
                ZE_LOG_WARNING("Default audio capture device %s cannot be opened", deviceName.c_str());
                rewindQueue();
                alcCaptureStop(m_captureDevice);
                alcCaptureCloseDevice(m_captureDevice);
                m_captureDevice = nullptr;
                m_capturing = false;
                return false;
            }
            sleepMilliseconds(10);
        }
        alcCaptureSamples(m_captureDevice, m_captured.data(), kCaptureBlockSamples);
        sleepMilliseconds(5);
        queueBuffer(buffer, reinterpret_cast<const char*>(m_captured.data()), kCaptureBlockBytes);
    }
    m_loaded = true;
    return checkError();
}

bool zecALSound::closeCapture() {
    {
        zecMutexLock guard(m_lock);
        // Without an open device there is nothing to close and the answer is false; the destructor
        // calls this for sounds that never captured.
        if (!m_captureDevice) return false;
        alGetError();
        alcCaptureStop(m_captureDevice);
    }
    yieldThread();
    zecMutexLock guard(m_lock);
    alcCaptureCloseDevice(m_captureDevice);
    m_captureDevice = nullptr;
    m_capturing = false;
    // Without its device the source has nothing left to play.
    m_playRequested = false;
    // Drops the captured blocks still queued. With m_loaded cleared as well, the next playFrom has
    // to load the sound's own data before it can start.
    rewindQueue();
    m_loaded = false;
    refreshState();
    return checkError();
}

float zecALSound::measureAmplitude(const int16_t* samples, int count) {
    if (count <= 0) return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += std::abs(static_cast<int>(samples[i])) / 32768.0;
    const double mean = sum / count;
    return mean < 0.1 ? 0.0f : static_cast<float>(std::sqrt((mean - 0.1) * 1.1111111));
}

void zecALSound::captureBlock() {
    alcCaptureSamples(m_captureDevice, m_captured.data(), kCaptureBlockSamples);
    if (m_metering) m_amplitude = measureAmplitude(m_captured.data(), kCaptureBlockSamples);
}

// Renderer thread, under the lock: the device's blocks refill the played buffers, or, while the
// source does not play, one block a turn goes to the recording listener alone.
void zecALSound::updateCapture() {
    if (!m_captureDevice) return;
    ALCint available = 0;
    alcGetIntegerv(m_captureDevice, ALC_CAPTURE_SAMPLES, 1, &available);
    // alcCaptureSamples fails when asked for more than is available, so anything less than a block
    // waits for a later turn.
    if (available < kCaptureBlockSamples) return;
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // A source that played its queue dry while it should play is an underrun: it plays on.
    const bool underrun = state == AL_STOPPED && m_playRequested;
    const char* block = reinterpret_cast<const char*>(m_captured.data());
    if (state != AL_PLAYING && !underrun) {
        captureBlock();
        if (m_recordingListener) m_recordingListener->append(block, kCaptureBlockBytes, m_effectiveGain, this);
        return;
    }
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    // Limited by both sides: with 3 played buffers and 2500 samples available, 2500 / 1024 = 2
    // buffers are exchanged and the third stays for the next turn.
    const int count = std::min<int>(processed, available / kCaptureBlockSamples);
    for (int i = 0; i < count; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        --m_queued;
        m_queuedBytes -= kCaptureBlockBytes;
        captureBlock();
        queueBuffer(buffer, block, kCaptureBlockBytes);
        if (m_recordingListener) m_recordingListener->append(block, kCaptureBlockBytes, m_effectiveGain, this);
    }
    // With no new block the source would only stop again at once, so the restart waits for a turn
    // that queued something.
    if (underrun && count > 0) alSourcePlay(m_source);
}

// Both decoded kinds deliver 16-bit samples, hence the factor 2: 44100 Hz stereo makes 176400. A
// wave file uses the rate from its own header. An Ogg reader that reports no channels counts as
// mono, which keeps the result from becoming zero.
int zecALSound::bytesPerSecond() const {
    if (m_soundStream) return m_soundStream->frequency() * 2 * m_soundStream->channels();
    if (!m_ogg) return m_waveBytesPerSecond;
    return m_frequency * 2 * (m_ogg->channels() > 0 ? m_ogg->channels() : 1);
}

float zecALSound::getTime() {
    zecMutexLock guard(m_lock);
    if (!m_loadedStreaming) {
        float seconds = 0.0f;
        alGetSourcef(m_source, AL_SEC_OFFSET, &seconds);
        return seconds;
    }
    // The decoder's position less what is queued and not yet heard.
    const int rate = bytesPerSecond();
    if (rate <= 0) return 0.0f;
    ALint heard = 0;
    alGetSourcei(m_source, AL_BYTE_OFFSET, &heard);
    double decoded = 0.0;
    if (m_soundStream) decoded = m_soundStream->tell();
    else if (m_ogg) decoded = m_ogg->tellOggTime();
    else if (m_waves && m_waveId >= 0) {
        uint32_t offset = 0;
        m_waves->getWaveDataOffset(m_waveId, &offset);
        decoded = static_cast<double>(offset) / rate;
    }
    // The byte offset counts from the start of the queue, as m_queuedBytes does. At 176400 bytes a
    // second, with 1.0 s decoded, 176400 bytes queued and 44100 of them heard, 132300 / 176400 =
    // 0.75 s are still to come, so the position is 0.25 s.
    const double seconds = decoded - static_cast<double>(m_queuedBytes - heard) / rate;
    // A decoder just rewound for a loop can stand before the data still queued; the negative
    // difference is reported as 0.
    return seconds > 0.0 ? static_cast<float>(seconds) : 0.0f;
}

bool zecALSound::setTime(float seconds) {
    zecMutexLock guard(m_lock);
    alGetError();
    if (!m_loadedStreaming) {
        alSourcef(m_source, AL_SEC_OFFSET, seconds);
        return checkError();
    }
    refreshState();
    // Must be noted before rewindQueue, which stops the source; it decides whether playback goes
    // on after the seek.
    const bool played = m_state == AL_PLAYING;
    // Tested before the queue is emptied, so a stream without a reader keeps what it has.
    if (!m_soundStream && !m_ogg && (!m_waves || m_waveId < 0)) return false;
    rewindQueue();
    bool sought = true;
    if (m_soundStream) {
        sought = m_soundStream->seek(seconds < 0.0f ? 0.0 : seconds);
    } else if (m_ogg) {
        sought = m_ogg->seekOggTime(seconds < 0.0f ? 0.0 : seconds);
    } else {
        // Whole blocks, so that channels stay in place.
        uint32_t offset = seconds > 0.0f ? static_cast<uint32_t>(seconds * m_waveBytesPerSecond) : 0;
        // With blocks of 4 bytes, an offset of 1002 becomes 1000.
        offset -= offset % static_cast<uint32_t>(m_waveBlockAlign);
        m_waves->setWaveDataOffset(m_waveId, offset);
    }
    // A refused seek goes on from where the decoder stands.
    m_ended = false;
    // While playing, the new data goes straight to the recording listener; otherwise it is kept
    // for the next playFrom.
    fillQueue(played);
    if (played) alSourcePlay(m_source);
    refreshState();
    return checkError() && sought;
}

bool zecALSound::jump(float seconds) {
    zecMutexLock guard(m_lock);
    alGetError();
    if (!m_loadedStreaming) {
        float now = 0.0f;
        alGetSourcef(m_source, AL_SEC_OFFSET, &now);
        const float target = now + seconds;
        alSourcef(m_source, AL_SEC_OFFSET, target < 0.0f ? 0.0f : target);
        return checkError();
    }
    // Streams need no clamp here, since setTime treats a negative target as the start.
    return setTime(getTime() + seconds);
}

void zecALSound::setPitch(float pitch) {
    zecMutexLock guard(m_lock);
    m_pitch = pitch;
    alSourcef(m_source, AL_PITCH, pitch);
}

void zecALSound::setSpatialize(bool spatialize) {
    zecMutexLock guard(m_lock);
    if (spatialize) {
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_FALSE);
        m_spatialized = true;
    } else {
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
        // setPosition ignores calls on a sound that is not spatialised, so the flag is raised for
        // this one call. A source relative to the listener at 0, 0, 0 then sits at the listener
        // itself.
        m_spatialized = true;
        setPosition(0.0f, 0.0f, 0.0f);
        m_spatialized = false;
    }
}

void zecALSound::setPosition(float x, float y, float z) {
    zecMutexLock guard(m_lock);
    if (!m_spatialized) return;
    m_position[0] = x, m_position[1] = y, m_position[2] = z;
    alSource3f(m_source, AL_POSITION, x, y, z);
}

void zecALSound::setVelocity(float x, float y, float z) { alSource3f(m_source, AL_VELOCITY, x, y, z); }

void zecALSound::setDirection(float x, float y, float z) { alSource3f(m_source, AL_DIRECTION, x, y, z); }

void zecALSound::setMinGain(float gain) {
    // Stored as well as sent, so that applyParameters can give it to the source again.
    m_minGain = gain;
    alSourcef(m_source, AL_MIN_GAIN, gain);
}

void zecALSound::setMaxGain(float gain) {
    m_maxGain = gain;
    alSourcef(m_source, AL_MAX_GAIN, gain);
}

void zecALSound::setConeAngles(float inner, float outer) {
    alSourcef(m_source, AL_CONE_INNER_ANGLE, inner);
    alSourcef(m_source, AL_CONE_OUTER_ANGLE, outer);
}

void zecALSound::setConeOuterGain(float gain) { alSourcef(m_source, AL_CONE_OUTER_GAIN, gain); }

// A reference distance of 0 would silence a spatialised source: it stands for OpenAL's default.
void zecALSound::setReferenceDistance(float distance) {
    alSourcef(m_source, AL_REFERENCE_DISTANCE, distance > 0.0f ? distance : 1.0f);
}

void zecALSound::setRolloffFactor(float factor) { alSourcef(m_source, AL_ROLLOFF_FACTOR, factor); }

void zecALSound::setMaxDistance(float distance) { alSourcef(m_source, AL_MAX_DISTANCE, distance); }

void zecALSound::fadeIn(float duration) {
    zecMutexLock guard(m_lock);
    // Fades are measured in the sound's own playing time, so they stand still during a pause.
    m_fadeInStart = getTime();
    m_fadeInDuration = duration;
}

void zecALSound::fadeOut(float duration) {
    zecMutexLock guard(m_lock);
    m_fadeOutStart = getTime();
    m_fadeOutDuration = duration;
}

// Computes the gain from m_gain each time, so fades do not accumulate. A fade-out overrides a
// fade-in that overlaps it, and after its end the gain stays 0 while the source plays on. With a
// gain of 0.8 and a fade-out from 10 s over 2 s, t = 10.5 gives 0.8 × (1 − 0.25) = 0.6.
void zecALSound::updateGain() {
    const float t = getTime();
    float gain = m_gain;
    if (m_fadeInDuration > 0.0f && t > m_fadeInStart && t < m_fadeInStart + m_fadeInDuration)
        gain = m_gain * (t - m_fadeInStart) / m_fadeInDuration;
    if (m_fadeOutStart >= 0.0f && m_fadeOutDuration > 0.0f && t > m_fadeOutStart)
        gain = t >= m_fadeOutStart + m_fadeOutDuration ? 0.0f
                                                        : m_gain * (1.0f - (t - m_fadeOutStart) / m_fadeOutDuration);
    m_effectiveGain = gain;
    alSourcef(m_source, AL_GAIN, gain);
}

void zecALSound::applyParameters() {
    zecMutexLock guard(m_lock);
    alSourcef(m_source, AL_PITCH, m_pitch);
    // A stream is left out for the same reason as in setLoop.
    if (!m_streaming) alSourcei(m_source, AL_LOOPING, m_loop ? AL_TRUE : AL_FALSE);
    alSourcef(m_source, AL_GAIN, m_gain);
    alSourcef(m_source, AL_MIN_GAIN, m_minGain);
    alSourcef(m_source, AL_MAX_GAIN, m_maxGain);
}

bool zecALSound::setPredefinedFx(const std::string& name) {
    // The text before the first underscore names the effect type; without an underscore find
    // returns npos and the whole name is used.
    const int type = effectTypeNames.indexOf(name.substr(0, name.find('_')));
    if (type < 0 || type >= kEffectTypeCount) return false;
    const bool applied = setEffectType(kEffectTypes[type]);
    // Only reverb has presets, and these are looked up by the full name. The type is set first
    // because the reverb properties are valid only on an effect of that type.
    if (type != kReverbEffectIndex) return applied;
    const int preset = reverbPresetNames.indexOf(name);
    if (preset < 0 || preset >= kReverbPresetCount) return false;
    return applyReverbPreset(preset);
}

bool zecALSound::setEffectType(ALenum type) {
    if (!m_effect) return true;  // no EFX: effects have no audible result
    alGetError();
    g_efx.effecti(m_effect, AL_EFFECT_TYPE, type);
    if (!checkError()) return false;
    setSoundEffect(m_effect);
    attachSoundEffect(m_source);
    return true;
}

bool zecALSound::applyReverbPreset(int preset) {
    // Without an effect object this reports success, as setEffectType does; with one, an index
    // outside the table gives false.
    if (!m_effect || preset < 0 || preset >= kReverbPresetCount) return m_effect == 0;
    EFXEAXREVERBPROPERTIES efx{};
    convertEaxReverb(&kReverbPresets[preset], &efx);
    if (!setEaxReverbProperties(&efx, m_effect)) std::fputs("Failed to set Reverb Parameters\n", stdout);
    setSoundEffect(m_effect);
    attachSoundEffect(m_source);
    return true;
}

void zecALSound::clearEffect() {
    if (m_effect) g_efx.effecti(m_effect, AL_EFFECT_TYPE, AL_EFFECT_NULL);
    // Disconnects auxiliary send 0 of the source, so the dry signal alone remains.
    alSource3i(m_source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
}

bool zecALSound::reload() {
    zecMutexLock guard(m_lock);
    const bool played = isPlaying();
    if (played) stop();
    // Detaches the old buffers before load fills or replaces them. dropReaders then makes load
    // open the file anew instead of continuing with an old decoder.
    rewindQueue();
    dropReaders();
    m_loaded = false;
    const bool loaded = load();
    if (loaded && played) play();
    return loaded;
}

void zecALSound::setStreaming(bool streaming) {
    zecMutexLock guard(m_lock);
    m_streaming = streaming;
    // A capture sound plays its device in either mode.
    if (m_loaded && !m_capturing && m_loadedStreaming != streaming) reload();
}

int zecALSound::bufferValue(ALenum parameter) const {
    // Answers for the first buffer alone, and 0 before any buffer has been generated.
    if (!m_buffers[0]) return 0;
    ALint value = 0;
    alGetBufferi(m_buffers[0], parameter, &value);
    return value;
}

}  // namespace ZE
