/*
 * Calibrates a camera step by step from pictures of a pattern, keeping a view only while the
 * reprojection errors stay within the configured limits. SetFrame fills a full-size colour picture
 * and a sub-sampled grey one; ProcessFrame hands both to Step, which detects, stores, calibrates
 * over the kept views plus the new one, and tests the errors. These stages share the point, count
 * and pose arrays, in which acceptedViews is the slot of the view on trial. Configure and
 * SetParameters refuse to work while collecting is set: ProcessFrame sets it and Restart clears
 * it.
 */
#include "Tracker/DOZ/Tracker/zeProcessOpenCV.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"

namespace ZE {

namespace {

// Indices in the camera-model enumeration of the CAMERABASE section.
constexpr int32_t kModelZecam1 = 1;
// The model written into every calibrated camera; SetCameraParameters takes records of this model
// and of kModelZecam1.
constexpr int32_t kModelOpenCv0 = 8;

// Stands for an error that is not known yet or could not be computed. It is far above any
// practical limit, so a view that gets it is rejected, and the status text shows it as 1.00e+20.
constexpr double kNoError = 1e20;
const char* const kStars39 = "***************************************";
const char* const kStars18 = "******************";

// True when the points do not all lie on one line (nor in one place): the spread of
// the second principal direction is not negligible beside the first.
template <typename Point>
bool spreadsOverAPlane(const std::vector<Point>& points) {
    // Four points are the least from which a plane-to-picture mapping can be estimated.
    if (points.size() < 4) return false;
    // A header over the caller's points, not a copy: one row per point, with 2 or 3 float columns
    // depending on the point type. It must not be written to.
    cv::Mat data(static_cast<int>(points.size()), static_cast<int>(sizeof(Point) / sizeof(float)), CV_32F,
                 const_cast<Point*>(points.data()));
    cv::Mat covariance, mean;
    // The sums are not divided by the number of points, which does not matter because only the
    // ratio of the eigenvalues is used.
    cv::calcCovarMatrix(data, covariance, mean, cv::COVAR_NORMAL | cv::COVAR_ROWS, CV_64F);
    cv::Mat eigenvalues;
    cv::eigen(covariance, eigenvalues);
    // cv::eigen sorts in descending order, so index 1 is the second direction; a third, for flat
    // 3D targets, may well be zero and is not tested. The eigenvalues are squared spreads, so 1e-6
    // means a thousandth in length: points spread by 100 pixels along a line need more than 0.1
    // pixel across it. Coinciding points fail the first test.
    return eigenvalues.at<double>(0) > 0.0 && eigenvalues.at<double>(1) > 1e-6 * eigenvalues.at<double>(0);
}

}  // namespace

// Copy and Equals go through the same fields one by one, so a new parameter has to be added to
// both.
void zecIniProcess::Copy(const zecIniProcess& other) {
    if (&other == this) return;
    nbViews = other.nbViews;
    frameInterval = other.frameInterval;
    maxError = other.maxError;
    maxFirstError = other.maxFirstError;
    fixPrincipalPoint = other.fixPrincipalPoint;
    useIntrinsicGuess = other.useIntrinsicGuess;
    focalX = other.focalX;
    focalY = other.focalY;
    principalX = other.principalX;
    principalY = other.principalY;
    zeroTangentDistortion = other.zeroTangentDistortion;
    fixAspectRatio = other.fixAspectRatio;
    subSamplingX = other.subSamplingX;
    subSamplingY = other.subSamplingY;
    maxPointsPerView = other.maxPointsPerView;
}

// Floating-point values are compared exactly, with no tolerance.
bool zecIniProcess::Equals(const zecIniProcess& other) const {
    if (&other == this) return true;
    return nbViews == other.nbViews && frameInterval == other.frameInterval && maxError == other.maxError &&
           maxFirstError == other.maxFirstError && fixPrincipalPoint == other.fixPrincipalPoint &&
           useIntrinsicGuess == other.useIntrinsicGuess && focalX == other.focalX && focalY == other.focalY &&
           principalX == other.principalX && principalY == other.principalY &&
           zeroTangentDistortion == other.zeroTangentDistortion && fixAspectRatio == other.fixAspectRatio &&
           subSamplingX == other.subSamplingX && subSamplingY == other.subSamplingY &&
           maxPointsPerView == other.maxPointsPerView;
}

// maxPointsPerView is not taken from the record and keeps its present value. The focal lengths and
// principal point are narrowed to float. A null record changes nothing.
bool zecIniProcess::ReadFromConfig(const zesCalibrationProcessRecord* record) {
    if (!record) return false;
    nbViews = record->nbViews;
    frameInterval = record->frameInterval;
    maxError = record->maxError;
    maxFirstError = record->maxFirstError;
    fixPrincipalPoint = record->fixPrincipalPoint;
    useIntrinsicGuess = record->useIntrinsicGuess;
    focalX = static_cast<float>(record->focalX);
    focalY = static_cast<float>(record->focalY);
    principalX = static_cast<float>(record->principalX);
    principalY = static_cast<float>(record->principalY);
    zeroTangentDistortion = record->zeroTangentDistortion;
    fixAspectRatio = record->fixAspectRatio;
    subSamplingX = record->subSamplingX;
    subSamplingY = record->subSamplingY;
    return true;
}

zecProcessOpenCV::zecProcessOpenCV() = default;

zecProcessOpenCV::~zecProcessOpenCV() = default;

// Finds nothing, so with this version Step draws its overlay, reports the frame and goes no
// further.
bool zecProcessOpenCV::DetectPattern(const cv::Mat&, std::vector<cv::Point2f>&) { return false; }

// Step counts on this call to put the view's image points, object points and point count into the
// slot acceptedViews before Calibrate reads them. This version stores nothing.
void zecProcessOpenCV::StoreView(const std::vector<cv::Point2f>&) {}

// Whole bytes only: a format of fewer than 8 bits gives 0, which Configure refuses.
int zecProcessOpenCV::bytesPerPixel() const { return pixelFormatBitsPerPixel(captureConfig.pixelFormat) / 8; }

// Takes over the capture settings and sizes both pictures. The settings are copied before they are
// checked, so after a failure the new ones are in place but the pictures are empty, and SetFrame
// returns false until a later call succeeds.
bool zecProcessOpenCV::Configure(const zecVideoCaptureConfig& config) {
    if (collecting || !parameters) return false;
    // Restart passes captureConfig itself, for which no copy is needed.
    if (&config != &captureConfig) captureConfig.copyFrom(config);
    grayImage.release();
    colorImage.release();
    // Interlaced pictures are sampled at an even row step of at least 2, so that all sampled rows
    // come from the same field: 1 becomes 2 and 3 becomes 4. The change is made in the shared
    // parameters and stays there.
    if (captureConfig.interlaced != 0) {
        parameters->subSamplingY = std::max(parameters->subSamplingY, 2);
        if (parameters->subSamplingY % 2 != 0) ++parameters->subSamplingY;
    }
    const int channels = bytesPerPixel();
    if (parameters->subSamplingX <= 0 || parameters->subSamplingY <= 0 || channels <= 0 || channels > CV_CN_MAX)
        return false;
    // Rounded down, so the last sampled row and column lie inside the full picture: a width of 641
    // with a step of 2 gives 320 columns, the last one read from column 638.
    workWidth = captureConfig.width / parameters->subSamplingX;
    workHeight = captureConfig.height / parameters->subSamplingY;
    if (workWidth <= 0 || workHeight <= 0) return false;
    try {
        grayImage.create(workHeight, workWidth, CV_8UC1);
        colorImage.create(captureConfig.height, captureConfig.width, CV_8UC(channels));
    } catch (const cv::Exception&) {
        // Both go together, because SetFrame tests only grayImage to know that the two pictures
        // exist.
        grayImage.release();
        colorImage.release();
        return false;
    }
    return true;
}

// A null block keeps the present parameters and just clears the results. The picture sizes are not
// touched here: a new sub-sampling reaches workWidth and workHeight only through Configure, which
// therefore has to come afterwards, as in Restart.
bool zecProcessOpenCV::SetParameters(const zecIniProcess* block) {
    if (collecting || !parameters) return false;
    if (block) parameters->Copy(*block);
    return AllocateBuffers();
}

// Forgets all errors, intrinsics, points and poses and sizes the arrays for nbViews views: 10
// views of at most 48 points give 480 point entries, 30 translation and 90 rotation values.
// acceptedViews is not reset here; Restart does that first.
bool zecProcessOpenCV::AllocateBuffers() {
    if (collecting || !parameters) return false;
    globalError = viewError = kNoError;
    std::fill(std::begin(cameraMatrix), std::end(cameraMatrix), 0.0f);
    std::fill(std::begin(distortion), std::end(distortion), 0.0f);
    const int views = std::max(parameters->nbViews, 0);
    const size_t points = static_cast<size_t>(views) * std::max(parameters->GetMaxPointsPerView(), 0);
    pointCounts.assign(views, 0);
    imagePoints.assign(points, cv::Point2f());
    objectPoints.assign(points, cv::Point3f());
    translations.assign(3 * static_cast<size_t>(views), 0.0f);
    rotations.assign(9 * static_cast<size_t>(views), 0.0f);
    return true;
}

bool zecProcessOpenCV::SetFrame(const zesImage& image) {
    if (grayImage.empty() || image.image.empty() || !parameters) return false;
    // The single memcpy below needs rows without padding, so a picture with gaps between its rows
    // is first cloned into a compact one.
    const cv::Mat source = image.image.isContinuous() ? image.image : image.image.clone();
    // Limited by the smaller of the two buffers, so neither is overrun. The bytes are taken as
    // they are, with no conversion of format or size.
    const size_t bytes = std::min(source.total() * source.elemSize(), colorImage.total() * colorImage.elemSize());
    std::memcpy(colorImage.data, source.data, bytes);
    // Passing colorImage itself makes the other overload skip its copy and go straight to the grey
    // sampling.
    return SetFrame(colorImage);
}

bool zecProcessOpenCV::SetFrame(const cv::Mat& image) {
    if (grayImage.empty() || image.empty() || !parameters) return false;
    if (image.data != colorImage.data) {
        if (image.size() == colorImage.size() && image.type() == colorImage.type()) {
            image.copyTo(colorImage);
        } else if (image.channels() == colorImage.channels() && image.depth() == CV_8U) {
            // Only the size may differ here. As the destination already has the right size and
            // type, its buffer is reused.
            cv::resize(image, colorImage, colorImage.size(), 0, 0, cv::INTER_LINEAR);
        } else {
            return false;
        }
    }
    // The second byte of each sampled pixel (the byte itself for one-byte pixels).
    const int pixelBytes = static_cast<int>(colorImage.elemSize());
    // With a step of 2 and three-byte pixels, grey column 5 is read from byte 2 * 5 * 3 + 1 = 31,
    // the second byte of pixel 10.
    const int offset = std::min(1, pixelBytes - 1);
    const int rows = std::min(image.rows, workHeight);
    for (int i = 0; i < rows; ++i) {
        const uint8_t* row = colorImage.ptr<uint8_t>(parameters->subSamplingY * i);
        uint8_t* out = grayImage.ptr<uint8_t>(i);
        for (int j = 0; j < workWidth; ++j) out[j] = row[parameters->subSamplingX * j * pixelBytes + offset];
    }
    return true;
}

// Gives the picture as it now stands, including the overlay and points that Step has drawn into
// it.
bool zecProcessOpenCV::GetFrame(zesImage& image) const {
    if (colorImage.empty()) return false;
    image.copyFrom(colorImage);
    return true;
}

// The way back from collecting to a state that can be configured. collecting has to be cleared
// before the two calls, which would otherwise refuse, and the parameters come before Configure
// because it derives the picture sizes from them.
bool zecProcessOpenCV::Restart() {
    frameCounter = 0;
    acceptedViews = 0;
    collecting = false;
    finished = false;
    SetParameters(nullptr);
    return Configure(captureConfig);
}

// Setting collecting locks the parameters and buffers from here on, since the arrays must keep
// their layout while views accumulate.
bool zecProcessOpenCV::ProcessFrame(std::string* statusText) {
    collecting = true;
    return Step(grayImage, colorImage, statusText);
}

// The format must use one int and then two floating-point values, in that order; these are the
// frame number, viewError and globalError.
void zecProcessOpenCV::writeStatus(std::string* statusText, const char* format, int frame) const {
    if (!statusText) return;
    char text[160];
    std::snprintf(text, sizeof text, format, frame, viewError, globalError);
    *statusText = text;
}

// The second number is how many frames are still to be passed over before the next attempt.
void zecProcessOpenCV::writeWaitingStatus(std::string* statusText) const {
    if (!statusText) return;
    char text[160];
    std::snprintf(text, sizeof text, "Frame %d - %d\nLERR %.2e\nGERR %.2e\n", acceptedViews,
                  parameters->frameInterval - frameCounter, viewError, globalError);
    *statusText = text;
}

// Marks the principal point of the last kept camera with a cross and its coordinates, against
// lines through the middle of the picture. It moves only when a view is accepted. Colours are in
// blue, green, red order.
void zecProcessOpenCV::drawOverlay(cv::Mat& color) const {
    const int px = static_cast<int>(cameraParameters.px), py = static_cast<int>(cameraParameters.py);
    char text[32];
    std::snprintf(text, sizeof text, "%d %d", px, py);
    const cv::Scalar green(0, 255, 0), blue(255, 0, 0), crossColour(125, 255, 0);
    cv::putText(color, text, cv::Point(px + 2, py), cv::FONT_HERSHEY_SIMPLEX, 0.5, green);
    const int middleRow = color.rows / 2, middleColumn = color.cols / 2;
    cv::line(color, cv::Point(0, middleRow), cv::Point(color.cols - 1, middleRow), green, 2);
    cv::line(color, cv::Point(middleColumn, 0), cv::Point(middleColumn, color.rows - 1), blue, 2);
    cv::line(color, cv::Point(px - 5, py), cv::Point(px + 5, py), crossColour, 3);
    cv::line(color, cv::Point(px, py - 5), cv::Point(px, py + 5), crossColour, 3);
}

// Emptying the count takes the view out of the calibration. acceptedViews does not advance, so the
// next view is stored in the same slot.
void zecProcessOpenCV::rejectView(std::string* statusText) {
    ZE_LOG_WARNING("%s", kStars18);
    ZE_LOG_WARNING("RESULT is rejected");
    ZE_LOG_WARNING("%s", kStars18);
    ZE_LOG_WARNING("%s", kStars39);
    pointCounts[acceptedViews] = 0;
    writeStatus(statusText, "Frame %d no ok\nLERR %.2e\nGERR %.2e\n", acceptedViews);
}

// Returns true only when a view has been kept. False covers waiting, no pattern, a failed
// calibration, a rejected view and the end of the run; finished tells the last case from the
// others.
bool zecProcessOpenCV::Step(cv::Mat& gray, cv::Mat& color, std::string* statusText) {
    if (gray.empty() || color.empty() || !parameters || !collecting) return false;
    zecIniProcess& p = *parameters;
    // The end is noticed on the call after the last kept view. The test also keeps acceptedViews a
    // valid index into the arrays, which hold nbViews views.
    if (acceptedViews >= p.nbViews) {
        if (statusText) {
            char text[64];
            std::snprintf(text, sizeof text, "Final error %.2e", globalError);
            *statusText = text;
        }
        finished = true;
        return false;
    }
    std::vector<cv::Point2f> points;
    const bool found = DetectPattern(gray, points) && !points.empty();
    // Drawn after the detection, and only into the colour picture, so the marks cannot disturb the
    // pattern search in the grey one.
    drawOverlay(color);
    if (!found) {
        writeStatus(statusText, "Frame %d\nLERR %.2e\nGERR %.2e\n", acceptedViews);
        return false;
    }
    DrawPoints(color, points);
    // Only frames that show the pattern count towards the interval, which leaves time to move the
    // target between two views.
    if (frameCounter < p.frameInterval) {
        ++frameCounter;
        writeWaitingStatus(statusText);
        return false;
    }
    const int n = static_cast<int>(points.size());
    // More points than this would not fit the share of the arrays reserved for one view.
    if (n > p.GetMaxPointsPerView()) {
        writeWaitingStatus(statusText);
        // Tries again soon instead of after a full interval: with an interval of 10 the counter
        // falls to 8, two frames are passed over and the third is tried.
        frameCounter -= 2;
        return false;
    }
    StoreView(points);
    if (!Calibrate(captureConfig.width, captureConfig.height)) {
        writeWaitingStatus(statusText);
        frameCounter -= 2;
        return false;
    }

    // Reset before the error tests, so a rejected view is followed by a full interval as well.
    frameCounter = 0;
    // Every view is taken to have the same number of points n, so with 48 points view 3 starts at
    // 144. Calibrate finds the start by adding up the counts instead; the two agree only under
    // this rule.
    const size_t first = static_cast<size_t>(acceptedViews) * n;
    viewError = ComputeReprojectionError(n, &imagePoints[first], &objectPoints[first], &rotations[9 * acceptedViews],
                                         &translations[3 * acceptedViews], cameraMatrix, distortion);
    ZE_LOG_WARNING("%s", kStars39);
    ZE_LOG_WARNING(" Frame #%d", acceptedViews);
    ZE_LOG_WARNING("Reprojection error for this frame: %lf", viewError);

    const bool firstView = acceptedViews == 0;
    // The first view has a limit of its own; later ones are held to maxError.
    if ((firstView && viewError >= p.maxFirstError) || (!firstView && viewError >= p.maxError)) {
        rejectView(statusText);
        return false;
    }
    ZE_LOG_WARNING("%s", kStars18);
    ZE_LOG_WARNING("RESULT is kept");
    ZE_LOG_WARNING("%s", kStars18);
    const float* A = cameraMatrix;
    ZE_LOG_WARNING("A:\n%f\t%f\t%f\n%f\t%f\t%f\n%f\t%f\t%f", A[0], A[1], A[2], A[3], A[4], A[5], A[6], A[7], A[8]);
    ZE_LOG_WARNING("Distorsion: %f  %f  %f  %f", distortion[0], distortion[1], distortion[2], distortion[3]);
    double sum = 0.0;
    // All views are measured again, not only the new one, because the calibration has just changed
    // the intrinsics and every pose. The result is the plain mean of the view errors: 0.2 and 0.4
    // give 0.3.
    for (int v = 0; v <= acceptedViews; ++v) {
        const size_t at = static_cast<size_t>(v) * n;
        sum += ComputeReprojectionError(n, &imagePoints[at], &objectPoints[at], &rotations[9 * v],
                                        &translations[3 * v], cameraMatrix, distortion);
    }
    globalError = sum / (acceptedViews + 1);
    ZE_LOG_WARNING("Global reprojection error is %lf", globalError);
    ZE_LOG_WARNING("%s", kStars39);

    // A view that is good by itself can still spoil the fit of the earlier ones; it is then
    // dropped too.
    if (globalError > p.maxError) {
        rejectView(statusText);
        return false;
    }
    ++acceptedViews;
    previousCameraParameters = cameraParameters;
    // The crop borders are inclusive, hence the + 1: left 10 and right 629 make a width of 620.
    cameraParameters = CalibratedCamera(captureConfig.right - captureConfig.left + 1,
                                        captureConfig.bottom - captureConfig.top + 1);
    writeStatus(statusText, "Frame %d OK\nLERR %.2e\nGERR %.2e\n", acceptedViews);
    return true;
}

// Calibrates anew from all kept views and the one on trial. The matrix, distortion and poses are
// written only after every check has passed, so a failure leaves the previous ones in place. width
// and height are those of the full picture, which the image points must refer to.
bool zecProcessOpenCV::Calibrate(int width, int height) {
    if (!collecting || !parameters || acceptedViews < 0 || pointCounts.empty()) return false;
    zecIniProcess& p = *parameters;
    const int views = std::min(acceptedViews + 1, static_cast<int>(pointCounts.size()));

    int flags = 0;
    cv::Matx33d A(cameraMatrix[0], cameraMatrix[1], cameraMatrix[2], cameraMatrix[3], cameraMatrix[4],
                  cameraMatrix[5], cameraMatrix[6], cameraMatrix[7], cameraMatrix[8]);
    if (p.useIntrinsicGuess) {
        flags |= cv::CALIB_USE_INTRINSIC_GUESS;
        // Zero means not given: the middle of the picture is used and stays in the parameters for
        // later calls.
        if (p.principalX == 0.0f) p.principalX = static_cast<float>(width / 2);
        if (p.principalY == 0.0f) p.principalY = static_cast<float>(height / 2);
        A = cv::Matx33d(p.focalX, 0, p.principalX, 0, p.focalY, p.principalY, 0, 0, 1);
        if (p.fixPrincipalPoint) flags |= cv::CALIB_FIX_PRINCIPAL_POINT;
    }
    if (p.fixAspectRatio) {
        flags |= cv::CALIB_FIX_ASPECT_RATIO;
        // OpenCV keeps the ratio fx / fy of the matrix passed in, which must not contain zeros.
        // After AllocateBuffers the matrix is all zero, so the first calibration uses 1:1; without
        // a guess, later ones carry on the ratio of the last result.
        if (A(0, 0) == 0.0 || A(1, 1) == 0.0) A(0, 0) = A(1, 1) = 1.0;
    }
    // Also holds the principal point, which OpenCV then leaves at the picture's centre or at the
    // guess.
    if (p.zeroTangentDistortion) flags |= cv::CALIB_ZERO_TANGENT_DIST | cv::CALIB_FIX_PRINCIPAL_POINT;
    // Only k1, k2, p1 and p2 are stored and used for the errors, so the third radial term must
    // stay out of the fit.
    flags |= cv::CALIB_FIX_K3;

    // The views end to end by their counts; a discarded view (count 0) takes no part.
    std::vector<std::vector<cv::Point3f>> objects;
    std::vector<std::vector<cv::Point2f>> images;
    // Maps each view passed to OpenCV back to its slot, as the two numberings differ once an empty
    // view is skipped.
    std::vector<int> viewIndex;
    size_t at = 0;
    for (int v = 0; v < views; ++v) {
        const int count = pointCounts[v];
        if (count < 0 || at + count > imagePoints.size()) return false;
        if (count > 0) {
            objects.emplace_back(objectPoints.begin() + at, objectPoints.begin() + at + count);
            images.emplace_back(imagePoints.begin() + at, imagePoints.begin() + at + count);
            // A view on a line leaves the intrinsics undetermined.
            if (!spreadsOverAPlane(objects.back()) || !spreadsOverAPlane(images.back())) return false;
            viewIndex.push_back(v);
        }
        at += count;
    }
    if (objects.empty()) return false;

    cv::Mat K(A, true), coefficients = cv::Mat::zeros(4, 1, CV_64F);
    for (int i = 0; i < 4; ++i) coefficients.at<double>(i) = distortion[i];
    std::vector<cv::Mat> rvecs, tvecs;
    double rms = 0.0;
    try {
        rms = cv::calibrateCamera(objects, images, cv::Size(width, height), K, coefficients, rvecs, tvecs, flags);
    } catch (const cv::Exception& e) {
        ZE_LOG_WARNING("Calibration failed: %s", e.what());
        return false;
    }
    // Written as a negated comparison so that a focal length that is not a number fails too.
    if (!std::isfinite(rms) || !cv::checkRange(K) || !cv::checkRange(coefficients) || !(K.at<double>(0, 0) > 0.0) ||
        !(K.at<double>(1, 1) > 0.0))
        return false;
    for (const cv::Mat& t : tvecs)
        if (!cv::checkRange(t)) return false;
    for (const cv::Mat& r : rvecs)
        if (!cv::checkRange(r)) return false;

    for (int i = 0; i < 9; ++i) cameraMatrix[i] = static_cast<float>(K.at<double>(i / 3, i % 3));
    for (int i = 0; i < 4; ++i) distortion[i] = static_cast<float>(coefficients.at<double>(i));
    for (size_t k = 0; k < viewIndex.size(); ++k) {
        cv::Matx33d R;
        // OpenCV returns rotation vectors; the arrays hold 3 x 3 matrices row by row, as
        // ComputeReprojectionError expects.
        cv::Rodrigues(rvecs[k], R);
        const int v = viewIndex[k];
        for (int i = 0; i < 9; ++i) rotations[9 * v + i] = static_cast<float>(R.val[i]);
        for (int i = 0; i < 3; ++i) translations[3 * v + i] = static_cast<float>(tvecs[k].at<double>(i));
    }
    return true;
}

// Mean squared distance, in squared pixels, between the measured and projected points, so the
// limits are squared too: offsets of (3, 4) and (0, 0) give 25 / 2 = 12.5. It is computed with and
// without distortion, and the smaller mean counts.
double zecProcessOpenCV::ComputeReprojectionError(int count, const cv::Point2f* imagePoints,
                                                  const cv::Point3f* objectPoints, const float* rotation,
                                                  const float* translation, const float* cameraMatrix,
                                                  const float* distortion) {
    if (count <= 0 || !imagePoints || !objectPoints || !rotation || !translation || !cameraMatrix || !distortion)
        return kNoError;
    // In double precision: sub-pixel residuals of positions in the hundreds keep their
    // digits.
    double R[9], A[9];
    std::copy(rotation, rotation + 9, R);
    std::copy(cameraMatrix, cameraMatrix + 9, A);
    const double t[3] = {translation[0], translation[1], translation[2]};
    const double k1 = distortion[0], k2 = distortion[1], p1 = distortion[2], p2 = distortion[3];
    const double fx = A[0], fy = A[4], cx = A[2], cy = A[5];
    double pinhole = 0.0, distorted = 0.0;
    for (int i = 0; i < count; ++i) {
        const cv::Point3d X = objectPoints[i];
        const double P[3] = {R[0] * X.x + R[1] * X.y + R[2] * X.z + t[0], R[3] * X.x + R[4] * X.y + R[5] * X.z + t[1],
                             R[6] * X.x + R[7] * X.y + R[8] * X.z + t[2]};
        const double w = A[6] * P[0] + A[7] * P[1] + A[8] * P[2];
        const double u = (A[0] * P[0] + A[1] * P[1] + A[2] * P[2]) / w;
        const double v = (A[3] * P[0] + A[4] * P[1] + A[5] * P[2]) / w;
        // Distortion acts on coordinates divided by depth, before the focal lengths and principal
        // point are applied.
        const double x = P[0] / P[2], y = P[1] / P[2];
        const double r2 = x * x + y * y;
        const double radial = 1.0 + k1 * r2 + k2 * r2 * r2;
        const double xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2.0 * x * x);
        const double yd = y * radial + 2 * p2 * x * y + p1 * (r2 + 2.0 * y * y);
        const double ud = fx * xd + cx, vd = fy * yd + cy;
        const cv::Point2d m = imagePoints[i];
        pinhole += (m.x - u) * (m.x - u) + (m.y - v) * (m.y - v);
        distorted += (m.x - ud) * (m.x - ud) + (m.y - vd) * (m.y - vd);
    }
    const double error = std::min(pinhole / count, distorted / count);
    // A point at zero depth can make the sums infinite or undefined; such a result becomes
    // kNoError.
    return std::isfinite(error) ? error : kNoError;
}

