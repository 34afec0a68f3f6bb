/*
 * Turns a failed check into a call of one replaceable, process-wide handler, then into a log line
 * and an answer for the failing site. The site macro hands reportAssertion the address of its own
 * static flag; the text is formatted, the handler decides, and the returned bool tells the site
 * whether to break into the debugger. The handler also answers through two pointers: one silences
 * the site, the other controls the log line of this one failure.
 */
#include "Coeur/Error/zeAssert.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Platform/zePlatformKeyboard.h"

namespace ZE {

namespace {

std::atomic<zeAssertionHandler> s_handler{showAssertionDialog};

// logFlag starts true, so a handler that leaves it alone still gets its failure logged; clearing
// it suppresses the line.
bool callHandler(const char* message, const char* sourceFile, int line, const char* function, bool* siteFlag) {
    bool logFlag = true;
    bool breakHere = s_handler.load()(message, sourceFile, line, function, siteFlag, &logFlag);
    if (logFlag) logAssertion(function, line, sourceFile, message);
    return breakHere;
}

}  // namespace

zeAssertionHandler setAssertionHandler(zeAssertionHandler handler) { return s_handler.exchange(handler); }

bool reportAssertion(bool* siteFlag, const char* sourceFile, int line, const char* function, const char* format,
                     ...) {
    // ZE_ASSERT passes a null format. The message then stays null, not empty, which selects the
    // shorter texts in logAssertion and showAssertionDialog.
    if (!format) return callHandler(nullptr, sourceFile, line, function, siteFlag);
    std::string message;
    va_list args;
    va_start(args, format);
    formatStringV(message, format, args);
    va_end(args);
    return callHandler(message.c_str(), sourceFile, line, function, siteFlag);
}

void logAssertion(const char* function, int line, const char* sourceFile, const char* message) {
    if (!isLogEnabled(ZE_LOG_WARNING)) return;
    if (message)
        logRecord(g_logManager, 0, ZE_LOG_WARNING, line, sourceFile,
                  "[ASSERT FAILURE] Problem: \"%s\" in function \"%s\"", message, function);
    else
        logRecord(g_logManager, 0, ZE_LOG_WARNING, line, sourceFile, "[ASSERT FAILURE] in function \"%s\"",
                  function);
}

bool showAssertionDialog(const char* message, const char* sourceFile, int line, const char* function,
                         bool* siteFlag, bool* logFlag) {
    *logFlag = true;
    std::string text;
    if (message)
        formatString(text, "ASSERT FAILURE: %s\nFile: %s(%d)\nFunction: %s\n\n(Use Shift+Ignore to ignore always)",
                     message, sourceFile, line, function);
    else
        formatString(text, "ASSERT FAILURE in %s(%d)\nFunction: %s\n\n(Use Shift+Ignore to ignore always)",
                     sourceFile, line, function);
    switch (showMessageBox("ASSERT FAILURE KELVRA", text.c_str(), ZE_MB_ABORTRETRYIGNORE, ZE_MB_ICON_WARNING)) {
        case ZE_MB_RESULT_ABORT: std::exit(1);
        case ZE_MB_RESULT_RETRY: return true;
        case ZE_MB_RESULT_IGNORE:
            // This is the static bool of the failing site, so later failures there skip
            // reportAssertion while other sites still report.
            if (zePlatform::isShiftDown()) *siteFlag = true;
            return false;
        default: return false;  // a box that failed or was closed: go on as with Ignore
    }
}

}  // namespace ZE
