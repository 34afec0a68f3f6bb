#pragma once
// Modal message boxes (SDL2, loaded with the first box), shown only when a
// display is there. Each box runs in a process of its own that is killed when it
// misses a bound (5 s to reach the display, 5 minutes for the answer): a failing
// display never holds the caller.

namespace ZE {
namespace zePlatform {

struct zesDialogButton {
    int result;        // returned when this button is pressed
    const char* text;
    bool returnKey;    // pressed by Return
    bool escapeKey;    // pressed by Escape, and chosen when the box is closed
};

enum zeDialogStatus : int {
    ZE_DIALOG_NO_DISPLAY = -1,  // nothing was shown: no display, or KELVRA_HEADLESS_DIALOGS=1
    ZE_DIALOG_FAILED = -2,  // a display is there but the box could not be shown
    ZE_DIALOG_NO_ANSWER = -3,  // the display failed under the box, or a bound passed
};

enum zeDialogIcon : int { ZE_DIALOG_ICON_NONE = 0, ZE_DIALOG_ICON_ERROR = 1, ZE_DIALOG_ICON_WARNING = 2 };

// Shows the box without owner window and waits for the answer: the pressed
// button's result, the escape button's result when the box was closed (0 without
// one), or a zeDialogStatus. The environment variable KELVRA_HEADLESS_DIALOGS=1
// keeps every box off a display that is there (test runs under Xvfb).
int showDialog(const char* title, const char* text, int icon, const zesDialogButton* buttons, int count);

}  // namespace zePlatform
}  // namespace ZE
