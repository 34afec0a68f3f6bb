#pragma once
// GUIDs and the registry that gives classes known by a GUID a class identifier
// (new random GUIDs: zeGuid.h in System).

#include <cstdint>

namespace ZE {

// 16 bytes in the layout of a Windows GUID.
struct zesGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(zesGuid) == 16, "a GUID is 16 bytes");

bool operator==(const zesGuid& a, const zesGuid& b);
inline bool operator!=(const zesGuid& a, const zesGuid& b) { return !(a == b); }

// The identifier of the first GUID registered; the next new one gets one more.
const int ZE_FIRST_GUID_CLASS_ID = 0x10000000;

// The identifier of the GUID, registering it first when it is new. Safe to call
// from static initialisers.
int registerClassId(const zesGuid& guid);

}  // namespace ZE
