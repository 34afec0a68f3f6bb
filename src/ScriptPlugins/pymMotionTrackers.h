#pragma once
// The two containers of motion areas that scripts drive: up to five areas
// kept from overlapping, and a steering wheel turned and sized by two hands.
// The previous frame P and the new frame N are 8-bit grey pictures of one size.

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "src/ScriptPlugins/pymMotionAreaTracker.h"

namespace MOX {

class pymMotionTrackerMultiArea {
public:
    static constexpr int kMaxAreas = 5;

    pymMotionTrackerMultiArea();

    // A sixth area is ignored.
    void AddTracker(double x, double y);
    void Track(const cv::Mat& P, const cv::Mat& N);
    int AreaCount() const { return int(m_areas.size()); }
    // The area of the index; null outside 0 .. count - 1.
    pymMotionAreaTracker* Area(int index) const;
    void SetGenerateDebugImage(bool generate) { m_generateDebugImage = generate; }
    const cv::Mat& DebugImage() const { return m_debugImage; }

private:
    // Pushes area n and each area it overlaps apart, half the overlap per axis
    // plus 2 pixels with a jitter of up to 2 pixels, until n overlaps none
    // (at most kMaxSeparations pushes).
    void SeparateArea(int n);
    double Jitter();

    std::vector<std::unique_ptr<pymMotionAreaTracker>> m_areas;
    int m_frameWidth = 0, m_frameHeight = 0;
    bool m_generateDebugImage = false;
    cv::Mat m_debugImage;
    std::minstd_rand m_random;
};

class pymMotionTrackerDriving {
public:
    pymMotionTrackerDriving();

    void Track(const cv::Mat& P, const cv::Mat& N);
    pymMotionAreaTracker& Hand(int index) { return m_hands[std::size_t(index)]; }
    const pymMotionAreaTracker& Hand(int index) const { return m_hands[std::size_t(index)]; }
    void SetWheelRadius(int radius) { m_nominalRadius = m_wheelRadius = radius; }
    int WheelRadius() const { return m_wheelRadius; }
    double WheelOrientation() const { return m_wheelOrientation; }
    void SetWheelOrientation(double angle) { m_wheelOrientation = angle; }
    double WheelScale() const { return m_wheelScale; }
    void SetWheelPosition(int x, int y);
    cv::Point WheelPosition() const { return {m_wheelX, m_wheelY}; }
    void SetGenerateDebugImage(bool generate) { m_generateDebugImage = generate; }
    const cv::Mat& DebugImage() const { return m_debugImage; }

private:
    std::array<pymMotionAreaTracker, 2> m_hands;
    int m_nominalRadius = 80;
    int m_wheelRadius = 80;
    bool m_handsPlaced = false;
    double m_wheelOrientation = 0;
    double m_wheelScale = 1.0;
    int m_wheelX = 0, m_wheelY = 0;
    bool m_generateDebugImage = false;
    cv::Mat m_debugImage;
    bool m_wheelPositionSet = false;
};

}  // namespace MOX
