// The WMV service and sender: a two-second recording read back by ffprobe and
// ffmpeg, frames ignored while stopped, a writer thread still writing after
// close (and after the sender) that finishes the file, the profile names and
// profile files, and the failures that the open throws.

#include "Coeur/Video/zeVideoSenderWMV.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Sound/zeALSound.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoSenderConfig.h"
#include "support/zeLogCapture.h"
#include "support/zeSoundTestSupport.h"
#include "support/zeTestSupport.h"
#include "support/zeVideoFixtures.h"

namespace ZE {
namespace {

// The fixture gives its tests a log to search, a temporary folder for recordings and a running
// time base. The base must be up before frames are stamped, since their times come from
// currentTick and secondsToTicks.
class VideoSenderWMV : public test::LoggedTest {
protected:
    void SetUp() override {
        test::LoggedTest::SetUp();
        initTimeBase(0.001, 0.02);
    }
    static void setUp(zecVideoSenderConfig& config, const std::string& path) {
        config.width = 320;
        config.height = 240;
        config.rate = 25.0f;
        config.pixelFormat = pixelFormatFromName("BGR24");
        // The copy turns one byte into one wide character, which is exact for plain ASCII paths
        // only; the profile tests use utf8ToWide instead.
        config.file = std::wstring(path.begin(), path.end());
    }
    // A BGR24 frame of one colour, of the given size, stamped at a time in ticks.
    static zesImage colouredFrame(int width, int height, cv::Scalar bgr, int64_t time) {
        zesImage frame;
        // The matrix must exist before setTo, which fills the pixels it finds and allocates none.
        frame.create(width, height, 3);
        frame.image.setTo(bgr);
        frame.format = pixelFormatFromName("BGR24");
        frame.time = time;
        return frame;
    }

