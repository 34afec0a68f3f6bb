/*
 * Follows points from one 8-bit frame to the next by iterative least squares on image gradients,
 * from a coarse pyramid level down to the frame itself. Both entry points run prepare first, which
 * checks the input and sizes the scratch buffer m_work, then trackDown, which refines the points
 * level by level through trackOne and trackAtLevel. The guided form first tracks a few reference
 * points and starts every other point with the motion of its quadrant's reference. Between levels
 * positions are in frame pixels, and a point once lost is skipped from then on. Patches and
 * gradients are integers in 1/256 of a grey level. As m_work is overwritten for each point, calls
 * that share it must not overlap.
 */
#include "Tracker/DOZ/TrackerLite/zecPyramidalKLT.h"

#include <algorithm>
#include <cmath>
#include "Coeur/Base/zeResult.h"

// The per-pixel loops in 32- and 64-bit integers vectorise with AVX2 (chosen at
// run time); the portable form serves other processors. Not under the thread
// sanitizer: it instruments the clones' resolver, which the loader runs before
// the sanitizer has started.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ZE_KLT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZE_KLT_CLONES
#endif

namespace ZE {

namespace {

// A weighted sum in 1/256 rounded to the unit.
inline int32_t R(int32_t t) { return (t + 128) >> 8; }
// The shift rounds halves upwards for negative values too: -128 gives 0 and -129 gives -1.
inline int64_t R64(int64_t t) { return (t + 128) >> 8; }

// Bilinear weights of a fraction, in 1/256 each, summing to 65536.
struct Bilinear {
    int32_t w00, w10, w01, w11;
    Bilinear(float fx, float fy) {
        // Fractions 0.25 and 0.5 give a = 64 and b = 128, so the weights are 24576, 8192, 24576
        // and 8192. A fraction just below 1 rounds to 256, which moves the full weight to the next
        // pixel and keeps the sum at 65536.
        const int32_t a = int32_t(fx * 256.0f + 0.5f), b = int32_t(fy * 256.0f + 0.5f);
        w00 = (256 - a) * (256 - b);
        w10 = a * (256 - b);
        w01 = (256 - a) * b;
        w11 = a * b;
    }
};

// A patch wholly inside the image, its pixels x * step apart in rows row * rowStep
// apart; fixed widths and steps let the compiler unroll the rows.
template <int32_t W, int32_t Step>
inline void innerPatch(const uint8_t* origin, size_t rowStep, int32_t width, int32_t h, int32_t step, const Bilinear& k,
                       int32_t* out) {
    // A template argument of 0 means that the run-time value is used.
    const int32_t w = W > 0 ? W : width, s = Step > 0 ? Step : step;
    for (int32_t y = 0; y < h; ++y, out += w) {
        const uint8_t* r0 = origin + size_t(y) * rowStep;
        const uint8_t* r1 = r0 + rowStep;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t i = x * s;
            // The weights sum to 65536 and only 8 bits are shifted out, so the result stays in
            // 1/256 grey: a flat area of 100 gives 25600. The largest sum, 255 * 65536, fits 32
            // bits.
            out[x] = (k.w00 * r0[i] + k.w10 * r0[i + s] + k.w01 * r1[i] + k.w11 * r1[i + s] + 128) >> 8;
        }
    }
}

// Turns the common run-time widths 7 and 9 into constants; other widths take the general loop with
// the same result.
template <int32_t Step>
inline void innerPatchOfWidth(const uint8_t* origin, size_t rowStep, int32_t w, int32_t h, int32_t step,
                              const Bilinear& k, int32_t* out) {
    switch (w) {
        case 7: innerPatch<7, Step>(origin, rowStep, w, h, step, k, out); break;
        case 9: innerPatch<9, Step>(origin, rowStep, w, h, step, k, out); break;
        default: innerPatch<0, Step>(origin, rowStep, w, h, step, k, out); break;
    }
}

// Gradients of one interior row of a patch of width w (rows above, at and below).
template <int32_t W>
inline void gradientRow(const int32_t* pm, const int32_t* p0, const int32_t* pp, int32_t width, int32_t* ix,
                        int32_t* iy) {
    const int32_t w = W > 0 ? W : width;
    for (int32_t x = 1; x < w - 1; ++x) {
        // The weights 24, 80, 24 add up to 128, one half in 1/256, which makes up for the two
        // pixels between the left and right columns. A ramp of one grey level per pixel therefore
        // gives 256, the same unit as the patch.
        const int32_t sl = R(24 * (pm[x - 1] + pp[x - 1])) + R(80 * p0[x - 1]);
        const int32_t sr = R(24 * (pm[x + 1] + pp[x + 1])) + R(80 * p0[x + 1]);
        const int32_t dl = pp[x - 1] - pm[x - 1], dc = pp[x] - pm[x], dr = pp[x + 1] - pm[x + 1];
        ix[x - 1] = sr - sl;
        iy[x - 1] = R(24 * (dl + dr)) + R(80 * dc);
    }
}

// The border of the patch serves only as neighbours: the results are (w - 2) x (h - 2) and stored
// without gaps, so the patch's pixel (1, 1) lands at index 0.
template <int32_t W>
void gradients(const int32_t* patch, int32_t width, int32_t h, int32_t* ix, int32_t* iy) {
    const int32_t w = W > 0 ? W : width;
    for (int32_t y = 1; y < h - 1; ++y) {
        gradientRow<W>(patch + (y - 1) * w, patch + y * w, patch + (y + 1) * w, w, ix + (y - 1) * (w - 2),
                       iy + (y - 1) * (w - 2));
    }
}

// The sums of one window over arrays of row stride `stride` (the current
// patch's stride is the window width); rows that follow each other without a
// gap are summed as one run, which is what lets the short rows vectorise.
template <typename Body>
inline void overWindow(int32_t stride, int32_t w, int32_t h, Body body) {
    if (stride == w) {
        body(0, 0, w * h);
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        // The body receives the offset into the strided arrays, the offset into the gapless
        // current patch, and the run length.
        body(y * stride, y * w, w);
    }
}

// The sum is 64-bit so that large windows cannot overflow it, and the quotient is cut towards
// zero. The area must not be empty; trackAtLevel returns before the call if it is.
int32_t mean(const int32_t* patch, int32_t w, int32_t x0, int32_t y0, int32_t cw, int32_t ch) {
    int64_t sum = 0;
    for (int32_t y = y0; y < y0 + ch; ++y) {
        for (int32_t x = x0; x < x0 + cw; ++x) {
            sum += patch[y * w + x];
        }
    }
    return int32_t(sum / (int64_t(cw) * ch));
}

}  // namespace

