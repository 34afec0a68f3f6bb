// The counted core start-up.

#include <gtest/gtest.h>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeCoreStartup.h"
#include "Coeur/Config/zePathManager.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Log/zeStringPool.h"
#include "Coeur/System/zeMainModule.h"

namespace {

TEST(CoreStartUp, IsCountedByItsUsers) {
    ZE::g_logListenerMask = 0;  // no built-in listener: nothing is written anywhere
    ASSERT_EQ(ZE::initMainModule(), 0);
    // The second call only adds a user, so the objects checked below have to survive the first of
    // the two shut-downs and go with the second.
    ASSERT_EQ(ZE::initMainModule(), 0);
    EXPECT_NE(ZE::g_logManager, nullptr);
    EXPECT_NE(ZE::g_corePool, nullptr);
    EXPECT_NE(ZE::configManager(), nullptr);
    EXPECT_NE(ZE::pathManager(), nullptr) << "the PATH section is in the configuration manager";
    EXPECT_NE(ZE::xmlParser(), nullptr);
    EXPECT_NE(ZE::cameraBaseBinder(), nullptr);

    EXPECT_EQ(ZE::shutdownMainModule(), 0);
    EXPECT_NE(ZE::g_logManager, nullptr) << "one user is left";

    // The last user's shut-down also resets the global pointers and accessors to null, so later
    // code can test for a stopped core instead of meeting dangling objects.
    EXPECT_EQ(ZE::shutdownMainModule(), 0);
    EXPECT_EQ(ZE::g_logManager, nullptr);
    EXPECT_EQ(ZE::g_corePool, nullptr);
    EXPECT_EQ(ZE::configManager(), nullptr);
    EXPECT_EQ(ZE::xmlParser(), nullptr);
    EXPECT_EQ(ZE::cameraBaseBinder(), nullptr);

    // With no user left the call still returns 0, so an unbalanced caller gets no error.
    EXPECT_EQ(ZE::shutdownMainModule(), 0) << "a shut-down too many does nothing";
    EXPECT_EQ(ZE::g_logManager, nullptr);
}

}  // namespace
