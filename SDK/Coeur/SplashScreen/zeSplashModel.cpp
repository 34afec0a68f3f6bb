/*
 * Moves each sequence's current unit forward as time or percent grows, and works out the filled
 * part of the bar. Starting a step gives its sequences and its bar the same start time, and later
 * updates pass time and percent down to both. A sequence is flagged as changed when its unit
 * moves, and the flag stays set until a paint clears it. The screen's methods take the recursive
 * lock around this work, except current(), whose caller must already hold it.
 */
#include "Coeur/SplashScreen/zeSplashModel.h"

#include <cmath>

namespace ZE {

bool zesSplashFont::sameAs(const zesSplashFont& other) const {
    return size == other.size && face == other.face && italic == other.italic && bold == other.bold &&
           underlined == other.underlined && strikeout == other.strikeout;
}

template <class Unit>
void zesSplashSequence<Unit>::reset(double time) {
    startTime = time;
    current = units.empty() ? -1 : 0;
    changed = true;
}

template <class Unit>
void zesSplashSequence<Unit>::update(double time, double progress) {
    if (units.empty()) return;
    // Before the first reset current is -1, so the scan begins at unit 0.
    size_t scan = static_cast<size_t>(current + 1);
    if (scan >= units.size()) {
        // A looping sequence restarts only from its last unit and strictly after its duration,
        // even when percent drives its units.
        if (!loop || !(time - startTime > duration)) return;
        reset(time);
        scan = 0;
    }
    const double reached = evolution == zeSplashEvolution::Time ? time - startTime : progress;
    // The scan stops at the first threshold not reached, so a smaller one behind it waits too.
    // With steps 0, 1 and 2 and 1.5 reached, unit 1 becomes current; several units may be skipped
    // in one call.
    for (; scan < units.size() && units[scan].evolutionStep <= reached; ++scan) {
        current = static_cast<int>(scan);
        changed = true;
    }
}

template <class Unit>
const Unit* zesSplashSequence<Unit>::currentUnit() const {
    if (current < 0 || static_cast<size_t>(current) >= units.size()) return nullptr;
    return &units[static_cast<size_t>(current)];
}

template struct zesSplashSequence<zesSplashImage>;
template struct zesSplashSequence<zesSplashText>;

double zesSplashProgressBar::fraction() const {
    if (evolution == zeSplashEvolution::Progress) return progress / 100.0;
    const double elapsed = currentTime - startTime;
    if (!loop && elapsed > duration) return 1.0;
    if (!(duration > 0.0)) return 0.0;  // a zero duration that loops has no part to fill
    // The remainder makes a looping bar start over: 7 s elapsed with a duration of 2 s leaves 1 s,
    // so half is filled.
    return std::fmod(elapsed, duration) / duration;
}

void zesSplashStep::start(double time) {
    started = true;
    for (zesSplashImageSequence& sequence : images) sequence.reset(time);
    for (zesSplashTextSequence& sequence : texts) sequence.reset(time);
    // An empty or inverted bar rectangle gets no brushes, and without them drawBar paints nothing.
    if (bar->x < bar->right && bar->y < bar->bottom) {
        bar->barBrush = true;
        bar->backgroundBrush = bar->showBackground;
    }
    bar->startTime = time;
    bar->currentTime = time;
}

void zesSplashStep::update(double progress, double time) {
    bar->progress = progress;
    bar->currentTime = time;
    for (zesSplashImageSequence& sequence : images) sequence.update(time, progress);
    for (zesSplashTextSequence& sequence : texts) sequence.update(time, progress);
}

void zesSplashStep::markChanged() {
    for (zesSplashImageSequence& sequence : images) sequence.changed = true;
    for (zesSplashTextSequence& sequence : texts) sequence.changed = true;
}

zesSplashStep* zecSplashScreen::current() {
    // The pointer leads into the vector, so it holds only until the steps are cleared; keep the
    // lock for as long as it is used.
    if (currentStep < 0 || static_cast<size_t>(currentStep) >= steps.size()) return nullptr;
    return &steps[static_cast<size_t>(currentStep)];
}

void zecSplashScreen::startFirstStep(double time) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!steps.empty()) steps.front().start(time);
    started = true;
}

void zecSplashScreen::updateCurrentStep(double time) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The timer knows no percent, so the bar's own value is handed back and only the time moves.
    if (zesSplashStep* step = current()) step->update(step->bar->progress, time);
}

void zecSplashScreen::setProgress(double percent, double time) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (zesSplashStep* step = current()) step->update(percent, time);
}

void zecSplashScreen::setProgressIncrement(double percent) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (zesSplashStep* step = current()) step->bar->increment = percent;
}

void zecSplashScreen::advanceProgress() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (zesSplashStep* step = current()) {
        // The sum is not limited here; drawBar clamps the fraction. The units themselves move at
        // the next update, while the marks below make the current ones repaint.
        step->bar->progress += step->bar->increment;
        step->markChanged();
    }
}

void zecSplashScreen::releaseSteps() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // currentStep keeps its value, but current() checks it against the size and gives null from
    // here on.
    steps.clear();
}

}  // namespace ZE
