#pragma once
// A debug window of a tracked object's matches: the current frame drawn above a
// reference picture (the current keyframe's, or the previous frame), the
// reference's points as circles of radius 1 + their weight, the frame's points
// as white circles when they are inliers, with a grey line to the reference
// point they match, and red ones otherwise. The window opens only when a
// display is there; the picture is made on first use and kept.

#include <string>

#include <opencv2/core.hpp>

namespace ZE {

class zecDOZ_FeaturePointList;

class zeDOZ_InformationWindow {
public:
    // Which match and inlier flag of the frame's points the window shows.
    enum Links { KEYFRAME_LINKS, PREVIOUS_FRAME_LINKS };

    zeDOZ_InformationWindow(std::string name, Links links) : m_name(std::move(name)), m_links(links) {}

    // The picture: the frame's width, twice its height; a reference of another
    // size is resized to the frame's, its points with it.
    const cv::Mat& Draw(const cv::Mat& frame, const zecDOZ_FeaturePointList& points, const cv::Mat& reference,
                        const zecDOZ_FeaturePointList& referencePoints);
    // Draws the picture and shows it in the window.
    void Show(const cv::Mat& frame, const zecDOZ_FeaturePointList& points, const cv::Mat& reference,
              const zecDOZ_FeaturePointList& referencePoints);
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    Links m_links;
    cv::Mat m_picture;  // 8-bit, three channels
    cv::Mat m_half;     // the reference at the frame's size
};

}  // namespace ZE
