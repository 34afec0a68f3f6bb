/*
 * Shares one script record among counted users: each successful acquire needs one release, and the
 * last release deletes the record, so a pointer kept beyond it dangles.
 */
#include "src/moxCurrentScript.h"

#include <memory>
#include <new>

namespace MOX {

namespace {
std::unique_ptr<moxsCurrentScript> g_record;
int g_users = 0;
}  // namespace

moxsCurrentScript* acquireCurrentScript() {
    if (g_record == nullptr) {
        g_record.reset(new (std::nothrow) moxsCurrentScript());
        if (g_record == nullptr) {
            // No user is counted here, so a null result needs no release.
            return nullptr;
        }
    }
    ++g_users;
    return g_record.get();
}

void releaseCurrentScript() {
    if (g_users == 0) {
        return;
    }
    if (--g_users == 0) {
        g_record.reset();
    }
}

moxsCurrentScript* getCurrentScriptRecord() { return g_record.get(); }

}  // namespace MOX
