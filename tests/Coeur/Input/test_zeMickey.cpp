// The mouse device over a buffered source: motions, buttons, double clicks and
// the overflow of its buffer.

#include <gtest/gtest.h>

#include "Coeur/Input/zeMickey.h"
#include "zeFakeInputSource.h"

namespace ZE {
namespace {

// Runs the mouse on a fake source that the test fills before each update. The setup spends the
// first update on acquisition, so every later feed reads its items.
class MouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, mouse.initialize());
        EXPECT_EQ(-1, mouse.update());  // acquires
    }
    int feed(std::vector<zePlatform::zesInputItem> items) {
        data.queued = std::move(items);
        return mouse.update();
    }
    // `updates` updates apart: the presses of the left button, each its own update.
    bool secondPressIsDoubleClick(int updates) {
        feed({{3, 1}, {3, 0}});
        // The loop runs one time fewer than the distance, because the second press brings its own
        // update: for 30 there are 29 empty updates in between, for 1 there are none.
        for (int i = 1; i < updates; ++i) feed({});
        feed({{3, 1}, {3, 0}});
        return mouse.wasButtonDblClicked(3);
    }
    // Declared before the mouse so that it is destroyed after it.
    test::FakeSourceData data;
    zecMickey mouse{test::fakeOpener(data)};
};

TEST_F(MouseTest, HasElevenNamedControls) {
    ASSERT_EQ(11, mouse.getControlCount());
    EXPECT_EQ("System Mouse", mouse.getName());
    const char* names[] = {"X Axis", "Y Axis", "Mouse Wheel", "Left Button", "Right Button", "Middle Button",
                           "Button 4", "Button 5", "Button 6", "Button 7", "Button 8"};
    for (int id = 0; id < 11; ++id) {
        EXPECT_EQ(names[id], mouse.findControlById(id)->getName());
        EXPECT_EQ(id < 3 ? ZE_INPUT_INT : ZE_INPUT_BOOL, mouse.findControlById(id)->getKind());
    }
}

// X sums to 5 + 2 = 7, while both motions remain separate events of that control. An update
// without motion sets the axes and the wheel back to 0; they do not keep their values as buttons
// do.
TEST_F(MouseTest, AxesAreTheSumOfTheUpdatesMotionsAndZeroWithout) {
    ASSERT_EQ(0, feed({{0, 5}, {1, -3}, {0, 2}, {2, 120}}));
    EXPECT_EQ(7, mouse.getXDisplacement());
    EXPECT_EQ(-3, mouse.getYDisplacement());
    EXPECT_EQ(120, mouse.getWheelDelta());
    EXPECT_EQ(4, mouse.getEventCount());
    EXPECT_EQ(2, mouse.findControlById(0)->getEventCount());
    ASSERT_EQ(0, feed({}));
    EXPECT_EQ(0, mouse.getXDisplacement());
    EXPECT_EQ(0, mouse.getWheelDelta());
}

TEST_F(MouseTest, EachButtonHasItsOwnEvents) {
    for (int button = 3; button <= 10; ++button) {
        ASSERT_EQ(0, feed({{button, 1}}));
        EXPECT_EQ(1, mouse.getEventCount());
        int id = -1;
        zesInputValue value;
        ASSERT_EQ(0, mouse.getEvent(0, id, value));
        EXPECT_EQ(button, id);
        EXPECT_TRUE(mouse.isButtonDown(button));
        EXPECT_TRUE(mouse.wasButtonPressed(button));
        for (int other = 3; other <= 10; ++other) {
            if (other != button) {
                EXPECT_FALSE(mouse.wasButtonPressed(other)) << other;
            }
        }
        ASSERT_EQ(0, feed({{button, 0}}));
        EXPECT_TRUE(mouse.wasButtonReleased(button));
        EXPECT_FALSE(mouse.isButtonDown(button));
    }
    // The wheel is given a value other than zero, so the false answers for control 2 come from its
    // not being a button. 0 is an axis, and 11 and -1 lie outside the controls.
    ASSERT_EQ(0, feed({{2, 120}}));
    for (int notAButton : {0, 2, 11, -1}) {
        EXPECT_FALSE(mouse.isButtonDown(notAButton));
        EXPECT_FALSE(mouse.wasButtonPressed(notAButton));
        EXPECT_FALSE(mouse.wasButtonDblClicked(notAButton));
    }
}

// The threshold is counted in updates and includes its limit: by default 30 apart is a double
// click and 31 is not.
TEST_F(MouseTest, ASecondPressWithinTheThresholdIsADoubleClick) {
    const struct {
        int apart;
        bool doubleClick;
    } cases[] = {{1, true}, {10, true}, {30, true}, {31, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.doubleClick, secondPressIsDoubleClick(c.apart)) << c.apart;
        feed({});
        EXPECT_FALSE(mouse.wasButtonDblClicked(3));  // for one update only
        // These idle updates outlast the threshold, so a press left over from one case, such as
        // the second one of the 31 case, cannot pair with the first press of the next.
        for (int i = 0; i < 40; ++i) feed({});
    }
    mouse.setDblClickThreshold(5);
    EXPECT_FALSE(secondPressIsDoubleClick(6));
}

// A double click uses up both of its presses. The third press therefore starts a new pair, and
// only the fourth completes it.
TEST_F(MouseTest, ThreeQuickPressesAreOneDoubleClickAndANewFirstPress) {
    ASSERT_EQ(0, feed({{3, 1}, {3, 0}, {3, 1}, {3, 0}}));  // both presses in one update
    EXPECT_TRUE(mouse.wasButtonDblClicked(3));
    feed({{3, 1}, {3, 0}});
    EXPECT_FALSE(mouse.wasButtonDblClicked(3));
    feed({{3, 1}, {3, 0}});
    EXPECT_TRUE(mouse.wasButtonDblClicked(3));
}

TEST_F(MouseTest, AnOverflowKeepsSixtyFourEventsAndTakesTheDeviceState) {
    // The 64 kept events add up to 64, but the displacement must be the 70 of the device state.
    // Button 4 is down in that state without any item of its own, so buttons are taken from it as
    // well.
    std::vector<zePlatform::zesInputItem> items(70, {0, 1});
    data.state = {{0, 70}, {1, 0}, {2, 0}, {4, 1}};
    ASSERT_EQ(0, feed(items));
    EXPECT_EQ(64, mouse.getEventCount());
    EXPECT_EQ(70, mouse.getXDisplacement());
    EXPECT_TRUE(mouse.isButtonDown(4));
}

}  // namespace
}  // namespace ZE
