// Recognisers sharing one learned model and one set of detection buffers, a
// model given from its parts, and the picture of the model points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/Common/Viewsets/planarViewsTestSupport.h"
#include "Tracker/Common/Viewsets/planar_model_recognizer.h"
#include "Tracker/zeVisionTestImages.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

// Checks that several recognisers can use one learned model and one set of detection buffers at
// once. Recognition is taken apart here: detect_points() fills the buffers, match_and_estimate()
// matches what is in them and finds an affine map, and refine() turns that into the homography.
// Different recognisers can thus perform different steps. The fixture learns one model for all its
// tests, which only read it, and a test that needs to destroy or relearn a model makes its own
// recogniser.
constexpr double kCornerTolerance = 3.0;
const cv::Size kViewSize(800, 700);

const cv::Mat& modelPicture() {
    static const cv::Mat picture = test::discsImage(cv::Size(640, 480), 22);
    return picture;
}

const std::vector<test::PlanarView>& views() {
    static const std::vector<test::PlanarView> made = test::tenPlanarViews(modelPicture(), kViewSize, 11);
    return made;
}

// The error is taken at the corners of the model picture, so views of any size are judged by the
// same measure.
double cornerError(const planar_model_recognizer& recognizer, const test::PlanarView& view) {
    return test::cornerError(cv::Matx33d(cv::Matx33f(recognizer.plane_homography())), view.truth,
                             modelPicture().size());
}

// Matching, the affine and the homography stages on the keypoints already in
// the buffers; a third pass fits the homography to the inliers of the second.
bool matchedAndRefined(planar_model_recognizer& recognizer) {
    recognizer.estimator().refine_passes = 3;
    std::srand(3);
    // refine() starts from the matches that the affine stage flagged, so it runs only if that
    // stage succeeded.
    return recognizer.match_and_estimate() && recognizer.refine();
}

// Seeded for every call, so one view gives the same result wherever in a test it is recognised.
bool recognised(planar_model_recognizer& recognizer, const test::PlanarView& view) {
    recognizer.estimator().refine_passes = 3;
    std::srand(3);
    return recognizer.recognise(view.image) && cornerError(recognizer, view) <= kCornerTolerance;
}

// Small learning counts keep the model within a second.
void learnSmall(planar_model_recognizer& learner, const cv::Mat& picture, uint32_t seed) {
    // Both random generators are seeded, so the same picture and seed give the same model.
    std::srand(seed);
    zeSeedRand15(seed);
    learner.view_count = 200;
    learner.min_view_rate = 0.2;
    learner.refine_samples = 300;
    // ASSERT_TRUE returns from the function it stands in, which is why this helper returns void. A
    // failure is recorded, but the calling test goes on.
    ASSERT_TRUE(learner.learn(true, false, &picture, L"", 32, 150, 3, 16, 2));
}

// The learner is created once and lives until the last test of the suite. Tests adopt its model
// and must not teach it anew, as the others rely on the same points.
class PlanarModelSharing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        learner = new planar_model_recognizer();
        learnSmall(*learner, modelPicture(), 5);
    }
    static void TearDownTestSuite() {
        delete learner;
        learner = nullptr;
    }
    static planar_model_recognizer* learner;
};

planar_model_recognizer* PlanarModelSharing::learner = nullptr;

