/*
 * Learns, for each pixel of an 8-bit three-channel picture, a linked list of colour boxes, and
 * marks as foreground the pixels that no box covers. An update matches a pixel against the learn
 * boxes, while detection tests the tighter observed boxes widened by the model's tolerances.
 * Clearing unlinks words that went unmatched too long and hands them to a free list, from which
 * later updates take their words. The class at the end wraps one model and fixes the order of
 * calls: learning must come before extraction, and the first extraction after a reset clears stale
 * words before it classifies.
 */
#include "Tracker/ImageProcessing/BackgroundSubtraction/pymOcvBGCodeBook.h"

#include <algorithm>

namespace ZE {

namespace {

const char kSourceFile[] = ".\\ImageProcessing\\BackgroundSubtraction\\pymOcvBGCodeBook.cpp";
// Code words carved at once when the free list is empty.
constexpr int kBlockWords = 1024;

const char kUpdateFormats[] =
    "Assertion: model && CV_MAT_TYPE(image->type) == CV_8UC3 && (!mask || (CV_IS_MASK_ARR(mask) && "
    "CV_ARE_SIZES_EQ(image, mask))) failed";
const char kImageRectangle[] =
    "Assertion: (unsigned)roi.x < (unsigned)image->cols && (unsigned)roi.y < (unsigned)image->rows && roi.width >= 0 "
    "&& roi.height >= 0 && roi.x + roi.width <= image->cols && roi.y + roi.height <= image->rows failed";
const char kDiffFormats[] =
    "Assertion: model && CV_MAT_TYPE(image->type) == CV_8UC3 && image->cols == model->size.width && image->rows == "
    "model->size.height && CV_IS_MASK_ARR(mask) && CV_ARE_SIZES_EQ(image, mask) failed";
const char kClearFormats[] =
    "Assertion: model && (!mask || (CV_IS_MASK_ARR(mask) && mask->cols == model->size.width && mask->rows == "
    "model->size.height)) failed";
const char kMaskRectangle[] =
    "Assertion: (unsigned)roi.x < (unsigned)mask->cols && (unsigned)roi.y < (unsigned)mask->rows && roi.width >= 0 && "
    "roi.height >= 0 && roi.x + roi.width <= mask->cols && roi.y + roi.height <= mask->rows failed";

// cv::error throws, so callers need no return path. The checks that call this come before the
// model is touched, which keeps a rejected call free of side effects.
[[noreturn]] void fail(const char* function, const char* text, int line) {
    cv::error(cv::Error::StsInternal, text, function, kSourceFile, line);
}

// The rectangle, or the whole size for an empty one; false when it leaves the size.
bool rectangleIn(cv::Rect& rect, cv::Size size) {
    if (rect.x == 0 && rect.y == 0 && rect.width == 0 && rect.height == 0) {
        rect = cv::Rect(0, 0, size.width, size.height);
        return true;
    }
    // The unsigned casts turn a negative x or y into a huge value, so one comparison rejects both
    // sides. A zero width or height at a non-zero position passes and makes the callers' loops do
    // nothing.
    return unsigned(rect.x) < unsigned(size.width) && unsigned(rect.y) < unsigned(size.height) && rect.width >= 0 &&
           rect.height >= 0 && rect.x + rect.width <= size.width && rect.y + rect.height <= size.height;
}

bool isMask(const cv::Mat* mask, cv::Size size) { return mask == nullptr || (mask->type() == CV_8UC1 && mask->size() == size); }

uint8_t saturated(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// The word comes back with old or uninitialised contents, and its next still points into the free
// list, so the caller must set every field before linking it.
pymBGCodeBookElem* takeFreeWord(pymBGCodeBookModel& model) {
    if (model.freeList == nullptr) {
        // Each block is a separate heap array, so growing the storage vector moves only the owning
        // pointers and the addresses held in the lists stay valid.
        model.storage.emplace_back(new pymBGCodeBookElem[kBlockWords]);
        pymBGCodeBookElem* block = model.storage.back().get();
        for (int k = 0; k < kBlockWords; ++k) block[k].next = k + 1 < kBlockWords ? &block[k + 1] : nullptr;
        model.freeList = block;
    }
    pymBGCodeBookElem* word = model.freeList;
    model.freeList = word->next;
    return word;
}

}  // namespace

std::unique_ptr<pymBGCodeBookModel> createBGCodeBookModel() { return std::make_unique<pymBGCodeBookModel>(); }

void pymBGCodeBookUpdate(pymBGCodeBookModel& model, const cv::Mat& image, cv::Rect rect, const cv::Mat* mask) {
    const char function[] = "pymBGCodeBookUpdate";
    if (image.type() != CV_8UC3 || !isMask(mask, image.size())) fail(function, kUpdateFormats, 127);
    if (!rectangleIn(rect, image.size())) fail(function, kImageRectangle, 139);
    // A change of picture size discards everything learned. The list heads and the free list point
    // into the blocks being released, so all three have to be reset together; the update counter
    // and the tolerances carry on. The first update also comes through here, because a new model
    // is 0 x 0.
    if (image.size() != model.size) {
        model.storage.clear();
        model.freeList = nullptr;
        model.cbmap.assign(std::size_t(image.cols) * std::size_t(image.rows), nullptr);
        model.size = image.size();
    }
    // The clock advances once per call, not per pixel, and also counts for pixels outside the
    // rectangle or masked out.
    const int T = ++model.t;
    const uint8_t* cb = model.cbBounds;
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const uint8_t* p = image.ptr<uint8_t>(y) + std::size_t(rect.x) * 3;
        const uint8_t* m = mask != nullptr ? mask->ptr<uint8_t>(y) + rect.x : nullptr;
        pymBGCodeBookElem** heads = &model.cbmap[std::size_t(y) * model.size.width + rect.x];
        for (int x = 0; x < rect.width; ++x, p += 3) {
            if (m != nullptr && m[x] == 0) continue;
            // The learn range this pixel asks for, clamped to a byte: with a bound of 10, a value
            // of 5 gives 0 to 15.
            uint8_t l[3], h[3];
            for (int i = 0; i < 3; ++i) {
                l[i] = saturated(p[i] - cb[i]);
                h[i] = saturated(p[i] + cb[i]);
            }
            pymBGCodeBookElem* word = heads[x];
            for (; word != nullptr; word = word->next) {
                // The first word whose learn box holds all three channels wins, both ends
                // included.
                if (word->learnMin[0] <= p[0] && p[0] <= word->learnMax[0] && word->learnMin[1] <= p[1] &&
                    p[1] <= word->learnMax[1] && word->learnMin[2] <= p[2] && p[2] <= word->learnMax[2]) {
                    word->tLastUpdate = T;
                    for (int i = 0; i < 3; ++i) {
                        word->boxMin[i] = std::min(word->boxMin[i], p[i]);
                        word->boxMax[i] = std::max(word->boxMax[i], p[i]);
                        // The learn box grows by at most one per update and side, and does not
                        // shrink. A word created at 100 with bounds of 10 learns 90 to 110; a
                        // following 108 asks for 98 to 118, so the range becomes 90 to 111 while
                        // the observed box becomes 100 to 108.
                        if (word->learnMin[i] > l[i]) --word->learnMin[i];
                        if (word->learnMax[i] < h[i]) ++word->learnMax[i];
                    }
                    // The search stops at the match, so the words behind it get their unmatched
                    // run brought up to date here; those in front had it done on the way. The
                    // matched word itself adds 0, as its time was just set to T.
                    for (pymBGCodeBookElem* later = word; later != nullptr; later = later->next) {
                        later->stale = std::max(later->stale, T - later->tLastUpdate);
                    }
                    break;
                }
                word->stale = std::max(word->stale, T - word->tLastUpdate);
            }
            // No learn box covered the pixel, so a new word starts with a one-colour observed box
            // and goes to the head of the list, where the next search looks first.
            if (word == nullptr) {
                word = takeFreeWord(model);
                for (int i = 0; i < 3; ++i) {
                    word->learnMin[i] = l[i];
                    word->learnMax[i] = h[i];
                    word->boxMin[i] = word->boxMax[i] = p[i];
                }
                word->tLastUpdate = T;
                word->stale = 0;
                word->next = heads[x];
                heads[x] = word;
            }
        }
    }
}

int pymBGCodeBookDiff(const pymBGCodeBookModel& model, const cv::Mat& image, cv::Mat& foreground, cv::Rect rect) {
    const char function[] = "pymBGCodeBookDiff";
    if (image.type() != CV_8UC3 || image.size() != model.size || foreground.type() != CV_8UC1 ||
        foreground.size() != image.size()) {
        fail(function, kDiffFormats, 268);
    }
    if (!rectangleIn(rect, image.size())) fail(function, kImageRectangle, 280);
    // Starts with every pixel as foreground and takes one off for each covered pixel. Bytes
    // outside the rectangle are not written.
    int count = rect.width * rect.height;
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const uint8_t* p = image.ptr<uint8_t>(y) + std::size_t(rect.x) * 3;
        uint8_t* out = foreground.ptr<uint8_t>(y) + rect.x;
        pymBGCodeBookElem* const* heads = &model.cbmap[std::size_t(y) * model.size.width + rect.x];
        for (int x = 0; x < rect.width; ++x, p += 3) {
            out[x] = 255;
            for (const pymBGCodeBookElem* word = heads[x]; word != nullptr; word = word->next) {
                bool inside = true;
                for (int i = 0; i < 3 && inside; ++i) {
                    // Computed in int so that the widened limits can pass 0 or 255 without
                    // wrapping. An observed range of 100 to 108 with tolerances 3 and 10 accepts
                    // 97 to 118.
                    inside = int(word->boxMin[i]) - model.modMin[i] <= p[i] &&
                             p[i] <= int(word->boxMax[i]) + model.modMax[i];
                }
                if (inside) {
                    out[x] = 0;
                    --count;
                    break;
                }
            }
        }
    }
    return count;
}