    test::ScopedTempDir folder;
};

TEST_F(VideoSenderWMV, RecordsTwoSecondsThatReadBackAsAsfWmv2) {
    const std::string path = folder.file("two seconds.wmv");
    zecVideoSenderWMV sender;
    zecVideoSenderConfig config;
    setUp(config, path);
    ASSERT_TRUE(sender.open(&config));
    // The sender is open but not started, so no frame is due even at time 0.
    EXPECT_FALSE(sender.isFrameDue(0.0));
    // Before start nothing is taken.
    zesImage early = colouredFrame(320, 240, cv::Scalar(0, 0, 255), 0);
    // This red frame would show up twice over if it were taken: as a 51st picture and as a wrong
    // colour at the beginning.
    sender.pushFrame(&early);
    sender.start(-1);
    const int64_t start = currentTick();
    // One frame at 25 per second lasts 0.04 s, which is 40 ticks of 1 ms; 50 frames thus span two
    // seconds.
    const int64_t period = secondsToTicks(0.04);
    for (int i = 0; i < 50; ++i) {
        // Larger frames are resized to the recorded size.
        zesImage frame =
            colouredFrame(i % 2 ? 640 : 320, i % 2 ? 480 : 240, cv::Scalar(40, 160, 220), start + i * period);
        // The queue is bounded and a push into a full one is counted as dropped, so the loop waits
        // for room. The ten-second limit turns a stuck writer into a failure instead of a hang.
        ASSERT_TRUE(test::waitUntil([&] { return sender.pendingFrames() < zecVideoSenderWMV::kQueuedFrames; },
                                    std::chrono::seconds(10)));
        // The frame is a local of this round, so the test relies on the sender keeping no pointer
        // to it after the call.
        sender.pushFrame(&frame);
    }
    // The file has to be finished before it is probed; close waits for the writer to work off the
    // queue.
    sender.close();
    EXPECT_EQ(0, sender.droppedFrames());
    // The colour is expected as red, green, blue, the reverse of the BGR scalar 40, 160, 220 that
    // filled the frames.
    test::expectWmvRecording(path, 320, 240, 50, 220, 160, 40);
}

// With "record audio" the file's WMA track is the renderer's recording mix, which the
// sender starts and stops; without a renderer the file has no sound.
TEST_F(VideoSenderWMV, RecordAudioWritesTheRecordingMixAsAWmaTrack) {
    // The tone lasts 5 s, longer than the 3 s recording, so the sound does not run out before the
    // sender closes.
    const std::string tone = test::soxFixture("sender_tone.wav", "-r 44100 -c 1 -b 16", "synth 5 sine 1000 vol 0.5");
    for (const bool withRenderer : {true, false}) {
        SCOPED_TRACE(withRenderer ? "with a sound renderer" : "without");
        std::unique_ptr<zecALSoundRenderer> renderer;
        if (withRenderer) {
            renderer = std::make_unique<zecALSoundRenderer>();
            ASSERT_TRUE(renderer->isInitialized()) << "the wave back-end of " << test::mixPath();
            // The sender is not handed a renderer, so the global must be set before open, which is
            // where the audio source is chosen.
            g_soundRenderer = renderer.get();
        }
        const std::string path = folder.file(withRenderer ? "sound.wmv" : "silent.wmv");
        zecVideoSenderWMV sender;
        zecVideoSenderConfig config;
        setUp(config, path);
        config.recordAudio = true;
        ASSERT_TRUE(sender.open(&config));
        zecAudioCapture* mix = renderer ? renderer->getCaptureOutput() : nullptr;
        // Without a renderer both sides are null, so this one line covers both rounds of the loop.
        EXPECT_EQ(mix, sender.audioSource());
        zecALSound* sound = renderer ? renderer->createSound(L"tone", std::wstring(tone.begin(), tone.end()), true) : nullptr;
        sender.start(-1);
        if (mix) {
            EXPECT_FALSE(mix->isStopped());
            ASSERT_TRUE(sound->play());
        }
        // Three seconds of frames as they come: the mix finishes its blocks as the time passes.
        const int64_t start = currentTick();
        // 75 frames at 40 ms make three seconds of real time. The pace comes from sleeping, not
        // from the queue, because the sound is mixed in real time.
        for (int i = 0; i < 75; ++i) {
            zesImage frame = colouredFrame(320, 240, cv::Scalar(40, 160, 220), start + i * secondsToTicks(0.04));
            sender.pushFrame(&frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        // The sender's audio source belongs to the renderer, so the sender is closed first and the
        // renderer destroyed afterwards.
        sender.close();
        if (mix) {
            EXPECT_TRUE(mix->isStopped()) << "the sender stops the mix it started";
        }
        // The global is cleared before the renderer goes, so it does not point at a destroyed
        // object, and the second round starts without one.
        g_soundRenderer = nullptr;
        renderer.reset();

        // With these options ffprobe prints one key=value pair per line and no section headers, so
        // the checks below can search for plain text.
        const std::string entries = test::runCommand("ffprobe -v error -show_entries "
                                                     "stream=codec_type,codec_name,sample_rate,channels "
                                                     "-of default=noprint_wrappers=1 " + test::shellQuote(path))
                                        .output;
        EXPECT_NE(std::string::npos, entries.find("codec_name=wmv2")) << entries;
        if (!withRenderer) {
            EXPECT_EQ(std::string::npos, entries.find("codec_type=audio")) << entries;
            continue;
        }
        // The four lines are matched as one block, which ties the codec, rate and channel count to
        // the same stream; the search depends on the order in which ffprobe prints them.
        EXPECT_NE(std::string::npos, entries.find("codec_name=wmav2\ncodec_type=audio\nsample_rate=44100\nchannels=1"))
            << entries;
        // The audio track is decoded to a wave file because the measurements are taken from
        // samples, not from the compressed stream.
        const std::string decoded = folder.file("sound.wav");
        ASSERT_EQ(0, test::runCommand("ffmpeg -v error -y -i " + test::shellQuote(path) + " -map 0:a " +
                                      test::shellQuote(decoded))
                         .exitCode);
        const auto measures = test::analyzeMix(decoded);
        EXPECT_NEAR(measures.at("freq_0"), 1000.0, 5.0);
        // Two seconds, not three, leave room for the start and the end of the recording, where the
        // tone may be missing.
        EXPECT_GT(measures.at("end_0") - measures.at("start_0"), 2.0) << "the played tone over the recording";
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354; the wide tolerance
        // allows for the lossy codec.
        EXPECT_NEAR(measures.at("rms_0"), 0.5 / std::sqrt(2.0), 0.1);
    }
}

// The threads of this process whose processors are exactly the list given ("1").
int threadsOnProcessors(const std::string& list) {
    int count = 0;
    // Linux lists one directory per thread of the process here, each with its own status file.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread may end between the listing and this open; the stream then fails, the loop
        // reads no line and the thread is not counted.
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            // The key with its colon is 18 characters long, so the value starts after the blanks
            // from there. The whole rest of the line must match: "1" counts, "0-1" does not. The
            // comparison adds 0 or 1.
            if (line.rfind("Cpus_allowed_list:", 0) == 0) count += line.substr(line.find_first_not_of(" \t", 18)) == list;
        }
    }
    return count;
}

TEST_F(VideoSenderWMV, TheWriterThreadRunsOnTheConfiguredProcessor) {
    // Processor 1 exists only where there are at least two. The call may also return 0 for an
    // unknown number, which skips the test as well.
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
    zecVideoSenderWMV sender;
    zecVideoSenderConfig config;
    setUp(config, folder.file("processor.wmv"));
    config.cpu = 1;
    // The expected count is relative, because other threads of the process may already be bound to
    // processor 1.
    const int before = threadsOnProcessors("1");
    ASSERT_TRUE(sender.open(&config));
    sender.start(-1);
    // The writer gets its processor on its own schedule, so the count is polled and not read once
    // after start.
    EXPECT_TRUE(test::waitUntil([&] { return threadsOnProcessors("1") == before + 1; }, std::chrono::seconds(10)));
    sender.close();
}

TEST_F(VideoSenderWMV, AWriterStillWritingAfterCloseKeepsItsFileAndFinishesIt) {
    // The file is a pipe of one page that nobody reads until close has given
    // up waiting: the writer thread is stuck in a write when close begins.
    const std::string path = folder.file("stalled.wmv");
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    // The reading end must be open before the sender opens the file, since opening a pipe for
    // writing blocks until there is a reader. O_NONBLOCK lets this open return at once although
    // there is no writer yet.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The call returns the size the kernel really set, which may be rounded up, or -1 on failure;
    // both are covered by the comparison.
    ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
    // FIONREAD tells how many bytes wait in the pipe without taking them out. A failed call gives
    // -1, which the later test for more than 0 treats as nothing written.
    auto pipeBytes = [&] {
        int bytes = 0;
        return ioctl(reader, FIONREAD, &bytes) == 0 ? bytes : -1;
    };
    // The sender lives on the heap so that the test can destroy it at a chosen moment, while its
    // writer thread is still running.
    auto sender = std::make_unique<zecVideoSenderWMV>();
    zecVideoSenderConfig config;
    setUp(config, path);
    ASSERT_TRUE(sender->open(&config));
    sender->start(-1);
    // Pictures of noise, which encode larger than the pipe holds, until the
    // writer has written into the pipe and the queue is full: the writer
    // cannot write what is queued before the pipe is read.
    cv::RNG random(7);
    const int64_t start = currentTick();
    const int64_t period = secondsToTicks(0.04);
    // Counts every push, including those the full queue refuses; the refused ones are taken off
    // again after close.
    int64_t pushed = 0;
    // The condition does work of its own: each poll pushes one more frame, until the queue is full
    // and bytes lie in the pipe at the same time.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            zesImage frame = colouredFrame(320, 240, cv::Scalar(0, 0, 0), start + pushed * period);
            // The upper bound of the uniform range is exclusive, so 256 gives all byte values from
            // 0 to 255.
            random.fill(frame.image, cv::RNG::UNIFORM, 0, 256);
            sender->pushFrame(&frame);
            ++pushed;
            return sender->pendingFrames() == zecVideoSenderWMV::kQueuedFrames && pipeBytes() > 0;
        },
        std::chrono::seconds(20)));

    std::string bytes;
    // The reading needs a thread of its own, because close blocks this one until its wait runs
    // out.
    std::thread drain([&] {
        // Reading any earlier would free the writer and let close succeed. The result is not used:
        // after 30 s the pipe is drained anyway, so a missing message fails a check below and does
        // not hang the test.
        test::waitUntil([&] { return !log.listener.containing(ZE_LOG_ERROR, "did not stop within").empty(); },
                        std::chrono::seconds(30));
        // Clearing O_NONBLOCK makes read wait for data and return 0 once the last writer has
        // closed the pipe. Otherwise an empty pipe would give -1 and end the loop in the middle of
        // the file.
        fcntl(reader, F_SETFL, 0);
        char block[65536];
        ssize_t count;
        while ((count = ::read(reader, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(count));
    });
    sender->close();
    // The dropped count has to be fetched now, as the sender is destroyed on the next line.
    const int64_t written = pushed - sender->droppedFrames();
    sender.reset();  // gone while its thread still writes
    drain.join();  // the pipe ends when the file is finished
    ::close(reader);
    // The buffer is complete and free to use here, because the join has ended the thread that
    // appended to it.
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "did not stop within 2000 ms").size());

    // Every frame the queue took is in the file, which is whole.
    const std::string copy = folder.file("stalled copy.wmv");
    // What has been read from a pipe is gone, so the bytes go to an ordinary file that can be
    // probed more than once.
    test::writeWholeFile(copy, bytes);
    const std::string entries = test::ffprobeEntries(copy, "format=format_name:stream=codec_name,width,height");
    EXPECT_NE(std::string::npos, entries.find("format_name=asf")) << entries;
    EXPECT_NE(std::string::npos, entries.find("codec_name=wmv2")) << entries;
    EXPECT_NE(std::string::npos, entries.find("width=320\nheight=240\n")) << entries;
    EXPECT_NEAR(written, test::ffprobeFrameCount(copy), 1) << pushed << " pushed";
}

