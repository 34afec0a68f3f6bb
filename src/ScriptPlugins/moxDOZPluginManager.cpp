/*
 * Runs numbered tracking instances from scene events. createInstance configures a tracking and
 * attaches two scripts to the current scene, each carrying the instance number as its parameter 0.
 * On PREPROCESS and STOP the static callbacks read that number back and check through slotOf that
 * the script still belongs to the slot. Removal comes from a direct call, the STOP script, the
 * destruction of the per-frame script or the destructor, and all four end in removeInstance. The
 * callbacks reach the manager through g_dozPlugin, which may have no plug-in object.
 */
#include "src/ScriptPlugins/moxDOZPluginManager.h"

#include "Coeur/Base/zeResult.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/ScriptPlugins/zecLuaBindingDOZPluginManager.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

void registerDOZScripting(moxcLuaManager& manager) {
    manager.registerLuaGlobalFunction(&getDOZPluginManager, "getDOZPluginManager");
    ZE::zecLuaBinder<zecLuaBindingDOZPluginManager>::registerClass(manager.state());
}

const moxsScriptPluginKind kDOZPluginKind = {"ERR_MLTLUANOTFOUND", "DOZ", &stopDOZPlugin, &registerDOZScripting};
moxcScriptPluginModule<moxcDOZPluginManager> g_dozPlugin(kDOZPluginKind);

}  // namespace

// On a per-frame script, for the plug-in: the script's destruction (with its
// scene) removes the instance it serves.
class moxcPerFrameScriptWatch : public moxcObject::DependencyListener {
public:
    explicit moxcPerFrameScriptWatch(moxcScript* script) : DependencyListener(script, script), m_script(script) {}
    void targetDestroyed() override {
        // The script is being destroyed: its pointer is only compared, never cast.
        if (moxcDOZPluginManager* plugin = g_dozPlugin.plugin()) plugin->perFrameScriptDestroyed(m_script);
    }

private:
    const moxcScript* m_script;
};

moxcDOZPluginManager::moxcDOZPluginManager() = default;

moxcDOZPluginManager::~moxcDOZPluginManager() {
    // Counts down because removeInstance shortens m_slots from the back. A number that was already
    // trimmed or emptied just yields kBadNumber.
    for (int number = instanceCount() - 1; number >= 0; --number) removeInstance(number);
}

// Parameter 0 holds the instance number; onPreprocess and onStop depend on that position.
moxcScript* moxcDOZPluginManager::makeScript(moxcScene& scene, int (*function)(moxsCurrentScript*), int number) {
    moxcScript* script = scene.createAttachedScript(function);
    if (script == nullptr) return nullptr;
    script->setFlags(script->getFlags() | MOX_OBJECT_TRANSIENT);
    script->addLocalParameter(ScriptParameter::INT)->setInt(number);
    return script;
}

// The tracking is configured before scripts are made, so a bad configuration leaves nothing in the
// scene to undo.
int moxcDOZPluginManager::createInstance(moxcCamera* camera, const std::wstring& configurationPath, int captureIndex,
                                         int& number) {
    number = -1;
    moxcContext* context = getContext();
    moxcScene* scene = context != nullptr ? context->getCurrentScene() : nullptr;
    if (scene == nullptr || scene->getEventManager() == nullptr) return ZE::ZE_FAILED;
    auto tracking = std::make_unique<moxcDOZTracking>();
    // A tracking that cannot be configured is shut down by its destructor.
    if (tracking->configure(captureIndex, configurationPath, camera) != 0) return ZE::ZE_FAILED;
    moxcDOZTracking::loadMessagePool(context->getScenarioPath());

    // The new slot is appended, so the current count is its index. This value goes into the
    // scripts before the slot exists.
    const int made = instanceCount();
    Slot slot;
    slot.tracking = std::move(tracking);
    slot.perFrame = makeScript(*scene, &moxcDOZPluginManager::onPreprocess, made);
    slot.stopScript = makeScript(*scene, &moxcDOZPluginManager::onStop, made);
    if (slot.perFrame == nullptr || slot.stopScript == nullptr) {
        // One script may have been made without the other. The watch is not attached yet, so this
        // deletion does not call back into the manager.
        for (moxcScript* script : {slot.perFrame, slot.stopScript}) {
            if (script != nullptr) scene->deleteObject(script, false);
        }
        return ZE::ZE_FAILED;
    }
    moxcObject::addDependencyListener(slot.perFrame, std::make_unique<moxcPerFrameScriptWatch>(slot.perFrame));
    scene->getEventManager()->monitorEvent(MOX_SCENE_PREPROCESS, slot.perFrame);
    scene->getEventManager()->listenEvent(MOX_SCENE_STOP, slot.stopScript);
    m_slots.push_back(std::move(slot));
    number = made;
    return 0;
}

