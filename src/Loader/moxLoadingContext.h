#pragma once

// The state of one scenario load, shared by the serializers while they walk the
// element tree: the stack of current parent objects, the folder of relative file
// names, the platform-block state and the elements deferred until an object they
// refer to exists. Loads nested in a load (a module whose file is a scenario)
// share the outer context.

#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

namespace MOX {

class moxcLoaderManager;
class moxcObject;
class moxcSerializer;

// The log module of everything the loading reports ("LOADING_INFO").
int loadingLogModule();

class moxcLoadingContext {
public:
    struct PendingLoad {
        std::string awaitedName;
        int reserved = 0;
        moxcObject* parent = nullptr;
        TiXmlElement* element = nullptr;
        std::string platformTarget;
        bool platformMatch = false;
    };

    explicit moxcLoadingContext(moxcLoaderManager* manager);
    ~moxcLoadingContext();
    moxcLoadingContext(const moxcLoadingContext&) = delete;
    moxcLoadingContext& operator=(const moxcLoadingContext&) = delete;

    moxcLoaderManager* getLoaderManager() const { return m_manager; }

    // The object stack; its top is the current object (null when empty).
    void pushObject(moxcObject* object);
    void popObject();  // the popped object becomes the last object
    moxcObject* getCurrentObject() const;
    moxcObject* getLastObject() const { return m_lastObject; }
    void clearLastObject() { m_lastObject = nullptr; }  // the last object was deleted
    // The serializer's load of the element; what the engine throws ends this
    // element (logged, ZE_FAILED), never the scenario.
    int loadElement(moxcSerializer* serializer, TiXmlElement* element);

    // The folder of the scenario path, with a trailing separator.
    void setBaseDirectory(const std::wstring& scenarioPath);
    std::wstring getBaseDirectory() const { return m_baseDirectory; }

    // Platform blocks (the player reads "windows" blocks only).
    std::string getPlatformTarget() const { return m_platformTarget; }
    bool isInPlatformBlock() const { return m_inPlatformBlock; }
    bool isPlatformMatch() const { return m_platformMatch; }

    // Logs "TRACE_LOADNODE" with the element's tag and dispatches its children.
    int traceAndLoadChildren(TiXmlElement* element);

    // Set by flushPendingLoads: from then on nothing is deferred.
    bool isClosing() const { return m_closing; }
    // Defers the element until an object whose name occurs in the awaited name
    // exists (one entry per element: a second deferral renews the awaited name).
    void addPendingLoad(const std::string& awaitedName, const std::string& platformTarget, bool platformMatch,
                        moxcObject* parent, TiXmlElement* element);
    // Retries the entries that wait for the name.
    void resolvePendingLoads(const std::string& objectName);
    // Retries every entry, once the first top-level scene has been read.
    void flushPendingLoads();
    const std::list<PendingLoad>& getPendingLoads() const { return m_pending; }

    // Writes the object with the serializer of its type under the node.
    int saveObject(TiXmlNode* node, moxcObject* object);

    // Documents of nested loads stay alive until the outermost load ends, since
    // deferred entries point into them.
    void keepDocument(std::unique_ptr<TiXmlDocument> document);

private:
    class ParentListener;

    // Retries the wanted entries in order: a loaded entry leaves the list and
    // the walk starts again, an entry that fails again stays.
    void walkPendingLoads(const std::function<bool(const PendingLoad&)>& wanted);
    bool retry(const PendingLoad& entry);
    size_t indexOf(const TiXmlElement* element) const;
    void removeEntry(const TiXmlElement* element);
    // Deferred elements keep their parent: a parent that goes takes its entries along.
    void watchParent(moxcObject* parent);
    void releaseParent(moxcObject* parent);
    void forgetParent(moxcObject* parent);

    moxcLoaderManager* m_manager;
    bool m_closing = false;
    std::vector<moxcObject*> m_stack;
    moxcObject* m_lastObject = nullptr;
    std::wstring m_baseDirectory;
    bool m_inPlatformBlock = false;
    bool m_platformMatch = false;
    std::string m_platformTarget;
    std::list<PendingLoad> m_pending;
    std::map<moxcObject*, ParentListener*> m_parentListeners;
    std::deque<std::string> m_namesToResolve;
    bool m_resolving = false;
    std::vector<std::unique_ptr<TiXmlDocument>> m_documents;
};

}  // namespace MOX
