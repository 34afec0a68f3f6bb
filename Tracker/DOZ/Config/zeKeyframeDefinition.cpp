/*
 * Copies, compares and edits a keyframe, keeping its grey image, pose and camera in step where an
 * operation calls for it. Image operations build a new cv::Mat and then store it in image, so a
 * Mat header taken earlier through GetImage keeps the old pixels. ResizeImage also scales the
 * camera, Flip also mirrors the pose, and MaskImageToModel reads both to find what to keep.
 * Exclusion contours live in one fixed float array with no stored count: contourPolygons rescans
 * it for each query or edit, so a range obtained earlier may no longer fit after a removal.
 */
#include "Tracker/DOZ/Config/zeKeyframeDefinition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

namespace {

bool sameImage(const cv::Mat& a, const cv::Mat& b) {
    // Two empty images count as equal; an empty one never equals a filled one.
    if (a.empty() || b.empty()) return a.empty() == b.empty();
    if (a.size() != b.size() || a.type() != b.type()) return false;
    // countNonZero takes a single-channel matrix only, so reshape(1) lays the channels out as
    // extra columns first.
    return cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

// Both none, or equal meshes.
bool sameModel(const zecMesh3D* a, const zecMesh3D* b) { return a == b || (a && b && *a == *b); }

// Start and end (exclusive) of each polygon of a contour list.
std::vector<std::pair<int32_t, int32_t>> contourPolygons(const float* values) {
    std::vector<std::pair<int32_t, int32_t>> polygons;
    const int32_t n = zecKeyframeDefinition::kContourValues;
    int32_t i = 0;
    // A lone leading -1 is not the end of the list: AddExclusionContour writes one in front of the
    // first polygon. Two of them at the start mean an empty list.
    if (values[0] == -1.0f) {
        if (values[1] == -1.0f) return polygons;
        i = 1;
    }
    while (i < n && values[i] != -1.0f) {
        int32_t end = i;
        while (end < n && values[end] != -1.0f) ++end;
        polygons.emplace_back(i, end);
        // The value after a separator decides: another -1 ends the list, anything else starts the
        // next polygon. The range test comes first because a full array may have no -1 at its end.
        if (end + 1 >= n || values[end + 1] == -1.0f) break;
        i = end + 1;
    }
    return polygons;
}

// A contour value as a pixel coordinate: values read from a file may be any float, so out-of-range values
// saturate and NaN reads as 0.
int32_t contourCoordinate(float value) {
    // NaN has to be caught before the clamp, which would pass it through to the integer
    // conversion, where it has no defined result.
    if (std::isnan(value)) return 0;
    constexpr float kLimit = 2147483520.0f;  // the largest float below 2^31
    return static_cast<int32_t>(std::clamp(value, -kLimit, kLimit));
}

}  // namespace

zecKeyframeDefinition::zecKeyframeDefinition() {
    std::fill(ExclusionContours, ExclusionContours + kContourValues, -1.0f);
}

void zecKeyframeDefinition::Assign(const zecKeyframeDefinition& o) {
    // Without this test a self-assignment would release the very image that is about to be copied.
    if (this == &o) return;
    Name = o.Name;
    image.release();
    if (!o.image.empty()) SetImage(o.image);
    secondImage = o.secondImage.clone();
    std::copy_n(o.PoseRot, 9, PoseRot);
    std::copy_n(o.PoseTrans, 3, PoseTrans);
    model = o.model;
    Active = o.Active;
    TrackedPointNumber = o.TrackedPointNumber;
    camera = o.camera;
    detectorParams.Assign(o.detectorParams);
    pointingDetection.Assign(o.pointingDetection);
    std::copy_n(o.ExclusionContours, kContourValues, ExclusionContours);
    UseExclusionAreasForTracking = o.UseExclusionAreasForTracking;
    newContourPending = o.newContourPending;
}

// The model is compared by content, so two separate but equal meshes do not count as a difference.
// The exclusion mask and newContourPending are copied by Assign but not compared here.
bool zecKeyframeDefinition::Differs(const zecKeyframeDefinition& o) const {
    if (Name != o.Name || !sameImage(image, o.image) || camera.differs(o.camera) || !sameModel(model, o.model) ||
        Active != o.Active || TrackedPointNumber != o.TrackedPointNumber || detectorParams != o.detectorParams ||
        !pointingDetection.IsEqual(o.pointingDetection) ||
        UseExclusionAreasForTracking != o.UseExclusionAreasForTracking ||
        !std::equal(ExclusionContours, ExclusionContours + kContourValues, o.ExclusionContours))
        return true;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(PoseTrans[i] - o.PoseTrans[i]) > 1e-6) return true;
    for (int i = 0; i < 9; ++i)
        if (std::fabs(PoseRot[i] - o.PoseRot[i]) > 1e-6) return true;
    return false;
}

