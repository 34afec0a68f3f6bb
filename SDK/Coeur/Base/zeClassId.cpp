#include "Coeur/Base/zeClassId.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

}  // namespace ZE
