/*
 * Keeps the working state of a scenario load and retries elements that had to wait for another
 * object. Serializers push an object while they fill it, and a deferred element is stored with its
 * parent and platform state so that a retry can rebuild the same surroundings. New object names
 * trigger retries of the matching entries, and a final flush retries what is left and ends all
 * deferring. Listeners on the waiting parents remove entries whose parent is destroyed, so no
 * retry uses a dead pointer.
 */
#include "src/Loader/moxLoadingContext.h"

#include <tinyxml.h>

#include <algorithm>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "src/Loader/moxObjectLoader.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxObject.h"
#include "src/moxContext.h"

namespace MOX {

// The module is looked up by name at each call, so no stored number can outlive the log manager; 0
// stands in when there is no manager.
int loadingLogModule() {
    ZE::zecLogManager* manager = ZE::logManager();
    return manager != nullptr ? manager->addModuleName("LOADING_INFO") : 0;
}

// Drops the deferred elements of a parent that is being destroyed.
class moxcLoadingContext::ParentListener : public moxcObject::DependencyListener {
public:
    // The listener holds a plain pointer to the context and so has to be gone before the context
    // is; the context's destructor sees to that.
    ParentListener(moxcObject* parent, moxcLoadingContext* context)
        : DependencyListener(parent, nullptr), m_context(context) {}
    void targetDestroyed() override { m_context->forgetParent(m_target); }

private:
    moxcLoadingContext* m_context;
};

moxcLoadingContext::moxcLoadingContext(moxcLoaderManager* manager) : m_manager(manager) {}

moxcLoadingContext::~moxcLoadingContext() {
    // Parents still in the map are alive, since forgetParent drops the destroyed ones; their
    // listeners are removed here because they point back to this context.
    for (const auto& watched : m_parentListeners) {
        moxcObject::removeDependencyListener(watched.first, nullptr, watched.second);
    }
}

void moxcLoadingContext::pushObject(moxcObject* object) { m_stack.push_back(object); }

// Popping an empty stack changes nothing, so the last object stays as it was.
void moxcLoadingContext::popObject() {
    if (!m_stack.empty()) {
        m_lastObject = m_stack.back();
        m_stack.pop_back();
    }
}

int moxcLoadingContext::loadElement(moxcSerializer* serializer, TiXmlElement* element) {
    const size_t depth = m_stack.size();
    const bool resolving = m_resolving;
    try {
        return serializer->load(element, this);
    } catch (const std::exception& exception) {
        // A throw can skip the pops of nested elements, so the stack is cut back to its depth on
        // entry: entered at 2 and thrown at 4, it returns to 2. The minimum keeps resize from
        // adding null entries to a stack that is already shorter.
        m_stack.resize(std::min(depth, m_stack.size()));
        // A walk broken off by the throw would leave the flag set, and later names would then be
        // queued without being handled. The queue is emptied only when no outer walk was running
        // on entry, as that walk still needs its names.
        m_resolving = resolving;
        if (!resolving) {
            m_namesToResolve.clear();
        }
        const char* name = element->Attribute("name");
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s . Object %s (%s)", moxPoolText("ERR_LOADOBJECTFAILED"),
                      name != nullptr ? name : "", exception.what());
        return ZE::ZE_FAILED;
    }
}

moxcObject* moxcLoadingContext::getCurrentObject() const { return m_stack.empty() ? nullptr : m_stack.back(); }

void moxcLoadingContext::setBaseDirectory(const std::wstring& scenarioPath) {
    std::wstring folder;
    if (ZE::isAbsolutePath(scenarioPath)) {
        ZE::getFolderFromPath(scenarioPath, folder);
    } else {
        // A relative path is joined to the current folder and made full at once, so a later change
        // of working folder does not move the base directory.
        std::wstring joined;
        ZE::getCurrentFolder(joined);
        ZE::appendPath(joined, scenarioPath);
        ZE::getFullPath(joined);
        ZE::getFolderFromPath(joined, folder);
    }
    m_baseDirectory = folder;
}

int moxcLoadingContext::traceAndLoadChildren(TiXmlElement* element) {
    ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_TRACE, moxPoolFormat("TRACE_LOADNODE", "Loading the children of %s"),
                  element->Value());
    return m_manager->loadChildren(element, this);
}

void moxcLoadingContext::addPendingLoad(const std::string& awaitedName, const std::string& platformTarget,
                                        bool platformMatch, moxcObject* parent, TiXmlElement* element) {
    if (m_closing) {
        return;
    }
    // An element that defers itself again during a retry keeps its place, parent and platform
    // state, and no second entry arises.
    for (PendingLoad& entry : m_pending) {
        if (entry.element == element) {
            entry.awaitedName = awaitedName;
            return;
        }
    }
    PendingLoad entry;
    entry.awaitedName = awaitedName;
    entry.parent = parent;
    entry.element = element;
    entry.platformTarget = platformTarget;
    entry.platformMatch = platformMatch;
    m_pending.push_back(entry);
    watchParent(parent);
}