int pymBGCodeBookClearStale(pymBGCodeBookModel& model, int staleThreshold, cv::Rect rect, const cv::Mat* mask) {
    const char function[] = "pymBGCodeBookClearStale";
    if (!isMask(mask, model.size)) fail(function, kClearFormats, 331);
    if (!rectangleIn(rect, model.size)) fail(function, kMaskRectangle, 343);
    const int T = model.t;
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const uint8_t* m = mask != nullptr ? mask->ptr<uint8_t>(y) + rect.x : nullptr;
        pymBGCodeBookElem** heads = &model.cbmap[std::size_t(y) * model.size.width + rect.x];
        for (int x = 0; x < rect.width; ++x) {
            if (m != nullptr && m[x] == 0) continue;
            // link addresses the pointer that leads to the current word, be it the list head or a
            // next field, so unlinking needs no special case for the first word. After a removal
            // it stays put, because it already leads to the following word.
            pymBGCodeBookElem** link = &heads[x];
            while (*link != nullptr) {
                pymBGCodeBookElem* word = *link;
                if (word->stale > staleThreshold) {
                    *link = word->next;
                    word->next = model.freeList;
                    model.freeList = word;
                } else {
                    // Survivors restart from the current time; without this the next update would
                    // count the old gap again.
                    word->stale = 0;
                    word->tLastUpdate = T;
                    link = &word->next;
                }
            }
        }
    }
    return 0;
}

