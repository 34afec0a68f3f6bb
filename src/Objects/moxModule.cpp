/*
 * Keeps the list of objects a module owns and handles their creation, lookup by name or path,
 * listing by class, choice for saving, and destruction. The list holds raw pointers, so an object
 * is taken out of it before it is deleted. Deletion first collects an object with what it carries,
 * then works through a queue that drops entries destroyed along the way, and passes objects of
 * other modules to their owners. Lookups and listings descend into nested modules through the same
 * class check. Resources nobody refers to any more are unloaded after the deletions, not during
 * them, when a whole list or module goes.
 */
#include "src/Objects/moxModule.h"

#include <algorithm>
#include <utility>

#include "Coeur/Base/zeResult.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"  // before moxRenderTarget.h, whose listener needs the scene class
#include "src/Objects/moxScript.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// Objects queued for deletion. Deleting one may delete others of the queue (a
// module its objects, a holder what it carries): each queued object is watched,
// and one that is destroyed meanwhile leaves the queue.
class DeletionQueue {
public:
    // The watcher is the module the listeners are registered under; the same pointer is needed
    // again to remove them.
    explicit DeletionQueue(moxcModule* watcher) : m_watcher(watcher) {}
    DeletionQueue(const DeletionQueue&) = delete;
    DeletionQueue& operator=(const DeletionQueue&) = delete;
    // Stops watching what was left in the queue.
    ~DeletionQueue() {
        // Popping is what unregisters a listener, so leftovers are popped and ignored. Otherwise
        // surviving objects would keep a listener that points to a queue that is gone.
        while (pop() != nullptr) {
        }
    }

    // The raw pointer is taken before the move, since a moved unique_ptr is null, and serves as
    // the entry's key. An object pushed twice gets two entries with two watches, so deleting it
    // after the first pop also removes the second entry.
    void push(moxcObject* object) {
        auto watch = std::make_unique<Watch>(object, m_watcher, this);
        m_items.emplace_back(object, watch.get());
        moxcObject::addDependencyListener(object, std::move(watch));
    }

    // The next object still alive, no longer watched; null at the end.
    moxcObject* pop() {
        if (m_items.empty()) {
            return nullptr;
        }
        // The item is copied because pop_front destroys the element it came from. From here on the
        // caller holds an unwatched pointer and has to use it before deleting anything else.
        const Item item = m_items.front();
        m_items.pop_front();
        moxcObject::removeDependencyListener(item.first, m_watcher, item.second);
        return item.first;
    }

private:
    class Watch : public moxcObject::DependencyListener {
    public:
        Watch(moxcObject* object, moxcModule* watcher, DeletionQueue* queue)
            : DependencyListener(object, watcher), m_queue(queue) {}
        void targetDestroyed() override { m_queue->forget(this); }

    private:
        DeletionQueue* m_queue;
    };
    using Item = std::pair<moxcObject*, Watch*>;

    void forget(const Watch* watch) {
        // Entries are matched by watch and not by object, so each notification removes exactly its
        // own entry.
        m_items.remove_if([watch](const Item& item) { return item.second == watch; });
    }

    moxcModule* m_watcher;
    std::list<Item> m_items;
};

// Deletes an object that left its module; a script in one of its own turns goes when the turn ends.
void destroyObject(moxcObject* object) {
    auto* script = dynamic_cast<moxcScript*>(object);
    if (script == nullptr || !script->deleteAfterTurn()) delete object;
}

}  // namespace

moxcModule::moxcModule(moxcContext* context) : moxcObject3D(context) {}

moxcModule::~moxcModule() {
    // The objects go while the module's members are still intact, because their deletion reads and
    // edits m_objects. The resources they used can be unloaded only after that.
    destroyObjects();
    moxcResourceManager::unloadUnreferencedResources();
}

const std::string& moxcModule::getClassName() const { return KW_MODULE; }

int moxcModule::getClassID() const { return MOX_CLASS_MODULE; }