// The result never shares pixels with the source, since a plain cv::Mat assignment would only
// share the buffer. An empty source, or one that is not 8 bits per channel, drops the current
// image. The camera and the mask are left alone.
void zecKeyframeDefinition::SetImage(const cv::Mat& source) {
    if (source.empty() || source.depth() != CV_8U) {
        image.release();
        return;
    }
    cv::Mat grey;
    switch (source.channels()) {
        case 1: grey = source.clone(); break;
        case 3: cv::cvtColor(source, grey, cv::COLOR_RGB2GRAY); break;
        case 4: cv::cvtColor(source, grey, cv::COLOR_RGBA2GRAY); break;
        default: break;
    }
    image = grey;
}

// Nine values in row order, element (row, column) at row * 3 + column, as Flip indexes them.
void zecKeyframeDefinition::SetRotation(const double* rotation) { std::copy_n(rotation, 9, PoseRot); }

void zecKeyframeDefinition::SetTranslation(const double* translation) { std::copy_n(translation, 3, PoseTrans); }

// Both sizes must be at least 1. The image and the camera size use the truncated values, while the
// factors use the doubles as given. Going from 640 x 480 to 320 x 240 halves px, fx, py and fy.
void zecKeyframeDefinition::ResizeImage(double width, double height) {
    if (image.empty()) return;
    // Read before image is replaced, because the camera factors below need the old size.
    const double oldWidth = image.cols, oldHeight = image.rows;
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(static_cast<int>(width), static_cast<int>(height)), 0, 0, cv::INTER_LINEAR);
    image = resized;
    camera.width = static_cast<int32_t>(width);
    camera.height = static_cast<int32_t>(height);
    camera.px *= width / oldWidth;
    camera.fx *= width / oldWidth;
    camera.py *= height / oldHeight;
    camera.fy *= height / oldHeight;
}

void zecKeyframeDefinition::ResizeImageTo(int32_t width, int32_t height) {
    if (image.empty() || width <= 0 || height <= 0) return;
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    image = resized;
}

// An image with both sides below size stays as it is, so this never enlarges. With size 320, a
// 1920 x 1080 image is halved to 960 x 540 and 480 x 270, then resized by 2/3 to 320 x 180.
void zecKeyframeDefinition::ReduceImage(int32_t size) {
    if (image.empty() || size <= 0 || (image.cols < size && image.rows < size)) return;
    // Linear interpolation reads only the neighbouring pixels, so one large reduction would skip
    // pixels and alias; halving lets them all contribute.
    while (std::max(image.cols, image.rows) > 2 * size) {
        cv::Mat half;
        cv::resize(image, half, cv::Size(image.cols / 2, image.rows / 2), 0, 0, cv::INTER_LINEAR);
        image = half;
    }
    const double scale = static_cast<double>(size) / std::max(image.cols, image.rows);
    const int width = std::max(1, static_cast<int>(image.cols * scale + 0.5));
    const int height = std::max(1, static_cast<int>(image.rows * scale + 0.5));
    ResizeImageTo(width, height);
}

void zecKeyframeDefinition::Flip(int32_t axis) {
    // The mirror S negates one image axis; the camera pose becomes S R S, S t.
    const int mirrored = axis != 0 ? 0 : 1;
    if (!image.empty()) {
        cv::Mat flipped;
        cv::flip(image, flipped, axis != 0 ? 1 : 0);
        image = flipped;
    }
    PoseTrans[mirrored] = -PoseTrans[mirrored];
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if ((row == mirrored) != (column == mirrored)) PoseRot[row * 3 + column] = -PoseRot[row * 3 + column];
    if (axis != 0 && !pointingDetection.areas.empty()) pointingDetection.FlipAreas();
}

void zecKeyframeDefinition::GetPoseAsEuler(double translation[3], double angles[3]) const {
    pymProjectivePose pose;
    pose.SetRotationTranslation(PoseRot, PoseTrans);
    pose.GetPoseAsAngles(translation, angles);
}

