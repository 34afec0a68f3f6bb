#pragma once
// Output of the crash report: a printf subset that neither allocates nor locks,
// so that it may run inside a signal handler, and a buffered writer that sends
// the same text to the report and, when there is one, to the dump.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "Coeur/Base/zeString.h"

namespace ZE {

class zecTextSink {
public:
    virtual void write(const char* data, size_t size) = 0;

protected:
    ~zecTextSink() = default;
};

// Conversions: %s %c %d %i %u %x %X %%, with the flags '-' and '0', a width and
// the lengths l, ll and z; anything else is copied as it stands.
void formatSignalSafe(zecTextSink& sink, const char* format, va_list args);

// The same into a buffer (always terminated, cut to fit); returns the length.
size_t formatSignalSafeToBuffer(char* buffer, size_t size, const char* format, ...) ZE_PRINTF_FORMAT(3, 4);

// The local date and time of a moment, in the form "%d/%d/%d %02d:%02d:%02d"
// (month, day, year, hour, minute, second) with the seconds rounded down to even.
void formatReportTime(char* buffer, size_t size, int64_t utcSeconds, long utcOffset);

class zecCrashReportWriter final : public zecTextSink {
public:
    zecCrashReportWriter(int reportFd, int dumpFd);  // dumpFd -1: no dump
    ~zecCrashReportWriter() { flush(); }
    zecCrashReportWriter(const zecCrashReportWriter&) = delete;
    zecCrashReportWriter& operator=(const zecCrashReportWriter&) = delete;

    void print(const char* format, ...) ZE_PRINTF_FORMAT(2, 3);
    void write(const char* data, size_t size) override;
    void flush();

private:
    int m_fds[2];
    char m_buffer[2048];
    size_t m_used = 0;
};

}  // namespace ZE
