/*
 * Basic operations on matrices held as tables of separately allocated rows. Nothing records the
 * dimensions, so the caller must pass the same ones from allocation to release. The inverse works
 * in place and needs only two index lists besides the matrix.
 */
#include "Coeur/Geometry/zeDenseMatrix.h"

#include <cmath>
#include <vector>

namespace ZE {

double** allocateDenseMatrix(int columns, int rows) {
    double** matrix = new double*[rows];
    for (int i = 0; i < rows; ++i) matrix[i] = new double[columns];
    return matrix;
}

// Needs the row count given at allocation: a smaller one leaks rows, a larger one reads past the
// table.
void freeDenseMatrix(double** matrix, int rows) {
    for (int i = 0; i < rows; ++i) delete[] matrix[i];
    delete[] matrix;
}

void transposeDenseMatrix(double* const* source, double** destination, int sourceRows, int sourceColumns) {
    for (int i = 0; i < sourceColumns; ++i)
        for (int j = 0; j < sourceRows; ++j) destination[i][j] = source[j][i];
}

// Cells of p are written while later sums still read a and b, which is why p must be separate.
void multiplyDenseMatrix(double* const* a, double* const* b, double** p, int rows, int inner, int columns) {
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            double sum = 0.0;
            for (int k = 0; k < inner; ++k) sum += a[j][k] * b[k][i];
            p[j][i] = sum;
        }
}

double invertDenseMatrix(double** a, int n) {
    std::vector<int> pivotRow(n), pivotColumn(n);
    double d = 1.0;
    for (int k = 0; k < n; ++k) {
        pivotRow[k] = pivotColumn[k] = k;
        // Takes the largest magnitude in the part not yet used; on a tie the first one found
        // stays.
        double p = a[k][k];
        for (int i = k; i < n; ++i)
            for (int j = k; j < n; ++j)
                if (std::fabs(p) < std::fabs(a[i][j])) {
                    p = a[i][j];
                    pivotRow[k] = i;
                    pivotColumn[k] = j;
                }
        // The determinant is the product of the pivots. Each swap below negates one of the two
        // lines, which leaves the determinant unchanged, so no sign is tracked: for rows (0,1) and
        // (1,0) the pivots are 1 and -1, giving -1.
        d *= p;
        if (d == 0.0) return 0.0;
        if (pivotRow[k] != k) {
            double* other = a[pivotRow[k]];
            for (int j = 0; j < n; ++j) {
                const double t = a[k][j];
                a[k][j] = other[j];
                other[j] = -t;
            }
        }
        if (pivotColumn[k] != k) {
            const int c = pivotColumn[k];
            for (int i = 0; i < n; ++i) {
                const double t = a[i][k];
                a[i][k] = a[i][c];
                a[i][c] = -t;
            }
        }
        // Column k becomes the multipliers for the next loop, which needs row k still undivided;
        // hence the order of these three loops.
        for (int i = 0; i < n; ++i)
            if (i != k) a[i][k] = -a[i][k] / p;
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            for (int j = 0; j < n; ++j)
                if (j != k) a[i][j] += a[i][k] * a[k][j];
        }
        for (int j = 0; j < n; ++j)
            if (j != k) a[k][j] /= p;
        a[k][k] = 1.0 / p;
    }
    // Undoes the swaps in reverse order. In the inverse rows and columns trade places, so a column
    // swap is undone on rows and a row swap on columns. The last step had a single candidate and
    // never swapped, so this starts at n - 2.
    for (int k = n - 2; k >= 0; --k) {
        const int c = pivotColumn[k];
        if (c != k) {
            for (int j = 0; j < n; ++j) {
                const double t = a[k][j];
                a[k][j] = -a[c][j];
                a[c][j] = t;
            }
        }
        const int r = pivotRow[k];
        if (r != k) {
            for (int i = 0; i < n; ++i) {
                const double t = a[i][k];
                a[i][k] = -a[i][r];
                a[i][r] = t;
            }
        }
    }
    return d;
}

}  // namespace ZE
