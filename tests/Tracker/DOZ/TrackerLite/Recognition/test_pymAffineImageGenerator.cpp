/*
 * Checks a generator that deforms a model picture at random and renders views of it. The tests
 * follow the generator's own sequence: set a model, fix or widen the parameter ranges, draw a
 * deformation or take the identity, make the view, then read pixels, matrix or point maps.
 * Expected values come from a separately written forward map and from hand-made pictures, while
 * deformationOf works back from a drawn matrix to its parameters. Tests that check the spread of
 * drawn deformations seed the shared generator first, so their results repeat.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymAffineImageGenerator.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace {

// The forward deformation, built here from the parameters alone: a model point x
// goes to R(theta) R(-phi) diag(l1, l2) R(phi) (x - c) + view centre.
cv::Matx23d forwardMap(cv::Size model, cv::Size view, double theta, double phi, double l1, double l2) {
    const auto R = [](double a) { return cv::Matx22d(std::cos(a), -std::sin(a), std::sin(a), std::cos(a)); };
    // Turning by phi, scaling, and turning back scales along axes at an angle set by phi; theta
    // then turns the result. With l1 = l2 the two phi turns cancel and only theta and the scale
    // remain.
    const cv::Matx22d A = R(theta) * R(-phi) * cv::Matx22d(l1, 0, 0, l2) * R(phi);
    // Integer division is intended: both 120 and 121 give centre 60. A centre of 60.5 would shift
    // odd-sized views by half a pixel against the generator's.
    const cv::Vec2d c(model.width / 2, model.height / 2), o(view.width / 2, view.height / 2);
    const cv::Vec2d t = o - A * c;
    return cv::Matx23d(A(0, 0), A(0, 1), t[0], A(1, 0), A(1, 1), t[1]);
}

cv::Point2d apply(const cv::Matx23d& m, cv::Point2d p) {
    return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)};
}

// Bright Gaussian dots on a dark model, and their centres.
struct DotModel {
    cv::Mat image;
    std::vector<cv::Point2d> dots;
};

DotModel dotModel(cv::Size size) {
    DotModel model{cv::Mat(size, CV_8UC1, cv::Scalar(20)), {}};
    // For a 200 by 160 model this gives 7 columns (24 to 156) and 6 rows (24 to 134), 42 dots,
    // each far enough from the border to be complete.
    for (int y = 24; y < size.height - 24; y += 22) {
        for (int x = 24; x < size.width - 24; x += 22) {
            model.dots.emplace_back(x, y);
        }
    }
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            double value = 20;
            for (const cv::Point2d& d : model.dots) {
                const double r2 = (x - d.x) * (x - d.x) + (y - d.y) * (y - d.y);
                // Eight pixels are four standard deviations, where a dot adds less than 0.1 grey
                // level, so the cut leaves no visible edge. With dots 22 apart, no pixel gets
                // light from two of them.
                if (r2 < 64) {
                    value += 200 * std::exp(-r2 / (2 * 2.0 * 2.0));
                }
            }
            model.image.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(value);
        }
    }
    return model;
}

// The intensity-weighted centre of the bright part of the window round a point.
cv::Point2d brightCentre(const cv::Mat& view, cv::Point2d near) {
    double sum = 0, sx = 0, sy = 0;
    const int cx = int(std::lround(near.x)), cy = int(std::lround(near.y));
    for (int y = cy - 6; y <= cy + 6; ++y) {
        for (int x = cx - 6; x <= cx + 6; ++x) {
            // Subtracting 40 gives the background of 20 no weight, so it cannot pull the centre.
            // The caller must make sure that a dot lies in the window, since the sum would
            // otherwise be 0, and that the 13 by 13 window stays inside the view.
            const double w = std::max(0.0, double(view.at<uint8_t>(y, x)) - 40.0);
            sum += w;
            sx += w * x;
            sy += w * y;
        }
    }
    return {sx / sum, sy / sum};
}

// The whole image as the model; views of the given size, or of the model's.
void setWholeModel(pymAffineImageGenerator& generator, const cv::Mat& model, cv::Size view = cv::Size(-1, -1)) {
    generator.SetModel(model, -1, 0, 0, 0, 0, 0, 0, 0, view.width, view.height);
}

void fixParameters(pymAffineImageGenerator& generator, float theta, float phi, float l1, float l2) {
    // Equal ends leave the draw no choice, so DrawRandomAffine yields just these parameters.
    generator.SetThetaRange(theta, theta);
    generator.SetPhiRange(phi, phi);
    generator.SetLambdaRanges(l1, l1, l2, l2);
}

TEST(pymAffineImageGenerator, ViewsAndPointMapsAgreeWithAForwardWarpOfTheSameDeformation) {
    const DotModel model = dotModel(cv::Size(200, 160));
    struct Case {
        float theta, phi, l1, l2;
        cv::Size view;
    };
    // The cases go from the identity over a pure turn to mixed scalings with either scale the
    // larger, with views of even and odd sizes, both smaller and larger than the model.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, 1.0f, {200, 160}},   {0.7f, 0.0f, 1.0f, 1.0f, {240, 240}},
        {2.5f, 0.4f, 0.8f, 1.3f, {301, 257}},   {4.0f, 1.2f, 1.2f, 0.9f, {260, 220}},
        {5.9f, 2.9f, 0.75f, 0.75f, {151, 120}}, {1.1f, 0.8f, 1.4f, 0.7f, {320, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "theta " << c.theta << " phi " << c.phi << " lambdas " << c.l1 << ", "
                                        << c.l2 << " view " << c.view);
        pymAffineImageGenerator generator;
        setWholeModel(generator, model.image, c.view);
        fixParameters(generator, c.theta, c.phi, c.l1, c.l2);
        generator.DrawRandomAffine();
        generator.GenerateView();
        const cv::Mat& view = generator.GetView();
        ASSERT_EQ(view.size(), c.view);

        const cv::Matx23d forward = forwardMap(model.image.size(), c.view, c.theta, c.phi, c.l1, c.l2);
        cv::Mat expected;
        // The reference warps the processed model, not the raw picture, because the generator
        // changes grey values when it marks the region. The border of 255 is what its views show
        // beyond the model.
        cv::warpAffine(generator.GetProcessedModel(), expected, forward, c.view, cv::INTER_LINEAR,
                       cv::BORDER_CONSTANT, cv::Scalar(255));
        // One grey level of difference is allowed for rounding. In the 200 by 160 view fewer than
        // 32 pixels may differ by more.
        cv::Mat difference;
        cv::absdiff(view, expected, difference);
        // The inverse in single precision may move a pixel on the model edge across it.
        EXPECT_LT(cv::countNonZero(difference > 1), int(view.total() / 1000));
        EXPECT_LT(cv::mean(difference)[0], 0.5);

        for (const cv::Point2d& dot : model.dots) {
            // The point maps are checked in both directions against the formula, and then against
            // the pixels, so that an offset shared by both maps would still show.
            const cv::Point2f seen = generator.ModelToView(float(dot.x), float(dot.y));
            const cv::Point2d truth = apply(forward, dot);
            EXPECT_NEAR(seen.x, truth.x, 1e-3);
            EXPECT_NEAR(seen.y, truth.y, 1e-3);
            const cv::Point2f back = generator.ViewToModel(seen.x, seen.y);
            EXPECT_NEAR(back.x, dot.x, 1e-3);
            EXPECT_NEAR(back.y, dot.y, 1e-3);
            // The window of brightCentre reaches six pixels beyond the rounded point; in a view
            // 200 wide, dots past x = 191 are left out. At the smallest scale, 0.7, neighbouring
            // dots are still 15 pixels apart and stay out of the window.
            if (seen.x < 8 || seen.y < 8 || seen.x > view.cols - 9 || seen.y > view.rows - 9) {
                continue;
            }
            const cv::Point2d found = brightCentre(view, seen);
            EXPECT_LT(cv::norm(found - cv::Point2d(seen)), 0.5) << "dot " << dot;
        }
    }
}

TEST(pymAffineImageGenerator, TheIdentityShowsTheModelItselfForEvenAndOddSizes) {
    for (const cv::Size size : {cv::Size(120, 90), cv::Size(121, 91), cv::Size(120, 91)}) {
        const cv::Mat model = test::noiseImage(size, 7);
        pymAffineImageGenerator generator;
        setWholeModel(generator, model);
        generator.SetIdentity();
        generator.GenerateView();
        // The largest difference being 0 means every pixel is equal. The noise may contain 128s,
        // which the generator turns into 127, so the processed model is the one to compare with.
        EXPECT_EQ(cv::norm(generator.GetView(), generator.GetProcessedModel(), cv::NORM_INF), 0.0) << size;
        const cv::Point2f v = generator.ModelToView(37.0f, 12.0f);
        EXPECT_FLOAT_EQ(v.x, 37.0f);
        EXPECT_FLOAT_EQ(v.y, 12.0f);
    }
}

TEST(pymAffineImageGenerator, TheRegionKeepsItsInsideAndMarksTheRestForEveryView) {
    cv::Mat model(80, 100, CV_8UC1, cv::Scalar(128));
    // Columns 0 to 49 stay at 128, the value that also marks the outside; columns 50 to 99 show
    // 200.
    model(cv::Rect(50, 0, 50, 80)).setTo(200);
    pymAffineImageGenerator generator;
    // Corners top-left, top-right, bottom-right, bottom-left: the rectangle strictly inside is x 11..89, y 6..69.
    generator.SetModel(model, 10, 5, 90, 5, 90, 70, 10, 70, 160, 140);
    const cv::Mat& marked = generator.GetProcessedModel();
    EXPECT_EQ(marked.at<uint8_t>(40, 20), 127);   // a true 128 inside
    EXPECT_EQ(marked.at<uint8_t>(40, 60), 200);   // other values inside stay
    EXPECT_EQ(marked.at<uint8_t>(40, 10), 128);   // on the corner's column: outside
    EXPECT_EQ(marked.at<uint8_t>(40, 95), 128);   // right of it, whatever the model shows
    EXPECT_EQ(marked.at<uint8_t>(5, 60), 128);    // on the corners' row
    EXPECT_EQ(marked.at<uint8_t>(70, 20), 128);
    EXPECT_EQ(marked.at<uint8_t>(6, 11), 127);    // first kept pixel
    EXPECT_EQ(marked.at<uint8_t>(69, 89), 200);   // last kept pixel
    // The inside has 79 columns (11 to 89) and 64 rows (6 to 69). Its own 128s have become 127, so
    // each 128 left is a mark.
    EXPECT_EQ(cv::countNonZero(marked == 128), 100 * 80 - 79 * 64);

    struct Inside {
        int x, y;
        bool inside;
    };
    // This test is one pixel stricter than the marking: column 11 and row 6 are kept in the
    // picture, yet the first point inside is at column 12 and row 7.
    for (const Inside& c : {Inside{12, 7, true}, Inside{11, 40, false}, Inside{88, 68, true}, Inside{89, 40, false},
                            Inside{50, 6, false}, Inside{50, 69, false}, Inside{50, 40, true}}) {
        EXPECT_EQ(generator.IsInsideRegion(c.x, c.y), c.inside) << c.x << ", " << c.y;
    }

    // A new region replaces the former one.
    generator.SetRegion(0, 0, 99, 0, 99, 79, 0, 79);
    // The pixel at column 95 was marked 128 before and shows 200 again, so the region is applied
    // to the original picture and not to the marked copy.
    EXPECT_EQ(generator.GetProcessedModel().at<uint8_t>(40, 95), 200);
    EXPECT_EQ(generator.GetProcessedModel().at<uint8_t>(40, 5), 127);
    generator.SetRegion(10, 5, 90, 5, 90, 70, 10, 70);

    // The views: the model keeps 127 for its 128s, the outside shows 128, the rest of the view 255.
    zeSeedRand15(3);
    for (int k = 0; k < 10; ++k) {
        generator.DrawRandomAffine();
        generator.GenerateView();
        const cv::Mat& view = generator.GetView();
        const cv::Point2f centre = generator.ModelToView(30.0f, 40.0f);
        // Model point (30, 40) lies 20 columns from both the region's edge and the step to 200, so
        // interpolation mixes only 127s.
        EXPECT_EQ(view.at<uint8_t>(int(std::lround(centre.y)), int(std::lround(centre.x))), 127);
        EXPECT_EQ(view.at<uint8_t>(0, 0), 255);
        EXPECT_EQ(view.at<uint8_t>(139, 159), 255);
    }
}

TEST(pymAffineImageGenerator, ARandomBackgroundReplacesWhatLiesOutsideTheModel) {
    const cv::Mat model(60, 60, CV_8UC1, cv::Scalar(90));
    pymAffineImageGenerator generator;
    setWholeModel(generator, model, cv::Size(200, 200));
    generator.SetIdentity();
    generator.SetRandomBackground(true);
    generator.RenderView();
    const cv::Mat& view = generator.GetView();
    // Under the identity the 60 by 60 model covers 70 to 129 in each direction of the view, so its
    // centre is at 100 and the 50 by 50 corner read below is pure background.
    EXPECT_EQ(view.at<uint8_t>(100, 100), 90);
    cv::Mat corner = view(cv::Rect(0, 0, 50, 50));
    double low = 0, high = 0;
    cv::minMaxLoc(corner, &low, &high);
    // No seed is set here, but 2500 random bytes practically always reach both ends. If spread
    // evenly, about 142 of the 36400 background pixels are 128 by chance, well under the limit of
    // 400 below.
    EXPECT_LT(low, 20);
    EXPECT_GT(high, 235);
    // Only random bytes that happen to be 128 are left of the marks.
    EXPECT_LT(cv::countNonZero(view == 128), int(view.total() / 100));
}

// The deformation of a view matrix: rotation theta, and the scales of the scaling.
struct Deformation {
    double theta, smallScale, largeScale;
};

Deformation deformationOf(const cv::Matx23f& viewMatrix) {
    const cv::Matx22d M(viewMatrix(0, 0), viewMatrix(0, 1), viewMatrix(1, 0), viewMatrix(1, 1));
    // The view matrix leads from view to model, so its inverse is the forward deformation.
    const cv::Matx22d A = M.inv();
    cv::Mat w, u, vt;
    cv::SVD::compute(cv::Mat(A), w, u, vt);
    const cv::Mat rotation = u * vt;  // the polar factor R(theta)
    double theta = std::atan2(rotation.at<double>(1, 0), rotation.at<double>(0, 0));
    // atan2 answers between -pi and pi, while the ranges run from 0 to a full turn: an angle of
    // 3.5 comes out as -2.78 and is brought back here.
    if (theta < 0) {
        theta += 2 * CV_PI;
    }
    // The singular values are sorted with the largest first, so the order says nothing of which
    // scale was l1.
    return {theta, w.at<double>(1), w.at<double>(0)};
}

class pymAffineImageGeneratorOnNoise : public testing::Test {
protected:
    void SetUp() override { setWholeModel(generator, test::noiseImage(cv::Size(64, 48), 3)); }

    pymAffineImageGenerator generator;
};

TEST_F(pymAffineImageGeneratorOnNoise, RandomDeformationsStayWithinAndCoverTheirRanges) {
    zeSeedRand15(11);

    struct Range {
        float thetaMin, thetaMax, l1Min, l1Max, l2Min, l2Max;
    };
    // In both cases the range of l1 lies wholly below that of l2, so the smaller scale is l1 and
    // the larger l2. The second theta range crosses pi and so tests the wrap in deformationOf.
    for (const Range& r : {Range{0.5f, 2.0f, 0.5f, 0.8f, 1.2f, 1.6f}, Range{3.0f, 3.5f, 1.1f, 1.4f, 1.6f, 2.0f}}) {
        generator.SetThetaRange(r.thetaMin, r.thetaMax);
        generator.SetPhiRange(0.0f, 0.0f);  // scaling along the axes: theta is the polar rotation
        generator.SetLambdaRanges(r.l1Min, r.l1Max, r.l2Min, r.l2Max);
        double thetaLow = 10, thetaHigh = -10, smallLow = 10, smallHigh = 0, largeLow = 10, largeHigh = 0;
        for (int k = 0; k < 3000; ++k) {
            generator.DrawRandomAffine();
            const cv::Matx23f& m = generator.GetViewMatrix();
            // The last column is the model's centre (64 / 2, 48 / 2) for every deformation, so the
            // matrix takes view positions measured from the view's centre.
            ASSERT_FLOAT_EQ(m(0, 2), 32.0f);
            ASSERT_FLOAT_EQ(m(1, 2), 24.0f);
            const Deformation d = deformationOf(m);
            thetaLow = std::min(thetaLow, d.theta);
            thetaHigh = std::max(thetaHigh, d.theta);
            smallLow = std::min(smallLow, d.smallScale);
            smallHigh = std::max(smallHigh, d.smallScale);
            largeLow = std::min(largeLow, d.largeScale);
            largeHigh = std::max(largeHigh, d.largeScale);
        }
        const double e = 1e-4;
        EXPECT_GE(thetaLow, r.thetaMin - e);
        EXPECT_LE(thetaHigh, r.thetaMax + e);
        EXPECT_GE(smallLow, r.l1Min - e);
        EXPECT_LE(smallHigh, r.l1Max + e);
        EXPECT_GE(largeLow, r.l2Min - e);
        EXPECT_LE(largeHigh, r.l2Max + e);
        // Uniform draws reach both ends of each range.
        EXPECT_LT(thetaLow, r.thetaMin + 0.01 * (r.thetaMax - r.thetaMin));
        // The chance that 3000 even draws all miss the last hundredth of a range is about 1 in
        // 10^13.
        EXPECT_GT(thetaHigh, r.thetaMax - 0.01 * (r.thetaMax - r.thetaMin));
        EXPECT_LT(smallLow, r.l1Min + 0.01);
        EXPECT_GT(largeHigh, r.l2Max - 0.01);
    }
}

TEST_F(pymAffineImageGeneratorOnNoise, TheScaleProductStaysInItsRangeEvenWhenTheScalesCannotReachIt) {
    zeSeedRand15(5);
    struct Case {
        float productMin, productMax;
    };
    // Reachable, narrow, and out of reach of 0.7 .. 1.5 squared.
    for (const Case& c : {Case{0.9f, 1.1f}, Case{1.0f, 1.001f}, Case{3.0f, 4.0f}}) {
        // The scales alone give products from 0.49 to 2.25. For 3 to 4 the product range must win
        // over the scale ranges, and the draw must still end.
        generator.SetLambdaRangesWithProduct(0.7f, 1.5f, 0.7f, 1.5f, c.productMin, c.productMax);
        for (int k = 0; k < 200; ++k) {
            generator.DrawRandomAffine();
            const cv::Matx23f& m = generator.GetViewMatrix();
            // Rotations have determinant 1, so the inverse matrix has determinant 1 / (l1 * l2).
            const double product = 1.0 / (double(m(0, 0)) * m(1, 1) - double(m(0, 1)) * m(1, 0));
            ASSERT_GE(product, c.productMin - 1e-4) << k;
            ASSERT_LE(product, c.productMax + 1e-4) << k;
        }
    }
}

TEST(pymAffineImageGenerator, NoiseStaysWithinItsAmplitudeAndAmplitudeZeroAddsNone) {
    pymAffineImageGenerator generator;
    // Larger than the tables: the reading wraps round.
    const cv::Mat flat(600, 600, CV_8UC1, cv::Scalar(128));
    struct Case {
        int amplitude;
        int low, high;
    };
    // Amplitude a adds -a to a - 1: with 5, 128 becomes 123 to 132. The uneven ends give a mean of
    // -0.5, hence 127.5 further down. Amplitudes of 0 and below add nothing, and 300 is clamped to
    // the byte range.
    for (const Case& c : {Case{0, 128, 128}, Case{-3, 128, 128}, Case{5, 123, 132}, Case{20, 108, 147},
                          Case{300, 0, 255}}) {
        generator.SetNoiseLevel(c.amplitude);
        EXPECT_EQ(generator.GetNoiseLevel(), c.amplitude);
        cv::Mat image = flat.clone();
        generator.AddNoise(image);
        double low = 0, high = 0;
        cv::minMaxLoc(image, &low, &high);
        EXPECT_EQ(low, c.low) << c.amplitude;
        EXPECT_EQ(high, c.high) << c.amplitude;
    }
    generator.SetNoiseLevel(20);
    cv::Mat image = flat.clone();
    generator.AddNoise(image);
    EXPECT_NEAR(cv::mean(image)[0], 127.5, 0.2);

    cv::Mat marked(100, 100, CV_8UC1, cv::Scalar(7));
    marked(cv::Rect(0, 0, 50, 100)).setTo(128);
    // Only pixels equal to 128 change. They take values over the whole byte range although the
    // noise level is still 20, so the amplitude has no part in this.
    generator.ReplaceByNoise(marked, 128);
    EXPECT_EQ(cv::countNonZero(marked(cv::Rect(50, 0, 50, 100)) != 7), 0);
    double low = 0, high = 0;
    cv::minMaxLoc(marked(cv::Rect(0, 0, 50, 100)), &low, &high);
    EXPECT_LT(low, 5);
    EXPECT_GT(high, 250);

    // Without its tables the generator must leave images as they are, in both calls.
    generator.ReleaseNoise();
    cv::Mat untouched = flat.clone();
    generator.AddNoise(untouched);
    generator.ReplaceByNoise(untouched, 128);
    EXPECT_EQ(cv::norm(untouched, flat, cv::NORM_INF), 0.0);
}

TEST(pymAffineImageGenerator, ContrastChangesOnlyWithSmoothingAndStaysWithinItsRange) {
    const cv::Mat model(60, 60, CV_8UC1, cv::Scalar(100));
    pymAffineImageGenerator generator;
    setWholeModel(generator, model);
    generator.SetIdentity();
    generator.SetRandomContrast(true);
    for (int k = 0; k < 20; ++k) {
        generator.RenderView();
        EXPECT_EQ(generator.GetView().at<uint8_t>(30, 30), 100);
    }
    const cv::Mat plain(60, 60, CV_8UC1, cv::Scalar(101));
    // A new model is set on the same generator, so the identity is chosen again; random contrast
    // stays on from above.
    setWholeModel(generator, plain);
    generator.SetIdentity();
    generator.SetRandomSmoothing(true);
    zeSeedRand15(9);
    int low = 255, high = 0;
    for (int k = 0; k < 200; ++k) {
        generator.RenderView();
        const int value = generator.GetView().at<uint8_t>(30, 30);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // 101 s + o with s in [0.8, 1.2] and o in [-10, 10].
    EXPECT_GE(low, 70);
    // The extremes are 101 * 0.8 - 10 = 70.8 and 101 * 1.2 + 10 = 131.2. The two checks after this
    // one show that the 200 draws really spread towards both ends.
    EXPECT_LE(high, 132);
    EXPECT_LT(low, 85);
    EXPECT_GT(high, 115);
}

}  // namespace
}  // namespace ZE
