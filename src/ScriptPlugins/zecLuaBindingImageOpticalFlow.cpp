// The own methods of the script class ImageOpticalFlow: the object's picture
// is the previous frame, argument 1 the current one, arguments 2 and 3 the
// x and y velocity images (32-bit float, one channel). Horn-Schunck and the
// dense Lucas-Kanade flow fill them over the previous frame's region; the
// tracked-point flow writes the reliable motions of tracked pixels; the two
// estimators summarise a flow field over the object's region.

#include <cmath>

#include <opencv2/video/tracking.hpp>

#include "Tracker/ImageProcessing/zeDenseOpticalFlow.h"
#include "src/ScriptPlugins/zecLuaBindingImageClasses.h"
#include "src/ScriptPlugins/zecLuaBindingImageMethods.h"

namespace MOX {

namespace {

const char kClass[] = "ImageOpticalFlow";
using Self = zecLuaBindingImageOpticalFlow;

// Flags of the tracked-point flow, as scripts give them.
constexpr int kPyramidAReady = 1, kPyramidBReady = 2, kInitialGuesses = 4, kMinEigenvalues = 8;

// There is no bounds check: index must lie between 0 and 12. The highest argument in use is 12,
// the mask of calcDenseKLTOpticalFlow; a method with more arguments needs a longer table.
const char* ordinal(int index) {
    static const char* const kOrdinals[] = {"",    "first", "2nd", "3rd",  "4th",  "5th", "6th",
                                            "7th", "8th",   "9th", "10th", "11th", "12th"};
    return kOrdinals[index];
}

// Raises "<ordinal> parameter type is invalid in ImageOpticalFlow:method"; never returns.
void raiseOrdinal(lua_State* L, int index, const char* method) {
    luaL_error(L, "%s parameter type is invalid in ImageOpticalFlow:%s", ordinal(index), method);
}

// raiseOrdinal leaves through luaL_error, so the returned pointer is not null and callers use it
// unchecked.
moxcScriptImage* imageAt(lua_State* L, int index, const char* method) {
    moxcScriptImage* image = imageArgument(L, index);
    if (image == nullptr) raiseOrdinal(L, index, method);
    return image;
}

// Both ends are included. lua_isnumber also accepts strings that convert to a number, and it fails
// for a missing argument, which is then reported by its position.
void numbersAt(lua_State* L, int first, int last, const char* method) {
    for (int index = first; index <= last; ++index) {
        if (!lua_isnumber(L, index)) raiseOrdinal(L, index, method);
    }
}

// The flow methods write floats directly into these images, so they test this before starting. On
// a mismatch they answer 0 to the script instead of raising an error.
bool isFlowImage(const moxcScriptImage& image) { return image.whole().type() == CV_32FC1; }

// While it lives the current frame and the velocity images share the
// previous frame's region (the velocities zeroed first); then the current
// frame gets its own region back and the velocities have none.
class SharedRegion {
public:
    // Without a region on the previous frame this does nothing at all: the velocities are not
    // zeroed and the current frame keeps whatever region it has.
    SharedRegion(const moxcScriptImage& previous, moxcScriptImage& current, moxcScriptImage& vx, moxcScriptImage& vy)
        : m_current(current), m_vx(vx), m_vy(vy), m_active(previous.hasRegion()) {
        if (!m_active) return;
        // Must be read before setRegion below replaces the region. The flag is kept beside the
        // rectangle so that a frame which had no region does not come back with one.
        m_hadRegion = current.hasRegion();
        m_saved = current.region();
        // Done before the velocities take over the new region, so the zeroing is not confined to
        // that region and pixels outside it do not keep motion from an earlier call.
        callOpenCV([&] {
            vx.view().setTo(0);
            vy.view().setTo(0);
        });
        for (moxcScriptImage* image : {&current, &vx, &vy}) image->setRegion(previous.region());
    }
    // The shared region is dropped first and the saved one set afterwards. Callers let this run
    // before they raise a script error, since luaL_error may leave by a jump that skips
    // destructors.
    ~SharedRegion() {
        if (!m_active) return;
        m_current.resetRegion();
        if (m_hadRegion) m_current.setRegion(m_saved);
        m_vx.resetRegion();
        m_vy.resetRegion();
    }

private:
    moxcScriptImage& m_current;
    moxcScriptImage& m_vx;
    moxcScriptImage& m_vy;
    bool m_active;
    bool m_hadRegion = false;
    cv::Rect m_saved;
};

// current, vx, vy, usePrevious, lambda, maxIterations, epsilon
int calcDenseHSOpticalFlow(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const char method[] = "calcDenseHSOpticalFlow";
    moxcScriptImage* previous = args.caller(self.image());
    if (args.count() != 7) luaL_error(L, "Invalid parameter number in ImageOpticalFlow:%s", method);
    moxcScriptImage* current = imageAt(L, 1, method);
    moxcScriptImage* vx = imageAt(L, 2, method);
    moxcScriptImage* vy = imageAt(L, 3, method);
    if (!lua_isboolean(L, 4)) raiseOrdinal(L, 4, method);
    numbersAt(L, 5, 7, method);
    if (!isFlowImage(*vx) || !isFlowImage(*vy)) return ZE::luaAnswer(L, 0);
    // Lets the iteration start from the motion already in vx and vy. When the previous frame has a
    // region, SharedRegion has zeroed them first, so the start is then zero motion.
    const bool usePrevious = lua_toboolean(L, 4) != 0;
    const double lambda = lua_tonumber(L, 5);
    const int iterations = args.nearestInteger(6);
    const float epsilon = static_cast<float>(lua_tonumber(L, 7));
    bool done;
    {
        // The inner block ends the region sharing before done is tested, so the regions are back
        // in place when the error below is raised.
        SharedRegion shared(*previous, *current, *vx, *vy);
        done = callOpenCV([&] {
            // u and v are headers over the velocity images' own pixels, so what is written through
            // them reaches the script's images. They must be taken after SharedRegion has set the
            // regions.
            cv::Mat u = vx->view(), v = vy->view();
            ZE::calcOpticalFlowHS(previous->view(), current->view(), usePrevious, u, v, lambda,
                                  cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, iterations, epsilon));
        });
    }
    if (!done) luaL_error(L, "Error in behavior ImageOpticalFlow:%s. operation failed, invalid data ?", method);
    return 0;
}

// current, vx, vy, window width, window height
int calcDenseLKOpticalFlow(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const char method[] = "calcDenseLKOpticalFlow";
    moxcScriptImage* previous = args.caller(self.image());
    if (args.count() != 5) luaL_error(L, "Invalid parameter number in ImageOpticalFlow:%s", method);
    moxcScriptImage* current = imageAt(L, 1, method);
    moxcScriptImage* vx = imageAt(L, 2, method);
    moxcScriptImage* vy = imageAt(L, 3, method);
    numbersAt(L, 4, 5, method);
    if (!isFlowImage(*vx) || !isFlowImage(*vy)) return ZE::luaAnswer(L, 0);
    const cv::Size window(args.nearestInteger(4), args.nearestInteger(5));
    bool done;
    {
        // Scoped as in calcDenseHSOpticalFlow: the regions must be restored before luaL_error can
        // leave the method.
        SharedRegion shared(*previous, *current, *vx, *vy);
        done = callOpenCV([&] {
            cv::Mat u = vx->view(), v = vy->view();
            ZE::calcOpticalFlowLK(previous->view(), current->view(), window, u, v);
        });
    }
    if (!done) luaL_error(L, "Error in behavior ImageOpticalFlow:%s. operation failed, invalid data ?", method);
    return 0;
}

// The limits of one tracked-point run. maxError and maxDistance are strict upper bounds for
// accepting a point, with maxDistance in pixels; a maxPoints of 0 or less means no thinning; flags
// combines the k... bits above.
struct KLTSettings {
    int levels, window, iterations;
    double epsilon, maxError, maxDistance;
    long long maxPoints;
    int flags;
};

// Candidates (every pixel, or the mask's), thinned to maxPoints, tracked;
// the accepted motions written into vx and vy; their count.
int trackedPointFlow(Self& self, const cv::Mat& previous, const cv::Mat& current, cv::Mat& vx, cv::Mat& vy,
                     const moxcScriptImage* mask, const KLTSettings& s) {
    // These checks cover every later row pointer and at<float> access, which use the previous
    // frame's coordinates for all the images. The caller has already checked that vx and vy hold
    // floats.
    CV_Assert(previous.type() == CV_8UC1 && current.type() == CV_8UC1 && current.size() == previous.size());
    CV_Assert(vx.size() == previous.size() && vy.size() == previous.size());
    CV_Assert(mask == nullptr || (mask->whole().type() == CV_8UC1 && mask->whole().size() == previous.size()));
    // The point lists, pyramids and status arrays belong to the script object, so their contents
    // last from one call to the next; the ready and initial-guess flags depend on that.
    std::vector<cv::Point2f>& source = self.sourcePoints;
    std::vector<cv::Point2f>& target = self.targetPoints;
    source.clear();
    for (int y = 0; y < previous.rows; ++y) {
        const unsigned char* set = mask != nullptr ? mask->whole().ptr<unsigned char>(y) : nullptr;
        for (int x = 0; x < previous.cols; ++x) {
            if (set == nullptr || set[x] != 0) source.emplace_back(float(x), float(y));
        }
    }
    long long n = (long long)source.size();
    if (s.maxPoints > 0 && s.maxPoints < n) {
        // Rounded to the nearest whole step, and at least 1 because n is larger than maxPoints.
        // For n = 1000 and maxPoints = 400 the ratio 2.5 gives a step of 3.
        const long long step = (long long)(double(n) / double(s.maxPoints) + 0.5);
        target.clear();
        // One pass may yield too few points: with n = 1000 and step 3 the first takes 334, so a
        // second starting at index 1 adds the missing 66 to reach 400. Different starts hit
        // different indices, so no candidate is taken twice.
        for (long long start = 0; start < step && (long long)target.size() < s.maxPoints; ++start) {
            for (long long k = start; k < n && (long long)target.size() < s.maxPoints; k += step) {
                target.push_back(source[std::size_t(k)]);
            }
        }
        // After the swap target holds the full candidate list, whose size differs from the thinned
        // one, so the size test further down replaces it with a copy of source.
        source.swap(target);
        n = (long long)source.size();
    }
    // Reached for instance with a mask that is 0 everywhere. It returns before the pyramids are
    // built or swapped, so those from the last call are kept.
    if (n == 0) return 0;
    // Bounds the window by the picture: for 640 x 480 it may be at most 1281.
    CV_Assert(s.window > 0 && s.window <= 2 * std::max(previous.rows, previous.cols) + 1);
    const cv::Size window(s.window, s.window);
    // The stored pyramid is not compared with the given frame, so a script may set this flag only
    // if the pyramid belongs to the previous frame and was built with the same window and levels.
    // An empty one is built regardless of the flag.
    if (!(s.flags & kPyramidAReady) || self.pyramidA.empty()) {
        cv::buildOpticalFlowPyramid(previous, self.pyramidA, window, s.levels);
    }
    if (!(s.flags & kPyramidBReady) || self.pyramidB.empty()) {
        cv::buildOpticalFlowPyramid(current, self.pyramidB, window, s.levels);
    }
    // Guesses are used only if there is one for each source point. Otherwise each point starts at
    // its own position, which is a guess of no motion.
    if (!(s.flags & kInitialGuesses) || target.size() != source.size()) target = source;
    int flags = (s.flags & kInitialGuesses) ? cv::OPTFLOW_USE_INITIAL_FLOW : 0;
    // trackErrors then receives the minimum eigenvalue for each point instead of the patch
    // difference.
    if (s.flags & kMinEigenvalues) flags |= cv::OPTFLOW_LK_GET_MIN_EIGENVALS;
    cv::calcOpticalFlowPyrLK(self.pyramidA, self.pyramidB, source, target, self.status, self.trackErrors, window,
                             s.levels,
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, s.iterations,
                                              float(s.epsilon)),
                             flags);
    // The current frame's pyramid becomes pyramidA, so when a sequence moves on by one frame the
    // next call can set kPyramidAReady and build just one pyramid.
    self.pyramidA.swap(self.pyramidB);
    // Squared once here so that the loop needs no square root. With maxDistance 5 a motion of (3,
    // 4) gives 25 and is rejected, while (3, 3) gives 18 and passes.
    const float maxError = float(s.maxError), maxDistance2 = float(s.maxDistance * s.maxDistance);
    int m = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const float dx = target[i].x - source[i].x, dy = target[i].y - source[i].y;
        // The comparisons are negated so that a NaN error or distance also rejects the point.
        // Pixels of rejected points are not written and keep what vx and vy held before the call.
        if (self.status[i] == 0 || !(self.trackErrors[i] < maxError) || !(dx * dx + dy * dy < maxDistance2)) continue;
        // The casts lose nothing, because source points were made from whole pixel coordinates.
        const int row = int(source[i].y), column = int(source[i].x);
        vx.at<float>(row, column) = dx;
        vy.at<float>(row, column) = dy;
        // Packs accepted pairs to the front in place. m is never ahead of i, so no unread pair is
        // overwritten. The lists are not shortened: from index m on they hold leftovers.
        source[std::size_t(m)] = source[i];
        target[std::size_t(m)] = target[i];
        ++m;
    }
    return m;
}

