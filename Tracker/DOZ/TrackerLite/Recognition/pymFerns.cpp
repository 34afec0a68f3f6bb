/*
 * Turns an image position into one leaf index per fern by comparing pairs of pixels around it. The
 * test points come from create, create_rotated or load, which also recompute the margin and empty
 * the offset cache. For a keypoint, drop or drop_on_levels picks the level image; compute_leaves
 * then turns the test points into byte offsets for that image's row stride, checks the margin and
 * reads the pixel pairs. The cached tables and the leaf array are members, so concurrent calls on
 * one object would overwrite each other. Code that calls pick_random_tests or rotate_tests
 * directly has to call clear_offset_cache itself.
 */
#include "pymFerns.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/ImageProcessing/pyramid_image.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// The cast cuts towards zero, so the half is added with the sign of the value: 2.5 gives 3 and
// -2.5 gives -3. Opposite test points therefore stay opposite after a turn.
int32_t roundHalfAway(double v) { return v >= 0.0 ? int32_t(v + 0.5) : int32_t(v - 0.5); }

struct TurnedPoint {
    int32_t x, y;
};

// A quarter turn (c = 0, s = 1) takes (3, 0) to (0, 3), which is clockwise on the screen since y
// grows downwards.
TurnedPoint turn(int32_t x, int32_t y, double c, double s) {
    return TurnedPoint{roundHalfAway(c * x - s * y), roundHalfAway(c * y + s * x)};
}

// Shifts fix the byte order whatever the host's is, and the unsigned copy keeps them well defined
// for negative values: -2 is written as fe ff ff ff.
void putInt32(std::ostream& out, int32_t value) {
    const uint32_t bits = uint32_t(value);
    const char bytes[4] = {char(bits & 0xff), char((bits >> 8) & 0xff), char((bits >> 16) & 0xff),
                           char((bits >> 24) & 0xff)};
    out.write(bytes, 4);
}

int32_t getInt32(const char* at) {
    // Read as unsigned, or a byte of 0x80 and above would be sign-extended and spill into the
    // higher bytes.
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
}

// Also guards counts read from a file, hence the product in 64 bits: 2^30 ferns of 30 tests would
// overflow 32 bits.
bool countsInRange(int32_t fernCount, int32_t testsPerFern) {
    return fernCount >= 1 && testsPerFern >= 1 && testsPerFern <= pymFerns::kMaxTestsPerFern &&
           int64_t(fernCount) * testsPerFern <= pymFerns::kMaxTests;
}

}  // namespace

bool pymFerns::create(int32_t fernCount, int32_t testsPerFern, int32_t xMin, int32_t xMax, int32_t yMin,
                      int32_t yMax) {
    // The ranges are tested before alloc, which itself checks the counts before it changes
    // anything, so a refused call keeps the old ferns.
    if (xMax < xMin || yMax < yMin || !alloc(fernCount, testsPerFern)) return false;
    pick_random_tests(xMin, xMax, yMin, yMax);
    clear_offset_cache();
    return true;
}

bool pymFerns::create_rotated(const pymFerns& source, double fraction) {
    // The source must be a different object, because alloc zeroes the test arrays that
    // rotate_tests reads next.
    if (!alloc(source.m_fernCount, source.m_testsPerFern)) return false;
    rotate_tests(source, fraction);
    clear_offset_cache();
    return true;
}

bool pymFerns::alloc(int32_t fernCount, int32_t testsPerFern) {
    if (!countsInRange(fernCount, testsPerFern)) return false;
    m_fernCount = fernCount;
    m_testsPerFern = testsPerFern;
    // The limit of 30 tests keeps this at 2^30 or less, within a signed 32-bit integer.
    m_leavesPerFern = int32_t(1) << testsPerFern;
    const size_t tests = size_t(fernCount) * size_t(testsPerFern);
    for (std::vector<int32_t>* array : stored_arrays()) array->assign(tests, 0);
    for (std::vector<int32_t>& table : m_offsetTables) table.assign(2 * tests, 0);
    m_turnedOffsets.assign(2 * tests, 0);
    m_leaves.assign(size_t(fernCount), 0);
    m_margin = 0;
    clear_offset_cache();
    return true;
}

