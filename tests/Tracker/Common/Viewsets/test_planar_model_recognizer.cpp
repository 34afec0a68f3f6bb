// The planar recogniser end to end: a model learned from a textured picture,
// its model directory written, read back (from a folder and from a zip made by
// the zip command), damaged, and recognised in views warped by known homographies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImageManager.h"
#include "Tracker/Common/Viewsets/classifierTestSupport.h"
#include "Tracker/Common/Viewsets/planarViewsTestSupport.h"
#include "Tracker/Common/Viewsets/planar_model_recognizer.h"
#include "Tracker/zeVisionTestImages.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

namespace fs = std::filesystem;
using test::ScopedTempDir;

// Learns one small model from a 640 by 480 picture, writes its directory once for the whole
// fixture, and lets the fixture's tests load it, save it again, or damage a copy. Recognition is
// judged against views warped by known homographies: the estimated map has to put the picture's
// corners close to where the true one does. Tests that change files work on copies in temporary
// folders of their own, so the learned directory stays as learn() wrote it. The tests outside the
// fixture cover learning from unusable input and the layout of the 100-byte parameter record.
constexpr double kCornerTolerance = 3.0;
const cv::Size kViewSize(1000, 1000);

// Built on the first call and kept until the program ends, so the reference and the pointer handed
// to learn() stay valid in every test.
const cv::Mat& modelPicture() {
    static const cv::Mat picture = test::discsImage(cv::Size(640, 480), 22);
    return picture;
}

const std::vector<test::PlanarView>& views() {
    static const std::vector<test::PlanarView> made = test::tenPlanarViews(modelPicture(), kViewSize);
    return made;
}

// The homography converts to a float matrix first, which is then widened to double for the
// comparison with the true map.
cv::Matx33d estimated(const planar_model_recognizer& recognizer) {
    return cv::Matx33d(cv::Matx33f(recognizer.plane_homography()));
}

// How many of the ten views are found with every corner within the tolerance;
// a third pass fits the homography to the inliers of the second.
int recognisedViews(planar_model_recognizer& recognizer) {
    recognizer.estimator().refine_passes = 3;
    // Seeded once before the loop, so the count does not depend on what earlier tests drew from
    // std::rand. The ten views still share one sequence, so reordering them can change what each
    // of them draws.
    std::srand(3);
    int found = 0;
    for (const test::PlanarView& view : views()) {
        // The homography is read only when recognise() succeeded for this same view. An error of
        // exactly 3.0 still counts as found.
        if (recognizer.recognise(view.image) &&
            test::cornerError(estimated(recognizer), view.truth, modelPicture().size()) <= kCornerTolerance)
            ++found;
    }
    return found;
}

std::string fileOf(const std::string& directory, const char* name) {
    return test::readWholeFile(directory + "/" + name);
}

void replaceFile(const std::string& directory, const char* name, const std::string& bytes) {
    test::writeWholeFile(directory + "/" + name, bytes);
}

