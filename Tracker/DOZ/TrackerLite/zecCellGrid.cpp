/*
 * Sorts pointers to observations into the cells of an image grid and hands them out spread over
 * the image. A fill empties the cells, files the observations at their full-resolution positions
 * and lists the cells that hold something; the getters and selections walk that list, not the
 * whole grid. A point added later lands in its cell at once, but a cell that was empty until then
 * joins the list only at the next fill or selection by level. The grid keeps bare pointers and
 * writes the cell back into the observation, so the observations must stay in place while it is in
 * use.
 */
#include "Tracker/DOZ/TrackerLite/zecCellGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ZE {

// At least one column and one row are kept, so there is a cell to clamp to. Width and height are
// divisors later and must not be zero.
zecCellGrid::zecCellGrid(int32_t width, int32_t height, int32_t columns, int32_t rows, int32_t cellCapacity)
    : m_width(width), m_height(height), m_columns(std::max(columns, 1)), m_rows(std::max(rows, 1)) {
    m_cells.resize(size_t(m_columns * m_rows));
    for (Cell& c : m_cells) {
        c.points.reserve(size_t(cellCapacity));
        c.indices.reserve(size_t(cellCapacity));
    }
    m_listed.reserve(m_cells.size());
    m_cursor.reserve(m_cells.size());
}

// Positions are cut to whole pixels before scaling. With width 640 and 8 columns, x = 639.7 gives
// 639 * 8 / 640 = 7.98, column 7; x = 640 gives 8, which prints the message and becomes 7.
void zecCellGrid::place(double x, double y, int32_t& column, int32_t& row) const {
    column = int32_t(double(int32_t(x)) * m_columns / m_width);
    row = int32_t(double(int32_t(y)) * m_rows / m_height);
    if (column >= m_columns || column < 0) {
        std::printf("pbm with cells : %d \n", column);
        column = column < 0 ? 0 : m_columns - 1;
    }
    if (row >= m_rows || row < 0) {
        std::printf("pbm with cells : %d \n", row);
        row = row < 0 ? 0 : m_rows - 1;
    }
}

void zecCellGrid::CellOf(const pymMatchObservation& observation, int32_t& column, int32_t& row) const {
    // The factor is 2^(level - 1): at level 3, u = 10.7 is cut to 10 and becomes 40 in full
    // resolution. Unlike place, this clamps without a message.
    const double scale = std::ldexp(1.0, int32_t(observation.level) - 1);
    column = std::clamp(int32_t(scale * int32_t(observation.u) * m_columns / m_width), 0, m_columns - 1);
    row = std::clamp(int32_t(scale * int32_t(observation.v) * m_rows / m_height), 0, m_rows - 1);
}

void zecCellGrid::file(pymMatchObservation* observation, int32_t index, double x, double y) {
    int32_t column = 0, row = 0;
    place(x, y, column, row);
    observation->cellColumn = column;
    observation->cellRow = row;
    Cell& c = cell(column, row);
    // Pointer and index are pushed together, because takeFrom reads both vectors at the same k.
    c.points.push_back(observation);
    c.indices.push_back(index);
}

void zecCellGrid::Fill(pymMatchObservation* observations, int32_t count, bool levelOneOnly) {
    // Clearing keeps the reserved capacity, so a refill within it allocates nothing.
    for (Cell& c : m_cells) {
        c.points.clear();
        c.indices.clear();
    }
    // Counts the skipped observations too, so a later AddPoint gets the index that follows the
    // filled array.
    m_total = count;
    double sumX = 0.0, sumY = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double scale = std::ldexp(1.0, int32_t(observations[i].level) - 1);
        // The reference point is the mean of the scaled positions without truncation, unlike the
        // positions used for filing.
        sumX += observations[i].u * scale;
        sumY += observations[i].v * scale;
    }
    m_referenceX = count > 0 ? sumX / count : 0.0;
    m_referenceY = count > 0 ? sumY / count : 0.0;
    for (int32_t i = 0; i < count; ++i) {
        pymMatchObservation& o = observations[i];
        if (levelOneOnly && o.level != 1.0) {
            continue;
        }
        const double scale = std::ldexp(1.0, int32_t(o.level) - 1);
        // The position is truncated at its own level, then scaled.
        file(&o, i, scale * int32_t(o.u), scale * int32_t(o.v));
    }
    listNonEmptyCells();
}

void zecCellGrid::AddPoint(pymMatchObservation* observation) {
    file(observation, m_total, observation->u, observation->v);
    ++m_total;
}