TEST_F(PlanarModelSharing, RecognisersOfOneImageSizeDetectOnceIntoSharedBuffers) {
    planar_model_recognizer detecting, sharing;
    detecting.adopt_model(learner->params(), L"", learner->model());
    sharing.adopt_model(learner->params(), L"", learner->model());
    // From here on both recognisers point to one buffer object, and what either of them detects is
    // seen by the other.
    sharing.adopt_detection_buffers(detecting.detection_buffers());
    ASSERT_EQ(sharing.detection_buffers(), detecting.detection_buffers());

    const test::PlanarView& view = views()[1];
    ASSERT_GT(detecting.detect_points(view.image), 50);
    // The sharer matches what the other detected, without detecting itself.
    EXPECT_EQ(sharing.detected_points(), detecting.detected_points());
    EXPECT_EQ(sharing.detected_point_count(), detecting.detected_point_count());
    sharing.estimator().refine_passes = 3;
    std::srand(3);
    ASSERT_TRUE(sharing.match_and_estimate());
    // The matches keep their keypoints when the buffers are detected again for another.
    detecting.detect_points(views()[4].image);
    ASSERT_TRUE(sharing.refine());
    // Measured against the view that was matched, although the buffers now hold another one. A
    // refinement that read the buffers again would miss the tolerance.
    EXPECT_LE(cornerError(sharing, view), kCornerTolerance);
    // Another model makes the last result none.
    sharing.adopt_model(learner->params(), L"", learner->model());
    // A result belongs to the model it was found with, so adopting a model clears it even when it
    // is the same model again.
    EXPECT_FALSE(sharing.detected());
    EXPECT_EQ(sharing.match_count(), 0);

    // The same size keeps the buffers unless forced; a new size makes them anew for both.
    const gradient_pyramid* pyramid = detecting.detection_buffers()->pyramid.get();
    sharing.prepare_for_image(view.image, false);  // its own orientation corrector
    // False means that nothing had to be made: the image size is unchanged and the call above has
    // already supplied what this recogniser lacked.
    EXPECT_FALSE(sharing.prepare_for_image(view.image, false));
    EXPECT_EQ(sharing.detection_buffers()->pyramid.get(), pyramid);
    EXPECT_TRUE(sharing.prepare_for_image(view.image, true));
    // The pyramid is replaced inside the shared object, so the other recogniser sees the new one
    // without adopting anything.
    EXPECT_NE(detecting.detection_buffers()->pyramid.get(), pyramid);
    // Given as rows and columns: 240 high and 320 wide, a size different from the 800 by 700
    // views. Its even grey offers no corner to detect.
    const cv::Mat blank(240, 320, CV_8UC1, cv::Scalar(90));
    detecting.detect_points(blank);
    EXPECT_EQ(sharing.detection_buffers()->pyramid->grey.level(0).size(), blank.size());
    EXPECT_FALSE(matchedAndRefined(sharing));

    // Keypoints alone cut no patch: nothing to match.
    EXPECT_GT(sharing.detect_only(view.image), 50);
    // Keypoints are there but no patches, and matching goes by the patches, so it has to fail
    // although more than 50 points were found.
    EXPECT_EQ(sharing.detection_buffers()->view_count, 0);
    EXPECT_FALSE(sharing.match_and_estimate());
    EXPECT_EQ(sharing.match_count(), 0);

    // Buffers of its own again.
    sharing.adopt_detection_buffers(nullptr);
    // Passing null gives the recogniser empty buffers of its own, not none at all.
    EXPECT_NE(sharing.detection_buffers(), detecting.detection_buffers());
    EXPECT_EQ(sharing.detected_point_count(), 0);
}

TEST_F(PlanarModelSharing, BuffersMadeForOtherPatchesAreNotMatched) {
    planar_model_recognizer learnerOf24;
    std::srand(8);
    learnerOf24.view_count = 100;
    learnerOf24.min_view_rate = 0.2;
    learnerOf24.refine_samples = 100;
    ASSERT_TRUE(learnerOf24.learn(true, false, &modelPicture(), L"", 24, 150, 3, 8, 2));
    planar_model_recognizer of32;
    of32.adopt_model(learner->params(), L"", learner->model());
    // Shared before the detection, so the patches are cut at 32 pixels by the other recogniser. A
    // forest learned on 24-pixel patches cannot classify them, and matching must refuse before it
    // tries.
    learnerOf24.adopt_detection_buffers(of32.detection_buffers());
    ASSERT_GT(of32.detect_points(views()[0].image), 50);
    EXPECT_FALSE(learnerOf24.match_and_estimate());
    EXPECT_EQ(learnerOf24.match_count(), 0);
}

TEST_F(PlanarModelSharing, AdoptedModelOutlivesItsLearnerAndIsNotFreedByTheAdopter) {
    const test::PlanarView& view = views()[2];
    // Held by a pointer so that it can be destroyed in the middle of the test, while an adopter
    // still uses its model.
    auto original = std::make_unique<planar_model_recognizer>();
    learnSmall(*original, modelPicture(), 6);
    // A copy, to compare with after the adopter has learned anew and is gone.
    const std::vector<model_point> learnedPoints = original->model_points();
    {
        planar_model_recognizer adopter;
        adopter.adopt_model(original->params(), L"shared", original->model());
        // Equal addresses show that the points are shared and not copied.
        EXPECT_EQ(adopter.model_points().data(), original->model_points().data());
        EXPECT_EQ(adopter.params().name, L"shared");
        EXPECT_EQ(adopter.params().image, &original->generator().model_image());
        EXPECT_TRUE(recognised(adopter, view));
        // Learning anew leaves the adopted model as it was.
        learnSmall(adopter, views()[0].image, 7);
        // Learning gives the adopter a model of its own instead of writing into the shared one.
        EXPECT_NE(adopter.model_points().data(), original->model_points().data());
    }
    ASSERT_EQ(original->model_points().size(), learnedPoints.size());
    EXPECT_EQ(original->model_points().front().u, learnedPoints.front().u);
    EXPECT_EQ(original->generator().model_image().size(), modelPicture().size());
    EXPECT_TRUE(recognised(*original, view));

    planar_model_recognizer adopter;
    adopter.adopt_model(original->params(), L"", original->model());
    // The adopter now holds the only reference to the model, which has to keep the points, forest
    // and model image alive.
    original.reset();
    EXPECT_TRUE(recognised(adopter, view));
}