// current, vx, vy, levels, window, maxIterations, epsilon, maxError,
// maxDistance, maxPoints [, flags [, mask]]
int calcDenseKLTOpticalFlow(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const char method[] = "calcDenseKLTOpticalFlow";
    moxcScriptImage* previous = args.caller(self.image());
    if (args.count() < 9 || args.count() > 12) {
        luaL_error(L, "Invalid parameter number in ImageOpticalFlow:calcDenseKLTOpticalFlow (constructor)");
    }
    moxcScriptImage* current = imageAt(L, 1, method);
    moxcScriptImage* vx = imageAt(L, 2, method);
    moxcScriptImage* vy = imageAt(L, 3, method);
    numbersAt(L, 4, 10, method);
    if (args.has(11)) numbersAt(L, 11, 11, method);
    const moxcScriptImage* mask = args.has(12) ? imageAt(L, 12, method) : nullptr;
    if (!isFlowImage(*vx) || !isFlowImage(*vy)) return ZE::luaAnswer(L, 0);
    KLTSettings s;
    s.levels = args.nearestInteger(4);
    s.window = args.nearestInteger(5);
    s.iterations = args.nearestInteger(6);
    s.epsilon = lua_tonumber(L, 7);
    s.maxError = lua_tonumber(L, 8);
    s.maxDistance = lua_tonumber(L, 9);
    s.maxPoints = truncatedImageInteger(lua_tonumber(L, 10));
    s.flags = args.has(11) ? args.nearestInteger(11) : 0;
    const bool hadRegion = previous->hasRegion();
    previous->resetRegion();
    int tracked = 0;
    const bool done = callOpenCV([&] {
        // Takes whole images and not views, because trackedPointFlow requires equal sizes and
        // numbers its points from the picture's corner.
        cv::Mat u = vx->whole(), v = vy->whole();
        tracked = trackedPointFlow(self, previous->whole(), current->whole(), u, v, mask, s);
    });
    if (hadRegion) previous->setRegion(cv::Rect(0, 0, previous->width(), previous->height()));
    if (!done) {
        luaL_error(L, "Error in behavior ImageOpticalFlow:calcDenseKLTOpticalFlow. OpenCV difference failed, check "
                      "image formats");
    }
    // The number of accepted points. A 0 can mean that none passed, but also that vx or vy had the
    // wrong format.
    return ZE::luaAnswer(L, tracked);
}

