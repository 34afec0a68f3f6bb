/*
 * Splits the picture into grid cells and zeroes one counter per cell; with 3 cells per side and a
 * width of 640, the columns start at 0, 213 and 426, each 213 wide.
 */
#include "Tracker/DOZ/TrackerLite/pymItfFeatureDetector.h"

#include <algorithm>

namespace ZE {

void pymItfFeatureDetector::SetGrid(int32_t width, int32_t height, int32_t cellsPerSide) {
    const int32_t n = std::clamp(cellsPerSide, 1, 4);
    m_cellsPerSide = n;
    m_cellCounts.assign(size_t(n * n), 0);
    m_cells.assign(size_t(n * n), cv::Rect());
    if (n == 1) {
        m_cells[0] = cv::Rect(0, 0, width, height);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            m_cells[size_t(i * n + j)] = cv::Rect(i * width / n, j * height / n, width / n, height / n);
        }
    }
}

}  // namespace ZE