// The path is stored and added to the resource locations even when there is no loader, in which
// case ZE_NOT_INITIALIZED is returned. The location is added before the load starts, and otherwise
// the loader's result is passed on.
int moxcModule::setResource(const std::wstring& path) {
    m_resource = path;
    moxcResourceManager::addScenarioLocation(path);
    moxcLoaderManager* loader = m_context != nullptr ? m_context->getLoaderManager() : nullptr;
    if (loader == nullptr) {
        return ZE::ZE_NOT_INITIALIZED;
    }
    return loader->loadFile(path, nullptr, this);
}

// The module and its scripts, not its 3D children: its destructor deletes its objects.
void moxcModule::collectObjects(std::list<moxcObject*>& objects) { moxcObject::collectObjects(objects); }

// The call is virtual, so a nested module passes it on to its own objects. This module's own node
// is not touched.
void moxcModule::detachNodeIfHidden() {
    for (moxcObject* object : m_objects) {
        if (isObjectOfType(object, m_context, MOX_CLASS_OBJECT3D)) {
            if (auto* object3D = dynamic_cast<moxcObject3D*>(object)) {
                object3D->detachNodeIfHidden();
            }
        }
    }
}

void moxcModule::attachNodeIfHidden() {
    for (moxcObject* object : m_objects) {
        if (isObjectOfType(object, m_context, MOX_CLASS_OBJECT3D)) {
            if (auto* object3D = dynamic_cast<moxcObject3D*>(object)) {
                object3D->attachNodeIfHidden();
            }
        }
    }
}

// Only appends: it neither sets the owner nor checks for duplicates. deleteObject goes by the
// owner, so an object listed here without one is not deleted through this module.
void moxcModule::addObject(moxcObject* object) { m_objects.push_back(object); }

// Takes the first match out and keeps the order of the rest. The object itself stays alive;
// deleting it is up to the caller.
int moxcModule::removeObject(moxcObject* object) {
    auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (it == m_objects.end()) {
        return ZE::ZE_BAD_INDEX;
    }
    m_objects.erase(it);
    return 0;
}

// Gives null without a context or when creation fails. The new object is created in this module's
// scene and then gets this module as its owner.
moxcObject* moxcModule::createObject(int classId) {
    moxcObject* object =
        m_context != nullptr ? m_context->createObjectIn(classId, dynamic_cast<moxcScene*>(getScene())) : nullptr;
    if (object != nullptr) {
        object->setOwner(this);
    }
    return object;
}

moxcModule* moxcModule::asModule(moxcObject* object) const {
    if (!isObjectOfType(object, m_context, MOX_CLASS_MODULE)) {
        return nullptr;
    }
    return dynamic_cast<moxcModule*>(object);
}

// Resolves one part per round. For "car:wheel" it finds "car" here, needs it to be a module, then
// looks for "wheel" among that module's objects. The first object with a matching name wins, and
// only the last part may name something that is not a module. A missing part gives null.
moxcObject* moxcModule::findObject(const std::string& nameOrPath) const {
    const moxcModule* module = this;
    moxcObject* found = nullptr;
    size_t start = 0;
    while (true) {
        const size_t colon = nameOrPath.find(':', start);
        const size_t length = colon == std::string::npos ? std::string::npos : colon - start;
        const std::string part = nameOrPath.substr(start, length);
        auto it = std::find_if(module->m_objects.begin(), module->m_objects.end(),
                               [&part](const moxcObject* object) { return object->getName() == part; });
        if (it == module->m_objects.end()) {
            return nullptr;
        }
        found = *it;
        if (colon == std::string::npos) {
            return found;
        }
        module = asModule(found);
        if (module == nullptr) {
            return nullptr;
        }
        start = colon + 1;
    }
}