// The pixels of the region selected by the mask, with their flow; false when
// the flow images or the mask do not cover the region or have another format.
template <class Visit>
bool forSelectedFlow(const moxcScriptImage& image, const moxcScriptImage& vx, const moxcScriptImage& vy,
                     const moxcScriptImage* mask, Visit&& visit) {
    // Coordinates are those of the whole picture, and visit receives them so, not relative to the
    // region's corner.
    const cv::Rect region = image.region();
    const auto covers = [&](const moxcScriptImage& other, int type) {
        // The other image may be larger but must reach the region's lower right corner: a 200 x
        // 100 region at (100, 50) needs a width of at least 300 and a height of at least 150. Its
        // own region plays no part.
        return other.whole().type() == type && other.width() >= region.br().x && other.height() >= region.br().y;
    };
    // Tested before the first visit, so on false the caller's sums are still untouched.
    if (!covers(vx, CV_32FC1) || !covers(vy, CV_32FC1) || (mask != nullptr && !covers(*mask, CV_8UC1))) return false;
    for (int y = region.y; y < region.br().y; ++y) {
        const float* u = vx.whole().ptr<float>(y);
        const float* v = vy.whole().ptr<float>(y);
        const unsigned char* set = mask != nullptr ? mask->whole().ptr<unsigned char>(y) : nullptr;
        for (int x = region.x; x < region.br().x; ++x) {
            if (set == nullptr || set[x] != 0) visit(x, y, u[x], v[x]);
        }
    }
    return true;
}

