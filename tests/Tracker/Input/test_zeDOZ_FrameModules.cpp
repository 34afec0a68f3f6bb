// The frame pre-processing chain (grey conversion with the sub-image window and
// the field choice, rescale, flip, undistortion) on synthetic frames, against
// numpy and cv2 (tests/tools/tracker_frames_reference.py).

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Common/zeModule.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_FrameModules.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

// Publishes one frame holder (or null) on output 0.
class FrameSource : public zecModule {
public:
    // Output 0 starts as a null frame, so outputOf has a slot to read even if the graph runs
    // before the first Show.
    FrameSource() {
        AllocateOutputs(1);
        SetOutputValue(0, static_cast<void*>(nullptr));
    }
    // Hands over the pointer alone. The frame stays the test's and has to live through the run,
    // and nothing is processed until the graph is triggered.
    void Show(zesImage* frame) { SetOutputValue(0, static_cast<void*>(frame)); }
};

// The chain source -> grey -> rescale -> flip -> undistortion, run by a graph.
struct Chain {
    // The modules made with new are handed to this graph in the constructor, and no test deletes
    // them. The raw pointers below are kept for setting up the modules and reading their outputs.
    zecModuleGraph graph;
    FrameSource* source = new FrameSource;
    zecDOZ_FrameGrayConversion* grey = new zecDOZ_FrameGrayConversion;
    zecDOZ_FrameRescale* rescale = new zecDOZ_FrameRescale;
    // PassOn decides what happens for Init(0): the input holder itself goes on, where Copy would
    // make a new image.
    zecDOZ_FrameFlip* flip = new zecDOZ_FrameFlip(zecDOZ_FrameFlip::Unflipped::PassOn);
    zecDOZ_FrameDistortion* distortion = new zecDOZ_FrameDistortion;
    // The grey module is given the addresses of this member and of repeat, so a test changes them
    // between runs without wiring anything again. A copied Chain would have its grey module still
    // reading the members of the first one.
    zeDOZ_SubImage subImage;
    bool repeat = false;

    Chain() {
        // The order is the path of the frame. Modules 1 to 4 are also what the Output values name,
        // in the same sequence.
        zecModule* order[] = {source, grey, rescale, flip, distortion};
        for (zecModule* module : order) graph.AddModule(module);
        // Five modules give four links, so i stops at 3 and order[i + 1] stays inside the array.
        for (int i = 0; i + 1 < 5; ++i) {
            graph.Connect(order[i], 0, order[i + 1], 0);
            graph.ConnectAll(order[i], order[i + 1]);
        }
        // Inputs 1 and 2 are fed by hand with the window and the repeat flag, since no module of
        // this chain produces them.
        grey->SetInputValue(1, &subImage);
        grey->SetInputValue(2, &repeat);
    }
    // The frame must be on the source's output before the trigger, or the run would work on the
    // previous one. Null is a valid argument and travels down the chain as a missing frame.
    void Run(zesImage* frame) {
        source->Show(frame);
        graph.Trigger(source);
        graph.Run();
    }
};

// The values are indices into the array in outputOf, so both have to change together.
enum Output { GREY, RESCALE, FLIP, UNDISTORT };

// The camera is described for 768 x 576 while the frames are 640 x 480, so the undistortion has to
// adapt it to the capture size instead of taking it as it is. The numbers must stay equal to those
// in kUndistort.
zesCameraBaseParameters camera768() {
    zesCameraBaseParameters camera;
    camera.width = 768;
    camera.height = 576;
    camera.px = 384.0;
    camera.py = 288.0;
    camera.fx = camera.fy = 665.1;
    camera.a1 = -0.3;
    camera.a2 = 0.12;
    camera.p1 = 0.002;
    camera.p2 = -0.001;
    return camera;
}

// Each row says the same thing twice: as settings for the chain and as steps for the reference. A
// change to one half needs the matching change to the other.
struct Case {
    const char* name;
    const char* format;
    // Bytes per pixel of the raw frame, not colours: RGB565 and the two 4:2:2 formats have 2.
    int channels;
    // The rows pair 1 with the odd rows, 2 with the even rows and 3 with the whole frame.
    int fieldKind;
    // Switches a field of kind 1 to the other rows: bgr24_repeated_field expects the even ones.
    bool repeat;
    bool window;  // the sub-image window at (100, 60)
    // The rows pair 1 with flip code 0, 2 with code 1 and 3 with code -1; 0 leaves the frame
    // unflipped.
    int inverted;  // VIDEO_CAPTURE_INVERTED
    int undistortion;  // 0 off, 1 on, 2 on with the sub-image camera
    // Entry k is held against the k-th result of the reference. The field and window steps yield
    // no result of their own, so the first entry belongs to the gray step.
    std::vector<Output> compared;
    const char* stages;  // the same steps for the reference
};

