/*
 * Keeps the named events of a context or scene and runs the callbacks registered on them. An event
 * has two sequenceurs, one whose callbacks are cleared after a firing and one whose callbacks
 * stay; a firing walks the first and then the second. A sequenceur is a list sorted by descending
 * priority that tolerates being changed by the callbacks it is running. Posted events take a
 * longer path: postEvent queues the name, collectPostedEvents turns names into records, and
 * deliverPostedEvents fires them. Listeners on the receiving objects remove their callbacks when
 * they are deleted.
 */
#include "src/Managers/moxEventManager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "src/Objects/moxScript.h"
#include "src/moxKeywords.h"

namespace MOX {

// registerEvents gives out ids in array order, so the order has to follow the event constants. The
// same name can have another place in the context's table: PREPROCESS is at index 5 here and at 4
// there.
const char* const kSceneEventNames[MOX_SCENE_EVENT_COUNT] = {
    "CREATE", "CLOSING", "CLOSED", "ACTIVATE", "DISACTIVATE", "PREPROCESS",
    "PROCESS", "POSTPROCESS", "PRERENDER", "RENDER", "POSTRENDER", "PLAY",
    "PAUSE", "RESUME", "STOP", "RESET", "BREAK", "BREAKRESUME",
};

const char* const kContextEventNames[MOX_CONTEXT_EVENT_COUNT] = {
    "LOADING", "LOADED", "CLOSING", "CLOSED", "PREPROCESS", "PROCESS", "POSTPROCESS",
    "PRERENDER", "RENDER", "POSTRENDER", "PAUSE", "RESUME", "PLAY", "STOP",
};

namespace {

const char* const kUnknownEvent = "UNKNOWN EVENT";

}  // namespace

// ---------------------------------------------------------------- callbacks

moxcCallback moxcCallback::forScript(moxcScript* script) {
    // The priority is read now: changing the script's priority later does not move an entry
    // already in a list. The cast to a moxcObject method holds because the object stored beside it
    // is a moxcScript.
    moxcCallback callback;
    callback.object = script;
    callback.member = static_cast<moxObjectMethod>(&moxcScript::runNow);
    callback.priority = script->getPriority();
    return callback;
}

moxcCallback moxcCallback::forMethod(moxcObject* object, moxObjectMethod member, int priority) {
    moxcCallback callback;
    callback.object = object;
    callback.member = member;
    callback.priority = priority;
    return callback;
}

// No priority is taken, so these callbacks run at the default one of moxcCallback.
moxcCallback moxcCallback::forObjectFunction(void* target, moxTargetFunction function) {
    moxcCallback callback;
    callback.functionTarget = target;
    callback.function = function;
    return callback;
}

moxcCallback moxcCallback::forFunction(moxPlainFunction function, int priority) {
    moxcCallback callback;
    callback.plainFunction = function;
    callback.priority = priority;
    return callback;
}

// The receiver picks the kind of call, function target first. A receiver without its function
// gives ZE_FAILED; the walks ignore the result.
int moxcCallback::invoke() const {
    if (functionTarget) return function ? function(functionTarget) : ZE::ZE_FAILED;
    if (object) return member ? (object->*member)() : ZE::ZE_FAILED;
    return plainFunction ? plainFunction() : ZE::ZE_FAILED;
}

// Priority is left out, so a removal need not know it. The object function is left out too: two
// functions of one target in one sequenceur count as the same callback, a walk runs just the
// first, and a removal takes the first it meets.
bool moxcCallback::equals(const moxcCallback& other) const {
    return object == other.object && member == other.member && functionTarget == other.functionTarget &&
           plainFunction == other.plainFunction;
}

// ---------------------------------------------------------------- sequenceur
//
// While a walk is in progress (m_walks > 0) entries are never erased, only
// marked removed; the walks skip marked entries and the last walk to end
// erases them. Insertion never moves the entries, so a walk's position stays
// valid whatever its callbacks add or remove. An entry goes in behind the
// last one of its priority, found through its group; erased entries keep
// their nodes in the spare list for the next ones.

namespace {

// The result depends on the order of the values, so one address gives different hashes as object
// and as functionTarget.
uint64_t mixed(uint64_t hash, uint64_t value) {
    hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    return hash;
}

uint64_t addressOf(const void* pointer) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)); }

