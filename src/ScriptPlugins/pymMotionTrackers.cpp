/*
 * Runs several motion areas on one pair of frames and combines what they report. The multi-area
 * container pushes overlapping areas apart before each one tracks from P to N, so separation works
 * on the positions left by the previous frame or set since. The driving container keeps two areas
 * at opposite ends of a wheel's diameter, splits their motion into a turning and a stretching
 * part, and places both anew for the next frame. Debug pictures are drawn last, from the updated
 * positions.
 */
#include "src/ScriptPlugins/pymMotionTrackers.h"

#include <chrono>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace MOX {

namespace {

// Bounds the loop, since moving an area off one neighbour can put it onto another and the clamp to
// the frame can undo a push.
constexpr int kMaxSeparations = 100;

cv::Point truncated(double x, double y) { return {int(x), int(y)}; }

// The frame in colour into the debug picture, made at the frame's size.
void startDebugPicture(const cv::Mat& N, cv::Mat& debug) {
    if (debug.size() != N.size() || debug.type() != CV_8UC3) debug.create(N.size(), CV_8UC3);
    cv::cvtColor(N, debug, cv::COLOR_GRAY2BGR);
}

}  // namespace

// The clock seeds the jitter, so two runs over the same frames can separate areas differently.
pymMotionTrackerMultiArea::pymMotionTrackerMultiArea()
    : m_random(std::uint_fast32_t(std::chrono::system_clock::now().time_since_epoch().count())) {
    m_areas.reserve(kMaxAreas);
}

void pymMotionTrackerMultiArea::AddTracker(double x, double y) {
    if (AreaCount() >= kMaxAreas) return;
    m_areas.push_back(std::make_unique<pymMotionAreaTracker>());
    m_areas.back()->SetPosition(x, y);
}

pymMotionAreaTracker* pymMotionTrackerMultiArea::Area(int index) const {
    return index >= 0 && index < AreaCount() ? m_areas[std::size_t(index)].get() : nullptr;
}

// A remainder of 0 gives -2 and 32767 gives 2.
double pymMotionTrackerMultiArea::Jitter() {
    const int value = int(m_random() % 32768u);
    return double(value) / 32767.0 * 4.0 - 2.0;
}

void pymMotionTrackerMultiArea::SeparateArea(int n) {
    pymMotionAreaTracker& area = *m_areas[std::size_t(n)];
    const auto clamp = [&](double value, int size) { return value < 0 ? 0.0 : value >= size ? double(size - 1) : value; };
    for (int push = 0; push < kMaxSeparations; ++push) {
        bool pushed = false;
        // The scan stops at the first overlap because the push outdates the distances already
        // checked; the next round starts again from area 0.
        for (int i = 0; i < AreaCount() && !pushed; ++i) {
            if (i == n) continue;
            pymMotionAreaTracker& other = *m_areas[std::size_t(i)];
            cv::Point2d a = area.Position(), b = other.Position();
            double dx = a.x - b.x, dy = a.y - b.y, dist = std::hypot(dx, dy);
            const double rn = area.Radius();
            if (!(dist < 2 * rn)) continue;
            const double jxn = Jitter(), jyn = Jitter(), jxi = Jitter(), jyi = Jitter();
            // Coincident centres give no direction and would divide by zero below, so jitter
            // splits them first. If they still coincide, the round counts as a push and the next
            // one draws new jitter.
            if (dist == 0) {
                a += cv::Point2d(jxn, jyn);
                b += cv::Point2d(jxi, jyi);
                dx = a.x - b.x;
                dy = a.y - b.y;
                dist = std::hypot(dx, dy);
                if (dist == 0) {
                    pushed = true;
                    continue;
                }
            }
            // With radius 40 and centres 60 apart along x, each moves 20 * 0.5 + 2 = 12, giving
            // 84; jitter can take back at most 4, so 80 remains. A diagonal overlap gains less per
            // push and may need several.
            const double px = dx / dist * (std::fabs(dx / dist * (2 * rn - dist)) * 0.5 + 2);
            const double py = dy / dist * (std::fabs(dy / dist * (2 * rn - dist)) * 0.5 + 2);
            area.SetPosition(clamp(a.x + px + jxn, m_frameWidth), clamp(a.y + py + jyn, m_frameHeight));
            other.SetPosition(clamp(b.x - px + jxi, m_frameWidth), clamp(b.y - py + jyi, m_frameHeight));
            pushed = true;
        }
        if (!pushed) return;
    }
}

