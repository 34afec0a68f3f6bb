// The kd-tree index checked against brute-force searches (OpenCV's BFMatcher
// and plain loops over the integer metric), FLANN's k-means index, and a
// brute-force box filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>

#include "Tracker/DOZ/TrackerLite/Recognition/pymKdTree.h"
#include "zeDescriptorTestData.h"

namespace ZE {
namespace {

using test::clusteredRows;
using test::queriesNear;

// The values as they enter a distance: truncated toward zero.
cv::Mat integerValues(const cv::Mat& m) {
    // The conversion writes into a new matrix, so the caller's data stays as it was. A double
    // holds byte and float values exactly, which leaves the truncation below as the only change.
    cv::Mat d;
    m.convertTo(d, CV_64F);
    // The typed view shares its pixels with d because the element type already matches, so the
    // writes reach d. For example, 2.9 becomes 2 and -0.7 becomes zero.
    for (double& v : cv::Mat_<double>(d)) v = std::trunc(v);
    return d;
}

// Gives the squared distance, without a root, between one row of each matrix. Both must be CV_64F,
// as integerValues returns them, because at<double> does not convert.
double plainDistance(const cv::Mat& a, int ra, const cv::Mat& b, int rb) {
    double sum = 0;
    for (int j = 0; j < a.cols; ++j) {
        const double d = a.at<double>(ra, j) - b.at<double>(rb, j);
        sum += d * d;
    }
    return sum;
}

// OpenCV's brute-force matcher on the truncated integer values.
std::vector<std::vector<cv::DMatch>> bruteForceMatches(const cv::Mat& data, const cv::Mat& queries, int k) {
    // Going through float lets one matcher call serve byte, float and double data. For 24 byte
    // columns the largest possible sum is 24 * 255 * 255 = 1,560,600, below 2^24, so float still
    // holds such a distance exactly and the tests can compare with ==.
    cv::Mat dataF, queriesF;
    integerValues(data).convertTo(dataF, CV_32F);
    integerValues(queries).convertTo(queriesF, CV_32F);
    std::vector<std::vector<cv::DMatch>> matches;
    cv::BFMatcher(cv::NORM_L2SQR).knnMatch(queriesF, dataF, matches, k);
    return matches;
}

// Keeps just the squared distance of the best match for each query. The data needs at least one
// row, since match[0] is read without a check.
std::vector<float> bruteForceNearest(const cv::Mat& data, const cv::Mat& queries) {
    std::vector<float> nearest;
    for (const auto& match : bruteForceMatches(data, queries, 1)) nearest.push_back(match[0].distance);
    return nearest;
}

// What one query batch returned: a row per query and a column per neighbour, with row indexes in
// results and squared distances in dist.
struct Search {
    cv::Mat results, dist;
};

Search findNearest(CvFeatureTree& tree, const cv::Mat& queries, int k, int bins) {
    // The fill value -7 is neither a row index, a squared distance nor the -1 of an unfilled
    // column, so a cell the search failed to write shows up in the checks. The tree asks for
    // exactly k columns and for these two element types.
    Search s{cv::Mat(queries.rows, k, CV_32SC1, cv::Scalar(-7)), cv::Mat(queries.rows, k, CV_64FC1, cv::Scalar(-7))};
    // A fatal ASSERT needs a function returning void, so a refusal is recorded here and the caller
    // goes on with matrices still full of -7.
    EXPECT_TRUE(tree.FindNearest(queries, queries.rows, k, bins, s.results, s.dist));
    return s;
}

// The parameter is the OpenCV depth of the data and queries.
class KdTreeExact : public ::testing::TestWithParam<int> {};

// Each bin holds at least one row, so there can't be more bins than rows. A limit equal to the row
// count therefore never cuts the search short, and its answer has to be exact.
TEST_P(KdTreeExact, BinLimitOfTheRowCountGivesTheBruteForceNeighbours) {
    const int depth = GetParam();
    const cv::Mat data = clusteredRows(3000, 24, depth, 11);
    const cv::Mat queries = queriesNear(data, 1000, 12);
    CvKDTreeWrap tree(data);
    const int k = 4;
    const Search s = findNearest(tree, queries, k, data.rows);

    const std::vector<std::vector<cv::DMatch>> reference = bruteForceMatches(data, queries, k);

    const cv::Mat dataI = integerValues(data), queriesI = integerValues(queries);
    for (int q = 0; q < queries.rows; ++q) {
        std::vector<double> found;
        for (int j = 0; j < k; ++j) {
            const int row = s.results.at<int>(q, j);
            ASSERT_GE(row, 0);
            ASSERT_LT(row, data.rows);
            // The distance is computed again from the returned row, which ties the index to its
            // distance. Indexes are not compared with the reference, because equally distant rows
            // may be chosen differently.
            ASSERT_EQ(s.dist.at<double>(q, j), plainDistance(queriesI, q, dataI, row)) << "query " << q;
            found.push_back(s.dist.at<double>(q, j));
        }
        // Farthest found first; the rest in heap order.
        EXPECT_EQ(found[0], *std::max_element(found.begin(), found.end()));
        // The matcher lists its matches by rising distance while the tree does not, so both need
        // the same order before they are compared column by column.
        std::sort(found.begin(), found.end());
        for (int j = 0; j < k; ++j) EXPECT_EQ(found[size_t(j)], reference[size_t(q)][size_t(j)].distance) << q;
    }
}

// Here the bin limit does cut the search short, so the result is approximate and the test asks for
// a hit rate instead of equality on each query.
TEST_P(KdTreeExact, LimitOf250BinsFindsTheNearestRowForNineQueriesInTen) {
    const int depth = GetParam();
    const cv::Mat data = clusteredRows(20000, 32, depth, 21, 20.0);
    const cv::Mat queries = queriesNear(data, 1000, 22, 20.0);
    CvKDTreeWrap tree(data);
    const std::vector<float> exact = bruteForceNearest(data, queries);
    auto hitsWithin = [&](int bins) {
        const Search approx = findNearest(tree, queries, 1, bins);
        int hits = 0;
        // A hit is an equal distance, not an equal index, so another row at the same distance
        // counts too. The comparison adds 0 or 1.
        for (int q = 0; q < queries.rows; ++q) hits += approx.dist.at<double>(q, 0) == exact[size_t(q)];
        return hits;
    };
    const int hits = hitsWithin(250);
    EXPECT_GE(hits, 900);
    // With 1000 queries, dividing by 10 gives percent: 900 hits are recorded as 90.
    RecordProperty("recall_percent", hits / 10.0);
    // These queries are hard enough for the limit to matter: one bin finds few.
    EXPECT_LT(hitsWithin(1), 400);
}

INSTANTIATE_TEST_SUITE_P(ElementTypes, KdTreeExact, ::testing::Values(CV_8U, CV_32F, CV_64F),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Names the test variants by element type. gtest accepts only
                             // letters, digits and underscores here.
                             return std::string(info.param == CV_8U ? "Bytes" : info.param == CV_32F ? "Floats"
                                                                                                      : "Doubles");
                         });

// Both indexes are approximate, so neither serves as the truth; the test only asks that they agree
// on 900 of 1000 queries.
TEST(KdTree, AgreesWithFlannKMeansIndexOnNineTopResultsInTen) {
    const cv::Mat data = clusteredRows(10000, 32, CV_8U, 31, 20.0);
    const cv::Mat queries = queriesNear(data, 1000, 32, 20.0);
    CvKDTreeWrap tree(data);
    const Search ours = findNearest(tree, queries, 1, 250);

    cv::Mat dataF, queriesF;
    data.convertTo(dataF, CV_32F);
    queries.convertTo(queriesF, CV_32F);
    // A k-means tree with branching 32, at most 11 iterations, random starting centres and a
    // cluster boundary index of 0.2.
    cv::flann::Index kmeans(dataF, cv::flann::KMeansIndexParams(32, 11, cvflann::FLANN_CENTERS_RANDOM, 0.2f));
    cv::Mat indices, dists;
    kmeans.knnSearch(queriesF, indices, dists, 1, cv::flann::SearchParams(250));

    int agree = 0;
    // FLANN's L2 distance is squared as well, so the values compare directly. The rows are bytes,
    // so truncation to integers changes nothing on the tree's side.
    for (int q = 0; q < queries.rows; ++q) agree += ours.dist.at<double>(q, 0) == double(dists.at<float>(q, 0));
    EXPECT_GE(agree, 900);
    RecordProperty("agreement_percent", agree / 10.0);
}

// The sizes of the tree's bins (chains of leaf entries).
std::vector<int> binSizes(const CvKDTreeTyped<uint8_t, int32_t>& tree) {
    // A node with dim -1 is a leaf entry, and its right field links to the next entry of the same
    // bin, with -1 at the end. The first pass marks entries that another entry links to; the
    // second starts at the unmarked ones, the chain heads, and counts. For a chain 4, 7, 9,
    // entries 7 and 9 are marked and only 4 starts a count, giving 3.
    const auto& nodes = tree.nodes();
    std::vector<char> linked(nodes.size(), 0);
    for (const auto& node : nodes) {
        // Only the links of leaf entries count. If a splitting node's right field were marked too,
        // the head of a bin below it could look linked and that bin would be missed.
        if (node.dim == -1 && node.right != -1) linked[size_t(node.right)] = 1;
    }
    std::vector<int> sizes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].dim != -1 || linked[i]) continue;
        int size = 0;
        for (int e = int(i); e != -1; e = nodes[size_t(e)].right) ++size;
        sizes.push_back(size);
    }
    return sizes;
}

