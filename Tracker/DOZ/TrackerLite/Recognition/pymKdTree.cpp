/*
 * Builds a kd-tree over the rows of a matrix and answers nearest-row and box queries from it. The
 * constructor hands a list of row indices to build, which reorders it into nested slices, cut
 * where splitDimension says, and records them as a flat node array linked by index. searchOne
 * walks that array for one query and leaves its hits in m_candidates, which FindNearest copies to
 * the output, while FindInRange walks the same nodes with its own stack. Both queries work in
 * scratch members, so one tree serves one call at a time. CvKDTreeWrap picks the element type and
 * forwards to the tree.
 */
#include "pymKdTree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include "Coeur/Base/zeResult.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"

namespace ZE {

namespace {

// The lower limit is derived from this as -kLargestValue - 1, that is -2147483648, so the held
// range is exactly that of int32_t.
constexpr double kLargestValue = 2147483647.0;

// A float or double value held within the 32-bit range, NaN read as 0.
template <typename T>
double clampedValue(T value) {
    // NaN has to be caught before the clamp: its comparisons are all false, so std::clamp would
    // hand it back unchanged.
    if (std::isnan(value)) return 0.0;
    return std::clamp(double(value), -kLargestValue - 1.0, kLargestValue);
}

// The integer a value enters a distance, a mean or a variance with.
inline int32_t integerOf(uint8_t value) { return value; }
// Bytes take the plain overload above and stay integers; this template serves float and double,
// whose integers are held in a double.
template <typename T>
double integerOf(T value) {
    return std::trunc(clampedValue(value));
}

// Orders values with NaN above everything, so that sorting stays well defined.
template <typename T>
bool lessValue(T a, T b) {
    if constexpr (std::is_integral_v<T>) {
        return a < b;
    } else {
        // With a bare a < b, NaN would count as equal to both 1 and 2 while 1 < 2, which breaks
        // the ordering that nth_element and max_element require.
        return a < b || (std::isnan(b) && !std::isnan(a));
    }
}

// Equality follows from the ordering, so two NaN values count as the same and fall on the same
// side of a split; operator== would keep them apart.
template <typename T>
bool sameValue(T a, T b) {
    return !lessValue(a, b) && !lessValue(b, a);
}

// The distance bound of a branch: the gap between the query and a boundary.
template <typename Distance, typename T>
Distance gapBetween(T high, T low) {
    if constexpr (std::is_integral_v<T>) {
        // Both sides are widened before the subtraction, so the gap is computed in the type of the
        // distances.
        return Distance(high) - Distance(low);
    } else {
        // The difference is taken first and truncated after, so 3.1 against 2.9 gives a gap of 0.
        // The gap is not squared and is compared only with other gaps.
        return Distance(integerOf(T(high - low)));
    }
}

bool checkShapes(int32_t dims, const cv::Mat& desc, int32_t nbPointsToMatch, int32_t k, const cv::Mat& results,
                 const cv::Mat& dist) {
    bool valid = true;
    // A refusal does not end the checks, so a call with several bad shapes prints one message for
    // each of them.
    auto refuse = [&valid](const char* message) {
        std::puts(message);
        valid = false;
    };
    if (desc.cols != dims || desc.channels() != 1) refuse("desc columns be equal feature dimensions");
    if (results.rows < nbPointsToMatch || results.cols != k) refuse("results must be >= nbPointsToMatch ");
    if (dist.rows < nbPointsToMatch || dist.cols != k) refuse("dist must be >= nbPointsToMatch ");
    if (results.type() != CV_32SC1) refuse("results must be CV_32SC1");
    if (dist.type() != CV_64FC1) refuse("dist must be CV_64FC1");
    if (desc.rows < nbPointsToMatch) refuse("desc must be >= nbPointsToMatch ");
    if (k < 1) refuse("k must be >= 1");
    return valid;
}

// The bound values of a box query as one row of the data's element type.
bool boxBounds(const cv::Mat& bounds, int32_t dims, int32_t depth, cv::Mat& row) {
    // Values are counted over elements and channels, so a row, a column or a multi-channel vector
    // will do. Values beyond dims are ignored.
    if (bounds.empty() || int64_t(bounds.total()) * bounds.channels() < dims) return false;
    // reshape to a single row needs continuous storage, which a column cut out of a wider matrix
    // lacks; the clone provides it.
    const cv::Mat values = bounds.isContinuous() ? bounds : bounds.clone();
    // Conversion to 8 bits rounds and saturates: an upper bound of 300 becomes 255, which still
    // admits every byte value.
    values.reshape(1, 1).colRange(0, dims).convertTo(row, depth);
    return true;
}

}  // namespace

// A tree class that does not override the box query reports zero rows and leaves results
// untouched.
int32_t CvFeatureTree::FindInRange(const cv::Mat&, const cv::Mat&, cv::Mat&) { return 0; }

// m_data shares its buffer with the caller's matrix, and searches read the rows from it again.
// Changing the values after construction would make them disagree with the stored boundaries.
template <typename T, typename Distance>
CvKDTreeTyped<T, Distance>::CvKDTreeTyped(const cv::Mat& data) : m_data(data), m_dims(data.cols) {
    std::vector<int32_t> rows(size_t(data.rows));
    for (int32_t i = 0; i < data.rows; ++i) rows[size_t(i)] = i;
    // This covers one leaf entry per row. Inner nodes come on top and may make the vector grow,
    // which is harmless to the links because they are indices, not pointers.
    m_nodes.reserve(rows.size());
    m_root = build(rows);
}

// Returns the dimension with the largest variance over the given rows. The range must not be
// empty, since its length is a divisor. The two vectors belong to the caller so that their storage
// is reused from one range to the next.
template <typename T, typename Distance>
int32_t CvKDTreeTyped<T, Distance>::splitDimension(const int32_t* first, const int32_t* last,
                                                   std::vector<Sum>& sums, std::vector<Sum>& squares) const {
    const int64_t length = last - first;
    sums.assign(size_t(m_dims), Sum(0));
    squares.assign(size_t(m_dims), Sum(0));
    for (const int32_t* r = first; r != last; ++r) {
        const T* values = row(*r);
        for (int32_t j = 0; j < m_dims; ++j) {
            if constexpr (std::is_integral_v<T>) {
                sums[size_t(j)] += values[j];
            } else {
                // The running sum is truncated after each addition, not just at the end: 1.6 and
                // 1.6 give 1, then 2.6 cut to 2, hence a mean of 1.
                sums[size_t(j)] = std::trunc(sums[size_t(j)] + clampedValue(values[j]));
            }
        }
    }
    for (int32_t j = 0; j < m_dims; ++j) {
        if constexpr (std::is_integral_v<T>) {
            sums[size_t(j)] /= length;
        } else {
            sums[size_t(j)] = std::trunc(sums[size_t(j)] / double(length));
        }
    }
    for (const int32_t* r = first; r != last; ++r) {
        const T* values = row(*r);
        for (int32_t j = 0; j < m_dims; ++j) {
            const Sum centred = Sum(integerOf(values[j])) - sums[size_t(j)];
            squares[size_t(j)] += centred * centred;
        }
    }
    int32_t chosen = 0;
    // Variances are not negative, so this start value lets the first dimension win before any
    // comparison between dimensions.
    Sum largest = Sum(-2147483647);
    for (int32_t j = 0; j < m_dims; ++j) {
        Sum variance;
        if constexpr (std::is_integral_v<T>) {
            variance = squares[size_t(j)] / length;
        } else {
            variance = std::floor(squares[size_t(j)] / double(length));
        }
        // On a tie the later dimension wins: variances 4, 9, 9 choose dimension 2. Changing >= to
        // > would build a different tree.
        if (variance >= largest) {
            chosen = j;
            largest = variance;
        }
    }
    return chosen;
}

// Works from an explicit stack instead of recursion, so an uneven tree cannot exhaust the call
// stack. Each pending range is a separate slice of rows, reordered in place without disturbing the
// others.
template <typename T, typename Distance>
int32_t CvKDTreeTyped<T, Distance>::build(std::vector<int32_t>& rows) {
    if (rows.empty()) return kNoIndex;
    struct Range {
        int32_t first, last;
        int32_t parent;  // -1 for the root
        bool upper;
    };
    int32_t root = -1;
    std::vector<Sum> sums, squares;
    std::vector<Range> pending{{0, int32_t(rows.size()), -1, false}};
    while (!pending.empty()) {
        const Range range = pending.back();
        pending.pop_back();
        int32_t* first = rows.data() + range.first;
        int32_t* last = rows.data() + range.last;
        const int32_t dim = splitDimension(first, last, sums, squares);
        int32_t* median = first + (last - first) / 2;
        auto lower = [this, dim](int32_t a, int32_t b) { return lessValue(row(a)[dim], row(b)[dim]); };
        // Afterwards nothing before the median is larger than it and nothing behind it is smaller,
        // so only the tail has to be searched for rows equal to it.
        std::nth_element(first, median, last, lower);
        const T boundary = row(*median)[dim];
        // The rows equal to the median go with it into the lower branch.
        int32_t* split = std::partition(median + 1, last, [this, dim, boundary](int32_t r) {
            return sameValue(row(r)[dim], boundary);
        });
        T splitValue = boundary;
        if (split == last) {
            // Nothing above the median: split below its run of equal values
            // instead, at the largest value under it.
            split = std::partition(first, median, [this, dim, boundary](int32_t r) {
                return lessValue(row(r)[dim], boundary);
            });
            // For values 1, 2, 7, 7 the median is the second-half 7 and nothing lies above it. The
            // split moves under the 7s, giving {1, 2} and {7, 7} with boundary 2, so that value <=
            // boundary still selects the lower side.
            if (split != first) {
                splitValue = row(*std::max_element(first, split, lower))[dim];
            }
        }
        int32_t index;
        if (split == first || split == last) {
            // Every row has the same value in the split dimension: the whole
            // range is one bin, chained from its first row to its last.
            index = -1;
            // Going backward lets each entry link to the one pushed just before it. The last entry
            // pushed holds the first row, and its index becomes the head of the bin.
            for (int32_t* r = last; r != first;) {
                --r;
                m_nodes.push_back(Node{-1, *r, -1, index, T(0)});
                index = int32_t(m_nodes.size()) - 1;
            }
        } else {
            // The node is stored before its branches exist. They fill in left and right through
            // the parent index when their own ranges are taken from the stack.
            m_nodes.push_back(Node{dim, -1, -1, -1, splitValue});
            index = int32_t(m_nodes.size()) - 1;
            const int32_t splitAt = int32_t(split - rows.data());
            // The upper range goes on the stack first, so the lower one is taken next and its
            // whole subtree is numbered before the upper one.
            pending.push_back(Range{splitAt, range.last, index, true});
            pending.push_back(Range{range.first, splitAt, index, false});
        }
        if (range.parent < 0) {
            root = index;
        } else if (range.upper) {
            m_nodes[size_t(range.parent)].right = index;
        } else {
            m_nodes[size_t(range.parent)].left = index;
        }
    }
    return root;
}

template <typename T, typename Distance>
Distance CvKDTreeTyped<T, Distance>::distance(const T* a, const T* b) const {
    Distance sum = 0;
    for (int32_t j = 0; j < m_dims; ++j) {
        // Each value is truncated before the subtraction: 2.9 and 3.1 become 2 and 3, so they add
        // 1 to the sum.
        const Distance d = Distance(integerOf(a[j])) - Distance(integerOf(b[j]));
        sum += d * d;
    }
    return sum;
}

// Visits bins in order of their bound until binLimit bins are scanned or no branch is left.
// Candidates do not cut the search short, so a binLimit of at least the number of bins compares
// every row and gives the exact nearest ones.
template <typename T, typename Distance>
void CvKDTreeTyped<T, Distance>::searchOne(const T* query, int32_t k, int32_t binLimit) {
    // This order makes a heap whose front is the farthest candidate, the one to replace. The order
    // for branches is reversed, so their front is the smallest bound.
    const auto fartherFirst = [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; };
    const auto closestBound = [](const Branch& a, const Branch& b) { return a.bound > b.bound; };
    const auto pushBranch = [this, &closestBound](int32_t node, Distance bound) {
        m_branches.push_back(Branch{node, bound});
        std::push_heap(m_branches.begin(), m_branches.end(), closestBound);
    };
    m_candidates.clear();
    m_branches.clear();
    if (m_root == -1) return;
    pushBranch(m_root, 0);
    while (!m_branches.empty() && binLimit > 0) {
        std::pop_heap(m_branches.begin(), m_branches.end(), closestBound);
        int32_t n = m_branches.back().node;
        m_branches.pop_back();
        while (n != -1 && m_nodes[size_t(n)].dim != -1) {
            const Node& node = m_nodes[size_t(n)];
            const T value = query[node.dim];
            // A NaN query value fails this test and goes to the upper branch, where the NaN rows
            // are. The boundary itself is never NaN, since a NaN median has its split placed under
            // the run of NaN.
            if (value <= node.boundary) {
                // The branch not taken is queued with the gap at this split alone; gaps from
                // splits higher up are not added.
                if (node.right != -1) pushBranch(node.right, gapBetween<Distance>(node.boundary, value));
                n = node.left;
            } else {
                if (node.left != -1) pushBranch(node.left, gapBetween<Distance>(value, node.boundary));
                n = node.right;
            }
        }
        if (n == -1) continue;
        for (int32_t entry = n; entry != -1; entry = m_nodes[size_t(entry)].right) {
            const int32_t point = m_nodes[size_t(entry)].point;
            const Distance d = distance(query, row(point));
            if (int32_t(m_candidates.size()) < k) {
                m_candidates.push_back(Candidate{point, d});
                std::push_heap(m_candidates.begin(), m_candidates.end(), fartherFirst);
            } else if (d < m_candidates.front().distance) {
                // The front is replaced only by a strictly smaller distance, so among equally
                // distant rows the one found earlier stays.
                std::pop_heap(m_candidates.begin(), m_candidates.end(), fartherFirst);
                m_candidates.back() = Candidate{point, d};
                std::push_heap(m_candidates.begin(), m_candidates.end(), fartherFirst);
            }
        }
        // The limit counts bins, not rows: a bin is scanned to its end however many rows it
        // chains.
        --binLimit;
    }
    m_branches.clear();
}

template <typename T, typename Distance>
bool CvKDTreeTyped<T, Distance>::FindNearest(const cv::Mat& desc, int32_t nbPointsToMatch, int32_t k,
                                             int32_t binLimit, cv::Mat& results, cv::Mat& dist) {
    if (!checkShapes(m_dims, desc, nbPointsToMatch, k, results, dist)) return false;
    const cv::Mat* queries = &desc;
    // The rows are read through ptr<T>, so queries of another depth must first take the data's
    // type. Only the rows to be matched are converted.
    if (desc.depth() != m_data.depth() && nbPointsToMatch > 0) {
        desc.rowRange(0, nbPointsToMatch).convertTo(m_converted, m_data.depth());
        queries = &m_converted;
    }
    m_candidates.reserve(size_t(k));
    for (int32_t q = 0; q < nbPointsToMatch; ++q) {
        searchOne(queries->ptr<T>(q), k, binLimit);
        int32_t* rowResults = results.ptr<int32_t>(q);
        double* rowDist = dist.ptr<double>(q);
        const int32_t found = int32_t(m_candidates.size());
        // Columns take the heap's storage order: the first is the farthest, but the others are not
        // sorted. A caller that needs the nearest row must look for the smallest distance.
        for (int32_t j = 0; j < k; ++j) {
            rowResults[j] = j < found ? m_candidates[size_t(j)].row : -1;
            rowDist[j] = j < found ? double(m_candidates[size_t(j)].distance) : 0.0;
        }
    }
    return true;
}

template <typename T, typename Distance>
int32_t CvKDTreeTyped<T, Distance>::FindInRange(const cv::Mat& lower, const cv::Mat& upper, cv::Mat& results) {
    cv::Mat low, high;
    if (results.type() != CV_32SC1 || !boxBounds(lower, m_dims, m_data.depth(), low) ||
        !boxBounds(upper, m_dims, m_data.depth(), high)) {
        return ZE_FAILED;
    }
    const T* lo = low.ptr<T>(0);
    const T* hi = high.ptr<T>(0);
    m_collected.clear();
    m_visits.clear();
    if (m_root != -1) m_visits.push_back(m_root);
    while (!m_visits.empty()) {
        const int32_t n = m_visits.back();
        m_visits.pop_back();
        const Node& node = m_nodes[size_t(n)];
        if (node.dim == -1) {
            for (int32_t entry = n; entry != -1; entry = m_nodes[size_t(entry)].right) {
                const T* values = row(m_nodes[size_t(entry)].point);
                bool inside = true;
                for (int32_t j = 0; j < m_dims && inside; ++j) inside = lo[j] <= values[j] && values[j] <= hi[j];
                if (inside) m_collected.push_back(m_nodes[size_t(entry)].point);
            }
            continue;
        }
        // The upper branch holds values above the boundary, the lower one values up to it. With
        // boundary 10, a box side of 10 to 10 visits only the lower branch and 11 to 20 only the
        // upper.
        if (hi[node.dim] > node.boundary && node.right != -1) m_visits.push_back(node.right);
        if (lo[node.dim] <= node.boundary && node.left != -1) m_visits.push_back(node.left);
    }
    const int32_t found = int32_t(m_collected.size());
    const int32_t room = results.rows * results.cols;
    // Hits fill results row by row in tree order, not by row index. Elements past the last hit
    // keep their old content.
    for (int32_t i = 0; i < std::min(found, room); ++i) {
        results.at<int32_t>(i / results.cols, i % results.cols) = m_collected[size_t(i)];
    }
    // This can exceed the room in results, so a caller must limit its reading to rows times
    // columns.
    return found;
}

// The member definitions are in this source and not in the header, so an element type used
// elsewhere has to be instantiated here.
template class CvKDTreeTyped<uint8_t, int32_t>;
template class CvKDTreeTyped<uint8_t, int64_t>;
template class CvKDTreeTyped<float, double>;
template class CvKDTreeTyped<double, double>;

CvKDTreeWrap::CvKDTreeWrap(const cv::Mat& data) {
    // Returning here leaves m_tree null, the state that HasTree and both queries test.
    if (data.channels() != 1) return;
    // Byte distances stay exact in 32 bits up to 33,025 dimensions (255² each).
    constexpr int32_t kNarrowByteDims = 2147483647 / (255 * 255);
    switch (data.depth()) {
    case CV_8U:
        // At 33,025 dimensions the largest sum is 2,147,450,625, which fits; one more dimension
        // gives 2,147,515,650, which does not.
        if (data.cols <= kNarrowByteDims) {
            m_tree = std::make_unique<CvKDTreeTyped<uint8_t, int32_t>>(data);
        } else {
            m_tree = std::make_unique<CvKDTreeTyped<uint8_t, int64_t>>(data);
        }
        break;
    case CV_32F: m_tree = std::make_unique<CvKDTreeTyped<float, double>>(data); break;
    case CV_64F: m_tree = std::make_unique<CvKDTreeTyped<double, double>>(data); break;
    default: break;
    }
}

bool CvKDTreeWrap::FindNearest(const cv::Mat& desc, int32_t nbPointsToMatch, int32_t k, int32_t binLimit,
                               cv::Mat& results, cv::Mat& dist) {
    return m_tree && m_tree->FindNearest(desc, nbPointsToMatch, k, binLimit, results, dist);
}

int32_t CvKDTreeWrap::FindInRange(const cv::Mat& lower, const cv::Mat& upper, cv::Mat& results) {
    return m_tree ? m_tree->FindInRange(lower, upper, results) : -1;
}

}  // namespace ZE
