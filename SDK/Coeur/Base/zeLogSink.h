#pragma once
// The calling side of the log, for every layer: levels, the level mask, the sink
// that takes the records, the log calls and the call-site macros. The log library
// installs its manager as the sink while it runs; without a sink nothing is
// formatted.

#include <cstdarg>
#include <cstdint>
#include <string>

#include "Coeur/Base/zeString.h"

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

// Takes one record or text with its format arguments still to be formatted.
class zecLogSink {
public:
    virtual void dispatchRecord(int module, int level, int line, const char* sourceFile, const char* format,
                                va_list args) = 0;
    virtual void dispatchRecordWide(int module, int level, int line, const std::wstring& sourceFile,
                                    const wchar_t* format, va_list args) = 0;
    virtual void dispatchText(int module, const char* format, va_list args) = 0;
    virtual void dispatchTextWide(int module, const wchar_t* format, va_list args) = 0;

protected:
    ~zecLogSink() = default;
};

// Process-wide state read at every call site without a lock.
extern zecLogSink* g_logSink;  // null while no log manager runs
extern uint32_t g_logLevelMask;  // initially 0x78

inline bool isLogEnabled(int level) { return g_logSink != nullptr && (g_logLevelMask & level) != 0; }

// The log calls; call sites test isLogEnabled first (see the macros below).
void logRecord(zecLogSink* sink, int module, int level, int line, const char* sourceFile, const char* format, ...)
    ZE_PRINTF_FORMAT(6, 7);
void logRecordWide(zecLogSink* sink, int module, int level, int line, const wchar_t* sourceFile, const wchar_t* format,
                   ...);
void logRecordWideFormat(zecLogSink* sink, int module, int level, int line, const char* sourceFile,
                         const wchar_t* format, ...);
void logText(zecLogSink* sink, int module, const char* format, ...) ZE_PRINTF_FORMAT(3, 4);
void logTextWide(zecLogSink* sink, int module, const wchar_t* format, ...);

// A failure that keeps the program from doing its job: logged as any record (when
// the level is on), and written as one line to the standard error whatever the
// level mask, for the user who started the program from a terminal.
void logRecordAndTell(int level, int line, const char* sourceFile, const char* format, ...) ZE_PRINTF_FORMAT(4, 5);
void logRecordWideAndTell(int level, int line, const char* sourceFile, const wchar_t* format, ...);

}  // namespace ZE

// Call-site rule: nothing is formatted unless a sink is installed and the level is on.
#define ZE_LOG(level, ...)                                                                                            \
    do {                                                                                                              \
        if (::ZE::isLogEnabled(level)) ::ZE::logRecord(::ZE::g_logSink, 0, (level), __LINE__, __FILE__, __VA_ARGS__); \
    } while (0)

#define ZE_LOG_MODULE(module, level, ...)                                                         \
    do {                                                                                          \
        if (::ZE::isLogEnabled(level))                                                            \
            ::ZE::logRecord(::ZE::g_logSink, (module), (level), __LINE__, __FILE__, __VA_ARGS__); \
    } while (0)

// Wide format: in glibc's wide printf "%ls" is a wide argument and "%s" a narrow one.
#define ZE_LOG_WIDE(level, ...)                                                                      \
    do {                                                                                             \
        if (::ZE::isLogEnabled(level))                                                               \
            ::ZE::logRecordWideFormat(::ZE::g_logSink, 0, (level), __LINE__, __FILE__, __VA_ARGS__); \
    } while (0)

#define ZE_LOG_AND_TELL(level, ...) ::ZE::logRecordAndTell((level), __LINE__, __FILE__, __VA_ARGS__)
#define ZE_LOG_WIDE_AND_TELL(level, ...) ::ZE::logRecordWideAndTell((level), __LINE__, __FILE__, __VA_ARGS__)

#define ZE_LOG_ERROR(...) ZE_LOG(::ZE::ZE_LOG_ERROR, __VA_ARGS__)
#define ZE_LOG_WARNING(...) ZE_LOG(::ZE::ZE_LOG_WARNING, __VA_ARGS__)
#define ZE_LOG_INFO(...) ZE_LOG(::ZE::ZE_LOG_INFO, __VA_ARGS__)
#define ZE_LOG_TRACE(...) ZE_LOG(::ZE::ZE_LOG_TRACE, __VA_ARGS__)
#define ZE_LOG_DEBUG(...) ZE_LOG(::ZE::ZE_LOG_DEBUG, __VA_ARGS__)
#define ZE_LOG_CRITICAL(...) ZE_LOG(::ZE::ZE_LOG_CRITICAL, __VA_ARGS__)
