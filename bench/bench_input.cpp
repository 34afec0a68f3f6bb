// The per-frame update of the input manager (the system mouse and keyboard)
// taking 100 buffered events, beside OIS's own buffered keyboard and mouse
// capturing the same events in the same process. Each round xdotool sends 25 key
// strokes and 50 pointer moves (100 events) to a focused window, then only the
// reading of them is timed. Needs a display: run under xvfb-run.
//
// OIS selects the button events of its window, which X grants one client a
// window: it gets a bare window of its own, made here with Xlib, beside the
// player's window that the input manager reads.

#include <OIS/OIS.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/Input/zeInputManager.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "benchMedianReporter.h"

namespace {

constexpr int kKeyStrokes = 25;
constexpr int kPointerMoves = 50;
constexpr int kRounds = 40;

// xdotool focuses the window, puts the pointer inside it and sends one round.
bool sendRound(unsigned long window) {
    const std::string id = std::to_string(window);
    std::string command = "xdotool windowfocus --sync " + id + " mousemove --window " + id + " 100 100 key --delay 0";
    for (int i = 0; i < kKeyStrokes; ++i) command += i % 2 ? " b" : " a";
    for (int i = 0; i < kPointerMoves; ++i) command += i % 2 ? " mousemove_relative -- -1 0" : " mousemove_relative 1 0";
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The events reach every client's connection a moment after xdotool ends.
void letEventsArrive() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

template <class Read>
void timeRounds(benchmark::State& state, unsigned long focused, Read read) {
    std::vector<double> times;
    for (auto _ : state) {
        if (!sendRound(focused)) {
            state.SkipWithError("xdotool failed");
            return;
        }
        letEventsArrive();
        const auto start = std::chrono::steady_clock::now();
        const int events = read();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        times.push_back(elapsed * 1e6);
        state.counters["events"] = events;
    }
    state.counters["median_us"] = median(times);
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
        sendRound(window);
        letEventsArrive();
        input->update();
        timeRounds(state, window, [&] {
            input->update();
            return mouse->getEventCount() + keyboard->getEventCount();
        });
    }
    ZE::zecInputManager::shutdown();
    ZE::zePlatform::destroyWindow(window);
    ZE::zePlatform::pumpMessages();
}

// Counts what OIS hands its listeners.
class OisCounter : public OIS::KeyListener, public OIS::MouseListener {
public:
    bool keyPressed(const OIS::KeyEvent&) override { return ++events, true; }
    bool keyReleased(const OIS::KeyEvent&) override { return ++events, true; }
    bool mouseMoved(const OIS::MouseEvent&) override { return ++events, true; }
    bool mousePressed(const OIS::MouseEvent&, OIS::MouseButtonID) override { return ++events, true; }
    bool mouseReleased(const OIS::MouseEvent&, OIS::MouseButtonID) override { return ++events, true; }
    int events = 0;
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
        sendRound(window);
        letEventsArrive();
        keyboard->capture();
        mouse->capture();
        timeRounds(state, window, [&] {
            counter.events = 0;
            keyboard->capture();
            mouse->capture();
            return counter.events;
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
    return 0;
}
