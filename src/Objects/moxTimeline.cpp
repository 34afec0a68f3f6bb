/*
 * Turns the scene's PREPROCESS and PROCESS events into script turns. Entries start in m_schedule,
 * keyed by time, or directly in one of two sequencers; onPreProcess gathers the passed times and
 * the waiting list into the due list, and onProcess drains it. A turn whose result asks for
 * another goes to the waiting list or back to the schedule, so the drain loop meets it again only
 * after the next onPreProcess. A script is watched before it enters a list, and its destruction
 * ends in forget, which drops the raw pointers to it.
 */
#include "src/Objects/moxTimeline.h"

#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/moxKeywords.h"

namespace MOX {

// On a script the timeline holds, for the timeline: the script's entries go with it.
class moxcTimeline::DepQueuedScriptListener : public moxcObject::DependencyListener {
public:
    DepQueuedScriptListener(moxcScript* script, moxcTimeline* timeline)
        : DependencyListener(script, timeline), m_script(script) {}
    // forget uses the script pointer only as a key and for comparison, because the script is
    // already being destroyed here.
    void targetDestroyed() override { static_cast<moxcTimeline*>(m_dependant)->forget(m_target, m_script); }

private:
    moxcScript* m_script;  // the target as a script, kept while it can still be converted
};

namespace {

const moxObjectMethod kOnPreProcess = static_cast<moxObjectMethod>(&moxcTimeline::onPreProcess);
const moxObjectMethod kOnProcess = static_cast<moxObjectMethod>(&moxcTimeline::onProcess);

// Frame rates below this run a yielding script again next frame.
const double kMinimumFrameRate = 1e-6;

}  // namespace

moxcTimeline::moxcTimeline(moxcContext* context) : moxcObject(context) {}

moxcTimeline::~moxcTimeline() {
    // Scripts may outlive the timeline; a listener left on one would later call forget on a
    // deleted object.
    for (auto& watched : m_watched) removeDependencyListener(watched.first, this, watched.second);
}

const std::string& moxcTimeline::getClassName() const { return KW_TIMELINE; }

int moxcTimeline::getClassID() const { return MOX_CLASS_TIMELINE; }

// Existing lists are kept, so triggerScript and both event handlers can call this first without
// losing queued turns.
void moxcTimeline::create() {
    if (!m_due) m_due = std::make_unique<moxcSequenceur>();
    if (!m_waiting) m_waiting = std::make_unique<moxcSequenceur>();
}

int moxcTimeline::attachToScene(moxcScene* scene) {
    m_scene = scene;
    m_timeManager = scene ? scene->getTimeManager() : nullptr;
    if (moxcEventManager* events = scene ? scene->getEventManager() : nullptr) {
        events->addMethod(MOX_SCENE_PREPROCESS, this, kOnPreProcess, 0);
        events->addMethod(MOX_SCENE_PROCESS, this, kOnProcess, 0);
    }
    m_time = m_timeManager ? m_timeManager->getTime() : 0.0;
    return 0;
}

void moxcTimeline::watch(moxcScript* script) {
    if (m_watched.count(script)) return;
    auto listener = std::make_unique<DepQueuedScriptListener>(script, this);
    DepQueuedScriptListener* watching = listener.get();
    // Recorded only when the registration succeeded, so removeScript finds just the listeners that
    // a script really holds.
    if (addDependencyListener(script, std::move(listener)) == 0) m_watched.emplace(script, watching);
}

void moxcTimeline::forget(const moxcObject* object, const moxcScript* script) {
    if (m_due) m_due->removeObject(object);
    if (m_waiting) m_waiting->removeObject(object);
    for (auto it = m_schedule.begin(); it != m_schedule.end();) {
        it->second.erase(const_cast<moxcScript*>(script));
        it = it->second.empty() ? m_schedule.erase(it) : std::next(it);
    }
    // The holder can no longer end the break through a result, so onProcess is told to lift it at
    // its next run.
    if (m_breakScript == script) {
        m_breakScript = nullptr;
        m_breakHolderGone = true;
    }
    // A null m_running tells onProcess, whose invoke may still be on the stack, not to touch the
    // script afterwards.
    if (m_running == script) m_running = nullptr;
    // The listener itself is deleted by the script (its target).
    m_watched.erase(const_cast<moxcScript*>(script));
}

void moxcTimeline::removeScript(moxcScript* script) {
    auto it = m_watched.find(script);
    if (it == m_watched.end()) return;
    // Read before forget, which erases the map entry.
    DepQueuedScriptListener* listener = it->second;
    forget(script, script);
    removeDependencyListener(script, this, listener);
}

bool moxcTimeline::hasScript(const moxcScript* script) const {
    moxcCallback callback;  // the script form, without reading the script's priority
    callback.object = const_cast<moxcScript*>(script);
    callback.member = static_cast<moxObjectMethod>(&moxcScript::runNow);
    if ((m_due && m_due->contains(callback)) || (m_waiting && m_waiting->contains(callback))) return true;
    for (const auto& entry : m_schedule)
        if (entry.second.count(const_cast<moxcScript*>(script))) return true;
    return false;
}

void moxcTimeline::scheduleScript(moxcScript* script, double time) {
    if (!script) return;
    watch(script);
    m_schedule[time].insert(script);
}

void moxcTimeline::triggerScript(moxcScript* script, bool now) {
    if (!script) return;
    create();
    watch(script);
    // onProcess drops an entry whose script is not triggered, so the mark must be there before the
    // turn comes.
    script->setTriggered(true);
    (now ? m_due : m_waiting)->addScript(script);
}

void moxcTimeline::delayScript(moxcScript* script, double delay) { scheduleScript(script, m_time + delay); }

int moxcTimeline::onPreProcess() {
    create();
    const double now = m_timeManager ? m_timeManager->getRealTime() : m_time;
    m_deltaTime = now - m_time;
    m_time = now;

    auto it = m_schedule.begin();
    // The test is strict: an entry filed under 2.5 stays in a frame at exactly 2.5 and moves in
    // the first later one.
    while (it != m_schedule.end() && it->first < m_time) {
        for (moxcScript* script : it->second) m_due->addScript(script);
        it = m_schedule.erase(it);
    }
    m_due->mergeFrom(*m_waiting);
    return 0;
}

int moxcTimeline::onProcess() {
    create();
    if (m_breakHolderGone) {
        // Nobody is left to end the break: the scene leaves it.
        m_breakHolderGone = false;
        if (m_scene && m_scene->isBroken()) m_scene->resumeBreak();
    }
    // Each turn's entry moves with its node: a script queued again keeps its memory.
    moxcSequenceur::Taken entry;
    while (m_due->takeFront(entry)) {
        moxcScript* script = static_cast<moxcScript*>(entry.callback().object);
        const bool broken = m_scene && m_scene->isBroken();

        // Outside break mode an untriggered script loses its entry and a paused one keeps it for
        // the next frame; in break mode every script but the holder waits, whatever its state.
        if (!broken) {
            if (!script->isTriggered()) continue;
            if (script->isPaused()) {
                m_waiting->putBack(entry);
                continue;
            }
        } else if (script != m_breakScript) {
            m_waiting->putBack(entry);
            continue;
        }

        m_running = script;
        const int result = entry.callback().invoke();
        const bool gone = m_running == nullptr;  // destroyed during its own turn
        m_running = nullptr;

        if (result == MOX_SCRIPT_BREAK) {
            if (!broken) {
                m_breakScript = gone ? nullptr : script;
                if (m_scene && !gone) m_scene->breakScene();
            }
            if (!gone) m_waiting->putBack(entry);
            continue;
        }
        // Only the holder gets a turn in break mode, so any result other than another break ends
        // it.
        if (broken) {
            m_breakScript = nullptr;
            if (m_scene) m_scene->resumeBreak();
        }
        if (gone) continue;
        switch (result) {
            case MOX_SCRIPT_YIELD_PERIOD: {
                const double frameRate = script->getFrameRate();
                // This also keeps a rate of 0 out of the division; a rate of 25 gives a delay of
                // 0.04.
                if (frameRate < kMinimumFrameRate)
                    m_waiting->putBack(entry);
                else
                    delayScript(script, 1.0 / frameRate);
                break;
            }
            case MOX_SCRIPT_YIELD_FRAME: m_waiting->putBack(entry); break;
            case MOX_SCRIPT_FAILED: script->setEnabled(false); break;
            // Any other result queues no further turn by itself.
            default: break;
        }
    }
    return 0;
}

}  // namespace MOX