// Starts from the present camera, so fields not set here carry over.
zesCameraBaseParameters zecProcessOpenCV::CalibratedCamera(int32_t width, int32_t height) const {
    zesCameraBaseParameters camera = cameraParameters;
    camera.model = kModelOpenCv0;
    camera.fx = cameraMatrix[0];
    camera.fy = cameraMatrix[4];
    camera.a1 = distortion[0];
    camera.a2 = distortion[1];
    camera.p1 = distortion[2];
    camera.p2 = distortion[3];
    // From full-picture to cropped coordinates: a centre at 330 with a left border of 10 becomes
    // 320. Focal lengths and distortion do not depend on the crop.
    camera.px = cameraMatrix[2] - captureConfig.left;
    camera.py = cameraMatrix[5] - captureConfig.top;
    camera.width = width;
    camera.height = height;
    return camera;
}

// A record of another model is refused and the present camera stays.
bool zecProcessOpenCV::SetCameraParameters(const zesCameraBaseParameters& record) {
    if (record.model != kModelOpenCv0 && record.model != kModelZecam1) return false;
    cameraParameters = record;
    return true;
}

bool zecProcessOpenCV::DrawCropLines(cv::Mat& image) const {
    if (image.empty()) return false;
    const int width = captureConfig.width, height = captureConfig.height;
    int top = captureConfig.top, bottom = captureConfig.bottom;
    int left = captureConfig.left, right = captureConfig.right;
    // Bit 0 mirrors the rows and bit 1 the columns, so the lines match a flipped picture: in a
    // height of 480, row 10 becomes 469.
    if (captureConfig.inverted & 1) {
        top = height - top - 1;
        bottom = height - bottom - 1;
    }
    if (captureConfig.inverted & 2) {
        left = width - left - 1;
        right = width - right - 1;
    }
    const cv::Scalar red(0, 0, 255);
    cv::line(image, cv::Point(0, top), cv::Point(width - 1, top), red, 3);
    cv::line(image, cv::Point(0, bottom), cv::Point(width - 1, bottom), red, 3);
    cv::line(image, cv::Point(left, 0), cv::Point(left, height - 1), red, 3);
    cv::line(image, cv::Point(right, 0), cv::Point(right, height - 1), red, 3);
    return true;
}

bool zecProcessOpenCV::DrawPoints(cv::Mat& image, const std::vector<cv::Point2f>& points) const {
    if (image.empty()) return false;
    const int count = static_cast<int>(points.size());
    for (int i = 0; i < count; ++i) {
        // Shades from red towards white show the order of the points: four points get 0, 63, 127
        // and 191. An empty list never reaches the division.
        const int g = i * 255 / count;
        cv::circle(image, cv::Point(static_cast<int>(points[i].x), static_cast<int>(points[i].y)), 3,
                   cv::Scalar(g, g, 255), 2);
    }
    return true;
}

}  // namespace ZE