// No dimension can separate equal rows, so the tree consists of 50 leaf entries in one chain and
// has no splitting node.
TEST(KdTree, IdenticalRowsFormOneBinSearchedOnce) {
    const cv::Mat data(50, 3, CV_8U, cv::Scalar(9));
    CvKDTreeTyped<uint8_t, int32_t> tree(data);
    ASSERT_EQ(tree.nodes().size(), 50u);
    EXPECT_EQ(binSizes(tree), std::vector<int>{50});
    std::vector<int> chain;
    // With no split above it, the root is itself the first entry of the chain.
    for (int n = tree.root(); n != -1; n = tree.nodes()[size_t(n)].right) {
        EXPECT_EQ(tree.nodes()[size_t(n)].dim, -1);
        chain.push_back(tree.nodes()[size_t(n)].point);
    }
    EXPECT_EQ(chain.size(), 50u);
    // Sorted, the chain must read 0 to 49, which shows that no row is lost or entered twice.
    std::sort(chain.begin(), chain.end());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(chain[size_t(i)], i);

    const cv::Mat query(1, 3, CV_8U, cv::Scalar(10));
    // One bin is enough for all five neighbours, since a bin is searched to the end of its chain.
    // Every row lies at 3 * (10 - 9)^2 = 3.
    const Search s = findNearest(tree, query, 5, 1);
    for (int j = 0; j < 5; ++j) {
        EXPECT_GE(s.results.at<int>(0, j), 0);
        EXPECT_EQ(s.dist.at<double>(0, j), 3.0);
    }
}