std::string moxcModule::freeName(const std::string& name) const {
    // A name with ':' is a path to findObject: it keeps that meaning.
    if (name.find(':') != std::string::npos) {
        // Numbers are tried in turn on the whole path: "a:b", then "a:b0", "a:b1". A path whose
        // module does not exist finds nothing and so comes back unchanged.
        std::string candidate = name;
        for (int n = 0; findObject(candidate) != nullptr; ++n) candidate = name + std::to_string(n);
        return candidate;
    }
    // One pass marks the numbers taken: n objects leave one of 0 .. n free.
    bool nameTaken = false;
    // Larger numbers need no slot, because a free one is certain to exist within this range. With
    // Box, Box0 and Box2 present, slots 0 and 2 are marked and the result is "Box1".
    std::vector<bool> taken(m_objects.size() + 1, false);
    for (const moxcObject* object : m_objects) {
        const std::string& other = object->getName();
        if (other.size() < name.size() || other.compare(0, name.size(), name) != 0) continue;
        if (other.size() == name.size()) {
            nameTaken = true;
            continue;
        }
        // Only the digits to_string writes: no sign, no leading zero.
        const size_t digits = other.size() - name.size();
        // "Box00" is skipped because to_string never writes it, while "Box0" counts. The limit of
        // nine digits keeps the sum below from overflowing.
        if (digits > 9 || (other[name.size()] == '0' && digits > 1)) continue;
        size_t number = 0;
        bool numeric = true;
        for (size_t at = name.size(); at < other.size() && numeric; ++at) {
            numeric = other[at] >= '0' && other[at] <= '9';
            // A character that is not a digit spoils the number here, but numeric is then false,
            // so the loop ends and the value is not used.
            number = number * 10 + static_cast<size_t>(other[at] - '0');
        }
        if (numeric && number < taken.size()) taken[number] = true;
    }
    if (!nameTaken) return name;
    // The search cannot run off the end: one object holds the bare name, so at least two of the
    // slots are still unmarked.
    size_t free = 0;
    while (taken[free]) ++free;
    return name + std::to_string(free);
}

// Clears the output once and leaves the filling to appendObjectsByType, which calls itself for
// nested modules and therefore must not clear.
int moxcModule::getObjectListByType(std::vector<moxcObject*>& out, int classId, bool kindOf, bool includeTransient,
                                    bool recursive) const {
    out.clear();
    appendObjectsByType(out, classId, kindOf, includeTransient, recursive);
    return static_cast<int>(out.size());
}

void moxcModule::appendObjectsByType(std::vector<moxcObject*>& out, int classId, bool kindOf, bool includeTransient,
                                     bool recursive) const {
    for (moxcObject* object : m_objects) {
        // With kindOf, classes derived from classId match too; without it the class ID must be
        // equal.
        const bool matches =
            kindOf ? isObjectOfType(object, m_context, classId) : object->getClassID() == classId;
        if (matches && (includeTransient || !object->hasFlags(MOX_OBJECT_TRANSIENT))) {
            out.push_back(object);
        }
        // Descends whether or not the module itself matched, so a transient module left out of the
        // list still has its contents listed. A module comes before what it holds.
        if (recursive) {
            if (const moxcModule* module = asModule(object)) {
                module->appendObjectsByType(out, classId, kindOf, includeTransient, recursive);
            }
        }
    }
}

// Deletes the object with all that collectObjects reports for it. A null object collects nothing
// and counts as success. One failure does not stop the rest, but the result becomes ZE_BAD_INDEX
// and the unload at the end is skipped.
int moxcModule::deleteObject(moxcObject* object, bool unload) {
    std::list<moxcObject*> collected;
    if (object != nullptr) {
        object->collectObjects(collected);
    }
    DeletionQueue queue(this);
    for (moxcObject* each : collected) {
        queue.push(each);
    }
    bool failed = false;
    while (moxcObject* each = queue.pop()) {
        // The owner is read while the object is certainly alive. An owned object leaves the list
        // before it is destroyed, one of another module is handed to that module, and one without
        // an owner is left alone.
        moxcModule* owner = each->m_owner;
        if (owner == this) {
            if (removeObject(each) != 0) {
                failed = true;
            } else {
                destroyObject(each);
            }
        } else if (owner != nullptr && owner->deleteObject(each, true) != 0) {
            failed = true;
        }
    }
    if (failed) {
        return ZE::ZE_BAD_INDEX;
    }
    if (unload) {
        moxcResourceManager::unloadUnreferencedResources();
    }
    return 0;
}

