/*
 * Routes log calls to registered listeners and runs the counted start and stop of the process-wide
 * manager. A dispatch call formats into a record kept by the manager, under the mutex for its
 * character width, and deliver hands it to the general listeners for module 0, or to the module's
 * own set and then the catch-all list. Built-in listeners stand in both the general and the
 * catch-all list, so they get records with and without a module. The manager must be published
 * before initLogListeners fills the slots, and the slots are emptied before it is deleted.
 */
#include "Coeur/Log/zeLogManager.h"

#include <algorithm>
#include <new>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogListeners.h"
#include "Coeur/System/zeMainModule.h"

namespace ZE {

zecLogManager* g_logManager = nullptr;
// 0x24 is ZE_LISTENER_FILE (0x04) plus ZE_LISTENER_ERROR_WATCHER (0x20), so debugger and console
// output are off unless the mask is changed before the start.
uint32_t g_logListenerMask = 0x24;

namespace {

// Successful starts not yet matched by a stop; the manager is deleted when this returns to 0.
unsigned g_logManagerUsers = 0;

}  // namespace

const char* logLevelName(int level) {
    switch (level) {
        case ZE_LOG_NONE: return "none";
        case ZE_LOG_DEBUG: return "debug";
        case ZE_LOG_TRACE: return "trace";
        case ZE_LOG_ERROR: return "error";
        case ZE_LOG_CRITICAL: return "critical";
        case ZE_LOG_WARNING: return "warning";
        case ZE_LOG_INFO: return "info";
        default: return "";
    }
}

// The path outlives the manager, so a later start finds it filled and reuses it instead of
// building it again.
std::wstring& logFilePath() {
    static std::wstring path;
    return path;
}

// ---------------------------------------------------------------------------
// Registration

zecLogManager::~zecLogManager() {
    for (int slot = 0; slot < SLOT_COUNT; ++slot) destroyBuiltinListener(static_cast<BuiltinSlot>(slot));
}

// Ids are the position plus one, which leaves 0 to mean "no module". Names compare in lower case:
// adding "Net" first gives 1, and adding "NET" later gives 1 again without a new entry.
int zecLogManager::addModuleName(const std::string& name) {
    std::string lower = name;
    toLowerCase(lower);
    for (size_t i = 0; i < m_moduleNames.size(); ++i)
        if (m_moduleNames[i] == lower) return static_cast<int>(i + 1);
    m_moduleNames.push_back(lower);
    return static_cast<int>(m_moduleNames.size());
}

int zecLogManager::moduleIdOf(const char* name) const {
    if (!name) return 0;
    std::string lower = name;
    toLowerCase(lower);
    for (size_t i = 0; i < m_moduleNames.size(); ++i)
        if (m_moduleNames[i] == lower) return static_cast<int>(i + 1);
    return 0;
}

// Reverses the id by subtracting one; 0, negative and too large ids give null. The pointer refers
// into m_moduleNames, so adding a module name can invalidate it.
const char* zecLogManager::moduleNameOf(int id) const {
    if (id <= 0 || static_cast<size_t>(id) > m_moduleNames.size()) return nullptr;
    return m_moduleNames[static_cast<size_t>(id - 1)].c_str();
}

// Each listener gets a general entry, even one for a single module; moduleOnly then keeps deliver
// from sending it module 0 records. An entry freed by removeListener is reused before the list
// grows.
void zecLogManager::addListener(zecLogListener* listener, int module) {
    if (module != 0) m_moduleListeners[module].insert(listener);
    for (Entry& entry : m_general) {
        if (!entry.listener) {
            entry.listener = listener;
            entry.moduleOnly = module != 0;
            return;
        }
    }
    m_general.push_back(Entry{listener, module != 0});
}

void zecLogManager::removeListener(zecLogListener* listener) {
    auto entry = std::find_if(m_general.begin(), m_general.end(),
                              [listener](const Entry& e) { return e.listener == listener; });
    if (entry == m_general.end()) return;
    // Called while the listener is still registered and alive, so it must happen before the entry
    // is cleared.
    listener->onRemoved();
    for (auto& module : m_moduleListeners) module.second.erase(listener);
    // The entry is emptied rather than erased, so a deliver loop running by index neither skips
    // nor repeats a neighbour.
    entry->listener = nullptr;
    entry->moduleOnly = false;
}

void zecLogManager::setBuiltinListener(BuiltinSlot slot, zecLogListener* listener) {
    destroyBuiltinListener(slot);
    m_builtin[slot] = listener;
    addListener(listener, 0);
    m_catchAll.push_back(listener);
}

// Unregisters from the general list, the module sets and the catch-all list before deleting, since
// removeListener still calls onRemoved on the object and no list may keep a dangling pointer.
void zecLogManager::destroyBuiltinListener(BuiltinSlot slot) {
    zecLogListener* listener = m_builtin[slot];
    if (!listener) return;
    removeListener(listener);
    m_catchAll.erase(std::remove(m_catchAll.begin(), m_catchAll.end(), listener), m_catchAll.end());
    delete listener;
    m_builtin[slot] = nullptr;
}

// ---------------------------------------------------------------------------
// Dispatch

template <typename Call>
void zecLogManager::deliver(int module, Call call) {
    // Indices, not iterators: a listener may register another one while it is called.
    if (module == 0) {
        // The size is read again on each pass, so a listener appended during the loop gets the
        // current record too.
        for (size_t i = 0; i < m_general.size(); ++i) {
            // A copy, because a listener that registers another can make m_general reallocate and
            // would leave a reference dangling.
            const Entry entry = m_general[i];
            if (entry.listener && !entry.moduleOnly) call(entry.listener, true);
        }
        return;
    }
    // A module without a set of its own still reaches the catch-all list.
    auto set = m_moduleListeners.find(module);
    if (set != m_moduleListeners.end())
        for (zecLogListener* listener : set->second) call(listener, false);
    for (size_t i = 0; i < m_catchAll.size(); ++i) call(m_catchAll[i], false);
}

void zecLogManager::dispatchRecord(int module, int level, int line, const char* sourceFile, const char* format,
                                   va_list args) {
    // Held through delivery as well as formatting, because listeners get a reference to the shared
    // m_record. They must copy what they want to keep after the call.
    zecMutexLock lock(m_recordMutex);
    m_record.module = module;
    m_record.level = level;
    m_record.line = line;
    // Assigning a null pointer to a std::string is undefined, so a missing source file becomes an
    // empty one.
    m_record.sourceFile = sourceFile ? sourceFile : "";
    formatStringV(m_record.message, format, args);
    deliver(module, [this](zecLogListener* listener, bool) { listener->logRecord(m_record); });
}

void zecLogManager::dispatchRecordWide(int module, int level, int line, const std::wstring& sourceFile,
                                       const wchar_t* format, va_list args) {
    // Wide records have their own mutex and buffer, so a narrow and a wide dispatch can be inside
    // the same listener at once; a listener has to guard its own shared state.
    zecMutexLock lock(m_recordWideMutex);
    m_recordWide.module = module;
    m_recordWide.level = level;
    m_recordWide.line = line;
    m_recordWide.sourceFile = sourceFile;
    formatStringWideV(m_recordWide.message, format, args);
    deliver(module, [this](zecLogListener* listener, bool) { listener->logRecordWide(m_recordWide); });
}

// Borrows only the message of m_record; module, level and line keep the values of an earlier
// record, which is why just the text is passed on.
void zecLogManager::dispatchText(int module, const char* format, va_list args) {
    zecMutexLock lock(m_recordMutex);
    formatStringV(m_record.message, format, args);
    deliver(module, [this, module](zecLogListener* listener, bool general) {
        if (general) listener->logText(m_record.message);
        else listener->logModuleText(module, m_record.message);
    });
}

void zecLogManager::dispatchTextWide(int module, const wchar_t* format, va_list args) {
    zecMutexLock lock(m_recordWideMutex);
    formatStringWideV(m_recordWide.message, format, args);
    deliver(module, [this, module](zecLogListener* listener, bool general) {
        if (general) listener->logTextWide(m_recordWide.message);
        else listener->logModuleTextWide(module, m_recordWide.message);
    });
}

// ---------------------------------------------------------------------------
// The free log calls

void logByModuleName(zecLogManager* manager, const char* moduleName, int level, int line,
                     const char* sourceFile, const char* format, ...) {
    if (!manager) return;
    va_list args;
    va_start(args, format);
    // A null or unknown module name gives id 0, so the record goes to the general listeners
    // instead of being lost.
    manager->dispatchRecord(manager->moduleIdOf(moduleName), level, line, sourceFile, format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------
// Level mask, built-in listeners, start and stop

void parseLogFilter(const std::string& text) {
    // The whole words must be tested before the letters: read letter by letter, "enable" would
    // select only errors, through its 'e'.
    if (text == "disable" || text == "DISABLE") {
        g_logLevelMask = 0;
        return;
    }
    if (text == "enable" || text == "ENABLE") {
        g_logLevelMask = 0xFFFFFFFFu;
        return;
    }
    // Letters add up in any order: "ew" gives ZE_LOG_ERROR | ZE_LOG_WARNING. Other characters,
    // capitals included, are ignored, so a text with no known letter switches all levels off.
    uint32_t mask = 0;
    for (char c : text) {
        switch (c) {
            case 'c': mask |= ZE_LOG_CRITICAL; break;
            case 'd': mask |= ZE_LOG_DEBUG; break;
            case 'e': mask |= ZE_LOG_ERROR; break;
            case 'i': mask |= ZE_LOG_INFO; break;
            case 't': mask |= ZE_LOG_TRACE; break;
            case 'w': mask |= ZE_LOG_WARNING; break;
            default: break;
        }
    }
    g_logLevelMask = mask;
}

bool createConsoleListener() {
    if (!g_logManager) return false;
    // Keeps an existing console listener; setBuiltinListener would destroy and replace it.
    if (g_logManager->builtinListener(zecLogManager::SLOT_CONSOLE)) return true;
    g_logManager->setBuiltinListener(zecLogManager::SLOT_CONSOLE, new zecConsoleLogListener());
    return true;
}

int initLogListeners() {
    const std::vector<std::string>& arguments = programArguments();
    // Starts after the program name. The filter is taken only when a value follows, and with
    // several filters the last one wins.
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "-logfilter" && i + 1 < arguments.size()) {
            parseLogFilter(arguments[i + 1]);
            ++i;
        }
    }
    zecLogManager* manager = g_logManager;
    if (!manager) return ZE_NOT_INITIALIZED;
    const uint32_t listeners = g_logListenerMask;
    if (listeners & ZE_LISTENER_DEBUGGER)
        manager->setBuiltinListener(zecLogManager::SLOT_DEBUGGER, new zecOutputDebugLogListener());
    if (listeners & ZE_LISTENER_ERROR_WATCHER) {
        auto* watcher = new zecSharedMemoryLogListener();
        // Without an entry point the watcher has nothing to call, so it is deleted here, before
        // the manager takes ownership.
        if (watcher->hasEntryPoint()) manager->setBuiltinListener(zecLogManager::SLOT_ERROR_WATCHER, watcher);
        else delete watcher;
    }
    if (listeners & ZE_LISTENER_FILE) {
        std::wstring& path = logFilePath();
        // A path already set is kept. The whole mask is passed because its 0x08 and 0x10 bits
        // choose the folder; without ZE_LISTENER_FILE they have no effect.
        if (path.empty()) buildLogFilePath(listeners, path);
        if (!path.empty()) {
            auto* file = new zecFileListener(path);
            if (file->isOpen()) manager->setBuiltinListener(zecLogManager::SLOT_FILE, file);
            else delete file;
        }
    }
    if (listeners & ZE_LISTENER_CONSOLE) createConsoleListener();
    return 0;
}

int shutdownLogListeners() {
    zecLogManager* manager = g_logManager;
    if (!manager) return 0;
    manager->destroyBuiltinListener(zecLogManager::SLOT_FILE);
    manager->destroyBuiltinListener(zecLogManager::SLOT_DEBUGGER);
    manager->destroyBuiltinListener(zecLogManager::SLOT_ERROR_WATCHER);
    manager->destroyBuiltinListener(zecLogManager::SLOT_CONSOLE);
    manager->clearCatchAll();
    return 0;
}

int startLogManager() {
    if (!g_logManager) {
        zecLogManager* manager = new (std::nothrow) zecLogManager();
        if (!manager) return ZE_ALLOC_FAILED;
        // Published before initLogListeners, which reads g_logManager and returns
        // ZE_NOT_INITIALIZED when it is null.
        g_logManager = manager;
        g_logSink = manager;
        if (int result = initLogListeners()) {
            g_logSink = nullptr;
            g_logManager = nullptr;
            delete manager;
            return result;
        }
    }
    // Counted only on success, so a failed start needs no stop.
    ++g_logManagerUsers;
    return 0;
}

int stopLogManager() {
    if (!g_logManager) return 0;
    // The test keeps the unsigned count from wrapping below 0. After two starts, the first stop
    // takes it from 2 to 1 and returns with the manager still running.
    if (g_logManagerUsers > 0) --g_logManagerUsers;
    if (g_logManagerUsers > 0) return 0;
    // Must run while g_logManager is still set, since it finds the manager through it; both
    // globals are cleared before the delete so that neither points to a destroyed object.
    int result = shutdownLogListeners();
    zecLogManager* manager = g_logManager;
    g_logSink = nullptr;
    g_logManager = nullptr;
    delete manager;
    return result;
}

}  // namespace ZE
