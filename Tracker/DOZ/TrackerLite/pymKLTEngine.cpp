/*
 * Follows the points of one observation set into the next frame and appends the survivors to
 * another set. Each tracking call gathers positions into parallel arrays, runs a tracker that
 * fills in new positions and statuses, then has addInside filter them and addTracked link old and
 * new records. TrackLibrary works on resized images and carries its previous image and pyramid
 * over between calls, whereas the other two tracking calls take both frames and their levels from
 * the caller.
 */
#include "Tracker/DOZ/TrackerLite/pymKLTEngine.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/ImageProcessing/zeDebugWindow.h"

namespace ZE {

namespace {

constexpr int32_t kReferenceRadius = 5, kPointRadius = 2;

}  // namespace

// The arrays are sized once here and the tracking calls cap their point count at m_capacity; a
// negative capacity becomes 0. m_capacity must stay declared before the vectors, whose sizes are
// read from it.
pymKLTEngine::pymKLTEngine(int32_t capacity)
    : m_capacity(std::max(capacity, 0)),
      m_previousPoints(size_t(m_capacity)),
      m_currentPoints(size_t(m_capacity)),
      m_status(size_t(m_capacity)),
      m_sourceIndex(size_t(m_capacity)),
      m_quadrant(size_t(m_capacity)) {}

void pymKLTEngine::Configure(const zecTrackingContext& context, int32_t target) {
    const zecKLTEngineConfig& config = *context.GetMultiTargetConfig()->GetTarget(target)->GetKLTEngineConfig();
    const zecPreProcessingConfig& preprocessing = *context.GetPreProcessingConfig();
    m_processingWidth = config.ProcessingImageWidth;
    m_processingHeight = config.ProcessingImageHeight;
    m_scaleX = double(m_processingWidth) / preprocessing.ProcessingWidth;
    m_scaleY = double(m_processingHeight) / preprocessing.ProcessingHeight;
    m_window = config.KLTWinSize;
    m_form = config.UseOptimizedKLT;
    m_levels = config.KLTPyrLevelNumber;
    m_referenceEndLevel = config.StartLevel4CenterPoints;
    m_startLevel = config.StartLevelAllPoints;
    m_recursiveMatchThreshold = config.RecursiveMatchThreshold;
    m_modelImageLevel = config.ModelImageLevel;
    m_recursiveErrorThreshold = config.RecursiveErrorThresold;
    m_recursiveEigenThreshold = config.RecursiveEigenVThreshold;
    // With no previous image, the size test in TrackLibrary makes the next frame seed the
    // sequence, unless SetCurrentImage comes first.
    m_previousImage.release();
    m_currentImage.release();
    m_previousPyramid.clear();
    m_currentPyramid.clear();
    m_flags = 0;
}

void pymKLTEngine::SetCurrentImage(const cv::Mat& frame) {
    cv::resize(frame, m_previousImage, GetProcessingSize(), 0, 0, cv::INTER_LINEAR);
    // The stored pyramid belongs to the image just replaced, so the bit is cleared to make
    // TrackLibrary rebuild it.
    m_flags = 0;
}

// AddPoint3D may hand back a slot with old values, so state, source, model and used are all set
// afresh. The two source pointers form a mutual link, which TrackLibrary tests to skip points
// already paired.
void pymKLTEngine::addTracked(pymMatchObservationSet& previous, pymMatchObservationSet& current, int32_t i, double x,
                              double y, int32_t state) {
    pymMatchObservation& source = previous[m_sourceIndex[size_t(i)]];
    pymMatchObservation& tracked = current.AddPoint3D(x, y, source.X, source.Y, source.Z);
    tracked.state = state;
    tracked.source = &source;
    tracked.model = source.model;
    if (source.model != nullptr) {
        source.model->used = true;
    }
    source.source = &tracked;
    tracked.used = true;
}

int32_t pymKLTEngine::TrackLibrary(const cv::Mat& frame, pymMatchObservationSet& previous,
                                   pymMatchObservationSet& current, int32_t border) {
    const cv::Size size = GetProcessingSize();
    const cv::Size window(2 * m_window + 1, 2 * m_window + 1);
    cv::resize(frame, m_currentImage, size, 0, 0, cv::INTER_NEAREST);
    // Without a usable previous image the frame is followed onto itself. It has to be a clone:
    // after the swap below, a shared buffer would be overwritten by the next resize.
    if (m_previousImage.size() != size) {
        m_previousImage = m_currentImage.clone();
        m_flags = 0;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < previous.Count() && count < m_capacity; ++i) {
        const pymMatchObservation& o = previous[i];
        if (o.model == nullptr || (o.source != nullptr && o.source->source == &o)) {
            continue;
        }
        m_previousPoints[size_t(count)] = cv::Point2f(float(o.u * m_scaleX), float(o.v * m_scaleY));
        // Skipped points make array position and record index differ: if record 0 is skipped,
        // record 1 sits at position 0 with m_sourceIndex[0] = 1.
        m_sourceIndex[size_t(count++)] = i;
    }
    const int32_t levels = std::max(m_levels, 0);
    if (count > 0) {
        if ((m_flags & kPreviousPyramidReady) == 0) {
            cv::buildOpticalFlowPyramid(m_previousImage, m_previousPyramid, window, levels);
        }
        cv::buildOpticalFlowPyramid(m_currentImage, m_currentPyramid, window, levels);
        // These headers wrap the member vectors; their sizes and types already match what the
        // library needs, so it writes the results straight into the members.
        const cv::Mat prevPoints(count, 1, CV_32FC2, m_previousPoints.data());
        cv::Mat curPoints(count, 1, CV_32FC2, m_currentPoints.data()), status(count, 1, CV_8UC1, m_status.data());
        cv::calcOpticalFlowPyrLK(m_previousPyramid, m_currentPyramid, prevPoints, curPoints, status, cv::noArray(),
                                 window, levels,
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20,
                                                  float(m_recursiveMatchThreshold)));
    } else {
        // Even with nothing to follow the pyramid is built, because addInside marks it ready and
        // the swap makes it the previous pyramid of the next call.
        cv::buildOpticalFlowPyramid(m_currentImage, m_currentPyramid, window, levels);
    }
    // Positions are still in processing pixels here, so the border is measured in them too;
    // dividing by the scales then gives frame pixels, as 50 / 0.5 = 100.
    const int32_t added = addInside(previous, current, count, size, m_scaleX, m_scaleY, border, true, false);
    std::swap(m_previousImage, m_currentImage);
    std::swap(m_previousPyramid, m_currentPyramid);
    std::swap(m_previousPoints, m_currentPoints);
    return added;
}

