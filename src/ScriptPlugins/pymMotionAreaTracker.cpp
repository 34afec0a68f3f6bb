/*
 * Follows a circular area by the motion of corner points inside it. For each frame pair, Track
 * masks the pixels near the area that changed, adds corners found there, follows the points from P
 * to N, fits a weighted shift, turn and scale, and moves the centre by the result. It then watches
 * for stillness and for a brief change of scale on the spot, which it reports as a click. Points,
 * centre, fit and counters carry over between frames, and each stage uses what the one before
 * left, so their order matters.
 */
#include "src/ScriptPlugins/pymMotionAreaTracker.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace MOX {

namespace {

const cv::Scalar kBlue(255, 0, 0), kGreen(0, 255, 0), kRed(0, 0, 255), kYellow(0, 255, 255), kCyan(255, 255, 0);

cv::Point truncated(double x, double y) { return {int(x), int(y)}; }

double distance(cv::Point2f a, cv::Point2f b) { return std::hypot(double(a.x) - b.x, double(a.y) - b.y); }

// Keeps the entries whose test passes, in order, in both arrays; the new count.
template <class Keep>
int compact(cv::Point2f* a, cv::Point2f* b, int count, Keep&& keep) {
    // kept cannot pass i, so entry i is still unchanged when keep(i) reads it.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (!keep(i)) continue;
        a[kept] = a[i];
        b[kept] = b[i];
        ++kept;
    }
    return kept;
}

void greyInto(const cv::Mat& grey, cv::Mat region) {
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    colour.copyTo(region);
}

}  // namespace

// Gauss-Newton fit of target = scale * rotation(angle) * source + (tx, ty), refining the values
// passed in. With fewer than 4 points they stay untouched. It ends early when the weighted squared
// residual falls below the tolerance, when the system is singular or when a step is zero.
void estimateSimilarity2D(const cv::Point2f* source, const cv::Point2f* target, const double* weights, int count,
                          int iterations, double tolerance, double& tx, double& ty, double& angle, double& scale) {
    if (count < 4) return;
    for (int k = 0; k < iterations; ++k) {
        const double c = std::cos(angle), s = std::sin(angle);
        cv::Matx44d M = cv::Matx44d::zeros();
        cv::Vec4d b(0, 0, 0, 0);
        for (int i = 0; i < count; ++i) {
            const double x = source[i].x, y = source[i].y, w = weights[i];
            const double ru = target[i].x - (tx + scale * (c * x - s * y));
            const double rv = target[i].y - (ty + scale * (s * x + c * y));
            // Derivatives of the predicted position by scale, angle, tx and ty, the order in which
            // step is read below. At angle 0 and scale 1, the source (2, 3) gives Ju (2, -3, 1, 0)
            // and Jv (3, 2, 0, 1).
            const cv::Vec4d Ju(c * x - s * y, -scale * (s * x + c * y), 1, 0);
            const cv::Vec4d Jv(s * x + c * y, scale * (c * x - s * y), 0, 1);
            M += w * (Ju * Ju.t() + Jv * Jv.t());
            b += w * (Ju * ru + Jv * rv);
        }
        cv::Matx44d inverse;
        // invert answers 0 for a singular matrix, for instance when every source point is (0, 0);
        // the values reached so far then stand.
        if (cv::invert(M, inverse, cv::DECOMP_LU) == 0) return;
        const cv::Vec4d step = inverse * b;
        if (step == cv::Vec4d::all(0)) return;  // a fixed point: further steps change nothing
        scale += step[0];
        angle += step[1];
        tx += step[2];
        ty += step[3];
        const double nc = std::cos(angle), ns = std::sin(angle);
        double residual = 0;
        for (int i = 0; i < count; ++i) {
            const double x = source[i].x, y = source[i].y;
            const double ru = target[i].x - (tx + scale * (nc * x - ns * y));
            const double rv = target[i].y - (ty + scale * (ns * x + nc * y));
            residual += weights[i] * (ru * ru + rv * rv);
        }
        if (residual < tolerance) return;
    }
}

pymMotionAreaTracker::pymMotionAreaTracker() = default;

