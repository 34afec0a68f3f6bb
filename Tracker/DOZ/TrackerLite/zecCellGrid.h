#pragma once
// A grid of equal cells over one image, holding pointers to observations owned
// elsewhere (with each one's index in the array it came from), so that points
// can be taken spread over the image.

#include <cstdint>
#include <vector>

#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"

namespace ZE {

class zecCellGrid {
public:
    zecCellGrid(int32_t width, int32_t height, int32_t columns, int32_t rows, int32_t cellCapacity);

    // Rebuilds the grid from `count` contiguous observations, each filed at its
    // full-resolution position; with `levelOneOnly` only level-1 points are
    // filed (all of them count for the reference point).
    void Fill(pymMatchObservation* observations, int32_t count, bool levelOneOnly);
    // Files one more observation at its (u, v), unscaled; the list of non-empty
    // cells is left as it is.
    void AddPoint(pymMatchObservation* observation);

    int32_t GetCount(int32_t column, int32_t row) const { return int32_t(cell(column, row).points.size()); }
    pymMatchObservation* GetPoint(int32_t column, int32_t row, int32_t k) const {
        return cell(column, row).points[size_t(k)];
    }
    // The first (second) point of every non-empty cell (with two or more), in
    // list order; returns how many.
    int32_t GetFirstPoints(std::vector<pymMatchObservation*>& out) const;
    int32_t GetSecondPoints(std::vector<pymMatchObservation*>& out) const;
    // Every cell's points by detector response, highest first, ties in order.
    void SortCellsByScore();
    // Round-robin over the non-empty cells: selected level-1 points, at most max.
    int32_t ListSelectable(std::vector<pymMatchObservation*>& out, int32_t max) const;
    // Indices of at most min(max, total) points of that level, spread over the cells.
    int32_t SelectByLevel(int32_t max, std::vector<int32_t>& out, double level);

    // The cell an observation falls into by the fill's rule, kept inside the grid.
    void CellOf(const pymMatchObservation& observation, int32_t& column, int32_t& row) const;

    int32_t GetColumns() const { return m_columns; }
    int32_t GetRows() const { return m_rows; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetTotalCount() const { return m_total; }
    int32_t GetNonEmptyCellCount() const { return int32_t(m_listed.size()); }
    double GetReferenceX() const { return m_referenceX; }
    double GetReferenceY() const { return m_referenceY; }

private:
    struct Cell {
        std::vector<pymMatchObservation*> points;
        std::vector<int32_t> indices;
    };

    const Cell& cell(int32_t column, int32_t row) const { return m_cells[size_t(column * m_rows + row)]; }
    Cell& cell(int32_t column, int32_t row) { return m_cells[size_t(column * m_rows + row)]; }
    // The cell of a position, kept inside the grid (with a message when outside).
    void place(double x, double y, int32_t& column, int32_t& row) const;
    void file(pymMatchObservation* observation, int32_t index, double x, double y);
    void listNonEmptyCells();
    // Takes from the listed cell the first point at `level` from its cursor on.
    bool takeFrom(size_t listed, double level, std::vector<int32_t>& out);

    double m_referenceX = 0.0, m_referenceY = 0.0;
    int32_t m_width, m_height;
    int32_t m_columns, m_rows;
    std::vector<Cell> m_cells;  // column-major
    std::vector<int32_t> m_listed;  // non-empty cells, columns outer
    std::vector<int32_t> m_cursor;  // per listed cell
    int32_t m_total = 0;
};

}  // namespace ZE
