#pragma once
// The process-wide logger: levels, records, the listener interface, the manager,
// and the call-site macros that test the manager and the level mask before
// anything is formatted.

#include <cstdarg>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeMutex.h"

namespace ZE {

enum zeLogLevel : int {
    ZE_LOG_NONE = 0,
    ZE_LOG_DEBUG = 0x02,
    ZE_LOG_TRACE = 0x04,
    ZE_LOG_ERROR = 0x08,
    ZE_LOG_CRITICAL = 0x10,
    ZE_LOG_WARNING = 0x20,
    ZE_LOG_INFO = 0x40,
};

// Bits of the listener mask, read once by the listener start-up.
enum zeLogListenerBit : uint32_t {
    ZE_LISTENER_DEBUGGER = 0x02,
    ZE_LISTENER_FILE = 0x04,
    ZE_LISTENER_FILE_IN_APPDATA = 0x08,
    ZE_LISTENER_FILE_BESIDE_PROGRAM = 0x10,
    ZE_LISTENER_ERROR_WATCHER = 0x20,
    ZE_LISTENER_CONSOLE = 0x40,
};

// "none", "debug", ... for a level bit; "" for any other value.
const char* logLevelName(int level);

struct zesLogRecord {
    int module = 0;
    int level = 0;
    int line = -1;
    std::string message;
    std::string sourceFile;
};

struct zesLogRecordWide {
    int module = 0;
    int level = 0;
    int line = -1;
    std::wstring message;
    std::wstring sourceFile;
};

class zecLogListener {
public:
    virtual ~zecLogListener() = default;
    virtual void onRemoved() {}
    virtual void logModuleTextWide(int /*module*/, const std::wstring& text) { logTextWide(text); }
    virtual void logRecordWide(const zesLogRecordWide& record) = 0;
    virtual void logTextWide(const std::wstring& text) = 0;
    virtual void logModuleText(int /*module*/, const std::string& text) { logText(text); }
    virtual void logRecord(const zesLogRecord& record) = 0;
    virtual void logText(const std::string& text) = 0;

    int flags() const { return m_flags; }
    void setFlags(int flags) { m_flags = flags; }

private:
    int m_flags = 0;
};

class zecLogManager {
public:
    zecLogManager() = default;
    ~zecLogManager();  // destroys the built-in listeners still held
    zecLogManager(const zecLogManager&) = delete;
    zecLogManager& operator=(const zecLogManager&) = delete;

    int addModuleName(const std::string& name);
    int moduleIdOf(const char* name) const;
    const char* moduleNameOf(int id) const;

    void addListener(zecLogListener* listener, int module);
    void removeListener(zecLogListener* listener);

    // Dispatch of one formatted record or text (the free log calls format first).
    void dispatchRecord(int module, int level, int line, const char* sourceFile, const char* format,
                        va_list args);
    void dispatchRecordWide(int module, int level, int line, const std::wstring& sourceFile,
                            const wchar_t* format, va_list args);
    void dispatchText(int module, const char* format, va_list args);
    void dispatchTextWide(int module, const wchar_t* format, va_list args);

    // The built-in listeners (created by initLogListeners, owned by the manager).
    enum BuiltinSlot { SLOT_DEBUGGER, SLOT_FILE, SLOT_ERROR_WATCHER, SLOT_CONSOLE, SLOT_COUNT };
    zecLogListener* builtinListener(BuiltinSlot slot) const { return m_builtin[slot]; }
    // Takes ownership: puts the listener in its slot, registers it for records
    // without a module and appends it to the catch-all list.
    void setBuiltinListener(BuiltinSlot slot, zecLogListener* listener);
    // Unregisters and destroys the slot's listener, if any, and clears the slot.
    void destroyBuiltinListener(BuiltinSlot slot);
    void clearCatchAll() { m_catchAll.clear(); }

    // Number of entries of the general list, free ones included (for tests).
    size_t generalEntryCount() const { return m_general.size(); }

private:
    struct Entry {
        zecLogListener* listener;
        bool moduleOnly;
    };
    // Hands the current record or text to the listeners that want module's records:
    // call(listener, true) for the general entries (module 0), call(listener, false)
    // for the module's set and the catch-all list.
    template <typename Call>
    void deliver(int module, Call call);

