/*
 * Gives scenario objects their name, serial number, owner module and script list, and tells
 * dependants when an object they refer to is destroyed. A listener sits in the target's map under
 * its dependant, so either end can clear it: the target's destructor calls and deletes what is
 * left, and a dependant that goes first removes its own entries. Naming depends on the context's
 * current scene, which is searched until a free name turns up.
 */
#include "src/Objects/moxObject.h"

#include <algorithm>
#include <atomic>

#include "Coeur/Base/zeResult.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {
// Process-wide serial numbers, never reset; objects may be made on any thread.
std::atomic<int> s_serialCounter{0};

// Takes the dependant's listeners that the test picks out of the map, then deletes them.
template <class Map, class Test>
void removeListenersIf(Map& listeners, moxcObject* dependant, Test picks) {
    // The listeners are kept alive here until the walk is over, so no listener's destructor runs
    // while the map is being changed.
    std::vector<std::unique_ptr<moxcObject::DependencyListener>> removed;
    auto range = listeners.equal_range(dependant);
    for (auto it = range.first; it != range.second;) {
        if (picks(it->second.get())) {
            removed.push_back(std::move(it->second));
            it = listeners.erase(it);
        } else {
            ++it;
        }
    }
}
}  // namespace

moxcObject::DepScriptListener::DepScriptListener(moxcScript* script, moxcObject* holder)
    : DependencyListener(script, holder), m_script(script) {}

// The base destructor of a dying script may run this when its moxcScript part is already gone, so
// m_script is only compared, never followed.
void moxcObject::DepScriptListener::targetDestroyed() {
    std::vector<moxcScript*>& scripts = m_dependant->m_scripts;
    auto it = std::find(scripts.begin(), scripts.end(), m_script);
    if (it != scripts.end()) {
        scripts.erase(it);
    }
}

moxcObject::moxcObject(moxcContext* context) : m_context(context) {}

moxcObject::~moxcObject() {
    releaseDependants();
    // The other direction: the listeners this object has on its scripts would otherwise keep a
    // pointer to it and use it when a script dies.
    for (moxcScript* script : m_scripts) {
        removeDependencyListener(script, this, nullptr);
    }
}

void moxcObject::releaseDependants() {
    // One at a time, so that a listener may remove others while it runs.
    while (!m_listeners.empty()) {
        auto first = m_listeners.begin();
        // Taken out of the map before the call, the listener stays alive through its own callback
        // and cannot be removed a second time.
        std::unique_ptr<DependencyListener> listener = std::move(first->second);
        m_listeners.erase(first);
        listener->targetDestroyed();
    }
}

const std::string& moxcObject::getClassName() const { return KW_OBJECT; }

int moxcObject::getClassID() const { return MOX_CLASS_OBJECT; }

void moxcObject::create() {}

int moxcObject::setResource(const std::wstring& path) {
    m_resource = path;
    return 0;
}

std::wstring moxcObject::getResource() const { return m_resource; }

int moxcObject::getAnimationCount() const { return 0; }

moxcAnimation* moxcObject::getAnimation(int) { return nullptr; }

int moxcObject::playAnimation(const std::string&) { return 0; }

int moxcObject::stopAnimation(const std::string&) { return 0; }

// Null or cyclic owners are refused before anything changes. onDetach still sees the old owner,
// onAttach the new one, and a first owner brings no onDetach.
int moxcObject::setOwner(moxcModule* owner) {
    if (owner == nullptr) {
        return ZE::ZE_BAD_INDEX;
    }
    // An owner inside this object would close the owner chain into a loop. The
    // chain is the owner fields (a scene answers itself to getOwner).
    for (const moxcObject* up = owner; up != nullptr; up = up->m_owner) {
        if (up == this) {
            return ZE::ZE_BAD_INDEX;
        }
    }
    if (m_owner != nullptr) {
        onDetach();
        m_owner->removeObject(this);
    }
    m_owner = owner;
    owner->addObject(this);
    onAttach();
    return 0;
}

moxcModule* moxcObject::getOwner() const { return m_owner; }

moxcObject* moxcObject::clone() { return new moxcObject(m_context); }

// An object already listed is not added again, though its scripts are still visited. A new one
// goes in front of what was found before it.
void moxcObject::collectObjects(std::list<moxcObject*>& objects) {
    if (std::find(objects.begin(), objects.end(), this) == objects.end()) {
        objects.push_front(this);
    }
    for (moxcScript* script : m_scripts) {
        script->collectObjects(objects);
    }
}

void moxcObject::onDetach() {}

void moxcObject::onAttach() {}

void moxcObject::assignSerialNumber() { m_serial = s_serialCounter++; }

void moxcObject::setDefaultName() { setUniqueName(getClassName().c_str()); }