// The order is that of the reference: width, height, fx, fy, px, py, a1, a2, p1, p2 of camera768,
// then the capture size. cases() appends the last number, 0 for the whole frame and 1 for the
// sub-image camera.
const char* const kUndistort = "undistort:768,576,665.1,665.1,384,288,-0.3,0.12,0.002,-0.001,640,480";

std::vector<Case> cases() {
    const std::string undistortWhole = std::string(kUndistort) + ",0";
    const std::string undistortCrop = std::string(kUndistort) + ",1";
    // Static because the rows keep the c_str() of these strings, which must still be valid after
    // the function has returned.
    static const std::string whole = "gray:copy resize:320,240 " + undistortWhole;
    static const std::string crop = "window:100,60,320,240 gray:copy resize:320,240 " + undistortCrop;
    // A window on a field is halved in height with its corner: row 60 and 240 rows of the frame
    // become row 30 and 120 rows of the field, while column 100 and width 320 stay.
    return {
        {"rgb24_chain",
         "RGB24",
         3,
         3,
         false,
         false,
         1,
         0,
         {GREY, RESCALE, FLIP},
         "gray:RGB2GRAY resize:320,240 flip:0"},
        {"bgr24_odd_field",
         "BGR24",
         3,
         1,
         false,
         false,
         0,
         0,
         {GREY, RESCALE},
         "field:odd gray:BGR2GRAY resize:320,240"},
        {"bgr24_repeated_field", "BGR24", 3, 1, true, false, 0, 0, {GREY}, "field:even gray:BGR2GRAY"},
        {"bgr24_second_field", "BGR24", 3, 2, false, false, 0, 0, {GREY}, "field:even gray:BGR2GRAY"},
        {"rgb24_window",
         "RGB24",
         3,
         3,
         false,
         true,
         0,
         0,
         {GREY, RESCALE},
         "window:100,60,320,240 gray:RGB2GRAY resize:320,240"},
        {"rgb24_field_window",
         "RGB24",
         3,
         2,
         false,
         true,
         0,
         0,
         {GREY},
         "field:even window:100,30,320,120 gray:RGB2GRAY"},
        {"rgb24_odd_field_window",
         "RGB24",
         3,
         1,
         false,
         true,
         0,
         0,
         {GREY},
         "field:odd window:100,30,320,120 gray:RGB2GRAY"},
        {"uyvy", "UYVY422", 2, 3, false, false, 0, 0, {GREY}, "gray:channel1"},
        {"yuy2", "YUY2", 2, 3, false, false, 0, 0, {GREY}, "gray:channel0flip"},
        {"rgb32", "RGB32", 4, 3, false, false, 0, 0, {GREY}, "gray:RGBA2GRAY"},
        {"argb32", "ARGB32", 4, 3, false, false, 0, 0, {GREY}, "gray:RGBA2GRAY"},
        {"rgb565", "RGB565", 2, 3, false, false, 0, 0, {GREY}, "gray:BGR5652GRAY"},
        {"mjpg", "MJPG", 3, 3, false, false, 0, 0, {GREY}, "gray:RGB2GRAY"},
        {"gray8_mirror", "GRAY8", 1, 3, false, false, 2, 0, {GREY, RESCALE, FLIP}, "gray:copy resize:320,240 flip:1"},
        {"gray8_both_flips",
         "GRAY8",
         1,
         3,
         false,
         false,
         3,
         0,
         {GREY, RESCALE, FLIP},
         "gray:copy resize:320,240 flip:-1"},
        {"gray8_undistorted", "GRAY8", 1, 3, false, false, 0, 1, {GREY, RESCALE, UNDISTORT}, whole.c_str()},
        {"gray8_window_undistorted", "GRAY8", 1, 3, false, true, 0, 2, {GREY, RESCALE, UNDISTORT}, crop.c_str()},
    };
}