pymBackGroundSubtractionCodeBook::pymBackGroundSubtractionCodeBook() : m_model(createBGCodeBookModel()) {
    // Replaces the model's own defaults, which are narrower for channels 1 and 2, with the same
    // tolerances for all three channels.
    std::fill_n(m_model->modMin, 3, uint8_t(3));
    std::fill_n(m_model->modMax, 3, uint8_t(10));
}

void pymBackGroundSubtractionCodeBook::resetBackground(const cv::Rect& rect, const cv::Mat* mask) {
    // With threshold 0, a word goes if it missed even one visited update since its run was last
    // restarted. The update counter is not reset.
    pymBGCodeBookClearStale(*m_model, 0, rect, mask);
    m_learned = false;
    m_staleCleared = false;
}

int pymBackGroundSubtractionCodeBook::learnBackground(const cv::Mat& image, const cv::Rect& rect, const cv::Mat* mask) {
    pymBGCodeBookUpdate(*m_model, image, rect, mask);
    m_learned = true;
    return 1;
}

int pymBackGroundSubtractionCodeBook::extractForeground(const cv::Mat& image, const cv::Rect& rect,
                                                        cv::Mat& foreground, const cv::Mat* mask) {
    if (!m_learned) return 0;
    // Runs once per reset, over the rectangle and mask of this call. The limit is half the update
    // count: after 9 updates it is 4, so a word with a run of 5 goes and one with 4 stays.
    if (!m_staleCleared) {
        pymBGCodeBookClearStale(*m_model, m_model->t / 2, rect, mask);
        m_staleCleared = true;
    }
    // The mask plays no part in the classification; it only limits the clearing above.
    pymBGCodeBookDiff(*m_model, image, foreground, rect);
    return 1;
}

