#pragma once
// Assertions: a failed check is reported every time unless its site has been
// silenced ("ignore always", Shift+Ignore in the dialog); the handler decides
// what happens, by default the Abort/Retry/Ignore dialog; Retry breaks into the
// debugger at the site.

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeStringPool.h"
#include "Coeur/Platform/zePlatformCrash.h"

namespace ZE {

// (message or null, source file, line, function, site flag, log flag) -> break into the debugger.
using zeAssertionHandler = bool (*)(const char* message, const char* sourceFile, int line, const char* function,
                                    bool* siteFlag, bool* logFlag);

// The process-wide handler; returns the one it replaces.
zeAssertionHandler setAssertionHandler(zeAssertionHandler handler);

// Formats the message (format may be null), calls the handler and, when the log
// flag is still set, logs the failure. True: break into the debugger.
bool reportAssertion(bool* siteFlag, const char* sourceFile, int line, const char* function, const char* format,
                     ...) ZE_PRINTF_FORMAT(5, 6);

// "[ASSERT FAILURE] ..." at warning level, when warnings are on.
void logAssertion(const char* function, int line, const char* sourceFile, const char* message);

// The default handler: Abort ends the process with exit code 1, Retry returns
// true, Ignore returns false and, with Shift held down, sets the site flag. A run
// without a display answers Ignore; a box that fails or is closed returns false.
bool showAssertionDialog(const char* message, const char* sourceFile, int line, const char* function,
                         bool* siteFlag, bool* logFlag);

// Categories of the assertion messages "%s Failed -> %s".
constexpr const char* ZE_ASSERT_PARAMETER_CHECK = "Parameter Check";
constexpr const char* ZE_ASSERT_ALLOCATION = "Allocation";
constexpr const char* ZE_ASSERT_FILE_IO = "File I/O";

}  // namespace ZE

// The site rule: a failed condition of a site not silenced is reported; Retry breaks here.
#define ZE_ASSERT_AT_SITE_(condition, ...)                                                                 \
    do {                                                                                                   \
        static bool zeAssertIgnoreAlways = false;                                                          \
        if (!(condition) && !zeAssertIgnoreAlways &&                                                       \
            ::ZE::reportAssertion(&zeAssertIgnoreAlways, __FILE__, __LINE__, __func__, __VA_ARGS__))        \
            ::ZE::zePlatform::debugBreak();                                                                \
    } while (0)

#define ZE_ASSERT(condition) ZE_ASSERT_AT_SITE_(condition, nullptr)
#define ZE_ASSERT_MSG(condition, ...) ZE_ASSERT_AT_SITE_(condition, __VA_ARGS__)

// The message convention of the checks: a category and the pool text of an "ASS_" identifier.
#define ZE_ASSERT_POOL(condition, category, identifier) \
    ZE_ASSERT_MSG(condition, "%s Failed -> %s", (category), ::ZE::poolText(identifier))