// The same seed gives the same pixels on each call, so a failing case can be repeated.
cv::Mat syntheticFrame(int channels, uint64_t seed) {
    cv::Mat frame(480, 640, CV_8UC(channels));
    cv::RNG random(seed);
    random.fill(frame, cv::RNG::UNIFORM, 0, 256);
    // Smooth structure under the noise, so that resampling has something to follow.
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols * channels; ++x) {
            uint8_t& value = frame.ptr<uint8_t>(y)[x];
            // The noise is cut to 0..63 and the ramp runs from 0 to 191, so the sum is at most 254
            // and does not wrap. A noise byte of 200 at column 100, row 60 gives 50 + 220 % 192 =
            // 78. x / channels is the pixel column, so the channels of a pixel share the ramp.
            value = static_cast<uint8_t>((value / 4 + (x / channels + 2 * y) % 192));
        }
    return frame;
}

// Writing row by row keeps any padding between rows out of the file. An RGB24 frame takes 640 * 3
// * 480 = 921600 bytes.
void writeRaw(const std::string& path, const cv::Mat& image) {
    std::ofstream out(path, std::ios::binary);
    for (int y = 0; y < image.rows; ++y)
        out.write(reinterpret_cast<const char*>(image.ptr(y)),
                  static_cast<std::streamsize>(image.cols * image.elemSize()));
}

cv::Mat readRaw(const std::string& path, cv::Size size) {
    const std::string bytes = test::readWholeFile(path);
    // One byte per pixel is expected. Any other length gives an empty image, which the caller has
    // to check before comparing.
    if (bytes.size() != static_cast<size_t>(size.area())) return cv::Mat();
    // The Mat only borrows the string's buffer, which is gone on return, so the pixels are cloned.
    return cv::Mat(size, CV_8UC1, const_cast<char*>(bytes.data())).clone();
}

// The slot holds the address of a frame pointer, hence the two steps of dereferencing. Null comes
// back both for a slot without value and for a slot that holds a null frame.
const zesImage* outputOf(const Chain& chain, Output output) {
    const zecModule* modules[] = {chain.grey, chain.rescale, chain.flip, chain.distortion};
    const zesModuleSlot& slot = modules[output]->Output(0);
    return slot.value != nullptr ? *static_cast<const zesImage* const*>(slot.value) : nullptr;
}

// All inputs are written first and the reference runs once for the whole table; the chain is then
// set up afresh for each row.
TEST(zecDOZ_FramePreprocessing, EqualsTheReferenceWithinOneGreyLevel) {
    test::ScopedTempDir folder;
    const std::vector<Case> table = cases();
    std::ofstream list(folder.file("cases.txt"));
    std::vector<cv::Mat> frames;
    for (size_t i = 0; i < table.size(); ++i) {
        frames.push_back(syntheticFrame(table[i].channels, 1000 + i));
        writeRaw(folder.file(std::string("input_") + table[i].name + ".bin"), frames.back());
        list << table[i].name << " 640 480 " << table[i].channels << ' ' << table[i].stages << '\n';
    }
    // Closing flushes the list, which another process is about to read.
    list.close();
    const test::CommandResult run =
        test::runCommand("/usr/bin/python3 " + ::ZE::test::toolsDir() + "/tracker_frames_reference.py " + folder.path());
    ASSERT_EQ(0, run.exitCode) << run.output;

    for (size_t i = 0; i < table.size(); ++i) {
        const Case& c = table[i];
        Chain chain;
        zesSubImageSettings settings;
        settings.useSubImageMode = c.window;
        settings.upperLeftCornerU = 100;
        settings.upperLeftCornerV = 60;
        chain.subImage.Update(settings);
        // The window needs these calls in turn: settings, frame size, then the step that places
        // it. Where useSubImageMode is false the corner has no effect and the grey result keeps
        // the frame's full size.
        chain.subImage.SetImageSize(640, 480);
        chain.subImage.NextWindow(false, false, 0, 0, 0, 0, 0, 0);
        chain.repeat = c.repeat;
        chain.grey->Init(320, 240);
        chain.rescale->Init(320, 240);
        chain.flip->Init(c.inverted);
        zesUndistortionSetup setup;
        setup.camera = camera768();
        setup.captureWidth = 640;
        setup.captureHeight = 480;
        setup.useSubImageMode = c.undistortion == 2;
        // Cases 1 and 2 both undistort; 2 also tells the module that the frame is a sub-image,
        // matching the final 1 in the reference's step.
        setup.undistort = c.undistortion != 0;
        chain.distortion->Init(setup);

        zesImage frame;
        frame.initEmpty();
        // The assignment shares the pixels, so the chain reads the very bytes that were written
        // for the reference.
        frame.image = frames[i];
        frame.format = pixelFormatFromName(c.format);
        frame.fieldKind = c.fieldKind;
        // A stamp different for each row shows that the time travels with the frame through each
        // compared stage.
        frame.time = 123456789 + static_cast<int64_t>(i);
        chain.Run(&frame);

        for (size_t k = 0; k < c.compared.size(); ++k) {
            const zesImage* produced = outputOf(chain, c.compared[k]);
            ASSERT_NE(nullptr, produced) << c.name << " output " << k;
            EXPECT_EQ(frame.time, produced->time) << c.name;
            // The size of the produced image is used for reading, so a stage that yields another
            // pixel count than the reference ends in the empty image caught below.
            const cv::Mat expected =
                readRaw(folder.file(std::string("expected_") + c.name + "_" + std::to_string(k) + ".bin"),
                        produced->image.size());
            ASSERT_FALSE(expected.empty()) << c.name << " output " << k << ": size " << produced->image.size;
            // NORM_INF is the largest difference of a single pixel, so one pixel off by 2 fails
            // the case.
            EXPECT_LE(cv::norm(expected, produced->image, cv::NORM_INF), 1.0) << c.name << " output " << k;
        }
    }
}