namespace {

// Gives the part of the window inside the level as a half-open range in window coordinates. With
// winW = 3, pt.x = 1.5 and a wide level, the window starts at column -2, so min.x = 2 and max.x =
// 7: five columns remain. A window wholly outside leaves max at or below min.
inline void clipWindow(cv::Point2f pt, int32_t winW, int32_t winH, int32_t levelW, int32_t levelH, cv::Point& min,
                       cv::Point& max) {
    const int32_t ix = int32_t(std::floor(pt.x)) - winW, iy = int32_t(std::floor(pt.y)) - winH;
    min = cv::Point(std::max(0, -ix), std::max(0, -iy));
    max = cv::Point(std::min(2 * winW + 1, levelW - ix), std::min(2 * winH + 1, levelH - iy));
}

inline void getPatch(const cv::Mat& image, cv::Point2f center, int32_t w, int32_t h, int32_t A, int32_t B,
                     int32_t levelW, int32_t levelH, int32_t* patch) {
    // The first sample lies half the patch width before the centre, so an even width starts half a
    // pixel off the grid of an odd one.
    const float x0 = center.x - (w - 1) * 0.5f, y0 = center.y - (h - 1) * 0.5f;
    const int32_t ix = int32_t(std::floor(x0)), iy = int32_t(std::floor(y0));
    const Bilinear k(x0 - float(ix), y0 - float(iy));
    // Each sample also reads its right and lower neighbour, so column ix + w and row iy + h must
    // still lie inside; hence the strict comparison.
    if (ix >= 0 && iy >= 0 && ix + w < levelW && iy + h < levelH) {
        // Level pixel (ix, iy) is frame pixel (A * ix, B * iy), and its neighbours are A columns
        // and B rows away. This reads the frame as a reduced level without making a copy.
        const uint8_t* origin = image.ptr<uint8_t>(B * iy) + A * ix;
        const size_t rowStep = image.step * size_t(B);
        if (A == 1) {
            innerPatchOfWidth<1>(origin, rowStep, w, h, 1, k, patch);
        } else if (A == 2) {
            innerPatchOfWidth<2>(origin, rowStep, w, h, 2, k, patch);
        } else {
            innerPatchOfWidth<0>(origin, rowStep, w, h, A, k, patch);
        }
        return;
    }
    // Near the edge: every read clamped into the level.
    for (int32_t y = 0; y < h; ++y) {
        // Clamping repeats the edge pixel, so a window with its border can reach over the edge
        // without reading outside the image.
        const uint8_t* r0 = image.ptr<uint8_t>(B * std::clamp(iy + y, 0, levelH - 1));
        const uint8_t* r1 = image.ptr<uint8_t>(B * std::clamp(iy + y + 1, 0, levelH - 1));
        for (int32_t x = 0; x < w; ++x) {
            const int32_t c0 = A * std::clamp(ix + x, 0, levelW - 1), c1 = A * std::clamp(ix + x + 1, 0, levelW - 1);
            patch[y * w + x] = (k.w00 * r0[c0] + k.w10 * r0[c1] + k.w01 * r1[c0] + k.w11 * r1[c1] + 128) >> 8;
        }
    }
}

}  // namespace

