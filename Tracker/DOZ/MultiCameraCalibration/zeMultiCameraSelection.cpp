// Choosing the homographies a calibration works on: greedily, by per-camera quotas
// completed with shared views, or by a random search for the best-rated subset.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/Minimizer/zePoseUtilities.h"
#include "Tracker/DOZ/MultiCameraCalibration/zeMultiCameraCalibration.h"

namespace ZE {

namespace {

// A uniform index below n drawn as rand() / (32767 / n), drawn again until it is one.
int randomIndex(int n) {
    // For n = 10 the step is 3276, so each index owns 3276 draws and the few from 32760 on give 10
    // and are repeated. That avoids the bias of a plain remainder. n must be at least 1, or the
    // division fails.
    const int step = std::max(1, ZE_RAND15_MAX / n);
    for (;;) {
        const int index = zeRand15() / step;
        if (index < n) return index;
    }
}

}  // namespace

// Goes view by view and keeps the first homographies up to the requested number, so low view
// indices win and views stay complete across cameras. If three cameras see every view and 7 are
// requested, views 0 and 1 stay whole and view 2 stays only for camera 0. Having too few is just a
// warning.
bool multi_camera_calibration::select_greedy(int requested) {
    std::printf("INFO: Starting pre-filtering process, greedy method...\n");
    int found = 0;
    for (int v = 0; v < viewCount(); ++v) {
        for (int c = 0; c < camera_count(); ++c) {
            if (!hasHomography(c, v)) continue;
            if (found >= requested) {
                remove_homography(c, v);
                std::printf("INFO: View %i of camera %i has been deleted!\n", v, c);
            }
            ++found;
        }
    }
    if (found < requested)
        std::printf("WARNING: Only %i homographies available instead of the requested %i ones!\n", found, requested);
    std::printf("INFO: Pre-filtering process finished\n");
    return true;
}

// Works with the pending flag, where true means not chosen. Each camera first gets its quota of
// views with the most points, then shared views fill up to the requested number, then pairs of
// cameras are tied together, and what is still pending is removed. With 40 requested, 4 cameras
// and a share of 2 the quota is 40 / 8 = 5.
bool multi_camera_calibration::select_by_quota(int requested, double share) {
    const int n = camera_count();
    // No camera can take more views than it has.
    const double perCamera = n * share > 0.0 ? std::floor(requested / (n * share)) : 0.0;
    // The limits are applied while the value is still a double, because a tiny share could give a
    // quotient too large to convert to int.
    const int quota = static_cast<int>(std::max(0.0, std::min(perCamera, static_cast<double>(viewCount()))));
    auto chosen = [this](int c, int v) { return hasHomography(c, v) && !m_cameras[c].views[v].pending; };

    int available = 0, selected = 0;
    for (int c = 0; c < n; ++c) {
        std::deque<calibration_view>& views = m_cameras[c].views;
        for (calibration_view& view : views) {
            view.pending = true;
            available += view.homography != nullptr;
        }
        std::printf("Camera %d: %d homographies\n", c, available);
        int chosenHere = 0;
        for (int q = 0; q < quota; ++q) {
            // Takes the pending view with the most points; on a tie the lower index stays. Views
            // without points are never taken here.
            int best = -1;
            for (int v = 0; v < static_cast<int>(views.size()); ++v) {
                if (!views[v].homography || !views[v].pending || views[v].observations.count <= 0) continue;
                if (best < 0 || views[v].observations.count > views[best].observations.count) best = v;
            }
            if (best < 0) break;
            views[best].pending = false;
            ++chosenHere;
        }
        selected += chosenHere;
        // Two is also the least number of usable views that estimate_intrinsics accepts. At this
        // point only flags have changed and no homography has been removed.
        if (quota <= 0 || chosenHere < 2) {
            std::printf("ERROR: Could not detect >= 2 homographies for camera %i\n", c);
            return false;
        }
    }

    // Views seen by many cameras first.
    const int views = viewCount();
    std::vector<int> order(views);
    // The shuffled order decides between views seen by the same number of cameras, so that low
    // indices are not preferred.
    if (views > 0) random_permutation(order.data(), views);
    // Each round handles the views seen by exactly this many cameras, counting all their
    // homographies, chosen or not. Every level tests the total, so the filling stops right at the
    // requested number, even in the middle of a view.
    for (int cameras = n; cameras >= 1 && selected < requested; --cameras) {
        for (int i = 0; i < views && selected < requested; ++i) {
            const int v = order[i];
            int seen = 0;
            for (int c = 0; c < n; ++c) seen += hasHomography(c, v);
            if (seen != cameras) continue;
            for (int c = 0; c < n && selected < requested; ++c) {
                if (!hasHomography(c, v) || !m_cameras[c].views[v].pending) continue;
                m_cameras[c].views[v].pending = false;
                ++selected;
            }
        }
    }

    // Every pair of cameras shares a few chosen views where it can.
    for (int k = 0; k < n; ++k) {
        // Two cameras sharing 12 views of which 3 are chosen in both have 9 left, and the first
        // five of those are chosen as well, making 8. With k equal to l the same rule tops up a
        // single camera. These views come on top of the requested number.
        for (int l = 0; l < n; ++l) {
            int inBoth = 0;
            std::vector<int> notInBoth;
            for (int v = 0; v < views; ++v) {
                if (!hasHomography(k, v) || !hasHomography(l, v)) continue;
                if (chosen(k, v) && chosen(l, v)) {
                    ++inBoth;
                } else {
                    notInBoth.push_back(v);
                }
            }
            if (inBoth > 5 || notInBoth.empty()) continue;
            for (int i = 0; i < std::min(static_cast<int>(notInBoth.size()), 5); ++i) {
                m_cameras[k].views[notInBoth[i]].pending = false;
                m_cameras[l].views[notInBoth[i]].pending = false;
            }
        }
    }

    // Removal waits until here because the earlier steps still need to see which homographies
    // exist and may yet choose a pending one.
    for (int c = 0; c < n; ++c)
        for (int v = 0; v < static_cast<int>(m_cameras[c].views.size()); ++v)
            if (m_cameras[c].views[v].pending) remove_homography(c, v);

    if (selected < requested) {
        std::printf("ERROR: Only %i homographies available instead of the requested %i ones!\n", selected, requested);
        return false;
    }
    std::printf("Selected %d homographies out of %d. Minimum was: %d\n", selected, available, requested);
    return true;
}

// Draws random subsets of the requested size, rates each and keeps the best; homographies outside
// it are removed only after the last trial, so the failures above leave the set as it was.
bool multi_camera_calibration::select_by_random_search(int requested, int trials, double w1, double w2, double w3) {
    int available = 0;
    for (const calibration_camera& camera : m_cameras) available += camera.homography_count();
    if (available < requested) {
        std::printf("ERROR: Only %i homographies available instead of the requested %i ones!\n", available, requested);
        return false;
    }
    // With no trial there is no selection to keep, and removing everything is no result.
    if (trials < 1) {
        std::printf("ERROR: No selection of homographies without a trial!\n");
        return false;
    }
    std::printf("Filtering %i homographies out of %i ones ...\n", requested, available);
    double bestQuality = 0.0;
    std::vector<std::pair<int, int>> best;
    for (int t = 0; t < trials; ++t) {
        std::vector<std::pair<int, int>> candidate = random_selection(requested);
        std::printf("Solution %i, ", t);
        const double quality = selection_quality(candidate, w1, w2, w3);
        std::printf("quality: %f", quality);
        // Starting from 0 with a strict comparison, a subset rated 0 or less is never kept, and on
        // a tie the earlier one stays.
        if (quality > bestQuality) {
            bestQuality = quality;
            best = std::move(candidate);
        }
        std::printf("best: %f", bestQuality);
        std::printf("\n");
    }
    if (best.empty() && requested > 0) {
        std::printf("ERROR: No selection of homographies has a positive quality!\n");
        return false;
    }
    for (int c = 0; c < camera_count(); ++c)
        for (int v = 0; v < static_cast<int>(m_cameras[c].views.size()); ++v)
            if (std::find(best.begin(), best.end(), std::make_pair(c, v)) == best.end()) remove_homography(c, v);
    return true;
}

// Draws camera and view separately and rejects pairs that do not exist or were already taken, so
// each remaining homography is equally likely. When wanted is above zero there is at least one
// camera and one view, as randomIndex requires. The redraws grow as wanted nears the number
// available.
std::vector<std::pair<int, int>> multi_camera_calibration::random_selection(int count) const {
    std::vector<std::pair<int, int>> pairs;
    int available = 0;
    for (int c = 0; c < camera_count(); ++c)
        for (int v = 0; v < viewCount(); ++v) available += hasHomography(c, v);
    // Never more pairs than there are, or the drawing would not end.
    const int wanted = std::min(count, available);
    while (static_cast<int>(pairs.size()) < wanted) {
        const int c = randomIndex(camera_count());
        const int v = randomIndex(viewCount());
        const std::pair<int, int> pair(c, v);
        if (hasHomography(c, v) && std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
    }
    return pairs;
}

// Adds three weighted terms: the share of points covered, the reuse of views across cameras, and
// the spread of the views over each image. Each is left out when its divisor is zero.
double multi_camera_calibration::selection_quality(const std::vector<std::pair<int, int>>& pairs, double w1, double w2,
                                                   double w3) const {
    double allPoints = 0.0, selectedPoints = 0.0;
    for (int c = 0; c < camera_count(); ++c)
        for (const calibration_view& view : m_cameras[c].views)
            if (view.homography) allPoints += view.observations.count;
    for (const auto& [c, v] : pairs) selectedPoints += m_cameras[c].views[v].observations.count;

    // Squaring rewards views shared by cameras: one view used by three cameras adds 9, three views
    // used once add 3. With 3 cameras and 4 views that makes 0.75 against 0.25 before weighting.
    double reuse = 0.0;
    for (int v = 0; v < viewCount(); ++v) {
        const double uses = std::count_if(pairs.begin(), pairs.end(), [v](const auto& p) { return p.second == v; });
        reuse += uses * uses;
    }

    double spread = 0.0, diagonals = 0.0;
    for (int k = 0; k < camera_count(); ++k) {
        std::vector<int> views;
        for (const auto& [c, v] : pairs)
            if (c == k) views.push_back(v);
        // Runs over ordered pairs, a view with itself adding 0, which is why the diagonal is
        // multiplied by the squared count. Two views 500 pixels apart in a 640 x 480 image give
        // 1000 / (800 · 4) = 0.3125.
        for (int i : views)
            for (int j : views) spread += homography_origin_distance(k, i, j);
        const double b = static_cast<double>(views.size());
        diagonals += std::hypot(m_cameras[k].width, m_cameras[k].height) * b * b;
    }

    double quality = 0.0;
    if (diagonals > 0.0) quality += w3 * spread / diagonals;
    if (camera_count() > 0 && viewCount() > 0) quality += w2 * reuse / (camera_count() * viewCount());
    if (allPoints > 0.0) quality += w1 * selectedPoints / allPoints;
    return quality;
}

// Distance in the image between the places where the two homographies put the model's origin; a
// missing homography counts as 0.
double multi_camera_calibration::homography_origin_distance(int camera, int view1, int view2) const {
    if (!hasHomography(camera, view1) || !hasHomography(camera, view2)) return 0.0;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    m_cameras[camera].views[view1].homography->transform_point(0.0, 0.0, x1, y1);
    m_cameras[camera].views[view2].homography->transform_point(0.0, 0.0, x2, y2);
    return std::hypot(x1 - x2, y1 - y2);
}

}  // namespace ZE
