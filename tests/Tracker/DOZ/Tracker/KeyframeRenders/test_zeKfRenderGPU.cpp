/*
 * Checks the GPU plane and mesh renderers against the CPU plane renderer, and checks the flags,
 * grids and fallback choice around them. A synthetic keyframe picture of a flat plane goes into a
 * renderer together with its camera, the plane is rendered from tilted views, and the result is
 * compared inside a mask of pixels known to see the plane. The rendering tests share one offscreen
 * OpenGL context, which the fixture makes current before each test because drawing needs it. The
 * remaining tests work without acquiring that context: they look at setter flags, at the grid
 * built for a plane size, and at which renderer the factory returns when a context can or cannot
 * be made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "../../../zeFlowTestSequence.h"
#include "../../../zePlaneViewCameras.h"
#include "Coeur/Base/zeLogSink.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderMesh3D.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderPlaneGPU.h"
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"

namespace ZE {
namespace {

using test::camera640;
using test::flowTexture;
using test::viewOfPlane;

// A plane of 320 x 240 units seen by 640 x 480 cameras; the keyframe camera
// sees it fronto-parallel, its picture covering the plane edge to edge.
constexpr double kPlaneWidth = 320.0, kPlaneHeight = 240.0;
// Size of the keyframe picture and of the compared outputs. The keyframe distance follows from its
// width: 800 * 320 / 640 = 400 units, where half the plane, 160 units, projects to 800 * 160 / 400
// = 320 pixels, exactly half the picture.
const cv::Size kPicture(640, 480);

// Distance at which 800-pixel focal lengths fit the plane's 320 units into 640 pixels.
pymProjectivePose keyframeCamera() { return viewOfPlane(0, 0, 0, {0, 0, 800.0 * kPlaneWidth / kPicture.width}); }

// Smooth colour texture with blurred squares, whose edges show any misplacement
// of half a pixel.
cv::Mat keyframePicture(int32_t type) {
    // Each channel gets its own seed, so swapped colour channels show up as differences. The
    // factor 0.7 leaves headroom for the squares: at most about 178 + 70 = 248, so the sum does
    // not saturate at 255.
    std::vector<cv::Mat> channels;
    for (uint64_t seed : {3, 11, 17}) channels.push_back(flowTexture(kPicture, seed) * 0.7);
    cv::Mat squares(kPicture, CV_8UC1);
    // Squares of 40 pixels, bright where the sum of the two cell indices is odd: (45, 10) gives 1
    // + 0 and the value 70, (45, 50) gives 1 + 1 and the value 0.
    for (int32_t y = 0; y < kPicture.height; ++y)
        for (int32_t x = 0; x < kPicture.width; ++x) squares.at<uint8_t>(y, x) = ((x / 40 + y / 40) % 2) * 70;
    // A zero kernel size makes OpenCV derive the kernel from the sigma of 1 pixel.
    cv::GaussianBlur(squares, squares, cv::Size(0, 0), 1.0);
    cv::Mat colour;
    for (cv::Mat& channel : channels) channel += squares;
    cv::merge(channels, colour);
    // Grey is made from the finished colour picture, so both formats show the same structure. Any
    // type other than CV_8UC1 yields three channels.
    if (type == CV_8UC1) cv::cvtColor(colour, colour, cv::COLOR_BGR2GRAY);
    return colour;
}

// Tilted and shifted views from 520 to 700 units away, farther than the keyframe's 400, so
// background remains around the plane for the check that it is cleared.
const pymProjectivePose kViews[] = {
    viewOfPlane(0.25, -0.15, 0.05, {10, -5, 520}),
    viewOfPlane(-0.45, 0.35, 0.6, {-30, 20, 600}),
    viewOfPlane(0.6, 0.5, -0.9, {25, 15, 700}),
};

// Fixture holding one context for the whole suite. SetUp acquires it again for each test, since a
// test may leave another context or none current; a failed ASSERT there keeps the test body from
// running.
class GpuRendering : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_context = new zecKfRenderContext; }
    static void TearDownTestSuite() { delete s_context; }
    void SetUp() override { ASSERT_TRUE(s_context->Acquire()) << "no offscreen OpenGL context on this machine"; }

    // Takes the common plane renderer base, so the CPU and GPU renderers receive identical input.
    // The picture goes in last: on the GPU renderer, setting the input intrinsics clears the
    // picture's flag, as the setter test below expects.
    static void giveKeyframe(zecKfRenderPlane& renderer, const cv::Mat& picture) {
        renderer.SetInputCameraParameters(camera640());
        const pymProjectivePose key = keyframeCamera();
        renderer.SetInputPose(key.Rotation(), key.Translation());
        renderer.SetPlaneSize(kPlaneWidth, kPlaneHeight);
        renderer.SetInputImage(picture);
    }
    // The output size equals the size the camera is defined for, so the focal lengths stay at 800.
    // Another size rescales them, as the 64 x 48 case in the setter test shows.
    static void look(zecKfRender& renderer, const pymProjectivePose& view) {
        renderer.SetIntrinsics(camera640());
        renderer.SetPose(view.Rotation(), view.Translation());
        renderer.SetOutputSize(kPicture.width, kPicture.height);
    }
    // The CPU plane renderer's view of a picture.
    static cv::Mat cpuView(const cv::Mat& picture, const pymProjectivePose& view) {
        // The renderer is local, so the clone hands the caller pixels that do not depend on it.
        // EXPECT is used because ASSERT cannot return from a function that yields a value.
        zecKfRenderPlaneCPU cpu;
        giveKeyframe(cpu, picture);
        look(cpu, view);
        EXPECT_TRUE(cpu.Render(true));
        return cpu.GetRenderImage().clone();
    }
    // The pixels whose whole neighbourhood sees the plane.
    static cv::Mat targetPixels(const pymProjectivePose& view) {
        // Renders an all-white picture and keeps only pixels that come out fully white, so edge
        // pixels mixed with background drop out. Two erosions with the default 3 x 3 element then
        // remove two more pixels along the border, where the renderers may sample edges
        // differently.
        cv::Mat covered = cpuView(cv::Mat(kPicture, CV_8UC1, cv::Scalar(255)), view) == 255;
        cv::erode(covered, covered, cv::Mat(), cv::Point(-1, -1), 2);
        return covered;
    }

    static zecKfRenderContext* s_context;
};
zecKfRenderContext* GpuRendering::s_context = nullptr;

// Result of comparing two renders inside a mask. The first two fields are taken over channel
// values, so a colour pixel counts three times; the pixel count is independent of the channels.
struct Agreement {
    double mean;
    // Fraction, from 0 to 1, of channel values differing by at most 8 levels.
    double within8;
    int32_t pixels;
};

Agreement agreement(const cv::Mat& gpu, const cv::Mat& cpu, const cv::Mat& target) {
    cv::Mat difference;
    cv::absdiff(gpu, cpu, difference);
    // Unfolds interleaved channels into columns, so 640 colour pixels become 1920 single values
    // per row. Both countNonZero and the mask operations below need this single-channel layout.
    difference = difference.reshape(1, difference.rows);
    cv::Mat mask = target;
    if (gpu.channels() > 1) {
        // The mask is repeated per channel and unfolded in the same way, so each mask element
        // lines up with its channel value.
        cv::merge(std::vector<cv::Mat>(size_t(gpu.channels()), target), mask);
        mask = mask.reshape(1, mask.rows);
    }
    // An empty target gives 0 / 0 below, a NaN that fails the caller's lower bound instead of
    // passing unnoticed.
    const int32_t values = cv::countNonZero(mask);
    const double mean = cv::mean(difference, mask)[0];
    const int32_t close = cv::countNonZero((difference <= 8) & mask);
    return {mean, double(close) / values, cv::countNonZero(target)};
}

TEST_F(GpuRendering, PlaneAndMeshRenderersAgreeWithTheCpuPlaneRendererForEveryViewAndPictureFormat) {
    enum Kind { kPlaneGpu, kPlaneMesh };
    const struct {
        const char* name;
        Kind kind;
        int32_t type;
    } cases[] = {{"GPU plane, grey", kPlaneGpu, CV_8UC1},
                 {"GPU plane, colour", kPlaneGpu, CV_8UC3},
                 {"plane mesh, colour", kPlaneMesh, CV_8UC3}};
    for (const auto& c : cases) {
        const cv::Mat picture = keyframePicture(c.type);
        zecKfRenderPlaneGPU plane;
        zecKfRenderMesh3D mesh;
        if (c.kind == kPlaneGpu) {
            giveKeyframe(plane, picture);
        } else {
            mesh.SetMesh(*createPlaneMesh(kPlaneWidth, kPlaneHeight, 16, 12));
            // The keyframe count is set before the camera and picture, which both refer to
            // keyframe 0. The camera object carries intrinsics and pose together.
            mesh.SetInputNbKeyframeToBeDefined(1);
            mesh.SetInputCamera(0, keyframeCamera());
            mesh.SetInputImage(0, picture);
        }
        // The cast gives both branches the base type, so the conditional binds a reference to the
        // chosen renderer and copies nothing.
        zecKfRender& renderer = c.kind == kPlaneGpu ? static_cast<zecKfRender&>(plane) : mesh;
        for (size_t v = 0; v < std::size(kViews); ++v) {
            SCOPED_TRACE(std::string(c.name) + ", view " + std::to_string(v));
            look(renderer, kViews[v]);
            ASSERT_TRUE(renderer.Render(true));
            const cv::Mat& gpu = renderer.GetRenderImage();
            ASSERT_EQ(gpu.size(), kPicture);
            ASSERT_EQ(gpu.type(), picture.type());
            const cv::Mat target = targetPixels(kViews[v]);
            const Agreement a = agreement(gpu, cpuView(picture, kViews[v]), target);
            // Guards the two bounds below against a nearly empty mask: 40000 is about 13 percent
            // of the 307200 output pixels.
            EXPECT_GT(a.pixels, 40000);
            EXPECT_LE(a.mean, 2.0);
            EXPECT_GE(a.within8, 0.99);
            // Away from the plane the output is cleared.
            cv::Mat outside;
            // The target was shrunk by two pixels, so growing it by six leaves a margin of about
            // four pixels around the plane's edge that neither check judges.
            cv::dilate(target, outside, cv::Mat(), cv::Point(-1, -1), 6);
            cv::Mat grey = gpu;
            if (gpu.channels() == 3) cv::cvtColor(gpu, grey, cv::COLOR_BGR2GRAY);
            EXPECT_EQ(cv::countNonZero(grey & ~outside), 0);
        }
    }
}

TEST_F(GpuRendering, FrontalPictureFillsTheFrontalOutputTopRowFirst) {
    // Quadrants of distinct colours: any flip or mirror moves them.
    cv::Mat picture(240, 320, CV_8UC3);
    const cv::Vec3b colours[2][2] = {{{200, 0, 0}, {0, 200, 0}}, {{0, 0, 200}, {200, 200, 0}}};
    for (int32_t y = 0; y < picture.rows; ++y)
        for (int32_t x = 0; x < picture.cols; ++x) picture.at<cv::Vec3b>(y, x) = colours[y / 120][x / 160];
    zecKfRenderPlaneGPU renderer;
    renderer.SetInputFrontalImage(picture, 32.0, 24.0);
    // The output is half the picture's size, so its quadrants are 80 x 60. The samples below sit
    // at their centres, for example row 90, column 120 for the last one, far from any blended
    // colour border.
    renderer.SetOutputSizeFrontal(160, 120);
    ASSERT_TRUE(renderer.Render(true));
    const cv::Mat& out = renderer.GetRenderImage();
    ASSERT_EQ(out.size(), cv::Size(160, 120));
    for (int32_t qy = 0; qy < 2; ++qy)
        for (int32_t qx = 0; qx < 2; ++qx) {
            SCOPED_TRACE("quadrant " + std::to_string(qy) + "," + std::to_string(qx));
            EXPECT_EQ(out.at<cv::Vec3b>(30 + 60 * qy, 40 + 80 * qx), colours[qy][qx]);
        }
    // At the picture's own size the frontal view is the picture, pixel for pixel.
    const cv::Mat smooth = flowTexture(cv::Size(320, 240), 5);
    // The same renderer now gets a one-channel picture and a new output size, so this also covers
    // changing both between renders.
    renderer.SetInputFrontalImage(smooth, 32.0, 24.0);
    renderer.SetOutputSizeFrontal(320, 240);
    ASSERT_TRUE(renderer.Render(true));
    cv::Mat difference;
    cv::absdiff(renderer.GetRenderImage(), smooth, difference);
    double worst = 0.0;
    cv::minMaxLoc(difference, nullptr, &worst);
    EXPECT_LE(worst, 1.0);
}

TEST_F(GpuRendering, OutputTakesTheInputPicturesDepthAndChannels) {
    // Conversion is expected for every listed format except CV_8UC3, and depth conversion where
    // the depth is not unsigned 8-bit. The 16-bit values are multiples of 257 because 65535 = 255
    // * 257: each matches a whole 8-bit level, 51400 matching 200, so a pass through 8 bits loses
    // nothing. The fourth channel is expected back as 0, not as the input's 99.
    const struct {
        int32_t type;
        cv::Scalar value;     // the uniform input picture
        cv::Scalar expected;  // the rendered picture
        bool conversion, depthConversion;
    } cases[] = {
        {CV_8UC3, {10, 120, 240}, {10, 120, 240}, false, false},
        {CV_8UC1, {200}, {200}, true, false},
        {CV_8UC4, {10, 20, 30, 99}, {10, 20, 30, 0}, true, false},
        {CV_16UC1, {200 * 257}, {200 * 257}, true, true},
        {CV_16UC3, {0, 257 * 100, 65535}, {0, 257 * 100, 65535}, true, true},
        {CV_8SC1, {72}, {72}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // A new renderer per case keeps the conversion flags free of what an earlier format left
        // behind.
        zecKfRenderPlaneGPU renderer;
        renderer.SetInputFrontalImage(cv::Mat(48, 64, c.type, c.value), 32.0, 24.0);
        renderer.SetOutputSizeFrontal(64, 48);
        ASSERT_TRUE(renderer.Render(true));
        const cv::Mat& out = renderer.GetRenderImage();
        ASSERT_EQ(out.type(), c.type);
        ASSERT_EQ(out.size(), cv::Size(64, 48));
        EXPECT_EQ(renderer.NeedsConversion(), c.conversion);
        EXPECT_EQ(renderer.NeedsDepthConversion(), c.depthConversion);
        cv::Mat wrong;
        // Leaves out a four-pixel border, so only the interior has to match the uniform value
        // exactly.
        cv::Mat centre = out(cv::Rect(4, 4, 56, 40));
        cv::absdiff(centre, c.expected, wrong);
        EXPECT_EQ(cv::countNonZero(wrong.reshape(1, wrong.rows)), 0);
        // Without a conversion the output is the plane renderer's own picture.
        EXPECT_EQ(out.data == renderer.GetPlaneRenderer().GetRenderImage().data, !c.conversion);
    }
    // A picture of another format later rebuilds the conversion.
    zecKfRenderPlaneGPU renderer;
    renderer.SetInputFrontalImage(cv::Mat(48, 64, CV_8UC3, cv::Scalar(1, 2, 3)), 32.0, 24.0);
    renderer.SetOutputSizeFrontal(64, 48);
    ASSERT_TRUE(renderer.Render(true));
    // Only the picture is given again; the output size set before must survive the change of
    // format.
    renderer.SetInputFrontalImage(cv::Mat(48, 64, CV_8UC1, cv::Scalar(90)), 32.0, 24.0);
    ASSERT_TRUE(renderer.Render(true));
    EXPECT_EQ(renderer.GetRenderImage().type(), CV_8UC1);
    EXPECT_EQ(renderer.GetRenderImage().at<uint8_t>(24, 32), 90);
}

TEST_F(GpuRendering, NoRenderIsReportedDoneWithoutACurrentContext) {
    zecKfRenderPlaneGPU renderer;
    renderer.SetInputFrontalImage(cv::Mat(48, 64, CV_8UC1, cv::Scalar(50)), 32.0, 24.0);
    renderer.SetOutputSizeFrontal(64, 48);
    ASSERT_TRUE(renderer.Render(true));
    std::string error;
    const auto other = zePlatform::zecOffscreenGLContext::create(error);
    ASSERT_NE(other, nullptr) << error;
    // A thread has one current context, so this displaces the fixture's, and the release then
    // leaves none. The renderer's own input is still complete, so the missing context is the only
    // reason for the expected failure.
    ASSERT_TRUE(other->makeCurrent());
    other->release();
    EXPECT_FALSE(renderer.Render(true));
    // With the original context current again, the untouched renderer must draw the same picture
    // without being given its input anew.
    ASSERT_TRUE(s_context->Acquire());
    EXPECT_TRUE(renderer.Render(true));
    EXPECT_EQ(renderer.GetRenderImage().at<uint8_t>(24, 32), 50);
}

TEST_F(GpuRendering, MeshRendererFlagsFollowWhatIsGivenAndWhatIsDone) {
    zecKfRenderMesh3D renderer;
    const pymProjectivePose key = keyframeCamera();
    const cv::Mat picture = keyframePicture(CV_8UC1);
    const auto plane = createPlaneMesh(kPlaneWidth, kPlaneHeight, 4, 3);
    constexpr uint32_t M = zecKfRenderMesh3D::kMeshSet, C = zecKfRenderMesh3D::kTextureCoordinatesValid,
                       K = zecKfRenderMesh3D::kKeyframesComplete, U = zecKfRenderMesh3D::kTextureUploaded;
    // The steps run in order on one renderer, so each expectation builds on the steps before it. A
    // new pose invalidates texture coordinates and upload but keeps the keyframe complete; a new
    // picture invalidates only the upload; a new camera or new intrinsics also drop the picture.
    // Render restores what Prepare would, and a texture picture replaces the keyframes altogether.
    const struct {
        const char* step;
        std::function<int32_t()> run;  // the first incomplete keyframe where the step returns it, else -1
        uint32_t flags;                // bits 0x100 to 0x800
        // The camera contributes 0x30 and the picture 0x40, so 0x70 is a complete keyframe.
        uint32_t keyframeState;
    } steps[] = {
        {"mesh", [&] { renderer.SetMesh(*plane); return -1; }, M, 0},
        {"one keyframe", [&] { renderer.SetInputNbKeyframeToBeDefined(1); return -1; }, M, 0},
        {"its camera", [&] { return renderer.SetInputCamera(0, key); }, M, 0x30},
        {"its picture", [&] { renderer.SetInputImage(0, picture); return -1; }, M | K, 0x70},
        {"prepare", [&] { renderer.Prepare(); return -1; }, M | C | K | U, 0x70},
        {"a new pose", [&] { return renderer.SetInputPose(0, key.Rotation(), key.Translation()); }, M | K, 0x70},
        {"render", [&] { renderer.SetOutputSize(64, 48); return renderer.Render(true) ? -1 : -2; }, M | C | K | U, 0x70},
        {"a new picture", [&] { renderer.SetInputImage(0, picture); return -1; }, M | C | K, 0x70},
        {"a new camera", [&] { return renderer.SetInputCamera(0, key); }, M, 0x30},
        {"intrinsics", [&] { renderer.SetInputCameraParameters(0, camera640()); renderer.SetInputImage(0, picture); return -1; }, M | K, 0x70},
        {"prepare again", [&] { renderer.Prepare(); return -1; }, M | C | K | U, 0x70},
        {"another mesh", [&] { renderer.SetMesh(*plane); return -1; }, M | K, 0x70},
        {"texture picture", [&] { return renderer.SetTextureImage(picture) ? -1 : -2; }, M | K | U, 0},
    };
    // Expected results in step order, one per step, so a step added above needs its entry here.
    // After the first camera, 0 names the keyframe still lacking a picture; after the new pose, 1
    // equals the keyframe count, meaning none is incomplete. The steps that return a bool map
    // success to -1 and failure to -2.
    const int32_t returns[] = {-1, -1, 0, -1, -1, 1, -1, -1, 0, -1, -1, -1, -1};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].step);
        EXPECT_EQ(steps[i].run(), returns[i]);
        EXPECT_EQ(renderer.Flags() & 0xF00u, steps[i].flags);
        // No keyframe exists before the count is set, nor after the texture picture has removed
        // them, so there is no state to ask for then.
        if (renderer.GetInputKeyframeCount() > 0) {
            EXPECT_EQ(renderer.GetInputKeyframeState(0), steps[i].keyframeState);
        }
    }
    EXPECT_EQ(renderer.GetInputKeyframeCount(), 0);
    // The mesh renderer's output has three channels even though the pictures it was given are
    // grey.
    EXPECT_EQ(renderer.GetRenderImage().type(), CV_8UC3);
}

TEST(PlaneGrid, CellsPerSideComeFromTheLengthWithinTenToTwenty) {
    // The listed lengths from zero up fit length / 2.5, truncated and held to 10 to 20: 49.9 / 2.5
    // = 19.96 gives 19, and 24.9 gives 9, raised to 10. Negative lengths are expected to give 20,
    // not the minimum.
    const struct {
        double length;
        int32_t cells;
    } cases[] = {{12, 10}, {30, 12}, {45, 18}, {100, 20}, {0, 10}, {2.4, 10}, {24.9, 10},
                 {25, 10}, {27.5, 11}, {49.9, 19}, {50, 20}, {1e6, 20}, {-5, 20}, {-30, 20}};
    for (const auto& c : cases) EXPECT_EQ(zePlaneGridCells(c.length), c.cells) << "length " << c.length;
}

TEST(PlaneGrid, SameGridMovesTheVerticesAndAnotherGridRebuildsTheMesh) {
    zecKfRenderPlaneGPU renderer;
    renderer.SetPlaneSize(12, 30);  // 10 x 12 cells
    const zecMesh3DTextured* mesh = renderer.GetPlaneRenderer().GetMesh();
    ASSERT_NE(mesh, nullptr);
    // A grid of 10 x 12 cells has one more vertex than cells in each direction, 11 * 13 = 143, and
    // two triangles per cell, 240.
    EXPECT_EQ(mesh->getVertexCount(), 11u * 13u);
    EXPECT_EQ(mesh->getTriangleCount(), 2u * 10u * 12u);
    renderer.SetPlaneSize(25, 32);  // still 10 x 12 cells: only the vertices move
    // The same pointer shows the mesh was kept, so holders of it see the moved vertices.
    EXPECT_EQ(renderer.GetPlaneRenderer().GetMesh(), mesh);
    double vertex[3];
    mesh->getVertex(vertex, 11 * 13 - 1);  // the last corner
    EXPECT_DOUBLE_EQ(vertex[0], 12.5);
    EXPECT_DOUBLE_EQ(vertex[1], 16.0);
    // Vertices are stored row by row with 11 per row, so this is index 35, at x = 2 * 2.5 - 12.5 =
    // -7.5 and y = 3 * 32 / 12 - 16 = -8.
    mesh->getVertex(vertex, 3 * 11 + 2);  // row 3, column 2
    EXPECT_FLOAT_EQ(float(vertex[0]), float(2 * 25.0 / 10 - 12.5));
    EXPECT_FLOAT_EQ(float(vertex[1]), float(3 * 32.0 / 12 - 16.0));
    // 13 * 11 is again 143, so comparing vertex counts alone would miss the change. Rows now hold
    // 13 vertices, which makes index 13 the start of the second row, at y = -6 + 1.2 = -4.8; in
    // the old layout it was the third vertex of that row.
    renderer.SetPlaneSize(30, 12);  // 12 x 10 cells: the same vertex count, another grid
    mesh = renderer.GetPlaneRenderer().GetMesh();
    mesh->getVertex(vertex, 13);  // the first vertex of the second row
    EXPECT_DOUBLE_EQ(vertex[0], -15.0);
    EXPECT_FLOAT_EQ(float(vertex[1]), float(-6.0 + 12.0 / 10));
}

TEST(PlaneRendererGPU, InputAndOutputSettersKeepTheirFlags) {
    zecKfRenderPlaneGPU renderer;
    const pymProjectivePose key = keyframeCamera();
    // Flags accumulate over the steps: 0x80 for the plane size, 0x30 for the input camera, 0x40
    // for the picture, 0x3 for the output camera and 0x4 for the output size. New input intrinsics
    // take 0xF0 back to 0xB0, because the picture has to be given again.
    const struct {
        const char* step;
        std::function<void()> run;
        uint32_t flags;  // bits 0x1 to 0x80
    } steps[] = {
        {"plane size", [&] { renderer.SetPlaneSize(kPlaneWidth, kPlaneHeight); }, 0x80},
        {"input camera", [&] { renderer.SetInputCameraAndPose(key); }, 0xB0},
        {"input picture", [&] { renderer.SetInputImage(keyframePicture(CV_8UC1)); }, 0xF0},
        {"input intrinsics", [&] { renderer.SetInputCameraParameters(camera640()); }, 0xB0},
        {"input pose", [&] { renderer.SetInputPose(key.Rotation(), key.Translation()); }, 0xB0},
        {"output camera", [&] { renderer.SetCameraAndPose(kViews[0]); }, 0xB3},
        {"output size", [&] { renderer.SetOutputSize(64, 48); }, 0xB7},
        {"frontal picture", [&] { renderer.SetInputFrontalImage(cv::Mat(48, 64, CV_8UC1, cv::Scalar(5)), 32, 24); }, 0xF7},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.run();
        EXPECT_EQ(renderer.Flags() & 0xFFu, s.flags);
    }
    // The output camera reaches the plane renderer, at the output size.
    EXPECT_EQ(renderer.GetPlaneRenderer().GetProjectivePose().Width(), 64);
    // The focal length shrinks with the output width, 800 * 64 / 640 = 80.
    EXPECT_DOUBLE_EQ(renderer.GetPlaneRenderer().GetProjectivePose().Fx(), 800.0 * 64 / 640);
    EXPECT_EQ(renderer.GetPlaneRenderer().GetRenderImage().size(), cv::Size(64, 48));
}

// Keeps the texts logged while it is installed.
class LogCapture : public zecLogSink {
public:
    // Replaces the global sink for this object's lifetime and puts the previous one back on
    // destruction, so nested captures must end in reverse order. Nothing is forwarded to the
    // previous sink meanwhile.
    LogCapture() : m_previous(g_logSink) { g_logSink = this; }
    ~LogCapture() { g_logSink = m_previous; }
    void dispatchRecord(int, int level, int, const char*, const char* format, va_list args) override {
        // Longer messages are cut to 511 characters plus the terminator.
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        if (level == ZE_LOG_WARNING) warnings.push_back(text);
    }
    // Wide and plain text output is discarded; only formatted warning records are kept.
    void dispatchRecordWide(int, int, int, const std::wstring&, const wchar_t*, va_list) override {}
    void dispatchText(int, const char*, va_list) override {}
    void dispatchTextWide(int, const wchar_t*, va_list) override {}
    std::vector<std::string> warnings;

private:
    zecLogSink* m_previous;
};

TEST(PlaneRendererChoice, WithoutAnOpenGLContextTheCpuRendererServesAndTheLogSaysSoOnce) {
    LogCapture log;
    int32_t attempts = 0;
    // The context takes the function that creates it, so a machine without OpenGL can be imitated
    // anywhere: the function reports an error and returns a null pointer.
    zecKfRenderContext none([&](std::string& error) {
        ++attempts;
        error = "no EGL display";
        return std::unique_ptr<zePlatform::zecOffscreenGLContext>();
    });
    for (int32_t i = 0; i < 3; ++i) {
        const auto renderer = zeCreateKfRenderPlane(true, none);
        EXPECT_NE(dynamic_cast<zecKfRenderPlaneCPU*>(renderer.get()), nullptr);
    }
    // Three requests but one attempt: the context remembers its failure instead of trying again
    // for each renderer.
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(none.Failed());
    // ASSERT stops the test here on a wrong count, since the next lines index the first warning.
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_NE(log.warnings[0].find("no EGL display"), std::string::npos);
    EXPECT_NE(log.warnings[0].find("CPU plane renderer"), std::string::npos);
    // The fallback renders the frontal view all the same.
    const auto renderer = zeCreateKfRenderPlane(true, none);
    renderer->SetInputFrontalImage(cv::Mat(48, 64, CV_8UC1, cv::Scalar(77)), 32, 24);
    renderer->SetOutputSizeFrontal(64, 48);
    ASSERT_TRUE(renderer->Render(true));
    EXPECT_EQ(renderer->GetRenderImage().at<uint8_t>(24, 32), 77);
}

TEST(PlaneRendererChoice, TheGpuRendererWhenAskedForAndTheContextCanBeMade) {
    LogCapture log;
    // Declared before the renderers, so it is destroyed after them.
    zecKfRenderContext context;
    const auto gpu = zeCreateKfRenderPlane(true, context);
    // The same context serves both requests, so the CPU renderer here results from the first
    // argument and not from a failed context.
    const auto cpu = zeCreateKfRenderPlane(false, context);
    EXPECT_NE(dynamic_cast<zecKfRenderPlaneGPU*>(gpu.get()), nullptr);
    EXPECT_NE(dynamic_cast<zecKfRenderPlaneCPU*>(cpu.get()), nullptr);
    EXPECT_TRUE(log.warnings.empty());
}

}  // namespace
}  // namespace ZE
