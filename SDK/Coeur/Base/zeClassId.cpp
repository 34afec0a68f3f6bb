#include "Coeur/Base/zeClassId.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Platform/zePlatformRandom.h"

namespace ZE {

namespace {

// Built on first use, so that registrations from other static initialisers find it.
std::vector<zesGuid>& registeredGuids() {
    static std::vector<zesGuid> guids;
    return guids;
}

}  // namespace

bool operator==(const zesGuid& a, const zesGuid& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

int registerClassId(const zesGuid& guid) {
    std::vector<zesGuid>& guids = registeredGuids();
    auto found = std::find(guids.begin(), guids.end(), guid);
    int index = static_cast<int>(found - guids.begin());
    if (found == guids.end()) guids.push_back(guid);
    return ZE_FIRST_GUID_CLASS_ID + index;
}

int createGuid(zesGuid& out) {
    zesGuid guid;
    if (int error = zePlatform::fillRandomBytes(&guid, sizeof guid)) return ZE_LOG_SYSCALL_FAILURE("getrandom", error);
    guid.Data3 = static_cast<uint16_t>((guid.Data3 & 0x0FFF) | 0x4000);  // version 4
    guid.Data4[0] = static_cast<uint8_t>((guid.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    out = guid;
    return 0;
}

}  // namespace ZE
