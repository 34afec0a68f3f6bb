#pragma once
// A robust least-squares minimiser over a state of fixed size. The residuals come
// from a list of observations; an observation whose squared residual reaches its
// threshold is an outlier of that evaluation: it adds its threshold to the robust
// cost and leaves the normal equations. Methods: Levenberg-Marquardt, Dog Leg, Cat
// Tail (Gauss-Newton or a line search along the scaled gradient, the better one), a
// repeated Cat Tail and a random-sample start that grows its sampling range. Traces go
// to the standard output as far as the verbose level allows, errors to the standard
// error; failures are return values.

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Minimizer/zePoseUtilities.h"

namespace ZE {

class ls_minimizer2 {
public:
    static constexpr int USER_DATA_SLOTS = 10;

    // One residual block: predicts a few measures from the state.
    class observation {
    public:
        observation() : measured(m_ownMeasured) {}
        observation(const observation&) = delete;
        observation& operator=(const observation&) = delete;
        virtual ~observation() = default;

        // Σ (values_i - measured_i)² over the measures.
        virtual double squared_residual(const double* values) const;
        virtual int get_nb_measures() const = 0;
        // The predicted measures and, when jacobian is given, one row of state-size
        // derivatives per measure, row-major.
        virtual void eval_func(const double* state, double* values, double* jacobian, void** user_data) const = 0;

        double nominal_squared_threshold =
            std::numeric_limits<double>::max();  // inlier while the squared residual is below it
        double weight = 1.0;
        double root_weight = 1.0;
        double priority = 1.0;  // larger first in Cat Tail and the random-sample start
        double* measured;
        bool outlier = false;
        bool ground_truth_outlier = false;
        bool owned = false;  // deleted by the minimiser

    private:
        double m_ownMeasured[1] = {};
    };

    // (state, data, data count, values out, jacobian out or null, user data)
    using observation_function = void (*)(const double* state, const double* data, int dataCount, double* values,
                                          double* jacobian, void** user_data);

    // An observation whose prediction is a plain function of the state and D values.
    template <int D, int M>
    class observation_nn : public observation {
    public:
        observation_nn(observation_function function, const double data[D], const double measuredValues[M])
            : m_function(function) {
            std::copy(data, data + D, m_data);
            std::copy(measuredValues, measuredValues + M, m_measured);
            measured = m_measured;
        }
        int get_nb_measures() const override { return M; }
        void eval_func(const double* state, double* values, double* jacobian, void** user_data) const override {
            m_function(state, m_data, D, values, jacobian, user_data);
        }

    private:
        observation_function m_function;
        double m_data[D];
        double m_measured[M];
    };

    using evaluation_callback = void (*)(const double* state, void** user_data);
    using state_change_callback = int (*)(const double* state, void** user_data);
    // Fills candidate from the k sampled observations; false when the sample is degenerate.
    using model_function = bool (*)(double* candidate, observation** sample, int k, void** user_data);

    explicit ls_minimizer2(int stateSize);
    ls_minimizer2(const ls_minimizer2&) = delete;
    ls_minimizer2& operator=(const ls_minimizer2&) = delete;
    ~ls_minimizer2();

    void set_state_size(int n);
    int state_size() const { return m_n; }
    void release();
    void set_default_values();

    void set_verbose_level(int level) { m_verbose = level; }
    void set_max_iterations(int count) { m_maxIterations = count; }
    void set_max_failures_in_a_row(int count) { m_maxFailuresInARow = count; }
    void set_cosine_tolerance(double tolerance) { m_cosineTolerance = tolerance; }
    void set_initial_lambda(double lambda) { m_initialLambda = lambda; }
    void set_line_search_parameters(double initialLambda, double roughFactor, double fineFactor);
    void set_evaluation_callback(evaluation_callback callback) { m_evaluationCallback = callback; }
    void set_state_change_callback(state_change_callback callback) { m_stateChangeCallback = callback; }
    void set_user_data(int slot, void* data) { m_userData[slot] = data; }
    // Damping weights values[j] / (‖values‖·n), used from now on.
    void set_scales(const double* values);
    void set_ground_truth(const double* values);
    // Copies values into the state when they differ, calling the state-change callback
    // (its result is returned); 0 otherwise.
    int set_current_state(const double* values);
    const double* state() const { return m_state.data(); }
    int inlier_count() const { return m_inlierCount; }