// Empties the slot but keeps its place, so higher numbers stay valid; only empty slots at the end
// are dropped. With 0, 1 and 2 live, removing 1 leaves a count of 3 and the next instance gets 3.
// Removing 2 as well drops both slots, and the next instance gets 1.
int moxcDOZPluginManager::removeInstance(int number) {
    moxcDOZTracking* live = instance(number);
    if (live == nullptr) {
        if (number >= 0 && number < instanceCount()) m_slots[size_t(number)].stopScript = nullptr;
        return moxcDOZTracking::kBadNumber;
    }
    // The slot is emptied before anything is torn down, so a callback arriving meanwhile finds no
    // live instance under this number.
    Slot slot = std::move(m_slots[size_t(number)]);
    m_slots[size_t(number)] = Slot();
    if (slot.perFrame != nullptr) {
        // The watch goes first; otherwise deleting the script below would report its destruction
        // back here. Monitoring stops before the deletion so that the event manager is not left
        // with a dead script.
        moxcObject::removeDependencyListener(slot.perFrame, slot.perFrame, nullptr);
        if (auto* scene = dynamic_cast<moxcScene*>(slot.perFrame->getScene())) {
            scene->getEventManager()->stopMonitoringEvent(MOX_SCENE_PREPROCESS, slot.perFrame);
            scene->deleteObject(slot.perFrame, false);
        }
    }
    // The stop script stays registered for its scene's STOP; it then finds its slot gone.
    slot.tracking->shutdown();
    slot.tracking.reset();
    while (!m_slots.empty() && !m_slots.back().tracking) m_slots.pop_back();
    return 0;
}

moxcDOZTracking* moxcDOZPluginManager::instance(int number) const {
    if (number < 0 || number >= instanceCount()) return nullptr;
    return m_slots[size_t(number)].tracking.get();
}

// The pointer check matters because numbers are reused. A stop script left from an earlier
// instance 2 still carries 2, but does not match the script of the new instance 2.
moxcDOZPluginManager::Slot* moxcDOZPluginManager::slotOf(const moxcScript* script, int number,
                                                        moxcScript* Slot::*role) {
    if (instance(number) == nullptr || m_slots[size_t(number)].*role != script) return nullptr;
    return &m_slots[size_t(number)];
}

void moxcDOZPluginManager::perFrameScriptDestroyed(const moxcScript* script) {
    for (int number = 0; number < instanceCount(); ++number) {
        if (Slot* slot = slotOf(script, number, &Slot::perFrame)) {
            // Cleared so that removeInstance skips the listener, event and deletion steps on a
            // script already being destroyed and only shuts the tracking down.
            slot->perFrame = nullptr;  // going with its scene
            removeInstance(number);
            return;
        }
    }
}

int moxcDOZPluginManager::onPreprocess(moxsCurrentScript* record) {
    moxcDOZPluginManager* plugin = g_dozPlugin.plugin();
    moxcScript* script = record->script;
    if (plugin == nullptr || script == nullptr || script->getLocalParameterCount() < 1) return 0;
    const int number = script->getLocalParameter(0)->getInt();
    auto* scene = dynamic_cast<moxcScene*>(script->getScene());
    // A match from slotOf also proves that the instance is live, so the call below needs no null
    // check.
    if (scene == nullptr || plugin->slotOf(script, number, &Slot::perFrame) == nullptr) return 0;
    plugin->instance(number)->updateResults(scene->getTimeManager()->getTimeCode());
    return 0;
}

// The scene keeps this script after its instance is gone, so finding no slot is a normal outcome
// and is ignored.
int moxcDOZPluginManager::onStop(moxsCurrentScript* record) {
    moxcDOZPluginManager* plugin = g_dozPlugin.plugin();
    moxcScript* script = record->script;
    if (plugin == nullptr || script == nullptr || script->getLocalParameterCount() < 1) return 0;
    const int number = script->getLocalParameter(0)->getInt();
    if (plugin->slotOf(script, number, &Slot::stopScript) != nullptr) plugin->removeInstance(number);
    return 0;
}

const moxcScriptPluginModule<moxcDOZPluginManager>& dozPluginModule() { return g_dozPlugin; }

int startDOZPlugin() { return g_dozPlugin.start(); }

int stopDOZPlugin() { return g_dozPlugin.stop(); }

int dozPluginStarts() { return g_dozPlugin.starts(); }

}  // namespace MOX