TEST_F(PlanarModelSharing, SetModelBuildsTheGeneratorImageFromTheRecordCorners) {
    planar_model_params record = learner->params();
    // Four x, y pairs, clockwise from the top left, which enclose only the middle of the picture.
    const int32_t corners[8] = {100, 80, 540, 90, 530, 400, 110, 390};
    std::copy(corners, corners + 8, record.corners);
    record.noise_level = 7;
    planar_model_recognizer given;
    ASSERT_TRUE(given.set_model(record, L"given", modelPicture(), learner->model().points, learner->model().forest));

    const affine_image_generator& generator = given.generator();
    // The record's region and noise differ from the learner's, so a generator of its own is
    // needed. Changing the shared one would alter the learner.
    EXPECT_NE(&generator, &learner->generator());
    EXPECT_EQ(cv::norm(generator.model_image(), modelPicture(), cv::NORM_INF), 0.0);
    EXPECT_TRUE(std::equal(corners, corners + 8, generator.region_corners()));
    EXPECT_TRUE(generator.is_inside_region(320, 240));
    // The left edge runs from (100, 80) to (110, 390) and is at about x = 105 in row 240, so x =
    // 50 lies outside.
    EXPECT_FALSE(generator.is_inside_region(50, 240));
    EXPECT_EQ(generator.noise_level(), 7);
    EXPECT_EQ(generator.model_point_count(), int32_t(learner->model_points().size()));
    EXPECT_EQ(given.params().name, L"given");
    EXPECT_EQ(given.params().image, &generator.model_image());
    EXPECT_TRUE(recognised(given, views()[3]));

    // No patch fits a picture this small, and a colour one is no model image.
    EXPECT_FALSE(given.set_model(record, L"", cv::Mat(20, 20, CV_8UC1, cv::Scalar(0)), learner->model().points,
                                 learner->model().forest));
    cv::Mat colour;
    cv::cvtColor(modelPicture(), colour, cv::COLOR_GRAY2BGR);
    EXPECT_FALSE(given.set_model(record, L"", colour, learner->model().points, learner->model().forest));
    // A refused call leaves the earlier model in place, including its name.
    EXPECT_EQ(given.params().name, L"given");
}

TEST_F(PlanarModelSharing, ModelPointPictureCirclesEveryPointOnTheModelImage) {
    test::ScopedTempDir folder;
    const std::string path = folder.file("points.bmp");
    ASSERT_TRUE(learner->save_model_point_picture(folder.wfile("points.bmp")));
    const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_EQ(picture.size(), modelPicture().size());

    // Red where each circle crosses the row of its centre, on the right.
    const auto reddish = [&](int x, int y) {
        // OpenCV stores blue, green, red. The margin of 40 tells the circle from grey pixels,
        // whose channels are equal.
        const cv::Vec3b bgr = picture.at<cv::Vec3b>(y, x);
        return bgr[2] > bgr[1] + 40 && bgr[2] > bgr[0] + 40;
    };
    cv::Mat circled(picture.size(), CV_8UC1, cv::Scalar(0));
    int found = 0, checked = 0;
    for (const model_point& p : learner->model_points()) {
        // Points are stored in the coordinates of their own level, each level halving the image.
        // On level 1, u = 100 is drawn at x = 200 with radius 32, and on level 0 the radius is 16,
        // half a patch.
        const double scale = double(1 << int(p.level));
        const int cx = int(p.u * scale + 0.5), cy = int(p.v * scale + 0.5), r = int(16 * scale + 0.5);
        // The mask repeats each circle with a thickness of 5, so the pixels around its edge are
        // left out of the comparison with the grey image.
        cv::circle(circled, cv::Point(cx, cy), r, cv::Scalar(255), 5);
        // The search below reads up to column cx + r + 1, which must exist: in a picture 640 wide,
        // cx + r may be at most 638.
        if (cx + r + 1 >= picture.cols) continue;
        ++checked;
        bool hit = false;
        for (int dx = -1; dx <= 1 && !hit; ++dx) hit = reddish(cx + r + dx, cy);
        found += hit ? 1 : 0;
    }
    // Without enough circles checked, the equality below could hold for none at all.
    ASSERT_GT(checked, 50);
    EXPECT_EQ(found, checked);
    // Away from every circle the picture is the grey model image.
    for (int y = 0; y < picture.rows; y += 7)
        for (int x = 0; x < picture.cols; x += 7) {
            if (circled.at<uint8_t>(y, x) != 0) continue;
            const cv::Vec3b bgr = picture.at<cv::Vec3b>(y, x);
            // Asserted, so the first wrong pixel ends the test instead of reporting thousands.
            ASSERT_EQ(bgr[0], modelPicture().at<uint8_t>(y, x)) << x << "," << y;
            ASSERT_TRUE(bgr[0] == bgr[1] && bgr[1] == bgr[2]) << x << "," << y;
        }

    // Without a path the picture goes to model_points.bmp in the working folder.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    // The result is kept and checked later, because the working folder belongs to the whole
    // process and is restored first.
    const bool saved = learner->save_model_point_picture();
    std::filesystem::current_path(before);
    EXPECT_TRUE(saved);
    EXPECT_EQ(cv::imread(folder.file("model_points.bmp"), cv::IMREAD_COLOR).size(), modelPicture().size());

    planar_model_recognizer empty;
    // A recogniser without a model has no image to draw on, so the call fails.
    EXPECT_FALSE(empty.save_model_point_picture(folder.wfile("none.bmp")));
}

}  // namespace
}  // namespace ZE