// Overwrites sizeof(T) bytes in place, so the type of the value decides the width: 4 bytes for
// int32_t or float, 8 for double. memcpy is needed because a field may be unaligned, as the double
// at offset 4 of keypoints.bin is. The caller keeps offset + sizeof(T) within the string.
template <typename T>
void patch(std::string& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The learned directory is shared through static members, since learning is the slow part, while
// scratch is an ordinary member and therefore new for each test. Tests may read the shared
// directory but must not write into it.
class PlanarModelRecognizer : public ::testing::Test {
protected:
    // One model learned for every test: small counts keep it within seconds.
    static void SetUpTestSuite() {
        // The folder has to exist before learn() is called, because modelName() takes its path
        // from it.
        folder = new ScopedTempDir();
        std::srand(5);
        // Learning is repeatable only if both generators are seeded, the one of the C library and
        // the project's own.
        zeSeedRand15(5);
        planar_model_recognizer learner;
        learner.view_count = 200;
        learner.min_view_rate = 0.2;
        learner.refine_samples = 300;
        learner.tree_depth = 10;
        // The numbers are the patch size 32, at most 150 points, detector radius 3, 16 trees and 2
        // levels. This call also writes the model directory, as no save_model() follows. Its
        // result is stored rather than asserted here, and the first test checks it.
        learned = learner.learn(true, true, &modelPicture(), modelName(), 32, 150, 3, 16, 2);
        pointCount = int(learner.model_points().size());
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    // The model name carries no suffix: load() and model_directory_exists() take "poster" and find
    // "poster.classifier", whereas load_model() and save_model() take the full directory.
    static std::wstring modelName() { return folder->wfile("poster"); }
    static std::string directory() { return folder->file("poster.classifier"); }

    // A copy of the learned directory, to damage.
    std::string copyOfModel(const std::string& name = "copy") {
        // With the suffix added here, the copy can be opened both as a directory by load_model()
        // and by its bare name through load().
        const std::string copy = scratch.file(name + ".classifier");
        fs::copy(directory(), copy, fs::copy_options::recursive);
        return copy;
    }

    static ScopedTempDir* folder;
    static bool learned;
    // How many points the learner kept, the number that loaded models and the size of
    // keypoints.bin are compared with.
    static int pointCount;
    ScopedTempDir scratch;
};

ScopedTempDir* PlanarModelRecognizer::folder = nullptr;
bool PlanarModelRecognizer::learned = false;
int PlanarModelRecognizer::pointCount = 0;

TEST_F(PlanarModelRecognizer, LoadedModelFindsNineOfTenWarpedViews) {
    ASSERT_TRUE(learned);
    EXPECT_GT(pointCount, 100);
    // 150 is the limit given to learn(), so a picture with plenty of corners ends between 101 and
    // 150 points.
    EXPECT_LE(pointCount, 150);
    EXPECT_TRUE(model_directory_exists(modelName()));

    planar_model_recognizer recognizer;
    ASSERT_TRUE(recognizer.load(modelName()));
    EXPECT_EQ(int(recognizer.model_points().size()), pointCount);
    EXPECT_GE(recognisedViews(recognizer), 9);

    // A mirrored picture is no view of the plane.
    cv::Mat mirrored;
    // Flip code 1 reverses the columns. A map onto this picture would have to turn the plane over,
    // and the estimator accepts no such map.
    cv::flip(views()[0].image, mirrored, 1);
    EXPECT_FALSE(recognizer.recognise(mirrored));
}

// The first recognition makes buffers for a 1000 by 1000 view with 32-pixel patches on two levels.
// After learning with 24 pixels and three levels, the same view has the same size but those
// buffers no longer fit, so comparing image sizes alone would not be enough to notice it.
TEST_F(PlanarModelRecognizer, ModelOfOtherLevelsAndPatchesGetsDetectionBuffersOfItsOwn) {
    planar_model_recognizer recognizer;
    ASSERT_TRUE(recognizer.load(modelName()));
    std::srand(3);
    ASSERT_TRUE(recognizer.recognise(views()[0].image));
    // Learning a 24-pixel, three-level model on the picture while the buffers
    // of the camera size are there.
    std::srand(8);
    recognizer.view_count = 100;
    recognizer.min_view_rate = 0.2;
    recognizer.refine_samples = 100;
    ASSERT_TRUE(recognizer.learn(true, false, &modelPicture(), L"", 24, 150, 3, 8, 3));
    EXPECT_EQ(recognizer.detection_params().patch_size, 24);
    EXPECT_EQ(recognizer.detection_params().level_count, 3);
    // The same seed as before the first recognition, since learning has drawn an unknown amount of
    // numbers in between.
    std::srand(3);
    EXPECT_TRUE(recognizer.recognise(views()[0].image));
    EXPECT_LE(test::cornerError(estimated(recognizer), views()[0].truth, modelPicture().size()), kCornerTolerance);
}

TEST_F(PlanarModelRecognizer, ModelLoadsFromAZipMadeByTheZipCommand) {
    // The command changes into the folder first, so the entries in the archive begin with
    // "poster.classifier/" and not with the path of the temporary folder. load() can then find
    // them below models.zip.
    const std::string command = "cd " + test::shellQuote(folder->path()) + " && zip -qr " +
                                test::shellQuote(scratch.file("models.zip")) + " poster.classifier";
    ASSERT_EQ(test::runCommand(command).exitCode, 0);
    planar_model_recognizer recognizer;
    // The archive is written in the path as if it were a folder, and the model name follows
    // without its suffix.
    ASSERT_TRUE(recognizer.load(scratch.wfile("models.zip/poster")));
    EXPECT_EQ(int(recognizer.model_points().size()), pointCount);
    EXPECT_GE(recognisedViews(recognizer), 9);
}

TEST_F(PlanarModelRecognizer, LoadThenSaveWritesTheSameFiles) {
    planar_model_recognizer recognizer;
    ASSERT_TRUE(recognizer.load(modelName()));
    // A point's class index is its position in the list, which is how a class chosen by the forest
    // leads back to a model point.
    for (int i = 0; i < pointCount; ++i) EXPECT_EQ(recognizer.model_points()[size_t(i)].class_index, i);
    // After loading, the name in the record is the path of the model image inside the directory,
    // not the name given to load().
    EXPECT_EQ(recognizer.params().name, utf8ToWide(directory()) + L"/original_image.bmp");
    EXPECT_EQ(recognizer.detection_params().level_count, 2);
    EXPECT_EQ(recognizer.tree_count(), 16u);

    const std::string again = scratch.file("again.classifier");
    recognizer.save_model(utf8ToWide(again), true);
    // These four files must match byte for byte. The image is compared by its pixels further down
    // instead.
    for (const char* name : {"forest.bin", "parameters.bin", "keypoints.bin", "corners.txt"})
        EXPECT_EQ(fileOf(again, name), fileOf(directory(), name)) << name;
    EXPECT_EQ(fileOf(directory(), "parameters.bin").size(), 100u);
    // A 4-byte count is followed by 28 bytes for each point, so 120 points would make 4 + 3360 =
    // 3364 bytes.
    EXPECT_EQ(fileOf(directory(), "keypoints.bin").size(), 4u + 28u * unsigned(pointCount));
    // The corners are the outermost pixels, not the size: 640 columns end at 639 and 480 rows at
    // 479. They run from the top left to the right, down, and back to the left.
    EXPECT_EQ(fileOf(directory(), "corners.txt"), "0 0\n639 0\n639 479\n0 479\n");
    cv::Mat image;
    ASSERT_TRUE(loadImage(utf8ToWide(again + "/original_image.bmp"), image, 0));
    // NORM_INF is the largest difference of any pixel, so zero means that the images are
    // identical.
    EXPECT_EQ(cv::norm(image, modelPicture(), cv::NORM_INF), 0.0);
}

// The first two words of the record, the point limit and the tree count, are kept as they were
// read, but the forest and the points come from their own files. Absurd values therefore show up
// in params() and nowhere else.
TEST_F(PlanarModelRecognizer, WordsZeroAndOneDoNotInfluenceLoading) {
    const std::string copy = copyOfModel();
    std::string parameters = fileOf(copy, "parameters.bin");
    patch<int32_t>(parameters, 0, -7);
    // Had this word been used to size the forest, 1073741824 trees would be asked for.
    patch<int32_t>(parameters, 4, 1 << 30);
    replaceFile(copy, "parameters.bin", parameters);

    planar_model_recognizer original, changed;
    ASSERT_TRUE(original.load(modelName()));
    ASSERT_TRUE(changed.load_model(utf8ToWide(copy)));
    EXPECT_EQ(changed.params().max_model_points, -7);
    EXPECT_EQ(changed.params().tree_count, 1 << 30);
    EXPECT_EQ(test::saved_bytes(*const_cast<image_classification_forest*>(changed.forest())),
              test::saved_bytes(*const_cast<image_classification_forest*>(original.forest())));
    // An assertion and not an expectation, because the memcmp below reads the same number of bytes
    // from both vectors.
    ASSERT_EQ(changed.model_points().size(), original.model_points().size());
    EXPECT_EQ(std::memcmp(changed.model_points().data(), original.model_points().data(),
                          original.model_points().size() * sizeof(model_point)),
              0);
}

TEST_F(PlanarModelRecognizer, SavingWithoutOverwriteKeepsExistingFiles) {
    const std::string copy = copyOfModel();
    // The explicit length matters: built from the literal alone, the string would end at its first
    // zero byte and be empty.
    const std::string foreign = std::string("\0\0\0\0", 4);
    replaceFile(copy, "keypoints.bin", foreign);
    // One file is altered and another removed, so a single save shows both that existing files are
    // kept and that absent ones are written.
    fs::remove(copy + "/corners.txt");

    planar_model_recognizer recognizer;
    ASSERT_TRUE(recognizer.load(modelName()));
    recognizer.save_model(utf8ToWide(copy), false);
    EXPECT_EQ(fileOf(copy, "keypoints.bin"), foreign);
    EXPECT_EQ(fileOf(copy, "corners.txt"), fileOf(directory(), "corners.txt"));

    recognizer.save_model(utf8ToWide(copy), true);
    EXPECT_EQ(fileOf(copy, "keypoints.bin"), fileOf(directory(), "keypoints.bin"));
}

TEST_F(PlanarModelRecognizer, DirectoryWithoutForestIsIncompleteAndFailsAfterTheOtherFiles) {
    const std::string copy = copyOfModel();
    // The forest is read last, so without it the load gets through all the other files before it
    // fails.
    fs::remove(copy + "/forest.bin");
    const std::wstring name = scratch.wfile("copy");
    EXPECT_FALSE(model_directory_exists(name));
    planar_model_recognizer recognizer;
    EXPECT_FALSE(recognizer.load(name));
    // The four other files were read: the generator holds their image.
    EXPECT_EQ(recognizer.generator().model_image().size(), modelPicture().size());
    // A failed load leaves no forest, and recognise() then has to answer false instead of
    // classifying.
    EXPECT_EQ(recognizer.forest(), nullptr);
    EXPECT_FALSE(recognizer.recognise(views()[0].image));
}

TEST_F(PlanarModelRecognizer, DamagedDirectoriesFailTheLoadWithALoggedError) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> damage;
    };
    // Makes a damage function that overwrites one field at a byte offset. The offset divided by
    // four is the word: 28 is word 7, the tree depth. The view rate at 16 is a double and fills
    // words 4 and 5, hence the double NaN for it.
    const auto parametersWord = [](size_t offset, auto value) {
        return [offset, value](const std::string& dir) {
            std::string bytes = fileOf(dir, "parameters.bin");
            patch(bytes, offset, value);
            replaceFile(dir, "parameters.bin", bytes);
        };
    };
    // The edit receives the whole file content, so it can shorten the file as well as overwrite
    // fields.
    const auto keypoints = [](auto edit) {
        return [edit](const std::string& dir) {
            std::string bytes = fileOf(dir, "keypoints.bin");
            edit(bytes);
            replaceFile(dir, "keypoints.bin", bytes);
        };
    };
    // In keypoints.bin the first record starts at offset 4, after the count. Its coordinates are
    // the doubles at 4 and 12, and its level is the float at 28. Level 5 is refused because a
    // two-level model has only levels 0 and 1.
    const std::vector<Case> cases = {
        {"parameters shorter than 100 bytes",
         [](const std::string& dir) { replaceFile(dir, "parameters.bin", fileOf(dir, "parameters.bin").substr(0, 99)); }},
        {"patch size 0", parametersWord(8, int32_t(0))},
        {"patch size of a million", parametersWord(8, int32_t(1000000))},
        {"negative view count", parametersWord(12, int32_t(-1))},
        {"view rate not a number", parametersWord(16, std::nan(""))},
        {"tree depth 0", parametersWord(28, int32_t(0))},
        {"tree depth 1000", parametersWord(28, int32_t(1000))},
        {"zero scale bound", parametersWord(68, 0.0f)},
        {"detector radius 0", parametersWord(92, int32_t(0))},
        {"negative level count", parametersWord(96, int32_t(-3))},
        {"level count 40", parametersWord(96, int32_t(40))},
        {"more keypoints than the file holds", keypoints([](std::string& b) { patch<int32_t>(b, 0, 100000); })},
        {"negative keypoint count", keypoints([](std::string& b) { patch<int32_t>(b, 0, -1); })},
        {"keypoint file cut inside a record", keypoints([](std::string& b) { b.resize(b.size() - 3); })},
        {"keypoint file without a count", keypoints([](std::string& b) { b.resize(2); })},
        {"keypoint on a level the model lacks", keypoints([](std::string& b) { patch<float>(b, 4 + 24, 5.0f); })},
        {"keypoint outside the image", keypoints([](std::string& b) { patch<double>(b, 4, 1e300); })},
        {"keypoint not a number", keypoints([](std::string& b) { patch<double>(b, 4 + 8, std::nan("")); })},
        {"corners with seven integers",
         [](const std::string& dir) { replaceFile(dir, "corners.txt", "0 0\n639 0\n639 479\n0\n"); }},
        {"model image smaller than a patch",
         [](const std::string& dir) {
             // 20 pixels each way cannot hold the 32-pixel patch that the parameters still ask
             // for.
             ASSERT_TRUE(saveImage(cv::Mat(20, 20, CV_8UC1, cv::Scalar(9)), utf8ToWide(dir + "/original_image.bmp"), 0));
         }},
        {"forest for another number of classes",
         [](const std::string& dir) {
             test::record_bytes forest;
             // A forest of one single-leaf tree, whereas the model needs a class for each of its
             // more than 100 points.
             forest.forest_start(32, 32, 1, 1).single_leaf_tree(32, 32, 1, {{0, 1.0f}}, 0).class_values({1, 0, 0});
             replaceFile(dir, "forest.bin", forest.bytes());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so no damage carries over into the next one.
        ScopedTempDir place;
        const std::string copy = place.file("damaged.classifier");
        fs::copy(directory(), copy, fs::copy_options::recursive);
        c.damage(copy);
        // Capturing starts after the damage is done, so only messages of the load itself are
        // counted.
        test::LogCapture log;
        planar_model_recognizer recognizer;
        EXPECT_FALSE(recognizer.load_model(utf8ToWide(copy)));
        // Exactly one error is wanted: the load stops at the first fault and does not report it
        // again on the way out.
        EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "planar_model_recognizer::load_model").size(), 1u);
        EXPECT_EQ(recognizer.forest(), nullptr);
    }
}

