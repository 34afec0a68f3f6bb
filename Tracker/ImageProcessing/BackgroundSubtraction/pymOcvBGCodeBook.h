#pragma once
// A per-pixel code-book model of a static background in 8-bit three-channel
// pictures. Each pixel keeps a list of code words, boxes in colour space that
// covered its past values: learning widens or adds code words, clearing drops
// those left unmatched too long, and detection marks as foreground every
// pixel that no code word (widened by the tolerances) covers. Broken
// preconditions are reported through the image library's error mechanism
// (cv::error, which throws), leaving the model as it was.
//
// A rectangle is x, y, width, height in the picture; an empty one (four
// zeros) means the whole picture.

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace ZE {

struct pymBGCodeBookElem {
    pymBGCodeBookElem* next;
    int32_t tLastUpdate;
    int32_t stale;  // longest run of updates without a match
    uint8_t boxMin[3], boxMax[3];
    uint8_t learnMin[3], learnMax[3];
};

struct pymBGCodeBookModel {
    cv::Size size;  // of the code map; 0 x 0 at creation
    int32_t t = 0;  // learning updates since creation
    uint8_t cbBounds[3] = {10, 10, 10};
    uint8_t modMin[3] = {3, 1, 1};
    uint8_t modMax[3] = {10, 1, 1};
    std::vector<pymBGCodeBookElem*> cbmap;  // one list head per pixel, row-major
    // Code words are carved in blocks and recycled through the free list.
    std::vector<std::unique_ptr<pymBGCodeBookElem[]>> storage;
    pymBGCodeBookElem* freeList = nullptr;
};

std::unique_ptr<pymBGCodeBookModel> createBGCodeBookModel();

// One learning update over the rectangle (pixels whose mask byte is 0 skipped).
void pymBGCodeBookUpdate(pymBGCodeBookModel& model, const cv::Mat& image, cv::Rect rect, const cv::Mat* mask);
// The foreground (255) and background (0) bytes of the rectangle; the
// foreground pixels counted.
int pymBGCodeBookDiff(const pymBGCodeBookModel& model, const cv::Mat& image, cv::Mat& foreground, cv::Rect rect);
// Code words whose stale count exceeds the threshold go back to the free
// list; the others start a new run. 0.
int pymBGCodeBookClearStale(pymBGCodeBookModel& model, int staleThreshold, cv::Rect rect, const cv::Mat* mask);

// The background-subtraction methods seen by the script class.
class pymBackGroundSubtraction {
public:
    virtual ~pymBackGroundSubtraction() = default;
    virtual void resetBackground(const cv::Rect& rect, const cv::Mat* mask) = 0;
    // image: the whole picture; rect: its region, or empty.
    virtual int learnBackground(const cv::Mat& image, const cv::Rect& rect, const cv::Mat* mask) = 0;
    virtual int extractForeground(const cv::Mat& image, const cv::Rect& rect, cv::Mat& foreground,
                                  const cv::Mat* mask) = 0;
    virtual void setParameters(const double values[6]) = 0;
};

class pymBackGroundSubtractionCodeBook : public pymBackGroundSubtraction {
public:
    pymBackGroundSubtractionCodeBook();

    // Keeps only the code words never left unmatched; the next extraction
    // after learning clears stale code words again.
    void resetBackground(const cv::Rect& rect, const cv::Mat* mask) override;
    int learnBackground(const cv::Mat& image, const cv::Rect& rect, const cv::Mat* mask) override;
    // 0 and nothing written before any learning.
    int extractForeground(const cv::Mat& image, const cv::Rect& rect, cv::Mat& foreground,
                          const cv::Mat* mask) override;
    // values[1], values[2]: the lower tolerances of channel 0 and of channels 1
    // and 2; values[4], values[5] the upper ones.
    void setParameters(const double values[6]) override;

    void setModMin(uint8_t a, uint8_t b);
    void setModMax(uint8_t a, uint8_t b);
    void increaseModMin(int f0, int f1, int f2);
    void increaseModMax(int f0, int f1, int f2);
    const uint8_t* decreaseModMin(int f0, int f1, int f2);
    const uint8_t* decreaseModMax(int f0, int f1, int f2);

    const pymBGCodeBookModel& model() const { return *m_model; }

private:
    std::unique_ptr<pymBGCodeBookModel> m_model;
    bool m_learned = false;
    bool m_staleCleared = false;
};

}  // namespace ZE
