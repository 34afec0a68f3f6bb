// The file capture of the device service against ffmpeg's own decode: pull mode
// by position (long files decoded on request, short ones at open), the end of
// the file, files inside a zip archive read through the file layer, streaming
// mode with its end and rewind, a damaged file streamed, and the files it refuses;
// save-mode recording of a streamed file read back by ffprobe, and the
// priority and processors of the streaming thread.

#include "Coeur/Video/zeVideoDeviceCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/Image/zeImage.h"
#include "Coeur/Sound/zeALSound.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoDeviceService.h"
#include "Coeur/Video/zeVideoSender.h"
#include "support/zeLogCapture.h"
#include "support/zeSoundTestSupport.h"
#include "support/zeTestSupport.h"
#include "support/zeVideoFixtures.h"

namespace ZE {
namespace {

// Takes three bytes per pixel and rows without padding, which fits the BGR24 that fileConfig asks
// for and the raw bgr24 output of ffmpeg it is compared with.
std::vector<uint8_t> pixelsOf(const zesImage& frame) {
    const uint8_t* pixels = frame.pixels();
    return std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(frame.width()) * frame.height() * 3);
}

// Keeps the number and the pixels of every frame the capture hands on.
class FrameKeeper : public zecVideoSender {
public:
    // Holds a copy of the pixels, since the capture has only a few frame buffers and a stream
    // passes through many more frames than that.
    struct Kept {
        int64_t number;
        std::vector<uint8_t> pixels;
    };
    // Frames arrive while the test is reading, so this and both readers take the lock.
    void pushFrame(zesImage* frame) override {
        std::lock_guard<std::mutex> hold(m_keptLock);
        m_kept.push_back({frame->frameNumber, pixelsOf(*frame)});
    }
    // Returns a copy, so the caller can go through the frames without holding the lock while more
    // are added.
    std::vector<Kept> kept() {
        std::lock_guard<std::mutex> hold(m_keptLock);
        return m_kept;
    }
    // Without copying the pixels: frames keep coming while they are copied.
    size_t count() {
        std::lock_guard<std::mutex> hold(m_keptLock);
        return m_kept.size();
    }

private:
    std::mutex m_keptLock;
    std::vector<Kept> m_kept;
};

class VideoFileCapture : public test::LoggedTest {
protected:
    // Runs once for the whole suite, so the tests share these files, and one that changes a file
    // has to put it back. The zip is made from inside the folder so that its entry is plain
    // "long.mp4", reachable as clips.zip/long.mp4; -0 stores it uncompressed.
    static void SetUpTestSuite() {
        folder = new test::ScopedTempDir();
        ASSERT_TRUE(test::makeTestVideo(folder->file("long.mp4"), 60));
        ASSERT_TRUE(test::makeTestVideo(folder->file("short.mp4"), 10));
        ASSERT_EQ(0, test::runCommand("cd " + test::shellQuote(folder->path()) + " && zip -q -0 clips.zip long.mp4")
                         .exitCode);
        // The index first, then the first half of the frames' data: the file opens
        // with all its frames, and the later ones do not decode.
        ASSERT_EQ(0, test::runCommand("ffmpeg -nostdin -v error -y -i " + test::shellQuote(folder->file("long.mp4")) +
                                      " -c copy -movflags +faststart " + test::shellQuote(folder->file("indexed.mp4")))
                         .exitCode);
        // The stream is copied, not encoded again, so only the layout differs from long.mp4.
        // Cutting long.mp4 itself in half gives a file that does not open at all, as the refusal
        // test shows.
        const std::string indexed = test::readWholeFile(folder->file("indexed.mp4"));
        test::writeWholeFile(folder->file("damaged.mp4"), indexed.substr(0, indexed.size() / 2));
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        test::LoggedTest::SetUp();
        initTimeBase(0.001, 0.02);
    }