TEST_F(VideoSenderWMV, ProfileNamesGiveTheirBitRatesAndUnknownNamesTheDefault) {
    struct Case {
        const char* name;
        int64_t bitRate;
    };
    // The last two rows fall back to the default: an unknown name, and a known one in lower case.
    // The latter gets 384000 and not 100000, which shows that names are compared with their case.
    const Case cases[] = {
        {"WMProfile_V70_100Video", 100000},      {"WMProfile_V70_2000Video", 2000000},
        {"WMProfile_V80_384Video", 384000},      {"WMProfile_V80_1400NTSCVideo", 1400000},
        {"WMProfile_V80_BESTVBRVideo", 4000000}, {"WMProfile_V99_Unknown", 384000},
        {"wmprofile_v70_100video", 384000},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bitRate, findWMVProfile(c.name).bitRate) << c.name;
    EXPECT_STREQ("WMProfile_V80_384Video", findWMVProfile("").name);
}

// A profile with a video stream of that bit rate and picture size, and an audio stream before it.
std::string profileXml(const std::string& bitRate, int width, int height) {
    // The audio stream stands first with a bit rate of 32000, so a reader that took the first
    // stream it met would return the wrong number. An empty bitRate argument leaves the attribute
    // present but empty.
    return "<profile version=\"589824\" name=\"Kelvra test\">"
           "<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" bitrate=\"32000\"/>"
           "<streamconfig majortype=\"{73646976-0000-0010-8000-00aa00389b71}\" streamnumber=\"2\" bitrate=\"" +
           bitRate + "\"><wmmediatype><videoinfoheader avgtimeperframe=\"666666\"><bitmapinfoheader biwidth=\"" +
           std::to_string(width) + "\" biheight=\"" + std::to_string(height) +
           "\"/></videoinfoheader></wmmediatype></streamconfig></profile>";
}