// vx, vy [, mask]: meanX, meanY, meanU, meanV, count
int estimateMeanTranslation(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image());
    if (args.count() < 2 || args.count() > 3) {
        luaL_error(L, "Invalid parameter number in ImageOpticalFlow:estimateMeanTranslation");
    }
    const moxcScriptImage* vx = imageArgument(L, 1);
    const moxcScriptImage* vy = imageArgument(L, 2);
    if (vx == nullptr || vy == nullptr) {
        luaL_error(L, "1st or 2nd parameter type is invalid in ImageOpticalFlow:estimateMeanTranslation");
    }
    const moxcScriptImage* mask =
        args.has(3) ? imageArgumentOrRaise(L, 3, "3th parameter type is invalid in ImageOpticalFlow:estimateMeanTranslation")
                    : nullptr;
    double Q = 0, X = 0, Y = 0, U = 0, V = 0;
    long long n = 0;
    const bool read = forSelectedFlow(*image, *vx, *vy, mask, [&](int x, int y, float u, float v) {
        // Each pixel is weighted by its squared speed, so strong motion dominates and still pixels
        // add nothing but their count. Flows (3, 4) and (1, 0) weigh 25 and 1, which gives meanU =
        // 76 / 26, about 2.92, and meanV = 100 / 26, about 3.85.
        const double q = double(u) * u + double(v) * v;
        Q += q;
        X += q * x;
        Y += q * y;
        U += q * u;
        V += q * v;
        ++n;
    });
    // A single 0 tells the script that the images do not fit; five zeros on the next line mean
    // that they fit but no pixel was selected.
    if (!read) return ZE::luaAnswer(L, 0);
    if (n == 0) return ZE::luaAnswer(L, 0, 0, 0, 0, 0);
    return ZE::luaAnswer(L, X / Q, Y / Q, U / Q, V / Q, double(n));
}