    zecLogListener* m_builtin[SLOT_COUNT] = {nullptr, nullptr, nullptr, nullptr};
    std::vector<Entry> m_general;
    std::vector<zecLogListener*> m_catchAll;
    std::vector<std::string> m_moduleNames;
    std::map<int, std::set<zecLogListener*>> m_moduleListeners;
    zesLogRecord m_record;
    zecMutex m_recordMutex;
    zesLogRecordWide m_recordWide;
    zecMutex m_recordWideMutex;
};

// Process-wide state read at every call site without a lock.
extern zecLogManager* g_logManager;
extern uint32_t g_logLevelMask;     // initially 0x78
extern uint32_t g_logListenerMask;  // initially 0x24

inline zecLogManager* logManager() { return g_logManager; }
inline bool isLogEnabled(int level) { return g_logManager != nullptr && (g_logLevelMask & level) != 0; }

// The log calls; call sites test isLogEnabled first (see the macros below).
void logRecord(zecLogManager* manager, int module, int level, int line, const char* sourceFile,
               const char* format, ...) ZE_PRINTF_FORMAT(6, 7);
void logRecordWide(zecLogManager* manager, int module, int level, int line, const wchar_t* sourceFile,
                   const wchar_t* format, ...);
void logRecordWideFormat(zecLogManager* manager, int module, int level, int line, const char* sourceFile,
                         const wchar_t* format, ...);
void logByModuleName(zecLogManager* manager, const char* moduleName, int level, int line,
                     const char* sourceFile, const char* format, ...) ZE_PRINTF_FORMAT(6, 7);
void logText(zecLogManager* manager, int module, const char* format, ...) ZE_PRINTF_FORMAT(3, 4);
void logTextWide(zecLogManager* manager, int module, const wchar_t* format, ...);

bool createConsoleListener();
void parseLogFilter(const std::string& text);
int initLogListeners();
int shutdownLogListeners();

// Counted start and stop of the manager.
int startLogManager();
int stopLogManager();

// The process-wide log-file path (empty until a file listener is wanted).
std::wstring& logFilePath();

}  // namespace ZE

// Call-site rule: nothing is formatted unless the manager exists and the level is on.
#define ZE_LOG(level, ...)                                                                      \
    do {                                                                                        \
        if (::ZE::isLogEnabled(level))                                                          \
            ::ZE::logRecord(::ZE::g_logManager, 0, (level), __LINE__, __FILE__, __VA_ARGS__);   \
    } while (0)

#define ZE_LOG_MODULE(module, level, ...)                                                          \
    do {                                                                                           \
        if (::ZE::isLogEnabled(level))                                                             \
            ::ZE::logRecord(::ZE::g_logManager, (module), (level), __LINE__, __FILE__, __VA_ARGS__); \
    } while (0)

// Wide format: in glibc's wide printf "%ls" is a wide argument and "%s" a narrow one.
#define ZE_LOG_WIDE(level, ...)                                                                          \
    do {                                                                                                 \
        if (::ZE::isLogEnabled(level))                                                                   \
            ::ZE::logRecordWideFormat(::ZE::g_logManager, 0, (level), __LINE__, __FILE__, __VA_ARGS__); \
    } while (0)

#define ZE_LOG_ERROR(...) ZE_LOG(::ZE::ZE_LOG_ERROR, __VA_ARGS__)
#define ZE_LOG_WARNING(...) ZE_LOG(::ZE::ZE_LOG_WARNING, __VA_ARGS__)
#define ZE_LOG_INFO(...) ZE_LOG(::ZE::ZE_LOG_INFO, __VA_ARGS__)
#define ZE_LOG_TRACE(...) ZE_LOG(::ZE::ZE_LOG_TRACE, __VA_ARGS__)
#define ZE_LOG_DEBUG(...) ZE_LOG(::ZE::ZE_LOG_DEBUG, __VA_ARGS__)
#define ZE_LOG_CRITICAL(...) ZE_LOG(::ZE::ZE_LOG_CRITICAL, __VA_ARGS__)