// The text as UTF-16 little-endian after its byte-order mark, as Windows Media writes profiles.
std::string utf16(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    // The braces build a two-character string, the byte and then a zero: "<" becomes 3C 00. This
    // is correct for ASCII text, which is all that profileXml makes.
    for (const char c : text) bytes += std::string{c, '\0'};
    return bytes;
}

TEST_F(VideoSenderWMV, AProfileFileGivesTheVideoStreamsBitRateAndSize) {
    struct Case {
        const char* what;
        std::string bytes;
        bool read;
    };
    // The damaged row keeps 90 bytes, the two of the mark and 44 characters, which cuts the text
    // just before the root tag's closing bracket.
    const Case cases[] = {
        {"UTF-16 with its mark", utf16(profileXml("256000", 352, 288)), true},
        {"UTF-8", profileXml("256000", 352, 288), true},
        {"no video stream", "<profile><streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" "
                            "bitrate=\"32000\"/></profile>", false},
        {"no bit rate", profileXml("", 352, 288), false},
        {"a bit rate of 0", profileXml("0", 352, 288), false},
        {"a huge picture", profileXml("256000", 100000, 288), false},
        {"damaged", utf16(profileXml("256000", 352, 288)).substr(0, 90), false},
        {"another root", "<profiles/>", false},
    };
    for (const Case& c : cases) {
        test::writeWholeFile(folder.file("test.prx"), c.bytes);
        // Every case begins with a fresh default profile, so the numbers of an earlier row cannot
        // satisfy the checks of a later one.
        zesWMVProfile profile = findWMVProfile("");
        std::string error;
        ASSERT_EQ(c.read, readWMVProfileFile(utf8ToWide(folder.file("test.prx")), profile, error)) << c.what;
        if (c.read) {
            EXPECT_EQ(256000, profile.bitRate) << c.what;
            EXPECT_EQ(352, profile.width) << c.what;
            EXPECT_EQ(288, profile.height) << c.what;
        } else {
            // All these files can be read but not used, and they share one text; a file that is
            // missing has a text of its own, checked after the loop.
            EXPECT_EQ("ERROR : WMV : unable to Load System Profile c00d0bc6", error) << c.what;
        }
    }
    zesWMVProfile profile;
    std::string error;
    EXPECT_FALSE(readWMVProfileFile(utf8ToWide(folder.file("missing.prx")), profile, error));
    EXPECT_EQ("ERROR : WMV : unable to read profile file", error);

    // A sender without a size records at the profile's; a profile that does not load fails its open.
    test::writeWholeFile(folder.file("test.prx"), utf16(profileXml("256000", 352, 288)));
    zecVideoSenderConfig config;
    setUp(config, folder.file("profiled.wmv"));
    // A size of 0 leaves the choice to the profile, so the recording has to come out at 352 x 288.
    config.width = config.height = 0;
    config.wmvProfilePath = utf8ToWide(folder.file("test.prx"));
    zecVideoSenderWMV sender;
    ASSERT_TRUE(sender.open(&config));
    sender.start(-1);
    const int64_t start = currentTick();
    for (int i = 0; i < 10; ++i) {
        zesImage frame = colouredFrame(352, 288, cv::Scalar(40, 160, 220), start + i * secondsToTicks(0.04));
        ASSERT_TRUE(test::waitUntil([&] { return sender.pendingFrames() < zecVideoSenderWMV::kQueuedFrames; },
                                    std::chrono::seconds(10)));
        sender.pushFrame(&frame);
    }
    sender.close();
    test::expectWmvRecording(folder.file("profiled.wmv"), 352, 288, 10, 220, 160, 40);
    config.wmvProfilePath = utf8ToWide(folder.file("missing.prx"));
    zecVideoSenderWMV refused;
    // The exception is a plain std::string, so a handler for std::exception would miss it. The
    // explicit try also gives access to the text, which EXPECT_THROW does not.
    try {
        refused.open(&config);
        FAIL() << "the open did not throw";
    } catch (const std::string& text) {
        EXPECT_EQ("ERROR : WMV : unable to read profile file", text);
    }
}

