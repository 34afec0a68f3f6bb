#pragma once
// Tells whether a tracked object stands still, so that the full tracker can keep
// its previous pose. While the pose is found, Update learns fixed points: the
// frame's feature points that stay within a radius of their running mean over a
// number of frames. Once learned, IsStill looks for them again in a frame and
// answers true as soon as enough of them are found, spread over enough of the
// area they covered (a quarter of their principal-axes box against a fraction of
// their outline area). A failed IsStill starts the learning again.

#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"

namespace ZE {

class zeDOZ_MoveDetector {
public:
    // Defaults of the MOVE_DETECTOR section.
    static constexpr int kDefaultFrames = 10;
    static constexpr float kDefaultRadius = 1.5f;
    static constexpr int kDefaultMinFixedPoints = 20;
    static constexpr float kDefaultAreaFraction = 0.1f;
    static constexpr int kDefaultCapacity = 1000;

    // Starts over with these settings; fewer than 4 fixed points are never asked for.
    void Init(int frames, float radius, int minFixedPoints, float areaFraction, int capacity);
    // A learning step with the points of a frame whose pose was found; nothing once ready.
    void Update(const zecDOZ_FeaturePointList& points);
    // Whether the learned fixed points are found again over enough area.
    bool IsStill(const zecDOZ_FeaturePointList& points);
    // The positions of the features that match a fixed point; false (none) when
    // not ready or when the frame has no points.
    bool GetMatchedPoints(const zecDOZ_FeaturePointList& points, std::vector<cv::Point2f>& matched);
    void Release();

    bool IsInitialised() const { return m_initialised; }
    bool IsReady() const { return m_ready; }
    int GetFrameCounter() const { return m_frameCounter; }
    int GetFixedPointCount() const { return static_cast<int>(m_fixed.size()); }
    int GetMinFixedPoints() const { return m_minFixedPoints; }
    float GetReferenceArea() const { return m_referenceArea; }

    // The half extents along the principal axes of a point set (e1 >= e2);
    // false for fewer than two points.
    static bool PrincipalBox(const float* xy, int count, float& e1, float& e2);
    // The area of the points' outline (their convex hull).
    static float OutlineArea(const float* xy, int count);

private:
    struct FixedPoint {
        float x, y;
        float squaredRadius;
    };

    void refill(const zecDOZ_FeaturePointList& points);
    // The index of the point nearest to (x, y), valid ones only when asked; -1 for none.
    static int nearest(const zecDOZ_FeaturePointList& points, float x, float y, bool validOnly, float& squared);
    // Collects into m_found the features near the fixed points; true once they
    // cover enough area (with stopWhenStill, the search ends there).
    bool findFixedPoints(const zecDOZ_FeaturePointList& points, bool stopWhenStill);

    bool m_initialised = false;
    bool m_ready = false;
    int m_frameCounter = 0;
    std::vector<FixedPoint> m_fixed;  // capacity reserved by Init
    std::vector<float> m_found;       // x, y pairs; capacity reserved by Init
    float m_referenceArea = 0.0f;
    int m_frames = kDefaultFrames;
    float m_squaredRadius = kDefaultRadius * kDefaultRadius;
    int m_minFixedPoints = kDefaultMinFixedPoints;
    float m_areaFraction = kDefaultAreaFraction;
    int m_capacity = kDefaultCapacity;
};

}  // namespace ZE
