/*
 * Minimises a weighted sum of squared residuals over a state vector by Levenberg-Marquardt, by
 * dogleg, or by a Gauss-Newton step set against a line search, and can pick a start from random
 * samples. An observation whose squared residual reaches its threshold is an outlier and gives no
 * rows to the linear system. evaluate marks the outliers and packs the inliers' residuals,
 * update_normal_equations linearises at that same state, and a solve gives the step to try. Flags,
 * row counts and matrices are shared by these methods, so that order has to be kept. The state
 * size is set before observations are added, since setting it removes them.
 */
#include "Tracker/DOZ/Minimizer/zeLsMinimizer2.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/Minimizer/zePolynomialRoots.h"

namespace ZE {

namespace {

// Serves both as a bound that no finite cost exceeds and as the cost returned for a rejected
// state.
constexpr double LARGEST = std::numeric_limits<double>::max();
// Below this the line search gives up.
constexpr double SMALLEST_LINE_SEARCH_LAMBDA = 1e-30;

// The line-search step, shared by every minimiser of the process; NaN until the first
// search sets it, and back to the minimiser's initial step after a search that fails.
std::atomic<double> g_lineSearchLambda{std::nan("")};

double dot(const double* a, const double* b, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

// out = x + factor·direction
void advance(const double* x, double factor, const double* direction, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = x[i] + factor * direction[i];
}

// Also true for n = 0.
bool allFinite(const double* values, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

}  // namespace

// Unweighted: the callers compare it with the threshold first and apply the weight afterwards.
double ls_minimizer2::observation::squared_residual(const double* values) const {
    double sum = 0.0;
    for (int i = 0; i < get_nb_measures(); ++i) sum += (values[i] - measured[i]) * (values[i] - measured[i]);
    return sum;
}

ls_minimizer2::ls_minimizer2(int stateSize) {
    set_default_values();
    set_state_size(stateSize);
}

ls_minimizer2::~ls_minimizer2() { release(); }

// Drops the observations, ground truth and matrices along with the old state, because all of them
// depend on its size. A negative n counts as 0, and the new state is all zeros.
void ls_minimizer2::set_state_size(int n) {
    release();
    m_n = n > 0 ? n : 0;
    for (std::vector<double>* v : {&m_state, &m_candidate, &m_best, &m_x, &m_direction, &m_evaluated})
        v->assign(m_n, 0.0);
    m_scales.assign(m_n, 1.0);
}

// Keeps m_n and the settings but empties the state vectors, so set_state_size has to run before
// the next minimisation. Resetting the solver is what forces allocate_matrices to build everything
// again.
void ls_minimizer2::release() {
    for (std::vector<double>* v :
         {&m_state, &m_candidate, &m_best, &m_scales, &m_groundTruth, &m_x, &m_direction, &m_evaluated})
        v->clear();
    for (cv::Mat* m : {&m_J, &m_b, &m_previousB, &m_JtJ, &m_A, &m_Jtb, &m_delta, &m_Jdelta, &m_gradient,
                       &m_steepest, &m_gaussNewton, &m_step, &m_Jg})
        m->release();
    m_rowsJ = m_rowsB = 0;
    m_capacity = 0;
    m_solver.reset();
    remove_all_observations();
}

void ls_minimizer2::set_default_values() {
    m_maxIterations = 50;
    m_maxFailuresInARow = 10;
    m_initialLambda = 0.0;
    m_cosineTolerance = 0.00001;
    m_cattailIterations = 50;
    m_lineSearchLambda = 0.001;
    m_roughFactor = 5.0;
    m_fineFactor = 1.2;
    m_verbose = 0;
}

// Both factors must be greater than 1: the search divides by the rough one to shrink the step and
// multiplies by either to grow it, and would not advance otherwise. A new initial step takes
// effect only while the shared step is NaN or after a failed search.
void ls_minimizer2::set_line_search_parameters(double initialLambda, double roughFactor, double fineFactor) {
    m_lineSearchLambda = initialLambda;
    m_roughFactor = roughFactor;
    m_fineFactor = fineFactor;
}

// Divides by the norm times the state size: for two values 3 and 4 the norm is 5, giving 3 / 10 =
// 0.3 and 4 / 10 = 0.4. Only the Levenberg-Marquardt damping reads the scales.
void ls_minimizer2::set_scales(const double* values) {
    double norm = 0.0;
    for (int j = 0; j < m_n; ++j) norm += values[j] * values[j];
    norm = std::sqrt(norm);
    for (int j = 0; j < m_n; ++j) m_scales[j] = values[j] / (norm * m_n);
    m_useScales = true;
}

void ls_minimizer2::set_ground_truth(const double* values) { m_groundTruth.assign(values, values + m_n); }

// The comparison is bitwise, so the state-change callback runs only when some byte of the state
// differs. Returns the callback's value, or 0 when nothing changed or no callback is set.
int ls_minimizer2::set_current_state(const double* values) {
    if (std::memcmp(values, m_state.data(), sizeof(double) * m_n) == 0) return 0;
    std::copy(values, values + m_n, m_state.begin());
    return m_stateChangeCallback ? m_stateChangeCallback(m_state.data(), m_userData) : 0;
}

// An owned observation is deleted on removal; any other must outlive its stay in the list. The
// root of the weight is kept because residual and Jacobian rows are scaled by it, so that their
// squares carry the weight itself.
void ls_minimizer2::add_observation(observation* o, bool owned) {
    o->owned = owned;
    o->root_weight = std::sqrt(o->weight);
    m_observations.push_back(o);
}

// This and the three variants below allocate the observation here and hand it over as owned, so
// removal deletes it.
void ls_minimizer2::add_observation_nn_2_1(observation_function f, const double data[2], const double measured[1]) {
    add_observation(new observation_nn<2, 1>(f, data, measured), true);
}

void ls_minimizer2::add_observation_nn_3_1(observation_function f, const double data[3], const double measured[1]) {
    add_observation(new observation_nn<3, 1>(f, data, measured), true);
}

void ls_minimizer2::add_observation_nn_2_2(observation_function f, const double data[2], const double measured[2]) {
    add_observation(new observation_nn<2, 2>(f, data, measured), true);
}

void ls_minimizer2::add_observation_nn_3_2(observation_function f, const double data[3], const double measured[2]) {
    add_observation(new observation_nn<3, 2>(f, data, measured), true);
}

// The threshold is given in residual units and stored squared, to be compared with squared
// residuals directly. Like the other setters for the last observation, it needs a non-empty list,
// and sortByPriority may have changed which observation is last.
void ls_minimizer2::set_last_observation_threshold(double threshold) {
    m_observations.back()->nominal_squared_threshold = threshold * threshold;
}

// The cached root has to follow the weight, or the rows of the linear system would no longer agree
// with the cost.
void ls_minimizer2::set_last_observation_weight(double weight) {
    m_observations.back()->weight = weight;
    m_observations.back()->root_weight = std::sqrt(weight);
}

void ls_minimizer2::set_last_observation_priority(double priority) { m_observations.back()->priority = priority; }

void ls_minimizer2::set_last_observation_as_outlier() { m_observations.back()->outlier = true; }

// Removes the half-open range [from, to); a negative or too large end means the end of the list.
// With 10 observations, (7, -1) removes 7, 8 and 9. The indices follow the present order, which
// sorting by priority changes.
void ls_minimizer2::remove_observations(int from, int to) {
    if (to < 0 || to > static_cast<int>(m_observations.size())) to = static_cast<int>(m_observations.size());
    if (from < 0) from = 0;
    if (from >= to) return;
    for (int i = from; i < to; ++i)
        if (m_observations[i]->owned) delete m_observations[i];
    m_observations.erase(m_observations.begin() + from, m_observations.begin() + to);
}

void ls_minimizer2::remove_all_observations() { remove_observations(0, -1); }

int ls_minimizer2::count_measures() const {
    int measures = 0;
    for (const observation* o : m_observations) measures += o->get_nb_measures();
    if (m_verbose > 1) std::cout << m_observations.size() << " obs, " << measures << " measures" << std::endl;
    return measures;
}

// Reuses the matrices while they have enough rows, so repeated calls on the same problem cost
// little. The row counts m_rowsJ and m_rowsB, not the matrix heights, tell how much of them is in
// use.
void ls_minimizer2::allocate_matrices(int measures) {
    if (m_solver && m_capacity >= measures) {
        m_solver->ensure_size(m_n);
        return;
    }
    m_solver = std::make_unique<linear_system_workspace>(m_n);
    // One row at least, so that the matrices exist even without measures.
    const int m = std::max(measures, 1);
    m_J.create(m, m_n, CV_64F);
    for (cv::Mat* v : {&m_b, &m_previousB, &m_Jdelta, &m_Jg}) v->create(m, 1, CV_64F);
    for (cv::Mat* A : {&m_JtJ, &m_A}) *A = cv::Mat::zeros(m_n, m_n, CV_64F);
    for (cv::Mat* v : {&m_Jtb, &m_delta, &m_gradient, &m_steepest, &m_gaussNewton, &m_step})
        *v = cv::Mat::zeros(m_n, 1, CV_64F);
    m_rowsJ = m_rowsB = 0;
    m_capacity = measures;
}

void ls_minimizer2::callEvaluationCallback(const double* x) {
    if (m_evaluationCallback) m_evaluationCallback(x, m_userData);
}

// Classifies each observation afresh and returns the cost. With weight 0.5 and squared threshold
// 9, a squared residual of 4 adds 2, while 25 makes an outlier that adds 4.5 if countOutliers is
// set and nothing otherwise. Once the cost exceeds the bound it returns LARGEST, leaving the
// remaining flags and m_inlierCount incomplete, so these can be relied on only after a full pass.
double ls_minimizer2::evaluate(const double* x, double bound, bool countOutliers) {
    callEvaluationCallback(x);
    // Remembered so that update_normal_equations can ask for the Jacobian at exactly the state
    // these residuals belong to.
    std::copy(x, x + m_n, m_evaluated.begin());
    m_inlierCount = 0;
    int r = 0;
    double cost = 0.0;
    for (observation* o : m_observations) {
        const int k = o->get_nb_measures();
        m_values.resize(k);
        o->eval_func(x, m_values.data(), nullptr, m_userData);
        const double s = o->squared_residual(m_values.data());
        // A NaN residual fails this test as well and becomes an outlier, which keeps NaN out of
        // the residual vector.
        if (s < o->nominal_squared_threshold) {
            o->outlier = false;
            ++m_inlierCount;
            // Measured minus predicted, so that solving J·delta = b gives the step to add to the
            // state. Inlier rows are packed without gaps; r moves on only for inliers.
            for (int i = 0; i < k; ++i) m_b.at<double>(r + i) = (o->measured[i] - m_values[i]) * o->root_weight;
            cost += s * o->weight;
            r += k;
        } else {
            o->outlier = true;
            if (countOutliers) cost += o->weight * o->nominal_squared_threshold;
        }
        if (cost > bound) {
            // The residual vector is only partly filled, so it is declared empty.
            m_rowsB = 0;
            return LARGEST;
        }
    }
    m_rowsB = r;
    return cost;
}

// Cost over the inliers chosen by the last evaluate, without reclassifying them or touching the
// residual vector. Keeping the set fixed makes costs along a search comparable: a step cannot look
// better merely by turning observations into outliers.
double ls_minimizer2::evaluate_inliers(const double* x, double bound) {
    callEvaluationCallback(x);
    double cost = 0.0;
    for (observation* o : m_observations) {
        if (o->outlier) continue;
        m_values.resize(o->get_nb_measures());
        o->eval_func(x, m_values.data(), nullptr, m_userData);
        cost += o->weight * o->squared_residual(m_values.data());
        if (cost > bound) return LARGEST;
    }
    // A non-finite prediction never counts as an improvement.
    return std::isnan(cost) ? LARGEST : cost;
}

// Walks the observations in the same order and skips the same outliers as evaluate, so that row i
// here matches row i of m_b. Sorting the list or changing the flags between the two calls would
// break that match.
bool ls_minimizer2::evaluate_jacobian(const double* x) {
    int r = 0;
    for (observation* o : m_observations) {
        if (o->outlier) continue;
        const int k = o->get_nb_measures();
        m_values.resize(k);
        // The observation writes its k rows of m_n derivatives straight into the matrix, row after
        // row.
        double* jacobian = m_J.ptr<double>(r);
        o->eval_func(x, m_values.data(), jacobian, m_userData);
        if (o->weight != 1.0)
            for (int i = 0; i < k * m_n; ++i) jacobian[i] *= o->root_weight;
        r += k;
    }
    m_rowsJ = r;
    return true;
}

// For finite predictions this is the total evaluate gives with countOutliers set, but it leaves
// flags, counts and residuals as they are, so it can be called for display in the middle of a
// minimisation.
double ls_minimizer2::robust_cost(const double* x) {
    double cost = 0.0;
    for (observation* o : m_observations) {
        m_values.resize(o->get_nb_measures());
        o->eval_func(x, m_values.data(), nullptr, m_userData);
        cost += o->weight * std::min(o->squared_residual(m_values.data()), o->nominal_squared_threshold);
    }
    return cost;
}

// Needs a completed evaluate just before it, for the flags and m_b. Builds JᵀJ and Jᵀb from the
// inlier rows; without inliers it sets m_rowsJ to 0 and returns before computing either product,
// so callers look at m_rowsJ.
void ls_minimizer2::update_normal_equations() {
    // The Jacobian of the last evaluation's inliers, asked for only now that its step
    // is taken; the evaluation callback still holds that state.
    if (m_rowsB > 0) {
        evaluate_jacobian(m_evaluated.data());
    } else {
        m_rowsJ = 0;
    }
    if (m_rowsJ == 0) {
        if (m_verbose >= 0) std::cout << "**: No inliers found" << std::endl;
        return;
    }
    const cv::Mat J = jacobianRows();
    cv::gemm(J, m_b.rowRange(0, m_rowsB), 1.0, cv::noArray(), 0.0, m_Jtb, cv::GEMM_1_T);
    cv::mulTransposed(J, m_JtJ, true);
}

void ls_minimizer2::printValues(const double* values) const {
    for (int i = 0; i < m_n; ++i) std::cout << (i ? ", " : "") << values[i];
}

void ls_minimizer2::print_state(int level, const double* values, double cost) const {
    if (m_verbose < level) return;
    printValues(values);
    // The cost is shown with 20 digits, then the stream goes back to its default of 6.
    std::cout.precision(20);
    std::cout << " --> " << cost;
    std::cout.precision(6);
    std::cout << std::endl;
}

// Cosine between the residuals before the step and the change J·step that the linear model
// predicts. For residuals (3, 4), cost 25 and J·step = (6, 8) it is 50 / (5·10) = 1. The cost also
// holds the outliers' share: 75 more from them makes it 50 / (10·10) = 0.5. Both J and m_previousB
// must still be those of the state before the step, so it has to run before
// update_normal_equations.
double ls_minimizer2::stepCosine(const cv::Mat& step, double cost) {
    if (m_rowsJ == 0) return 0.0;
    cv::Mat Jdelta = m_Jdelta.rowRange(0, m_rowsJ);
    cv::gemm(jacobianRows(), step, 1.0, cv::noArray(), 0.0, Jdelta);
    const double length = cv::norm(Jdelta);
    // Written as negated comparisons so that NaN also ends here. The 0 returned is below any
    // positive tolerance and so stops the minimisation.
    if (!(length > 0.0) || !(cost > 0.0)) return 0.0;
    return m_previousB.rowRange(0, m_rowsJ).dot(Jdelta) / (std::sqrt(cost) * length);
}

void ls_minimizer2::printEnd(const char* method, int result, int failures, double cosine, const double* values,
                             double cost) const {
    if (m_verbose >= 1) {
        std::cout << method << ": ";
        switch (result) {
            case 2: std::cout << failures << " failures in a row." << std::endl; break;
            case 3:
                std::cout << "Termination criterion satisfied: cosinus = " << cosine << " < " << m_cosineTolerance
                          << std::endl;
                break;
            case 4: std::cout << "Too many iterations." << std::endl; break;
            default: std::cout << "qr_solve failed\n"; break;
        }
        std::cout << method << ": ";
    }
    if (m_verbose > 0) {
        printValues(values);
        std::cout << " --> " << cost << std::endl << method << ": End of minimization." << std::endl;
    }
}

// Each pass solves the damped normal equations and moves x at once, taking the step back if the
// cost did not fall. Returns -1 if a solve fails, 2 after too many failures in a row, 3 when the
// cosine drops below the tolerance and 4 at the iteration limit.
int ls_minimizer2::minimize_using_levenberg_marquardt_from(const double* start) {
    if (m_verbose > 0) std::cout << "LM: Beginning optimization using Levenberg-Marquardt:" << std::endl;
    allocate_matrices(count_measures());
    set_current_state(start);
    std::copy(start, start + m_n, m_x.begin());
    double* x = m_x.data();

    double lambda = m_initialLambda;
    double cost = evaluate(x, LARGEST, true);
    double newCost = cost;
    // A rejected trial overwrites m_b, so the residuals of the accepted state are kept apart for
    // stepCosine.
    m_b.copyTo(m_previousB);
    update_normal_equations();
    m_JtJ.copyTo(m_A);
    if (m_verbose > 0) std::cout << "LM: ";
    print_state(1, x, cost);

    int result = 0, failures = 0, iteration = 0;
    double cosine = 0.0;
    while (result == 0 && iteration < m_maxIterations) {
        ++iteration;
        if (m_verbose > 1)
            std::cout << "LM: iteration # " << iteration << " --------------------------------------------"
                      << std::endl;
        // Repeats within one iteration while steps raise the cost. A step that leaves the cost
        // equal or NaN also counts as a failure but moves on to the next iteration.
        for (;;) {
            for (int j = 0; j < m_n; ++j) {
                const double d = m_JtJ.at<double>(j, j);
                // Starts from the diagonal of m_JtJ each time, so that damping from earlier
                // attempts does not add up. Without scales, a diagonal entry of 3 and lambda =
                // 0.001 give 3 + 0.001·(9 + 1) = 3.01; the 1 damps even an entry of 0.
                m_A.at<double>(j, j) = m_useScales ? d + lambda * m_scales[j] : d + lambda * (d * d + 1.0);
            }
            if (!m_solver->solve(m_A, m_Jtb, m_delta)) {
                result = -1;
                break;
            }
            const double* delta = m_delta.ptr<double>();
            // Here m_candidate holds the old state for going back, while x itself is the trial.
            std::copy(x, x + m_n, m_candidate.begin());
            for (int j = 0; j < m_n; ++j) x[j] += delta[j];
            set_current_state(x);
            newCost = evaluate(x, LARGEST, true);
            const double gain = cost - newCost;
            if (gain > 0) {
                const double ratio = gain / (m_delta.dot(m_Jtb) + lambda * m_delta.dot(m_delta));
                // Before update_normal_equations and before cost changes, since it measures the
                // step against the old linearisation. When it ends the search, the improved x is
                // kept.
                cosine = stepCosine(m_delta, cost);
                if (m_verbose > 1) std::cout << "LM: cosinus = " << cosine << std::endl;
                if (cosine < m_cosineTolerance) {
                    result = 3;
                    break;
                }
                m_b.copyTo(m_previousB);
                update_normal_equations();
                m_JtJ.copyTo(m_A);
                lambda /= 10.0;
                cost = newCost;
                if (m_verbose > 1)
                    std::cout << "LM: iteration succeeded: new lambda = " << lambda << std::endl << "LM: ";
                print_state(2, x, cost);
                if (m_verbose > 2) {
                    print_inlier_statistics();
                    print_found_and_ground_truth();
                }
                failures = 0;
                if (ratio < 0) continue;
                break;
            }
            std::copy(m_candidate.begin(), m_candidate.end(), x);
            // With the default of 10, the eleventh failure in a row stops the search.
            if (++failures > m_maxFailuresInARow) {
                result = 2;
                break;
            }
            // With lambda = 0 the first step is plain Gauss-Newton; multiplying 0 would never
            // bring in damping, so the first failure sets 0.001, and later ones give 0.01, 0.1 and
            // so on.
            lambda = lambda != 0.0 ? lambda * 10.0 : 0.001;
            if (m_verbose > 1)
                std::cout << "LM: iteration failed --> " << newCost << "   new lambda = " << lambda << std::endl;
            if (gain < 0) continue;
            break;
        }
    }
    if (iteration >= m_maxIterations) result = 4;

    printEnd("LM", result, failures, cosine, x, newCost);
    // The last trial may have been rejected, so both callbacks are brought back to the state that
    // is returned.
    set_current_state(x);
    callEvaluationCallback(x);
    return result;
}

// The ratio compares the real decrease of the cost with the predicted one. With limits 0.25 and
// 0.75, a radius of 10000 becomes 5000 for a ratio of 0.1, stays for 0.5 and becomes 20000 for
// 0.9. A NaN ratio leaves it unchanged.
double ls_minimizer2::update_trust_radius(double ratio, double delta, double low, double high) {
    if (ratio < low) return delta / 2.0;
    if (ratio > high) return delta * 2.0;
    return delta;
}

// Keeps steps within a trust radius, blending steepest descent and Gauss-Newton. Unlike the
// Levenberg-Marquardt loop it tries steps in m_candidate and moves m_state only on success, so a
// failure needs no way back. The result codes are the same, except that a failed solve does not
// end it.
int ls_minimizer2::minimize_using_dogleg_from(const double* start) {
    if (m_verbose > 0) std::cout << "DL: Beginning optimization using Dog Leg algorithm:" << std::endl;
    allocate_matrices(count_measures());
    set_current_state(start);

    double radius = 10000.0;
    double cost = evaluate(m_state.data(), LARGEST, true);
    double newCost = cost;
    m_b.copyTo(m_previousB);
    update_normal_equations();
    if (m_verbose > 0) std::cout << "DL: ";
    print_state(1, m_state.data(), cost);

    int result = 0, failures = 0, iteration = 0;
    double cosine = 0.0;
    // These pointers outlive the loop's copyTo and convertTo calls because the targets already
    // have the right size and type and are not reallocated.
    const double* g = m_gradient.ptr<double>();
    const double* sd = m_steepest.ptr<double>();
    double* step = m_step.ptr<double>();
    while (result == 0 && iteration < m_maxIterations) {
        ++iteration;
        if (m_verbose > 1)
            std::cout << "DL: iteration # " << iteration << " --------------------------------------------"
                      << std::endl;
        m_Jtb.copyTo(m_gradient);
        double JgJg = 0.0;
        if (m_rowsJ > 0) {
            cv::Mat Jg = m_Jg.rowRange(0, m_rowsJ);
            cv::gemm(jacobianRows(), m_gradient, 1.0, cv::noArray(), 0.0, Jg);
            JgJg = Jg.dot(Jg);
        }
        const double gg = m_gradient.dot(m_gradient);
        if (!(JgJg > 0.0)) {
            // No inliers, or no descent left along the gradient: the state is stationary.
            result = 3;
            break;
        }
        // gg / JgJg is the step length that minimises the linearised cost along the gradient.
        m_gradient.convertTo(m_steepest, CV_64F, gg / JgJg);
        const double sdsd = m_steepest.dot(m_steepest);
        // A retry after a failed step changes only the radius, not the normal equations, so the
        // Gauss-Newton step is solved once for all retries.
        bool gaussNewtonKnown = false;
        double ratio = 0.0;
        do {
            if (m_verbose > 1) std::cout << "DL: Delta = " << radius << std::endl;
            const char* message;
            if (sdsd > radius * radius) {
                const double factor = radius / std::sqrt(sdsd);
                for (int j = 0; j < m_n; ++j) step[j] = factor * sd[j];
                message = "DL: Trying truncated steepest descent step";
            } else {
                if (!gaussNewtonKnown) {
                    // A singular system falls back on the steepest-descent step.
                    if (!m_solver->solve(m_JtJ, m_Jtb, m_gaussNewton)) m_steepest.copyTo(m_gaussNewton);
                    gaussNewtonKnown = true;
                }
                if (m_gaussNewton.dot(m_gaussNewton) <= radius * radius) {
                    m_gaussNewton.copyTo(m_step);
                    message = "DL: Trying gauss-newton step";
                } else {
                    const cv::Mat e = m_gaussNewton - m_steepest;
                    double beta1 = 0.0, beta2 = 0.0;
                    // Finds where the line from the steepest-descent step to the Gauss-Newton step
                    // crosses the radius. For steps (1, 0) and (4, 0) and radius 2 the equation is
                    // 9·beta² + 6·beta - 3 = 0, with roots 1/3 and -1; 1/3 gives the step (2, 0).
                    // The constant term is not positive here, so the positive root is the one
                    // towards Gauss-Newton.
                    solveQuadratic(e.dot(e), 2.0 * m_steepest.dot(e), sdsd - radius * radius, beta1, beta2);
                    const double beta = beta1 > 0 ? beta1 : beta2;
                    for (int j = 0; j < m_n; ++j) step[j] = sd[j] + beta * e.at<double>(j);
                    message = "DL: Trying truncated gauss-newton step";
                }
            }
            if (m_verbose > 1) std::cout << message << std::endl;
            advance(m_state.data(), 1.0, step, m_candidate.data(), m_n);
            newCost = evaluate(m_candidate.data(), LARGEST, true);
            // Decrease of the linearised cost, |b|² - |b - J·step|², written with Jᵀb and JᵀJ.
            const double predicted = 2.0 * dot(g, step, m_n) - m_step.dot(m_JtJ * m_step);
            ratio = (cost - newCost) / predicted;
            if (ratio > 0) {
                set_current_state(m_candidate.data());
                // Uses the old cost, residuals and Jacobian, so it comes before the three updates
                // below.
                cosine = stepCosine(m_step, cost);
                if (m_verbose > 1) std::cout << "DL: cosinus = " << cosine << std::endl;
                if (cosine < m_cosineTolerance) {
                    result = 3;
                    break;
                }
                m_b.copyTo(m_previousB);
                cost = newCost;
                update_normal_equations();
                failures = 0;
                if (m_verbose > 1) std::cout << "DL: ";
                print_state(2, m_state.data(), cost);
                if (m_verbose > 2) {
                    print_inlier_statistics();
                    print_found_and_ground_truth();
                }
            } else {
                if (m_verbose > 1) std::cout << "DL:  -> failure." << std::endl;
                if (++failures > m_maxFailuresInARow) {
                    result = 2;
                    break;
                }
            }
            radius = update_trust_radius(ratio, radius, 0.25, 0.75);
        } while (ratio < 0);
    }
    if (iteration >= m_maxIterations) result = 4;

    printEnd("DL", result, failures, cosine, m_state.data(), newCost);
    // The last evaluation may have been at a rejected candidate; this returns the callback to the
    // final state.
    callEvaluationCallback(m_state.data());
    return result;
}

// Searches along the direction with the inliers of the last evaluate, first in coarse and then in
// fine steps. It has to beat bestCost as passed in, which may already be that of a Gauss-Newton
// step. Only on success does it write m_best, bestCost and bestLambda, so on false the caller's
// Gauss-Newton candidate is still in m_best.
bool ls_minimizer2::cattail_line_search(const double* direction, double cost, double& bestCost, double& bestLambda) {
    allocate_matrices(count_measures());
    double lambda = g_lineSearchLambda.load();
    if (std::isnan(lambda)) lambda = m_lineSearchLambda;
    const auto along = [&](double factor) {
        advance(m_state.data(), factor, direction, m_candidate.data(), m_n);
        return m_candidate.data();
    };
    const auto roughTrace = [&] {
        if (m_verbose > 1) std::cout << " LS: rough search lambda = " << lambda << std::endl;
    };

    double f = evaluate_inliers(along(lambda), cost);
    // An aborted evaluation returns LARGEST and so also counts as worse, shrinking the step
    // further.
    while (f > cost) {
        roughTrace();
        lambda /= m_roughFactor;
        if (lambda < SMALLEST_LINE_SEARCH_LAMBDA) {
            g_lineSearchLambda = m_lineSearchLambda;
            return false;
        }
        f = evaluate_inliers(along(lambda), cost);
    }
    // With the defaults, if 0.001 and 0.005 improve and 0.025 does not, the loop stops at 0.025
    // and the division after it returns to 0.005, the step that f belongs to.
    if (f < cost) {
        for (;;) {
            roughTrace();
            lambda *= m_roughFactor;
            const double further = evaluate_inliers(along(lambda), f);
            if (!(further < f)) break;
            f = further;
        }
    }
    lambda /= m_roughFactor;
    if (!(f < bestCost)) {
        // A step shrunk on a converged state would stall every later search.
        g_lineSearchLambda = m_lineSearchLambda;
        return false;
    }
    g_lineSearchLambda = lambda;

    // Goes on from the rough step by the fine factor, for example 0.005, 0.006, 0.0072, while the
    // cost falls. These trials classify the observations again and charge for outliers, so the
    // flags afterwards are not those the search began with; the caller evaluates anew before its
    // next step.
    double result = f;
    for (;;) {
        if (m_verbose > 1) std::cout << " LS: fine  search lambda = " << lambda << std::endl;
        bestCost = result;
        advance(m_state.data(), lambda, direction, m_best.data(), m_n);
        bestLambda = lambda;
        lambda *= m_fineFactor;
        g_lineSearchLambda = lambda;
        result = evaluate(along(lambda), bestCost, true);
        if (!(result < bestCost)) return true;
    }
}

// Highest priority first, with equal priorities in their present order. It rearranges the list
// itself, so earlier indices may point to other observations.
void ls_minimizer2::sortByPriority() {
    std::stable_sort(m_observations.begin(), m_observations.end(),
                     [](const observation* a, const observation* b) { return a->priority > b->priority; });
}

// Each repetition computes a Gauss-Newton step and a line search along the scaled gradient, and
// takes the better. It ends when neither improves the cost or the limit is reached; as the limit
// is checked after a step, one step is tried even for a limit of 0. The return value is 4 in
// either case.
int ls_minimizer2::minimize_using_cattail_from(const double* start) {
    if (m_verbose > 0) std::cout << "CT: Beginning optimization using Cat Tail algorithm:" << std::endl;
    allocate_matrices(count_measures());
    sortByPriority();
    std::copy(start, start + m_n, m_state.begin());

    double lastCost = 0.0;
    for (int repetition = 0;;) {
        if (m_verbose > 2) {
            std::cout << "CT: ";
            print_found_and_ground_truth();
        }
        // Outliers are left out of this cost so that it can be compared with evaluate_inliers,
        // which covers the same set.
        const double cost = evaluate(m_state.data(), LARGEST, false);
        lastCost = cost;
        update_normal_equations();
        if (m_verbose > 1) std::cout << "CT " << m_inlierCount << " inliers." << std::endl;

        bool gaussNewtonImproved = false;
        double bestCost = cost, gain = 0.0;
        // Solves the inlier rows J·delta = b themselves rather than the normal equations, which
        // the search direction below uses.
        if (m_rowsJ > 0 && m_solver->solve(jacobianRows(), m_b.rowRange(0, m_rowsB), m_delta)) {
            advance(m_state.data(), 1.0, m_delta.ptr<double>(), m_best.data(), m_n);
            const double gn = evaluate_inliers(m_best.data(), cost);
            if (gn < cost) {
                bestCost = gn;
                gain = cost - gn;
                gaussNewtonImproved = true;
            }
        }
        // Scales each gradient component by its own diagonal entry: 6 over 3 gives 2. A zero
        // diagonal means the inliers do not depend on that component, so it stays put.
        for (int j = 0; j < m_n; ++j) {
            const double diagonal = m_JtJ.at<double>(j, j);
            m_direction[j] = diagonal != 0.0 ? m_Jtb.at<double>(j) / diagonal : 0.0;
        }
        double lambda = 0.0;
        if (cattail_line_search(m_direction.data(), cost, bestCost, lambda)) {
            gain = cost - bestCost;
            if (m_verbose > 1)
                std::cout << "CT: Taking the corrected linear model step (lambda = " << lambda << ")." << std::endl;
        } else if (!gaussNewtonImproved) {
            if (m_verbose > 1) std::cout << "CT: no improvement found." << std::endl;
            break;
        } else if (m_verbose > 1) {
            std::cout << "CT: Taking the gauss-newton step." << std::endl;
        }
        if (m_verbose > 1) std::cout << "CT: Gain = " << gain << " --> residual = " << bestCost << std::endl;
        // m_best holds the line-search state if that search succeeded and the Gauss-Newton state
        // otherwise.
        m_state = m_best;
        lastCost = bestCost;
        if (++repetition >= m_cattailIterations) {
            if (m_verbose > 1) std::cout << "CT: Too many iterations (" << repetition << ")." << std::endl;
            break;
        }
    }
    if (m_verbose > 0) {
        std::cout << "CT: ";
        printValues(m_state.data());
        std::cout << " --> " << lastCost << std::endl << "CT: End of minimization." << std::endl;
    }
    callEvaluationCallback(m_state.data());
    return 4;
}

// Runs the given number of short minimisations, each from where the last ended, then one with the
// limit at 50, which also remains set afterwards.
int ls_minimizer2::minimize_using_repeated_cattail(const double* start, int steps, int iterationsPerStep) {
    allocate_matrices(count_measures());
    m_cattailIterations = iterationsPerStep;
    std::copy(start, start + m_n, m_state.begin());
    const std::string rule(65, '-');
    for (int i = 0; i < steps; ++i) {
        if (m_verbose > 1)
            std::cout << std::endl
                      << rule << std::endl
                      << " STEP # " << i << " / " << steps << std::endl
                      << rule << std::endl;
        // A copy, because the callee writes m_state while reading its start.
        const std::vector<double> from = m_state;
        minimize_using_cattail_from(from.data());
    }
    m_cattailIterations = 50;
    const std::vector<double> from = m_state;
    minimize_using_cattail_from(from.data());
    return 0;
}

// Fits models to random samples of k observations and keeps the one with the lowest robust cost as
// the state. Returns that cost, LARGEST if no model was accepted, or 0 with a message when there
// are fewer than k observations.
double ls_minimizer2::random_sample_start(model_function model, int k, int inlierTarget, int trials) {
    allocate_matrices(count_measures());
    sortByPriority();
    double best = LARGEST;
    bool found = false;
    std::vector<int> indices(k > 0 ? k : 0);
    std::vector<observation*> sample(indices.size());
    const int count = static_cast<int>(m_observations.size());
    for (int t = 0; t < trials; ++t) {
        // Samples come first from the highest priorities, and the pool grows by one per trial:
        // with k = 4, trial 0 draws from the first 4 and trial 10 from the first 14, up to the
        // whole list.
        const int range = std::min(count, k + t);
        if (range < k) {
            std::cerr << "PR: not enough observations." << std::endl;
            return 0.0;
        }
        for (int i = 0; i < k; ++i) {
            bool repeated;
            // Draws again until the index is new to the sample; this can end because the pool has
            // at least k entries.
            do {
                indices[i] = zeRand15() % range;
                repeated = std::find(indices.begin(), indices.begin() + i, indices[i]) != indices.begin() + i;
            } while (repeated);
            sample[i] = m_observations[indices[i]];
        }
        if (!model(m_candidate.data(), sample.data(), k, m_userData)) continue;
        // A model the sample could not determine is no model.
        if (!allFinite(m_candidate.data(), m_n)) continue;
        set_current_state(m_candidate.data());
        // The best cost so far is the bound, so a worse model is dropped early. A model that
        // passes the test below was evaluated in full, which makes its outlier flags fit for
        // counting.
        const double c = evaluate(m_state.data(), best, true);
        if (!(c < best)) continue;
        m_best = m_state;
        best = c;
        found = true;
        int inliers = 0;
        for (const observation* o : m_observations) inliers += o->outlier ? 0 : 1;
        if (inliers > inlierTarget) break;
    }
    if (found) set_current_state(m_best.data());
    return best;
}

// Compares the classification at the current state with the ground-truth flags, without changing
// the outlier flags. With 8 true inliers of which 6 are found, and 1 of 2 true outliers found, it
// prints 75% and 50%.
void ls_minimizer2::print_inlier_statistics() {
    int G = 0, F = 0, O = 0;
    const int N = static_cast<int>(m_observations.size());
    for (observation* o : m_observations) {
        m_values.resize(o->get_nb_measures());
        o->eval_func(m_state.data(), m_values.data(), nullptr, m_userData);
        const bool inlier = o->squared_residual(m_values.data()) < o->nominal_squared_threshold;
        if (!o->ground_truth_outlier) {
            ++G;
            F += inlier ? 1 : 0;
        } else {
            O += inlier ? 0 : 1;
        }
    }
    std::cout << std::endl
              << (G ? F * 100.0 / G : 0.0) << "% inliers and " << (N > G ? O * 100.0 / (N - G) : 0.0)
              << "% outliers correctly found." << std::endl;
}

// Moves the evaluation callback to the given values; a caller in the middle of a minimisation has
// to move it back.
double ls_minimizer2::print_robust_cost(const double* values, bool print) {
    if (print) {
        for (int i = 0; i < m_n; ++i) std::cout << values[i] << " " << std::flush;
    }
    callEvaluationCallback(values);
    const double c = robust_cost(values);
    if (print) std::cout << " -> " << c << std::endl;
    return c;
}

void ls_minimizer2::print_found_and_ground_truth() {
    if (m_groundTruth.empty()) return;
    std::cout << std::endl << "FOUND: ";
    print_robust_cost(m_state.data(), true);
    std::cout << "GROUND TRUTH: ";
    print_robust_cost(m_groundTruth.data(), true);
    callEvaluationCallback(m_state.data());
}

// Prints each analytic derivative beside its forward difference: for s² at 3 with step 0.001 that
// is 6 beside about 6.001. The step must not be 0, and x must not point into m_state, which
// changes with every shift.
void ls_minimizer2::check_derivatives(const double* x, double step) {
    std::vector<double> shifted(x, x + m_n), values, moved, jacobian;
    for (size_t k = 0; k < m_observations.size(); ++k) {
        const observation* o = m_observations[k];
        const int measures = o->get_nb_measures();
        std::cout << "OBS #" << k << std::endl;
        values.resize(measures);
        moved.resize(measures);
        jacobian.resize(static_cast<size_t>(measures) * m_n);
        set_current_state(x);
        o->eval_func(x, values.data(), jacobian.data(), m_userData);
        for (int i = 0; i < m_n; ++i) {
            // Starts again from x so that only one component is shifted at a time.
            std::copy(x, x + m_n, shifted.begin());
            shifted[i] += step;
            set_current_state(shifted.data());
            o->eval_func(shifted.data(), moved.data(), nullptr, m_userData);
            for (int j = 0; j < measures; ++j)
                std::cout << " (df" << j << "/ds" << i << ") = " << jacobian[j * m_n + i] << " = "
                          << (moved[j] - values[j]) / step << std::endl;
        }
    }
    set_current_state(x);
}

}  // namespace ZE