// An absent file is an ordinary answer and not damage: the load returns false without logging an
// error. Any one of the five files missing also makes the directory count as no model.
TEST_F(PlanarModelRecognizer, MissingFilesFailTheLoadQuietly) {
    for (const char* name : {"parameters.bin", "original_image.bmp", "corners.txt", "keypoints.bin", "forest.bin"}) {
        SCOPED_TRACE(name);
        ScopedTempDir place;
        const std::string copy = place.file("partial.classifier");
        fs::copy(directory(), copy, fs::copy_options::recursive);
        fs::remove(copy + "/" + name);
        test::LogCapture log;
        planar_model_recognizer recognizer;
        EXPECT_FALSE(model_directory_exists(place.wfile("partial")));
        EXPECT_FALSE(recognizer.load_model(utf8ToWide(copy)));
        // The shorter search text also catches errors logged under the names of other methods of
        // the recogniser.
        EXPECT_TRUE(log.listener.containing(ZE_LOG_ERROR, "planar_model_recognizer").empty());
    }
}

TEST(PlanarModelLearning, ImagesOrSettingsThatCannotHoldAPatchFailTheLearn) {
    struct Case {
        cv::Size size;
        int patchSize, radius, levels;
    };
    // The first three cases have a bad image and the others a bad patch size, radius or level
    // count. 640 by 32 shows that a height equal to the patch is still too small.
    const Case cases[] = {
        {{20, 20}, 32, 3, 3}, {{640, 32}, 32, 3, 3}, {{0, 0}, 32, 3, 3}, {{100, 100}, 0, 3, 3},
        {{100, 100}, 32, 0, 3}, {{100, 100}, 32, 3, 0}, {{100, 100}, 32, 3, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " patch " << c.patchSize << " radius " << c.radius
                                        << " levels " << c.levels);
        // A size without area stands for an empty image, which is passed as an empty matrix and
        // not drawn.
        const cv::Mat image = c.size.area() > 0 ? test::discsImage(c.size, 3) : cv::Mat();
        planar_model_recognizer recognizer;
        recognizer.view_count = 5;
        recognizer.refine_samples = 5;
        EXPECT_FALSE(recognizer.learn(true, false, &image, L"", c.patchSize, 50, c.radius, 2, c.levels));
        EXPECT_EQ(recognizer.forest(), nullptr);
    }
}