TEST_F(VideoSenderWMV, AnOpenThatFailsThrowsItsTextAfterLoggingIt) {
    zecVideoSenderConfig config;
    // The parent folders do not exist, so the output file cannot be created.
    setUp(config, folder.file("no/such/folder/out.wmv"));
    zecVideoSenderWMV sender;
    try {
        sender.open(&config);
        FAIL() << "the open did not throw";
    } catch (const std::string& text) {
        EXPECT_EQ("ERROR : VideoSenderWMV : could not create instance of the encoder.", text);
    }
    EXPECT_FALSE(log.listener.containing(ZE_LOG_WARNING, "could not create instance of the encoder").empty());
    // A pixel format the recorder cannot take.
    zecVideoSenderConfig grey;
    setUp(grey, folder.file("grey.wmv"));
    grey.pixelFormat = pixelFormatFromName("GRAY8");
    zecVideoSenderWMV other;
    EXPECT_THROW(other.open(&grey), std::string);
}

TEST_F(VideoSenderWMV, TheServiceMakesSendersAndNoCaptures) {
    // The test owns both the service and the sender made from it, and deletes them through their
    // base classes.
    std::unique_ptr<zecVideoService> service(createVideoServiceWMV());
    EXPECT_EQ("Video WMV", service->name());
    EXPECT_EQ(7, service->driverKind());
    EXPECT_FALSE(service->supportsCapture());
    EXPECT_EQ(nullptr, service->createCapture());
    EXPECT_FALSE(log.listener.containing(ZE_LOG_WARNING, "INTERNAL ERROR : Videocapture WMV not supported.").empty());
    std::unique_ptr<zecVideoSender> sender(service->createSender());
    // The cast gives null if the service made any other kind of sender.
    EXPECT_NE(nullptr, dynamic_cast<zecVideoSenderWMV*>(sender.get()));
}

}  // namespace
}  // namespace ZE