// Of what equals compares: the receivers and the functions, the object
// function's function aside.
uint64_t hashOf(const moxcCallback& callback) {
    uint64_t hash = addressOf(callback.object);
    hash = mixed(hash, addressOf(callback.functionTarget));
    hash = mixed(hash, addressOf(reinterpret_cast<const void*>(callback.plainFunction)));
    if (callback.member != nullptr) {
        // A method pointer cannot be cast to an integer and may be wider than an address, so its
        // bytes are copied. The size is rounded up to whole words: 16 bytes give 2 words, 4 bytes
        // give 1 with the rest zero.
        uint64_t words[(sizeof callback.member + 7) / 8] = {};
        std::memcpy(words, &callback.member, sizeof callback.member);
        for (uint64_t word : words) hash = mixed(hash, word);
    }
    // The finalizer of MurmurHash3, so that the low bits depend on every bit.
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ull;
    return hash ^ (hash >> 33);
}

}  // namespace

void moxcSequenceur::RunCallbacks::restart() {
    m_count = 0;
    // Raising the stamp empties the table without touching its slots, as a slot counts as used
    // only when its stamp is the present one. When the counter wraps to 0, old stamps could match
    // again, so they are reset and counting restarts at 1.
    if (++m_stamp != 0) return;
    for (Slot& slot : m_slots) slot.stamp = 0;
    m_stamp = 1;
}

bool moxcSequenceur::RunCallbacks::insert(const moxcCallback& callback) {
    // At most half the slots are used, so the probing below is sure to meet a free one. With 16
    // slots the eighth callback still fits (2 * 8 = 16), and the ninth makes the table grow to 32.
    if (2 * (m_count + 1) > m_slots.size()) grow();
    // The mask replaces a modulo and needs a power of two, which grow keeps to: 16, 32, 64 and so
    // on.
    const size_t mask = m_slots.size() - 1;
    for (size_t index = hashOf(callback) & mask;; index = (index + 1) & mask) {
        Slot& slot = m_slots[index];
        if (slot.stamp != m_stamp) {
            slot.callback = callback;
            slot.stamp = m_stamp;
            ++m_count;
            return true;
        }
        if (slot.callback.equals(callback)) return false;
    }
}

void moxcSequenceur::RunCallbacks::grow() {
    // Built at the new size and then swapped, so from here on previous holds the old slots.
    std::vector<Slot> previous(std::max<size_t>(16, 2 * m_slots.size()));
    previous.swap(m_slots);
    // The inserts below count the callbacks again. They do not grow the table a second time, as it
    // has just been doubled.
    m_count = 0;
    for (const Slot& slot : previous)
        if (slot.stamp == m_stamp) insert(slot.callback);
}

const std::string& moxcSequenceur::getClassName() const { return KW_SEQUENCEUR; }

// Groups are sorted by descending priority, and this finds the first one not above the wanted
// value. With groups 10, 5 and 0, both 5 and 7 lead to group 5: the callers compare the priority
// to tell a match from the place for a new group.
std::vector<moxcSequenceur::Group>::iterator moxcSequenceur::groupOf(int priority) {
    return std::lower_bound(m_groups.begin(), m_groups.end(), priority,
                            [](const Group& group, int wanted) { return group.priority > wanted; });
}

// The entry goes in front of the returned position: behind its own group, or else behind the group
// before it. Adding 5 to groups 10 and 0 gives the place behind the last entry of 10.
moxcSequenceur::Position moxcSequenceur::placeOf(std::vector<Group>::iterator group, bool grouped) {
    if (grouped) return std::next(group->last);
    return group == m_groups.begin() ? m_entries.begin() : std::next(std::prev(group)->last);
}

void moxcSequenceur::add(const moxcCallback& callback) {
    if (m_spare.empty()) m_spare.emplace_front();
    // An entry added during a clearing walk is marked late, so that this walk passes over it.
    m_spare.front() = Entry{callback, false, m_clearingWalks > 0};
    link(m_spare);
}

void moxcSequenceur::link(std::list<Entry>& from) {
    const int priority = from.front().callback.priority;
    const auto group = groupOf(priority);
    const bool grouped = group != m_groups.end() && group->priority == priority;
    // Worked out before the splice, because it relies on the last entries of the groups as they
    // stand.
    const Position at = placeOf(group, grouped);
    m_entries.splice(at, from, from.begin());
    // A splice leaves iterators valid, so the entry just before the insertion point is the one
    // that moved in.
    const Position made = std::prev(at);
    if (grouped) {
        group->last = made;
        ++group->count;
    } else {
        m_groups.insert(group, Group{priority, made, 1});
    }
}

