#include "src/moxCurrentScript.h"

#include <new>

namespace MOX {

namespace {
moxsCurrentScript* g_record = nullptr;
int g_users = 0;
}  // namespace

moxsCurrentScript* acquireCurrentScript() {
    if (g_record == nullptr) {
        g_record = new (std::nothrow) moxsCurrentScript();
        if (g_record == nullptr) {
            return nullptr;
        }
    }
    ++g_users;
    return g_record;
}

void releaseCurrentScript() {
    if (g_users == 0) {
        return;
    }
    if (--g_users == 0) {
        delete g_record;
        g_record = nullptr;
    }
}

moxsCurrentScript* getCurrentScriptRecord() { return g_record; }

}  // namespace MOX
