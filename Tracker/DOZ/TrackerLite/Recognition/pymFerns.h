#pragma once
// Random ferns of the light tracker's keypoint recogniser: a fixed set of
// two-pixel intensity tests, grouped into ferns, that turns a keypoint on one
// pyramid level into one leaf index per fern. Class statistics live with the
// recogniser.
//
// Test t of fern f sits at index f * S + t of each test array; its pair of byte
// offsets at entries 2 (f * S + t) and 2 (f * S + t) + 1 of an offset table. A
// leaf index is an S-bit number whose most significant bit is the fern's first
// test (1 when the first point is darker than the second).

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace ZE {

struct zecPyramidLevels;
class pymScalePyramid;

class pymFerns {
public:
    static constexpr int32_t kLevelCount = 10;
    // Leaf indices and leaf counts stay within 32 bits.
    static constexpr int32_t kMaxTestsPerFern = 30;
    static constexpr int64_t kMaxTests = int64_t(1) << 24;
    // The margin of offsets turned by a keypoint's angle is never below this.
    static constexpr int32_t kRotatedMargin = 16;

    // alloc, tests drawn over both ranges, empty offset cache. False (nothing
    // changed) for counts out of range or an empty range.
    bool create(int32_t fernCount, int32_t testsPerFern, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax);
    // A copy of the source's tests turned by fraction x 2 pi.
    bool create_rotated(const pymFerns& source, double fraction);
    // Counts set, every array sized and zeroed. False for F < 1, S outside
    // 1..kMaxTestsPerFern or more than kMaxTests tests.
    bool alloc(int32_t fernCount, int32_t testsPerFern);
    // Four draws of the core's 15-bit generator per test (dx1, dy1, dx2, dy2),
    // both ends of each range included; then the margin. False for an empty range.
    bool pick_random_tests(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax);
    // The source's tests turned by fraction x 2 pi, rounded half away from zero;
    // then the margin. False (nothing changed) when the counts differ.
    bool rotate_tests(const pymFerns& source, double fraction);
    // The largest absolute test coordinate.
    void compute_margin();
    void clear_offset_cache();
    // The offset pairs of every test for an image's row stride, turned by angle
    // (radians) when angle >= 0. Returns the margin that goes with the table:
    // the tests' margin unturned, else the largest turned coordinate and at
    // least kRotatedMargin. The table holds 2 F S entries.
    int32_t compute_offsets(int32_t* table, const cv::Mat& image, double angle) const;

    // Leaves of the keypoint (x, y) on pyramid level 0..9: level 0 is the given
    // 8-bit grey image, level k the holder's level k. With the cache flag the
    // level's unturned offsets are computed once per row stride and reused;
    // without it the tests are turned by angle on every call. Null (leaves
    // unchanged) for a keypoint closer than the margin to an edge, a level out
    // of range or missing, or an image that is not 8-bit grey. The array is
    // overwritten by the next call.
    const int32_t* drop(const cv::Mat& level0, const zecPyramidLevels& levels, int32_t x, int32_t y, int32_t level,
                        double angle, bool useCache);
    // The same on a scale pyramid, level k >= 1 being its k-th level image.
    const int32_t* drop_on_levels(const cv::Mat& level0, const pymScalePyramid& levels, int32_t x, int32_t y,
                                  int32_t level, double angle, bool useCache);

    // The stored block (little-endian 32-bit integers: F, S, then dx1, dy1,
    // spare_a, dx2, dy2, spare_b of F S values each) read at the cursor, which
    // moves past it. Counts out of range or a block longer than the bytes left
    // are refused (false, cursor and ferns unchanged).
    bool load(const char*& cursor, const char* end);
    // Writes the stored block; false when the stream fails.
    bool write(std::ostream& out) const;
    // Text variant: "F S\n", ".", then the six arrays as raw 32-bit integers.
    bool write_text(std::ostream& out) const;
    bool save(const std::string& fileName) const;

    int32_t fern_count() const { return m_fernCount; }
    int32_t tests_per_fern() const { return m_testsPerFern; }
    int32_t leaves_per_fern() const { return m_leavesPerFern; }
    int32_t margin() const { return m_margin; }
    const std::vector<int32_t>& dx1() const { return m_dx1; }
    const std::vector<int32_t>& dy1() const { return m_dy1; }
    const std::vector<int32_t>& dx2() const { return m_dx2; }
    const std::vector<int32_t>& dy2() const { return m_dy2; }
    const std::vector<int32_t>& leaves() const { return m_leaves; }

private:
    const int32_t* compute_leaves(const cv::Mat& image, int32_t x, int32_t y, int32_t level, double angle,
                                  bool useCache);
    // The six arrays in the order of the stored block.
    std::array<std::vector<int32_t>*, 6> stored_arrays();
    std::array<const std::vector<int32_t>*, 6> stored_arrays() const;

    int32_t m_fernCount = 0;
    int32_t m_testsPerFern = 0;
    int32_t m_leavesPerFern = 0;
    std::vector<int32_t> m_dx1, m_dy1, m_spareA, m_dx2, m_dy2, m_spareB;
    // Per level, the row stride its table of unturned offsets was computed
    // for; 0 when the table is not valid.
    std::array<size_t, kLevelCount> m_offsetCachedStep{};
    std::array<std::vector<int32_t>, kLevelCount> m_offsetTables;
    // The offsets of the last keypoint turned by its own angle.
    std::vector<int32_t> m_turnedOffsets;
    int32_t m_margin = 0;
    std::vector<int32_t> m_leaves;
};

}  // namespace ZE