    // A delay of 0 gives pull mode and 1 gives streaming. The number of buffers also matters: with
    // 12 for a file of 10 frames, the whole file is decoded at open. The path is widened byte by
    // byte, which is right for ASCII paths only.
    static zecVideoCaptureConfig fileConfig(const std::string& path, int delay, int buffers) {
        zecVideoCaptureConfig config;
        config.file = std::wstring(path.begin(), path.end());
        config.deviceNumber = -1;
        config.delay = delay;
        config.frameBuffers = buffers;
        config.pixelFormat = pixelFormatFromName("BGR24");
        return config;
    }

    static test::ScopedTempDir* folder;
    // Belongs to the fixture, so it outlives the captures that the tests create as local
    // variables.
    zecVideoDeviceService service{"/nonexistent"};
};

test::ScopedTempDir* VideoFileCapture::folder = nullptr;

TEST_F(VideoFileCapture, PullModeGivesTheFramesOfThePositionsAskedFor) {
    const std::string path = folder->file("long.mp4");
    zecVideoDeviceCapture capture(service);
    zecVideoCaptureConfig config = fileConfig(path, 0, 6);
    ASSERT_TRUE(capture.openFile(&config));
    EXPECT_TRUE(capture.isPullMode());
    EXPECT_EQ(60, capture.config().frameCount);
    EXPECT_EQ(320, capture.config().width);
    EXPECT_EQ(240, capture.config().height);
    EXPECT_FLOAT_EQ(25.0f, capture.config().rate);
    // The same position twice, then forward to the last frame, back to the first and forward
    // again. With 6 buffers for 60 frames these cannot all be in memory from the start.
    for (int position : {37, 37, 59, 0, 12}) {
        SCOPED_TRACE(position);
        zesImage* frame = capture.getFrame(position);
        ASSERT_NE(nullptr, frame);
        EXPECT_EQ(position, frame->frameNumber);
        EXPECT_EQ(3, frame->fieldKind);
        // Compared by likeness, not byte for byte, because two conversions to BGR may round
        // differently.
        EXPECT_GE(test::psnr(test::ffmpegFrame(path, position, "bgr24"), pixelsOf(*frame)), 35.0);
    }
    // Positions count from 0, so 60 is the first one past the end of a file of 60 frames.
    EXPECT_EQ(nullptr, capture.getFrame(60));
    EXPECT_EQ(nullptr, capture.getFrame(1000));
    // The rate belongs to streaming; in pull mode the call leaves an error text.
    capture.setRate(2.0);
    EXPECT_STRNE("", capture.lastError());
    capture.close();
}

TEST_F(VideoFileCapture, AShortFileIsDecodedAtOpenAndServedFromMemory) {
    const std::string path = folder->file("short.mp4");
    zecVideoDeviceCapture capture(service);
    // Twelve buffers for ten frames: enough to hold the whole file.
    zecVideoCaptureConfig config = fileConfig(path, 0, 12);
    ASSERT_TRUE(capture.openFile(&config));
    EXPECT_EQ(10, capture.config().frameCount);
    // The file is gone: the frames come from memory.
    const std::string bytes = test::readWholeFile(path);
    std::remove(path.c_str());
    for (int position : {9, 0, 4}) {
        zesImage* frame = capture.getFrame(position);
        ASSERT_NE(nullptr, frame) << position;
        // ffmpeg needs the file for its reference frame, so it is written back for that step only
        // and removed again before the next getFrame.
        test::writeWholeFile(path, bytes);
        EXPECT_GE(test::psnr(test::ffmpegFrame(path, position, "bgr24"), pixelsOf(*frame)), 35.0) << position;
        std::remove(path.c_str());
    }
    EXPECT_EQ(nullptr, capture.getFrame(10));
    // Other tests in the suite open the same short.mp4.
    test::writeWholeFile(path, bytes);
}

TEST_F(VideoFileCapture, AFileInsideAZipGivesTheSameFrames) {
    zecVideoDeviceCapture fromZip(service);
    zecVideoDeviceCapture fromDisk(service);
    zecVideoCaptureConfig zipped = fileConfig(folder->file("clips.zip/long.mp4"), 0, 4);
    zecVideoCaptureConfig plain = fileConfig(folder->file("long.mp4"), 0, 4);
    ASSERT_TRUE(fromZip.openFile(&zipped));
    ASSERT_TRUE(fromDisk.openFile(&plain));
    EXPECT_EQ(fromDisk.config().frameCount, fromZip.config().frameCount);
    for (int position : {37, 2}) {
        zesImage* a = fromZip.getFrame(position);
        zesImage* b = fromDisk.getFrame(position);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        // Exact equality is possible here because both captures use the same decoder and differ
        // only in how the bytes are read.
        EXPECT_EQ(pixelsOf(*b), pixelsOf(*a)) << position;
    }
}

TEST_F(VideoFileCapture, StreamingModeReachesTheEndAndRewindsToFrameZero) {
    zecVideoDeviceCapture capture(service);
    zecVideoCaptureConfig config = fileConfig(folder->file("short.mp4"), 1, 6);
    ASSERT_TRUE(capture.openFile(&config));
    EXPECT_FALSE(capture.isPullMode());
    capture.setRate(4.0);
    capture.start(0);
    EXPECT_FALSE(capture.isPaused());
    // The 20 seconds are only a limit for a slow machine; the wait ends as soon as the end is
    // reached.
    ASSERT_TRUE(test::waitUntil([&] { return capture.isAtEnd(); }, std::chrono::seconds(20)));
    EXPECT_EQ(9, capture.getNewestFrame()->frameNumber);
    EXPECT_GE(test::psnr(test::ffmpegFrame(folder->file("short.mp4"), 9, "bgr24"), pixelsOf(*capture.getNewestFrame())),
              35.0);
    ASSERT_TRUE(capture.rewindAtEnd());
    // While playing forward the number only rises, so a newest frame below 9 proves that the
    // rewind took effect. It has to be waited for, since rewindAtEnd returns before a new frame is
    // necessarily there.
    ASSERT_TRUE(test::waitUntil([&] { return capture.getNewestFrame()->frameNumber < 9; }, std::chrono::seconds(20)));
    const zesImage* rewound = capture.getNewestFrame();
    EXPECT_LT(rewound->frameNumber, 9);
    capture.stop();
    EXPECT_TRUE(capture.isPaused());
    capture.close();
}

// The sound track plays through the sound renderer while the capture runs, and stops with it;
// also from a file inside a zip archive.
TEST_F(VideoFileCapture, AFilesSoundTrackPlaysThroughTheSoundRendererWhileStarted) {
    // Four seconds of a 440 Hz tone in two channels: longer than the 1.5 s it is played, so the
    // tone ends because of the stop and not because the file ran out.
    ASSERT_EQ(0, test::runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                                  "sine=frequency=440:sample_rate=48000 -t 4 -c:v mpeg4 -c:a aac -ac 2 " +
                                  test::shellQuote(folder->file("tone.mp4")))
                     .exitCode);
    ASSERT_EQ(0, test::runCommand("cd " + test::shellQuote(folder->path()) + " && zip -q -0 tones.zip tone.mp4")
                     .exitCode);
    const struct {
        const char* file;
        int delay;
    } cases[] = {{"tone.mp4", 1}, {"tone.mp4", 0}, {"tones.zip/tone.mp4", 1}};
    for (const auto& c : cases) {
        const std::string path = folder->file(c.file);
        const int delay = c.delay;
        SCOPED_TRACE(std::string(c.file) + (delay ? " streaming" : " pull mode"));
        {
            // The block ends the renderer's life before the mix is analysed. Declared first, it is
            // destroyed last, after the captures that play through it.
            zecALSoundRenderer renderer;
            ASSERT_TRUE(renderer.isInitialized()) << "the wave back-end of " << test::mixPath();
            // Has to be set before openFile, which is where the sound is created: the count is
            // already 1 before start is called.
            g_soundRenderer = &renderer;
            zecVideoDeviceCapture silent(service);
            zecVideoCaptureConfig plain = fileConfig(folder->file("short.mp4"), delay, 6);
            ASSERT_TRUE(silent.openFile(&plain));
            EXPECT_EQ(0, renderer.getSoundCount()) << "a file without sound makes no sound";
            zecVideoDeviceCapture capture(service);
            zecVideoCaptureConfig config = fileConfig(path, delay, 6);
            ASSERT_TRUE(capture.openFile(&config));
            ASSERT_EQ(1, renderer.getSoundCount());
            capture.start(0);
            EXPECT_EQ(48000, renderer.getSound(0)->getBufferFrequency());
            EXPECT_EQ(2, renderer.getSound(0)->getBufferChannels());
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            capture.stop();
            // A tone that went on after the stop would last about 1.5 + 0.7 = 2.2 s and break the
            // upper limit of 1.9 s checked below.
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            capture.close();
            EXPECT_EQ(0, renderer.getSoundCount()) << "the sound goes with the file";
            // Cleared while the renderer still exists, so the global never points to a destroyed
            // object.
            g_soundRenderer = nullptr;
        }
        const auto mix = test::analyzeMix(test::mixPath());
        for (const char* channel : {"0", "1"}) {
            EXPECT_NEAR(mix.at(std::string("freq_") + channel), 440.0, 3.0);
            const double played = mix.at(std::string("end_") + channel) - mix.at(std::string("start_") + channel);
            EXPECT_GT(played, 1.2) << "the tone while the capture runs";
            EXPECT_LT(played, 1.9) << "and not after its stop";
            EXPECT_LE(mix.at(std::string("gap_") + channel), 0.005);
        }
    }
}