// No point is filtered out, so array position and record index agree; addInside relies on this
// when it reads previous[i].state. Records past the capacity are ignored, and a point without a
// model gets quadrant -1.
int32_t pymKLTEngine::collect(const pymMatchObservationSet& previous) {
    const int32_t count = std::min(previous.Count(), m_capacity);
    for (int32_t i = 0; i < count; ++i) {
        const pymMatchObservation& o = previous[i];
        m_previousPoints[size_t(i)] = cv::Point2f(float(o.u), float(o.v));
        m_sourceIndex[size_t(i)] = i;
        m_quadrant[size_t(i)] = o.model != nullptr ? o.model->quadrant : -1;
    }
    return count;
}

int32_t pymKLTEngine::addInside(pymMatchObservationSet& previous, pymMatchObservationSet& current, int32_t count,
                                cv::Size bounds, double scaleX, double scaleY, int32_t border, bool anyStatus,
                                bool keepRecognised) {
    m_flags |= kPreviousPyramidReady;
    // Room is made before the loop because addTracked stores pointers to the new records, and
    // growth halfway would leave the earlier ones dangling.
    current.Reserve(current.Count() + count);
    // Integer halving: a border of 15 gives 7, so in an image 160 wide x is accepted from 7 up to,
    // but not including, 153.
    const float half = float(border / 2);
    int32_t added = 0;
    for (int32_t i = 0; i < count; ++i) {
        const cv::Point2f p = m_currentPoints[size_t(i)];
        const uint8_t status = m_status[size_t(i)];
        if ((anyStatus ? status != zecPyramidalKLT::kLost : status == zecPyramidalKLT::kTracked) && p.x >= half &&
            p.x < bounds.width - half && p.y >= half && p.y < bounds.height - half) {
            addTracked(previous, current, i, p.x / scaleX, p.y / scaleY,
                       keepRecognised && previous[i].state == 2 ? 3 : 1);
            ++added;
        }
    }
    m_count = added;
    return added;
}

