/*
 * Fits parameters to weighted scalar terms by damped least-squares steps, with a few numeric
 * helpers alongside. LvLsqMinimize turns the locks into a list of free parameters, then repeats
 * marquardtStep until the cost settles or the iterations run out. Each step solves a damped copy
 * of the normal equations, evaluates the moved parameters through residuals and keeps them only if
 * the cost fell. residuals leaves model values and derivative rows in the problem's work buffers,
 * and normalEquations reads them there, so it has to follow an evaluation at the same point. The
 * Gaussian noise functions share one cached deviate behind a mutex.
 */
#include "Tracker/DOZ/Minimizer/zeLvLsqMinimizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>

#include "Coeur/Base/zeRandom15.h"

namespace ZE {

namespace {

// The work of one LvLsqMinimize call, 0-based (mfit x mfit matrices row-major),
// in the problem's kept buffers.
struct MarquardtState {
    explicit MarquardtState(LvLsqWork& work, int n)
        : alpha(work.alpha), covar(work.covar), beta(work.beta), atry(work.atry), oneda(work.oneda) {
        // Sized for all n parameters, though the steps pack their matrices with a stride of the
        // free count, which is never larger. The members refer to the problem's own buffers, so
        // one problem can serve only one minimisation at a time.
        for (std::vector<double>* v : {&alpha, &covar}) v->assign(size_t(n) * n, 0.0);
        for (std::vector<double>* v : {&beta, &atry, &oneda}) v->assign(size_t(n), 0.0);
    }
    std::vector<double>& alpha;
    std::vector<double>& covar;
    std::vector<double>& beta;
    std::vector<double>& atry;
    std::vector<double>& oneda;
    double chisq = 1e30;
    double ochisq = 1e30;
    // Negative marks the first step, which evaluates the start point and sets the real damping.
    double lambda = -1.0;
};

// The model values and derivative rows of the items at the parameters, through the
// items' own functions.
void evaluateEachItem(LvLsqProblem* problem, const double* parameters, double* values, double* rows) {
    LvLsqParameters& p = *problem->parameters;
    const int width = p.freeCount;
    for (int i = 0; i < problem->itemCount; ++i) {
        LvLsqItem& item = *problem->items[i];
        // The skipped item's value and row keep stale contents; the loops that read them skip zero
        // weights too.
        if (item.weight == 0.0) continue;
        values[i] = item.target;
        if (item.evaluate) {
            item.evaluate(item.context, parameters, p.n, &values[i], p.derivatives.data(), 0, problem);
        } else {
            // Contributes nothing: its model value is its target, with no slope.
            std::fputs("LsqObjFunc: No objective function.\n", stdout);
            std::fill(p.derivatives.begin(), p.derivatives.end(), 0.0);
        }
        double* row = rows + size_t(i) * width;
        // Packs the n derivatives down to the free columns. With n = 4 and parameter 1 locked,
        // freeList begins 0, 2, 3 and the row receives derivatives 0, 2 and 3. The scratch vector
        // is not cleared between items, so an evaluation function must also write its zero
        // derivatives.
        for (int j = 0; j < width; ++j) row[j] = p.derivatives[p.freeList[j]];
    }
}

// The weighted sum of squared residuals at the parameters; the items' values and
// derivative rows stay in the work buffers for normalEquations.
double residuals(LvLsqProblem* problem, const double* parameters) {
    // Runs before any item is evaluated, so that whatever the hook derives from these parameters
    // is ready for the item functions.
    if (problem->hook) problem->hook(problem, parameters);
    LvLsqParameters& p = *problem->parameters;
    LvLsqWork& work = problem->work;
    const int width = p.freeCount;
    work.values.resize(size_t(problem->itemCount));
    work.rows.resize(size_t(problem->itemCount) * width);
    if (!problem->evaluateAll || !problem->evaluateAll(problem, parameters, p.freeColumns.data(), width,
                                                       work.values.data(), work.rows.data())) {
        // Starts again from the first item, overwriting whatever a failed evaluateAll left for
        // items of non-zero weight.
        evaluateEachItem(problem, parameters, work.values.data(), work.rows.data());
    }
    double chisq = 0.0;
    for (int i = 0; i < problem->itemCount; ++i) {
        const LvLsqItem& item = *problem->items[i];
        if (item.weight == 0.0) continue;
        const double dy = item.target - work.values[i];
        // A weight of 2, a target of 5 and a model value of 3 add 2·2·2 = 8.
        chisq += item.weight * dy * dy;
    }
    return chisq;
}

// The lower triangle of alpha = JᵀWJ and beta = JᵀW(target - value), any width.
void normalSums(const LvLsqProblem* problem, int mfit, double* alpha, double* beta) {
    for (int j = 0; j < mfit; ++j) {
        for (int k = 0; k <= j; ++k) alpha[j * mfit + k] = 0.0;
        beta[j] = 0.0;
    }
    const LvLsqWork& work = problem->work;
    for (int i = 0; i < problem->itemCount; ++i) {
        const LvLsqItem& item = *problem->items[i];
        if (item.weight == 0.0) continue;
        const double dy = item.target - work.values[i];
        const double* row = work.rows.data() + size_t(i) * mfit;
        for (int j = 0; j < mfit; ++j) {
            // The weight enters once per product. A row (1, 2) with weight 3 and dy 0.5 adds 3, 6
            // and 12 to the lower triangle and 1.5 and 3 to beta.
            const double wt = row[j] * item.weight;
            for (int k = 0; k <= j; ++k) alpha[j * mfit + k] += wt * row[k];
            beta[j] += dy * wt;
        }
    }
}

// normalSums for an even width known at compile time: the same products summed in the
// same item order, two columns at a time in registers. Row j's pairs run up to the one
// holding its diagonal; for an even j that pair's second entry lies above the diagonal,
// where alpha is filled from below afterwards.
template <int W>
void normalSumsOfWidth(const LvLsqProblem* problem, double* alpha, double* beta) {
    static_assert(W % 2 == 0, "columns are taken in pairs");
    constexpr int kPairs = W / 2;
    cv::v_float64x2 alphaPairs[W][kPairs], betaPairs[kPairs];
    // Loops unrolled in full, so that the accumulators stay in registers.
#pragma GCC unroll 16
    for (int p = 0; p < kPairs; ++p) {
#pragma GCC unroll 16
        for (int j = 0; j < W; ++j) alphaPairs[j][p] = cv::v_setzero_f64();
        betaPairs[p] = cv::v_setzero_f64();
    }
    const LvLsqWork& work = problem->work;
    for (int i = 0; i < problem->itemCount; ++i) {
        const LvLsqItem& item = *problem->items[i];
        if (item.weight == 0.0) continue;
        const cv::v_float64x2 dy = cv::v_setall_f64(item.target - work.values[i]);
        const cv::v_float64x2 weight = cv::v_setall_f64(item.weight);
        const double* row = work.rows.data() + size_t(i) * W;
        cv::v_float64x2 rowPairs[kPairs];
#pragma GCC unroll 16
        for (int p = 0; p < kPairs; ++p) {
            rowPairs[p] = cv::v_load(row + 2 * p);
            // Multiplies row by weight first and by dy second, the same grouping as in normalSums.
            betaPairs[p] += dy * (rowPairs[p] * weight);
        }
#pragma GCC unroll 16
        for (int j = 0; j < W; ++j) {
            const cv::v_float64x2 wt = cv::v_setall_f64(row[j] * item.weight);
            // Constant bounds, so that the annotation holds at every optimisation level.
#pragma GCC unroll 16
            for (int p = 0; p < kPairs; ++p)
                if (p <= j / 2) alphaPairs[j][p] += wt * rowPairs[p];
        }
    }
#pragma GCC unroll 16
    // For W = 6, row 2 stores pairs 0 and 1, that is columns 0 to 3; column 3 is then overwritten
    // by the mirroring in normalEquations, which also fills columns 4 and 5.
    for (int j = 0; j < W; ++j) {
#pragma GCC unroll 16
        for (int p = 0; p < kPairs; ++p)
            if (p <= j / 2) cv::v_store(alpha + j * W + 2 * p, alphaPairs[j][p]);
    }
#pragma GCC unroll 16
    for (int p = 0; p < kPairs; ++p) cv::v_store(beta + 2 * p, betaPairs[p]);
}

// alpha = JᵀWJ and beta = JᵀW(target - value) over the rows of the last evaluation.
void normalEquations(const LvLsqProblem* problem, double* alpha, double* beta) {
    const int mfit = problem->parameters->freeCount;
    switch (mfit) {
        case 6:
            normalSumsOfWidth<6>(problem, alpha, beta);
            break;
        case 12:
            normalSumsOfWidth<12>(problem, alpha, beta);
            break;
        default:
            normalSums(problem, mfit, alpha, beta);
    }
    // The solver searches and eliminates over the full square, so the upper triangle has to be
    // filled as well.
    for (int j = 1; j < mfit; ++j) {
        for (int k = 0; k < j; ++k) alpha[k * mfit + j] = alpha[j * mfit + k];
    }
}

// Appends the locked parameters behind the free ones: with n = 4 and parameter 1 locked, 0, 2, 3
// becomes 0, 2, 3, 1. The steps themselves read only the first freeCount entries.
void completePermutation(LvLsqParameters& p) {
    cv::AutoBuffer<int, 64> seen(static_cast<size_t>(p.n));
    std::fill(seen.data(), seen.data() + p.n, 0);
    for (int j = 0; j < p.freeCount; ++j) {
        if (seen[p.freeList[j]]++) std::fputs("Bad IA permutation in MRQMIN-1\n", stdout);
    }
    int count = p.freeCount;
    for (int j = 0; j < p.n; ++j) {
        if (!seen[j] && count < p.n) p.freeList[count++] = j;
    }
    if (count != p.n) std::fputs("Bad IA permutation in MRQMIN-2\n", stdout);
}

// One Levenberg-Marquardt step; true when it was accepted. The normal equations are
// formed at the start and after each accepted step (a rejected one needs none).
bool marquardtStep(LvLsqProblem* problem, MarquardtState& s) {
    LvLsqParameters& p = *problem->parameters;
    const int mfit = p.freeCount;
    // First call only: the start point supplies the cost that later trials must beat.
    if (s.lambda < 0.0) {
        completePermutation(p);
        s.lambda = 0.001;
        s.chisq = residuals(problem, p.values.data());
        normalEquations(problem, s.alpha.data(), s.beta.data());
        s.ochisq = s.chisq;
    }
    if (s.lambda == 0.0) return false;
    // Works on copies because the solver overwrites its input, while a rejected step needs alpha
    // and beta again for the next lambda. Damping scales the diagonal: an entry of 4 with lambda
    // 0.001 becomes 4.004.
    for (int j = 0; j < mfit; ++j) {
        for (int k = 0; k < mfit; ++k) s.covar[j * mfit + k] = s.alpha[j * mfit + k];
        s.covar[j * mfit + j] = s.alpha[j * mfit + j] * (1.0 + s.lambda);
        s.oneda[j] = s.beta[j];
    }
    if (!GaussJordanSolve(s.covar.data(), mfit, s.oneda.data(), 1)) return false;
    s.atry = p.values;
    // Locked parameters keep the values just copied from p.values.
    for (int j = 0; j < mfit; ++j) s.atry[p.freeList[j]] += s.oneda[j];
    s.chisq = residuals(problem, s.atry.data());
    // The strict comparison also rejects a trial whose cost is NaN.
    if (s.chisq < s.ochisq) {
        s.lambda *= 0.1;
        s.ochisq = s.chisq;
        // The work buffers still hold the accepted trial's rows, so no further evaluation is
        // needed. After a rejection they hold the refused point, and alpha and beta must stay as
        // they are.
        normalEquations(problem, s.alpha.data(), s.beta.data());
        for (int j = 0; j < mfit; ++j) p.values[p.freeList[j]] = s.atry[p.freeList[j]];
        return true;
    }
    s.lambda *= 10.0;
    // Puts back the best cost, which LvLsqMinimize reports at the end.
    s.chisq = s.ochisq;
    return false;
}

std::mutex g_noiseLock;
bool g_noiseCached = false;
double g_noiseValue = 0.0;

}  // namespace

// Every parameter starts unlocked; freeList and freeColumns hold placeholders until LvLsqMinimize
// rebuilds them.
LvLsqParameters::LvLsqParameters(int count)
    : values(count, 0.0), locks(count, 0), n(count), derivatives(count, 0.0), freeList(count, 0), freeColumns(count, -1) {}

std::unique_ptr<LvLsqProblem> LvLsqCreateProblem(int n, int capacity) {
    if (n < 1) return nullptr;
    auto problem = std::make_unique<LvLsqProblem>();
    problem->parameters = std::make_unique<LvLsqParameters>(n);
    // The slots start null and itemCount stays 0. The caller must fill a slot before counting it,
    // since the loops dereference the first itemCount entries.
    problem->items.assign(capacity, nullptr);
    problem->capacity = capacity;
    return problem;
}

// Items and contexts stay at fixed addresses when more blocks are added, and live as long as the
// problem. The new items are not entered in problem->items; that is left to the caller.
LvLsqItem* LvLsqAllocateItems(LvLsqProblem* problem, int count, int contextDoubles) {
    problem->itemBlocks.push_back(std::make_unique<LvLsqItem[]>(count));
    LvLsqItem* items = problem->itemBlocks.back().get();
    if (contextDoubles > 0) {
        problem->contextBlocks.push_back(std::make_unique<double[]>(static_cast<size_t>(count) * contextDoubles));
        double* contexts = problem->contextBlocks.back().get();
        // With 5 doubles per context, item 2 starts at double 10 of the block.
        for (int i = 0; i < count; ++i) items[i].context = contexts + static_cast<size_t>(i) * contextDoubles;
    }
    return items;
}

void LvLsqSetup(LvLsqProblem* problem, int iterationLimit, double tolerance, int mode, LvLsqHook hook) {
    problem->iterationLimit = iterationLimit;
    problem->tolerance = tolerance;
    problem->mode = mode;
    problem->hook = hook;
}

void LvLsqSetStartParameters(LvLsqProblem* problem, const double* start, double deviation) {
    LvLsqParameters& p = *problem->parameters;
    if (start) std::copy(start, start + p.n, p.values.begin());
    // The noise reaches locked parameters too.
    if (deviation != 0.0) AddGaussianNoise(p.values.data(), p.n, deviation, 0.0);
}

double LvLsqSumWeights(const LvLsqProblem* problem) {
    double sum = 0.0;
    for (int i = 0; i < problem->itemCount; ++i) sum += problem->items[i]->weight;
    return sum;
}

// A relative test on two costs. With tolerance 0.001, 100 and 100.05 pass (0.20005 against 0.1),
// while 100 and 100.2 do not (0.2002 against 0.4). The 1e-10 lets tiny costs near zero pass.
bool LvLsqConverged(double a, double b, double tolerance) {
    return (std::fabs(a) + std::fabs(b) + 1e-10) * tolerance >= 2.0 * std::fabs(b - a);
}

double LvLsqMinimize(LvLsqProblem* problem) {
    if (problem->iterationLimit < 1) {
        std::fputs("LvLsqMinimize: no iterations.\n", stdout);
        return -1.0;
    }
    LvLsqParameters& p = *problem->parameters;
    // Rebuilt on each call, so locks may change between minimisations.
    p.freeCount = 0;
    for (int j = 0; j < p.n; ++j) {
        p.freeColumns[j] = p.locks[j] == 0 ? p.freeCount : -1;
        if (p.locks[j] == 0) p.freeList[p.freeCount++] = j;
    }
    MarquardtState state(problem->work, p.n);
    double last = 1e30;
    for (int iteration = 0; iteration < problem->iterationLimit; ++iteration) {
        // A rejected step uses up an iteration but skips the convergence test, which compares
        // accepted costs only.
        if (!marquardtStep(problem, state)) continue;
        if (LvLsqConverged(state.chisq, last, 0.001)) break;
        last = state.chisq;
    }
    const double weights = LvLsqSumWeights(problem);
    // Written as negated comparisons so that a NaN cost or weight sum also gives -1.0.
    if (problem->itemCount == 0 || !(state.chisq < 1e30) || !(weights > 0.0)) return -1.0;
    return state.chisq / weights;
}

bool GaussJordanSolve(double* a, int n, double* b, int m) {
    cv::AutoBuffer<int, 64> indexColumn(static_cast<size_t>(n)), indexRow(static_cast<size_t>(n)),
        pivoted(static_cast<size_t>(n));
    std::fill(pivoted.data(), pivoted.data() + n, 0);
    for (int pass = 0; pass < n; ++pass) {
        double big = 0.0;
        int row = -1, column = -1;
        for (int j = 0; j < n; ++j) {
            if (pivoted[j] == 1) continue;
            for (int k = 0; k < n; ++k) {
                if (pivoted[k] != 0) continue;
                // Accepting equality with 0 lets an all-zero remainder still choose a pivot, which
                // the zero test below refuses. If the remaining entries are all NaN, no column is
                // chosen and the solve fails.
                if (std::fabs(a[j * n + k]) >= big) {
                    big = std::fabs(a[j * n + k]);
                    row = j;
                    column = k;
                }
            }
        }
        if (column < 0 || ++pivoted[column] > 1) return false;
        // Brings the pivot onto the diagonal; b's rows move along so that the equations stay
        // paired.
        if (row != column) {
            for (int l = 0; l < n; ++l) std::swap(a[row * n + l], a[column * n + l]);
            for (int l = 0; l < m; ++l) std::swap(b[row * m + l], b[column * m + l]);
        }
        indexRow[pass] = row;
        indexColumn[pass] = column;
        const double pivot = a[column * n + column];
        // On failure a and b are left partly reduced, so a caller that needs them must keep its
        // own copy.
        if (pivot == 0.0) return false;
        const double inverse = 1.0 / pivot;
        // Writing 1 before scaling builds the inverse in the place of the matrix: for n = 1, a = 4
        // and b = 8 end as 0.25 and 2.
        a[column * n + column] = 1.0;
        for (int l = 0; l < n; ++l) a[column * n + l] *= inverse;
        for (int l = 0; l < m; ++l) b[column * m + l] *= inverse;
        for (int r = 0; r < n; ++r) {
            if (r == column) continue;
            const double factor = a[r * n + column];
            a[r * n + column] = 0.0;
            for (int l = 0; l < n; ++l) a[r * n + l] -= a[column * n + l] * factor;
            for (int l = 0; l < m; ++l) b[r * m + l] -= b[column * m + l] * factor;
        }
    }
    // The row swaps left the inverse's columns permuted; undoing them in reverse order restores
    // it. The solutions in b need no such step.
    for (int pass = n - 1; pass >= 0; --pass) {
        if (indexRow[pass] == indexColumn[pass]) continue;
        for (int k = 0; k < n; ++k) std::swap(a[k * n + indexRow[pass]], a[k * n + indexColumn[pass]]);
    }
    return true;
}

bool InvMat(const double* m, double* inverse, int dimension) {
    if (dimension != 3) {
        std::fprintf(stderr, "InvMat: Cannot invert Matrix of dimension = %d.", dimension);
        return false;
    }
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    // The limit is absolute and so depends on scale: 0.0001 times the identity has determinant
    // 1e-12 and is refused.
    if (std::fabs(det) < 1e-10) {
        std::fputs("InvMat: the matrix is not inversible.\n", stdout);
        return false;
    }
    const double f = 1.0 / det;
    // The inverse must not share storage with m, whose entries are still read after this write.
    inverse[0] = c00 * f;
    inverse[1] = (m[2] * m[7] - m[1] * m[8]) * f;
    inverse[2] = (m[1] * m[5] - m[2] * m[4]) * f;
    inverse[3] = c01 * f;
    inverse[4] = (m[0] * m[8] - m[2] * m[6]) * f;
    inverse[5] = (m[2] * m[3] - m[0] * m[5]) * f;
    inverse[6] = c02 * f;
    inverse[7] = (m[1] * m[6] - m[0] * m[7]) * f;
    inverse[8] = (m[0] * m[4] - m[1] * m[3]) * f;
    return true;
}

double SelectKth(int k, const double* values, int m) {
    std::vector<double> copy(values, values + m);
    // For m = 5, k = 0 becomes 1 and k = 9 becomes 5. There must be at least one value.
    k = std::min(std::max(k, 1), m);
    std::nth_element(copy.begin(), copy.begin() + (k - 1), copy.end());
    return copy[k - 1];
}

double MedianOf(const double* values, int m) {
    if (m <= 0) return 0.0;
    // Five values take the 3rd smallest; four take the mean of the 2nd and 3rd.
    if (m % 2 == 1) return SelectKth(m / 2 + 1, values, m);
    return 0.5 * (SelectKth(m / 2, values, m) + SelectKth(m / 2 + 1, values, m));
}

// Both extremes dereference the iterator found, so m must be at least 1.
double MaxOf(const double* values, int m) { return *std::max_element(values, values + m); }

double MinOf(const double* values, int m) { return *std::min_element(values, values + m); }

double GaussianNoise() {
    // Held throughout, so that the cached deviate and its flag change together.
    std::lock_guard<std::mutex> guard(g_noiseLock);
    if (g_noiseCached) {
        g_noiseCached = false;
        return g_noiseValue;
    }
    int32_t a, b;
    double x, y, s;
    do {
        b = zeRand15();
        a = zeRand15();
        x = b / 32767.0;
        y = a / 32767.0;
        s = x * x + y * y;
    } while (!(s < 1.0) || s == 0.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    // Draws of b = 16384 and a = 8192 give x ≈ 0.5, y ≈ 0.25, s ≈ 0.3125 and f ≈ 2.73, hence u ≈
    // 1.36 and v ≈ 0.68. The cap comes before the signs and so bounds both tails.
    double u = std::min(f * x, 5.0), v = std::min(f * y, 5.0);
    // The low bit of each draw supplies the sign, as x and y themselves carry none; both draws
    // here are even, so both results stay positive.
    if (a & 1) v = -v;
    if (b & 1) u = -u;
    g_noiseValue = v;
    g_noiseCached = true;
    return u;
}

void AddGaussianNoise(double* values, int count, double deviation, double mean) {
    // Returns without drawing, so the generator's sequence does not advance.
    if (deviation == 0.0 && mean == 0.0) return;
    for (int i = 0; i < count; ++i) values[i] += mean + deviation * GaussianNoise();
}

}  // namespace ZE