bool pymFerns::pick_random_tests(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
    if (xMax < xMin || yMax < yMin) return false;
    const int32_t xRange = xMax - xMin + 1;
    const int32_t yRange = yMax - yMin + 1;
    for (size_t i = 0; i < m_dx1.size(); ++i) {
        // With a range of -16..16 the span is 33, the remainder 0..32, and the sum reaches both
        // ends.
        m_dx1[i] = xMin + zeRand15() % xRange;
        m_dy1[i] = yMin + zeRand15() % yRange;
        m_dx2[i] = xMin + zeRand15() % xRange;
        m_dy2[i] = yMin + zeRand15() % yRange;
    }
    compute_margin();
    return true;
}

bool pymFerns::rotate_tests(const pymFerns& source, double fraction) {
    if (source.m_fernCount != m_fernCount || source.m_testsPerFern != m_testsPerFern) return false;
    // The fraction counts full turns: 0.25 is a quarter turn.
    const double angle = fraction * kTwoPi;
    const double c = std::cos(angle), s = std::sin(angle);
    for (size_t i = 0; i < m_dx1.size(); ++i) {
        const TurnedPoint first = turn(source.m_dx1[i], source.m_dy1[i], c, s);
        const TurnedPoint second = turn(source.m_dx2[i], source.m_dy2[i], c, s);
        m_dx1[i] = first.x;
        m_dy1[i] = first.y;
        m_dx2[i] = second.x;
        m_dy2[i] = second.y;
    }
    compute_margin();
    return true;
}

void pymFerns::compute_margin() {
    // In 64 bits: a loaded offset may be INT32_MIN (its file is refused later).
    int64_t margin = 0;
    for (const std::vector<int32_t>* array : {&m_dx1, &m_dy1, &m_dx2, &m_dy2}) {
        for (int32_t v : *array) margin = std::max(margin, std::abs(int64_t(v)));
    }
    m_margin = int32_t(std::min<int64_t>(margin, INT32_MAX));
}

void pymFerns::clear_offset_cache() { m_offsetCachedStep.fill(0); }

int32_t pymFerns::compute_offsets(int32_t* table, const cv::Mat& image, double angle) const {
    const int64_t w = int64_t(image.step[0]);
    // A negative angle asks for the tests as stored. The offset is x + y * stride, so with a
    // stride of 640 the point (3, -2) becomes 3 - 1280 = -1277.
    if (angle < 0.0) {
        for (size_t i = 0; i < m_dx1.size(); ++i) {
            table[2 * i] = int32_t(m_dx1[i] + m_dy1[i] * w);
            table[2 * i + 1] = int32_t(m_dx2[i] + m_dy2[i] * w);
        }
        return m_margin;
    }
    const double c = std::cos(angle), s = std::sin(angle);
    int32_t margin = kRotatedMargin;
    for (size_t i = 0; i < m_dx1.size(); ++i) {
        const TurnedPoint first = turn(m_dx1[i], m_dy1[i], c, s);
        const TurnedPoint second = turn(m_dx2[i], m_dy2[i], c, s);
        // A turned point can lie further out along an axis than the stored one, as (10, 10) at 45
        // degrees becomes (0, 14), so the margin has to follow the turned points.
        margin = std::max({margin, std::abs(first.x), std::abs(first.y), std::abs(second.x), std::abs(second.y)});
        table[2 * i] = int32_t(first.x + first.y * w);
        table[2 * i + 1] = int32_t(second.x + second.y * w);
    }
    return margin;
}

const int32_t* pymFerns::drop(const cv::Mat& level0, const zecPyramidLevels& levels, int32_t x, int32_t y,
                              int32_t level, double angle, bool useCache) {
    // Level 0 needs nothing from the holder, so it works even when the holder has no levels.
    if (level < 0 || level >= kLevelCount || (level > 0 && level > levels.levelCount)) return nullptr;
    return compute_leaves(level == 0 ? level0 : levels.level[size_t(level)], x, y, level, angle, useCache);
}

const int32_t* pymFerns::drop_on_levels(const cv::Mat& level0, const pymScalePyramid& levels, int32_t x, int32_t y,
                                        int32_t level, double angle, bool useCache) {
    if (level < 0 || level >= kLevelCount || (level > 0 && level > levels.GetLevelCount())) return nullptr;
    return compute_leaves(level == 0 ? level0 : levels.GetLevel(level), x, y, level, angle, useCache);
}