void moxcSequenceur::unlink(Position entry, std::list<Entry>& to) {
    const auto group = groupOf(entry->callback.priority);
    // Entries of one priority lie side by side, so while the group is not empty, the entry before
    // its last one belongs to it too. This must be settled before the splice takes the entry out
    // of the list.
    if (--group->count == 0)
        m_groups.erase(group);
    else if (group->last == entry)
        group->last = std::prev(entry);
    to.splice(to.begin(), m_entries, entry);
}

void moxcSequenceur::addScript(moxcScript* script) { add(moxcCallback::forScript(script)); }

void moxcSequenceur::addFunction(moxPlainFunction function, int priority) {
    add(moxcCallback::forFunction(function, priority));
}

void moxcSequenceur::addObjectFunction(void* target, moxTargetFunction function) {
    add(moxcCallback::forObjectFunction(target, function));
}

void moxcSequenceur::addMethod(moxcObject* object, moxObjectMethod member, int priority) {
    add(moxcCallback::forMethod(object, member, priority));
}

// Takes out the first match and stops, so a callback added twice has to be removed twice.
void moxcSequenceur::remove(const moxcCallback& callback) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->removed || !it->callback.equals(callback)) continue;
        if (m_walks > 0)
            it->removed = true;
        else
            erase(it);
        return;
    }
}

void moxcSequenceur::removeScript(moxcScript* script) { remove(moxcCallback::forScript(script)); }

// The 0 has no effect on the search, as equals does not compare priorities.
void moxcSequenceur::removeFunction(moxPlainFunction function) { remove(moxcCallback::forFunction(function, 0)); }

void moxcSequenceur::removeMethod(moxcObject* object, moxObjectMethod member) {
    remove(moxcCallback::forMethod(object, member, 0));
}

void moxcSequenceur::removeObject(const moxcObject* object) {
    if (!object) return;
    // Unlike remove, this takes every entry of the object. It compares addresses and does not look
    // into the object, so it can run during the object's deletion.
    for (Entry& entry : m_entries)
        if (entry.callback.object == object || entry.callback.functionTarget == static_cast<const void*>(object))
            entry.removed = true;
    if (m_walks == 0) sweep();
}

bool moxcSequenceur::contains(const moxcCallback& callback) const {
    for (const Entry& entry : m_entries)
        if (!entry.removed && entry.callback.equals(callback)) return true;
    return false;
}

const moxcCallback& moxcSequenceur::Taken::callback() const { return m_node.front().callback; }

// Takes the first entry not marked removed, and with it its node, so that putBack can link it in
// again without allocating.
bool moxcSequenceur::takeFront(Taken& taken) {
    auto it = m_entries.begin();
    while (it != m_entries.end() && it->removed) ++it;
    if (it == m_entries.end()) return false;
    // A node left in taken from an earlier call goes to the spare list first, which lets one Taken
    // be used again and again.
    m_spare.splice(m_spare.begin(), taken.m_node);
    if (m_walks > 0) {
        // A walk may stand on the entry: it stays, marked, and a copy is taken.
        if (m_spare.empty()) m_spare.emplace_front();
        taken.m_node.splice(taken.m_node.begin(), m_spare, m_spare.begin());
        // Copied before the mark is set, so the copy does not carry it.
        taken.m_node.front() = *it;
        it->removed = true;
    } else {
        while (m_entries.begin() != it) erase(m_entries.begin());
        unlink(it, taken.m_node);
    }
    return true;
}

moxcCallback moxcSequenceur::popFront() {
    Taken taken;
    // An empty list gives a default callback, the same result type as a real one; a caller that
    // needs to know asks empty() first.
    if (!takeFront(taken)) return moxcCallback();
    const moxcCallback callback = taken.callback();
    m_spare.splice(m_spare.begin(), taken.m_node);
    return callback;
}

void moxcSequenceur::putBack(Taken& taken) {
    if (taken.m_node.empty()) return;
    // The entry goes behind the others of its priority, not back to the front. Its late mark is
    // set anew, since a clearing walk may have started or ended since it was taken.
    taken.m_node.front().late = m_clearingWalks > 0;
    link(taken.m_node);
}

// Entries marked during a walk are still in the list, so the list's own size cannot be used here
// or in size().
bool moxcSequenceur::empty() const {
    for (const Entry& entry : m_entries)
        if (!entry.removed) return false;
    return true;
}

size_t moxcSequenceur::size() const {
    size_t count = 0;
    for (const Entry& entry : m_entries)
        if (!entry.removed) ++count;
    return count;
}

void moxcSequenceur::fireAll() { walk(false); }