// 40 pixels are enough for learn() to accept a 32-pixel patch. The two upper levels, 20 and 10
// pixels wide, are smaller than the patch, yet they do not make it fail. The result can be asked
// to recognise and finds nothing.
TEST(PlanarModelLearning, SmallestImageForAPatchLearnsWithoutPoints) {
    planar_model_recognizer recognizer;
    recognizer.view_count = 5;
    recognizer.refine_samples = 5;
    const cv::Mat image = test::discsImage(cv::Size(40, 40), 3);
    ASSERT_TRUE(recognizer.learn(true, false, &image, L"", 32, 50, 3, 2, 3));
    EXPECT_FALSE(recognizer.recognise(test::discsImage(cv::Size(320, 240), 3)));
}

// With neither a picture nor a model directory to take one from, learning fails for both values of
// the first argument, and it leaves no directory behind.
TEST(PlanarModelLearning, NoImageAnywhereFailsTheLearn) {
    ScopedTempDir place;
    planar_model_recognizer recognizer;
    EXPECT_FALSE(recognizer.learn(false, true, nullptr, place.wfile("nothing"), 32, 50, 3, 2, 3));
    EXPECT_FALSE(recognizer.learn(true, true, nullptr, place.wfile("nothing"), 32, 50, 3, 2, 3));
    EXPECT_FALSE(fs::exists(place.file("nothing.classifier")));
}