void moxcLoadingContext::resolvePendingLoads(const std::string& objectName) {
    if (m_closing) {
        return;
    }
    // A retried element that loads resolves its own name: queued here instead
    // of a nested walk, so a long chain of deferred elements keeps the stack flat.
    m_namesToResolve.push_back(objectName);
    if (m_resolving) {
        return;
    }
    m_resolving = true;
    while (!m_namesToResolve.empty() && !m_closing) {
        const std::string name = m_namesToResolve.front();
        m_namesToResolve.pop_front();
        // The test asks whether the awaited text contains the new name, not the reverse: an entry
        // awaiting "car.wheel" is retried for "car" and for "wheel", but not for "car.wheel.rim".
        walkPendingLoads([&name](const PendingLoad& entry) { return entry.awaitedName.find(name) != std::string::npos; });
    }
    m_namesToResolve.clear();
    m_resolving = false;
}

void moxcLoadingContext::flushPendingLoads() {
    // Set before the walk so that a failing retry cannot add entries and a successful one starts
    // no name walk. Nothing resets it, so a context serves one top-level scene.
    m_closing = true;
    walkPendingLoads([](const PendingLoad&) { return true; });
}

void moxcLoadingContext::walkPendingLoads(const std::function<bool(const PendingLoad&)>& wanted) {
    size_t index = 0;
    while (index < m_pending.size()) {
        auto it = std::next(m_pending.begin(), static_cast<std::ptrdiff_t>(index));
        if (!wanted(*it)) {
            ++index;
            continue;
        }
        // A copy, because the retry can run code that removes this entry from the list while its
        // fields are still needed.
        const PendingLoad entry = *it;
        if (retry(entry)) {
            removeEntry(entry.element);
            // The object just loaded may be what an earlier entry lacked, so the walk goes back to
            // the front. It still ends, since each restart costs one entry.
            index = 0;
        } else {
            // The entry stays; the walk goes on after it (the list may have changed meanwhile).
            index = std::min(indexOf(entry.element), m_pending.size()) + 1;
        }
    }
}

bool moxcLoadingContext::retry(const PendingLoad& entry) {
    moxcSerializer* serializer = m_manager->getSerializer(entry.element->ValueStr());
    if (serializer == nullptr) {
        return false;
    }
    // The stored parent becomes the current object again, as it was when the element was deferred.
    // loadElement restores the stack depth after a caught exception, so the pop below matches this
    // push.
    pushObject(entry.parent);
    const bool inBlock = m_inPlatformBlock;
    const bool match = m_platformMatch;
    const std::string target = m_platformTarget;
    // An empty target marks an element deferred outside a platform block. The previous three
    // values are put back afterwards because a retry can happen in the middle of another block.
    m_inPlatformBlock = !entry.platformTarget.empty();
    m_platformMatch = entry.platformMatch;
    m_platformTarget = entry.platformTarget;
    const int result = loadElement(serializer, entry.element);
    m_inPlatformBlock = inBlock;
    m_platformMatch = match;
    m_platformTarget = target;
    popObject();
    return result == 0;
}

size_t moxcLoadingContext::indexOf(const TiXmlElement* element) const {
    size_t index = 0;
    for (const PendingLoad& entry : m_pending) {
        if (entry.element == element) {
            return index;
        }
        ++index;
    }
    // The list size, one past the last index, means the element is not listed.
    return m_pending.size();
}

void moxcLoadingContext::removeEntry(const TiXmlElement* element) {
    auto found = std::find_if(m_pending.begin(), m_pending.end(),
                              [element](const PendingLoad& entry) { return entry.element == element; });
    if (found == m_pending.end()) {
        return;
    }
    // Read before the erase, which ends the iterator; releaseParent comes after it so that this
    // entry no longer counts as waiting.
    moxcObject* parent = found->parent;
    m_pending.erase(found);
    releaseParent(parent);
}

void moxcLoadingContext::watchParent(moxcObject* parent) {
    if (parent == nullptr || m_parentListeners.count(parent) != 0) {
        return;
    }
    auto listener = std::make_unique<ParentListener>(parent, this);
    // The plain pointer is noted before the move, which hands ownership to the object's listener
    // list; one listener covers all entries of that parent.
    m_parentListeners[parent] = listener.get();
    moxcObject::addDependencyListener(parent, std::move(listener));
}

void moxcLoadingContext::releaseParent(moxcObject* parent) {
    auto watched = m_parentListeners.find(parent);
    if (watched == m_parentListeners.end()) {
        return;
    }
    const bool stillWaiting = std::any_of(m_pending.begin(), m_pending.end(),
                                          [parent](const PendingLoad& entry) { return entry.parent == parent; });
    if (!stillWaiting) {
        moxcObject::removeDependencyListener(parent, nullptr, watched->second);
        m_parentListeners.erase(watched);
    }
}

void moxcLoadingContext::forgetParent(moxcObject* parent) {
    // The parent's destructor deletes the listener itself.
    m_parentListeners.erase(parent);
    m_pending.remove_if([parent](const PendingLoad& entry) { return entry.parent == parent; });
    // Replaced by null rather than erased, so the depth still matches the pops to come.
    std::replace(m_stack.begin(), m_stack.end(), parent, static_cast<moxcObject*>(nullptr));
    if (m_lastObject == parent) {
        m_lastObject = nullptr;
    }
}

int moxcLoadingContext::saveObject(TiXmlNode* node, moxcObject* object) {
    return m_manager->saveObject(object, node, this);
}

void moxcLoadingContext::keepDocument(std::unique_ptr<TiXmlDocument> document) {
    m_documents.push_back(std::move(document));
}

}  // namespace MOX