void moxcSequenceur::fireAllAndClear() {
    // What the walk adds is dropped by the clearing: it is not run either, so a
    // callback that adds itself again cannot keep the walk going for ever.
    walk(true);
    // If another walk of this list is still running, this marks the entries and the outer walk's
    // end erases them.
    clear();
}

void moxcSequenceur::walk(bool clearing) {
    // Nested walks need separate records of what has run: the outermost uses m_runs[0], one
    // started from its callbacks m_runs[1]. The records are held by pointer, so ran stays valid
    // when a nested walk makes the vector grow.
    if (m_runs.size() <= static_cast<size_t>(m_walks)) m_runs.push_back(std::make_unique<RunCallbacks>());
    // A callback runs at most once a walk: one that adds itself again behind
    // itself (a script monitoring the event it handles) would never let it end.
    RunCallbacks& ran = *m_runs[static_cast<size_t>(m_walks)];
    ran.restart();
    ++m_walks;
    if (clearing) ++m_clearingWalks;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // Tested at each step, as a callback run earlier in this walk may have removed entries
        // further on. Entries added behind the present position are reached, unless the walk is a
        // clearing one.
        if (it->removed || (clearing && it->late)) continue;
        if (!ran.insert(it->callback)) continue;
        // Called in place, which holds because m_walks is above 0 and the entry therefore cannot
        // be erased under the call.
        it->callback.invoke();
    }
    if (clearing) --m_clearingWalks;
    if (--m_walks == 0) sweep();
}

void moxcSequenceur::mergeFrom(moxcSequenceur& other) {
    if (&other == this) return;
    if (m_walks > 0 || other.m_walks > 0) {
        // Nodes cannot change lists while a walk may stand on them, so the callbacks are copied
        // one by one and the other list is cleared by marking.
        for (Entry& entry : other.m_entries)
            if (!entry.removed) add(entry.callback);
        other.clear();
        return;
    }
    // Outside walks no entry is marked: the other list's groups move whole,
    // each behind this list's entries of its priority.
    for (const Group& moved : other.m_groups) {
        // With A at 5 and B at 0 here, and C at 5 and D at 3 there, the merged order is A, C, D,
        // B.
        const auto group = groupOf(moved.priority);
        const bool grouped = group != m_groups.end() && group->priority == moved.priority;
        const Position at = placeOf(group, grouped);
        // The last group is the rest of the list, moved without walking it.
        if (moved.last == std::prev(other.m_entries.end()))
            m_entries.splice(at, other.m_entries);
        else
            m_entries.splice(at, other.m_entries, other.m_entries.begin(), std::next(moved.last));
        if (grouped) {
            // The iterator from the other list stays valid and now points into this one, because
            // the splice moved the node itself.
            group->last = moved.last;
            group->count += moved.count;
        } else {
            m_groups.insert(group, moved);
        }
    }
    other.m_groups.clear();
    // The spare nodes go the other way, for the other list to fill again.
    other.m_spare.splice(other.m_spare.begin(), m_spare);
}

void moxcSequenceur::clear() {
    if (m_walks == 0) {
        m_spare.splice(m_spare.begin(), m_entries);
        m_groups.clear();
        return;
    }
    for (Entry& entry : m_entries) entry.removed = true;
}

void moxcSequenceur::sweep() {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Fetched before the erase, which moves the node out of this list; stepping on from it
        // afterwards would no longer follow this list.
        const auto next = std::next(it);
        if (it->removed) erase(it);
        it = next;
    }
}

// ---------------------------------------------------------------- event manager

// On an object with callbacks in the manager (which is no object: the listener has no dependant).
class moxcEventManager::ReceiverListener : public moxcObject::DependencyListener {
public:
    ReceiverListener(moxcObject* receiver, moxcEventManager* manager)
        : DependencyListener(receiver, nullptr), m_manager(manager) {}
    // The listener is not taken off here, as the object is being deleted together with its
    // listeners; only the manager's own records of the object go.
    void targetDestroyed() override {
        m_manager->removeAllOf(m_target);
        m_manager->m_receivers.erase(m_target);
    }

private:
    moxcEventManager* m_manager;
};

moxcEventManager::moxcEventManager(moxcContext* context, moxcScene* scene) : moxcBaseManager(context), m_scene(scene) {}

