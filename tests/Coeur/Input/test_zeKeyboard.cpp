// The keyboard device over a buffered source: events and values of each update,
// acquisition, the overflow of its 64-event buffer, key translation and the
// window-message queue.

#include <gtest/gtest.h>

#include "Coeur/Input/zeKeyboard.h"
#include "zeFakeInputSource.h"

namespace ZE {
namespace {

// The keyboard reads from a fake source whose data the test keeps and changes between updates:
// queued items, device state, a lost flag and a count of acquisitions.
class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, keyboard.initialize());
        // The first update acquires the keyboard and reads nothing.
        EXPECT_EQ(-1, keyboard.update());
        EXPECT_EQ(1, data.acquisitions);
    }
    // Replaces whatever the source had queued, then runs one update and passes on its result.
    int feed(std::vector<zePlatform::zesInputItem> items) {
        data.queued = std::move(items);
        return keyboard.update();
    }
    // The data must stay declared before the keyboard: members are destroyed in reverse order, so
    // the keyboard and its source go first.
    test::FakeSourceData data;
    zecKeyboard keyboard{test::fakeOpener(data)};
};

TEST_F(KeyboardTest, HasOneBoolControlPerKeyCode) {
    EXPECT_EQ(1, keyboard.getId());
    EXPECT_EQ("System Keyboard", keyboard.getName());
    ASSERT_EQ(256, keyboard.getControlCount());
    EXPECT_EQ(255, keyboard.getControlAt(255)->getId());
    EXPECT_EQ(ZE_INPUT_BOOL, keyboard.getControlAt(30)->getKind());
}

// Events keep the order of the items across keys. Key 30 is both pressed and released in this
// update, yet it is up, because its value is that of its last item.
TEST_F(KeyboardTest, PressAndReleaseInOneUpdateAreTwoEventsOfTheKey) {
    ASSERT_EQ(0, feed({{30, 1}, {57, 1}, {30, 0}}));
    EXPECT_EQ(3, keyboard.getEventCount());
    int id = 0;
    zesInputValue value;
    const int expected[][2] = {{30, 1}, {57, 1}, {30, 0}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, keyboard.getEvent(i, id, value));
        EXPECT_EQ(expected[i][0], id);
        EXPECT_EQ(expected[i][1] != 0, value.asBool());
    }
    // Valid indexes end at the event count less one; the next one gives -8.
    EXPECT_EQ(-8, keyboard.getEvent(3, id, value));
    EXPECT_TRUE(keyboard.wasKeyPressed(false, 30));
    EXPECT_TRUE(keyboard.wasKeyReleased(false, 30));
    EXPECT_FALSE(keyboard.isKeyDown(false, 30));
    EXPECT_TRUE(keyboard.isKeyDown(false, 57));
    EXPECT_EQ(2, keyboard.findControlById(30)->getEventCount());
}

TEST_F(KeyboardTest, AHeldKeyHasAnEventOnlyInTheUpdateItWentDown) {
    ASSERT_EQ(0, feed({{57, 1}}));
    EXPECT_TRUE(keyboard.wasKeyPressed(false, 57));
    ASSERT_EQ(0, feed({}));
    EXPECT_TRUE(keyboard.isKeyDown(false, 57));
    EXPECT_FALSE(keyboard.wasKeyPressed(false, 57));
    EXPECT_EQ(0, keyboard.getEventCount());
}

TEST_F(KeyboardTest, SeventyChangesGiveSixtyFourEventsAndTheHardwareState) {
    std::vector<zePlatform::zesInputItem> items;
    // Keys 2 to 36 are pressed in the first 35 items and released in the next 35. The 64 kept
    // items end with the release of key 30, so the last six releases make no events.
    for (int i = 0; i < 70; ++i) items.push_back({2 + i % 35, i < 35 ? 1 : 0});
    // After an overflow these values win over the items: key 3 has its release among the 64 events
    // but reads down, and key 100 reads down without having any item.
    data.state = {{2, 0}, {3, 1}, {100, 1}};
    ASSERT_EQ(0, feed(items));
    EXPECT_EQ(64, keyboard.getEventCount());
    EXPECT_FALSE(keyboard.isKeyDown(false, 2));
    EXPECT_TRUE(keyboard.isKeyDown(false, 3));
    EXPECT_TRUE(keyboard.isKeyDown(false, 100));
}

