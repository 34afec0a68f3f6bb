#pragma once

// Named events with a one-shot and a persistent callback list each, ordered by
// priority (larger first, equal ones in the order added), and a posting queue:
// an event posted by name is collected on PREPROCESS and delivered on the next
// PROCESS.

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/Managers/moxBaseManager.h"
#include "src/Objects/moxObject.h"

namespace MOX {

class moxcScene;
class moxcScript;

// Scene events (ids in registration order).
enum moxeSceneEvent : int {
    MOX_SCENE_CREATE = 0,
    MOX_SCENE_CLOSING,
    MOX_SCENE_CLOSED,
    MOX_SCENE_ACTIVATE,
    MOX_SCENE_DISACTIVATE,
    MOX_SCENE_PREPROCESS,
    MOX_SCENE_PROCESS,
    MOX_SCENE_POSTPROCESS,
    MOX_SCENE_PRERENDER,
    MOX_SCENE_RENDER,
    MOX_SCENE_POSTRENDER,
    MOX_SCENE_PLAY,
    MOX_SCENE_PAUSE,
    MOX_SCENE_RESUME,
    MOX_SCENE_STOP,
    MOX_SCENE_RESET,
    MOX_SCENE_BREAK,
    MOX_SCENE_BREAKRESUME,
    MOX_SCENE_EVENT_COUNT
};

// Context events (ids in registration order).
enum moxeContextEvent : int {
    MOX_CONTEXT_LOADING = 0,
    MOX_CONTEXT_LOADED,
    MOX_CONTEXT_CLOSING,
    MOX_CONTEXT_CLOSED,
    MOX_CONTEXT_PREPROCESS,
    MOX_CONTEXT_PROCESS,
    MOX_CONTEXT_POSTPROCESS,
    MOX_CONTEXT_PRERENDER,
    MOX_CONTEXT_RENDER,
    MOX_CONTEXT_POSTRENDER,
    MOX_CONTEXT_PAUSE,
    MOX_CONTEXT_RESUME,
    MOX_CONTEXT_PLAY,
    MOX_CONTEXT_STOP,
    MOX_CONTEXT_EVENT_COUNT
};

// getEventId's answer for a name no event has.
const int MOX_NO_EVENT = -1;

// The event names of the two tables, in id order.
extern const char* const kSceneEventNames[MOX_SCENE_EVENT_COUNT];
extern const char* const kContextEventNames[MOX_CONTEXT_EVENT_COUNT];

using moxTargetFunction = int (*)(void* target);
using moxPlainFunction = int (*)();

// One callback: a member of an object (a script's runNow in the script form), a
// function with a target, or a plain function.
class moxcCallback {
public:
    moxcCallback() = default;
    static moxcCallback forScript(moxcScript* script);
    static moxcCallback forMethod(moxcObject* object, moxObjectMethod member, int priority);
    static moxcCallback forObjectFunction(void* target, moxTargetFunction function);
    static moxcCallback forFunction(moxPlainFunction function, int priority);
    virtual ~moxcCallback() = default;

    int invoke() const;
    // Same receiver and function; the priority and an object-function's function are not compared.
    bool equals(const moxcCallback& other) const;

    moxcObject* object = nullptr;
    moxObjectMethod member = nullptr;
    void* functionTarget = nullptr;
    moxTargetFunction function = nullptr;
    moxPlainFunction plainFunction = nullptr;
    int priority = 0;
};

class moxcSequenceur {
    struct Entry;

public:
    // An entry taken out of a list with its node, which goes with it when it is
    // put back into a list: no copy, and each entry keeps its memory.
    class Taken {
    public:
        const moxcCallback& callback() const;

    private:
        friend class moxcSequenceur;
        std::list<Entry> m_node;  // one node while it holds an entry
    };

    moxcSequenceur() = default;
    moxcSequenceur(const moxcSequenceur&) = delete;
    moxcSequenceur& operator=(const moxcSequenceur&) = delete;
    virtual const std::string& getClassName() const;
    virtual int getClassID() const { return 0; }
    virtual ~moxcSequenceur() = default;

    void add(const moxcCallback& callback);
    void addScript(moxcScript* script);
    void addFunction(moxPlainFunction function, int priority);
    void addObjectFunction(void* target, moxTargetFunction function);
    void addMethod(moxcObject* object, moxObjectMethod member, int priority);
    void remove(const moxcCallback& callback);
    void removeScript(moxcScript* script);
    void removeFunction(moxPlainFunction function);
    void removeMethod(moxcObject* object, moxObjectMethod member);
    // Removes every entry whose receiver is the object (a script being deleted).
    void removeObject(const moxcObject* object);
    bool contains(const moxcCallback& callback) const;
    bool empty() const;
    size_t size() const;
    // A copy of the first entry, removed from the list (a default callback when the list is empty).
    moxcCallback popFront();
    // Takes the first entry out into `taken` (a node it still held goes spare);
    // false when the list is empty.
    bool takeFront(Taken& taken);
    // Adds the taken entry where add puts its callback; `taken` is left empty.
    void putBack(Taken& taken);
    // Invokes every entry; one added behind the running entry runs in the same walk.
    void fireAll();
    // Invokes the entries that were there when it started, then empties the list.
    void fireAllAndClear();
    void mergeFrom(moxcSequenceur& other);
    void clear();

private:
    struct Entry {
        moxcCallback callback;
        bool removed = false;
        bool late = false;  // added while the list was walked before being cleared
    };
    using Position = std::list<Entry>::iterator;
    // The entries of one priority lie together: the group's last one and its size.
    struct Group {
        int priority;
        Position last;
        size_t count;
    };
    // The callbacks one walk has run, for telling a callback met again; the
    // table is kept from walk to walk.
    class RunCallbacks {
    public:
        void restart();
        // False when an equal callback ran already in this walk.
        bool insert(const moxcCallback& callback);