moxcEventManager::~moxcEventManager() {
    // Receivers may outlive the manager, so the listeners come off before anything they would
    // reach is gone.
    for (auto& receiver : m_receivers)
        moxcObject::removeDependencyListener(receiver.first, nullptr, receiver.second);
    for (auto& named : m_byName) {
        // m_byId holds the same pointers as m_byName, so deleting through one of the maps is
        // enough.
        delete named.second.once;
        delete named.second.persistent;
    }
}

const std::string& moxcEventManager::getClassName() const { return KW_EVENT_MANAGER; }

int moxcEventManager::registerEvent(const std::string& name) {
    const int existing = getEventId(name);
    // Registering a name twice gives back the first id and keeps the callbacks already there.
    if (existing >= 0) return existing;
    const int id = m_count++;
    m_names[id] = name;
    EventRecord record{new moxcSequenceur, new moxcSequenceur};
    m_byName[name] = record;
    m_byId[id] = record;
    return id;
}

void moxcEventManager::registerEvents(const char* const* names, int count) {
    for (int i = 0; i < count; ++i) registerEvent(names[i]);
}

bool moxcEventManager::hasEvent(const std::string& name) const { return m_byName.count(name) != 0; }

// Searches the id table from the front, so the cost grows with the number of events. The result
// for an unknown name must stay negative, as registerEvent takes 0 and above for found.
int moxcEventManager::getEventId(const std::string& name) const {
    for (const auto& entry : m_names)
        if (entry.second == name) return entry.first;
    return MOX_NO_EVENT;
}

std::string moxcEventManager::getEventName(int id) const {
    auto it = m_names.find(id);
    return it == m_names.end() ? std::string(kUnknownEvent) : it->second;
}

const moxcEventManager::EventRecord* moxcEventManager::recordOf(int id) const {
    if (id < 0 || id >= m_count) return nullptr;
    auto it = m_byId.find(id);
    // The pointer stays good when more events are registered, since a std::map does not move its
    // elements.
    return it == m_byId.end() ? nullptr : &it->second;
}

int moxcEventManager::listenEvent(int id, moxcScript* script) {
    const EventRecord* record = recordOf(id);
    if (!record || !script) return ZE::ZE_BAD_INDEX;
    // Watching comes before adding, so the script's deletion also takes away this callback.
    watchReceiver(script);
    record->once->addScript(script);
    return 0;
}

int moxcEventManager::listenEventByName(const std::string& name, moxcScript* script) {
    if (!hasEvent(name)) return ZE::ZE_BAD_INDEX;
    return listenEvent(getEventId(name), script);
}

int moxcEventManager::addOnceFunction(int id, moxPlainFunction function) {
    const EventRecord* record = recordOf(id);
    if (!record) return ZE::ZE_BAD_INDEX;
    record->once->addFunction(function, 0);
    return 0;
}

int moxcEventManager::addOnceMethod(int id, moxcObject* object, moxObjectMethod member) {
    const EventRecord* record = recordOf(id);
    if (!record) return ZE::ZE_BAD_INDEX;
    watchReceiver(object);
    record->once->addMethod(object, member, 0);
    return 0;
}

int moxcEventManager::removeOnceMethod(int id, moxcObject* object, moxObjectMethod member) {
    const EventRecord* record = recordOf(id);
    if (!record) return ZE::ZE_BAD_INDEX;
    // The object stays watched, as it may have other callbacks; the listener remains until the
    // object or the manager is deleted.
    record->once->removeMethod(object, member);
    return 0;
}

int moxcEventManager::monitorEvent(int id, moxcScript* script) {
    const EventRecord* record = recordOf(id);
    if (!record || !script) return ZE::ZE_BAD_INDEX;
    watchReceiver(script);
    // Unlike listenEvent, this keeps the script registered from one firing to the next, until
    // stopMonitoringEvent or its deletion.
    record->persistent->addScript(script);
    return 0;
}

int moxcEventManager::monitorEventByName(const std::string& name, moxcScript* script) {
    if (!hasEvent(name)) return ZE::ZE_BAD_INDEX;
    return monitorEvent(getEventId(name), script);
}

int moxcEventManager::addFunction(int id, moxPlainFunction function, int priority) {
    const EventRecord* record = recordOf(id);
    if (!record) return ZE::ZE_BAD_INDEX;
    record->persistent->addFunction(function, priority);
    return 0;
}

int moxcEventManager::addObjectFunction(int id, void* target, moxTargetFunction function) {
    const EventRecord* record = recordOf(id);
    if (!record) return ZE::ZE_BAD_INDEX;
    // The target is a bare pointer and is not watched, so its owner has to remove it before it
    // dies, as moxcAnimationManager's destructor does.
    record->persistent->addObjectFunction(target, function);
    return 0;
}

