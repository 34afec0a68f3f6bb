/*
 * Runs native script functions in guarded turns, stores their typed parameters and keeps their
 * object pointers from dangling. A script is attached to an object, trigger hands it to the main
 * timeline of that object's scene, and runNow carries out one turn by calling run. The scene's
 * play event can do the triggering. Objects held as attachment or in parameters carry a dependency
 * listener that clears the pointer when they are destroyed. The context's current-script record
 * and a turn counter are kept around each turn, so turns can nest and a script can ask for its own
 * deletion while running.
 */
#include "src/Objects/moxScript.h"

#include <exception>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTimeline.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// Accepts null because trigger passes the attached object, which may not be set. The cast also
// gives null when the object has no scene.
moxcScene* sceneOf(const moxcObject* object) {
    return object ? dynamic_cast<moxcScene*>(object->getScene()) : nullptr;
}

moxcEventManager* sceneEventsOf(const moxcObject* object) {
    moxcScene* scene = sceneOf(object);
    return scene ? scene->getEventManager() : nullptr;
}

// Shared by adding and removing, so that both name the same callback.
const moxObjectMethod kOnScenePlay = static_cast<moxObjectMethod>(&moxcScript::onScenePlay);

// The index is unsigned, so a negative number from a caller turns into a huge one and gives null
// as well.
ScriptParameter* parameterAt(const std::vector<ScriptParameter*>& list, unsigned int index) {
    return index < list.size() ? list[index] : nullptr;
}

