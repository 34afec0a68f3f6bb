#pragma once
// The pose of a planar target on a frame smeared by fast motion, where corners
// no longer match: the keyframe's picture, seen under the predicted pose and
// smeared by the predicted blur, is the template aligned with the frame on two
// coarse levels (a view too small for them on the frame itself), and the plane's
// pose comes from the aligned homography. Its buffers only grow: a followed target
// costs no allocation.

#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/zeDOZ_PlaneAlignment.h"

namespace ZE {

class pymProjectivePose;

class zeDOZ_BlurredAlignment {
public:
    // The plane x in [-w/2, w/2], y in [-h/2, h/2], z = 0 shown by `picture` under
    // `keyframe`, looked for in the grey `frame` from `predicted`, smeared along
    // `blur` (frame pixels): its pose into `out` (the camera of `predicted`). False
    // when the plane's predicted view is too small or leaves the frame, the blur
    // spans more than 0.4 of the view along it, the alignment does not converge or
    // its correlation is weak.
    bool Align(const cv::Mat& picture, const pymProjectivePose& keyframe, const pymProjectivePose& predicted,
               const cv::Mat& frame, double width, double height, const cv::Vec2d& blur, pymProjectivePose& out);

    // Where the same plane, smeared along `blur`, lies on `frame` within `reach` frame pixels
    // of the place `predicted` shows it: the shift (frame pixels) from there to the place its
    // view correlates best with on the coarse level. False when the view is too small, too
    // short along the blur (as for Align) or behind the camera, the search leaves the frame
    // or no place correlates to kLocatedScore.
    bool Locate(const cv::Mat& picture, const pymProjectivePose& keyframe, const pymProjectivePose& predicted,
                const cv::Mat& frame, double width, double height, const cv::Vec2d& blur, double reach,
                cv::Point2d& shift);

    double GetLastScore() const { return m_score; }

    static constexpr double kMinimumScore = 0.8;
    static constexpr double kLocatedScore = 0.6;

private:
    // The score forgotten, and for a grey picture and frame the plane's view under
    // `predicted`: its homography, its corners and their box; false otherwise or when the
    // plane lies behind the camera.
    bool viewOf(const cv::Mat& picture, const cv::Mat& frame, const pymProjectivePose& predicted, double width,
                double height, cv::Matx33d& toFrame, double projected[4][2], cv::Rect2d& box);
    // The coarse level's factor for a plane's view whose shorter side is `side` frame pixels;
    // 0 when the view is too small for it.
    static int coarseFactor(double side);
    // The alignment on the level of that factor, `frameWarp` (frame pixels, from the
    // predicted view to the frame) its start and result, over the region of the frame
    // (whole pixels of the level); false when weak or diverged.
    bool alignOnLevel(int factor, const cv::Mat& picture, const cv::Matx33d& keyframeToFrame, const cv::Mat& frame,
                      const cv::Rect& region, const double projected[4][2], const cv::Vec2d& blur, int iterations,
                      cv::Matx33d& frameWarp);
    // The picture averaged over blocks of `factor` (1, 2, 4 or 8) pixels, kept while the
    // same picture comes.
    const cv::Mat& reducedPicture(const cv::Mat& picture, int factor);
    // The keyframe's picture seen on the level (`pictureToLevel`, the level `size`
    // pixels), smeared along `smear`, within `window`.
    void makeTemplate(const cv::Mat& picture, const cv::Matx33d& pictureToLevel, cv::Size size, const cv::Rect& window,
                      const cv::Vec2d& smear);
    // The template's samples inside the outline (level pixels) whose smear (`smear`,
    // level pixels) stays inside too; false when they are too few or the template is flat.
    bool collectSamples(const cv::Point2d outline[4], const cv::Vec2d& smear);
    struct Reduced {
        const uint8_t* data = nullptr;
        cv::Size size;
        uint64_t print = 0;
        cv::Mat picture;
    };
    Reduced m_reduced[3];  // by 2, 4 and 8
    cv::Mat m_levelBuffer, m_templateBuffer, m_smearBuffer, m_searchBuffer, m_scores;
    cv::Mat m_template;  // the smeared template: a view of one of the two buffers
    std::vector<int> m_sums;
    zeDOZ_PlaneAlignment m_fit;
    double m_score = 0.0;
};

}  // namespace ZE