void zecPyramidalKLT::ClipWindow(cv::Point2f pt, int32_t winW, int32_t winH, int32_t levelW, int32_t levelH,
                                 cv::Point& min, cv::Point& max) {
    clipWindow(pt, winW, winH, levelW, levelH, min, max);
}

void zecPyramidalKLT::GetPatch(const cv::Mat& image, cv::Point2f center, int32_t w, int32_t h, int32_t A, int32_t B,
                               int32_t levelW, int32_t levelH, int32_t* patch) {
    getPatch(image, center, w, h, A, B, levelW, levelH, patch);
}

void zecPyramidalKLT::ComputeGradients(const int32_t* patch, int32_t w, int32_t h, int32_t* ix, int32_t* iy) {
    // Fixed widths for the 7, 9 and 11 windows let the compiler unroll the rows.
    if (w == 9 && h == 9) {
        gradients<9>(patch, w, h, ix, iy);
    } else if (w == 11 && h == 11) {
        gradients<11>(patch, w, h, ix, iy);
    } else if (w == 13 && h == 13) {
        gradients<13>(patch, w, h, ix, iy);
    } else {
        gradients<0>(patch, w, h, ix, iy);
    }
}

// Refines g, the point's position in the current level, against the fixed patch around p in the
// previous one. Both are in pixels of this level. Each round samples the current patch at g,
// solves the 2 x 2 system G * d = b built from gradients and differences, and moves g by d. On
// kLost, g stays where the last round left it.
ZE_KLT_CLONES uint8_t zecPyramidalKLT::trackAtLevel(const cv::Mat& prevImage, const cv::Mat& curImage, int32_t A,
                                                    int32_t B, cv::Size level, cv::Point2f p, cv::Point2f& g,
                                                    int32_t winW, int32_t winH, int32_t maxIter, float epsilon2,
                                                    bool normalize, bool finest, int64_t errorThreshold2,
                                                    float eigenThreshold) {
    const int32_t fullW = 2 * winW + 1, fullH = 2 * winH + 1;
    // Five blocks share the buffer: the bordered patch, two gradients, the borderless patch and
    // the current patch. For winW = winH = 3 that is 81 + 4 * 49 = 277 integers, the amount
    // prepare reserves.
    int32_t* patchI = m_work.data();
    int32_t* Ix = patchI + (fullW + 2) * (fullH + 2);
    int32_t* Iy = Ix + fullW * fullH;
    int32_t* I0 = Iy + fullW * fullH;  // the previous patch without its border
    int32_t* patchJ = I0 + fullW * fullH;

    cv::Point minI, maxI;
    clipWindow(p, winW, winH, level.width, level.height, minI, maxI);
    // The visible part plus one border pixel on each side for the gradients; below 3 nothing of
    // the window is visible.
    const int32_t iw = maxI.x - minI.x + 2, ih = maxI.y - minI.y + 2;
    if (iw < 3 || ih < 3) {
        return kLost;
    }
    // Moves the centre to the middle of the visible part. An unclipped window shifts by -0.5, so
    // position 10.5 is centred exactly on pixel 10. With columns 2 to 6 of 7 left, the shift is (2
    // + 7 - 8) * 0.5 = 0.5, one pixel further right.
    const cv::Point2f pc(p.x + (minI.x + maxI.x - 2 * winW - 2) * 0.5f, p.y + (minI.y + maxI.y - 2 * winH - 2) * 0.5f);
    getPatch(prevImage, pc, iw, ih, A, B, level.width, level.height, patchI);
    ComputeGradients(patchI, iw, ih, Ix, Iy);
    // Without its border the patch has the same stride as Ix and Iy, so a single offset addresses
    // all three.
    for (int32_t y = 1; y < ih - 1; ++y) {
        std::copy(patchI + y * iw + 1, patchI + y * iw + iw - 1, I0 + (y - 1) * (iw - 2));
    }
    const int32_t m1 = normalize ? mean(patchI, iw, 1, 1, iw - 2, ih - 2) : 0;

    uint8_t status = kTracked;
    cv::Point prevMinJ(-1, -1), prevMaxJ(-1, -1);
    double Gxx = 0, Gxy = 0, Gyy = 0, det = 1;
    float prevDx = 0, prevDy = 0;
    int32_t offset = 0, jw = 0, jh = 0, dxI = 0, dyI = 0;
    for (int32_t j = 0; j < maxIter; ++j) {
        cv::Point minJ, maxJ;
        clipWindow(g, winW, winH, level.width, level.height, minJ, maxJ);
        // Cut to what is visible in both images; as both ranges are in window coordinates, the two
        // patches then compare the same window pixels.
        minJ = cv::Point(std::max(minJ.x, minI.x), std::max(minJ.y, minI.y));
        maxJ = cv::Point(std::min(maxJ.x, maxI.x), std::min(maxJ.y, maxI.y));
        jw = maxJ.x - minJ.x;
        jh = maxJ.y - minJ.y;
        if (jw < 1 || jh < 1) {
            return kLost;
        }
        const cv::Point2f gc(g.x + (minJ.x + maxJ.x - 2 * winW - 2) * 0.5f,
                             g.y + (minJ.y + maxJ.y - 2 * winH - 2) * 0.5f);
        getPatch(curImage, gc, jw, jh, A, B, level.width, level.height, patchJ);
        // The difference of the two means cancels a uniform brightness change, which would
        // otherwise pass for motion.
        offset = normalize ? mean(patchJ, jw, 0, 0, jw, jh) - m1 : 0;
        // Where the common part starts inside the previous patch's visible part, which may begin
        // earlier.
        dxI = minJ.x - minI.x;
        dyI = minJ.y - minI.y;

        const int32_t base = dyI * (iw - 2) + dxI;
        const int32_t *ixw = Ix + base, *iyw = Iy + base, *iw0 = I0 + base;
        // G depends only on the previous image's gradients and on the clipping, so it is summed
        // again only when the common window changes.
        if (minJ != prevMinJ || maxJ != prevMaxJ) {
            int64_t sxx = 0, sxy = 0, syy = 0;
            overWindow(iw - 2, jw, jh, [&](int32_t at, int32_t, int32_t n) {
                const int32_t *ix = ixw + at, *iy = iyw + at;
                for (int32_t x = 0; x < n; ++x) {
                    sxx += R64(int64_t(ix[x]) * ix[x]);
                    sxy += R64(int64_t(ix[x]) * iy[x]);
                    syy += R64(int64_t(iy[x]) * iy[x]);
                }
            });
            Gxx = double(sxx) / 256.0;
            Gxy = double(sxy) / 256.0;
            Gyy = double(syy) / 256.0;
            det = Gxx * Gyy - Gxy * Gxy;
            // A flat window, or one with gradients in a single direction, has no unique solution
            // and would divide by zero below.
            if (det < 2.220446e-16) {
                return kLost;
            }
            if (finest && eigenThreshold > 0.0f) {
                // The smaller eigenvalue of G per window pixel: with Gxx = 98, Gyy = 49, Gxy = 0
                // and a 7 x 7 window it is (147 - 49) / 98 = 1. A low value only marks the point;
                // the tracking goes on.
                const double lambda =
                    (Gxx + Gyy - std::sqrt((Gxx - Gyy) * (Gxx - Gyy) + 4.0 * Gxy * Gxy)) / (2.0 * jw * jh);
                if (eigenThreshold > lambda) {
                    status = kWeakCorner;
                }
            }
            prevMinJ = minJ;
            prevMaxJ = maxJ;
        }

        int64_t sbx = 0, sby = 0;
        overWindow(iw - 2, jw, jh, [&](int32_t at, int32_t atJ, int32_t n) {
            const int32_t *ix = ixw + at, *iy = iyw + at, *pi = iw0 + at, *pj = patchJ + atJ;
            for (int32_t x = 0; x < n; ++x) {
                // The difference needs 64 bits: a gradient can reach 32640 and a patch value
                // 65280, whose product is already close to the 32-bit limit before the offset is
                // added.
                const int64_t e = pi[x] + offset - pj[x];
                sbx += R64(ix[x] * e);
                sby += R64(iy[x] * e);
            }
        });
        const double bx = double(sbx) / 256.0, by = double(sby) / 256.0;
        // Cramer's rule for the symmetric system: Gxx = 4, Gyy = 2, Gxy = 0, bx = 2 and by = 1
        // give det = 8 and a step of (0.5, 0.5).
        const float dx = float((bx * Gyy - by * Gxy) / det), dy = float((by * Gxx - bx * Gxy) / det);
        g.x += dx;
        g.y += dy;
        if (dx * dx + dy * dy < epsilon2) {
            break;
        }
        // A step that undoes the one before means that g swings between two positions, so it ends
        // halfway: after +0.30 and -0.30, half of the last step is taken back and +0.15 remains.
        if (j > 0 && std::fabs(dx + prevDx) < 0.01f && std::fabs(dy + prevDy) < 0.01f) {
            g.x -= dx * 0.5f;
            g.y -= dy * 0.5f;
            break;
        }
        prevDx = dx;
        prevDy = dy;
    }

    // The patch, offset and window here are those of the last round, sampled before its step was
    // added to g.
    if (finest && errorThreshold2 > 0) {
        int64_t E = 0;
        const int32_t* iw0 = I0 + dyI * (iw - 2) + dxI;
        overWindow(iw - 2, jw, jh, [&](int32_t at, int32_t atJ, int32_t n) {
            const int32_t *pi = iw0 + at, *pj = patchJ + atJ;
            for (int32_t x = 0; x < n; ++x) {
                // Differences are rounded to whole grey levels before squaring, so 300 / 256
                // counts as 1 and E is a sum of squared grey levels.
                const int64_t r = (pi[x] + offset - pj[x] + 128) >> 8;
                E += r * r;
            }
        });
        if (E > errorThreshold2) {
            status = status == kWeakCorner ? kWeakAndHighResidual : kHighResidual;
        }
    }
    return status;
}

