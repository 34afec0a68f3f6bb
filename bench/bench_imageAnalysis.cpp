// The image filters and measures through their script methods on a 640 x 480
// picture beside the image library's direct calls (or the same arithmetic
// written plainly) in the same run: the binding's cost is the ratio of the
// medians, goal at most 1.2 for each.

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench/benchMedianReporter.h"
#include "src/ScriptPlugins/zecLuaBindingImage.h"
#include "src/ScriptPlugins/zecLuaBindingImageClasses.h"

namespace {

// The globals: a (colour), g (grey), b (a binary mask of blobs), d3, d1, f
// (float), w (float colour work image), vx, vy, m (8-bit mask), lab (labels).
const char kSetUp[] =
    "a = Image(640, 480, 3) g = Image(640, 480, 1) b = Image(640, 480, 1) d3 = Image(640, 480, 3) "
    "d1 = Image(640, 480, 1) f = Image(640, 480, 32, 1) w = Image(640, 480, 32, 3) vx = Image(640, 480, 32, 1) "
    "vy = Image(640, 480, 32, 1) m = Image(640, 480, 1) lab = Image(640, 480, 1) scratch = Image(640, 480, 1)";

// Each member is named after the Lua global it is taken from. Copying a cv::Mat copies only its
// header, and an OpenCV output keeps its buffer only while size and type match. A direct call
// whose result differed from its target here would allocate a new one.
struct Pictures {
    cv::Mat a, g, b, d3, d1, f, w, vx, vy, m, lab, scratch;
};

// Owns the Lua state and the pictures both sides of each comparison work on. The direct calls
// write only d3, d1, f, lab and scratch, so their other inputs stay the same from round to round.
class ScriptWorld {
public:
    ScriptWorld() : L(luaL_newstate()) {
        luaL_openlibs(L);
        // Must come before kSetUp, which already calls Image; the globals must exist before
        // picture() looks them up.
        MOX::registerImageClasses(L);
        run(kSetUp);
        p.a = picture("a");
        p.g = picture("g");
        p.b = picture("b");
        p.d3 = picture("d3");
        p.d1 = picture("d1");
        p.f = picture("f");
        p.w = picture("w");
        p.vx = picture("vx");
        p.vy = picture("vy");
        p.m = picture("m");
        p.lab = picture("lab");
        p.scratch = picture("scratch");
        // The fixed seed gives the same pictures in every run. The upper bound of a uniform fill
        // is exclusive: 0 to 256 gives bytes 0 to 255, and 0 to 2 below gives a mask of zeros and
        // ones.
        cv::RNG rng(1);
        rng.fill(p.a, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(p.a, p.a, {5, 5}, 1.5);
        cv::cvtColor(p.a, p.g, cv::COLOR_BGR2GRAY);
        for (int k = 0; k < 40; ++k) {
            cv::circle(p.b, {rng.uniform(0, 640), rng.uniform(0, 480)}, rng.uniform(3, 40), 255, cv::FILLED);
        }
        rng.fill(p.vx, cv::RNG::UNIFORM, -3, 3);
        rng.fill(p.vy, cv::RNG::UNIFORM, -3, 3);
        rng.fill(p.m, cv::RNG::UNIFORM, 0, 2);
        std::vector<std::vector<cv::Point>> blobs;
        cv::findContours(p.b, blobs, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        // Labels start at 1 because 0 is the background. Forty circles make at most forty separate
        // blobs, so the labels fit in 8 bits.
        for (int k = 0; k < int(blobs.size()); ++k) cv::drawContours(p.lab, blobs, k, k + 1, cv::FILLED);
    }
    ScriptWorld(const ScriptWorld&) = delete;
    ScriptWorld& operator=(const ScriptWorld&) = delete;
    ~ScriptWorld() { lua_close(L); }

    // A function of no argument that runs the chunk, left in the registry.
    int compile(const std::string& call) {
        // Parsing happens here, outside the timed loop. For "a:smooth(d3, 5)" the chunk returns a
        // closure, run() leaves it on the stack, and luaL_ref pops it and gives the key that
        // call() takes. Tables written in the call, such as filter kernels, are still built on
        // every call.
        run("return function() " + call + " end");
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
    void call(int function) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        // Asks for no results, so the stack is as high after the call as before, however many
        // iterations run. A script error ends the program rather than being timed as a fast call.
        if (lua_pcall(L, 0, 0, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
    }

    Pictures p;

private:
    void run(const std::string& chunk) {
        // If loading fails the call is skipped; either way the message is on top of the stack.
        // LUA_MULTRET keeps what the chunk returns, which compile() needs.
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
    }
    cv::Mat picture(const char* name) {
        lua_getglobal(L, name);
        const cv::Mat whole = MOX::imageArgument(L, -1)->whole();
        // The global still refers to the image, so popping it does not leave it to the garbage
        // collector.
        lua_pop(L, 1);
        return whole;
    }
    lua_State* L;
};

ScriptWorld& world() {
    // Built on the first call, which main makes while registering, so the set-up is not part of
    // any measurement.
    static ScriptWorld shared;
    return shared;
}

struct Case {
    const char* name;
    const char* script;
    std::function<void(Pictures&)> direct;
};

using Contours = std::vector<std::vector<cv::Point>>;

std::vector<Case> cases() {
    // Passed explicitly because OpenCV's filters otherwise reflect the picture at its border.
    const auto replicate = cv::BORDER_REPLICATE;
    return {
        {"smoothNoScale", "a:smoothNoScale(d3, 5)",
         [=](Pictures& p) { cv::boxFilter(p.a, p.d3, CV_8U, {5, 5}, {-1, -1}, false, replicate); }},
        {"smooth", "a:smooth(d3, 5)", [=](Pictures& p) { cv::blur(p.a, p.d3, {5, 5}, {-1, -1}, replicate); }},
        {"smoothGaussian", "a:smoothGaussian(d3, 5)",
         [=](Pictures& p) { cv::GaussianBlur(p.a, p.d3, {5, 5}, 0, 0, replicate); }},
        {"smoothMedian", "a:smoothMedian(d3, 5)", [](Pictures& p) { cv::medianBlur(p.a, p.d3, 5); }},
        {"smoothBilateral", "a:smoothBilateral(d3, 30, 3)",
         [=](Pictures& p) { cv::bilateralFilter(p.a, p.d3, 0, 30, 3, replicate); }},
        {"applyConvolutionFilter", "a:applyConvolutionFilter(d3, {0, -1, 0, -1, 5, -1, 0, -1, 0}, 3, 3)",
         [=](Pictures& p) {
             // The weights sum to 5 - 4 = 1, so flat areas keep their value and only edges are
             // sharpened.
             const cv::Mat k = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
             cv::filter2D(p.a, p.d3, CV_8U, k, {-1, -1}, 0, replicate);
         }},
        {"applyColorTransformation", "a:applyColorTransformation(d1, {0.114, 0.587, 0.299, 0})",
         [](Pictures& p) {
             // One row gives one output channel: three channel weights and an offset of 0. A pixel
             // (100, 100, 100) becomes 100 x (0.114 + 0.587 + 0.299) = 100.
             const cv::Matx14f m(0.114f, 0.587f, 0.299f, 0);
             cv::transform(p.a, p.d1, m);
         }},
        {"applySeparableConvolutionFilter", "a:applySeparableConvolutionFilter(d3, {1, 2, 1}, {0.25, 0.5, 0.25}, 3, w)",
         [](Pictures& p) {
             // The column kernel sums to 4 and the row kernel to 1, so a flat area of 50 becomes
             // 200, and one of 100 is clamped from 400 to 255.
             const cv::Mat ky = (cv::Mat_<float>(3, 1) << 1, 2, 1), kx = (cv::Mat_<float>(1, 3) << 0.25f, 0.5f, 0.25f);
             cv::sepFilter2D(p.a, p.d3, CV_8U, kx, ky, {-1, -1}, 0, cv::BORDER_REPLICATE);
         }},
        {"convertColor", "a:convertColor(d1, 6)", [](Pictures& p) { cv::cvtColor(p.a, p.d1, cv::COLOR_BGR2GRAY); }},
        {"threshold", "g:threshold(d1, 100, 255, 0)",
         [](Pictures& p) { cv::threshold(p.g, p.d1, 100, 255, cv::THRESH_BINARY); }},
        {"filterOpenClose", "b:filterOpenClose(d1)",
         [=](Pictures& p) {
             // The empty kernel means a 3 x 3 rectangle. Opening removes small specks, then
             // closing fills small gaps.
             cv::morphologyEx(p.b, p.d1, cv::MORPH_OPEN, cv::Mat(), {-1, -1}, 1, replicate);
             cv::morphologyEx(p.d1, p.d1, cv::MORPH_CLOSE, cv::Mat(), {-1, -1}, 1, replicate);
         }},
        {"filterBinary", "b:filterBinary(d1, 1, 4)",
         [=](Pictures& p) {
             p.b.copyTo(p.d1);
             cv::morphologyEx(p.d1, p.d1, cv::MORPH_OPEN, cv::Mat(), {-1, -1}, 1, replicate);
             cv::morphologyEx(p.d1, p.d1, cv::MORPH_CLOSE, cv::Mat(), {-1, -1}, 1, replicate);
             Contours contours, kept;
             cv::findContours(p.d1, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
             for (const auto& c : contours) {
                 // The limit is 1120 / 4 = 280 pixels of outline. A lone circle of radius 39, the
                 // largest drawn, has about 245 and is dropped, so only merged blobs can pass.
                 if (cv::arcLength(c, true) < 1120 / 4.0) continue;
                 kept.emplace_back();
                 cv::approxPolyDP(c, kept.back(), 2.0, true);
             }
             p.d1.setTo(0);
             for (int k = 0; k < int(kept.size()); ++k) cv::drawContours(p.d1, kept, k, 255, cv::FILLED);
         }},
        {"getContours", "b:getContours(d1)",
         [](Pictures& p) {
             p.b.copyTo(p.d1);
             Contours contours;
             cv::findContours(p.d1, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
             for (auto& c : contours) {
                 std::vector<cv::Point> polygon;
                 cv::approxPolyDP(c, polygon, 1, true);
                 c = polygon;
             }
             p.d1.setTo(0);
             // Thickness 1 draws only the outlines, unlike the filled blobs of filterBinary.
             for (int k = 0; k < int(contours.size()); ++k) cv::drawContours(p.d1, contours, k, 255, 1);
         }},
        {"extractConnectedComp", "b:extractConnectedComp(20, lab)",
         [](Pictures& p) {
             Contours contours, kept;
             cv::findContours(p.b, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
             for (const auto& c : contours) {
                 if (cv::arcLength(c, true) >= 20) kept.push_back(c);
             }
             p.lab.setTo(0);
             std::vector<cv::Rect> boxes;
             for (int k = 0; k < int(kept.size()); ++k) {
                 cv::drawContours(p.lab, kept, k, k + 1, cv::FILLED);
                 boxes.push_back(cv::boundingRect(kept[std::size_t(k)]));
             }
             cv::Mat histogram;
             const int channels[] = {0}, bins[] = {256};
             const float range[] = {0, 256};
             const float* ranges[] = {range};
             // With 256 bins over 0 to 256, each bin holds the pixel count of one label, and bin 0
             // that of the background.
             cv::calcHist(&p.lab, 1, channels, cv::Mat(), histogram, 1, bins, ranges);
             benchmark::DoNotOptimize(boxes.data());
         }},
        {"getComponentMask", "lab:getComponentMask(scratch, 3)",
         [](Pictures& p) { cv::compare(p.lab, 3, p.scratch, cv::CMP_EQ); }},
        {"computeVelocityMap", "f:computeVelocityMap(vx, vy)", [](Pictures& p) { cv::magnitude(p.vx, p.vy, p.f); }},
        {"count", "a:count({10, 20, 30, 0})",
         [](Pictures& p) {
             // Equal lower and upper bounds select only the pixels that are exactly (10, 20, 30).
             cv::inRange(p.a, cv::Scalar(10, 20, 30), cv::Scalar(10, 20, 30), p.scratch);
             benchmark::DoNotOptimize(cv::countNonZero(p.scratch));
         }},
        {"findMinMax", "g:findMinMax(m)",
         [](Pictures& p) {
             double low, high;
             cv::Point lowAt, highAt;
             // Only pixels where m is not zero are searched. Using the sum afterwards keeps the
             // compiler from dropping the work.
             cv::minMaxLoc(p.g, &low, &high, &lowAt, &highAt, p.m);
             benchmark::DoNotOptimize(low + high);
         }},
        {"getGravityCenter", "g:getGravityCenter()",
         [](Pictures& p) {
             // The centre is the grey-weighted mean position: m00 is the sum of the values, m10
             // and m01 the sums weighted by x and y.
             const cv::Moments moments = cv::moments(p.g);
             benchmark::DoNotOptimize(moments.m10 / moments.m00 + moments.m01 / moments.m00);
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    // The Direct benchmarks hold references into this vector, so it must stay alive and unchanged
    // until they have run.
    const std::vector<Case> all = cases();
    for (const Case& c : all) {
        // Every script is compiled before the first benchmark runs, so a syntax error stops the
        // program at once. The key is captured by value because this variable ends with the loop
        // turn.
        const int function = world().compile(c.script);
        benchmark::RegisterBenchmark((std::string("Script/") + c.name).c_str(), [function](benchmark::State& state) {
            for (auto _ : state) world().call(function);
        })->Repetitions(9)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("Direct/") + c.name).c_str(), [&c](benchmark::State& state) {
            for (auto _ : state) c.direct(world().p);
        })->Repetitions(9)->Unit(benchmark::kMicrosecond);
    }
    MedianReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    std::printf("Goal: each ratio at most 1.2\n");
    // The names must match the registered ones exactly, prefix included, for the medians to be
    // found.
    for (const Case& c : all) reporter.printRatio(std::string("Script/") + c.name, std::string("Direct/") + c.name);
    return 0;
}