// vx, vy, maxIterations, threshold [, mask]: cx, cy, scale, angle, tx, ty, count
int estimateSimilarity(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image());
    if (args.count() < 4 || args.count() > 5) {
        luaL_error(L, "Invalid parameter number in ImageOpticalFlow:estimateSimilarity");
    }
    const moxcScriptImage* vx = imageArgument(L, 1);
    const moxcScriptImage* vy = imageArgument(L, 2);
    if (vx == nullptr || vy == nullptr) {
        luaL_error(L, "1st or 2nd parameter type is invalid in ImageOpticalFlow:estimateSimilarity");
    }
    if (!lua_isnumber(L, 3)) luaL_error(L, "3rd parameter type is invalid in ImageOpticalFlow:estimateSimilarity");
    if (!lua_isnumber(L, 4)) luaL_error(L, "4th parameter type is invalid in ImageOpticalFlow:estimateSimilarity");
    const moxcScriptImage* mask =
        args.has(5) ? imageArgumentOrRaise(L, 5, "5th parameter type is invalid in ImageOpticalFlow:estimateSimilarity")
                    : nullptr;
    const int maxIterations = args.nearestInteger(3);
    const double threshold = lua_tonumber(L, 4);
    // Reuses the lists of the tracked-point flow, so a call here replaces any guesses kept for its
    // kInitialGuesses flag.
    std::vector<cv::Point2f>& source = self.sourcePoints;
    std::vector<cv::Point2f>& target = self.targetPoints;
    source.clear();
    target.clear();
    double sumX = 0, sumY = 0;
    const bool read = forSelectedFlow(*image, *vx, *vy, mask, [&](int x, int y, float u, float v) {
        source.emplace_back(float(x), float(y));
        // Each pixel is paired with the place its flow carries it to; the fit below works on these
        // pairs alone.
        target.emplace_back(float(x) + u, float(y) + v);
        sumX += source.back().x;
        sumY += source.back().y;
    });
    if (!read) return ZE::luaAnswer(L, 0);
    const double cx = sumX / double(source.size()), cy = sumY / double(source.size());
    // Fewer than 4 pairs count as none. The matrix then stays zero, the inversion fails on the
    // first turn, and the script gets scale 1, angle 0, no shift and count 0.
    const std::size_t n = source.size() < 4 ? 0 : source.size();
    // Starts from no change at all, which is also the answer when maxIterations is 0 or less.
    double s = 1, a = 0, tx = 0, ty = 0;
    // Gauss-Newton fit of target = centre + (tx, ty) + s * rotation(a) * (source - centre),
    // minimising the squared distances over the four unknowns s, a, tx and ty.
    for (int k = 0; k < maxIterations; ++k) {
        const double c = std::cos(a), sa = std::sin(a);
        cv::Matx44d M = cv::Matx44d::zeros();
        cv::Vec4d b(0, 0, 0, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const double dx = source[i].x - cx, dy = source[i].y - cy;
            // ru and rv are what the present estimate leaves unexplained in x and y. If every
            // pixel moves by (2, -1), the first turn finds 2 and -1 everywhere.
            const double ru = target[i].x - (cx + tx + s * (c * dx - sa * dy));
            const double rv = target[i].y - (cy + ty + s * (sa * dx + c * dy));
            // The derivatives of the predicted position by s, a, tx and ty, in that order; the
            // step components added below must keep the same order.
            const cv::Vec4d Ju(c * dx - sa * dy, -s * (sa * dx + c * dy), 1, 0);
            const cv::Vec4d Jv(sa * dx + c * dy, s * (c * dx - sa * dy), 0, 1);
            M += Ju * Ju.t() + Jv * Jv.t();
            b += Ju * ru + Jv * rv;
        }
        cv::Matx44d inverse;
        if (cv::invert(M, inverse, cv::DECOMP_LU) == 0) break;  // no correspondences, or a singular system
        // For the uniform motion (2, -1) the offsets from the centre cancel out, so the first step
        // is (0, 0, 2, -1) up to rounding and already solves the fit.
        const cv::Vec4d step = inverse * b;
        if (step == cv::Vec4d::all(0)) break;  // a fixed point: further turns change nothing
        s += step[0];
        a += step[1];
        tx += step[2];
        ty += step[3];
        // Measured again with the updated values, so the threshold judges the estimate that is
        // returned. E is a sum and not a mean: 1000 points each 0.1 pixel off give 10, so a
        // fitting threshold grows with the number of points. With a threshold of 0 this test does
        // not end the loop.
        double E = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double dx = source[i].x - cx, dy = source[i].y - cy;
            const double ru = target[i].x - (cx + tx + s * (c * dx - sa * dy));
            const double rv = target[i].y - (cy + ty + s * (sa * dx + c * dy));
            E += ru * ru + rv * rv;
        }
        if (E < threshold) break;
    }
    // The angle is in radians. tx and ty are the shift of the centre (cx, cy), about which scale
    // and rotation act, and not of the picture's origin.
    return ZE::luaAnswer(L, cx, cy, s, a, tx, ty, double(n));
}

// The names scripts call, each bound to its function; the null pair marks the end of the table and
// must stay last.
const ZE::zecLuaMethod kMethods[] = {
    {"calcDenseHSOpticalFlow", ZE::luaMethod<calcDenseHSOpticalFlow>},
    {"calcDenseLKOpticalFlow", ZE::luaMethod<calcDenseLKOpticalFlow>},
    {"calcDenseKLTOpticalFlow", ZE::luaMethod<calcDenseKLTOpticalFlow>},
    {"estimateMeanTranslation", ZE::luaMethod<estimateMeanTranslation>},
    {"estimateSimilarity", ZE::luaMethod<estimateSimilarity>},
    {nullptr, nullptr},
};

}  // namespace

// Refers to the image class's table, so that the general image methods are linked to this class
// beside its own.
const ZE::zecLuaClass zecLuaBindingImageOpticalFlow::luaClass = {kClass, &zecLuaBindingImage::luaClass, kMethods};

}  // namespace MOX
