#pragma once
// The light tracker's minimum-eigenvalue detector: every pixel rated by the
// smaller eigenvalue of the 3 x 3 summed gradient structure tensor of the
// picture stretched to 0..1; strict 3 x 3 maxima above a fraction of the
// strongest response, strongest first, each with its orientation.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/TrackerLite/pymItfFeatureDetector.h"

namespace ZE {

class pymHarrisDetector : public pymItfFeatureDetector {
public:
    pymHarrisDetector();

    void Configure(const zecTrackingContext& context, int32_t target) override;
    // The level-0 image only; the pyramid is not used.
    int32_t Detect(const cv::Mat& image, const zecPyramidLevels* pyramid, zeDOZ_ExclusionMask* mask,
                   pymMatchObservationSet& set, const cv::Rect* region) override;
    // Clears the set and fills it: the count. A region that is negative or does
    // not fit in the image gives 0 and leaves the set as it was.
    int32_t DetectOnLevel(const cv::Mat& image, zeDOZ_ExclusionMask* mask, pymMatchObservationSet& set,
                          const cv::Rect* region) override;
    // Finds nothing in regions.
    int32_t DetectInRegions(const cv::Mat& image, zeDOZ_ExclusionMask* mask, pymMatchObservationSet& set,
                            int32_t rectangle[4]) override;

    // Orientation of every observation from the ring of 16 pixels around its
    // whole-pixel position (0 within 3 pixels of the image's edge).
    static void ComputeOrientations(const cv::Mat& image, pymMatchObservationSet& set);

    // The response of the last search (pixels at least 2 from the edges hold it).
    const cv::Mat& GetResponse() const { return m_response; }
    double GetQuality() const { return m_quality; }
    void SetQuality(double quality) { m_quality = quality; }
    int32_t GetSuppressionWindow() const { return m_window; }
    void SetSuppressionWindow(int32_t window) { m_window = window; }

private:
    struct Candidate {
        float response;
        int32_t x, y;
    };

    void createWorkImages(cv::Size size);
    // The picture stretched from low..high to 0..1, its derivatives, the tensor and the response.
    void computeResponse(const cv::Mat& area, double low, double high);
    void findLocalMaxima(float threshold, const zeDOZ_ExclusionMask* mask, cv::Point origin);

    cv::Mat m_response, m_dy, m_dx, m_normalised;
    double m_quality = 0.01;
    int32_t m_window = 9;
    // Scratch of the derivatives and the tensor's three products, kept between calls.
    cv::Mat m_scratch, m_xx, m_xy, m_yy;
    std::vector<float> m_columnSums;
    std::vector<Candidate> m_candidates;
};

}  // namespace ZE
