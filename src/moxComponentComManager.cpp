#include "src/moxComponentComManager.h"

#include <new>

#include "Coeur/Base/zeResult.h"

namespace MOX {

namespace {
moxsComponentChannel* g_holder = nullptr;
int g_users = 0;
}  // namespace

int acquireComponentChannel() {
    if (g_holder == nullptr) {
        // Player mode: the holder is made without a channel.
        g_holder = new (std::nothrow) moxsComponentChannel();
        if (g_holder == nullptr) {
            return ZE::ZE_ALLOC_FAILED;
        }
    }
    ++g_users;
    return ZE::ZE_OK;
}

void releaseComponentChannel() {
    if (g_users == 0) {
        return;
    }
    if (--g_users == 0) {
        delete g_holder->manager;
        delete g_holder;
        g_holder = nullptr;
    }
}

moxsComponentChannel* getComponentChannel() { return g_holder; }

}  // namespace MOX