// A null name counts as empty. Scenes, and objects named while no scene is current, take the name
// as it is; others get the first free number appended: with "Box" and "Box0" taken, "Box" becomes
// "Box1".
void moxcObject::setUniqueName(const char* name) {
    const std::string requested = name != nullptr ? name : "";
    // Without this early return the search below could find the object itself and give it a number
    // for keeping its own name.
    if (requested == m_name) {
        return;
    }
    moxcScene* scene = m_context != nullptr ? m_context->getCurrentScene() : nullptr;
    if (getClassID() == MOX_CLASS_SCENE || scene == nullptr) {
        m_name = requested;
        return;
    }
    std::string candidate = requested;
    for (int n = 0; scene->findObject(candidate) != nullptr; ++n) {
        candidate = requested + std::to_string(n);
    }
    m_name = candidate;
}

void moxcObject::setName(const std::string& name) { setUniqueName(name.c_str()); }

// Climbs the owner fields rather than calling getOwner, since a scene answers itself there and the
// loop would not end.
moxcObject* moxcObject::getScene() const {
    if (m_owner == nullptr) {
        moxcObject* self = const_cast<moxcObject*>(this);
        return isObjectOfType(self, m_context, MOX_CLASS_SCENE) ? self : nullptr;
    }
    moxcModule* top = m_owner;
    while (top->m_owner != nullptr) {
        top = top->m_owner;
    }
    return top;
}

// Owners are put in front one by one until the ancestor is met, which is itself left out: "lamp"
// in m2 in m1 gives "m2:lamp" seen from m1. Missing the ancestor empties the output.
int moxcObject::getPathName(std::string& out, const moxcModule* ancestor) const {
    out = m_name;
    if (m_owner == ancestor) {
        return 0;
    }
    for (const moxcModule* owner = m_owner; owner != nullptr; owner = owner->m_owner) {
        if (owner == ancestor) {
            return 0;
        }
        out = owner->getName() + ":" + out;
    }
    out.clear();
    return ZE::ZE_FAILED;
}

void moxcObject::attachScript(moxcScript* script) {
    if (script != nullptr) {
        script->setOwner(this);
    }
}

int moxcObject::detachScript(moxcScript* script) {
    auto it = std::find(m_scripts.begin(), m_scripts.end(), script);
    if (it == m_scripts.end()) {
        return ZE::ZE_BAD_INDEX;
    }
    m_scripts.erase(it);
    // Only the attachment's listener: a render script of this object keeps its own.
    removeDependencyListenersOfKind(script, this, typeid(DepScriptListener));
    return 0;
}

moxcScript* moxcObject::getScript(int index) const {
    if (index < 0 || index >= getScriptCount()) {
        return nullptr;
    }
    return m_scripts[static_cast<size_t>(index)];
}

// The script gets its function before it is attached. An object that has no owner and is not a
// module itself gets null.
moxcScript* moxcObject::createAttachedScript(moxScriptFunction function) {
    // An ownerless module (a scene) holds the script itself.
    moxcModule* home = m_owner != nullptr ? m_owner : dynamic_cast<moxcModule*>(this);
    if (home == nullptr) {
        return nullptr;
    }
    moxcObject* made = home->createObject(MOX_CLASS_SCRIPT);
    moxcScript* script = dynamic_cast<moxcScript*>(made);
    if (script == nullptr) {
        // The module made something other than a script: it is deleted again so that it does not
        // stay behind there.
        if (made != nullptr) {
            home->deleteObject(made, false);
        }
        return nullptr;
    }
    script->setRunFunction(function);
    attachScript(script);
    return script;
}

int moxcObject::addDependencyListener(moxcObject* target, std::unique_ptr<DependencyListener> listener) {
    if (target == nullptr || listener == nullptr) {
        return ZE::ZE_BAD_INDEX;
    }
    moxcObject* dependant = listener->getDependant();
    target->m_listeners.emplace(dependant, std::move(listener));
    return 0;
}

void moxcObject::removeDependencyListener(moxcObject* target, moxcObject* dependant, DependencyListener* listener) {
    if (target != nullptr) {
        removeListenersIf(target->m_listeners, dependant,
                          [listener](const DependencyListener* l) { return listener == nullptr || l == listener; });
    }
}

void moxcObject::removeDependencyListenersOfKind(moxcObject* target, moxcObject* dependant,
                                                 const std::type_info& kind) {
    if (target != nullptr) {
        removeListenersIf(target->m_listeners, dependant,
                          [&kind](const DependencyListener* l) { return typeid(*l) == kind; });
    }
}

bool moxcObject::hasDependencyListenerOfKind(const moxcObject* target, const moxcObject* dependant,
                                             const std::type_info& kind) {
    if (target == nullptr) return false;
    auto range = target->m_listeners.equal_range(const_cast<moxcObject*>(dependant));
    for (auto it = range.first; it != range.second; ++it) {
        const DependencyListener& listener = *it->second;
        if (typeid(listener) == kind) return true;
    }
    return false;
}

}  // namespace MOX
