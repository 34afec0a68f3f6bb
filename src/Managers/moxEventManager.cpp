#include "src/Managers/moxEventManager.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "src/Objects/moxScript.h"
#include "src/moxKeywords.h"

namespace MOX {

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

int moxcCallback::invoke() const {
    if (functionTarget) return function ? function(functionTarget) : ZE::ZE_FAILED;
    if (object) return member ? (object->*member)() : ZE::ZE_FAILED;
    return plainFunction ? plainFunction() : ZE::ZE_FAILED;
}

bool moxcCallback::equals(const moxcCallback& other) const {
    return object == other.object && member == other.member && functionTarget == other.functionTarget &&
           plainFunction == other.plainFunction;
}

// ---------------------------------------------------------------- sequenceur
//
// While a walk is in progress (m_walks > 0) entries are never erased, only
// marked removed; the walks skip marked entries and the last walk to end
// erases them. Insertion never moves the entries, so a walk's position stays
// valid whatever its callbacks add or remove.

const std::string& moxcSequenceur::getClassName() const { return KW_SEQUENCEUR; }

void moxcSequenceur::add(const moxcCallback& callback) {
    auto it = m_entries.begin();
    while (it != m_entries.end() && it->callback.priority >= callback.priority) ++it;
    m_entries.insert(it, Entry{callback, false, m_clearingWalks > 0});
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

void moxcSequenceur::remove(const moxcCallback& callback) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->removed || !it->callback.equals(callback)) continue;
        if (m_walks > 0)
            it->removed = true;
        else
            m_entries.erase(it);
        return;
    }
}

void moxcSequenceur::removeScript(moxcScript* script) { remove(moxcCallback::forScript(script)); }

void moxcSequenceur::removeFunction(moxPlainFunction function) { remove(moxcCallback::forFunction(function, 0)); }

void moxcSequenceur::removeMethod(moxcObject* object, moxObjectMethod member) {
    remove(moxcCallback::forMethod(object, member, 0));
}

void moxcSequenceur::removeObject(const moxcObject* object) {
    if (!object) return;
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

moxcCallback moxcSequenceur::popFront() {
    auto it = m_entries.begin();
    while (it != m_entries.end() && it->removed) ++it;
    if (it == m_entries.end()) return moxcCallback();
    moxcCallback callback = it->callback;
    if (m_walks > 0)
        it->removed = true;
    else
        m_entries.erase(m_entries.begin(), std::next(it));
    return callback;
}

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
    clear();
}

void moxcSequenceur::walk(bool clearing) {
    ++m_walks;
    if (clearing) ++m_clearingWalks;
    // A callback runs at most once a walk: one that adds itself again behind
    // itself (a script monitoring the event it handles) would never let it end.
    std::vector<moxcCallback> ran;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->removed || (clearing && it->late)) continue;
        const moxcCallback& callback = it->callback;
        if (std::any_of(ran.begin(), ran.end(), [&](const moxcCallback& done) { return done.equals(callback); }))
            continue;
        ran.push_back(callback);
        it->callback.invoke();
    }
    if (clearing) --m_clearingWalks;
    if (--m_walks == 0) sweep();
}

void moxcSequenceur::mergeFrom(moxcSequenceur& other) {
    if (&other == this) return;
    for (Entry& entry : other.m_entries)
        if (!entry.removed) add(entry.callback);
    other.clear();
}

void moxcSequenceur::clear() {
    if (m_walks == 0) {
        m_entries.clear();
        return;
    }
    for (Entry& entry : m_entries) entry.removed = true;
}

void moxcSequenceur::sweep() {
    m_entries.remove_if([](const Entry& entry) { return entry.removed; });
}

// ---------------------------------------------------------------- event manager

moxcEventManager::moxcEventManager(moxcContext* context, moxcScene* scene) : moxcBaseManager(context), m_scene(scene) {}

moxcEventManager::~moxcEventManager() {
    for (auto& named : m_byName) {
        delete named.second.once;
        delete named.second.persistent;
    }
}

const std::string& moxcEventManager::getClassName() const { return KW_EVENT_MANAGER; }

int moxcEventManager::registerEvent(const std::string& name) {
    const int existing = getEventId(name);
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

int moxcEventManager::getEventId(const std::string& name) const {
    for (const auto& entry : m_names)
        if (entry.second == name) return entry.first;
    return -1;
}

std::string moxcEventManager::getEventName(int id) const {
    auto it = m_names.find(id);
    return it == m_names.end() ? std::string(kUnknownEvent) : it->second;
}

const moxcEventManager::EventRecord* moxcEventManager::recordOf(int id) const {
    if (id < 0 || id >= m_count) return nullptr;
    auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : &it->second;
}

int moxcEventManager::listenEvent(int id, moxcScript* script) {
    const EventRecord* record = recordOf(id);
    if (!record || !script) return ZE::ZE_BAD_INDEX;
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
    record->once->addMethod(object, member, 0);
    return 0;
}

int moxcEventManager::removeOnceMethod(int id, moxcObject* object, moxObjectMethod member) {
    const EventRecord* record = recordOf(id);
    if (!record) return ZE::ZE_BAD_INDEX;
    record->once->removeMethod(object, member);
    return 0;
}

int moxcEventManager::monitorEvent(int id, moxcScript* script) {
    const EventRecord* record = recordOf(id);
    if (!record || !script) return ZE::ZE_BAD_INDEX;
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
    record->persistent->addObjectFunction(target, function);
    return 0;
}

int moxcEventManager::addMethod(int id, moxcObject* object, moxObjectMethod member, int priority) {
    const EventRecord* record = recordOf(id);
    if (!record) return ZE::ZE_BAD_INDEX;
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

void moxcEventManager::fire(const EventRecord& record) {
    record.once->fireAllAndClear();
    record.persistent->fireAll();
}

void moxcEventManager::fireEvent(int id) {
    const EventRecord* record = recordOf(id);
    if (record) fire(*record);
}

int moxcEventManager::postEvent(const std::string& name) {
    if (!hasEvent(name)) return ZE::ZE_BAD_INDEX;
    m_posted.push_back(name);
    return 0;
}

int moxcEventManager::postEventById(int id) { return postEvent(getEventName(id)); }

int moxcEventManager::collectPostedEvents() {
    while (!m_posted.empty()) {
        auto it = m_byName.find(m_posted.front());
        if (it != m_byName.end()) m_delivery.push_back(it->second);
        m_posted.pop_front();
    }
    return 0;
}

int moxcEventManager::deliverPostedEvents() {
    // Records are copied out: a callback may collect more events meanwhile.
    const size_t count = m_delivery.size();
    for (size_t i = 0; i < count; ++i) {
        const EventRecord record = m_delivery[i];
        fire(record);
    }
    m_delivery.erase(m_delivery.begin(), m_delivery.begin() + static_cast<std::ptrdiff_t>(count));
    return 0;
}

int moxcEventManager::collectPostedEventsOf(void* manager) {
    return static_cast<moxcEventManager*>(manager)->collectPostedEvents();
}

int moxcEventManager::deliverPostedEventsOf(void* manager) {
    return static_cast<moxcEventManager*>(manager)->deliverPostedEvents();
}

}  // namespace MOX