TEST_F(VideoFileCapture, StreamingADamagedFileDeliversOnlyDecodedFramesAndLogsEachRunOfFailuresOnce) {
    const std::string path = folder->file("damaged.mp4");
    // ffmpeg's own decode of the damaged file: the frames it gives, by the number of their time stamp.
    ASSERT_EQ(0, test::runCommand("ffmpeg -nostdin -v quiet -y -i " + test::shellQuote(path) +
                                  " -vsync passthrough -f rawvideo -pix_fmt bgr24 " +
                                  test::shellQuote(folder->file("damaged.bgr")))
                     .exitCode);
    const std::string decoded = test::readWholeFile(folder->file("damaged.bgr"));
    // Needed because ffmpeg's raw output has no gaps: after a lost frame, a frame's place in the
    // output is smaller than its number.
    std::map<int64_t, size_t> outputOf;  // frame number -> index in ffmpeg's output
    std::istringstream stamps(test::runCommand("ffprobe -v quiet -select_streams v:0 -show_entries "
                                               "frame=best_effort_timestamp_time -of csv=p=0 " +
                                               test::shellQuote(path))
                                  .output);
    for (std::string line; std::getline(stamps, line);) {
        // Time stamp times 25 frames per second, rounded: 0.48 s is frame 12. The second argument
        // is evaluated before the insertion, so the first entry gets index 0. A repeated time
        // stamp would not be inserted, and the size check below would then fail.
        if (!line.empty()) outputOf.emplace(std::llround(std::atof(line.c_str()) * 25.0), outputOf.size());
    }
    const size_t frameBytes = 320 * 240 * 3;
    ASSERT_EQ(outputOf.size(), decoded.size() / frameBytes);
    // Makes sure the damage is of the useful kind: some frames decode and a good part of the 60 do
    // not.
    ASSERT_GT(outputOf.size(), 5u);
    ASSERT_LT(outputOf.size(), 55u);

    zecVideoDeviceCapture capture(service);
    zecVideoCaptureConfig config = fileConfig(path, 1, 6);
    ASSERT_TRUE(capture.openFile(&config));
    // The index survived the cut, so the capture still counts all 60 frames, including those that
    // will fail.
    ASSERT_EQ(60, capture.config().frameCount);
    FrameKeeper keeper;
    capture.setSender(&keeper);
    capture.setRate(4.0);
    capture.start(0);
    ASSERT_TRUE(test::waitUntil([&] { return capture.isAtEnd(); }, std::chrono::seconds(60)));

    // Every frame handed on is one ffmpeg decodes, with its pixels: none has the pixels of an earlier one.
    const std::vector<FrameKeeper::Kept> kept = keeper.kept();
    ASSERT_FALSE(kept.empty());
    EXPECT_LE(kept.size(), outputOf.size());
    // Starting at -1 lets frame 0 follow without a gap, while a first frame above 0 counts as a
    // run of failures.
    int64_t previous = -1;
    int failureRuns = 0;
    for (const FrameKeeper::Kept& frame : kept) {
        SCOPED_TRACE(frame.number);
        ASSERT_GT(frame.number, previous);
        // A gap in the numbers is one run, however long: after 0, 1, 2, 5 the count is 1, for the
        // missing 3 and 4.
        failureRuns += frame.number > previous + 1;
        previous = frame.number;
        const auto output = outputOf.find(frame.number);
        ASSERT_NE(outputOf.end(), output);
        const auto first = decoded.begin() + static_cast<std::ptrdiff_t>(output->second * frameBytes);
        EXPECT_GE(test::psnr(std::vector<uint8_t>(first, first + frameBytes), frame.pixels), 35.0);
    }
    // Failures at the end of the file are followed by no frame, so the loop cannot see them; they
    // are added here when the last number is below 59.
    failureRuns += previous < 59;
    EXPECT_GT(failureRuns, 0);
    // The failed decodes after the last good frame did not replace it as the newest one.
    EXPECT_EQ(previous, capture.getNewestFrame()->frameNumber);
    EXPECT_EQ(static_cast<size_t>(failureRuns),
              log.listener.containing(ZE_LOG_ERROR, "Cannot decode the video file").size());

    // Dozens of failures with 6 holders: after a rewind the same frames are delivered again.
    ASSERT_TRUE(capture.rewindAtEnd());
    // The keeper goes on adding, so the second pass starts at index kept.size(), which is how the
    // loop below pairs the two passes.
    ASSERT_TRUE(test::waitUntil([&] { return keeper.kept().size() >= 2 * kept.size(); }, std::chrono::seconds(60)));
    capture.stop();
    // The keeper was declared after the capture and is destroyed before it, so the capture must
    // let go of it first.
    capture.setSender(nullptr);
    const std::vector<FrameKeeper::Kept> again = keeper.kept();
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].number, again[kept.size() + i].number) << i;
    // Each holder is free, ready or selected. A failed decode that did not give its holder back
    // would make the sum too small. The capture is stopped by now, so the three counts cannot
    // shift while they are read.
    EXPECT_EQ(capture.holderCount(),
              capture.freeCount() + capture.readyCount() + (capture.getSelectedFrame() ? 1 : 0));
    capture.close();
}

