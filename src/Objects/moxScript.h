#pragma once

// A script attached to another object: its parameters, run flags and
// scheduling data, and the protected run that the timeline and the render
// scripts call. Derived classes supply the body (run and stop).

#include <string>
#include <vector>

#include "src/Objects/moxObject.h"

namespace MOX {

// The script whose turn is running, and its object; both null outside a turn.
struct moxsCurrentScript {
    moxcScript* script = nullptr;
    moxcObject* owner = nullptr;
};

// Results of a script turn.
enum moxeScriptResult : int {
    MOX_SCRIPT_ENDED = 0,
    MOX_SCRIPT_YIELD_PERIOD = 1,  // run again after 1 / frame rate seconds
    MOX_SCRIPT_DISABLED = 2,
    MOX_SCRIPT_YIELD_FRAME = 3,   // run again next frame
    MOX_SCRIPT_BREAK = 4,         // hold the scene in break mode
    MOX_SCRIPT_FAILED = -1,
};

// A typed script parameter. The setters return ZE_BAD_INDEX for a value of another kind.
class ScriptParameter {
public:
    enum Kind : int { STRING = 0, DOUBLE = 1, INT = 2, OBJECT = 3, VECTOR3 = 4, QUATERNION = 5 };

    explicit ScriptParameter(int kind);
    // A copy would hold the object without its script watching it.
    ScriptParameter(const ScriptParameter&) = delete;
    ScriptParameter& operator=(const ScriptParameter&) = delete;
    int getKind() const { return m_kind; }

    int setString(const std::string& value);
    int setDouble(double value);
    int setVector3(double x, double y, double z);
    int setQuaternion(double x, double y, double z, double w);
    // The int value is written after the caller checked the kind.
    void setInt(int value) { m_int = value; }
    // A parameter of a script: the script watches the object and the value
    // becomes null when the object is destroyed. A parameter outside every
    // script cannot be watched and holds no object (ZE_FAILED).
    int setObject(moxcObject* object);

    const std::string& getString() const { return m_string; }
    double getDouble() const { return m_double; }
    int getInt() const { return m_int; }
    moxcObject* getObject() const { return m_object; }
    const double* getVector3() const { return m_vector; }
    const double* getQuaternion() const { return m_quaternion; }

    // Copies the value of the other parameter by this parameter's kind.
    void copyValueFrom(const ScriptParameter& other);

private:
    friend class moxcScript;

    int m_kind;
    moxcScript* m_script = nullptr;  // the script whose list holds the parameter
    std::string m_string;
    double m_double = 0.0;
    int m_int = 0;
    moxcObject* m_object = nullptr;
    double m_vector[3] = {0.0, 0.0, 0.0};
    double m_quaternion[4] = {0.0, 0.0, 0.0, 1.0};  // x, y, z, w
};

class moxcScript : public moxcObject {
public:
    // On the attached object, for the script: the script forgets the object.
    class DepAttachedObjectListener : public DependencyListener {
    public:
        DepAttachedObjectListener(moxcObject* object, moxcScript* script) : DependencyListener(object, script) {}
        void targetDestroyed() override;
    };
    // On an object that object parameters hold, for the script: they become null.
    class DepParameterObjectListener : public DependencyListener {
    public:
        DepParameterObjectListener(moxcObject* object, moxcScript* script) : DependencyListener(object, script) {}
        void targetDestroyed() override;
    };

    explicit moxcScript(moxcContext* context);
    ~moxcScript() override;

    const std::string& getClassName() const override;
    int getClassID() const override;
    moxcObject* clone() override;
    void onDetach() override;
    void onAttach() override;

    // ZE_FAILED when not triggered; clears triggered.
    virtual int stop();
    // One run of the body; the plain script calls its native function.
    virtual int run();
    // On the scene's PLAY: triggers (and pauses) when asked to.
    virtual int onScenePlay();

    // setOwner (module) gives the script its owning module; setOwner (object)
    // attaches it to an object (taken out of its previous object's list first).
    using moxcObject::setOwner;
    void setOwner(moxcObject* object);
    moxcObject* getAttachedObject() const { return m_attachedObject; }
    void setRunFunction(moxScriptFunction function) { m_runFunction = function; }

    int setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    void setFrameRate(double frameRate) { m_frameRate = frameRate; }
    double getFrameRate() const { return m_frameRate; }
    int getPriority() const { return m_priority; }
    void setPriority(int priority) { m_priority = priority; }
    bool isTriggered() const { return m_triggered; }
    // The timeline marks the scripts it is handed.
    void setTriggered(bool triggered) { m_triggered = triggered; }
    bool isPaused() const { return m_paused; }
    void setTriggerOnPlay(bool trigger) { m_triggerOnPlay = trigger; }
    bool getTriggerOnPlay() const { return m_triggerOnPlay; }
    void setPauseOnPlay(bool pause) { m_pauseOnPlay = pause; }
    bool getPauseOnPlay() const { return m_pauseOnPlay; }
    int getRunState() const { return m_runState; }
    void setRunState(int state) { m_runState = state; }

    // ZE_NOT_INITIALIZED when the attached object has no scene; queues the script on the scene's timeline.
    int trigger(bool immediately);
    int pause();
    int resume();
    // One protected turn: the member the timeline's callbacks call.
    int runNow();
    // During one of its turns (the script deletes itself, its object or its
    // module), leaves its owner and goes when the outermost turn ends: true.
    // Otherwise false, and the caller deletes it.
    bool deleteAfterTurn();

    ScriptParameter* addInputParameter(int kind);
    ScriptParameter* addOutputParameter(int kind);
    ScriptParameter* addLocalParameter(int kind);
    ScriptParameter* getInputParameter(unsigned int index) const;
    ScriptParameter* getOutputParameter(unsigned int index) const;
    ScriptParameter* getLocalParameter(unsigned int index) const;
    int getInputParameterCount() const { return static_cast<int>(m_inputParameters.size()); }
    int getOutputParameterCount() const { return static_cast<int>(m_outputParameters.size()); }
    int getLocalParameterCount() const { return static_cast<int>(m_localParameters.size()); }
    void clearInputParameters();
    void clearOutputParameters();
    void clearLocalParameters();

protected:
    friend class ScriptParameter;

    ScriptParameter* appendParameter(std::vector<ScriptParameter*>& list, int kind);
    // Deletes the parameters and lets go of the objects no parameter holds any more.
    void clearParameterList(std::vector<ScriptParameter*>& list);
    // A parameter's object changed: one listener per held object, none for objects no longer held.
    void parameterObjectChanged(moxcObject* previous, moxcObject* object);
    bool holdsInParameters(const moxcObject* object) const;
    // The object is being destroyed: every parameter holding it becomes null.
    void forgetParameterObject(const moxcObject* object);

    moxcObject* m_attachedObject = nullptr;
    moxScriptFunction m_runFunction = nullptr;
    double m_frameRate = 0.0;
    int m_priority = 0;
    bool m_enabled = true;
    bool m_paused = false;
    bool m_triggered = false;
    bool m_triggerOnPlay = false;
    bool m_pauseOnPlay = false;
    std::vector<ScriptParameter*> m_inputParameters;
    std::vector<ScriptParameter*> m_outputParameters;
    std::vector<ScriptParameter*> m_localParameters;
    int m_runState = 0;
    int m_turns = 0;  // turns under way, one inside the other
    bool m_deletedInTurn = false;
};

}  // namespace MOX
