#pragma once
// Fatal errors and message boxes (the system-call failure convention is in
// zeSystemCallFailure.h).

#include <string>

#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeSystemCallFailure.h"

namespace ZE {

enum zeMessageBoxButtons : int {
    ZE_MB_OK = 0,
    ZE_MB_OKCANCEL = 1,
    ZE_MB_YESNO = 2,
    ZE_MB_YESNOCANCEL = 3,
    ZE_MB_ABORTRETRYIGNORE = 4,
};

enum zeMessageBoxIcon : int { ZE_MB_ICON_NONE = 0, ZE_MB_ICON_ERROR = 1, ZE_MB_ICON_WARNING = 2 };

enum zeMessageBoxResult : int {
    ZE_MB_RESULT_NONE = 0,
    ZE_MB_RESULT_OK = 1,
    ZE_MB_RESULT_CANCEL = 2,
    ZE_MB_RESULT_YES = 3,
    ZE_MB_RESULT_NO = 4,
    ZE_MB_RESULT_ABORT = 5,
    ZE_MB_RESULT_RETRY = 6,
    ZE_MB_RESULT_IGNORE = 7,
};

// Thrown by fatalError with the raise flag; the guards of the program entry catch it
// and write the crash report with exception code 0.
struct zesFatalErrorRaised {
    std::string message;
};

void fatalError(int line, const char* sourceFile, bool raise, const char* title, const char* format, ...)
    ZE_PRINTF_FORMAT(5, 6);

// Modal box without owner (button set and icon above; result a zeMessageBoxResult).
// Without a display (or with KELVRA_HEADLESS_DIALOGS=1), with a display that fails
// under the box, or past the box's bounded wait, the text goes to stderr and the
// answer is OK for sets 0 and 1, Yes for 2 and 3, Ignore for 4; a box that SDL
// cannot show on a working display writes the text to stderr too and returns 0.
int showMessageBox(const char* title, const char* text, int buttons, int icon);

}  // namespace ZE

#define ZE_FATAL(raise, title, ...) ::ZE::fatalError(__LINE__, __FILE__, (raise), (title), __VA_ARGS__)
