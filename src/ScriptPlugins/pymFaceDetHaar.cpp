/*
 * Finds faces with one cascade, limits and merges the hits, then searches the two upper quarters
 * of each remaining face for an eye, with a cascade for each side. The records in m_faces are
 * replaced at each detection. The face cascade must be loaded first, whereas an eye cascade that
 * is not loaded just gives coordinates of -1.
 */
#include "src/ScriptPlugins/pymFaceDetHaar.h"

#include <cmath>
#include <filesystem>

#include <opencv2/imgproc.hpp>

namespace MOX {

namespace {

// nearbyint rounds halves to the even number in the default rounding mode: from x 0, width 5 gives
// 2 and width 7 gives 4.
cv::Point roundedCentre(const cv::Rect& r) {
    return {int(std::nearbyint(r.x + r.width * 0.5)), int(std::nearbyint(r.y + r.height * 0.5))};
}

}  // namespace

void pymFaceDetHaar::mergeCloseFaces(std::vector<cv::Rect>& faces) {
    std::vector<bool> removed(faces.size(), false);
    for (std::size_t j = 0; j < faces.size(); ++j) {
        for (std::size_t k = j + 1; k < faces.size(); ++k) {
            const cv::Point d = roundedCentre(faces[j]) - roundedCentre(faces[k]);
            // Compares squared distances: offsets of 4 and 5 give 41 and merge, 5 and 5 give 50
            // and do not. A face already marked still takes part, so a chain of close faces can
            // shrink to one.
            if (d.x * d.x + d.y * d.y < 49) removed[faces[k].width < faces[j].width ? k : j] = true;
        }
    }
    std::size_t kept = 0;
    for (std::size_t j = 0; j < faces.size(); ++j) {
        if (!removed[j]) faces[kept++] = faces[j];
    }
    faces.resize(kept);
}

bool pymFaceDetHaar::load(cv::CascadeClassifier& cascade, const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    try {
        return cascade.load(path);
    } catch (const cv::Exception&) {
        return false;
    }
}

cv::Point pymFaceDetHaar::EyeCentre(cv::CascadeClassifier& cascade, const cv::Mat& grey, const cv::Rect& region) {
    if (cascade.empty() || region.empty()) return {-1, -1};
    cascade.detectMultiScale(grey(region), m_eyes, 1.1, 2, 0, cv::Size());
    if (m_eyes.empty()) return {-1, -1};
    // The hits are relative to the sub-image, so the region's corner is added.
    return roundedCentre(m_eyes.front()) + region.tl();
}

int pymFaceDetHaar::DetectFacesHaar(const cv::Mat& picture) {
    const cv::Mat* grey = &picture;
    if (picture.channels() > 2) {
        cv::cvtColor(picture, m_grey, cv::COLOR_BGR2GRAY);
        grey = &m_grey;
    }
    m_faceCascade.detectMultiScale(*grey, m_found, 1.2, 2, 0, cv::Size());
    // The limit applies before merging, so fewer faces than the limit may remain even when more
    // were detected.
    if (int(m_found.size()) > m_maxFaces) m_found.resize(std::size_t(std::max(m_maxFaces, 0)));
    mergeCloseFaces(m_found);
    m_faces.clear();
    for (const cv::Rect& f : m_found) {
        const cv::Point centre = roundedCentre(f);
        const cv::Rect inside(0, 0, grey->cols, grey->rows);
        const cv::Point first = EyeCentre(m_firstEyeCascade, *grey, cv::Rect(f.x + f.width / 2, f.y, f.width / 2, f.height / 2) & inside);
        const cv::Point second = EyeCentre(m_secondEyeCascade, *grey, cv::Rect(f.x, f.y, f.width / 2, f.height / 2) & inside);
        m_faces.push_back({centre.x, centre.y, f.width, f.height, first.x, first.y, second.x, second.y});
    }
    return int(m_faces.size());
}

}  // namespace MOX