TEST_F(KeyboardTest, ALostKeyboardReacquiresAndKeepsItsValues) {
    ASSERT_EQ(0, feed({{57, 1}}));
    data.lost = true;
    // The update that finds the device lost spends itself on acquiring it again. The queued
    // release is not applied, so 57 stays down and no event is reported.
    EXPECT_EQ(-1, feed({{57, 0}}));
    EXPECT_EQ(0, keyboard.getEventCount());
    EXPECT_TRUE(keyboard.isKeyDown(false, 57));
    EXPECT_EQ(2, data.acquisitions);
}

TEST_F(KeyboardTest, KeyQuestionsTranslateThroughTheLayoutTables) {
    ASSERT_EQ(0, feed({{30, 1}, {210, 1}, {203, 1}}));
    // On a US layout (or without a display) A translates to itself.
    EXPECT_EQ(30, keyboard.translateKeyCode(30));
    EXPECT_TRUE(keyboard.isKeyDown(true, 30));
    // Insert has no entry in the key-code map; untranslated it works.
    EXPECT_FALSE(keyboard.isKeyDown(true, 210));
    EXPECT_EQ(0, keyboard.translateKeyCode(210));
    EXPECT_TRUE(keyboard.isKeyDown(false, 210));
    // Extended keys keep their fixed codes.
    EXPECT_EQ(203, keyboard.translateKeyCode(203));
    EXPECT_TRUE(keyboard.isKeyDown(true, 203));
    // Identifiers end at 255, so 256 is the first one outside. Such keys answer false or 0, with
    // or without translation.
    for (int key : {256, 1000, -1}) {
        EXPECT_FALSE(keyboard.isKeyDown(false, key)) << key;
        EXPECT_FALSE(keyboard.wasKeyPressed(true, key)) << key;
        EXPECT_FALSE(keyboard.wasKeyReleased(false, key)) << key;
        EXPECT_EQ(0, keyboard.translateKeyCode(key)) << key;
    }
}

TEST(KeyboardMessages, TheWindowQueueMakesEventsOfChangesOnly) {
    EXPECT_EQ(-7, zecKeyboard::postKeyMessage(256, 30, 0));  // no queue yet
    // The mode is shared by the class, so it is set only around this keyboard's start. Turning it
    // off afterwards leaves the queue working, as the posts below show.
    zecKeyboard::setKeyMessageMode(true);
    // No opener is needed, since the window queue takes the place of a source.
    zecKeyboard keyboard{nullptr};
    ASSERT_EQ(0, keyboard.initialize());
    zecKeyboard::setKeyMessageMode(false);
    EXPECT_EQ(-1, zecKeyboard::postKeyMessage(0x0102, 30, 0));  // WM_CHAR is no key message
    // A held A repeats its key-down; the space bar comes as the virtual key.
    for (unsigned int message : {256u, 256u, 256u}) EXPECT_EQ(0, zecKeyboard::postKeyMessage(message, 30, 0));
    // With a key code of 0 the key is found from the virtual key: 32 becomes control 57. Message
    // 260 presses a key just as 256 does.
    EXPECT_EQ(0, zecKeyboard::postKeyMessage(260, 0, 32));
    EXPECT_EQ(0, zecKeyboard::postKeyMessage(257, 30, 0));
    // Five messages were accepted but three events result: 30 down, 57 down and 30 up. The two
    // repeated key-downs change nothing and are left out. The first update already reads, with no
    // acquiring update before it.
    ASSERT_EQ(0, keyboard.update());
    EXPECT_EQ(3, keyboard.getEventCount());
    EXPECT_TRUE(keyboard.wasKeyPressed(false, 30));
    EXPECT_TRUE(keyboard.wasKeyReleased(false, 30));
    EXPECT_TRUE(keyboard.isKeyDown(false, 57));
    EXPECT_EQ(0, keyboard.update());
    EXPECT_EQ(0, keyboard.getEventCount());
    // Releasing the keyboard takes the queue away, so posting and updating both return to -7.
    EXPECT_EQ(0, keyboard.release());
    EXPECT_EQ(-7, zecKeyboard::postKeyMessage(256, 30, 0));
    EXPECT_EQ(-7, keyboard.update());
}

// An opener that returns null makes initialize fail with -1. The device then counts as not
// started, which update and release report as -7.
TEST(KeyboardOpening, ASourceThatCannotBeOpenedFailsInitialisation) {
    zecKeyboard keyboard{[] { return std::unique_ptr<zePlatform::zecInputSource>(); }};
    EXPECT_EQ(-1, keyboard.initialize());
    EXPECT_EQ(-7, keyboard.update());
    EXPECT_EQ(-7, keyboard.release());
}

}  // namespace
}  // namespace ZE