int moxcModule::deleteObjectList(const std::vector<moxcObject*>& objects) {
    // An object of the list may carry later ones (a parent its children), and
    // this module may be one of them or inside one: each goes through its owner.
    DeletionQueue queue(this);
    for (moxcObject* object : objects) {
        if (object != nullptr) {
            queue.push(object);
        }
    }
    while (moxcObject* object = queue.pop()) {
        if (moxcModule* owner = object->m_owner) {
            // Unloading is held back here and done once after the loop, so resources shared by
            // several objects of the list are not examined after each deletion.
            owner->deleteObject(object, false);
        }
    }
    moxcResourceManager::unloadUnreferencedResources();
    return 0;
}

void moxcModule::purgeSystemObjects() {
    // The index advances only when an object stays. In A, S, B with S a system object, erasing S
    // at 1 moves B to 1, and the next round looks at B.
    for (size_t index = 0; index < m_objects.size();) {
        moxcObject* object = m_objects[index];
        if (object->hasFlags(MOX_OBJECT_SYSTEM)) {
            m_objects.erase(m_objects.begin() + static_cast<std::ptrdiff_t>(index));
            destroyObject(object);
            continue;
        }
        // The exact class ID is compared, so classes derived from the module are not entered. A
        // module that is itself a system object is deleted above without being searched.
        if (object->getClassID() == MOX_CLASS_MODULE) {
            if (auto* module = dynamic_cast<moxcModule*>(object)) {
                module->purgeSystemObjects();
            }
        }
        ++index;
    }
}

int moxcModule::destroyObjects() {
    while (!m_objects.empty()) {
        // One deletion can take several entries with it, so progress is judged by the size. If the
        // list did not shrink, the last entry is popped, which keeps the loop from repeating on it
        // forever.
        const size_t before = m_objects.size();
        deleteObject(m_objects.back(), false);
        // An entry this module does not own (added without setOwner) is only dropped.
        if (m_objects.size() >= before) {
            m_objects.pop_back();
        }
    }
    return 0;
}

// Rebuilds the output with the objects to save, in list order. The first class that fits decides:
// script, then 3D object, then viewport; objects of other classes are always included.
void moxcModule::collectSaveableObjects(std::vector<moxcObject*>& out) const {
    out.clear();
    const moxcRenderTarget* mainWindow = m_context != nullptr ? m_context->getRenderWindow(0) : nullptr;
    for (moxcObject* object : m_objects) {
        bool saved = true;
        if (isObjectOfType(object, m_context, MOX_CLASS_SCRIPT)) {
            const auto* script = dynamic_cast<const moxcScript*>(object);
            moxcObject* holder = script != nullptr ? script->getAttachedObject() : nullptr;
            // A script attached to this module is saved. One attached to a render target or
            // viewport is saved only if that holder uses it as its pre-render or post-render
            // script; other holders rule it out.
            saved = holder == this;
            if (!saved && isObjectOfType(holder, m_context, MOX_CLASS_RENDERTARGET)) {
                const auto* target = dynamic_cast<const moxcRenderTarget*>(holder);
                saved = target != nullptr &&
                        (target->getPreRenderScript() == script || target->getPostRenderScript() == script);
            } else if (!saved && isObjectOfType(holder, m_context, MOX_CLASS_VIEWPORT)) {
                const auto* viewport = dynamic_cast<const moxcViewport*>(holder);
                saved = viewport != nullptr &&
                        (viewport->getPreRenderScript() == script || viewport->getPostRenderScript() == script);
            }
        } else if (isObjectOfType(object, m_context, MOX_CLASS_OBJECT3D)) {
            const auto* object3D = dynamic_cast<const moxcObject3D*>(object);
            // Only direct children of this module qualify; an object parented to another one is
            // left out even though this module owns it.
            saved = object3D != nullptr && object3D->getParent() == this;
        } else if (isObjectOfType(object, m_context, MOX_CLASS_VIEWPORT)) {
            const auto* viewport = dynamic_cast<const moxcViewport*>(object);
            // The window is tested for null as well, or a viewport without a target would compare
            // equal to a missing window and be saved.
            saved = viewport != nullptr && mainWindow != nullptr && viewport->getRenderTarget() == mainWindow;
        }
        if (saved) {
            out.push_back(object);
        }
    }
}

}  // namespace MOX
