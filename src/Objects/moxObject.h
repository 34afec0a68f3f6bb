#pragma once

// The root of every scenario object: class identity, a name unique within the
// current scene, a serial number, an owner module, a resource path, attached
// scripts, flags, and the dependency listeners through which objects that refer
// to each other learn that the other one is going.

#include <list>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace MOX {

class moxcAnimation;
class moxcContext;
class moxcModule;
class moxcObject;
class moxcScript;
struct moxsCurrentScript;

// Body of a native script: called with the context's current-script record.
using moxScriptFunction = int (*)(moxsCurrentScript* record);

// Object flags.
const unsigned int MOX_OBJECT_TRANSIENT = 0x1;               // not saved, skipped by listings
const unsigned int MOX_OBJECT_SYSTEM = 0x10;                 // made by the system, purged on stop
const unsigned int MOX_OBJECT_RESOURCE_REFUSED = 0x80000000u;  // the scenario's resource was refused

// Class identifiers of the class registry.
enum moxeClassId : int {
    MOX_CLASS_OBJECT = 0,
    MOX_CLASS_VIEWPORT = 2,
    MOX_CLASS_OVERLAY = 3,
    MOX_CLASS_TEXT2D = 4,
    MOX_CLASS_OBJECT3D = 16,
    MOX_CLASS_ENTITY = 17,
    MOX_CLASS_CAMERA = 18,
    MOX_CLASS_LIGHT = 19,
    MOX_CLASS_SOUND = 20,
    MOX_CLASS_SCENETTE = 21,
    MOX_CLASS_PARTICLES = 22,
    MOX_CLASS_PARTICLESFX = 23,
    MOX_CLASS_MODULE = 32,
    MOX_CLASS_SCENE = 33,
    MOX_CLASS_MATERIAL = 48,
    MOX_CLASS_TEXTURE = 49,
    MOX_CLASS_VIDEOTEXTURE = 50,
    MOX_CLASS_VIDEOCAPTURE = 51,
    MOX_CLASS_RENDERTARGET = 64,
    MOX_CLASS_RENDERTEXTURE = 65,
    MOX_CLASS_RENDERWINDOW = 66,
    MOX_CLASS_SCRIPT = 512,
    MOX_CLASS_TIMELINE = 768,
    MOX_CLASS_TIMER = 1024,
};

// A member of an object that an event calls: returns a result code.
using moxObjectMethod = int (moxcObject::*)();

class moxcObject {
public:
    // Watches a target for its dependant; owned by the target's listener map.
    class DependencyListener {
    public:
        DependencyListener(moxcObject* target, moxcObject* dependant) : m_target(target), m_dependant(dependant) {}
        virtual ~DependencyListener() = default;
        // The target is being destroyed: drop the dependant's reference to it.
        virtual void targetDestroyed() = 0;
        moxcObject* getTarget() const { return m_target; }
        moxcObject* getDependant() const { return m_dependant; }

    protected:
        moxcObject* m_target;
        moxcObject* m_dependant;
    };

    // On a script, for the object it is attached to: the script leaves the object's list.
    class DepScriptListener : public DependencyListener {
    public:
        DepScriptListener(moxcScript* script, moxcObject* holder);
        void targetDestroyed() override;

    private:
        moxcScript* m_script;  // the target, kept with its own type
    };

    explicit moxcObject(moxcContext* context);
    moxcObject(const moxcObject&) = delete;
    moxcObject& operator=(const moxcObject&) = delete;

    virtual const std::string& getClassName() const;
    virtual int getClassID() const;
    virtual ~moxcObject();
    // Builds the engine side after construction.
    virtual void create();
    virtual int setResource(const std::wstring& path);
    virtual std::wstring getResource() const;
    virtual int getAnimationCount() const;
    virtual moxcAnimation* getAnimation(int index);
    virtual int playAnimation(const std::string& name);
    virtual int stopAnimation(const std::string& name);
    virtual int setOwner(moxcModule* owner);
    virtual moxcModule* getOwner() const;
    // A new default object of the same class.
    virtual moxcObject* clone();
    // Puts the object and what it carries at the front of the list.
    virtual void collectObjects(std::list<moxcObject*>& objects);
    // Called before the object leaves its owner and after it joined a new one.
    virtual void onDetach();
    virtual void onAttach();

    moxcContext* getContext() const { return m_context; }

    void assignSerialNumber();
    int getSerialNumber() const { return m_serial; }
    void setDefaultName();
    void setUniqueName(const char* name);
    void setName(const std::string& name);
    std::string getName() const { return m_name; }

    unsigned int getFlags() const { return m_flags; }
    void setFlags(unsigned int flags) { m_flags = flags; }
    bool hasFlags(unsigned int flags) const { return (m_flags & flags) != 0; }

    // The topmost owner; the object itself when it is an ownerless scene.
    moxcObject* getScene() const;
    // The name seen from an ancestor module ("m1:m2:name"); ZE_FAILED off the owner chain.
    int getPathName(std::string& out, const moxcModule* ancestor) const;

    void attachScript(moxcScript* script);
    int detachScript(moxcScript* script);
    int getScriptCount() const { return static_cast<int>(m_scripts.size()); }
    moxcScript* getScript(int index) const;
    // A plain script in the owner module whose run calls the function.
    moxcScript* createAttachedScript(moxScriptFunction function);

    // Hands the listener to the target's map: 0, or ZE_BAD_INDEX without target or listener
    // (the refused listener is deleted).
    static int addDependencyListener(moxcObject* target, std::unique_ptr<DependencyListener> listener);
    // Removes and deletes the listeners of the dependant on the target (only the given one when set).
    static void removeDependencyListener(moxcObject* target, moxcObject* dependant, DependencyListener* listener);

protected:
    friend class moxcScript;
    friend class moxcModule;

    // Tells every listener on this object that it is going (the destructor does;
    // a derived class whose dependants still use it calls it first).
    void releaseDependants();
    // Removes and deletes the dependant's listeners on the target whose type is exactly the kind.
    static void removeDependencyListenersOfKind(moxcObject* target, moxcObject* dependant,
                                                const std::type_info& kind);
    // Whether the dependant has a listener on the target whose type is exactly the kind.
    static bool hasDependencyListenerOfKind(const moxcObject* target, const moxcObject* dependant,
                                            const std::type_info& kind);

    moxcContext* m_context;
    // The listeners on this object, by dependant.
    std::multimap<moxcObject*, std::unique_ptr<DependencyListener>> m_listeners;
    unsigned int m_flags = 0;
    std::string m_name;
    int m_serial = 0;
    std::vector<moxcScript*> m_scripts;
    moxcModule* m_owner = nullptr;
    std::wstring m_resource;
};

}  // namespace MOX
