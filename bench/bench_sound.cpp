// The mix of 32 playing sources (16 static WAV sounds and 16 streamed Ogg
// Vorbis sounds, all looped) through our sound sources, serviced each 10 ms of
// mix as the renderer's thread services them, beside the same sources played
// by direct OpenAL and vorbisfile calls. Both render on one OpenAL Soft
// loopback device in this process, as fast as it mixes; each repetition mixes
// 10 s of audio, and the CPU time per second of audio is the counter
// cpu_ms_per_audio_s. The program prints the ratio of the two times.

#include <AL/al.h>
#include <vorbis/vorbisfile.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Sound/zeALSound.h"
#include "benchMedianReporter.h"
#include "support/zeSoundTestSupport.h"
#include "support/zeTestSupport.h"

namespace {

constexpr int kEach = 16;  // sources of each kind
constexpr int kRate = 44100;
constexpr int kTurnFrames = 441;  // 10 ms
constexpr int kAudioSeconds = 10;
constexpr int kTurns = kAudioSeconds * kRate / kTurnFrames;

const std::string& wavPath() {
    static const std::string path = ZE::test::soxFixture("bench.wav", "-r 44100 -c 1 -b 16", "synth 1 sine 440 vol 0.05");
    return path;
}

const std::string& oggPath() {
    static const std::string path = ZE::test::soxFixture("bench.ogg", "-r 44100 -c 1", "synth 10 sine 660 vol 0.05");
    return path;
}

std::wstring wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

void BM_SoundSources(benchmark::State& state) {
    std::vector<int16_t> mix(2 * kTurnFrames);
    for (auto _ : state) {
        state.PauseTiming();
        ZE::test::LoopbackDevice device(kRate);
        std::vector<std::unique_ptr<ZE::zecALSound>> sounds;
        for (int i = 0; i < 2 * kEach; ++i) {
            const bool streamed = i >= kEach;
            sounds.push_back(std::make_unique<ZE::zecALSound>(wide(streamed ? oggPath() : wavPath()), L"bench", streamed));
            sounds.back()->setLoop(true);
            sounds.back()->play();
        }
        const double start = processSeconds();
        state.ResumeTiming();
        for (int turn = 0; turn < kTurns; ++turn) {
            device.render(mix.data(), kTurnFrames);
            for (auto& sound : sounds) sound->update();
        }
        state.PauseTiming();
        state.counters["cpu_ms_per_audio_s"] = (processSeconds() - start) * 1000.0 / kAudioSeconds;
        sounds.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SoundSources)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// One streamed source: four quarter-second buffers refilled from its own vorbisfile decoder.
class DirectStream {
public:
    explicit DirectStream(const std::string& path) {
        ov_fopen(path.c_str(), &m_file);
        alGenSources(1, &m_source);
        alGenBuffers(4, m_buffers);
        for (ALuint buffer : m_buffers) fill(buffer);
        alSourceQueueBuffers(m_source, 4, m_buffers);
        alSourcePlay(m_source);
    }
    ~DirectStream() {
        alSourceStop(m_source);
        alDeleteSources(1, &m_source);
        alDeleteBuffers(4, m_buffers);
        ov_clear(&m_file);
    }
    DirectStream(const DirectStream&) = delete;
    DirectStream& operator=(const DirectStream&) = delete;

    void service() {
        ALint processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m_source, 1, &buffer);
            fill(buffer);
            alSourceQueueBuffers(m_source, 1, &buffer);
        }
    }

private:
    // A quarter second, from the start again at the end (looped).
    void fill(ALuint buffer) {
        int got = 0;
        while (got < static_cast<int>(sizeof m_data)) {
            int section = 0;
            const long read = ov_read(&m_file, m_data + got, static_cast<int>(sizeof m_data) - got, 0, 2, 1, &section);
            if (read <= 0) {
                ov_raw_seek(&m_file, 0);
                continue;
            }
            got += static_cast<int>(read);
        }
        alBufferData(buffer, AL_FORMAT_MONO16, m_data, got, kRate);
    }

    OggVorbis_File m_file{};
    ALuint m_source = 0;
    ALuint m_buffers[4] = {};
    char m_data[kRate / 2] = {};  // a quarter second of mono 16-bit samples
};

void BM_DirectOpenAL(benchmark::State& state) {
    std::vector<int16_t> mix(2 * kTurnFrames);
    const std::string wav = ZE::test::readWholeFile(wavPath());
    for (auto _ : state) {
        state.PauseTiming();
        ZE::test::LoopbackDevice device(kRate);
        ALuint tone = 0;
        alGenBuffers(1, &tone);
        const size_t data = wav.find("data") + 8;  // sox's header, then the samples
        alBufferData(tone, AL_FORMAT_MONO16, wav.data() + data, static_cast<ALsizei>(wav.size() - data), kRate);
        ALuint still[kEach] = {};
        alGenSources(kEach, still);
        for (ALuint source : still) {
            alSourcei(source, AL_BUFFER, static_cast<ALint>(tone));
            alSourcei(source, AL_LOOPING, AL_TRUE);
            alSourcePlay(source);
        }
        std::vector<std::unique_ptr<DirectStream>> streams;
        for (int i = 0; i < kEach; ++i) streams.push_back(std::make_unique<DirectStream>(oggPath()));
        const double start = processSeconds();
        state.ResumeTiming();
        for (int turn = 0; turn < kTurns; ++turn) {
            device.render(mix.data(), kTurnFrames);
            for (auto& stream : streams) stream->service();
        }
        state.PauseTiming();
        state.counters["cpu_ms_per_audio_s"] = (processSeconds() - start) * 1000.0 / kAudioSeconds;
        streams.clear();
        alSourceStopv(kEach, still);
        alDeleteSources(kEach, still);
        alDeleteBuffers(1, &tone);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DirectOpenAL)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    MedianReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("BM_SoundSources", "BM_DirectOpenAL");
    return 0;
}