TEST_F(VideoFileCapture, RefusesFilesThatHoldNoReadableVideo) {
    test::ScopedTempDir files;
    const std::string bytes = test::readWholeFile(folder->file("long.mp4"));
    // Unlike damaged.mp4 this half comes from the file as first written, and it is refused at open
    // instead of failing later in the decoding.
    test::writeWholeFile(files.file("truncated.mp4"), bytes.substr(0, bytes.size() / 2));
    test::writeWholeFile(files.file("notes.txt"), "no video here\n");
    for (const std::string& path :
         {files.file("truncated.mp4"), files.file("notes.txt"), folder->file("clips.zip/missing.mp4")}) {
        // Cleared on each turn so that the error found below belongs to this path and not to an
        // earlier one.
        log.listener.clear();
        zecVideoDeviceCapture capture(service);
        zecVideoCaptureConfig config = fileConfig(path, 0, 4);
        EXPECT_FALSE(capture.openFile(&config)) << path;
        // A refused file leaves no frame buffers behind.
        EXPECT_EQ(0, capture.holderCount());
        EXPECT_FALSE(log.listener.containing(ZE_LOG_ERROR, path).empty()) << path;
    }
}

// Save mode: the frames delivered between startRecording and stopRecording,
// and only those, make an AVI file of the capture's size.
TEST_F(VideoFileCapture, SaveModeRecordsTheDeliveredFramesToAnAviFile) {
    zecVideoDeviceCapture capture(service);
    zecVideoCaptureConfig config = fileConfig(folder->file("long.mp4"), 1, 6);
    // Without this, startRecording does nothing, as the next test shows.
    config.saveMode = 1;
    ASSERT_TRUE(capture.openFile(&config));
    FrameKeeper keeper;
    capture.setSender(&keeper);
    capture.start(0);
    ASSERT_TRUE(test::waitUntil([&] { return keeper.count() >= 5; }, std::chrono::seconds(20)));
    const std::string path = folder->file("saved.avi");
    // Frames keep coming while the writer opens and closes: those delivered around each
    // call may or may not be in the file.
    const size_t beforeStart = keeper.count();
    capture.startRecording(std::wstring(path.begin(), path.end()));
    const size_t afterStart = keeper.count();
    ASSERT_TRUE(capture.isRecording()) << capture.lastError();
    ASSERT_TRUE(test::waitUntil([&] { return keeper.count() >= afterStart + 20; }, std::chrono::seconds(20)));
    const size_t beforeStop = keeper.count();
    capture.stopRecording();
    const size_t afterStop = keeper.count();
    EXPECT_FALSE(capture.isRecording());
    // Frames keep coming, unrecorded, until the capture stops.
    ASSERT_TRUE(test::waitUntil([&] { return keeper.count() >= afterStop + 3; }, std::chrono::seconds(20)));
    capture.stop();
    capture.close();

    const std::string entries = test::ffprobeEntries(path, "format=format_name:stream=codec_name,width,height");
    EXPECT_NE(std::string::npos, entries.find("format_name=avi")) << entries;
    EXPECT_NE(std::string::npos, entries.find("codec_name=mjpeg")) << entries;
    // The line break keeps width=320 from matching a longer number such as 3200.
    EXPECT_NE(std::string::npos, entries.find("width=" + std::to_string(capture.config().width) + "\n")) << entries;
    EXPECT_NE(std::string::npos, entries.find("height=" + std::to_string(capture.config().height) + "\n")) << entries;
    // A frame delivered as a call began may be recorded after it too.
    const int64_t recorded = test::ffprobeFrameCount(path);
    // With counts of 5 and 7 around the start and 27 and 28 around the stop, the file must hold at
    // least 27 - 7 - 1 = 19 frames and at most 28 - 5 + 1 = 24.
    EXPECT_GE(recorded, static_cast<int64_t>(beforeStop - afterStart) - 1);
    EXPECT_LE(recorded, static_cast<int64_t>(afterStop - beforeStart) + 1);
}

