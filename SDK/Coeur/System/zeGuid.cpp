/*
 * Fills a GUID with random bytes, then stamps the version and variant bits; the caller's value
 * changes only on success.
 */
#include "Coeur/System/zeGuid.h"

#include "Coeur/Platform/zePlatformRandom.h"
#include "Coeur/System/zeSystemCallFailure.h"

namespace ZE {

int createGuid(zesGuid& out) {
    zesGuid guid;
    if (int error = zePlatform::fillRandomBytes(&guid, sizeof guid)) return ZE_LOG_SYSCALL_FAILURE("getrandom", error);
    // 0xABCD becomes 0x4BCD: the low 12 random bits stay.
    guid.Data3 = static_cast<uint16_t>((guid.Data3 & 0x0FFF) | 0x4000);  // version 4
    guid.Data4[0] = static_cast<uint8_t>((guid.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    out = guid;
    return 0;
}

}  // namespace ZE