TEST(KdTree, RowsMostlyAtOneValueStillSplitIntoBinsOfOneRow) {
    // Like signatures, whose classes mostly sit at the floor byte 255: the
    // upper half of every dimension holds one value.
    cv::RNG rng(81);
    cv::Mat data(3000, 40, CV_8U);
    // The integer range leaves out 255, so other values run from 0 to 254. Two rows agree in one
    // dimension with a chance of about 0.7 * 0.7 = 0.49; over 40 dimensions equal rows, which
    // would have to share a bin, are practically ruled out.
    for (auto it = data.begin<uint8_t>(); it != data.end<uint8_t>(); ++it) {
        *it = rng.uniform(0.0, 1.0) < 0.7 ? 255 : uint8_t(rng.uniform(0, 255));
    }
    CvKDTreeTyped<uint8_t, int32_t> tree(data);
    const std::vector<int> sizes = binSizes(tree);
    // Values equal to a boundary go to the lower branch, so a boundary at 255 would send every row
    // the same way and separate nothing. One bin per row shows that the tree splits below that
    // value.
    EXPECT_EQ(sizes.size(), 3000u);
    EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 1);
}

TEST(KdTree, SearchLimitsAndUnfilledColumns) {
    // 1-D rows 1, 2, 3: the root splits at 2, its lower branch at 1, giving
    // one bin per row.
    const cv::Mat data = (cv::Mat_<uint8_t>(3, 1) << 1, 2, 3);
    CvKDTreeWrap tree(data);
    const cv::Mat query = (cv::Mat_<uint8_t>(1, 1) << 2);

    // A limit of zero bins is accepted and finds nothing. An unfilled column has index -1 but
    // distance 0, the same distance as a perfect match, so callers must test the index.
    const Search none = findNearest(tree, query, 2, 0);
    EXPECT_EQ(none.results.at<int>(0, 0), -1);
    EXPECT_EQ(none.results.at<int>(0, 1), -1);
    EXPECT_EQ(none.dist.at<double>(0, 0), 0.0);
    EXPECT_EQ(none.dist.at<double>(0, 1), 0.0);

    // A value equal to the boundary goes to the lower branch: the first bin
    // holds row 1, not row 2.
    const Search one = findNearest(tree, query, 3, 1);
    // The query 2 goes down at the root (2 <= 2), then up at the boundary 1 (2 > 1), and reaches
    // the bin of row 1, whose value is 2.
    EXPECT_EQ(one.results.at<int>(0, 0), 1);
    EXPECT_EQ(one.dist.at<double>(0, 0), 0.0);
    EXPECT_EQ(one.results.at<int>(0, 1), -1);
    EXPECT_EQ(one.results.at<int>(0, 2), -1);

    // The second bin is the one of the smaller bound (row 2, bound 0, before
    // row 0, bound 1); the farther found row comes first.
    const Search both = findNearest(tree, query, 3, 2);
    // Row 2 holds 3, at distance (3 - 2)^2 = 1, and precedes row 1 at distance 0. The third column
    // stays unfilled because only two bins were searched.
    EXPECT_EQ(both.results.at<int>(0, 0), 2);
    EXPECT_EQ(both.dist.at<double>(0, 0), 1.0);
    EXPECT_EQ(both.results.at<int>(0, 1), 1);
    EXPECT_EQ(both.dist.at<double>(0, 1), 0.0);
    EXPECT_EQ(both.results.at<int>(0, 2), -1);
    EXPECT_EQ(both.dist.at<double>(0, 2), 0.0);

    // Only the first nbPointsToMatch rows are searched and written.
    const cv::Mat two = (cv::Mat_<uint8_t>(2, 1) << 3, 1);
    cv::Mat results(2, 1, CV_32SC1, cv::Scalar(-7)), dist(2, 1, CV_64FC1, cv::Scalar(-7));
    // Two queries are passed but a count of 1, so row 1 of both outputs must keep its -7.
    ASSERT_TRUE(tree.FindNearest(two, 1, 1, 10, results, dist));
    EXPECT_EQ(results.at<int>(0, 0), 2);
    EXPECT_EQ(results.at<int>(1, 0), -7);
    EXPECT_EQ(dist.at<double>(1, 0), -7.0);
}