int32_t pymKLTEngine::TrackOwn(const cv::Mat& previousFrame, const cv::Mat& currentFrame, const cv::Mat* previousLevels,
                               const cv::Mat* currentLevels, pymMatchObservationSet& previous,
                               pymMatchObservationSet& current, int32_t border) {
    const int32_t count = collect(previous);
    if (count > 0 &&
        m_klt.TrackPoints(previousFrame, currentFrame, previousLevels, currentLevels, m_previousPoints.data(),
                          m_currentPoints.data(), count, m_window, m_window, m_levels, m_status.data(), 3, 20,
                          float(m_recursiveMatchThreshold), 0, m_processingWidth, m_processingHeight, m_normalize,
                          m_recursiveErrorThreshold, m_recursiveEigenThreshold) != 0) {
        // On failure the statuses are overwritten so that addInside adds nothing, whatever the
        // arrays hold.
        std::fill(m_status.begin(), m_status.begin() + count, zecPyramidalKLT::kLost);
    }
    return addInside(previous, current, count, currentFrame.size(), 1.0, 1.0, border, false, true);
}

int32_t pymKLTEngine::TrackGuided(const cv::Mat& previousFrame, const cv::Mat& currentFrame,
                                  const cv::Mat* previousLevels, const cv::Mat* currentLevels,
                                  pymMatchObservationSet& previous, pymMatchObservationSet& current,
                                  cv::Point2d references[zecPyramidalKLT::kReferenceCount], int32_t border,
                                  bool debug) {
    cv::Point2f given[zecPyramidalKLT::kReferenceCount];
    // A reference outside the frame is passed as (-1, -1), the mark that the write-back and the
    // drawing below also test.
    for (int32_t k = 0; k < zecPyramidalKLT::kReferenceCount; ++k) {
        const cv::Point2d r = references[k];
        const bool inside = r.x >= 0 && r.y >= 0 && r.x < currentFrame.cols && r.y < currentFrame.rows;
        given[k] = inside ? cv::Point2f(float(r.x), float(r.y)) : cv::Point2f(-1.0f, -1.0f);
    }
    if (debug) {
        currentFrame.copyTo(m_debugView);
        drawReferences(given, cv::Scalar::all(255));
    }
    const int32_t count = collect(previous);
    if (count > 0 &&
        m_klt.TrackPointsGuided(previousFrame, currentFrame, previousLevels, currentLevels, m_previousPoints.data(),
                                m_currentPoints.data(), count, m_window, m_window, m_levels, m_status.data(), 3, 20,
                                float(m_recursiveMatchThreshold), given, m_quadrant.data(), m_referenceEndLevel,
                                m_startLevel, m_processingWidth, m_processingHeight, m_normalize,
                                m_recursiveErrorThreshold, m_recursiveEigenThreshold) != 0) {
        return 0;
    }
    for (int32_t k = 0; k < zecPyramidalKLT::kReferenceCount; ++k) {
        // A reference marked (-1, -1) keeps the caller's value; the others come back rounded to
        // float.
        if (given[k].x != -1.0f || given[k].y != -1.0f) {
            references[k] = cv::Point2d(given[k].x, given[k].y);
        }
    }
    if (debug) {
        drawReferences(given, cv::Scalar::all(0));
        for (int32_t i = 0; i < count; ++i) {
            // The border test comes later in addInside, so the view can show points that are not
            // added.
            if (m_status[size_t(i)] != zecPyramidalKLT::kTracked) continue;
            cv::circle(m_debugView, m_previousPoints[size_t(i)], kPointRadius, cv::Scalar::all(255));
            cv::circle(m_debugView, m_currentPoints[size_t(i)], kPointRadius, cv::Scalar::all(0));
        }
        showDebugWindow("cells", m_debugView);
    }
    return addInside(previous, current, count, currentFrame.size(), 1.0, 1.0, border, false, false);
}

void pymKLTEngine::drawReferences(const cv::Point2f* references, const cv::Scalar& colour) {
    for (int32_t k = 0; k < zecPyramidalKLT::kReferenceCount; ++k) {
        if (references[k].x != -1.0f || references[k].y != -1.0f)
            cv::circle(m_debugView, references[k], kReferenceRadius, colour);
    }
}

}  // namespace ZE