const int32_t* pymFerns::compute_leaves(const cv::Mat& image, int32_t x, int32_t y, int32_t level, double angle,
                                        bool useCache) {
    if (m_fernCount == 0 || image.empty() || image.type() != CV_8UC1) return nullptr;
    const int32_t* offsets;
    int32_t margin;
    if (useCache) {
        std::vector<int32_t>& table = m_offsetTables[size_t(level)];
        // Offsets depend on the tests and the stride alone, so a new image of equal stride reuses
        // the table. The angle is ignored on this branch.
        if (m_offsetCachedStep[size_t(level)] != image.step[0]) {
            compute_offsets(table.data(), image, -1.0);
            m_offsetCachedStep[size_t(level)] = image.step[0];
        }
        offsets = table.data();
        margin = m_margin;
    } else {
        margin = compute_offsets(m_turnedOffsets.data(), image, angle);
        offsets = m_turnedOffsets.data();
    }
    // Keeps every read inside the image, and comes after the offsets because the margin of turned
    // tests is known just then. With margin 16 and width 640, x may run from 16 to 623.
    if (x < margin || y < margin || x >= image.cols - margin || y >= image.rows - margin) return nullptr;
    const uint8_t* p = image.ptr<uint8_t>(y) + x;
    for (int32_t f = 0; f < m_fernCount; ++f) {
        const int32_t* pair = offsets + 2 * f * m_testsPerFern;
        int32_t leaf = 0;
        for (int32_t t = 0; t < m_testsPerFern; ++t, pair += 2) {
            // The first test ends in the highest bit: results 1, 0, 1 give leaf 5. Equal pixels
            // count as 0.
            leaf = (leaf << 1) | (p[pair[0]] < p[pair[1]] ? 1 : 0);
        }
        m_leaves[size_t(f)] = leaf;
    }
    return m_leaves.data();
}

std::array<std::vector<int32_t>*, 6> pymFerns::stored_arrays() {
    return {&m_dx1, &m_dy1, &m_spareA, &m_dx2, &m_dy2, &m_spareB};
}

std::array<const std::vector<int32_t>*, 6> pymFerns::stored_arrays() const {
    return {&m_dx1, &m_dy1, &m_spareA, &m_dx2, &m_dy2, &m_spareB};
}

bool pymFerns::load(const char*& cursor, const char* end) {
    if (end - cursor < 8) return false;
    const int32_t fernCount = getInt32(cursor);
    const int32_t testsPerFern = getInt32(cursor + 4);
    if (!countsInRange(fernCount, testsPerFern)) return false;
    const int64_t tests = int64_t(fernCount) * testsPerFern;
    // The full length is checked before alloc, so a short block leaves the ferns as they were. 30
    // ferns of 10 tests need 8 + 24 * 300 = 7208 bytes.
    if (end - cursor < 8 + 6 * 4 * tests) return false;
    std::cout << "> [pymFerns] " << fernCount << " ferns, " << testsPerFern << " tests per fern." << std::endl;
    // Cannot fail here, as the same count check has passed above; it also sizes the arrays that
    // the loop fills.
    alloc(fernCount, testsPerFern);
    const char* at = cursor + 8;
    for (std::vector<int32_t>* array : stored_arrays()) {
        for (int32_t& v : *array) {
            v = getInt32(at);
            at += 4;
        }
    }
    cursor = at;
    compute_margin();
    clear_offset_cache();
    return true;
}

bool pymFerns::write(std::ostream& out) const {
    putInt32(out, m_fernCount);
    putInt32(out, m_testsPerFern);
    for (const std::vector<int32_t>* array : stored_arrays()) {
        for (int32_t v : *array) putInt32(out, v);
    }
    return bool(out);
}

// save writes this layout, whereas load reads the one produced by write.
bool pymFerns::write_text(std::ostream& out) const {
    out << m_fernCount << ' ' << m_testsPerFern << '\n' << '.';
    for (const std::vector<int32_t>* array : stored_arrays()) {
        for (int32_t v : *array) putInt32(out, v);
    }
    return bool(out);
}

bool pymFerns::save(const std::string& fileName) const {
    std::ofstream file(fileName, std::ios::binary);
    const bool written = file && write_text(file);
    // Closing flushes the buffer, so a late write error shows in the stream state and the test has
    // to follow.
    file.close();
    if (!written || !file) {
        std::cerr << "pymFerns::save(char * filename): error saving file " << fileName << "." << std::endl;
        return false;
    }
    return true;
}

}  // namespace ZE