// Checks the input and derives the frame steps before anything is written to the caller's arrays,
// so a refused call leaves them unchanged.
bool zecPyramidalKLT::prepare(Setup& setup, const cv::Point2f* prevPts, const cv::Point2f* curPts,
                              const uint8_t* status, int32_t count, int32_t procW, int32_t procH) {
    if (prevPts == nullptr || curPts == nullptr || status == nullptr || setup.winW < 2 || setup.winH < 2 || count < 0 ||
        setup.n < 0 || procW < 1 || procH < 1) {
        return false;
    }
    const cv::Mat& prev = *setup.prevFrame;
    const cv::Mat& cur = *setup.curFrame;
    // Whole steps from frame to processing size: 1280 columns for procW = 640 give A = 2. A frame
    // smaller than the processing size gives 0 and is refused, which also keeps the divisions by A
    // and B valid.
    setup.A = prev.cols / procW;
    setup.B = prev.rows / procH;
    if (setup.A < 1 || setup.B < 1 || prev.type() != CV_8UC1 || cur.size() != prev.size() || cur.type() != CV_8UC1) {
        return false;
    }
    // Entry 0 of the level arrays is not read, as level 0 comes from the frames; with n = 0 both
    // arrays may be null.
    for (int32_t L = 1; L <= setup.n; ++L) {
        if (setup.prevLevels == nullptr || setup.curLevels == nullptr || setup.prevLevels[L].empty() ||
            setup.prevLevels[L].size() != setup.curLevels[L].size()) {
            return false;
        }
    }
    // Level 0 is the frame read at the step: W / A by H / B pixels.
    setup.level0 = cv::Size(prev.cols / setup.A, prev.rows / setup.B);
    const size_t needed =
        size_t((2 * setup.winW + 3) * (2 * setup.winH + 3) + 4 * (2 * setup.winW + 1) * (2 * setup.winH + 1));
    // The buffer only grows, so later calls with the same or a smaller window do not allocate.
    if (m_work.size() < needed) {
        m_work.resize(needed);
    }
    return true;
}

