#pragma once
// The process-wide logger: records, the listener interface and the manager, the
// sink of every log call (the levels, calls and macros are in zeLogSink.h).

#include <cstdarg>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeMutex.h"

namespace ZE {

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

class zecLogManager final : public zecLogSink {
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
                        va_list args) override;
    void dispatchRecordWide(int module, int level, int line, const std::wstring& sourceFile, const wchar_t* format,
                            va_list args) override;
    void dispatchText(int module, const char* format, va_list args) override;
    void dispatchTextWide(int module, const wchar_t* format, va_list args) override;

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

// The running manager (also the log sink), null before the first start and after the last stop.
extern zecLogManager* g_logManager;
extern uint32_t g_logListenerMask;  // initially 0x24

inline zecLogManager* logManager() { return g_logManager; }

void logByModuleName(zecLogManager* manager, const char* moduleName, int level, int line, const char* sourceFile,
                     const char* format, ...) ZE_PRINTF_FORMAT(6, 7);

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