namespace {
uint8_t lowByte(double value) {
    // Written as a negated range test so that NaN also gives 0, and so that the conversion to
    // int32_t stays defined. Values in range are truncated and keep their low eight bits: 260.7
    // becomes 4 and -1 becomes 255.
    if (!(value > -2147483648.0 && value < 2147483648.0)) return 0;
    return uint8_t(int32_t(value));
}
}  // namespace

// Elements 0 and 3 are ignored.
void pymBackGroundSubtractionCodeBook::setParameters(const double values[6]) {
    setModMin(lowByte(values[1]), lowByte(values[2]));
    setModMax(lowByte(values[4]), lowByte(values[5]));
}

void pymBackGroundSubtractionCodeBook::setModMin(uint8_t a, uint8_t b) {
    m_model->modMin[0] = a;
    m_model->modMin[1] = m_model->modMin[2] = b;
}

void pymBackGroundSubtractionCodeBook::setModMax(uint8_t a, uint8_t b) {
    m_model->modMax[0] = a;
    m_model->modMax[1] = m_model->modMax[2] = b;
}

namespace {
// Only the sign of step matters. Flagged channels move by one and stop at 0 or 255 instead of
// wrapping.
void stepFlagged(uint8_t* tolerance, const int flags[3], int step) {
    for (int i = 0; i < 3; ++i) {
        if (flags[i] == 0) continue;
        if (step > 0 && tolerance[i] != 255) ++tolerance[i];
        if (step < 0 && tolerance[i] != 0) --tolerance[i];
    }
}
}  // namespace

void pymBackGroundSubtractionCodeBook::increaseModMin(int f0, int f1, int f2) {
    const int flags[3] = {f0, f1, f2};
    stepFlagged(m_model->modMin, flags, 1);
}

void pymBackGroundSubtractionCodeBook::increaseModMax(int f0, int f1, int f2) {
    const int flags[3] = {f0, f1, f2};
    stepFlagged(m_model->modMax, flags, 1);
}

// The returned pointer is the model's own three-byte array, so it shows later changes and is valid
// only as long as the model lives.
const uint8_t* pymBackGroundSubtractionCodeBook::decreaseModMin(int f0, int f1, int f2) {
    const int flags[3] = {f0, f1, f2};
    stepFlagged(m_model->modMin, flags, -1);
    return m_model->modMin;
}

const uint8_t* pymBackGroundSubtractionCodeBook::decreaseModMax(int f0, int f1, int f2) {
    const int flags[3] = {f0, f1, f2};
    stepFlagged(m_model->modMax, flags, -1);
    return m_model->modMax;
}

}  // namespace ZE