uint8_t zecPyramidalKLT::trackOne(const Setup& setup, int32_t L, cv::Point2f prev, cv::Point2f& cur) {
    // From frame to level pixels: with A = 2 and L = 1 the factor is 0.25, so x = 100 becomes 25,
    // and the result is divided by the same factor on the way back.
    const float toLevelX = float(std::ldexp(1.0, -L) / setup.A), toLevelY = float(std::ldexp(1.0, -L) / setup.B);
    const cv::Point2f p(prev.x * toLevelX, prev.y * toLevelY);
    cv::Point2f g(cur.x * toLevelX, cur.y * toLevelY);
    const uint8_t status =
        trackAtLevel(L == 0 ? *setup.prevFrame : setup.prevLevels[L], L == 0 ? *setup.curFrame : setup.curLevels[L],
                     L == 0 ? setup.A : 1, L == 0 ? setup.B : 1, L == 0 ? setup.level0 : setup.prevLevels[L].size(), p,
                     g, setup.winW, setup.winH, setup.maxIter, setup.epsilon2, setup.normalize, L == 0,
                     setup.errorThreshold2, setup.eigenThreshold);
    // Written back for a lost point too, so its position is then merely the last estimate.
    cur = cv::Point2f(g.x / toLevelX, g.y / toLevelY);
    return status;
}

