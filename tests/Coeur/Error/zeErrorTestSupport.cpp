// Every message box of the error tests goes to stderr unless a probe turns
// boxes back on: the tests run under Xvfb, where nobody would answer them.

#include <cstdlib>

namespace {

const bool kHeadlessDialogs = setenv("KELVRA_HEADLESS_DIALOGS", "1", 1) == 0;

}  // namespace
