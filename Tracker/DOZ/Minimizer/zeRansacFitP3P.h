#pragma once
// The camera pose (Xc = R·X + t) by RANSAC over 2D-3D records: four-record samples,
// each fitted by the three-point solver (three records give the candidate poses, the
// fourth chooses), scored by the squared reprojection distance against the squared
// inlier threshold (pixels², strictly below). A record type T has the members u, v,
// X, Y, Z and a function RansacFitFlag(T&) found beside it: a reference to the flag that
// the runs mark. Header only: each tracker instantiates it for its own record.

#include <cstdint>
#include <cstring>
#include <optional>

#include "Tracker/DOZ/Minimizer/zeP3PSolver.h"
#include "Tracker/DOZ/Minimizer/zeRansac.h"

namespace ZE {

template <class T>
class zecRansacFitP3P : public zecRansac {
public:
    zecRansacFitP3P() { SetSampleSize(4); }

    // The intrinsics of the processed camera (pixels); a new solver.
    void SetCamera(double fx, double fy, double cx, double cy) {
        m_solver.emplace(fx, fy, cx, cy);
        m_fx = fx;
        m_fy = fy;
        m_cx = cx;
        m_cy = cy;
    }
    // The records of the next runs (not owned) and their count.
    void SetRecords(T* records, int32_t count) {
        m_records = records;
        SetDataCount(count);
    }
    // Reaches the records through these pointers instead (not owned); nullptr: the array.
    void SetRecordPointers(T** pointers) { m_recordPointers = pointers; }

    void GetBestPose(double R[9], double t[3]) const {
        std::memcpy(R, m_bestR, sizeof(m_bestR));
        std::memcpy(t, m_bestT, sizeof(m_bestT));
    }
    // After RunWithInliers: clears the flag of every best outlier, so that the flagged
    // records are the inliers of the best model.
    void ClearOutlierFlags() {
        for (int32_t i = 0; i < BestOutlierCount(); ++i) RansacFitFlag(record(BestOutliers()[i])) = 0;
    }

    // Degenerate when any three of the four image points, or of the four model points,
    // are collinear (squared cross product below 1e-10).
    bool IsDegenerateSample() override {
        double image[4][3], model[4][3];
        for (int k = 0; k < 4; ++k) {
            const T& r = record(Sample()[k]);
            image[k][0] = r.u, image[k][1] = r.v, image[k][2] = 0.0;
            model[k][0] = r.X, model[k][1] = r.Y, model[k][2] = r.Z;
        }
        static constexpr int triples[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
        for (const auto& s : triples) {
            if (collinear(image[s[0]], image[s[1]], image[s[2]])) return true;
        }
        for (const auto& s : triples) {
            if (collinear(model[s[0]], model[s[1]], model[s[2]])) return true;
        }
        return false;
    }
    // A failed fit (no solver, no pose) leaves no model: that sample scores nothing.
    void FitModel() override {
        const int32_t* s = Sample();
        m_hasModel = m_solver && m_solver->Solve(m_R, m_t, pair(s[0]), pair(s[1]), pair(s[2]), pair(s[3]));
    }
    int32_t CountInliers() override { return score(false); }
    int32_t CountInliersAmongMarked() override { return score(true); }
    void SaveBestModel() override {
        std::memcpy(m_bestR, m_R, sizeof(m_R));
        std::memcpy(m_bestT, m_t, sizeof(m_t));
    }
    void ClearInlierMarks() override {
        for (int32_t i = 0; i < DataCount(); ++i) RansacFitFlag(record(i)) = 0;
    }
    void MarkInliers() override {
        for (int32_t i = 0; i < BestInlierCount(); ++i) RansacFitFlag(record(BestInliers()[i])) = 1;
    }
    bool IsInlier(int32_t index) override { return RansacFitFlag(record(index)) != 0; }

private:
    static bool collinear(const double a[3], const double b[3], const double c[3]) {
        const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double x = e[1] * f[2] - e[2] * f[1], y = e[2] * f[0] - e[0] * f[2], z = e[0] * f[1] - e[1] * f[0];
        return x * x + y * y + z * z < 1e-10;
    }

    T& record(int32_t i) { return m_recordPointers ? *m_recordPointers[i] : m_records[i]; }
    zesImageModelPair pair(int32_t i) {
        const T& r = record(i);
        return {r.u, r.v, r.X, r.Y, r.Z};
    }
    // A point behind the camera (or at zero depth) is never an inlier.
    bool isInlierOfModel(const T& r) const {
        const double xc = m_R[0] * r.X + m_R[1] * r.Y + m_R[2] * r.Z + m_t[0];
        const double yc = m_R[3] * r.X + m_R[4] * r.Y + m_R[5] * r.Z + m_t[1];
        const double zc = m_R[6] * r.X + m_R[7] * r.Y + m_R[8] * r.Z + m_t[2];
        if (!(zc > 0.0)) return false;
        const double eu = r.u - (m_fx * xc + m_cx * zc) / zc;
        const double ev = r.v - (m_fy * yc + m_cy * zc) / zc;
        return eu * eu + ev * ev < InlierThreshold();
    }
    int32_t score(bool flaggedOnly) {
        GrowCurrentLists();
        int32_t inliers = 0, outliers = 0;
        for (int32_t i = 0; i < DataCount(); ++i) {
            T& r = record(i);
            if (flaggedOnly && RansacFitFlag(r) == 0) continue;
            if (m_hasModel && isInlierOfModel(r)) {
                CurrentInliers()[inliers++] = i;
            } else {
                CurrentOutliers()[outliers++] = i;
            }
        }
        SetCurrentOutlierCount(outliers);
        return inliers;
    }

    T* m_records = nullptr;
    T** m_recordPointers = nullptr;
    bool m_hasModel = false;
    double m_R[9] = {}, m_t[3] = {};
    double m_bestR[9] = {}, m_bestT[3] = {};
    std::optional<zecP3PSolver> m_solver;
    double m_fx = 0.0, m_fy = 0.0, m_cx = 0.0, m_cy = 0.0;
};

}  // namespace ZE