// Takes the points through one level before going to the next. A status other than kLost is
// replaced at each level, so the corner and residual marks, which are set only at level 0, come
// from the last pass.
void zecPyramidalKLT::trackDown(const Setup& setup, int32_t top, const cv::Point2f* prevPts, cv::Point2f* curPts,
                                int32_t count, uint8_t* status) {
    // curPts hold each level's result in frame pixels; a finer level doubles it
    // in its own units, which is the same point.
    for (int32_t L = top; L >= 0; --L) {
        for (int32_t i = 0; i < count; ++i) {
            if (status[i] != kLost) {
                status[i] = trackOne(setup, L, prevPts[i], curPts[i]);
            }
        }
    }
}

int32_t zecPyramidalKLT::TrackPoints(const cv::Mat& prevFrame, const cv::Mat& curFrame, const cv::Mat* prevLevels,
                                     const cv::Mat* curLevels, const cv::Point2f* prevPts, cv::Point2f* curPts,
                                     int32_t count, int32_t winW, int32_t winH, int32_t n, uint8_t* status,
                                     int32_t /*criteriaType*/, int32_t maxIter, double epsilon, int32_t flags,
                                     int32_t procW, int32_t procH, bool normalize, int32_t errorThreshold,
                                     float eigenThreshold) {
    Setup setup{&prevFrame, &curFrame, prevLevels, curLevels, winW,           winH,
                n,          maxIter,   epsilon,    normalize, errorThreshold, eigenThreshold};
    if (!prepare(setup, prevPts, curPts, status, count, procW, procH)) {
        return ZE_FAILED;
    }
    // Must come before trackDown, which skips points whose status is kLost.
    std::fill(status, status + count, kTracked);
    // Without the flag the contents of curPts on entry are ignored and the search starts at the
    // previous positions.
    if ((flags & kUseInitialGuesses) == 0) {
        std::copy(prevPts, prevPts + count, curPts);
    }
    trackDown(setup, n, prevPts, curPts, count, status);
    return 0;
}