void zecCellGrid::listNonEmptyCells() {
    m_listed.clear();
    for (int32_t i = 0; i < int32_t(m_cells.size()); ++i) {
        if (!m_cells[size_t(i)].points.empty()) {
            m_listed.push_back(i);
        }
    }
}

int32_t zecCellGrid::GetFirstPoints(std::vector<pymMatchObservation*>& out) const {
    out.clear();
    for (int32_t i : m_listed) {
        // Entry 0 exists because only non-empty cells are listed.
        out.push_back(m_cells[size_t(i)].points[0]);
    }
    return int32_t(out.size());
}

int32_t zecCellGrid::GetSecondPoints(std::vector<pymMatchObservation*>& out) const {
    out.clear();
    for (int32_t i : m_listed) {
        if (m_cells[size_t(i)].points.size() > 1) {
            out.push_back(m_cells[size_t(i)].points[1]);
        }
    }
    return int32_t(out.size());
}

void zecCellGrid::SortCellsByScore() {
    for (Cell& c : m_cells) {
        // Insertion: a point moves before the ones strictly weaker than itself.
        for (size_t i = 1; i < c.points.size(); ++i) {
            pymMatchObservation* p = c.points[i];
            size_t j = i;
            // The strict comparison keeps equal responses in their order: for 5, 9, 9 the first 9
            // passes the 5 and the second stops behind the first 9.
            for (; j > 0 && c.points[j - 1]->response < p->response; --j) {
                c.points[j] = c.points[j - 1];
            }
            c.points[j] = p;
        }
    }
}

int32_t zecCellGrid::ListSelectable(std::vector<pymMatchObservation*>& out, int32_t max) const {
    out.clear();
    for (size_t k = 0; int32_t(out.size()) < max; ++k) {
        bool any = false;
        for (int32_t i : m_listed) {
            const Cell& c = m_cells[size_t(i)];
            if (k >= c.points.size()) {
                continue;
            }
            // Set before the selection test, so a layer k whose points are all unselected does not
            // end the search; only running past the end of every listed cell does.
            any = true;
            pymMatchObservation* p = c.points[k];
            if (p->selected != 0 && p->level == 1.0) {
                out.push_back(p);
                if (int32_t(out.size()) == max) {
                    break;
                }
            }
        }
        if (!any) {
            break;
        }
    }
    return int32_t(out.size());
}

bool zecCellGrid::takeFrom(size_t listed, double level, std::vector<int32_t>& out) {
    const Cell& c = m_cells[size_t(m_listed[listed])];
    int32_t& cursor = m_cursor[listed];
    while (cursor < int32_t(c.points.size())) {
        // The cursor also moves past points of other levels, so a point is examined at most once
        // per selection and the passes must come to an end.
        const int32_t k = cursor++;
        if (c.points[size_t(k)]->level == level) {
            out.push_back(c.indices[size_t(k)]);
            return true;
        }
    }
    return false;
}

int32_t zecCellGrid::SelectByLevel(int32_t max, std::vector<int32_t>& out, double level) {
    out.clear();
    if (m_total == 0 || max < 1) {
        return 0;
    }
    const int32_t n = std::min(max, m_total);
    // Listed again here so that cells first filled by AddPoint take part; the cursors are then
    // sized to the new list.
    listNonEmptyCells();
    m_cursor.assign(m_listed.size(), 0);
    const int32_t cells = int32_t(m_listed.size());
    if (cells == 0) {
        return 0;
    }
    // With more cells than points wanted, a pass strides over the list: 100 cells and n = 10 give
    // step 11 and 9 cells per pass, first 0, 11, ... 88, then 1, 12, and so on. With 15 cells and
    // n = 10 the quotient is 1, so every cell is visited in turn.
    const int32_t step = cells / n > 1 ? cells / n + 1 : 1;
    const int32_t perPass = std::max(cells / step, 1);
    for (int32_t pass = 0;; ++pass) {
        const int32_t offset = step > 1 ? pass % step : 0;
        bool took = false;
        for (int32_t k = 0; k < (step > 1 ? perPass : cells); ++k) {
            const int32_t listed = offset + k * step;
            if (listed >= cells) {
                break;
            }
            if (takeFrom(size_t(listed), level, out)) {
                took = true;
                if (int32_t(out.size()) == n) {
                    return n;
                }
            }
        }
        if (!took) {
            return int32_t(out.size());
        }
    }
}

}  // namespace ZE
