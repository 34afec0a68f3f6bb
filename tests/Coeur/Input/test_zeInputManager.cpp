// The process-wide input manager: counted start and shut-down, and a manager
// without device back-ends.

#include <gtest/gtest.h>

#include "Coeur/Input/zeInputManager.h"

namespace {

using ZE::zecInputManager;

TEST(InputManager, IsCountedByItsUsers) {
    ASSERT_EQ(nullptr, zecInputManager::instance());
    EXPECT_EQ(-7, zecInputManager::shutdown());  // nobody started it
    ASSERT_EQ(0, zecInputManager::start());
    zecInputManager* first = zecInputManager::instance();
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(0, zecInputManager::start());
    EXPECT_EQ(first, zecInputManager::instance());
    EXPECT_EQ(0, zecInputManager::shutdown());
    EXPECT_EQ(first, zecInputManager::instance());
    EXPECT_EQ(0, zecInputManager::shutdown());
    EXPECT_EQ(nullptr, zecInputManager::instance());
}

TEST(InputManager, HasNoDeviceYetAndSaysSo) {
    ASSERT_EQ(0, zecInputManager::start());
    zecInputManager* input = zecInputManager::instance();
    ZE::zesInputConfiguration configuration;
    configuration.flags = 1;
    configuration.window = 42;
    input->configure(configuration);
    EXPECT_EQ(42u, input->getConfiguration().window);
    EXPECT_EQ(0, input->initialize());
    EXPECT_FALSE(input->isActive());
    input->activate();
    EXPECT_TRUE(input->isActive());
    input->update();
    EXPECT_EQ(nullptr, input->getDevice(ZE::ZE_INPUT_KEYBOARD));
    zecInputManager::shutdown();
}

}  // namespace