void pymMotionAreaTracker::Track(const cv::Mat& P, const cv::Mat& N) {
    PrepareFrame(P);
    BuildMotionMask(P, N);
    UpdatePoints(P);
    TrackPoints(P, N);
    EstimateMotion(P.cols, P.rows);
    UpdateClickState();
    FinishFrame();
}

// Only a centre at or past W or H is pulled back: with W 640, 640.2 becomes 639 while 639.5 stays.
void pymMotionAreaTracker::ClampCentre(int W, int H) {
    m_x = m_x < 0 ? 0.0f : m_x >= W ? float(W - 1) : m_x;
    m_y = m_y < 0 ? 0.0f : m_y >= H ? float(H - 1) : m_y;
}

void pymMotionAreaTracker::PrepareFrame(const cv::Mat& P) {
    // The area's masks are 2r by 2r: a radius beyond the frame's larger side is refused.
    CV_Assert(P.type() == CV_8UC1 && m_p.radius > 0 && m_p.radius <= std::max(P.cols, P.rows));
    const int W = P.cols, H = P.rows, r = m_p.radius;
    if (!m_previousPyramid || m_previousPyramid->baseWidth != W || m_previousPyramid->baseHeight != H) {
        m_currentPyramid = std::make_unique<ZE::zecPyramidLevels>();
        m_previousPyramid = std::make_unique<ZE::zecPyramidLevels>();
        m_currentPyramid->Allocate(W, H, m_p.pyramidLevels);
        m_previousPyramid->Allocate(W, H, m_p.pyramidLevels);
    }
    // The disc depends on the radius alone, so it is redrawn only when the radius changes.
    if (m_discImage.empty() || m_discImage.cols != 2 * r) {
        m_discImage = cv::Mat::zeros(2 * r, 2 * r, CV_8UC1);
        m_motionImage.create(2 * r, 2 * r, CV_8UC1);
        cv::circle(m_discImage, {r, r}, r, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    }
    // Layout of the debug image: the top 2r rows hold the raw difference on the left and the
    // masked motion on the right, each 2r wide. The frame lies below them, hence the 2 * r added
    // to y in the later drawing.
    if (m_generateDebugImage &&
        (m_debugImage.empty() || m_debugImage.cols != std::max(4 * r, W) || m_debugImage.rows != 2 * r + H)) {
        m_debugImage.create(2 * r + H, std::max(4 * r, W), CV_8UC3);
    }
    // The window is the 2r square around the centre, cut to the frame, and m_maskRect is the
    // matching part of the 2r masks; the two keep equal sizes. With r 20 and m_x 5, wx truncates
    // to -14, so the width becomes 26 and frame columns 0 to 25 pair with mask columns 14 to 39.
    int wx = int(m_x + 0.5f - float(r)), wy = int(m_y + 0.5f - float(r));
    int ww = 2 * r, wh = 2 * r, mx = 0, my = 0, mw = 2 * r, mh = 2 * r;
    if (wx < 0) {
        ww += wx;
        mw += wx;
        mx = -wx;
        wx = 0;
    }
    if (wy < 0) {
        wh += wy;
        mh += wy;
        my = -wy;
        wy = 0;
    }
    if (wx + ww >= W) ww = mw = W - wx;
    if (wy + wh >= H) wh = mh = H - wy;
    m_window = cv::Rect(wx, wy, std::max(ww, 0), std::max(wh, 0));
    m_maskRect = cv::Rect(mx, my, std::max(mw, 0), std::max(mh, 0));
    m_isClicked = false;
    ClampCentre(W, H);
}

void pymMotionAreaTracker::BuildMotionMask(const cv::Mat& P, const cv::Mat& N) {
    // The difference below fills only the part of the mask that lies over the frame; the rest must
    // read as no motion.
    m_motionImage.setTo(0);
    if (!m_window.empty()) {
        cv::Mat motion = m_motionImage(m_maskRect);
        // motion already has the window's size and type, so the result lands in m_motionImage
        // rather than in a new buffer.
        cv::absdiff(N(m_window), P(m_window), motion);
    }
    const int r = m_p.radius;
    if (m_generateDebugImage) greyInto(m_motionImage, m_debugImage(cv::Rect(0, 0, 2 * r, 2 * r)));
    // THRESH_BINARY passes values above its threshold, so the 1 taken off lets the set value
    // itself count: 20 keeps differences of 20 and more.
    cv::threshold(m_motionImage, m_motionImage, double(uint8_t(m_p.motionThreshold)) - 1, 255, cv::THRESH_BINARY);
    cv::bitwise_and(m_motionImage, m_discImage, m_motionImage);
    // Each existing point, converted from frame to mask coordinates, blanks a disc around itself,
    // so no new corner is taken next to it.
    for (int i = 0; i < m_pointCount; ++i) {
        cv::circle(m_motionImage,
                   truncated(m_points[size_t(i)].x - m_window.x + m_maskRect.x,
                             m_points[size_t(i)].y - m_window.y + m_maskRect.y),
                   m_p.exclusionRadius, cv::Scalar(0), cv::FILLED, cv::LINE_8);
    }
    if (m_generateDebugImage) greyInto(m_motionImage, m_debugImage(cv::Rect(2 * r, 0, 2 * r, 2 * r)));
}

// Drops the points that have left the circle, then fills up with corners of P, in the detector's
// order, until MaxPoints() is reached.
void pymMotionAreaTracker::UpdatePoints(const cv::Mat& P) {
    const cv::Point2f centre(m_x, m_y);
    int kept = 0;
    for (int i = 0; i < m_pointCount; ++i) {
        if (distance(m_points[size_t(i)], centre) < m_p.radius) m_points[size_t(kept++)] = m_points[size_t(i)];
    }
    m_pointCount = kept;
    // A window this small skips the corner search, but the points kept above are still tracked.
    if (m_window.width < 7 || m_window.height < 7) return;
    int count = 0;
    const ZE::FastCorner* corners =
        m_cornerDetector.DetectCorners(P.ptr<uint8_t>(m_window.y) + m_window.x, m_window.width, m_window.height,
                                       int(P.step[0]), m_p.cornerThreshold, &count, nullptr, 0, 0);
    for (int k = 0; k < count && m_pointCount < MaxPoints(); ++k) {
        const int cx = corners[k].x, cy = corners[k].y;
        // Corners are relative to the window, so the mask lookup and the stored point need
        // different offsets. The mask is not updated while adding, so corners taken in the same
        // frame may lie close together.
        if (m_motionImage.at<uint8_t>(m_maskRect.y + cy, m_maskRect.x + cx) != 0) {
            m_points[size_t(m_pointCount++)] = cv::Point2f(float(m_window.x + cx), float(m_window.y + cy));
        }
    }
}

void pymMotionAreaTracker::TrackPoints(const cv::Mat& P, const cv::Mat& N) {
    m_currentPyramid->Build(N);
    // With keepPyramid, FinishFrame has already swapped the last call's N pyramid into this place,
    // which saves a build but requires that P is that same frame.
    if (!m_p.keepPyramid) m_previousPyramid->Build(P);
    if (m_pointCount > 0) {
        const int levels = std::min(m_p.pyramidLevels, m_currentPyramid->levelCount);
        const int32_t result = m_klt.TrackPoints(
            P, N, m_previousPyramid->level.data(), m_currentPyramid->level.data(), m_points.data(),
            m_trackedPoints.data(), m_pointCount, m_p.kltHalfWindow, m_p.kltHalfWindow, levels, m_status.data(),
            3, 20, m_p.kltEpsilon, 0, P.cols, P.rows, false, int32_t(m_p.kltMaxError), -1.0f);
        if (result != 0) {
            // A refused call wrote no status: every point is lost.
            m_pointCount = 0;
        } else {
            // Both arrays are packed alike, so an index still names the same point before and
            // after the move.
            m_pointCount = compact(m_points.data(), m_trackedPoints.data(), m_pointCount, [&](int i) {
                return m_status[size_t(i)] == ZE::zecPyramidalKLT::kTracked &&
                       distance(m_trackedPoints[size_t(i)], m_points[size_t(i)]) < m_p.maxDisplacement;
            });
        }
    }
    if (m_generateDebugImage) {
        const int r = m_p.radius;
        greyInto(N, m_debugImage(cv::Rect(0, 2 * r, N.cols, N.rows)));
        for (int i = 0; i < m_pointCount; ++i) {
            const cv::Point2f a = m_points[size_t(i)], b = m_trackedPoints[size_t(i)];
            cv::line(m_debugImage, truncated(a.x, a.y + 2 * r), truncated(b.x, b.y + 2 * r), kBlue, 1, cv::LINE_8);
            cv::circle(m_debugImage, truncated(b.x, b.y + 2 * r), 1, kRed, cv::FILLED, cv::LINE_8);
        }
    }
}

void pymMotionAreaTracker::EstimateMotion(int W, int H) {
    m_motionX = m_motionY = 0;
    // Without points only the motion is zeroed; the fit and the mean displacement of the last
    // estimate remain for UpdateClickState.
    if (m_pointCount == 0) return;
    m_tx = m_ty = m_angle = 0;
    m_scale = 1;
    m_newMeanX = m_newMeanY = m_oldMeanX = m_oldMeanY = 0;
    m_meanDisplacement = 0;
    double D = 0, oldX = 0, oldY = 0, newX = 0, newY = 0;
    std::array<double, kMaxPoints> d{};
    for (int i = 0; i < m_pointCount; ++i) {
        const cv::Point2f a = m_points[size_t(i)], b = m_trackedPoints[size_t(i)];
        // The means are weighted by the distance each point moved, so moving points dominate.
        // Points at x 10 and 20 that moved 1 and 3 pixels give D 4 and an old mean x of (10 + 60)
        // / 4 = 17.5.
        d[size_t(i)] = distance(b, a);
        D += d[size_t(i)];
        oldX += d[size_t(i)] * a.x;
        oldY += d[size_t(i)] * a.y;
        newX += d[size_t(i)] * b.x;
        newY += d[size_t(i)] * b.y;
    }
    // Nothing moved: the fit stays at no shift, no turn and scale 1, and the divisions by D are
    // avoided.
    if (D == 0) return;
    m_meanDisplacement = D / m_pointCount;
    m_oldMeanX = float(oldX / D);
    m_oldMeanY = float(oldY / D);
    m_newMeanX = float(newX / D);
    m_newMeanY = float(newY / D);
    for (int i = 0; i < m_pointCount; ++i) {
        // The added 0.5 keeps nearly still points in the fit: distances of 1 and 3 give weights
        // 0.75 and 1.25. Both arrays are centred on the old mean, so tx and ty are the shift at
        // that mean and not at the frame's origin.
        m_weights[size_t(i)] = d[size_t(i)] / D + 0.5;
        m_points[size_t(i)] -= cv::Point2f(m_oldMeanX, m_oldMeanY);
        m_trackedPoints[size_t(i)] -= cv::Point2f(m_oldMeanX, m_oldMeanY);
    }
    estimateSimilarity2D(m_points.data(), m_trackedPoints.data(), m_weights.data(), m_pointCount, m_p.fitIterations,
                         m_p.fitTolerance, m_tx, m_ty, m_angle, m_scale);
    m_orientation -= m_angle;
    // The pull toward the moving points grows with their speed. A mean displacement of 10 and a
    // centroidGain of 0.1 give g 0.2, so a new mean 15 pixels right of the centre adds 3 pixels to
    // the motion.
    const double g = m_meanDisplacement / 5 * m_p.centroidGain;
    m_motionX = float(g * (m_newMeanX - m_x) + m_p.translationWeight * m_tx);
    m_motionY = float(g * (m_newMeanY - m_y) + m_p.translationWeight * m_ty);
    // The motion is available even when the position is held.
    if (m_updatePosition) {
        m_x += m_motionX;
        m_y += m_motionY;
        ClampCentre(W, H);
    }
    // Compares centred points with the fit, so it must run before the mean is added back below.
    RejectOutliers();
    // The tracked positions, back in frame coordinates, are the starting points of the next frame.
    for (int i = 0; i < m_pointCount; ++i) {
        m_points[size_t(i)] = m_trackedPoints[size_t(i)] + cv::Point2f(m_oldMeanX, m_oldMeanY);
    }
}

void pymMotionAreaTracker::RejectOutliers() {
    const double c = std::cos(m_angle), s = std::sin(m_angle);
    // The allowed error grows with the motion: a mean displacement of 4 with a margin of 1 keeps
    // points less than 3 pixels from their predicted place.
    const double limit = m_meanDisplacement * 0.5 + m_p.outlierMargin;
    m_pointCount = compact(m_points.data(), m_trackedPoints.data(), m_pointCount, [&](int i) {
        const cv::Point2f a = m_points[size_t(i)], b = m_trackedPoints[size_t(i)];
        const double px = m_scale * (c * a.x - s * a.y) + m_tx, py = m_scale * (s * a.x + c * a.y) + m_ty;
        return std::hypot(b.x - px, b.y - py) < limit;
    });
}

// A click is a stable phase, a disturbance that stays near its starting place, and enough scale
// change per frame while it lasted. Displacement and scale have separate counts of consecutive
// still frames, and both must reach stableFrames for the area to be stable.
void pymMotionAreaTracker::UpdateClickState() {
    m_stillCount = m_meanDisplacement < m_p.stillThreshold ? m_stillCount + 1 : 0;
    m_scaleStillCount = std::fabs(m_scale - 1) < m_p.scaleStillThreshold ? m_scaleStillCount + 1 : 0;
    if (m_stillCount >= m_p.stableFrames && m_scaleStillCount >= m_p.stableFrames) {
        m_isStable = true;
        if (m_clickInProgress) {
            m_clickEnded = true;
            m_clickInProgress = false;
        }
        m_wasStable = true;
    } else {
        m_isStable = false;
        // Only the first unstable frame after a stable phase opens an attempt and records where it
        // began.
        if (m_wasStable) {
            m_scaleChangeSum = 0;
            m_clickInProgress = true;
            m_wasStable = false;
            m_clickStartX = m_x;
            m_clickStartY = m_y;
            m_clickFrames = 0;
            m_isClicked = false;
        }
    }
    if (m_clickInProgress) {
        m_scaleChangeSum += std::fabs(m_scale - m_previousScale);
        // An attempt that lasts too long is ended here but judged on the next call, because the
        // judging branch is skipped this time. One ended by regained stability is judged in the
        // same call.
        if (m_clickFrames > m_p.clickMaxFrames) {
            m_clickEnded = true;
            m_clickInProgress = false;
        }
        // Drift abandons the attempt and does not itself set m_clickEnded.
        if (distance({m_clickStartX, m_clickStartY}, {m_x, m_y}) > m_p.clickMaxDrift) m_clickInProgress = false;
        m_clickFrames += 1;
    } else if (m_clickEnded) {
        // The test is on the average per frame: a sum of 0.3 over 10 frames is 0.03. The count
        // check prevents a division by zero.
        if (m_clickFrames > 0 && m_scaleChangeSum / m_clickFrames > m_p.clickMinScaleChange) {
            // Holds until PrepareFrame clears it at the next frame.
            m_isClicked = true;
            m_clickedX = m_clickStartX;
            m_clickedY = m_clickStartY;
        }
        m_clickEnded = false;
    }
}

void pymMotionAreaTracker::FinishFrame() {
    if (m_p.keepPyramid) std::swap(m_currentPyramid, m_previousPyramid);
    // Stored after UpdateClickState, which needs the older value for its sum of scale changes.
    m_previousScale = m_scale;
    if (!m_generateDebugImage) return;
    const int r = m_p.radius;
    for (int i = 0; i < m_pointCount; ++i) {
        cv::circle(m_debugImage, truncated(m_points[size_t(i)].x, m_points[size_t(i)].y + 2 * r), 1, kGreen,
                   cv::FILLED, cv::LINE_8);
    }
    cv::circle(m_debugImage, truncated(m_x, m_y + 2 * r), 5, kGreen, cv::FILLED, cv::LINE_8);
    cv::circle(m_debugImage, truncated(m_x, m_y + 2 * r), r, m_isStable ? kGreen : kRed, 1, cv::LINE_8);
    cv::circle(m_debugImage, truncated(m_clickedX, m_clickedY + 2 * r), 5, kYellow, 1, cv::LINE_8);
    // Marks the orientation on the circle; an orientation of 0 lies straight below the centre,
    // since y grows downward.
    cv::circle(m_debugImage,
               truncated(m_x + r * std::sin(m_orientation), m_y + r * std::cos(m_orientation) + 2 * r), 5, kCyan,
               cv::FILLED, cv::LINE_8);
}

}  // namespace MOX