    void add_observation(observation* o, bool owned);
    void add_observation_nn_2_1(observation_function f, const double data[2], const double measured[1]);
    void add_observation_nn_3_1(observation_function f, const double data[3], const double measured[1]);
    void add_observation_nn_2_2(observation_function f, const double data[2], const double measured[2]);
    void add_observation_nn_3_2(observation_function f, const double data[3], const double measured[2]);
    void set_last_observation_threshold(double threshold);
    void set_last_observation_weight(double weight);
    void set_last_observation_priority(double priority);
    void set_last_observation_as_outlier();
    // Observations from .. to - 1 (to = -1: the end).
    void remove_observations(int from, int to);
    void remove_all_observations();
    const std::vector<observation*>& observations() const { return m_observations; }
    int count_measures() const;

    void allocate_matrices(int measures);
    // The robust cost (outliers add their threshold when countOutliers is set), or the
    // largest double as soon as it exceeds bound.
    double evaluate(const double* x, double bound, bool countOutliers);
    double evaluate_inliers(const double* x, double bound);
    bool evaluate_jacobian(const double* x);
    double robust_cost(const double* x);
    // JᵀJ and Jᵀb over the inliers of the last evaluate, whose Jacobian is asked for here
    // (the evaluation callback has not moved since).
    void update_normal_equations();
    void print_state(int level, const double* values, double cost) const;

    // Result codes: 2 too many failures in a row, 3 converged (cosine below its
    // tolerance), 4 iteration limit, -1 the linear system could not be solved.
    int minimize_using_levenberg_marquardt_from(const double* start);
    int minimize_using_dogleg_from(const double* start);
    int minimize_using_cattail_from(const double* start);
    int minimize_using_repeated_cattail(const double* start, int steps, int iterationsPerStep);
    // The best robust cost found (the largest double when no trial gave a model; the
    // state is then unchanged), 0 when there are fewer observations than k.
    double random_sample_start(model_function model, int k, int inlierTarget, int trials);

    // Δ / 2 below low, 2·Δ above high, Δ otherwise.
    static double update_trust_radius(double ratio, double delta, double low, double high);

    void print_inlier_statistics();
    double print_robust_cost(const double* values, bool print);
    void print_found_and_ground_truth();
    void check_derivatives(const double* x, double step);

private:
    bool cattail_line_search(const double* direction, double cost, double& bestCost, double& bestLambda);
    void sortByPriority();
    void printValues(const double* values) const;
    // The reason a run of LM or DL ended (-1: its linear solve failed) and its last state.
    void printEnd(const char* method, int result, int failures, double cosine, const double* values, double cost) const;
    void callEvaluationCallback(const double* x);
    // Jδ = J·δ over the rows of the accepted Jacobian; the cosine of the angle between
    // the previous residuals and Jδ, 0 when Jδ vanishes.
    double stepCosine(const cv::Mat& step, double cost);
    cv::Mat jacobianRows() { return m_J.rowRange(0, m_rowsJ); }

    int m_n = 0;
    std::vector<double> m_state, m_candidate, m_best, m_scales, m_groundTruth, m_x, m_direction;
    std::vector<double> m_evaluated;  // the state of the last evaluate
    int m_inlierCount = 0;
    std::vector<observation*> m_observations;

    int m_capacity = 0;
    cv::Mat m_J, m_b, m_previousB;
    int m_rowsJ = 0, m_rowsB = 0;
    cv::Mat m_JtJ, m_A, m_Jtb, m_delta, m_Jdelta;
    cv::Mat m_gradient, m_steepest, m_gaussNewton, m_step, m_Jg;
    std::vector<double> m_values;
    std::unique_ptr<linear_system_workspace> m_solver;

    evaluation_callback m_evaluationCallback = nullptr;
    state_change_callback m_stateChangeCallback = nullptr;
    bool m_useScales = false;
    void* m_userData[USER_DATA_SLOTS] = {};
    int m_maxIterations = 50;
    int m_maxFailuresInARow = 10;
    double m_initialLambda = 0.0;
    double m_cosineTolerance = 0.00001;
    int m_cattailIterations = 50;
    double m_lineSearchLambda = 0.001, m_roughFactor = 5.0, m_fineFactor = 1.2;
    int m_verbose = 0;
};

}  // namespace ZE
