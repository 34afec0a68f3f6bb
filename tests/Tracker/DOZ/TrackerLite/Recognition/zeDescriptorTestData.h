#pragma once
// Descriptor rows for the index tests and benchmarks: rows scattered around
// 200 centres, as the recogniser's signatures gather around their model
// points, and queries made from data rows with a little noise.

#include <cstdint>

#include <opencv2/core.hpp>

namespace ZE {
namespace test {

// Rows of the given element type around 200 centres.
inline cv::Mat clusteredRows(int rows, int dims, int depth, uint64_t seed, double spread = 12.0) {
    cv::RNG rng(seed);
    cv::Mat centres(200, dims, CV_64F);
    rng.fill(centres, cv::RNG::UNIFORM, 20.0, 235.0);
    cv::Mat values(rows, dims, CV_64F);
    for (int i = 0; i < rows; ++i) {
        const int c = rng.uniform(0, centres.rows);
        for (int j = 0; j < dims; ++j) values.at<double>(i, j) = centres.at<double>(c, j) + rng.gaussian(spread);
    }
    cv::Mat out;
    values.convertTo(out, depth);  // bytes: rounded and saturated
    return out;
}

// Queries: data rows with a little noise, of the data's type.
inline cv::Mat queriesNear(const cv::Mat& data, int count, uint64_t seed, double noise = 4.0) {
    cv::RNG rng(seed);
    cv::Mat values(count, data.cols, CV_64F);
    for (int i = 0; i < count; ++i) {
        data.row(rng.uniform(0, data.rows)).convertTo(values.row(i), CV_64F);
        for (int j = 0; j < data.cols; ++j) values.at<double>(i, j) += rng.gaussian(noise);
    }
    cv::Mat out;
    values.convertTo(out, data.depth());
    return out;
}

}  // namespace test
}  // namespace ZE
