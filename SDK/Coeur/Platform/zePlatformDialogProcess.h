#pragma once
// The process a modal dialog of this layer runs in: it reaches the display and
// answers there, so that a failing display never holds the caller (5 s to reach
// the display, 5 minutes for the answer, else the process is killed).

#include <cstddef>

namespace ZE {
namespace zePlatform {

// What the dialog's own process does.
class zecDialogProcess {
public:
    virtual ~zecDialogProcess() = default;
    // Opens the display; false when there is none.
    virtual bool connect() = 0;
    // Shows the dialog and writes its answer (the size given to runDialogProcess).
    virtual void answer(void* bytes) = 0;
};

// Runs the dialog in a child process: 0 with its answer copied into answer, or a zeDialogStatus.
int runDialogProcess(zecDialogProcess& dialog, void* answer, size_t size);

// True with KELVRA_HEADLESS_DIALOGS=1: no dialog is shown anywhere (test runs,
// also under a display).
bool dialogsSuppressed();
// True when the environment names a display.
bool dialogDisplayNamed();

}  // namespace zePlatform
}  // namespace ZE