bool listHolds(const std::vector<ScriptParameter*>& list, const moxcObject* object) {
    for (const ScriptParameter* parameter : list)
        if (parameter->getObject() == object) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------- parameters

ScriptParameter::ScriptParameter(int kind) : m_kind(kind) {}

int ScriptParameter::setString(const std::string& value) {
    if (m_kind != STRING) return ZE::ZE_BAD_INDEX;
    m_string = value;
    return 0;
}

int ScriptParameter::setDouble(double value) {
    if (m_kind != DOUBLE) return ZE::ZE_BAD_INDEX;
    m_double = value;
    return 0;
}

int ScriptParameter::setVector3(double x, double y, double z) {
    if (m_kind != VECTOR3) return ZE::ZE_BAD_INDEX;
    m_vector[0] = x;
    m_vector[1] = y;
    m_vector[2] = z;
    return 0;
}

int ScriptParameter::setQuaternion(double x, double y, double z, double w) {
    if (m_kind != QUATERNION) return ZE::ZE_BAD_INDEX;
    m_quaternion[0] = x;
    m_quaternion[1] = y;
    m_quaternion[2] = z;
    m_quaternion[3] = w;
    return 0;
}

int ScriptParameter::setObject(moxcObject* object) {
    if (m_kind != OBJECT) return ZE::ZE_BAD_INDEX;
    if (object == m_object) return 0;
    if (object != nullptr && m_script == nullptr) return ZE::ZE_FAILED;
    moxcObject* previous = m_object;
    // The new value must be in place before the script is told, because the script scans its
    // parameters to see whether the previous object is still held. If A and B both hold X and A
    // changes to Y, the scan finds X in B and X keeps its listener, while Y gets one.
    m_object = object;
    if (m_script != nullptr) m_script->parameterObjectChanged(previous, object);
    return 0;
}

// This parameter's kind picks the field, and the other kind is not compared. A DOUBLE copying from
// a STRING gets 0.0, the initial value of a field that setDouble refuses to write there.
void ScriptParameter::copyValueFrom(const ScriptParameter& other) {
    switch (m_kind) {
        case STRING: m_string = other.m_string; break;
        case DOUBLE: m_double = other.m_double; break;
        case INT: m_int = other.m_int; break;
        // Goes through setObject, so that this parameter's own script starts watching the object.
        case OBJECT: setObject(other.m_object); break;
        case VECTOR3:
            for (int i = 0; i < 3; ++i) m_vector[i] = other.m_vector[i];
            break;
        case QUATERNION:
            for (int i = 0; i < 4; ++i) m_quaternion[i] = other.m_quaternion[i];
            break;
        default: break;
    }
}

// ---------------------------------------------------------------- script

void moxcScript::DepAttachedObjectListener::targetDestroyed() {
    moxcScript* script = static_cast<moxcScript*>(m_dependant);
    // The comparison leaves a newer attachment alone when an earlier object ends.
    if (script->m_attachedObject == m_target) script->m_attachedObject = nullptr;
}

void moxcScript::DepParameterObjectListener::targetDestroyed() {
    static_cast<moxcScript*>(m_dependant)->forgetParameterObject(m_target);
}

moxcScript::moxcScript(moxcContext* context) : moxcObject(context) {}

moxcScript::~moxcScript() {
    // Its callbacks in event lists and the timeline's entries go through their listeners on the script.
    if (m_attachedObject) removeDependencyListener(m_attachedObject, this, nullptr);
    // Clearing the lists also takes this script's listeners off the held objects, which would
    // otherwise notify a deleted script.
    clearParameterList(m_inputParameters);
    clearParameterList(m_localParameters);
    clearParameterList(m_outputParameters);
}

const std::string& moxcScript::getClassName() const { return KW_SCRIPT; }

int moxcScript::getClassID() const { return MOX_CLASS_SCRIPT; }

// The class ID is virtual, so a derived script is created as its own class. Input and local
// parameters are copied; output parameters, flags, run function and attachment are not. Without
// scene or context the result is null.
moxcObject* moxcScript::clone() {
    // In the script's scene; a script outside every scene makes an ownerless copy.
    moxcScene* scene = sceneOf(this);
    moxcObject* made = nullptr;
    if (scene)
        made = scene->createObject(getClassID());
    else if (m_context)
        made = m_context->createObject(getClassID());
    moxcScript* copy = dynamic_cast<moxcScript*>(made);
    if (!copy) return made;
    // Each parameter is added to the copy before it takes its value: an object value is refused
    // until the parameter belongs to a script.
    for (const ScriptParameter* parameter : m_inputParameters)
        copy->addInputParameter(parameter->getKind())->copyValueFrom(*parameter);
    for (const ScriptParameter* parameter : m_localParameters)
        copy->addLocalParameter(parameter->getKind())->copyValueFrom(*parameter);
    return copy;
}

// Finds the event list through the scene, so the callback is removed just while the script can
// still reach that scene.
void moxcScript::onDetach() {
    if (moxcEventManager* events = sceneEventsOf(this)) events->removeMethod(MOX_SCENE_PLAY, this, kOnScenePlay);
}

void moxcScript::onAttach() {
    moxcEventManager* events = sceneEventsOf(this);
    if (!events) return;
    events->removeMethod(MOX_SCENE_PLAY, this, kOnScenePlay);  // never twice
    events->addMethod(MOX_SCENE_PLAY, this, kOnScenePlay, 0);
}

// Changes the flag alone: the timeline is not called and m_paused keeps its value.
int moxcScript::stop() {
    if (!m_triggered) return ZE::ZE_FAILED;
    m_triggered = false;
    return 0;
}

int moxcScript::run() {
    if (!m_runFunction) return ZE::ZE_NOT_INITIALIZED;
    return m_runFunction(m_context ? m_context->getCurrentScript() : nullptr);
}

// Triggering comes first because pause refuses a script that is not triggered. The results of both
// are dropped, and the event gets 0 either way.
int moxcScript::onScenePlay() {
    if (m_triggerOnPlay) {
        trigger(false);
        if (m_pauseOnPlay) pause();
    }
    return 0;
}

// Null detaches without attaching anew. The old tie is undone completely before the new pointer is
// stored, so the script stands in one object's list at a time.
void moxcScript::setOwner(moxcObject* object) {
    if (m_attachedObject) {
        m_attachedObject->detachScript(this);
        // Only the attachment's listener: the object may stay in a parameter.
        removeDependencyListenersOfKind(m_attachedObject, this, typeid(DepAttachedObjectListener));
    }
    m_attachedObject = object;
    if (!object) return;
    object->m_scripts.push_back(this);
    // One listener on each side, so that the end of either the script or the object reaches the
    // other.
    addDependencyListener(this, std::make_unique<DepScriptListener>(this, object));
    addDependencyListener(object, std::make_unique<DepAttachedObjectListener>(object, this));
}

int moxcScript::setEnabled(bool enabled) {
    m_enabled = enabled;
    return 0;
}

// The scene comes from the attached object, not from the script itself. Whether the script is
// enabled is not tested here but in runNow.
int moxcScript::trigger(bool immediately) {
    moxcScene* scene = sceneOf(m_attachedObject);
    moxcTimeline* timeline = scene ? scene->getMainTimeline() : nullptr;
    if (!timeline) return ZE::ZE_NOT_INITIALIZED;
    // Set before the hand-over, so that a pause or stop made while the timeline handles the call
    // finds the script triggered.
    m_triggered = true;
    timeline->triggerScript(this, immediately);
    return 0;
}

// Sets a flag for others to read; runNow does not test it, so a direct call still runs the body.
int moxcScript::pause() {
    if (!m_triggered) return ZE::ZE_FAILED;
    m_paused = true;
    return 0;
}

int moxcScript::resume() {
    if (!m_paused) return ZE::ZE_FAILED;
    m_paused = false;
    return 0;
}

// Run state 1 answers with a break and leaves the body alone. State 2 grants a single turn and
// falls back to 0, skipping the enabled test: a disabled script in state 2 runs once, and the next
// call returns MOX_SCRIPT_DISABLED.
int moxcScript::runNow() {
    if (m_runState == 1) return MOX_SCRIPT_BREAK;
    if (m_runState == 2)
        m_runState = 0;
    else if (!m_enabled)
        return MOX_SCRIPT_DISABLED;

    // A turn may run inside another one (a script running a script): the outer
    // record comes back afterwards.
    moxsCurrentScript* record = m_context ? m_context->getCurrentScript() : nullptr;
    moxsCurrentScript outer;
    if (record) {
        outer = *record;
        record->script = this;
        record->owner = m_attachedObject;
    }
    int result;
    bool crashed = false;
    ++m_turns;
    try {
        result = run();
    } catch (...) {
        crashed = true;
        result = MOX_SCRIPT_FAILED;
    }
    --m_turns;
    // An exception of any type stops here instead of reaching the timeline. With run state 0,
    // later turns return MOX_SCRIPT_DISABLED until setEnabled(true).
    if (crashed) {
        ZE_LOG_ERROR(moxPoolFormat("ERR_SCRIPTCRASH", "The script %s crashed and was disabled"), m_name.c_str());
        m_enabled = false;
    }
    if (record) *record = outer;
    // Must stay the last use of the object; result is a local and survives the delete. With one
    // turn inside another m_turns goes 1, 2, 1, 0, so a deletion asked for in the inner turn waits
    // for the outer one.
    if (m_turns == 0 && m_deletedInTurn) delete this;
    return result;
}

bool moxcScript::deleteAfterTurn() {
    if (m_turns == 0) return false;
    m_deletedInTurn = true;
    // With run state 0, this keeps further runNow calls from entering the body while the deletion
    // is pending.
    m_enabled = false;
    m_owner = nullptr;  // the module may go before the turn ends
    return true;
}

// The list owns the parameter, and the returned pointer is good until that list is cleared. The
// script is set at once because setObject needs it.
ScriptParameter* moxcScript::appendParameter(std::vector<ScriptParameter*>& list, int kind) {
    ScriptParameter* parameter = new ScriptParameter(kind);
    parameter->m_script = this;
    list.push_back(parameter);
    return parameter;
}

void moxcScript::clearParameterList(std::vector<ScriptParameter*>& list) {
    std::vector<ScriptParameter*> gone;
    // Emptied before anything is deleted: parameterObjectChanged scans the script's lists and must
    // not meet a deleted parameter. An object also held in another list is found there and keeps
    // its listener.
    gone.swap(list);
    for (ScriptParameter* parameter : gone) {
        moxcObject* held = parameter->m_object;
        delete parameter;
        if (held != nullptr) parameterObjectChanged(held, nullptr);
    }
}

// Expects the lists to show the new state already. The previous object loses its listener when no
// parameter in the three lists holds it any more.
void moxcScript::parameterObjectChanged(moxcObject* previous, moxcObject* object) {
    if (previous != nullptr && !holdsInParameters(previous))
        removeDependencyListenersOfKind(previous, this, typeid(DepParameterObjectListener));
    if (object == nullptr) return;
    // One listener per object, however many parameters hold it.
    if (!hasDependencyListenerOfKind(object, this, typeid(DepParameterObjectListener)))
        addDependencyListener(object, std::make_unique<DepParameterObjectListener>(object, this));
}

bool moxcScript::holdsInParameters(const moxcObject* object) const {
    return listHolds(m_inputParameters, object) || listHolds(m_outputParameters, object) ||
           listHolds(m_localParameters, object);
}

// Writes the fields directly. setObject would lead to parameterObjectChanged, which takes
// listeners off an object that is just being destroyed.
void moxcScript::forgetParameterObject(const moxcObject* object) {
    for (std::vector<ScriptParameter*>* list : {&m_inputParameters, &m_outputParameters, &m_localParameters})
        for (ScriptParameter* parameter : *list)
            if (parameter->m_object == object) parameter->m_object = nullptr;
}

ScriptParameter* moxcScript::addInputParameter(int kind) { return appendParameter(m_inputParameters, kind); }
ScriptParameter* moxcScript::addOutputParameter(int kind) { return appendParameter(m_outputParameters, kind); }
ScriptParameter* moxcScript::addLocalParameter(int kind) { return appendParameter(m_localParameters, kind); }

ScriptParameter* moxcScript::getInputParameter(unsigned int index) const {
    return parameterAt(m_inputParameters, index);
}
ScriptParameter* moxcScript::getOutputParameter(unsigned int index) const {
    return parameterAt(m_outputParameters, index);
}
ScriptParameter* moxcScript::getLocalParameter(unsigned int index) const {
    return parameterAt(m_localParameters, index);
}

void moxcScript::clearInputParameters() { clearParameterList(m_inputParameters); }
void moxcScript::clearOutputParameters() { clearParameterList(m_outputParameters); }
void moxcScript::clearLocalParameters() { clearParameterList(m_localParameters); }

}  // namespace MOX