    private:
        struct Slot {
            moxcCallback callback;
            unsigned stamp = 0;  // the walk that filled the slot
        };
        void grow();
        std::vector<Slot> m_slots;
        size_t m_count = 0;
        unsigned m_stamp = 0;
    };

    void walk(bool clearing);
    void sweep();
    // The group of the priority (the first with a smaller one when none has it).
    std::vector<Group>::iterator groupOf(int priority);
    // Where an entry of the group's priority goes: behind the group's last one
    // (grouped), else in front of the first entry of a smaller priority.
    Position placeOf(std::vector<Group>::iterator group, bool grouped);
    // Moves the first node of `from` into the list, where its priority puts it.
    void link(std::list<Entry>& from);
    // Takes the entry out of the list into `to`.
    void unlink(Position entry, std::list<Entry>& to);
    // Takes the entry out of the list into the spare nodes.
    void erase(Position entry) { unlink(entry, m_spare); }

    std::list<Entry> m_entries;
    // Nodes of erased entries, reused by the next ones added.
    std::list<Entry> m_spare;
    // The groups in the order of the list: larger priorities first.
    std::vector<Group> m_groups;
    // One table per level of walks in progress (a callback may walk the list again).
    std::vector<std::unique_ptr<RunCallbacks>> m_runs;
    int m_walks = 0;          // walks in progress: removals only mark entries meanwhile
    int m_clearingWalks = 0;  // of them, walks of a list emptied afterwards
};

class moxcEventManager : public moxcBaseManager {
public:
    moxcEventManager(moxcContext* context, moxcScene* scene);
    ~moxcEventManager() override;
    const std::string& getClassName() const override;

    int registerEvent(const std::string& name);
    // Registers the names of a table in order.
    void registerEvents(const char* const* names, int count);
    bool hasEvent(const std::string& name) const;
    int getEventId(const std::string& name) const;  // MOX_NO_EVENT for none
    std::string getEventName(int id) const;
    int getEventCount() const { return m_count; }

    int listenEvent(int id, moxcScript* script);
    int listenEventByName(const std::string& name, moxcScript* script);
    int addOnceFunction(int id, moxPlainFunction function);
    int addOnceMethod(int id, moxcObject* object, moxObjectMethod member);
    int removeOnceMethod(int id, moxcObject* object, moxObjectMethod member);
    int monitorEvent(int id, moxcScript* script);
    int monitorEventByName(const std::string& name, moxcScript* script);
    int addFunction(int id, moxPlainFunction function, int priority);
    int addObjectFunction(int id, void* target, moxTargetFunction function);
    int addMethod(int id, moxcObject* object, moxObjectMethod member, int priority);
    int stopMonitoringEvent(int id, moxcScript* script);
    int stopMonitoringEventByName(const std::string& name, moxcScript* script);
    int removeFunction(int id, moxPlainFunction function);
    int removeMethod(int id, moxcObject* object, moxObjectMethod member);
    int removeObjectFunction(int id, void* target, moxTargetFunction function);
    // Removes every callback of the object from every list.
    void removeAllOf(const moxcObject* object);

    void fireEvent(int id);
    int postEvent(const std::string& name);
    int postEventById(int id);
    // The PREPROCESS and PROCESS handlers of the posting queue.
    int collectPostedEvents();
    int deliverPostedEvents();
    static int collectPostedEventsOf(void* manager);
    static int deliverPostedEventsOf(void* manager);

    moxcScene* getScene() const { return m_scene; }

private:
    struct EventRecord {
        moxcSequenceur* once = nullptr;
        moxcSequenceur* persistent = nullptr;
    };
    class ReceiverListener;
    const EventRecord* recordOf(int id) const;
    static void fire(const EventRecord& record);
    // Watches an object given a callback: its callbacks go with it, whoever added them.
    void watchReceiver(moxcObject* object);

    moxcScene* m_scene;
    std::map<std::string, EventRecord> m_byName;
    std::map<int, EventRecord> m_byId;
    std::map<int, std::string> m_names;
    std::list<std::string> m_posted;
    std::vector<EventRecord> m_delivery;
    // The objects with callbacks here and the listener on each.
    std::map<moxcObject*, moxcObject::DependencyListener*> m_receivers;
    int m_count = 0;
};

}  // namespace MOX
