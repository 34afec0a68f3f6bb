// The detector base: what a detector does that overrides nothing, its keyframe
// rendering into outputs of either channel count on the CPU and GPU renderers,
// and the face record taken from a target's sections.
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetector.h"

#include <functional>

#include <opencv2/imgproc.hpp>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Config/zeTrackerConfigTest.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderPlaneGPU.h"
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"

namespace ZE {
namespace test {
namespace {

// A detector with only what the interface leaves abstract, around a renderer.
class BareDetector : public zecObjectDetector {
public:
    // Without a renderer, for the tests of what the base class does on its own. The other
    // constructor hands a renderer over to the base, which owns it from then on.
    BareDetector() = default;
    BareDetector(std::unique_ptr<zecKfRender> renderer, bool gpu) {
        m_renderer = std::move(renderer);
        m_gpuRenderer = gpu;
    }
    bool Load(int32_t, zecDetecParams&, const std::wstring&, const zesScaledCameraParameters&) override {
        return m_loaded = true;
    }
    bool Detect(const cv::Mat&, int32_t, const cv::Mat*) override { return false; }
    using zecObjectDetector::CopyRendering;
};

// A plane of 4 x 3 fills 160 x 120 at distance 1 with a focal length of 160 / 4 = 120 / 3 = 40. At
// distance 2 it covers 80 x 60, leaving a border of 40 columns and 30 rows on each side.
constexpr double kPlaneWidth = 4.0, kPlaneHeight = 3.0;
const cv::Size kOutput(160, 120);
// The plane fronto-parallel, filling the output, and the same from twice as far.
const double kFrontal[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
const double kNear[3] = {0, 0, 1}, kFar[3] = {0, 0, 2};

// The channels are a ramp in x, a ramp in y and a checkerboard of 15-pixel squares, so a shift, a
// flip or a swap of channels changes the picture. The values run from 20 to 220: nothing overflows
// 8 bits, and no pixel is 0, the value of the cleared background.
cv::Mat keyframePicture(int type) {
    cv::Mat colour(90, 120, CV_8UC3);
    for (int y = 0; y < colour.rows; ++y)
        for (int x = 0; x < colour.cols; ++x)
            colour.at<cv::Vec3b>(y, x) =
                cv::Vec3b(uint8_t(40 + x), uint8_t(30 + 2 * y), uint8_t(((x / 15 + y / 15) % 2) * 200 + 20));
    if (type == CV_8UC1) cv::cvtColor(colour, colour, cv::COLOR_RGB2GRAY);
    return colour;
}

template <typename Renderer>
std::unique_ptr<Renderer> planeRenderer(const cv::Mat& picture) {
    auto renderer = std::make_unique<Renderer>();
    renderer->SetInputFrontalImage(picture, kPlaneWidth, kPlaneHeight);
    renderer->SetOutputSizeFrontal(kOutput.width, kOutput.height);
    return renderer;
}

bool endsWith(const std::wstring& text, const std::wstring& end) {
    // The length is compared first, since the unsigned subtraction would wrap round for a text
    // shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

double maxDifference(const cv::Mat& a, const cv::Mat& b) {
    // cv::norm throws on pictures of different size or type, so a mismatch is turned into a
    // difference no test accepts. Otherwise the largest difference over all channels is returned,
    // and 0.0 means the pictures are identical.
    if (a.size() != b.size() || a.type() != b.type()) return 1e9;
    return cv::norm(a, b, cv::NORM_INF);
}

TEST(ObjectDetector, TheBaseDetectsNothingMeasuresNothingAndHasNoRenderer) {
    BareDetector detector;
    EXPECT_FALSE(detector.IsLoaded());
    EXPECT_TRUE(detector.GetName().empty());
    EXPECT_EQ(detector.GetCapabilities(), 0);
    EXPECT_FALSE(detector.MeasuresQuality());
    EXPECT_EQ(detector.GetRenderer(), nullptr);
    EXPECT_FALSE(detector.HasGpuRenderer());
    EXPECT_EQ(detector.GetDetectQuality(), 0.0);
    // Just the first element is 7, the rest are 0. It serves as a marker that a ComputePose that
    // returns false has not written to the rotation.
    double R[9] = {7}, t[3] = {7};
    EXPECT_FALSE(detector.ComputePose(R, t));
    EXPECT_EQ(R[0], 7.0);
    EXPECT_EQ(detector.GenerateMesh(), nullptr);
    std::vector<int32_t> features = {1, 2, 3};
    EXPECT_EQ(detector.GetFeatures(features), 0);
    // Without a renderer nothing is drawn and a camera goes nowhere.
    cv::Mat output(kOutput, CV_8UC1, cv::Scalar(9));
    detector.RenderKeyframe(kFrontal, kNear, output);
    EXPECT_EQ(cv::countNonZero(output != 9), 0);
    // These calls have no result to compare; the test is that a detector without a renderer gets
    // through them.
    detector.SetCamera(zesScaledCameraParameters());
    detector.AddExclusionArea(cv::Rect(1, 2, 3, 4), 320, 240);
    detector.ClearExclusionAreas();
    detector.SaveClassifier(L"unused", 0, false);
    zecPlanarDetectorParams params;
    EXPECT_TRUE(detector.Load(0, params, L"", zesScaledCameraParameters()));
    EXPECT_TRUE(detector.IsLoaded());
}

TEST(ObjectDetector, TheCpuRendererDrawsStraightIntoAnOutputOfTheKeyframesChannels) {
    const cv::Mat picture = keyframePicture(CV_8UC1);
    BareDetector detector(planeRenderer<zecKfRenderPlaneCPU>(picture), false);
    cv::Mat output(kOutput, CV_8UC1, cv::Scalar(255));
    // The data pointer is kept to show that the rendering goes into the caller's buffer: a newly
    // allocated output would have another address.
    const uint8_t* buffer = output.data;
    detector.RenderKeyframe(kFrontal, kFar, output);
    EXPECT_EQ(output.data, buffer);
    // At twice the distance the plane fills the middle half; the rest is cleared.
    EXPECT_EQ(output.at<uint8_t>(2, 2), 0);
    // The plane covers columns 40 to 119 and rows 30 to 89 here, so both corner pixels lie outside
    // it. They started at 255, so 0 proves that the background is cleared and not just left.
    EXPECT_EQ(output.at<uint8_t>(kOutput.height - 3, kOutput.width - 3), 0);
    const double* held = detector.GetRenderer()->GetProjectivePose().Translation();
    EXPECT_EQ(held[2], 2.0);

    // The same as the renderer's own picture at that pose.
    zecKfRender& renderer = *detector.GetRenderer();
    // Renders the same pose again, this time into the renderer's own image, to compare the two
    // ways of drawing pixel by pixel.
    renderer.SetPose(kFrontal, kFar);
    ASSERT_TRUE(renderer.Render(true));
    EXPECT_EQ(maxDifference(output, renderer.GetRenderImage()), 0.0);
    // Filling the output at the keyframe's own pose gives back the picture's grey levels.
    detector.RenderKeyframe(kFrontal, kNear, output);
    cv::Mat resized;
    cv::resize(picture, resized, kOutput, 0, 0, cv::INTER_LINEAR);
    // The difference is taken in double because 8-bit subtraction would cut negative values to 0
    // and hide half of the error. A small mean is allowed, as the renderer and cv::resize don't
    // sample the picture at the same points.
    EXPECT_LT(cv::mean(cv::abs(cv::Mat_<double>(output) - cv::Mat_<double>(resized)))[0], 4.0);
}

TEST(ObjectDetector, RenderingsOfOtherChannelCountsAreConverted) {
    struct Case {
        int keyframe, output, code;
    };
    for (const Case& c : {Case{CV_8UC3, CV_8UC1, cv::COLOR_RGB2GRAY}, Case{CV_8UC1, CV_8UC3, cv::COLOR_GRAY2RGB}}) {
        SCOPED_TRACE(c.keyframe);
        BareDetector detector(planeRenderer<zecKfRenderPlaneCPU>(keyframePicture(c.keyframe)), false);
        cv::Mat output(kOutput, c.output, cv::Scalar::all(255));
        detector.RenderKeyframe(kFrontal, kFar, output);
        cv::Mat expected;
        // The renderer keeps its picture in the keyframe's channel count, so converting that
        // picture gives exactly what the output should hold, in both directions.
        cv::cvtColor(detector.GetRenderer()->GetRenderImage(), expected, c.code);
        EXPECT_EQ(maxDifference(output, expected), 0.0);
    }
}

// Equal types are copied and conversions to or from grey are made, but 3 to 4 and 2 to 1 channels
// are refused. On refusal the output keeps its 7; otherwise the first byte is 100, because the
// grey of three equal channels is that same value. The output's type stays as the caller chose it
// in either case.
TEST(ObjectDetector, ARenderingWithoutAConversionLeavesTheOutputAlone) {
    struct Case {
        int from, to;
        bool converts;
    };
    for (const Case& c : {Case{CV_8UC3, CV_8UC1, true}, Case{CV_8UC4, CV_8UC1, true}, Case{CV_8UC1, CV_8UC4, true},
                          Case{CV_8UC3, CV_8UC3, true}, Case{CV_8UC3, CV_8UC4, false}, Case{CV_8UC2, CV_8UC1, false}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        const cv::Mat rendered(4, 4, c.from, cv::Scalar::all(100));
        cv::Mat output(4, 4, c.to, cv::Scalar::all(7));
        EXPECT_EQ(BareDetector::CopyRendering(rendered, output), c.converts);
        EXPECT_EQ(output.type(), c.to);
        EXPECT_EQ(output.at<uint8_t>(0, 0), c.converts ? 100 : 7);
    }
}

TEST(ObjectDetector, TheCameraGoesToTheRenderer) {
    BareDetector detector(planeRenderer<zecKfRenderPlaneCPU>(keyframePicture(CV_8UC1)), false);
    // Model, size, principal point, focal lengths; at the frame size of 320 x 240.
    zesScaledCameraParameters camera(zesCameraBaseParameters{0, 640, 480, 300.0, 250.0, 800.0, 840.0});
    camera.ScaleToSize(320, 240);
    detector.SetCamera(camera);
    // The camera is scaled twice: halved to 320 x 240 above, then halved again to the renderer's
    // output. Focal lengths 800 and 840 become 400 and 420, then 200 and 210, and the principal
    // point (300, 250) ends at (75, 62.5).
    const pymProjectivePose& pose = detector.GetRenderer()->GetProjectivePose();
    // In place of the frontal camera (focal length 40), the camera at the renderer's 160 x 120 output.
    EXPECT_DOUBLE_EQ(pose.Fx(), 200.0);
    EXPECT_DOUBLE_EQ(pose.Fy(), 210.0);
    EXPECT_DOUBLE_EQ(pose.Cx(), 75.0);
    EXPECT_DOUBLE_EQ(pose.Cy(), 62.5);
}

TEST(ObjectDetector, TheGpuRendererDrawsIntoItsOwnPictureWhichIsCopiedOrConverted) {
    // The context is declared outside the loop so that it outlives the renderers that draw in it.
    // Where none can be had the test is skipped, not failed.
    zecKfRenderContext context;
    if (!context.Acquire()) GTEST_SKIP() << "no offscreen OpenGL context on this machine";
    for (int type : {CV_8UC1, CV_8UC3}) {
        SCOPED_TRACE(type);
        BareDetector detector(planeRenderer<zecKfRenderPlaneGPU>(keyframePicture(CV_8UC1)), true);
        cv::Mat output(kOutput, type, cv::Scalar::all(255));
        detector.RenderKeyframe(kFrontal, kFar, output);
        const cv::Mat& own = detector.GetRenderer()->GetRenderImage();
        ASSERT_EQ(own.type(), CV_8UC1);
        cv::Mat expected = own;
        // expected starts as a second header on the renderer's picture. The three-channel result
        // doesn't fit that buffer, so cvtColor allocates a new one and the renderer's picture is
        // not overwritten.
        if (type == CV_8UC3) cv::cvtColor(own, expected, cv::COLOR_GRAY2RGB);
        EXPECT_EQ(maxDifference(output, expected), 0.0);
        cv::Mat first;
        // One channel is enough to look at, as the three are equal after a conversion from grey.
        // The corner has to be cleared and the centre drawn, which rules out two pictures that
        // match only because both are blank.
        cv::extractChannel(output, first, 0);
        EXPECT_EQ(first.at<uint8_t>(2, 2), 0);
        EXPECT_GT(first.at<uint8_t>(kOutput.height / 2, kOutput.width / 2), 0);
    }
}

class FaceRecordTest : public TrackerConfigTest {};

// File names of the configuration are absolute once it is opened.

TEST_F(FaceRecordTest, TheFaceRecordTakesTheTargetsModelFaceSettingsAndName) {
    // Each case puts its keys into the same target and checks the record made from it. The empty
    // section shows the defaults, the full one shows that the given keys arrive while those left
    // out keep their default.
    struct Case {
        const char* section;  // the FACE_TRACKING keys in the file
        std::function<void(const zecDetecParamFace&)> check;
    };
    const Case cases[] = {
        {"",
         [](const zecDetecParamFace& face) {
             // The default name of the head classifier has been made into a full path, so only its
             // end can be compared. The classifiers without a default stay empty and are not
             // turned into the path of a folder.
             EXPECT_TRUE(endsWith(face.headCascadeClassifier, L"/haarcascade_frontalface_alt2.xml"));
             EXPECT_EQ(face.eyeRCascadeClassifier, L"");
             EXPECT_EQ(face.eyeLCascadeClassifier, L"");
             EXPECT_EQ(face.mouthCascadeClassifier, L"");
             EXPECT_EQ(face.noseCascadeClassifier, L"");
             EXPECT_EQ(face.indicePointFeature, L"");
             EXPECT_EQ(face.typeAutoInit, 2);
             EXPECT_EQ(face.faceHeadPosXMax, 4294967295u);
             EXPECT_EQ(face.MinFaceSize, 60u);
             EXPECT_EQ(face.StepBtwLevels, 1.2);
         }},
        {"<TYPEAUTOINIT>3</TYPEAUTOINIT><EYERCASCADECLASSIFIER>r.xml</EYERCASCADECLASSIFIER>"
         "<NOSECASCADECLASSIFIER>n.xml</NOSECASCADECLASSIFIER><FACEIMAGEROTATE>1</FACEIMAGEROTATE>"
         "<FACEORIENTATIONMODE>EYE_TOWARD_CAMERA</FACEORIENTATIONMODE><FACEFIXEDPITCH>12.5</FACEFIXEDPITCH>"
         "<NEWINITDELAY>8</NEWINITDELAY><MAXFACESIZE>320</MAXFACESIZE><FACEHEADPOSYMIN>15</FACEHEADPOSYMIN>"
         "<ACCEPTEDPOINTSTHRESHOLD>30</ACCEPTEDPOINTSTHRESHOLD><CORRELATIONTHRESHOLD>0.75</CORRELATIONTHRESHOLD>"
         "<IPQUALITY>0.05</IPQUALITY><FACESCALEFACTOR>150</FACESCALEFACTOR><FACEZADJUST>-4</FACEZADJUST>"
         "<USEFULLRESOLUTION>true</USEFULLRESOLUTION>",
         [](const zecDetecParamFace& face) {
             EXPECT_EQ(face.typeAutoInit, 3);
             // The section doesn't name a head classifier, so the default survives next to the
             // ones that were given.
             EXPECT_TRUE(endsWith(face.headCascadeClassifier, L"/haarcascade_frontalface_alt2.xml"));
             EXPECT_TRUE(endsWith(face.eyeRCascadeClassifier, L"/r.xml"));
             EXPECT_TRUE(endsWith(face.noseCascadeClassifier, L"/n.xml"));
             EXPECT_EQ(face.eyeLCascadeClassifier, L"");
             EXPECT_EQ(face.faceImageRotate, 1u);
             EXPECT_EQ(face.faceOrientationMode, zecDetecParamFace::EYE_TOWARD_CAMERA);
             EXPECT_EQ(face.faceFixedPitch, 12.5);
             EXPECT_EQ(face.newInitDelay, 8);
             EXPECT_EQ(face.MaxFaceSize, 320u);
             EXPECT_EQ(face.faceHeadPosYMin, 15u);
             EXPECT_EQ(face.AcceptedPointsThreshold, 30);
             EXPECT_EQ(face.CorrelationThreshold, 0.75);
             // 0.05 has no exact binary form, so the equality holds only if the parser rounds the
             // text to the same double as the compiler does the literal.
             EXPECT_EQ(face.IpQuality, 0.05);
             EXPECT_EQ(face.faceScaleFactor, 150);
             EXPECT_EQ(face.faceZAdjust, -4);
             EXPECT_TRUE(face.useFullResolution);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // A new context for each case, so that no setting of the case before can pass for a
        // default of this one.
        zecTrackingContext context;
        const std::wstring path =
            writeConfig("face.xml",
                        std::string("<MULTI_TARGET><TARGET><TARGETNAME>Visitor</TARGETNAME><TARGET_TRACKING>"
                                    "<TARGETTYPE>FACE_AUTOINIT_TARGET</TARGETTYPE><MODEL>head.obj</MODEL>"
                                    "</TARGET_TRACKING><FACE_DETECTOR>") +
                            c.section + "</FACE_DETECTOR></TARGET></MULTI_TARGET>");
        ASSERT_TRUE(context.OpenConfigFile(path, false)) << context.GetErrorFlags();
        const std::unique_ptr<zecDetecParamFace> face =
            zecDetecParamFace::FromTarget(*context.GetMultiTargetConfig()->GetTarget(0));
        ASSERT_NE(face, nullptr);
        EXPECT_TRUE(endsWith(face->modelFile, L"/head.obj"));
        EXPECT_EQ(face->detectorName, L"Visitor");
        // FromTarget fills the record from the configuration alone and leaves the kind at -1, the
        // same value the manager returns for a tag it doesn't know.
        EXPECT_EQ(face->kindIndex, -1);
        c.check(*face);
    }
}

}  // namespace
}  // namespace test
}  // namespace ZE