// Without an image there is nothing to mask and the call still succeeds. A box that falls wholly
// outside the image also returns true, but leaves the image all 0.
bool zecKeyframeDefinition::MaskImageToModel(double sx, double sy, double sz) {
    if (model == nullptr) return false;
    if (image.empty()) return true;
    double minimum[3], maximum[3];
    GetModelBounds(*model, minimum, maximum);
    const double scale[3] = {sx, sy, sz};
    for (int k = 0; k < 3; ++k) {
        minimum[k] *= scale[k];
        maximum[k] *= scale[k];
    }
    pymProjectivePose pose;
    pose.SetCameraParameters(camera);
    pose.SetRotationTranslation(PoseRot, PoseTrans);
    double rect[4];
    GetBoxImageRect(minimum, maximum, pose, rect);
    // Inclusive bounds grown by one pixel, inside the image (a point behind the
    // camera projects anywhere: clamped as well).
    const auto within = [](double value, int last) {
        // Limited as a double before the cast, since a far-off projection may not fit an int. NaN
        // fails the comparison and gives 0.
        return value >= 0.0 ? static_cast<int>(std::min(value, static_cast<double>(last))) : 0;
    };
    // Edges of 10.7 and 50.2 become columns 9 and 51, so 43 columns are kept.
    const int left = within(rect[0] - 1.0, image.cols - 1), right = within(rect[2] + 1.0, image.cols - 1);
    const int top = within(rect[1] - 1.0, image.rows - 1), bottom = within(rect[3] + 1.0, image.rows - 1);
    const cv::Rect kept(left, top, std::max(0, right - left + 1), std::max(0, bottom - top + 1));
    // Tested on the unclamped rectangle: in a 640 pixel wide image, a box spanning 700 to 800
    // clamps to column 639 on both sides and would otherwise keep a one-pixel strip.
    const bool seen = rect[2] + 1.0 >= 0.0 && rect[3] + 1.0 >= 0.0 && rect[0] - 1.0 <= image.cols - 1 &&
                      rect[1] - 1.0 <= image.rows - 1;
    cv::Mat masked = cv::Mat::zeros(image.size(), image.type());
    if (seen) image(kept).copyTo(masked(kept));
    image = masked;
    return true;
}

int32_t zecKeyframeDefinition::GetExclusionContourCount() const {
    return static_cast<int32_t>(contourPolygons(ExclusionContours).size());
}

void zecKeyframeDefinition::GetExclusionContourRange(int32_t n, int32_t& start, int32_t& end) const {
    const auto polygons = contourPolygons(ExclusionContours);
    if (n < 0 || n >= static_cast<int32_t>(polygons.size())) {
        start = end = -1;
        return;
    }
    start = polygons[static_cast<size_t>(n)].first;
    end = polygons[static_cast<size_t>(n)].second;
}

void zecKeyframeDefinition::GetExclusionContour(int32_t n, int32_t max, int32_t* values, int32_t& count) const {
    int32_t start, end;
    GetExclusionContourRange(n, start, end);
    count = 0;
    if (start < 0) return;
    // The limit counts values, not points, so an odd one can cut a point in half: with max 5,
    // three x and two y values are written and count is 3.
    const int32_t copied = std::min(max, end - start);
    for (int32_t i = 0; i < copied; ++i) values[i] = contourCoordinate(ExclusionContours[start + i]);
    count = (copied + 1) / 2;
}

int32_t zecKeyframeDefinition::contourListEnd() const {
    const auto polygons = contourPolygons(ExclusionContours);
    return polygons.empty() ? 0 : polygons.back().second;
}

// The separator goes in front of the polygon, even in an empty list. Four points added to an empty
// list put -1 at 0 and coordinates at 1 to 8, and the next polygon's separator lands at 9. An
// empty list holds at most 99 points this way. On failure nothing is written.
bool zecKeyframeDefinition::AddExclusionContour(const int32_t* points, int32_t count) {
    const int32_t end = contourListEnd();
    if (count <= 0 || end + 1 + 2 * count > kUsableContourValues) return false;
    ExclusionContours[end] = -1.0f;
    for (int32_t i = 0; i < 2 * count; ++i) ExclusionContours[end + 1 + i] = static_cast<float>(points[i]);
    return true;
}

bool zecKeyframeDefinition::AddExclusionPoint(int32_t x, int32_t y) {
    const int32_t end = contourListEnd();
    // A new polygon skips one position so that the -1 already there becomes the separator. After
    // three vertices at 0 to 5, the next one goes to 6, or to 7 when a new contour is pending.
    const int32_t position = newContourPending && end > 0 ? end + 1 : end;
    if (position >= kUsableContourValues - 2) return false;
    ExclusionContours[position] = static_cast<float>(x);
    ExclusionContours[position + 1] = static_cast<float>(y);
    newContourPending = false;
    return true;
}

void zecKeyframeDefinition::RemoveExclusionContour(int32_t n) {
    int32_t start, end;
    GetExclusionContourRange(n, start, end);
    if (start < 0) return;
    // Only the list moves up: values after its end (a file may hold some) are
    // no contour and are cleared, or they would join the list.
    const int32_t used = std::min(contourListEnd() + 1, static_cast<int32_t>(kContourValues));
    const int32_t removed = std::min(end + 1, static_cast<int32_t>(kContourValues)) - start;
    // The polygon goes together with the separator after it. With polygons at 0 to 5 and 7 to 12,
    // removing the first moves 7 to 13 down to 0 and clears from 7 on. The ranges may overlap,
    // which a forward copy to a lower position allows.
    std::copy(ExclusionContours + start + removed, ExclusionContours + used, ExclusionContours + start);
    std::fill(ExclusionContours + used - removed, ExclusionContours + kContourValues, -1.0f);
}

void zecKeyframeDefinition::PrintExclusionContours() const {
    // Prints the whole array, separators and unused tail included.
    for (float value : ExclusionContours) std::printf("%f ", static_cast<double>(value));
    std::printf("\n");
}

}  // namespace ZE
