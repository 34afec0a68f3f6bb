#pragma once
// Faces, and the two eyes of each, found in a picture with Haar cascades.
// Detections whose rounded centres lie closer than 7 pixels are one face (the
// wider one is kept). A face record holds the face's centre and size and the
// centres of the eye found in its image-right and image-left upper quarter
// (-1 when none).

#include <array>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace MOX {

class pymFaceDetHaar {
public:
    using FaceRecord = std::array<int, 8>;

    explicit pymFaceDetHaar(int maxFaces) : m_maxFaces(maxFaces) {}

    int MaxFaces() const { return m_maxFaces; }
    // The face cascade, then (when it loaded and the eye paths are given) the
    // two eye cascades in turn; false at the first that does not load.
    bool LoadFaceCascade(const std::string& path) { return load(m_faceCascade, path); }
    bool LoadFirstEyeCascade(const std::string& path) { return load(m_firstEyeCascade, path); }
    bool LoadSecondEyeCascade(const std::string& path) { return load(m_secondEyeCascade, path); }

    // The faces of an 8-bit picture (more than two channels read as
    // blue-green-red); the library's error without a face cascade.
    int DetectFacesHaar(const cv::Mat& picture);
    const std::vector<FaceRecord>& Faces() const { return m_faces; }

    // Of every pair whose rounded centres lie closer than 7 pixels, the
    // narrower (the earlier of equal widths) is removed; the others keep their order.
    static void mergeCloseFaces(std::vector<cv::Rect>& faces);

private:
    static bool load(cv::CascadeClassifier& cascade, const std::string& path);
    // The rounded centre of the first eye in the region, in picture pixels; (-1, -1) for none.
    cv::Point EyeCentre(cv::CascadeClassifier& cascade, const cv::Mat& grey, const cv::Rect& region);

    int m_maxFaces;
    cv::CascadeClassifier m_faceCascade, m_firstEyeCascade, m_secondEyeCascade;
    cv::Mat m_grey;
    std::vector<cv::Rect> m_found, m_eyes;
    std::vector<FaceRecord> m_faces;
};

}  // namespace MOX
