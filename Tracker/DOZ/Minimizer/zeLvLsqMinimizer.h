#pragma once
// A small weighted least-squares minimiser: Levenberg-Marquardt steps over a
// parameter vector and a list of scalar residual terms (items), each evaluated by a
// function that returns the model value and its derivatives, or all at once by the
// problem's own function. With its support: a Gauss-Jordan solver, a 3 x 3
// inversion, order statistics and Gaussian noise. Messages go to the standard
// output (one to the standard error).

#include <memory>
#include <vector>

namespace ZE {

struct LvLsqProblem;

// (context, parameters, n, model value out, n derivatives out or null, 0, problem)
using LvLsqEvaluate = void (*)(double* context, const double* parameters, int n, double* value, double* derivatives,
                               int unused, LvLsqProblem* problem);
using LvLsqHook = void (*)(LvLsqProblem* problem, const double* parameters);
// Evaluates every item of non-zero weight in one pass: its model value in values[i] and
// its derivatives in the row of `width` values at rows + i·width, the derivative along
// parameter j in column columns[j] (left out when negative); false when it cannot (the
// items' own functions are then called).
using LvLsqEvaluateAll = bool (*)(LvLsqProblem* problem, const double* parameters, const int* columns, int width,
                                  double* values, double* rows);

struct LvLsqParameters {
    explicit LvLsqParameters(int count);
    std::vector<double> values;  // zeroed at creation
    std::vector<int> locks;  // non-zero: held fixed
    int n;
    std::vector<double> derivatives;  // where evaluation functions write
    std::vector<int> freeList;  // free parameter indices, increasing, then the locked ones
    int freeCount = 0;
    std::vector<int> freeColumns;  // each parameter's place among the free ones, -1 when locked
};

// One scalar residual term: weight·(target - f(p))².
struct LvLsqItem {
    double* context = nullptr;  // the evaluation function's own data
    double target = 0.0;
    double weight = 0.0;  // 0: skipped
    LvLsqEvaluate evaluate = nullptr;
    int kind = 0;
};

// The matrices and vectors of the Marquardt steps, and the items' model values and
// derivative rows (along the free parameters) of the last evaluation, kept from one
// minimisation to the next.
struct LvLsqWork {
    std::vector<double> alpha, covar, beta, atry, oneda;
    std::vector<double> values, rows;
};

struct LvLsqProblem {
    std::unique_ptr<LvLsqParameters> parameters;
    std::vector<LvLsqItem*> items;  // capacity entries; the first itemCount in use
    int itemCount = 0;
    int capacity = 0;
    int iterationLimit = 0;
    int mode = 0;  // stored, not consulted
    double tolerance = 0.0;  // stored, not consulted
    void* owner = nullptr;  // for the evaluation functions
    LvLsqHook hook = nullptr;  // called at the start of every objective evaluation
    LvLsqEvaluateAll evaluateAll = nullptr;  // tried before the items' own functions
    std::vector<std::unique_ptr<LvLsqItem[]>> itemBlocks;
    std::vector<std::unique_ptr<double[]>> contextBlocks;
    LvLsqWork work;
};

// Null when n < 1.
std::unique_ptr<LvLsqProblem> LvLsqCreateProblem(int n, int capacity);
// count zeroed items (each with contextDoubles zeroed doubles of context), owned by the problem.
LvLsqItem* LvLsqAllocateItems(LvLsqProblem* problem, int count, int contextDoubles);
void LvLsqSetup(LvLsqProblem* problem, int iterationLimit, double tolerance, int mode, LvLsqHook hook);
// Copies the n start values (when given), then adds Gaussian noise of that deviation.
void LvLsqSetStartParameters(LvLsqProblem* problem, const double* start, double deviation);
double LvLsqSumWeights(const LvLsqProblem* problem);
// The final weighted mean square residual, or -1.0 (no iterations, no items, no
// accepted value, no weight). The parameters hold the best accepted point.
double LvLsqMinimize(LvLsqProblem* problem);
bool LvLsqConverged(double a, double b, double tolerance);

// Solves a·x = b in place (a n x n, b n x m, row-major) by Gauss-Jordan elimination
// with full pivoting: the inverse in a, the solutions in b; false when singular.
bool GaussJordanSolve(double* a, int n, double* b, int m);
// 3 x 3 row-major inverse; false (output untouched) when |det| < 1e-10 or dimension ≠ 3.
bool InvMat(const double* matrix, double* inverse, int dimension);

// The k-th smallest (1-based, clamped to 1..m) of the m values; the input is kept.
double SelectKth(int k, const double* values, int m);
// The median of the m values (the mean of the two middle ones for even m); 0 for m <= 0.
double MedianOf(const double* values, int m);
double MaxOf(const double* values, int m);
double MinOf(const double* values, int m);

// One standard normal deviate (polar method, one cached; magnitude at most 5), from
// the process-wide 15-bit generator.
double GaussianNoise();
void AddGaussianNoise(double* values, int count, double deviation, double mean);

}  // namespace ZE
