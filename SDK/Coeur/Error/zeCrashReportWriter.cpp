/*
 * Formats text through a small printf subset into a sink, using only stack and member buffers.
 * formatSignalSafe walks the format and sends literal runs and converted arguments piece by piece,
 * with number producing the digits and field the padding. BufferSink cuts the text to a caller's
 * buffer, while zecCrashReportWriter collects it in a fixed buffer for up to two descriptors. Text
 * given to the writer reaches them only when the buffer overflows, on flush() or in the
 * destructor.
 */
#include "Coeur/Error/zeCrashReportWriter.h"

#include <cstring>

#include "Coeur/Platform/zePlatformCrash.h"

namespace ZE {

namespace {

enum class Length { Int, Long, LongLong, Size };

void pad(zecTextSink& sink, char fill, size_t count) {
    char run[32];
    std::memset(run, fill, sizeof run);
    while (count > 0) {
        size_t part = count < sizeof run ? count : sizeof run;
        sink.write(run, part);
        count -= part;
    }
}

// The sign goes before zero padding but after space padding. For -42 in width 5 the text is "42"
// with negative set, so total is 3 and padding 2: fill '0' gives "-0042", fill ' ' gives "  -42".
// Text longer than the width is not cut.
void field(zecTextSink& sink, const char* text, size_t length, size_t width, bool left, char fill,
           bool negative) {
    size_t total = length + (negative ? 1 : 0);
    size_t padding = width > total ? width - total : 0;
    if (!left && fill == ' ') pad(sink, ' ', padding);
    if (negative) sink.write("-", 1);
    if (!left && fill == '0') pad(sink, '0', padding);
    sink.write(text, length);
    if (left) pad(sink, ' ', padding);
}

// Remainders come lowest digit first, so text is filled from its end: 42 sets text[23] to '2',
// then text[22] to '4', and field gets two bytes from text + 22. The do loop makes 0 print as "0".
// The 24 bytes hold the 20 decimal digits of the largest 64-bit value.
void number(zecTextSink& sink, unsigned long long value, unsigned base, bool upper, bool negative, size_t width,
            bool left, bool zero) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[24];
    size_t length = 0;
    do {
        text[sizeof text - 1 - length++] = digits[value % base];
        value /= base;
    } while (value);
    field(sink, text + sizeof text - length, length, width, left, zero && !left ? '0' : ' ', negative);
}

class BufferSink final : public zecTextSink {
public:
    BufferSink(char* buffer, size_t size) : m_buffer(buffer), m_size(size) {}
    void write(const char* data, size_t size) override {
        // One byte is kept back for the terminator that finish() writes: size 8 stores at most 7
        // characters. Sizes 0 and 1 leave no room, and text beyond the room is dropped.
        size_t room = m_size > m_used + 1 ? m_size - m_used - 1 : 0;
        size_t part = size < room ? size : room;
        std::memcpy(m_buffer + m_used, data, part);
        m_used += part;
    }
    size_t finish() {
        if (m_size) m_buffer[m_used] = '\0';
        return m_used;
    }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_used = 0;
};

}  // namespace