// The distortion module is not initialised here and is still expected to deliver the frame, and
// null after a null frame.
TEST(zecDOZ_FramePreprocessing, HoldersAreMadeOnceAndANullFrameGivesNull) {
    Chain chain;
    chain.grey->Init(320, 240);
    chain.rescale->Init(320, 240);
    chain.flip->Init(1);
    EXPECT_EQ(0, chain.flip->GetFlipCode());
    chain.flip->Init(7);  // unknown: the code stays
    EXPECT_EQ(0, chain.flip->GetFlipCode());

    zesImage frame;
    frame.initEmpty();
    frame.image = syntheticFrame(3, 5);
    frame.format = pixelFormatFromName("BGR24");
    frame.fieldKind = 3;
    chain.Run(&frame);
    const zesImage* first[] = {outputOf(chain, GREY), outputOf(chain, RESCALE), outputOf(chain, FLIP),
                               outputOf(chain, UNDISTORT)};
    // The holder could stay the same while its pixels were allocated anew, so their address is
    // remembered as well.
    const uint8_t* pixels = first[RESCALE]->image.data;
    for (int i = 0; i < 3; ++i) {
        // The changed stamp shows that each run did its work and did not merely leave the old
        // outputs standing.
        frame.time = i;
        chain.Run(&frame);
        for (Output o : {GREY, RESCALE, FLIP, UNDISTORT}) EXPECT_EQ(first[o], outputOf(chain, o));
        EXPECT_EQ(pixels, outputOf(chain, RESCALE)->image.data);
        EXPECT_EQ(i, outputOf(chain, UNDISTORT)->time);
    }
    // After good frames, a null one has to clear each output. A stale holder here would pass for a
    // new frame.
    chain.Run(nullptr);
    for (Output o : {GREY, RESCALE, FLIP, UNDISTORT}) EXPECT_EQ(nullptr, outputOf(chain, o));
}