TEST(KdTree, FloatValuesAreTruncatedAndHeldWithinTheIntegerRange) {
    // Rows 0 and 1 both truncate to 0, and 5.0e9 lies above the largest 32-bit integer,
    // 2,147,483,647.
    const cv::Mat data = (cv::Mat_<float>(3, 1) << 0.2f, -0.7f, 5.0e9f);
    CvKDTreeWrap tree(data);
    const cv::Mat queries = (cv::Mat_<float>(3, 1) << 0.9f, 4.0e9f, std::nanf(""));
    const Search s = findNearest(tree, queries, 1, 10);
    // 0.9 and 0.2 both enter as 0 (the first of equal distances is kept).
    EXPECT_EQ(s.dist.at<double>(0, 0), 0.0);
    // Rows 0 and 1 tie at distance 0, so the test only rules out row 2.
    EXPECT_NE(s.results.at<int>(0, 0), 2);
    // Values beyond the 32-bit range are held at its end.
    EXPECT_EQ(s.results.at<int>(1, 0), 2);
    EXPECT_EQ(s.dist.at<double>(1, 0), 0.0);
    // A NaN enters as 0.
    EXPECT_EQ(s.dist.at<double>(2, 0), 0.0);
}

TEST(KdTree, QueriesOfAnotherTypeAreConvertedToTheDataType) {
    const cv::Mat data = clusteredRows(500, 8, CV_8U, 41);
    const cv::Mat queries = clusteredRows(50, 8, CV_32F, 42);
    cv::Mat queryBytes;
    // OpenCV's conversion to bytes rounds and saturates: 2.7 becomes 3 and 300 becomes 255. The
    // tree must treat float queries the same way when its data are bytes, not truncate them.
    queries.convertTo(queryBytes, CV_8U);
    CvKDTreeWrap tree(data);
    const Search fromFloats = findNearest(tree, queries, 2, data.rows);
    const Search fromBytes = findNearest(tree, queryBytes, 2, data.rows);
    // The infinity norm is the largest absolute difference, so zero means that every cell agrees,
    // column order included.
    EXPECT_EQ(cv::norm(fromFloats.results, fromBytes.results, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(fromFloats.dist, fromBytes.dist, cv::NORM_INF), 0.0);
}

TEST(KdTree, BadShapesArePrintedAndRefused) {
    const cv::Mat data = clusteredRows(100, 4, CV_8U, 51);
    CvKDTreeWrap tree(data);
    // Each case breaks one rule and names the exact line expected on stdout. The results matrix
    // with three columns for k = 2 shows that the column count must equal k, whatever the message
    // says.
    struct Case {
        const char* message;
        cv::Mat desc;
        int count, k;
        cv::Mat results, dist;
    };
    const cv::Mat desc(10, 4, CV_8U, cv::Scalar(1));
    const cv::Mat goodResults(10, 2, CV_32SC1, cv::Scalar(-7)), goodDist(10, 2, CV_64FC1, cv::Scalar(-7));
    const Case cases[] = {
        {"desc columns be equal feature dimensions", cv::Mat(10, 5, CV_8U, cv::Scalar(1)), 10, 2, goodResults,
         goodDist},
        {"desc columns be equal feature dimensions", cv::Mat(10, 4, CV_8UC2, cv::Scalar(1)), 10, 2, goodResults,
         goodDist},
        {"results must be >= nbPointsToMatch ", desc, 10, 2, cv::Mat(9, 2, CV_32SC1, cv::Scalar(-7)), goodDist},
        {"results must be >= nbPointsToMatch ", desc, 10, 2, cv::Mat(10, 3, CV_32SC1, cv::Scalar(-7)), goodDist},
        {"dist must be >= nbPointsToMatch ", desc, 10, 2, goodResults, cv::Mat(10, 1, CV_64FC1, cv::Scalar(-7))},
        {"results must be CV_32SC1", desc, 10, 2, cv::Mat(10, 2, CV_32FC1, cv::Scalar(-7)), goodDist},
        {"dist must be CV_64FC1", desc, 10, 2, goodResults, cv::Mat(10, 2, CV_32FC1, cv::Scalar(-7))},
        {"desc must be >= nbPointsToMatch ", desc.rowRange(0, 5), 10, 2, goodResults, goodDist},
    };
    for (const Case& c : cases) {
        // Several cases share the pixels of goodResults and goodDist, so each call works on
        // clones. The originals remain as the reference for the check that a refused call writes
        // nothing.
        cv::Mat results = c.results.clone(), dist = c.dist.clone();
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(tree.FindNearest(c.desc, c.count, c.k, 10, results, dist)) << c.message;
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, std::string(c.message) + "\n");
        EXPECT_EQ(cv::norm(results, c.results, cv::NORM_INF), 0.0) << c.message;
        EXPECT_EQ(cv::norm(dist, c.dist, cv::NORM_INF), 0.0) << c.message;
    }
    cv::Mat none;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(tree.FindNearest(desc, 10, 0, 10, none, none));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Only the last 15 characters, the length of this message with its line end, are compared, so
    // other output may come before it.
    EXPECT_EQ(printed.substr(printed.size() - 15), "k must be >= 1\n");
}