TEST_F(VideoFileCapture, StartRecordingWithoutSaveModeOrOnAFileReadOnRequestDoesNothing) {
    struct Case {
        const char* name;
        int saveMode;
        int delay;
    } cases[] = {{"plain.avi", 0, 1}, {"pulled.avi", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zecVideoDeviceCapture capture(service);
        zecVideoCaptureConfig config = fileConfig(folder->file("short.mp4"), c.delay, 6);
        config.saveMode = c.saveMode;
        ASSERT_TRUE(capture.openFile(&config));
        capture.start(0);
        const std::string path = folder->file(c.name);
        capture.startRecording(std::wstring(path.begin(), path.end()));
        EXPECT_FALSE(capture.isRecording());
        capture.stopRecording();
        EXPECT_FALSE(std::filesystem::exists(path));
        // The ignored call is not an error: the capture stays open with its buffers and stores no
        // text.
        EXPECT_GT(capture.holderCount(), 0);
        EXPECT_STREQ("", capture.lastError());
        capture.close();
    }
}

TEST_F(VideoFileCapture, AFailingStartOfTheRecordingStoresItsTextAndClosesTheCapture) {
    zecVideoDeviceCapture capture(service);
    zecVideoCaptureConfig config = fileConfig(folder->file("long.mp4"), 1, 6);
    config.saveMode = 1;
    ASSERT_TRUE(capture.openFile(&config));
    capture.start(0);
    const std::string path = folder->file("no/such/folder/saved.avi");
    capture.startRecording(std::wstring(path.begin(), path.end()));
    EXPECT_FALSE(capture.isRecording());
    // The text is still readable although the capture has closed itself, which the checks below
    // confirm by its buffers and its state.
    EXPECT_EQ("Cannot record the video to " + path, std::string(capture.lastError()));
    EXPECT_EQ(0, capture.holderCount());
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_FALSE(log.listener.containing(ZE_LOG_ERROR, path).empty());
}

// The processors allowed ("1", "1-2") and the nice value of the thread of that name.
struct ThreadPlacement {
    std::string processors;
    int nice = 0;
};

// Looks through the threads of this process and fills in the first one whose name matches; false
// means that no such thread exists. Linux keeps only 15 characters of a thread name, so a longer
// one would never match.
bool findThread(const std::string& name, ThreadPlacement& placement) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Cpus_allowed_list:", 0) == 0)
                placement.processors = line.substr(line.find_first_not_of(" \t", 18));
        }
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        // The name in the second field stands in parentheses and may itself contain blanks or
        // parentheses, so the split starts after the last one. The first field read is then number
        // 3, and the 17 reads below end at number 19.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 0; i <= 16 && fields >> field; ++i) {}
        placement.nice = std::stoi(field);  // the 19th field
        return true;
    }
    return false;
}

