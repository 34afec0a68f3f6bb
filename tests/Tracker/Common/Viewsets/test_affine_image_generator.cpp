/*
 * Checks a generator that draws random affine views of a model image, marks what lies outside a
 * region with the value 128, and cuts training patches around model points. The cases share its
 * call order: set the model image and region first, then draw or reset a transform, then render;
 * the maps between view and model describe the latest transform. Expected results are recomputed
 * here with OpenCV or by hand, from a repeatable texture and fixed seeds of std::rand. Later cases
 * build on what earlier ones establish, from region marking and coordinate maps up to whole sets
 * of patches.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "Tracker/Common/Viewsets/affine_image_generator.h"
#include "Tracker/Common/Viewsets/keypoint_orientation_corrector.h"
#include "Tracker/Common/Viewsets/view_geometry.h"
#include "Tracker/ImageProcessing/zeImagePyramid.h"

namespace ZE {
namespace {

// Unequal sides, so that swapping width and height shows. Both divide by 4, but at level 3 the
// height 180 / 8 rounds down to 22.
constexpr int32_t kWidth = 240, kHeight = 180;

// Smooth texture, with no pixel of the marker value.
cv::Mat texture(int32_t width = kWidth, int32_t height = kHeight) {
    cv::Mat image(height, width, CV_8UC1);
    // Resetting OpenCV's shared generator makes each call return the same picture for the same
    // size, whatever ran before.
    cv::theRNG().state = 5;
    cv::randu(image, 0, 256);
    cv::GaussianBlur(image, image, cv::Size(7, 7), 0);
    // The blur narrows the range of greys; this stretches it back to 0 to 255. The marker value
    // can appear here, so it is replaced only afterwards.
    cv::normalize(image, image, 0, 255, cv::NORM_MINMAX);
    image.setTo(129, image == 128);
    return image;
}

// The corners (top-left, top-right, bottom-right, bottom-left) of a rectangle.
struct Region {
    // Pixel positions of two opposite corners. The marking counts the edges themselves as outside:
    // {20, 30, 200, 150} keeps columns 21 to 199 and rows 31 to 149.
    int32_t x0, y0, x1, y1;
};

void set_region(affine_image_generator& generator, const cv::Mat& image, const Region& r) {
    generator.set_model_image(image, r.x0, r.y0, r.x1, r.y0, r.x1, r.y1, r.x0, r.y1);
}

TEST(affine_image_generator, DefaultsAndSetters) {
    affine_image_generator generator;
    EXPECT_EQ(generator.noise_level(), 20);
    EXPECT_EQ(generator.patch_size(), 32);
    EXPECT_EQ(generator.level_count(), 3);
    EXPECT_EQ(generator.yape_radius(), 3);
    EXPECT_FALSE(generator.random_background());
    // Compared exactly: the literals are the floats nearest to 6.2832 and 3.1516, not to 2 pi and
    // pi.
    EXPECT_EQ(generator.theta_max(), 6.2831997871398926f);
    EXPECT_EQ(generator.phi_max(), 3.1515998840332031f);
    EXPECT_EQ(generator.lambda1_min(), 0.5f);
    EXPECT_EQ(generator.lambda2_max(), 1.5f);
    EXPECT_FALSE(generator.scale_mode());
    generator.set_product_bounded_scaling(0.6f, 1.4f, 0.7f, 1.3f, 0.9f, 1.1f);
    EXPECT_TRUE(generator.scale_mode());
    EXPECT_EQ(generator.lambda_product_max(), 1.1f);
    // Each scaling setter also selects its mode, so the last one called decides whether the
    // product bounds apply.
    generator.set_independent_scaling(0.6f, 1.4f, 0.7f, 1.3f);
    EXPECT_FALSE(generator.scale_mode());
    EXPECT_EQ(generator.lambda2_min(), 0.7f);
}

TEST(affine_image_generator, NegativeCornersMarkOnlyTheOutermostPixels) {
    affine_image_generator generator;
    const cv::Mat grey(40, 50, CV_8UC1, cv::Scalar(128));
    // Corners of -1 stand for the whole image, which the generator turns into real corner
    // positions.
    generator.set_model_image(grey, -1, -1, -1, -1, -1, -1, -1, -1);
    const int32_t whole[8] = {0, 0, 49, 0, 49, 39, 0, 39};
    EXPECT_TRUE(std::equal(whole, whole + 8, generator.region_corners()));
    const cv::Mat& marked = generator.marked_image();
    cv::Mat expected(40, 50, CV_8UC1, cv::Scalar(128));
    // Inside the region 128 would read as background, so it becomes 127. The outermost rows and
    // columns lie on the region's edge and stay 128, which leaves 48 x 38 of the 50 x 40 pixels.
    expected(cv::Rect(1, 1, 48, 38)).setTo(127);
    EXPECT_EQ(cv::norm(marked, expected, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(generator.model_image(), grey, cv::NORM_INF), 0);
    EXPECT_EQ(generator.view_image().size(), grey.size());
    ASSERT_NE(generator.view_pyramid(), nullptr);
    EXPECT_EQ(generator.view_pyramid()->grey.level_count(), 3);
}

TEST(affine_image_generator, RegionMarkingKeepsTheSmoothedInside) {
    affine_image_generator generator;
    cv::Mat image = texture();
    // The texture has no 128 of its own. This block is large enough to survive the 3 x 3 median,
    // so the replacement by 127 is exercised too.
    image(cv::Rect(100, 100, 10, 10)).setTo(128);
    const Region region{20, 30, 200, 150};
    set_region(generator, image, region);
    cv::Mat smoothed;
    cv::medianBlur(image, smoothed, 3);
    const cv::Mat& marked = generator.marked_image();
    for (int32_t i = 0; i < kHeight; ++i) {
        for (int32_t j = 0; j < kWidth; ++j) {
            // Strict comparisons: a pixel on the region's edge is already background.
            const bool inside = j > region.x0 && j < region.x1 && i > region.y0 && i < region.y1;
            const uint8_t expected = !inside ? 128 : smoothed.at<uint8_t>(i, j) == 128 ? 127 : smoothed.at<uint8_t>(i, j);
            ASSERT_EQ(marked.at<uint8_t>(i, j), expected) << i << ", " << j;
        }
    }
    // The whole-image form marks nothing.
    generator.set_model_image_whole(image);
    // The block of 128 is still in the image, so equality shows that this form neither smooths nor
    // replaces the marker value.
    EXPECT_EQ(cv::norm(generator.marked_image(), image, cv::NORM_INF), 0);
    const int32_t whole[8] = {0, 0, kWidth - 1, 0, kWidth - 1, kHeight - 1, 0, kHeight - 1};
    EXPECT_TRUE(std::equal(whole, whole + 8, generator.region_corners()));
}

TEST(affine_image_generator, RegionTestKeepsTwoPixelsFromTheCorners) {
    affine_image_generator generator;
    // A slanted quadrilateral, to show that only the corners' bounding box counts: (198, 148) is
    // accepted although the right edge passes near x = 190 at that height.
    generator.set_model_image(texture(), 20, 30, 200, 35, 190, 150, 25, 140);
    struct Case {
        float x, y;
        bool inside;
    };
    // x within [min x + 2, max x - 2] = [22, 198], y within [32, 148].
    const Case cases[] = {{22, 32, true},  {21.9f, 100, false}, {198, 148, true}, {198.1f, 100, false},
                          {100, 31.5f, false}, {100, 148.5f, false}, {100, 100, true}, {-5, -5, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(generator.is_inside_region(c.x, c.y), c.inside) << c.x << ", " << c.y;
    }
}

TEST(affine_image_generator, ViewAndModelMapsAreInverse) {
    affine_image_generator generator;
    generator.set_model_image(texture(), -1, -1, -1, -1, -1, -1, -1, -1);
    // A fixed seed repeats the std::rand sequence, so a failing view number can be reproduced with
    // the same C library.
    std::srand(17);
    for (int32_t view = 0; view < 20; ++view) {
        generator.random_transform();
        for (const cv::Point2f p : {cv::Point2f(0, 0), cv::Point2f(57.5f, 12.25f), cv::Point2f(239, 179)}) {
            const cv::Point2f model = generator.view_to_model(p.x, p.y);
            const cv::Point2f back = generator.model_to_view(model.x, model.y);
            // The tolerance absorbs float rounding in the two maps, one being the inverse of the
            // other.
            EXPECT_NEAR(back.x, p.x, 1e-3) << view;
            EXPECT_NEAR(back.y, p.y, 1e-3) << view;
        }
    }
    generator.reset_transform();
    const cv::Point2f same = generator.view_to_model(31.0f, 47.0f);
    EXPECT_EQ(same, cv::Point2f(31.0f, 47.0f));
}

TEST(affine_image_generator, ViewParameterTransformComposesItsRotationsAndScales) {
    // A scaling by 2 along x turned by phi = 90 degrees scales y instead.
    const cv::Matx23f swapped = affine_from_view_parameters(10, 20, 0.0f, float(M_PI / 2), 2.0f, 1.0f);
    // The matrix leads from view to model, so a magnification by 2 appears as 1 / 2, here on the y
    // axis.
    EXPECT_NEAR(swapped(0, 0), 1.0f, 1e-6);
    EXPECT_NEAR(swapped(1, 1), 0.5f, 1e-6);
    EXPECT_NEAR(swapped(0, 1), 0.0f, 1e-6);
    // A quarter turn by theta, then the translation: view (tx + 1, ty) shows model (cx, cy - 1).
    const cv::Matx23f turned = affine_from_view_parameters(10, 20, float(M_PI / 2), 0.0f, 1.0f, 1.0f, 3, 4);
    const cv::Vec2f model = turned * cv::Vec3f(3 + 1, 4, 1);
    EXPECT_NEAR(model[0], 10.0f, 1e-5);
    EXPECT_NEAR(model[1], 19.0f, 1e-5);
    // Each level halves the size, so going from level 2 to level 0 multiplies by 4: 3.5 becomes
    // 14. Powers of two are exact in float, which allows exact comparison.
    EXPECT_EQ(scaleBetweenLevels(3.5f, 2, 0), 14.0f);
    EXPECT_EQ(scaleBetweenLevels(14.0f, 0, 2), 3.5f);
    EXPECT_EQ(scaleBetweenLevels(7.25f, 1, 1), 7.25f);
}

// The bounding box of the region's corners in the current view.
cv::Rect2f corners_in_view(const affine_image_generator& generator) {
    // The corners are stored as x, y pairs. An affine map turns the region into a parallelogram,
    // so its four corners are enough to bound it.
    const int32_t* c = generator.region_corners();
    float xMin = 1e9f, xMax = -1e9f, yMin = 1e9f, yMax = -1e9f;
    for (int32_t k = 0; k < 4; ++k) {
        const cv::Point2f p = generator.model_to_view(float(c[2 * k]), float(c[2 * k + 1]));
        xMin = std::min(xMin, p.x);
        xMax = std::max(xMax, p.x);
        yMin = std::min(yMin, p.y);
        yMax = std::max(yMax, p.y);
    }
    return {xMin, yMin, xMax - xMin, yMax - yMin};
}

TEST(affine_image_generator, EveryViewPutsTheRegionPatchSizeFromTwoBorders) {
    affine_image_generator generator;
    const Region region{60, 50, 180, 130};
    set_region(generator, texture(), region);
    generator.set_patch_size(24);
    std::srand(3);
    int32_t left = 0, top = 0;
    for (int32_t view = 0; view < 40; ++view) {
        generator.random_transform();
        generator.render_view();
        const cv::Rect2f box = corners_in_view(generator);
        // With patches of 24 the box must start at 24 or end at 240 - 24 = 216, within a pixel;
        // the same holds vertically with 24 and 156.
        const bool atLeft = std::abs(box.x - 24) < 1, atRight = std::abs(box.x + box.width - (kWidth - 24)) < 1;
        const bool atTop = std::abs(box.y - 24) < 1, atBottom = std::abs(box.y + box.height - (kHeight - 24)) < 1;
        EXPECT_TRUE(atLeft || atRight) << view << " " << box;
        EXPECT_TRUE(atTop || atBottom) << view << " " << box;
        left += atLeft;
        top += atTop;
        // The rendered region (every pixel not 128) lies in that box.
        cv::Rect drawn = cv::boundingRect(generator.view_image() != 128);
        // The margins allow for truncation to whole pixels and for interpolation spreading the
        // region's edge.
        EXPECT_GE(drawn.x, int32_t(box.x) - 1) << view;
        EXPECT_LE(drawn.x + drawn.width, int32_t(box.x + box.width) + 2) << view;
        EXPECT_GE(drawn.y, int32_t(box.y) - 1) << view;
        EXPECT_LE(drawn.y + drawn.height, int32_t(box.y + box.height) + 2) << view;
    }
    // Neither 0 nor 40: a view not at the left must be at the right, so both placements occurred,
    // and likewise for top and bottom.
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 40);
    EXPECT_GT(top, 0);
    EXPECT_LT(top, 40);
}

TEST(affine_image_generator, RenderedViewsShowTheModelWhereTheMapsSay) {
    affine_image_generator generator;
    const cv::Mat image = texture();
    generator.set_model_image(image, -1, -1, -1, -1, -1, -1, -1, -1);
    // The identity view is the marked model itself.
    generator.reset_transform();
    generator.render_view();
    EXPECT_EQ(cv::norm(generator.view_image(), generator.marked_image(), cv::NORM_INF), 0);

    // A bright dot lands where model_to_view puts it.
    cv::Mat dot(kHeight, kWidth, CV_8UC1, cv::Scalar(40));
    // The dot covers columns 118 to 121 and rows 88 to 91, so its centre falls between pixels, at
    // (119.5, 89.5).
    dot(cv::Rect(118, 88, 4, 4)).setTo(250);
    generator.set_model_image(dot, 80, 60, 160, 60, 160, 120, 80, 120);
    // Scales near 1 keep the dot at least 3.2 pixels wide, large enough for the 3 x 3 blur to find
    // its middle.
    generator.set_independent_scaling(0.8f, 1.2f, 0.8f, 1.2f);
    std::srand(9);
    for (int32_t view = 0; view < 10; ++view) {
        generator.random_transform();
        generator.render_view();
        cv::Point brightest;
        cv::Mat blurred;
        cv::blur(generator.view_image(), blurred, cv::Size(3, 3));
        cv::minMaxLoc(blurred, nullptr, nullptr, nullptr, &brightest);
        const cv::Point2f expected = generator.model_to_view(119.5f, 89.5f);
        // Even unturned and unscaled, the best whole pixels are 0.71 from the dot's centre; the
        // rest of the tolerance is for interpolation.
        EXPECT_LE(cv::norm(cv::Point2f(brightest) - expected), 1.5) << view;
    }
}

TEST(affine_image_generator, BackgroundIsTheMarkerValueUnlessRandom) {
    affine_image_generator generator;
    const Region region{60, 50, 180, 130};
    set_region(generator, texture(), region);
    std::srand(21);
    generator.random_transform();
    generator.render_view();
    // Copying a cv::Mat shares its pixels, so the clone keeps this view for comparison after the
    // next render.
    const cv::Mat plain = generator.view_image().clone();
    // Far from the region, every pixel is 128.
    int32_t background = 0;
    for (int32_t i = 0; i < kHeight; ++i) {
        for (int32_t j = 0; j < kWidth; ++j) {
            const cv::Point2f m = generator.view_to_model(float(j), float(i));
            // The two extra pixels leave out the band where interpolation mixes the region with
            // the background.
            if (m.x < region.x0 - 2 || m.x > region.x1 + 2 || m.y < region.y0 - 2 || m.y > region.y1 + 2) {
                ASSERT_EQ(plain.at<uint8_t>(i, j), 128) << i << ", " << j;
                ++background;
            }
        }
    }
    // Makes sure the loop really met background; the count also serves as the reference for the
    // noise below.
    ASSERT_GT(background, 1000);

    generator.set_random_background(true);
    // No new transform is drawn, so region and background stay in place and the two renders
    // compare pixel by pixel.
    generator.render_view();
    const cv::Mat noisy = generator.view_image().clone();
    const cv::Mat wasBackground = plain == 128;
    // The region is unchanged, the background takes the table's bytes.
    EXPECT_EQ(cv::norm(noisy, plain, cv::NORM_INF, ~wasBackground), 0);
    cv::Scalar mean, deviation;
    cv::meanStdDev(noisy, mean, deviation, wasBackground);
    // Bytes spread evenly over 0 to 255 deviate by about 74, so 60 demands noise over most of the
    // range.
    EXPECT_GT(deviation[0], 60.0);
    // Even noise gives 128 about once in 256 pixels, well below the one in 50 allowed.
    EXPECT_LT(cv::countNonZero(noisy == 128), background / 50);
    // The table is long enough that two views do not repeat their background.
    generator.render_view();
    EXPECT_GT(cv::norm(generator.view_image(), noisy, cv::NORM_L1, wasBackground), 0);
}

TEST(affine_image_generator, ProductBoundsLimitTheScaling) {
    affine_image_generator generator;
    generator.set_model_image(texture(), -1, -1, -1, -1, -1, -1, -1, -1);
    struct Case {
        float productMin, productMax;
    };
    std::srand(5);
    // Two scales of at most 1.5 give a product of at most 2.25, so the range 3 to 4 shows that the
    // product bounds win over the separate ranges. The range 1 to 1 leaves a single value.
    for (const Case c : {Case{0.9f, 1.1f}, Case{1.0f, 1.0f}, Case{3.0f, 4.0f}}) {
        generator.set_product_bounded_scaling(0.5f, 1.5f, 0.5f, 1.5f, c.productMin, c.productMax);
        for (int32_t view = 0; view < 30; ++view) {
            generator.random_transform();
            // Rotations have determinant 1, so only the two scales remain in it, whatever the
            // angles drawn.
            const cv::Matx23f& t = generator.transform();
            // The view-to-model determinant is 1 / (lambda1 lambda2).
            const float product = 1.0f / (t(0, 0) * t(1, 1) - t(0, 1) * t(1, 0));
            EXPECT_GE(product, c.productMin * (1 - 1e-5f)) << view;
            EXPECT_LE(product, c.productMax * (1 + 1e-5f)) << view;
        }
    }
    // Without bounds the products spread over the ranges' square.
    generator.set_independent_scaling(0.5f, 1.5f, 0.5f, 1.5f);
    int32_t outside = 0;
    for (int32_t view = 0; view < 30; ++view) {
        generator.random_transform();
        const cv::Matx23f& t = generator.transform();
        const float product = 1.0f / (t(0, 0) * t(1, 1) - t(0, 1) * t(1, 0));
        outside += product < 0.9f || product > 1.1f;
    }
    // Shows that going back to independent scaling drops the last product bounds.
    EXPECT_GT(outside, 10);
}

TEST(affine_image_generator, ModelPointsOfTheOwnBufferOrTheCallers) {
    affine_image_generator generator;
    EXPECT_FALSE(generator.add_model_point(1, 2, 0, 0));  // no buffer chosen yet
    // Selects the generator's own buffer and empties it; points can be added from here on.
    generator.reset_model_points();
    EXPECT_TRUE(generator.add_model_point(1, 2, 1, 7));
    ASSERT_EQ(generator.model_point_count(), 1);
    EXPECT_EQ(generator.model_points()[0].class_index, 7);
    EXPECT_EQ(generator.model_points()[0].level, 1.0f);
    // Starts at 1 because one point is already stored; the loop fills the buffer to its last
    // place, and the next point is refused without changing the count.
    for (int32_t k = 1; k < affine_image_generator::kOwnModelPointCapacity; ++k) {
        ASSERT_TRUE(generator.add_model_point(float(k), 0, 0, k));
    }
    EXPECT_FALSE(generator.add_model_point(0, 0, 0, 0));
    EXPECT_EQ(generator.model_point_count(), affine_image_generator::kOwnModelPointCapacity);

    const model_point given[2] = {};
    generator.set_model_points(given, 2);
    // The caller's array is used in place, not copied, so it must outlive its use by the
    // generator. Adding to it is refused.
    EXPECT_EQ(generator.model_points(), given);
    EXPECT_FALSE(generator.add_model_point(0, 0, 0, 0));
    EXPECT_EQ(generator.model_point_count(), 2);
}

// The parameter tells whether patches are turned to their estimated orientation.
class generated_examples : public testing::TestWithParam<bool> {};

TEST_P(generated_examples, CutAroundTheMappedPointsAwayFromTheBorder) {
    const bool corrected = GetParam();
    const int32_t patch = 16;
    affine_image_generator generator;
    generator.set_patch_size(patch);
    generator.set_model_image(texture(), -1, -1, -1, -1, -1, -1, -1, -1);
    // Built with the generator's image size, patch size and level count, since it works on the
    // same pyramid.
    keypoint_orientation_corrector corrector(kWidth, kHeight, patch, generator.level_count());
    std::vector<model_point> points;
    for (int32_t k = 0; k < 60; ++k) {
        model_point p;
        p.level = float(k % 3);
        const int32_t side = 1 << (k % 3);
        // Positions are chosen at full size and divided down to the point's level. For k = 5, at
        // level 2, (195, 115) becomes (48, 28).
        p.u = (10 + (k * 37) % 220) / side;
        p.v = (10 + (k * 53) % 160) / side;
        p.class_index = k;
        points.push_back(p);
    }
    generator.set_model_points(points.data(), int32_t(points.size()));
    std::srand(13);
    int32_t made = 0, skipped = 0;
    for (int32_t view = 0; view < 5; ++view) {
        // The transform and pyramid left by generate() belong to the view these examples came
        // from, so each can be recomputed below.
        const std::vector<patch_view*> examples = generator.generate(corrected, &corrector);
        const gradient_pyramid& pyramid = *generator.view_pyramid();
        // Advances only for points expected to give an example, which also checks that examples
        // keep the order of the points.
        size_t next = 0;
        for (const model_point& p : points) {
            const int32_t level = int32_t(p.level);
            // The map works at full size while points are stored at their level, so they are
            // scaled up, mapped and scaled down again.
            const cv::Point2f full = generator.model_to_view(scaleBetweenLevels(float(p.u), level, 0),
                                                             scaleBetweenLevels(float(p.v), level, 0));
            const float u = scaleBetweenLevels(full.x, 0, level), v = scaleBetweenLevels(full.y, 0, level);
            const cv::Mat& image = pyramid.grey.level(level);
            // A whole patch size, not half, is kept from each border. At level 2 the image is 60 x
            // 45, so with patches of 16 the truncated u runs from 17 to 43 and v from 17 to 28.
            const bool expected = int32_t(u) > patch && int32_t(u) < image.cols - patch && int32_t(v) > patch &&
                                  int32_t(v) < image.rows - patch;
            if (!expected) {
                ++skipped;
                continue;
            }
            ASSERT_LT(next, examples.size());
            const patch_view& example = *examples[next++];
            ++made;
            EXPECT_EQ(example.class_index, p.class_index);
            EXPECT_EQ(example.model_u, float(p.u));
            EXPECT_EQ(example.model_v, float(p.v));
            EXPECT_FLOAT_EQ(example.point.u, u);
            EXPECT_FLOAT_EQ(example.point.v, v);
            EXPECT_EQ(example.point.scale, p.level);
            EXPECT_EQ(example.pyramid, &pyramid.grey);
            ASSERT_EQ(example.patch.size(), cv::Size(patch, patch));
            cv::Mat expectedPatch;
            // The border test truncates, but the patch is centred on the nearest pixel: u = 20.6
            // is tested as 20 and cut around 21, covering columns 13 to 28.
            const int32_t x = int32_t(u + 0.5f), y = int32_t(v + 0.5f);
            if (corrected) {
                cv::Mat dx, dy;
                keypoint_orientation_corrector::compute_gradients(image, dx, dy);
                expectedPatch.create(patch, patch, CV_8UC1);
                // The orientation is estimated at the rounded pixel, while the rotation takes the
                // unrounded position.
                corrector.rotate_patch_by_angle(image, u, v, expectedPatch,
                                                corrector.estimate_orientation(image, x, y, dx, dy), level);
            } else {
                expectedPatch = image(cv::Rect(x - patch / 2, y - patch / 2, patch, patch));
            }
            EXPECT_EQ(cv::norm(example.patch, expectedPatch, cv::NORM_INF), 0) << p.class_index;
        }
        EXPECT_EQ(next, examples.size());
        // The generator owns the examples, so they are released only after the last comparison.
        generator.release_examples();
    }
    // Of the 300 candidates, enough must fall on each side of the border rule for both branches to
    // mean something.
    EXPECT_GT(made, 100);
    EXPECT_GT(skipped, 10);
}

INSTANTIATE_TEST_SUITE_P(Orientation, generated_examples, testing::Bool());

TEST(affine_image_generator, ViewPyramidFollowsTheView) {
    affine_image_generator generator;
    generator.set_model_image(texture(), -1, -1, -1, -1, -1, -1, -1, -1);
    // Changing the level count after the model is set must rebuild the pyramid at once, before any
    // render.
    generator.set_level_count(4);
    ASSERT_EQ(generator.view_pyramid()->grey.level_count(), 4);
    std::srand(2);
    generator.random_transform();
    generator.render_view_with_pyramid();
    cv::Mat smoothed;
    cv::GaussianBlur(generator.view_image(), smoothed, cv::Size(3, 3), 0);
    // Level 0 is the view after a 3 x 3 Gaussian, not the raw view.
    EXPECT_EQ(cv::norm(generator.view_pyramid()->grey.level(0), smoothed, cv::NORM_INF), 0);
    EXPECT_EQ(generator.view_pyramid()->grey.level(3).size(), cv::Size(kWidth / 8, kHeight / 8));
}

}  // namespace
}  // namespace ZE
