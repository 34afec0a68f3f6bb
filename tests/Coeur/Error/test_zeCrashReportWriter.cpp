/*
 * Holds the two formatters of the crash report against the C library: the signal-safe one against
 * snprintf, the date form against gmtime_r. Matching texts are required, except where the buffer
 * is too short and the return values differ by design.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "Coeur/Error/zeCrashReportWriter.h"

namespace ZE {
namespace {

// The signal-safe subset must print exactly what the C library's printf prints.
TEST(SignalSafeFormat, MatchesPrintfForTheConversionsOfTheReport) {
    char ours[256];
    char theirs[256];
// Both formatters get the same arguments, so each argument's type must match its conversion
// exactly, as printf demands.
#define ZE_EXPECT_SAME_AS_PRINTF(...)                                     \
    do {                                                                 \
        formatSignalSafeToBuffer(ours, sizeof ours, __VA_ARGS__);        \
        std::snprintf(theirs, sizeof theirs, __VA_ARGS__);               \
        EXPECT_STREQ(ours, theirs);                                      \
    } while (0)
    // A width is a minimum: the address has 12 digits and must not be cut to the 8 of %08lx.
    ZE_EXPECT_SAME_AS_PRINTF("%s caused %s (0x%08x) \nin module %s at %04x:%08lx.\n\n", "a.out",
                             "an Access Violation", 0xC0000005u, "/lib/libc.so.6", 0x33u, 0x7f12345678abUL);
    ZE_EXPECT_SAME_AS_PRINTF("location %08lx / %08lx", 0UL, 0xFFFFFFFFFFFFFFFFUL);
    ZE_EXPECT_SAME_AS_PRINTF("RDI:    0x%016lx  RSI: 0x%016lx", 0UL, 0x8000000000000000UL);
    ZE_EXPECT_SAME_AS_PRINTF("File Size:  %-10lld  File Time:  %s|", 123456LL, "");
    ZE_EXPECT_SAME_AS_PRINTF("[%-10lld] [%10d] [%-3s] [%5s] [%c]", -42LL, -7, "ab", "xyz", 'q');
    // The second value is the smallest int, whose magnitude does not fit in an int, so negating it
    // before printing would overflow.
    ZE_EXPECT_SAME_AS_PRINTF("%d %d %i %u %X %zu", 0, -2147483647 - 1, 2147483647, 4294967295u, 0xABCDEFu,
                             static_cast<size_t>(77));
    ZE_EXPECT_SAME_AS_PRINTF("%llu MBytes, %u%% in use, %%d", 18446744073709551615ULL, 37u);
    ZE_EXPECT_SAME_AS_PRINTF("%02d:%02d:%02d %d/%d/%d", 9, 5, 0, 12, 31, 1999);
#undef ZE_EXPECT_SAME_AS_PRINTF
}

TEST(SignalSafeFormat, CutsToTheBufferAndAlwaysTerminates) {
    char buffer[8];
    // Eight bytes hold seven characters and the terminator. The result is the 7 characters stored,
    // where snprintf would return the full length, 12.
    EXPECT_EQ(formatSignalSafeToBuffer(buffer, sizeof buffer, "%s-%d", "abcdef", 12345), 7u);
    EXPECT_STREQ(buffer, "abcdef-");
}

// The report's date form against the C library's calendar (UTC plus an offset).
TEST(ReportTime, MonthDayYearWithSecondsRoundedDownToEven) {
    // These moments sit at the edges of days and years, including 29 February 2000 and 2024, and
    // two lie before 1970, where division has to round down and not towards zero.
    const int64_t moments[] = {0, 951782399, 951782400, 1709164801, 1735689599, 4102444799, -1, -86401};
    const long offsets[] = {0, 3600, -5 * 3600 - 1800, 14 * 3600};
    for (int64_t moment : moments) {
        for (long offset : offsets) {
            time_t shifted = static_cast<time_t>(moment + offset);
            std::tm parts;
            ASSERT_TRUE(gmtime_r(&shifted, &parts));
            char expected[64];
            // tm_mon counts from 0 and tm_year from 1900. Integer division makes the seconds even:
            // 59 / 2 * 2 gives 58.
            std::snprintf(expected, sizeof expected, "%d/%d/%d %02d:%02d:%02d", parts.tm_mon + 1, parts.tm_mday,
                          parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec / 2 * 2);
            char ours[64];
            formatReportTime(ours, sizeof ours, moment, offset);
            EXPECT_STREQ(ours, expected) << moment << " " << offset;
        }
    }
}

}  // namespace
}  // namespace ZE