void formatSignalSafe(zecTextSink& sink, const char* format, va_list args) {
    const char* p = format;
    while (*p) {
        const char* run = p;
        while (*p && *p != '%') ++p;
        if (p > run) sink.write(run, static_cast<size_t>(p - run));
        if (!*p) break;
        const char* start = p++;
        bool left = false, zero = false;
        // A '0' is a flag only before the first width digit: "%05d" means zero fill and width 5,
        // "%10d" means width 10 with spaces.
        for (;; ++p) {
            if (*p == '-') left = true;
            else if (*p == '0') zero = true;
            else break;
        }
        size_t width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + static_cast<size_t>(*p++ - '0');
        Length length = Length::Int;
        if (*p == 'l') {
            ++p;
            length = Length::Long;
            if (*p == 'l') {
                ++p;
                length = Length::LongLong;
            }
        } else if (*p == 'z') {
            ++p;
            length = Length::Size;
        }
        char conversion = *p;
        // A format that ends inside a conversion leaves p on the terminator, so the outer loop
        // stops instead of reading past it.
        if (conversion) ++p;
        switch (conversion) {
            case '%': sink.write("%", 1); break;
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                field(sink, &c, 1, width, left, ' ', false);
                break;
            }
            case 's': {
                const char* text = va_arg(args, const char*);
                if (!text) text = "(null)";
                field(sink, text, std::strlen(text), width, left, ' ', false);
                break;
            }
            case 'd':
            case 'i': {
                long long value = length == Length::Int        ? va_arg(args, int)
                                  : length == Length::Long     ? va_arg(args, long)
                                  : length == Length::LongLong ? va_arg(args, long long)
                                                               : static_cast<long long>(va_arg(args, size_t));
                // Negating in unsigned arithmetic avoids overflow for the lowest value: LLONG_MIN
                // gives 9223372036854775808.
                unsigned long long magnitude =
                    value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
                number(sink, magnitude, 10, false, value < 0, width, left, zero);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                unsigned long long value = length == Length::Int        ? va_arg(args, unsigned)
                                           : length == Length::Long     ? va_arg(args, unsigned long)
                                           : length == Length::LongLong ? va_arg(args, unsigned long long)
                                                                        : va_arg(args, size_t);
                number(sink, value, conversion == 'u' ? 10 : 16, conversion == 'X', false, width, left, zero);
                break;
            }
            // "%.2f" comes out as written and its argument is not taken, so later conversions
            // would no longer match theirs.
            default: sink.write(start, static_cast<size_t>(p - start)); break;
        }
    }
}

size_t formatSignalSafeToBuffer(char* buffer, size_t size, const char* format, ...) {
    BufferSink sink(buffer, size);
    va_list args;
    va_start(args, format);
    formatSignalSafe(sink, format, args);
    va_end(args);
    return sink.finish();
}

void formatReportTime(char* buffer, size_t size, int64_t utcSeconds, long utcOffset) {
    int64_t local = utcSeconds + utcOffset;
    // Rounds down, not towards zero, so that secondOfDay stays within 0 to 86399 before 1970 too:
    // local -1 gives day -1 and second 86399.
    int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    int64_t secondOfDay = local - days * 86400;
    // Civil date from a day count (proleptic Gregorian calendar).
    int64_t z = days + 719468;
    // An era is a block of 400 years or 146097 days, again rounded down. Years inside it start on
    // 1 March, which puts the leap day last; January and February therefore count to the year
    // before and get 1 added back in year.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month 0 is March. Day count 0 gives dayOfYear 306 and shiftedMonth 10, hence day 1, month 1,
    // year 1970.
    int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    int hour = static_cast<int>(secondOfDay / 3600);
    int minute = static_cast<int>(secondOfDay / 60 % 60);
    int second = static_cast<int>(secondOfDay % 60) / 2 * 2;
    formatSignalSafeToBuffer(buffer, size, "%d/%d/%d %02d:%02d:%02d", month, day, year, hour, minute, second);
}

zecCrashReportWriter::zecCrashReportWriter(int reportFd, int dumpFd) : m_fds{reportFd, dumpFd} {}

void zecCrashReportWriter::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatSignalSafe(*this, format, args);
    va_end(args);
}

// Input larger than the free space is split: with 2000 of 2048 bytes used, 100 bytes go in as 48,
// a flush, then 52. An exactly full buffer waits for the next byte or a flush.
void zecCrashReportWriter::write(const char* data, size_t size) {
    while (size > 0) {
        if (m_used == sizeof m_buffer) flush();
        size_t part = sizeof m_buffer - m_used;
        if (part > size) part = size;
        std::memcpy(m_buffer + m_used, data, part);
        m_used += part;
        data += part;
        size -= part;
    }
}

void zecCrashReportWriter::flush() {
    for (int fd : m_fds) {
        if (fd >= 0) zePlatform::writeAll(fd, m_buffer, m_used);
    }
    // Emptied whatever writeAll achieved, so that the loop in write() finds room again and ends.
    m_used = 0;
}

}  // namespace ZE
