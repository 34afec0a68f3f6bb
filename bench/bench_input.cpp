// The per-frame update of the input manager (the system mouse and keyboard)
// beside OIS's own buffered keyboard and mouse capturing the same events in the
// same process. Each round xdotool sends 25 key strokes and 50 pointer moves of
// one pixel (all right, or all left in every other round) to a focused window,
// then only the reading of them is timed, as the thread's processor time (the
// programs that take the core meanwhile do not count); the figure is the median
// round. Both sides read the same events, and the unit is one round. What they
// hand out differs: the input manager one event per change (50 key events, 50
// motions of a pixel); OIS one listener call per key event, but one mouseMoved
// for all the motions a capture reads, whose relative motion is their sum (50
// key events, 1 motion of 50 pixels). The program prints both sides' counts and
// motions beside the ratio. Needs a display: run under xvfb-run.
//
// OIS selects the button events of its window, which X grants one client a
// window: it gets a bare window of its own, made here with Xlib, beside the
// player's window that the input manager reads.

#include <OIS/OIS.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/Input/zeInputManager.h"
#include "Coeur/Input/zeMickey.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "benchMedianReporter.h"

namespace {

constexpr int kKeyStrokes = 25;
constexpr int kPointerMoves = 50;
constexpr int kRounds = 100;

// xdotool focuses the window and puts the pointer inside it.
bool placePointer(unsigned long window) {
    const std::string id = std::to_string(window);
    return std::system(("xdotool windowfocus --sync " + id + " mousemove --window " + id + " 100 100 >/dev/null 2>&1")
                           .c_str()) == 0;
}

// xdotool focuses the window and sends one round, its moves all one way.
bool sendRound(unsigned long window, int step) {
    const std::string id = std::to_string(window);
    std::string command = "xdotool windowfocus --sync " + id + " key --delay 0";
    for (int i = 0; i < kKeyStrokes; ++i) command += i % 2 ? " b" : " a";
    for (int i = 0; i < kPointerMoves; ++i) command += " mousemove_relative -- " + std::to_string(step) + " 0";
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The events reach every client's connection a moment after xdotool ends.
void letEventsArrive() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// What one side handed out for a round: key events, motion events and their x motion.
struct Handed {
    int keys;
    int moves;
    int motion;
};

// Reports the median round, and per round what the side handed out (the
// motion as a distance: rounds go right and left in turn).
template <class Read>
void timeRounds(benchmark::State& state, unsigned long focused, Read read) {
    std::vector<double> times;
    double keys = 0, moves = 0, motion = 0;
    int step = 1;
    for (auto _ : state) {
        if (!sendRound(focused, step)) {
            state.SkipWithError("xdotool failed");
            return;
        }
        step = -step;
        letEventsArrive();
        const double start = threadSeconds();
        const Handed handed = read();
        const double elapsed = threadSeconds() - start;
        state.SetIterationTime(elapsed);
        times.push_back(elapsed * 1e6);
        keys += handed.keys;
        moves += handed.moves;
        motion += std::abs(handed.motion);
    }
    const double rounds = static_cast<double>(times.size());
    state.counters["median_us"] = median(times);
    state.counters["keys"] = keys / rounds;
    state.counters["moves"] = moves / rounds;
    state.counters["motion"] = motion / rounds;
}

void BM_InputManagerUpdate(benchmark::State& state) {
    ZE::zePlatform::zesWindowDescription description;
    description.className = "KelvraBench";
    description.caption = "KelvraBenchInput";
    description.width = 320;
    description.height = 240;
    const ZE::zePlatform::zeWindowHandle window = ZE::zePlatform::createWindow(description);
    if (window == 0 || ZE::zecInputManager::start() != 0) {
        state.SkipWithError("no window or no input manager");
        return;
    }
    ZE::zePlatform::showWindow(window);
    ZE::zePlatform::pumpMessages();
    ZE::zecInputManager* input = ZE::zecInputManager::instance();
    input->setParameters(nullptr, window);
    if (input->initialize() != 0) {
        state.SkipWithError("the window's input cannot be opened");
    } else {
        input->activate();
        ZE::zecInputDevice* mouse = input->getDevice(ZE::ZE_INPUT_MOUSE);
        ZE::zecInputDevice* keyboard = input->getDevice(ZE::ZE_INPUT_KEYBOARD);
        input->update();  // the first update acquires
        placePointer(window);
        letEventsArrive();
        input->update();
        timeRounds(state, window, [&] {
            input->update();
            return Handed{keyboard->getEventCount(), mouse->getEventCount(),
                          static_cast<ZE::zecMickey*>(mouse)->getXDisplacement()};
        });
    }
    ZE::zecInputManager::shutdown();
    ZE::zePlatform::destroyWindow(window);
    ZE::zePlatform::pumpMessages();
}

// Counts what OIS hands its listeners.
class OisCounter : public OIS::KeyListener, public OIS::MouseListener {
public:
    bool keyPressed(const OIS::KeyEvent&) override { return ++handed.keys, true; }
    bool keyReleased(const OIS::KeyEvent&) override { return ++handed.keys, true; }
    bool mouseMoved(const OIS::MouseEvent& event) override {
        ++handed.moves;
        handed.motion += event.state.X.rel;
        return true;
    }
    bool mousePressed(const OIS::MouseEvent&, OIS::MouseButtonID) override { return true; }
    bool mouseReleased(const OIS::MouseEvent&, OIS::MouseButtonID) override { return true; }
    Handed handed{0, 0, 0};
};

void BM_OisCapture(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    OIS::ParamList parameters = {{"WINDOW", std::to_string(window)},
                                 {"x11_keyboard_grab", "false"},
                                 {"x11_mouse_grab", "false"},
                                 {"x11_mouse_hide", "false"}};
    try {
        OIS::InputManager* system = OIS::InputManager::createInputSystem(parameters);
        auto* keyboard = static_cast<OIS::Keyboard*>(system->createInputObject(OIS::OISKeyboard, true));
        auto* mouse = static_cast<OIS::Mouse*>(system->createInputObject(OIS::OISMouse, true));
        OisCounter counter;
        keyboard->setEventCallback(&counter);
        mouse->setEventCallback(&counter);
        placePointer(window);
        letEventsArrive();
        keyboard->capture();
        mouse->capture();
        timeRounds(state, window, [&] {
            counter.handed = Handed{0, 0, 0};
            keyboard->capture();
            mouse->capture();
            return counter.handed;
        });
        system->destroyInputObject(mouse);
        system->destroyInputObject(keyboard);
        OIS::InputManager::destroyInputSystem(system);
    } catch (const OIS::Exception& error) {
        state.SkipWithError(error.eText);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

BENCHMARK(BM_InputManagerUpdate)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OisCapture)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    MedianReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("BM_InputManagerUpdate", "BM_OisCapture");
    std::printf("(goal: <= 1.2x; the unit: one round, the same events read by both)\n");
    for (const char* side : {"BM_InputManagerUpdate", "BM_OisCapture"})
        std::printf("%s per round: %.0f key events, %.0f motion events of %.0f pixels in all\n", side,
                    reporter.counter(side, "keys"), reporter.counter(side, "moves"), reporter.counter(side, "motion"));
    std::printf(
        "(sent per round: %d key events, %d motions of a pixel; OIS hands the motions one capture reads to "
        "one mouseMoved)\n",
        2 * kKeyStrokes, kPointerMoves);
    return 0;
}
