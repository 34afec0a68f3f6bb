/*
 * Reports a fatal error in up to three ways, in order: a critical log record, a modal box and, on
 * request, an exception for the guards of the program entry. showMessageBox also serves other
 * callers; it maps a button set number to a static table, and when no box could be shown it writes
 * the text to stderr and picks an answer itself.
 */
#include "Coeur/Error/zeFatalError.h"

#include <cstdio>
#include <cstring>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Platform/zePlatformDialog.h"

namespace ZE {

namespace {

using zePlatform::zesDialogButton;

// Holds a bare pointer, so the button tables must be static.
struct ButtonSet {
    const zesDialogButton* buttons;
    int count;
    int headlessAnswer;  // also the button that Return presses
};

// Button set number to buttons; an unknown number is set 0.
ButtonSet buttonSet(int set) {
    // In each table the first flag is true on the button whose result is returned below as
    // headlessAnswer; keep the two in step.
    static const zesDialogButton kOk[] = {{ZE_MB_RESULT_OK, "OK", true, true}};
    static const zesDialogButton kOkCancel[] = {{ZE_MB_RESULT_OK, "OK", true, false},
                                                {ZE_MB_RESULT_CANCEL, "Cancel", false, true}};
    static const zesDialogButton kYesNo[] = {{ZE_MB_RESULT_YES, "Yes", true, false},
                                             {ZE_MB_RESULT_NO, "No", false, false}};
    static const zesDialogButton kYesNoCancel[] = {{ZE_MB_RESULT_YES, "Yes", true, false},
                                                   {ZE_MB_RESULT_NO, "No", false, false},
                                                   {ZE_MB_RESULT_CANCEL, "Cancel", false, true}};
    // Ignore is the answer that lets a run go on.
    static const zesDialogButton kAbortRetryIgnore[] = {{ZE_MB_RESULT_ABORT, "Abort", false, false},
                                                        {ZE_MB_RESULT_RETRY, "Retry", false, false},
                                                        {ZE_MB_RESULT_IGNORE, "Ignore", true, false}};
    switch (set) {
        case ZE_MB_OKCANCEL: return {kOkCancel, 2, ZE_MB_RESULT_OK};
        case ZE_MB_YESNO: return {kYesNo, 2, ZE_MB_RESULT_YES};
        case ZE_MB_YESNOCANCEL: return {kYesNoCancel, 3, ZE_MB_RESULT_YES};
        case ZE_MB_ABORTRETRYIGNORE: return {kAbortRetryIgnore, 3, ZE_MB_RESULT_IGNORE};
        default: return {kOk, 1, ZE_MB_RESULT_OK};
    }
}

}  // namespace

void fatalError(int line, const char* sourceFile, bool raise, const char* title, const char* format, ...) {
    // Formatted once, since the log, the box and the exception all use the same text.
    std::string message;
    va_list args;
    va_start(args, format);
    formatStringV(message, format, args);
    va_end(args);
    // Passed as an argument of "%s", so a percent sign in the finished message is not read as a
    // format again.
    if (isLogEnabled(ZE_LOG_CRITICAL))
        logRecord(g_logManager, 0, ZE_LOG_CRITICAL, line, sourceFile, "%s", message.c_str());
    // The box comes before the throw, so the text is seen before the stack unwinds.
    showMessageBox(title, message.c_str(), ZE_MB_OK, ZE_MB_ICON_ERROR);
    if (raise) throw zesFatalErrorRaised{message};
}

int showMessageBox(const char* title, const char* text, int buttons, int icon) {
    // Both texts may go to fprintf below, where a null for %s is undefined.
    if (!title) title = "";
    if (!text) text = "";
    ButtonSet set = buttonSet(buttons);
    int result = zePlatform::showDialog(title, text, icon, set.buttons, set.count);
    if (result >= 0) return result;
    // Nothing was shown: the text must not be lost, and a run without a display goes on.
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
    // ZE_DIALOG_FAILED gives 0; any other negative result gives the set's default, such as 7
    // (Ignore) for set 4.
    return result == zePlatform::ZE_DIALOG_FAILED ? ZE_MB_RESULT_NONE : set.headlessAnswer;
}

}  // namespace ZE