TEST(PlanarModelParameters, FreshRecordWritesTheDefaultWords) {
    const std::string bytes = planar_model_files::format_parameters(planar_model_params());
    ASSERT_EQ(bytes.size(), 100u);
    // The same 100 bytes are copied into integers, floats and one double, and each check reads the
    // view that suits its word. Copying avoids reading the string through pointers of another
    // type.
    int32_t words[25];
    std::memcpy(words, bytes.data(), 100);
    double rate;
    std::memcpy(&rate, bytes.data() + 16, 8);
    float floats[25];
    std::memcpy(floats, bytes.data(), 100);
    EXPECT_EQ(words[0], 400);
    EXPECT_EQ(words[1], 16);
    EXPECT_EQ(words[2], 32);
    EXPECT_EQ(words[3], 100);
    EXPECT_EQ(rate, 0.1);
    EXPECT_EQ(words[6], 1000);
    EXPECT_EQ(words[7], 10);
    EXPECT_EQ(words[8], 1);
    EXPECT_EQ(words[9], 20);
    EXPECT_EQ(words[10], 0);
    EXPECT_EQ(words[11], 1);
    // Compared exactly, to the last bit: a default of 6.2831855f, one float step away, would fail
    // here.
    EXPECT_EQ(floats[13], 6.283185005187988f);
    EXPECT_EQ(floats[15], 3.1415929794311523f);
    EXPECT_EQ(words[16], 0);
    EXPECT_EQ(floats[17], 0.5f);
    EXPECT_EQ(floats[20], 1.5f);
    EXPECT_EQ(words[23], 3);
    EXPECT_EQ(words[24], 3);

    planar_model_params read;
    // Set to something other than the default 32, so the final comparison shows that parsing
    // really overwrote it.
    read.patch_size = 7;
    std::string error;
    ASSERT_TRUE(planar_model_files::parse_parameters(bytes, read, error)) << error;
    EXPECT_EQ(read, planar_model_params());
}

TEST(PlanarModelParameters, NonZeroScaleModeBoundsTheProductOfTheScales) {
    planar_model_params params;
    // Any non-zero mode must survive the round trip as it is: 5 comes back as 5 and is not reduced
    // to 1.
    params.scale_mode = 5;
    params.lambda_product_min = 0.9f;
    params.lambda_product_max = 1.1f;
    planar_model_params read;
    std::string error;
    ASSERT_TRUE(planar_model_files::parse_parameters(planar_model_files::format_parameters(params), read, error));
    EXPECT_EQ(read.scale_mode, 5);
    EXPECT_EQ(read.lambda_product_max, 1.1f);
}

}  // namespace
}  // namespace ZE
