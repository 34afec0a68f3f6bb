#pragma once
// Descriptor index of the light tracker's keypoint recognition: a kd-tree over
// the rows of a descriptor matrix (8-bit, float or double), searched best bin
// first for the approximate k nearest rows, and asked for the rows in a box.
//
// Distances are sums of squared differences of integer values without a square
// root: float and double values are truncated toward zero (and held within the
// 32-bit range) before they enter a distance, a mean or a variance.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>

namespace ZE {

class CvFeatureTree {
public:
    virtual ~CvFeatureTree() = default;

    // For each of the first nbPointsToMatch rows of desc, the k nearest rows
    // found in at most binLimit bins: their row indices in results (CV_32SC1,
    // at least nbPointsToMatch rows, k columns) and distances in dist (CV_64FC1,
    // same shape), farthest found first; unused columns hold -1 and 0.0. Bad
    // shapes are printed on the console and refused (false, nothing written).
    virtual bool FindNearest(const cv::Mat& desc, int32_t nbPointsToMatch, int32_t k, int32_t binLimit,
                             cv::Mat& results, cv::Mat& dist) = 0;
    // Rows inside the box [lower, upper] (inclusive, one bound per dimension):
    // the first ones go into results (CV_32SC1), the count of all is returned.
    virtual int32_t FindInRange(const cv::Mat& lower, const cv::Mat& upper, cv::Mat& results);
};

// The kd-tree over one element type; T is uint8_t, float or double, Distance
// the exact accumulator of its distances. Each inner node splits its rows in
// the dimension of highest variance at the median: the rows equal to it go
// below with it, unless no row lies above it, when the split falls under its
// run of equal values. Rows that all share the value make one bin.
template <typename T, typename Distance>
class CvKDTreeTyped : public CvFeatureTree {
public:
    struct Node {
        int32_t dim;    // -1 for a leaf entry
        int32_t point;  // row index of a leaf entry
        int32_t left;   // lower branch, -1 for none
        int32_t right;  // upper branch; in a leaf entry the next entry of its bin
        T boundary;     // a value at most the boundary goes to the lower branch
    };

    explicit CvKDTreeTyped(const cv::Mat& data);

    bool FindNearest(const cv::Mat& desc, int32_t nbPointsToMatch, int32_t k, int32_t binLimit, cv::Mat& results,
                     cv::Mat& dist) override;
    // Bounds with fewer values than dimensions, or results not CV_32SC1: -1.
    int32_t FindInRange(const cv::Mat& lower, const cv::Mat& upper, cv::Mat& results) override;

    int32_t root() const { return m_root; }
    const std::vector<Node>& nodes() const { return m_nodes; }

private:
    struct Candidate {
        int32_t row;
        Distance distance;
    };
    struct Branch {
        int32_t node;
        Distance bound;
    };
    // Sums and variances of the build: exact integers.
    using Sum = std::conditional_t<std::is_integral_v<T>, int64_t, double>;

    const T* row(int32_t i) const { return m_data.ptr<T>(i); }
    int32_t build(std::vector<int32_t>& rows);
    int32_t splitDimension(const int32_t* first, const int32_t* last, std::vector<Sum>& sums,
                           std::vector<Sum>& squares) const;
    void searchOne(const T* query, int32_t k, int32_t binLimit);
    Distance distance(const T* a, const T* b) const;

    cv::Mat m_data;
    int32_t m_dims;
    int32_t m_root = -1;
    std::vector<Node> m_nodes;
    // Per-query scratch, reused by every search.
    std::vector<Candidate> m_candidates;
    std::vector<Branch> m_branches;
    std::vector<int32_t> m_visits;
    std::vector<int32_t> m_collected;
    cv::Mat m_converted;
};

class CvKDTreeWrap : public CvFeatureTree {
public:
    // Builds the tree over every row of a one-channel 8-bit, float or double
    // matrix; the rows are shared, not copied. Any other type builds no tree.
    explicit CvKDTreeWrap(const cv::Mat& data);

    // Without a tree nothing is written (false) and the box query gives -1.
    bool FindNearest(const cv::Mat& desc, int32_t nbPointsToMatch, int32_t k, int32_t binLimit, cv::Mat& results,
                     cv::Mat& dist) override;
    int32_t FindInRange(const cv::Mat& lower, const cv::Mat& upper, cv::Mat& results) override;

    bool HasTree() const { return m_tree != nullptr; }

private:
    std::unique_ptr<CvFeatureTree> m_tree;
};

}  // namespace ZE