TEST(KdTree, OtherElementTypesBuildNoTree) {
    // 16-bit and 32-bit integers and three-channel bytes are not supported. The object can still
    // be built, but each query on it is refused and leaves its output alone.
    for (const int type : {CV_16SC1, CV_32SC1, CV_8UC3}) {
        const cv::Mat data(20, 4, type, cv::Scalar::all(3));
        CvKDTreeWrap tree(data);
        EXPECT_FALSE(tree.HasTree());
        cv::Mat results(1, 1, CV_32SC1, cv::Scalar(-7)), dist(1, 1, CV_64FC1, cv::Scalar(-7));
        EXPECT_FALSE(tree.FindNearest(data.rowRange(0, 1), 1, 1, 10, results, dist));
        EXPECT_EQ(results.at<int>(0, 0), -7);
        // A refused box query returns -1, which differs from 0, the count of a valid box without
        // rows.
        EXPECT_EQ(tree.FindInRange(cv::Mat(1, 4, CV_32F), cv::Mat(1, 4, CV_32F), results), -1);
    }
    // Zero rows of a supported type are different from an unsupported type: the search succeeds
    // and marks its columns unfilled.
    CvKDTreeWrap empty{cv::Mat(0, 4, CV_8U)};
    cv::Mat query(1, 4, CV_8U, cv::Scalar(0)), results(1, 2, CV_32SC1), dist(1, 2, CV_64FC1);
    ASSERT_TRUE(empty.FindNearest(query, 1, 2, 10, results, dist));
    EXPECT_EQ(results.at<int>(0, 0), -1);
    EXPECT_EQ(results.at<int>(0, 1), -1);
}