// Reference 0 is the centre and the following ones belong to the quadrants; successful ones are
// replaced by their tracked positions. If no quadrant reference can be tracked the call fails with
// curPts and status untouched, though the centre may have been updated by then.
int32_t zecPyramidalKLT::TrackPointsGuided(const cv::Mat& prevFrame, const cv::Mat& curFrame, const cv::Mat* prevLevels,
                                           const cv::Mat* curLevels, const cv::Point2f* prevPts, cv::Point2f* curPts,
                                           int32_t count, int32_t winW, int32_t winH, int32_t n, uint8_t* status,
                                           int32_t /*criteriaType*/, int32_t maxIter, double epsilon,
                                           cv::Point2f references[kReferenceCount], const int32_t* quadrants,
                                           int32_t referenceEndLevel, int32_t startLevel, int32_t procW, int32_t procH,
                                           bool normalize, int32_t errorThreshold, float eigenThreshold) {
    Setup setup{&prevFrame, &curFrame, prevLevels, curLevels, winW,           winH,
                n,          maxIter,   epsilon,    normalize, errorThreshold, eigenThreshold};
    if (references == nullptr || quadrants == nullptr ||
        !prepare(setup, prevPts, curPts, status, count, procW, procH)) {
        return ZE_FAILED;
    }
    referenceEndLevel = std::clamp(referenceEndLevel, 0, n);
    startLevel = std::clamp(startLevel, 0, n);
    // A reference of exactly (-1, -1) counts as absent.
    const auto valid = [](cv::Point2f p) { return p.x != -1.0f || p.y != -1.0f; };
    // The centre alone at the coarsest level gives every quadrant point its first guess.
    cv::Point2f shift(0, 0);
    // Left out when the quadrant points are themselves tracked at the coarsest level, since the
    // centre would then give no coarser guess.
    if (valid(references[0]) && referenceEndLevel != n) {
        cv::Point2f centre = references[0];
        if (trackOne(setup, n, references[0], centre) != kLost) {
            shift = centre - references[0];
            references[0] = centre;
        }
    }
    // The quadrant points at the end level only; one that fails moves like the
    // last one that succeeded.
    cv::Point2f moved[kReferenceCount], from[kReferenceCount];
    bool tracked[kReferenceCount] = {};
    int32_t last = -1;
    for (int32_t q = 1; q < kReferenceCount; ++q) {
        if (!valid(references[q])) {
            continue;
        }
        from[q] = references[q];
        // Serves as the starting guess and is then overwritten with the tracked position; from
        // keeps the old one, so their difference is the motion.
        moved[q] = references[q] + shift;
        tracked[q] = trackOne(setup, referenceEndLevel, from[q], moved[q]) != kLost;
        if (tracked[q]) {
            last = q;
        }
    }
    if (last < 0) {
        return ZE_FAILED;
    }
    for (int32_t q = 1; q < kReferenceCount; ++q) {
        if (tracked[q]) {
            references[q] = moved[q];
        } else {
            // The last success before it, else the last one at all.
            int32_t s = last;
            // Only points that were tracked themselves serve as a source, not those that borrowed.
            // If 2 and 3 succeeded, 1 has no success before it and takes the motion of 3.
            for (int32_t k = q - 1; k >= 1; --k) {
                if (tracked[k]) {
                    s = k;
                    break;
                }
            }
            from[q] = from[s];
            moved[q] = moved[s];
        }
    }
    // Every point starts at the start level moved like its quadrant's point.
    for (int32_t i = 0; i < count; ++i) {
        // Quadrant 0 belongs to reference 1. A number outside the range, such as -1, leaves the
        // point to start at its previous position. With a reference moved from (100, 50) to (104,
        // 49), a point at (20, 30) starts at (24, 29).
        const int32_t q = quadrants[i] + 1;
        curPts[i] = q >= 1 && q < kReferenceCount ? prevPts[i] + (moved[q] - from[q]) : prevPts[i];
        status[i] = kTracked;
    }
    // Levels coarser than startLevel are skipped, as the quadrant's motion already stands in for
    // their result.
    trackDown(setup, startLevel, prevPts, curPts, count, status);
    return 0;
}

}  // namespace ZE