int moxcEventManager::addMethod(int id, moxcObject* object, moxObjectMethod member, int priority) {
    const EventRecord* record = recordOf(id);
    if (!record) return ZE::ZE_BAD_INDEX;
    watchReceiver(object);
    record->persistent->addMethod(object, member, priority);
    return 0;
}

int moxcEventManager::stopMonitoringEvent(int id, moxcScript* script) {
    const EventRecord* record = recordOf(id);
    if (!record || !script) return ZE::ZE_BAD_INDEX;
    record->persistent->removeScript(script);
    return 0;
}

int moxcEventManager::stopMonitoringEventByName(const std::string& name, moxcScript* script) {
    if (!hasEvent(name)) return ZE::ZE_BAD_INDEX;
    return stopMonitoringEvent(getEventId(name), script);
}

int moxcEventManager::removeFunction(int id, moxPlainFunction function) {
    const EventRecord* record = recordOf(id);
    if (!record) return ZE::ZE_BAD_INDEX;
    record->persistent->removeFunction(function);
    return 0;
}

int moxcEventManager::removeMethod(int id, moxcObject* object, moxObjectMethod member) {
    const EventRecord* record = recordOf(id);
    if (!record) return ZE::ZE_BAD_INDEX;
    record->persistent->removeMethod(object, member);
    return 0;
}

int moxcEventManager::removeObjectFunction(int id, void* target, moxTargetFunction function) {
    const EventRecord* record = recordOf(id);
    if (!record) return ZE::ZE_BAD_INDEX;
    record->persistent->remove(moxcCallback::forObjectFunction(target, function));
    return 0;
}

void moxcEventManager::removeAllOf(const moxcObject* object) {
    for (auto& named : m_byName) {
        named.second.once->removeObject(object);
        named.second.persistent->removeObject(object);
    }
}

void moxcEventManager::watchReceiver(moxcObject* object) {
    // One listener per object is enough for any number of events, because removeAllOf goes through
    // them all.
    if (object == nullptr || m_receivers.count(object) != 0) return;
    auto listener = std::make_unique<ReceiverListener>(object, this);
    // The address is noted before the ownership passes to the object; the destructor needs it to
    // take the listener off.
    m_receivers.emplace(object, listener.get());
    moxcObject::addDependencyListener(object, std::move(listener));
}

void moxcEventManager::fire(const EventRecord& record) {
    // The one-time callbacks come first, so a callback they add to the persistent list already
    // runs in this same firing.
    record.once->fireAllAndClear();
    record.persistent->fireAll();
}

void moxcEventManager::fireEvent(int id) {
    const EventRecord* record = recordOf(id);
    if (record) fire(*record);
}

int moxcEventManager::postEvent(const std::string& name) {
    if (!hasEvent(name)) return ZE::ZE_BAD_INDEX;
    // Nothing runs yet: the name waits for the next collection. Posting it twice queues it twice,
    // and it is fired twice.
    m_posted.push_back(name);
    return 0;
}

// An unknown id becomes the name "UNKNOWN EVENT", which postEvent refuses with ZE_BAD_INDEX unless
// an event was registered under it.
int moxcEventManager::postEventById(int id) { return postEvent(getEventName(id)); }

int moxcEventManager::collectPostedEvents() {
    while (!m_posted.empty()) {
        auto it = m_byName.find(m_posted.front());
        // Records are appended in posting order, behind those an earlier collection left
        // undelivered.
        if (it != m_byName.end()) m_delivery.push_back(it->second);
        m_posted.pop_front();
    }
    return 0;
}

int moxcEventManager::deliverPostedEvents() {
    // Taken out before they fire: a delivered PROCESS delivers again in its own
    // walk, and a callback may collect more events meanwhile (the next delivery's).
    std::vector<EventRecord> due;
    due.swap(m_delivery);
    // The records are copies of the sequenceur pointers, so new registrations during the firing do
    // not disturb them.
    for (const EventRecord& record : due) fire(record);
    return 0;
}

// Plain functions of the kind addObjectFunction takes; the pointer passed as target has to be a
// moxcEventManager.
int moxcEventManager::collectPostedEventsOf(void* manager) {
    return static_cast<moxcEventManager*>(manager)->collectPostedEvents();
}

int moxcEventManager::deliverPostedEventsOf(void* manager) {
    return static_cast<moxcEventManager*>(manager)->deliverPostedEvents();
}

}  // namespace MOX
