/*
 * Checks that a GUID registered as a class identifier keeps one number, and that the GUIDs made by
 * createGuid are well formed and distinct. The registry is shared by the whole process, so the
 * numbers seen here depend on which registrations ran earlier.
 */
#include "Coeur/Base/zeClassId.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

#include "Coeur/System/zeGuid.h"

namespace ZE {
namespace {

// {64029076-C128-4A5C-8EC5-CCD5872C4607}
const zesGuid kScriptClassGuid = {0x64029076, 0xC128, 0x4A5C, {0x8E, 0xC5, 0xCC, 0xD5, 0x87, 0x2C, 0x46, 0x07}};

// Registrations from static initialisers, before anything else registers, as the
// components that know the script class do it.
const int g_firstComponentId = registerClassId(kScriptClassGuid);
const int g_secondComponentId = registerClassId(kScriptClassGuid);

// Static initialisers of one source file run in the order of their definitions, so both constants
// are set before the test starts and the first one claims 0x10000000.
TEST(ClassId, StaticRegistrationsOfOneGuidShareTheFirstIdentifier) {
    EXPECT_EQ(g_firstComponentId, 0x10000000);
    EXPECT_EQ(g_secondComponentId, 0x10000000);
    EXPECT_EQ(registerClassId(kScriptClassGuid), 0x10000000);
}

TEST(ClassId, NewGuidsGetTheNextIdentifiers) {
    zesGuid a, b;
    ASSERT_EQ(createGuid(a), 0);
    ASSERT_EQ(createGuid(b), 0);
    int idA = registerClassId(a);
    EXPECT_GT(idA, 0x10000000);
    EXPECT_EQ(registerClassId(b), idA + 1);
    // Registering a again uses up no number: nearA below still gets idA + 2.
    EXPECT_EQ(registerClassId(a), idA);

    zesGuid nearA = a;
    nearA.Data4[7] ^= 1;  // every byte counts
    EXPECT_EQ(registerClassId(nearA), idA + 2);
}

TEST(ClassId, GuidHasTheWindowsLayout) {
    EXPECT_EQ(sizeof(zesGuid), 16u);
    EXPECT_EQ(offsetof(zesGuid, Data2), 4u);
    EXPECT_EQ(offsetof(zesGuid, Data3), 6u);
    EXPECT_EQ(offsetof(zesGuid, Data4), 8u);
}

TEST(ClassId, CreatedGuidsAreDistinctVersion4Guids) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        zesGuid guid;
        ASSERT_EQ(createGuid(guid), 0);
        EXPECT_EQ(guid.Data3 >> 12, 4) << "version";
        // The top two bits must be binary 10; 0x8E passes, since 0x8E >> 6 is 2.
        EXPECT_EQ(guid.Data4[0] >> 6, 2) << "variant";
        std::string bytes(reinterpret_cast<const char*>(&guid), sizeof guid);
        EXPECT_TRUE(seen.insert(bytes).second) << "a GUID came twice";
    }
    zesGuid a, b;
    createGuid(a);
    b = a;
    EXPECT_TRUE(a == b);
    b.Data1 ^= 0x80000000u;
    EXPECT_TRUE(a != b);
}

}  // namespace
}  // namespace ZE