void pymMotionTrackerMultiArea::Track(const cv::Mat& P, const cv::Mat& N) {
    // Set before separating, which clamps the pushed centres to this size.
    m_frameWidth = P.cols;
    m_frameHeight = P.rows;
    if (AreaCount() >= 2) {
        for (int n = 0; n < AreaCount(); ++n) SeparateArea(n);
    }
    for (const auto& area : m_areas) area->Track(P, N);
    if (!m_generateDebugImage) return;
    startDebugPicture(N, m_debugImage);
    for (const auto& area : m_areas) {
        cv::circle(m_debugImage, truncated(area->Position().x, area->Position().y), area->Radius(),
                   cv::Scalar(0, 255, 0), 1, cv::LINE_8);
    }
}

// The hands must not follow their own motion, as Track places them on the wheel's circle.
pymMotionTrackerDriving::pymMotionTrackerDriving() {
    for (pymMotionAreaTracker& hand : m_hands) {
        hand.SetRadius(40);
        hand.SetUpdatePosition(false);
    }
}

// The flag keeps the first Track from centring the wheel in the frame.
void pymMotionTrackerDriving::SetWheelPosition(int x, int y) {
    m_wheelX = x;
    m_wheelY = y;
    m_wheelPositionSet = true;
}

void pymMotionTrackerDriving::Track(const cv::Mat& P, const cv::Mat& N) {
    if (!m_handsPlaced) {
        if (!m_wheelPositionSet) {
            m_wheelX = P.cols / 2;
            m_wheelY = P.rows / 2;
        }
        m_hands[0].SetPosition(m_wheelX - m_wheelRadius, m_wheelY);
        m_hands[1].SetPosition(m_wheelX + m_wheelRadius, m_wheelY);
        m_handsPlaced = true;
    }
    m_hands[0].Track(P, N);
    m_hands[1].Track(P, N);
    const cv::Point2f m1 = m_hands[0].MotionVector(), m2 = m_hands[1].MotionVector();
    const double theta = m_wheelOrientation, R = m_wheelRadius;
    // Turns each motion vector into its hand's own axes, r pointing away from the wheel's centre
    // and t along the circle. Hand 0 sits half a turn from hand 1, hence the added pi.
    const double c1 = std::cos(-(theta + CV_PI)), s1 = std::sin(-(theta + CV_PI));
    const double c2 = std::cos(-theta), s2 = std::sin(-theta);
    const double t1 = s1 * m1.x + c1 * m1.y, t2 = s2 * m2.x + c2 * m2.y;
    const double r1 = c1 * m1.x - s1 * m1.y, r2 = c2 * m2.x - s2 * m2.y;
    // At theta 0 and R 80, motions (0, -8) and (0, 8) give t1 = t2 = 8 and a turn of about 0.1
    // radians. Equal motions of both hands cancel out in angle and radius.
    const double newTheta = theta + (std::atan2(t1, R) + std::atan2(t2, R)) / 2;
    double newR = R + (r1 + r2) / 2;
    // Keeps the centres at least two hand radii apart; the negated test also catches a NaN.
    if (!(newR > m_hands[0].Radius())) newR = m_hands[0].Radius();
    const cv::Point2d first(m_wheelX + newR * std::cos(newTheta + CV_PI), m_wheelY + newR * std::sin(newTheta + CV_PI));
    const cv::Point2d second(m_wheelX + newR * std::cos(newTheta), m_wheelY + newR * std::sin(newTheta));
    const auto inside = [&](const cv::Point2d& p) { return p.x > 0 && p.x < N.cols && p.y > 0 && p.y < N.rows; };
    // Position, angle and radius change together or not at all, so the wheel stays as it was when
    // either hand would leave the frame.
    if (inside(first) && inside(second)) {
        m_hands[0].SetPosition(first.x, first.y);
        m_hands[1].SetPosition(second.x, second.y);
        m_wheelOrientation = newTheta;
        m_wheelRadius = int(newR);
    }
    m_wheelScale = double(m_wheelRadius) / double(m_nominalRadius);
    if (!m_generateDebugImage) return;
    startDebugPicture(N, m_debugImage);
    cv::circle(m_debugImage, {m_wheelX, m_wheelY}, m_wheelRadius, cv::Scalar(0, 255, 0), 1, cv::LINE_8);
    for (const pymMotionAreaTracker& hand : m_hands) {
        const cv::Point at = truncated(hand.Position().x, hand.Position().y);
        cv::circle(m_debugImage, at, hand.Radius(), cv::Scalar(255, 0, 0), 1, cv::LINE_8);
        cv::circle(m_debugImage, at, 5, cv::Scalar(255, 0, 0), cv::FILLED, cv::LINE_8);
    }
}

}  // namespace MOX
