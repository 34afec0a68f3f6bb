/*
 * Follows corner points of one object through successive frames at a reduced size and keeps a
 * 2D-3D observation in step with each followed point that has one. Configure comes first, as it
 * creates the flow object and the scales; SetObservations, DetectFeatures and AssignModelPoints
 * then prepare the points, and Track runs once per frame. After Track the current image, pyramid
 * and points are swapped into the previous ones, from which the next call starts.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_KLTTracker.h"

#include <algorithm>
#include <utility>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

namespace {

// The start and length of one side of the rectangle on an axis of `size` pixels.
void clipSide(int32_t& start, int32_t& length, int32_t size) {
    // With a size of 160, start 150 and length 30 give length 10. A start of -5 becomes 0 with the
    // length kept, and a start of exactly 160 leaves length 0, which DetectFeatures refuses.
    if (start < 0 || start > size) start = 0;
    if (start + length > size || length < 1) length = size - start;
}

}  // namespace

zeDOZ_KLTTracker::zeDOZ_KLTTracker()
    : m_previousPoints(kMaxPoints), m_currentPoints(kMaxPoints), m_status(kMaxPoints) {}

void zeDOZ_KLTTracker::Configure(const zecTrackingContext& context, int32_t target) {
    const zecKLTEngineConfig& config = *context.GetMultiTargetConfig()->GetTarget(target)->GetKLTEngineConfig();
    const zecPreProcessingConfig& preprocessing = *context.GetPreProcessingConfig();
    m_processingWidth = std::max(config.ProcessingImageWidth, 1);
    m_processingHeight = std::max(config.ProcessingImageHeight, 1);
    m_quality = config.IpQuality;
    m_minimumDistance = config.IpMinDist;
    m_window = std::max(config.KLTWinSize, 1);
    m_levels = std::max(config.KLTPyrLevelNumber, 0);
    // The scales lead from frame to processing pixels: 160 over a frame width of 320 gives 0.5.
    // Dividing by them leads back.
    m_scaleX = double(m_processingWidth) / preprocessing.ProcessingWidth;
    m_scaleY = double(m_processingHeight) / preprocessing.ProcessingHeight;
    // The configured window is a half size: 3 gives a window of 7 by 7 pixels.
    const cv::Size window(2 * m_window + 1, 2 * m_window + 1);
    m_flow = cv::SparsePyrLKOpticalFlow::create(
        window, m_levels, cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03));
    // The previous pyramid is built again for the window and levels now set.
    m_flags = 0;
    const cv::Size size = GetProcessingSize();
    if (m_previousImage.size() != size) {
        m_previousImage.create(size, CV_8UC1);
        m_currentImage.create(size, CV_8UC1);
        m_count = 0;  // points of another size cannot be followed
    }
}

void zeDOZ_KLTTracker::SetObservations(zecObservation2d3d* observations, int32_t capacity) {
    m_observations = observations;
    // Without an array the capacity is 0, so AssignModelPoints keeps no point and Track writes no
    // observation.
    m_observationCapacity = observations != nullptr ? std::max(capacity, 0) : 0;
}

cv::Rect zeDOZ_KLTTracker::ProcessingRect(int32_t x, int32_t y, int32_t width, int32_t height) const {
    int32_t x0 = int32_t(x * m_scaleX), y0 = int32_t(y * m_scaleY);
    int32_t w = int32_t(m_scaleX * width), h = int32_t(height * m_scaleY);
    clipSide(x0, w, m_processingWidth);
    clipSide(y0, h, m_processingHeight);
    return cv::Rect(x0, y0, w, h);
}

bool zeDOZ_KLTTracker::DetectFeatures(const cv::Mat& frame, int32_t x, int32_t y, int32_t width, int32_t height,
                                      const cv::Mat& mask) {
    const cv::Size size = GetProcessingSize();
    cv::resize(frame, m_previousImage, size, 0, 0, cv::INTER_LINEAR);
    m_count = 0;
    // The previous image has just been replaced, so a pyramid built from the old one must not be
    // reused by Track.
    m_flags = 0;
    const cv::Rect region = ProcessingRect(x, y, width, height);
    if (region.width < 2 || region.height < 2 || (!mask.empty() && mask.size() != size)) return false;
    const cv::Mat searched = mask.empty() ? cv::Mat() : mask(region);
    std::vector<cv::Point2f> found;
    // Corners are scored over 3 by 3 blocks by the smaller eigenvalue, since the Harris measure is
    // switched off.
    cv::goodFeaturesToTrack(m_previousImage(region), found, kMaxPoints, m_quality, m_minimumDistance, searched, 3,
                            false, 0.04);
    m_count = int32_t(std::min(found.size(), size_t(kMaxPoints)));
    // The corners are found relative to the region, so its top-left corner is added to bring them
    // into the whole processing image.
    for (int32_t i = 0; i < m_count; ++i) m_previousPoints[size_t(i)] = found[size_t(i)] + cv::Point2f(region.tl());
    return true;
}

int32_t zeDOZ_KLTTracker::AssignModelPoints(const pymProjectivePose& pose, zecMesh3D& mesh, zecVoxelOBBTreeMesh* tree,
                                            bool nearest) {
    const int32_t count = std::min(m_count, m_observationCapacity);
    const pymViewRays rays(pose);
    int32_t kept = 0;
    for (int32_t k = 0; k < count; ++k) {
        const cv::Point2f p = m_previousPoints[size_t(k)];
        const double u = p.x / m_scaleX, v = p.y / m_scaleY;
        zecObservation2d3d& o = m_observations[kept];
        // A miss does not advance kept, so the next hit fills the same slot and the observations
        // stay without gaps.
        if (pickMeshPoint(o.X, o.Y, o.Z, u, v, rays, mesh, tree, nearest) < 0) continue;
        o.u = u;
        o.v = v;
        m_previousPoints[size_t(kept++)] = p;
    }
    m_count = kept;
    return kept;
}

int32_t zeDOZ_KLTTracker::Track(const cv::Mat& frame) {
    cv::resize(frame, m_currentImage, GetProcessingSize(), 0, 0, cv::INTER_LINEAR);
    int32_t kept = 0;
    if (m_count > 0) {
        const cv::Size window(2 * m_window + 1, 2 * m_window + 1);
        // After one tracked frame the swapped pyramid already belongs to the previous image, so it
        // is built here just for the first Track after a detection or a configuration.
        if ((m_flags & kPreviousPyramidReady) == 0)
            cv::buildOpticalFlowPyramid(m_previousImage, m_previousPyramid, window, m_levels);
        cv::buildOpticalFlowPyramid(m_currentImage, m_currentPyramid, window, m_levels);
        // These matrices are headers over the member vectors, so the flow writes its points and
        // status straight into them.
        const cv::Mat previousPoints(m_count, 1, CV_32FC2, m_previousPoints.data());
        cv::Mat currentPoints(m_count, 1, CV_32FC2, m_currentPoints.data());
        cv::Mat status(m_count, 1, CV_8UC1, m_status.data());
        m_flow->calc(m_previousPyramid, m_currentPyramid, previousPoints, currentPoints, status);
        m_flags |= kPreviousPyramidReady;
        for (int32_t k = 0; k < m_count; ++k) {
            if (m_status[size_t(k)] == 0) continue;
            const cv::Point2f p = m_currentPoints[size_t(k)];
            // The list is packed in place. As kept is at most k, an observation is read before its
            // slot can be overwritten.
            if (k < m_observationCapacity) {
                zecObservation2d3d& o = m_observations[kept];
                const zecObservation2d3d& source = m_observations[k];
                o.u = p.x / m_scaleX;
                o.v = p.y / m_scaleY;
                o.X = source.X;
                o.Y = source.Y;
                o.Z = source.Z;
            }
            m_currentPoints[size_t(kept++)] = p;
        }
    }
    std::swap(m_previousImage, m_currentImage);
    std::swap(m_previousPyramid, m_currentPyramid);
    std::swap(m_previousPoints, m_currentPoints);
    m_count = kept;
    return kept;
}

}  // namespace ZE
