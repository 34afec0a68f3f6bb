#pragma once

// The scheduler of a scene's scripts. On the scene's PREPROCESS it follows the
// time manager's real time, moves the scripts whose scheduled time has passed
// and the waiting ones into the due list; on PROCESS it runs one turn of every
// due script in priority order and reads the turn's result to decide when the
// script runs next (next frame, after its frame period, never, or alone while
// it holds the scene in break mode). Scripts are never owned: a script that is
// deleted leaves every list of the timeline.

#include <map>
#include <memory>
#include <set>
#include <string>

#include "src/Objects/moxObject.h"

namespace MOX {

class moxcScene;
class moxcScript;
class moxcSequenceur;
class moxcTimeManager;

class moxcTimeline : public moxcObject {
public:
    explicit moxcTimeline(moxcContext* context);
    ~moxcTimeline() override;

    const std::string& getClassName() const override;  // "timeline"
    int getClassID() const override;                   // 768
    // Creates the due and the waiting lists.
    void create() override;

    // Follows the scene's clock and hooks PREPROCESS and PROCESS. 0.
    int attachToScene(moxcScene* scene);
    // Runs the script at the first frame whose time is past t (each script once per exact time).
    void scheduleScript(moxcScript* script, double time);
    // Marks it triggered and queues its turn: in this frame's PROCESS when now is set, else next frame.
    void triggerScript(moxcScript* script, bool now);
    void delayScript(moxcScript* script, double delay);
    // Takes the script out of every list of the timeline (it is going).
    void removeScript(moxcScript* script);

    double getTime() const { return m_time; }
    double getDeltaTime() const { return m_deltaTime; }
    moxcScene* getAttachedScene() const { return m_scene; }
    moxcScript* getBreakScript() const { return m_breakScript; }
    // Whether the script has a turn queued or a time scheduled.
    bool hasScript(const moxcScript* script) const;

    int onPreProcess();
    int onProcess();

private:
    class DepQueuedScriptListener;

    // The timeline watches every script it holds, to forget it when it goes.
    void watch(moxcScript* script);
    // A watched script is being destroyed: every entry of it goes.
    void forget(const moxcObject* object, const moxcScript* script);

    moxcScene* m_scene = nullptr;
    // The due list goes before the waiting one.
    std::unique_ptr<moxcSequenceur> m_waiting;
    std::unique_ptr<moxcSequenceur> m_due;
    std::map<double, std::set<moxcScript*>> m_schedule;
    moxcTimeManager* m_timeManager = nullptr;
    double m_time = 0.0;
    double m_deltaTime = 0.0;
    moxcScript* m_breakScript = nullptr;
    // The script of the turn being run; cleared when that script is destroyed meanwhile.
    moxcScript* m_running = nullptr;
    // The script holding break mode was destroyed: the scene leaves break mode.
    bool m_breakHolderGone = false;
    std::map<moxcScript*, DepQueuedScriptListener*> m_watched;
};

}  // namespace MOX