// Lowering a priority needs no right, so the levels below normal are checked.
TEST_F(VideoFileCapture, TheStreamingThreadTakesTheConfiguredPriorityAndProcessorsOnEachStart) {
    // The cases use processors 1 and 2, counted from 0, so at least three must exist.
    if (std::thread::hardware_concurrency() < 3) GTEST_SKIP() << "fewer than three processors";
    struct Case {
        int priority;
        int cpu;
        int mask;
        const char* processors;
        int nice;
    } cases[] = {
        {-3, 1, 0, "1", 19},
        {-1, 2, 0, "2", 5},
        {-2, 0, 6, "1-2", 10},  // a mask replaces the processor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processors);
        zecVideoDeviceCapture capture(service);
        zecVideoCaptureConfig config = fileConfig(folder->file("long.mp4"), 1, 6);
        config.priority = c.priority;
        config.cpu = c.cpu;
        config.affinityMask = c.mask;
        ASSERT_TRUE(capture.openFile(&config));
        FrameKeeper keeper;
        capture.setSender(&keeper);
        // The second turn checks that a restart applies the settings again and not only the first
        // start.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first start" : "restart");
            const size_t seen = keeper.kept().size();
            capture.start(-1);
            // A new frame shows that the thread is up and working before its entry under /proc is
            // read. The count is compared with `seen` because the keeper still holds the frames of
            // the first run.
            ASSERT_TRUE(test::waitUntil([&] { return keeper.kept().size() > seen; }, std::chrono::seconds(20)));
            ThreadPlacement placement;
            ASSERT_TRUE(findThread("zeVideoFile", placement));
            EXPECT_EQ(c.processors, placement.processors);
            EXPECT_EQ(c.nice, placement.nice);
            capture.stop();
        }
        capture.close();
    }
}

}  // namespace
}  // namespace ZE