TEST(zecDOZ_FramePreprocessing, StagesWithNothingToDoPassTheirInputFrameOn) {
    Chain chain;
    chain.grey->Init(640, 480);
    chain.rescale->Init(640, 480);  // the frame's own size
    chain.flip->Init(1);
    zesUndistortionSetup setup;
    setup.camera = camera768();
    setup.captureWidth = 640;
    setup.captureHeight = 480;
    setup.undistort = false;
    chain.distortion->Init(setup);

    zesImage frame;
    frame.initEmpty();
    frame.image = syntheticFrame(1, 3);
    frame.format = pixelFormatFromName("GRAY8");
    frame.fieldKind = 3;
    // Two runs, because a stage has to pass on the current frame each time and not just the first.
    for (int64_t time : {7, 8}) {
        frame.time = time;
        chain.Run(&frame);
        // The pointers are compared, not the pixels: passing on means the same holder comes out,
        // and OutputFrame() stays null as the module has made none.
        EXPECT_EQ(outputOf(chain, GREY), outputOf(chain, RESCALE));
        EXPECT_EQ(nullptr, chain.rescale->OutputFrame());
        EXPECT_EQ(outputOf(chain, FLIP), outputOf(chain, UNDISTORT));
        EXPECT_EQ(nullptr, chain.distortion->OutputFrame());
        ASSERT_NE(nullptr, outputOf(chain, UNDISTORT));
        EXPECT_EQ(time, outputOf(chain, UNDISTORT)->time);
        cv::Mat flipped;
        cv::flip(frame.image, flipped, 0);
        EXPECT_EQ(0.0, cv::norm(flipped, outputOf(chain, UNDISTORT)->image, cv::NORM_INF));
    }
    // Unflipped, the chain's flip passes the frame on too; the high-quality branch's copies the capture's frame.
    chain.flip->Init(0);
    // With rescale, flip and undistortion all idle, the holder of the grey stage is the one that
    // leaves the chain.
    chain.Run(&frame);
    EXPECT_EQ(outputOf(chain, GREY), outputOf(chain, UNDISTORT));
    zecModuleGraph branch;
    FrameSource* capture = new FrameSource;
    zecDOZ_FrameFlip* copying = new zecDOZ_FrameFlip(zecDOZ_FrameFlip::Unflipped::Copy);
    branch.AddModule(capture);
    branch.AddModule(copying);
    branch.Connect(capture, 0, copying, 0);
    branch.ConnectAll(capture, copying);
    copying->Init(0);
    capture->Show(&frame);
    branch.Trigger(capture);
    branch.Run();
    ASSERT_NE(nullptr, copying->OutputFrame());
    // Equal pixels at another address: the copy remains valid when the capture reuses its frame.
    EXPECT_NE(frame.image.data, copying->OutputFrame()->image.data);
    EXPECT_EQ(0.0, cv::norm(frame.image, copying->OutputFrame()->image, cv::NORM_INF));

    // A smaller frame is rescaled into a holder of the module's own again.
    frame.image = cv::Mat(240, 320, CV_8UC1, cv::Scalar(50));
    chain.grey->Init(640, 480);
    chain.Run(&frame);
    ASSERT_NE(nullptr, chain.rescale->OutputFrame());
    EXPECT_EQ(chain.rescale->OutputFrame(), outputOf(chain, RESCALE));
    // Grey keeps the 320 x 240 of the new frame; the rescale brings it to 640 x 480 and the later
    // stages follow that size.
    EXPECT_EQ(cv::Size(640, 480), outputOf(chain, UNDISTORT)->image.size());
}

TEST(zecDOZ_FramePreprocessing, RefusesAWindowOutsideTheFrameAndFollowsANewFrameSize) {
    Chain chain;
    chain.grey->Init(320, 240);
    zesSubImageSettings settings;
    settings.useSubImageMode = true;
    chain.subImage.Update(settings);
    chain.subImage.SetImageSize(640, 480);
    chain.subImage.m_iAbsoluteMinU = 400;  // set by hand past the right edge
    // 720 - 400 keeps the window 320 wide, so its position is what is wrong: 720 lies past column
    // 640. The grey stage gives null instead of a clipped image.
    chain.subImage.m_iAbsoluteMaxU = 720;
    chain.subImage.m_iAbsoluteMaxV = 240;

    zesImage frame;
    frame.initEmpty();
    frame.image = syntheticFrame(1, 9);
    frame.format = pixelFormatFromName("GRAY8");
    frame.fieldKind = 3;
    chain.Run(&frame);
    EXPECT_EQ(nullptr, outputOf(chain, GREY));

    // Without an active window the same bounds no longer matter, and the whole frame comes
    // through.
    chain.subImage.m_active = false;
    chain.Run(&frame);
    ASSERT_NE(nullptr, outputOf(chain, GREY));
    EXPECT_EQ(cv::Size(640, 480), outputOf(chain, GREY)->image.size());
    frame.image = cv::Mat(240, 320, CV_8UC1, cv::Scalar(77));  // a smaller frame: new holders
    chain.Run(&frame);
    EXPECT_EQ(cv::Size(320, 240), outputOf(chain, GREY)->image.size());
    // The constant 77 shows that the new holder was also filled, not just made in the new size.
    EXPECT_EQ(77, outputOf(chain, GREY)->image.at<uint8_t>(100, 100));
}

}  // namespace
}  // namespace ZE
