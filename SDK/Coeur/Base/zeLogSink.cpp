#include "Coeur/Base/zeLogSink.h"

namespace ZE {

zecLogSink* g_logSink = nullptr;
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

}  // namespace ZE
