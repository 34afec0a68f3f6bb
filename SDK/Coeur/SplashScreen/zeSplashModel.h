#pragma once
// What a splash screen shows: steps of image and text sequences over a progress
// bar, and how time and loading progress choose the unit each sequence shows.
// The main thread and the splash thread share one zecSplashScreen; everything
// below its steps is touched only under its instance lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Coeur/Platform/zePlatformSplashWindow.h"
#include "Coeur/System/zeThreadEvent.h"

namespace ZE {

enum class zeSplashEvolution { Time, Progress };

// A picture as the painter takes it: 0x00RRGGBB pixels, rows from the top.
struct zesSplashPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

struct zesSplashFont {
    std::string face = "Arial";
    int size = 12;
    bool bold = false;
    bool italic = false;
    bool underlined = false;
    bool strikeout = false;
    bool sameAs(const zesSplashFont& other) const;
};

struct zesSplashImage {
    std::shared_ptr<const zesSplashPicture> picture;  // shared with the previous unit when it named none
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    bool show = true;
    double evolutionStep = 0.0;
};

struct zesSplashText {
    std::string text;  // UTF-8
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    std::shared_ptr<const zesSplashFont> font;  // shared with the previous unit when equal
    uint32_t colour = 0;  // 0x00BBGGRR
    bool show = true;
    double evolutionStep = 0.0;
};

template <class Unit>
struct zesSplashSequence {
    std::string id;
    std::vector<Unit> units;
    int current = -1;  // none before its step starts
    bool show = true;
    bool loop = false;
    double duration = 0.0;
    double startTime = 0.0;
    bool changed = false;
    zeSplashEvolution evolution = zeSplashEvolution::Time;

    void reset(double time);
    // Moves the current unit on to the last one whose threshold was reached.
    void update(double time, double progress);
    const Unit* currentUnit() const;
};

using zesSplashImageSequence = zesSplashSequence<zesSplashImage>;
using zesSplashTextSequence = zesSplashSequence<zesSplashText>;

struct zesSplashProgressBar {
    double progress = 0.0;  // percent
    double increment = 0.0;
    double currentTime = 0.0;
    double startTime = 0.0;
    double x = 0.0;
    double y = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    uint32_t colour = 0;  // 0x00BBGGRR
    uint32_t backgroundColour = 0;
    // The brushes of a started step: the bar's and, with showBackground, the background's.
    bool barBrush = false;
    bool backgroundBrush = false;
    zeSplashEvolution evolution = zeSplashEvolution::Time;
    bool show = false;
    bool showBackground = false;
    bool loop = false;
    double duration = 0.0;

    // The filled part, 0 to 1.
    double fraction() const;
};

struct zesSplashStep {
    std::shared_ptr<zesSplashProgressBar> bar;  // the top-level bar in force, or its own
    std::vector<zesSplashImageSequence> images;
    std::vector<zesSplashTextSequence> texts;
    bool started = false;

    void start(double time);
    void update(double progress, double time);
    void markChanged();
};

// One splash screen. The main thread makes it, loads it and starts its thread;
// the thread keeps its own reference, so that a thread that outlives the stop
// never touches freed memory.
class zecSplashScreen {
public:
    // Under the instance lock: the steps, and everything below them.
    std::recursive_mutex lock;
    std::vector<zesSplashStep> steps;
    int currentStep = 0;

    // From the "window" element.
    int width = 0;
    int height = 0;
    uint32_t backgroundColour = 0;  // 0x00BBGGRR
    bool show = false;
    bool showBackground = false;
    bool transparency = false;

    // Where the window sits in its parent's client area.
    int x = 0;
    int y = 0;

    std::atomic<bool> active{false};
    std::atomic<bool> started{false};
    // The painting's flags, each written by one thread and read by the other.
    std::atomic<bool> tick{false};
    std::atomic<bool> background{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> firstErase{false};
    std::atomic<bool> stopRequest{false};

    // The splash thread's window and the signal that it is up (or will never be).
    zePlatform::zecSplashWindow window;
    zePlatform::zeWindowHandle parent = 0;
    zecThreadEvent ready;
    bool noStepLogged = false;  // the splash thread's: a paint without step logs once

    // The step on show, or null (the caller holds the lock).
    zesSplashStep* current();
    // Starts the first step at the time (takes the lock).
    void startFirstStep(double time);
    // The timer's update with the bar's own progress (takes the lock).
    void updateCurrentStep(double time);
    // The progress operations (take the lock); nothing without a step.
    void setProgress(double percent, double time);
    void setProgressIncrement(double percent);
    void advanceProgress();
    // Releases every step (takes the lock).
    void releaseSteps();
};

}  // namespace ZE
