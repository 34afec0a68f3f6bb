#pragma once
// The tracking plug-in: its tracking instances, each named by a number, with
// the two scene scripts that serve it in the scene that was current at its
// start: one on PREPROCESS hands the scene's frame time to the instance, one on
// STOP removes it. An instance whose per-frame script is destroyed (its scene
// deleted) is removed too. The script class DOZPluginManager and the global
// getDOZPluginManager are registered by the start that makes the plug-in
// (moxScriptPluginFrame.h). Everything here runs on the main thread.

#include <memory>
#include <string>
#include <vector>

#include "src/ScriptPlugins/moxDOZTracking.h"
#include "src/ScriptPlugins/moxScriptPluginFrame.h"

namespace MOX {

class moxcCamera;
class moxcScene;
class moxcScript;
struct moxsCurrentScript;

class moxcDOZPluginManager {
public:
    moxcDOZPluginManager();
    // Removes every live instance.
    ~moxcDOZPluginManager();
    moxcDOZPluginManager(const moxcDOZPluginManager&) = delete;
    moxcDOZPluginManager& operator=(const moxcDOZPluginManager&) = delete;

    // Starts an instance on the capture in the context's current scene: 0 and
    // its number, or ZE_FAILED and number -1 (no current scene, no such capture, a
    // tracker that cannot be built). The number is one past the highest live one.
    int createInstance(moxcCamera* camera, const std::wstring& configurationPath, int captureIndex, int& number);
    // Stops and deletes a live instance with its per-frame script: 0, else -8.
    int removeInstance(int number);
    // The live instance of the number, else null.
    moxcDOZTracking* instance(int number) const;
    int instanceCount() const { return int(m_slots.size()); }

private:
    struct Slot {
        std::unique_ptr<moxcDOZTracking> tracking;
        moxcScript* perFrame = nullptr;
        moxcScript* stopScript = nullptr;
    };

    static int onPreprocess(moxsCurrentScript* record);
    static int onStop(moxsCurrentScript* record);
    static moxcScript* makeScript(moxcScene& scene, int (*function)(moxsCurrentScript*), int number);
    // The slot the script serves, else null.
    Slot* slotOf(const moxcScript* script, int number, moxcScript* Slot::*role);
    friend class moxcPerFrameScriptWatch;
    void perFrameScriptDestroyed(const moxcScript* script);

    std::vector<Slot> m_slots;
};

// The plug-in's module record; bindings link to its object through it.
const moxcScriptPluginModule<moxcDOZPluginManager>& dozPluginModule();

// Counted start: 0; -1 without a script runtime (logged); -6 without memory.
int startDOZPlugin();
// Counted stop, also the shutdown hook on the context's CLOSED; 0.
int stopDOZPlugin();
int dozPluginStarts();

}  // namespace MOX