class KdTreeBox : public ::testing::TestWithParam<int> {};

TEST_P(KdTreeBox, FindsExactlyTheRowsOfABruteForceFilter) {
    const int depth = GetParam();
    const cv::Mat data = clusteredRows(2000, 3, depth, 61, 30.0);
    // The filter compares the values as stored, without the truncation that distances use.
    cv::Mat data64;
    data.convertTo(data64, CV_64F);
    CvKDTreeWrap tree(data);
    cv::RNG rng(62);
    for (int box = 0; box < 60; ++box) {
        cv::Mat lower(1, 3, CV_64F), upper(1, 3, CV_64F);
        for (int j = 0; j < 3; ++j) {
            const double a = rng.uniform(0.0, 255.0), b = a + rng.uniform(0.0, 120.0);
            lower.at<double>(0, j) = std::floor(a);
            // An upper bound can reach 374, beyond what a byte holds. In every fifth box both
            // bounds are equal, so a row matches only if the bounds are inclusive.
            upper.at<double>(0, j) = box % 5 == 0 ? std::floor(a) : std::floor(b);  // some boxes flat
        }
        std::vector<int> expected;
        for (int i = 0; i < data.rows; ++i) {
            bool inside = true;
            for (int j = 0; j < 3; ++j) {
                const double v = data64.at<double>(i, j);
                inside = inside && lower.at<double>(0, j) <= v && v <= upper.at<double>(0, j);
            }
            if (inside) expected.push_back(i);
        }
        cv::Mat results(1, data.rows, CV_32SC1, cv::Scalar(-7));
        // Bounds of another type and shape: a column of doubles.
        const int found = tree.FindInRange(lower.t(), upper.t(), results);
        ASSERT_EQ(found, int(expected.size())) << "box " << box;
        std::vector<int> got(results.ptr<int>(0), results.ptr<int>(0) + found);
        // The tree reports rows in its own order, while the loop above collected the expected ones
        // in rising order.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << "box " << box;
        EXPECT_TRUE(std::all_of(results.ptr<int>(0) + found, results.ptr<int>(0) + data.rows,
                                [](int v) { return v == -7; }));
    }
}

INSTANTIATE_TEST_SUITE_P(ElementTypes, KdTreeBox, ::testing::Values(CV_8U, CV_32F, CV_64F));

TEST(KdTree, BoxQueryCountsEveryRowButWritesOnlyWhatFits) {
    const cv::Mat data = clusteredRows(300, 2, CV_8U, 71);
    CvKDTreeWrap tree(data);
    const cv::Mat lower(1, 2, CV_8U, cv::Scalar(0)), upper(1, 2, CV_8U, cv::Scalar(255));
    cv::Mat results(2, 3, CV_32SC1, cv::Scalar(-7));
    // The return value counts all matching rows, here 300, though results has only 2 * 3 = 6
    // cells. Callers must limit their reading to the matrix size.
    EXPECT_EQ(tree.FindInRange(lower, upper, results), 300);
    std::vector<int> written(results.begin<int>(), results.end<int>());
    EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](int v) { return v >= 0 && v < 300; }));
    // Sorting brings equal values together, so unique finds any row that was written twice.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(std::unique(written.begin(), written.end()), written.end());

    // Too few bound values, or results of another type, are refused.
    EXPECT_EQ(tree.FindInRange(cv::Mat(1, 1, CV_8U, cv::Scalar(0)), upper, results), -1);
    cv::Mat floats(2, 3, CV_32FC1, cv::Scalar(-7));
    EXPECT_EQ(tree.FindInRange(lower, upper, floats), -1);
    EXPECT_EQ(cv::countNonZero(floats != -7), 0);
}

}  // namespace
}  // namespace ZE
