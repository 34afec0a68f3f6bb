/*
 * Hands log calls to the installed sink, wrapping their variable arguments in a va_list that the
 * sink formats. The plain calls test only the sink pointer, so filtering by level is left to the
 * call sites. The two AndTell functions format first, pass the finished text on if the level is
 * on, and write it to stderr in either case.
 */
#include "Coeur/Base/zeLogSink.h"

#include <cstdio>

namespace ZE {

zecLogSink* g_logSink = nullptr;
// 0x08 + 0x10 + 0x20 + 0x40: error, critical, warning and info are on, debug and trace are off.
uint32_t g_logLevelMask = 0x78;

void logRecord(zecLogSink* sink, int module, int level, int line, const char* sourceFile, const char* format, ...) {
    if (!sink) return;
    va_list args;
    va_start(args, format);
    sink->dispatchRecord(module, level, line, sourceFile, format, args);
    va_end(args);
}

void logRecordWide(zecLogSink* sink, int module, int level, int line, const wchar_t* sourceFile, const wchar_t* format,
                   ...) {
    if (!sink) return;
    va_list args;
    va_start(args, format);
    // The sink takes a std::wstring, which must not be built from a null pointer.
    sink->dispatchRecordWide(module, level, line, sourceFile ? sourceFile : L"", format, args);
    va_end(args);
}

void logRecordWideFormat(zecLogSink* sink, int module, int level, int line, const char* sourceFile,
                         const wchar_t* format, ...) {
    if (!sink) return;
    va_list args;
    va_start(args, format);
    sink->dispatchRecordWide(module, level, line, utf8OrLatin1ToWide(sourceFile ? sourceFile : ""), format, args);
    va_end(args);
}

void logText(zecLogSink* sink, int module, const char* format, ...) {
    if (!sink) return;
    va_list args;
    va_start(args, format);
    sink->dispatchText(module, format, args);
    va_end(args);
}

void logTextWide(zecLogSink* sink, int module, const wchar_t* format, ...) {
    if (!sink) return;
    va_list args;
    va_start(args, format);
    sink->dispatchTextWide(module, format, args);
    va_end(args);
}

namespace {

const char* levelWord(int level) {
    switch (level) {
        case ZE_LOG_CRITICAL: return "critical";
        case ZE_LOG_ERROR: return "error";
        case ZE_LOG_WARNING: return "warning";
        default: return "note";
    }
}

void tell(int level, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", levelWord(level), message.c_str());
    std::fflush(stderr);
}

}  // namespace

void logRecordAndTell(int level, int line, const char* sourceFile, const char* format, ...) {
    std::string message;
    va_list args;
    va_start(args, format);
    formatStringV(message, format, args);
    va_end(args);
    // The finished message goes in as an argument of "%s", so percent signs in it are not read as
    // conversions again.
    if (isLogEnabled(level)) logRecord(g_logSink, 0, level, line, sourceFile, "%s", message.c_str());
    tell(level, message);
}

void logRecordWideAndTell(int level, int line, const char* sourceFile, const wchar_t* format, ...) {
    std::wstring message;
    va_list args;
    va_start(args, format);
    formatStringWideV(message, format, args);
    va_end(args);
    if (isLogEnabled(level)) logRecordWideFormat(g_logSink, 0, level, line, sourceFile, L"%ls", message.c_str());
    // A message that cannot be encoded comes back empty, so only the level word is written.
    tell(level, wideToUtf8(message));
}

}  // namespace ZE
