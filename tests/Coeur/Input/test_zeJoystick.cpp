// A game controller read from a stream of Linux event records (struct
// input_event, written here byte by byte as the kernel lays it out on x86-64)
// through the same reader as a real event device.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Coeur/Input/zeJoystick.h"

namespace ZE {
namespace {

// Event types and codes of the kernel's input interface.
constexpr std::uint16_t kSyn = 0, kKey = 1, kAbs = 3;
constexpr std::uint16_t kAbsX = 0, kAbsY = 1, kAbsThrottle = 6, kHat0X = 0x10, kHat0Y = 0x11;
constexpr std::uint16_t kBtnSouth = 0x130, kBtnEast = 0x131, kBtnNorth = 0x133, kBtnWest = 0x134;

// Builds one record as raw bytes, with a time stamp of zero. Records can be joined with + so that
// one write, and so one update, carries several of them.
std::string event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    char record[24] = {};  // 16 bytes of time stamp, then type, code and value
    std::memcpy(record + 16, &type, 2);
    std::memcpy(record + 18, &code, 2);
    std::memcpy(record + 20, &value, 4);
    // The size is given explicitly because the record is full of zero bytes, at which a string
    // built from a plain pointer would end.
    return std::string(record, sizeof record);
}

// The joystick reads one end of a pipe and the test writes to the other. The same layout goes to
// the stream and to the device, so that both agree on which codes exist and which controls they
// belong to.
class JoystickStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        // Without O_NONBLOCK, reading the empty pipe would wait for ever, since the test writes
        // only between updates.
        ASSERT_EQ(0, pipe2(fds, O_NONBLOCK | O_CLOEXEC));
        writer = fds[1];
        // An axis entry holds the event code, the control identifier and the lowest and highest
        // raw value. The three ranges differ on purpose: one from zero, one signed and one short
        // enough to work out by hand.
        layout.axes = {{kAbsX, 0, 0, 255}, {kAbsY, 1, -32768, 32767}, {kAbsThrottle, 6, 0, 100}};
        layout.hats = {0};
        // Buttons get their identifiers from their place in this list, not from their code: 0x133
        // is third and becomes control 14, although 0x132 is skipped.
        layout.buttons = {kBtnSouth, kBtnEast, kBtnNorth, kBtnWest};
        joystick = std::make_unique<zecJoystick>(6, "Joystick 0", zePlatform::openJoystickStream(fds[0], layout),
                                                 layout);
        ASSERT_EQ(0, joystick->initialize());
        // The first update only acquires and returns -1. It has to happen here, or the first feed
        // of a test would return -1 instead of reading its records.
        EXPECT_EQ(-1, joystick->update());  // acquires
    }
    void TearDown() override { close(writer); }
    // Writes the records in one piece, then runs a single update and returns its result, so the
    // event counts a test checks belong to exactly these bytes.
    int feed(const std::string& bytes) {
        EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(writer, bytes.data(), bytes.size()));
        return joystick->update();
    }
    int writer = -1;
    zePlatform::zesJoystickLayout layout;
    std::unique_ptr<zecJoystick> joystick;
};

TEST_F(JoystickStreamTest, ControlsAreWhatTheControllerOffersByIdentifier) {
    const struct {
        int id;
        const char* name;
    } expected[] = {{0, "X Axis"},   {1, "Y Axis"},   {6, "Slider 0"}, {8, "PoV 0"},
                    {12, "Button0"}, {13, "Button1"}, {14, "Button2"}, {15, "Button3"}};
    ASSERT_EQ(8, joystick->getControlCount());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(expected[i].id, joystick->getControlAt(i)->getId());
        EXPECT_EQ(expected[i].name, joystick->getControlAt(i)->getName());
    }
    // A control the layout lacks is null when looked up, but the axis and button questions answer
    // 0 and false for it. Button 4 would be control 16, one past the last.
    EXPECT_EQ(nullptr, joystick->findControlById(2));
    EXPECT_EQ(0, joystick->getZAxis());
    EXPECT_FALSE(joystick->isButtonDown(4));
    EXPECT_EQ(-1, joystick->findControlById(8)->getValue().asInt());  // a point of view at rest
}

// The range maps linearly onto -1000 to 1000: throttle 25 of 0 to 100 gives -1000 + 25 * 2000 /
// 100 = -500. Raw values outside the range are clamped, so 300 on an axis ending at 255 stays at
// 1000.
TEST_F(JoystickStreamTest, AxesScaleToAThousandEitherWay) {
    const struct {
        std::uint16_t code;
        int raw;
        int control;
        int scaled;
    } cases[] = {{kAbsX, 0, 0, -1000},        {kAbsX, 255, 0, 1000},       {kAbsX, 300, 0, 1000},
                 {kAbsY, -32768, 1, -1000},   {kAbsY, 32767, 1, 1000},     {kAbsY, 0, 1, 0},
                 {kAbsThrottle, 25, 6, -500}, {kAbsThrottle, 100, 6, 1000}};
    for (const auto& c : cases) {
        ASSERT_EQ(0, feed(event(kAbs, c.code, c.raw) + event(kSyn, 0, 0)));
        EXPECT_EQ(c.scaled, joystick->findControlById(c.control)->getValue().asInt()) << c.code << " " << c.raw;
        // Going from 255 to 300 leaves the scaled value at 1000 and still makes an event, so
        // events follow records and not changes of value.
        ASSERT_EQ(1, joystick->getEventCount());
    }
}

// Angles run clockwise from up, where y is -1: right is 9000, down 18000. The two hat axes arrive
// as separate records and combine into one control, and the centre reads -1 because 0 already
// means up.
TEST_F(JoystickStreamTest, TheHatIsAPointOfViewInHundredthsOfADegree) {
    const struct {
        int x, y, pov;
    } cases[] = {{0, -1, 0},     {1, -1, 4500},   {1, 0, 9000},   {1, 1, 13500}, {0, 1, 18000},
                 {-1, 1, 22500}, {-1, 0, 27000}, {-1, -1, 31500}, {0, 0, -1}};
    for (const auto& c : cases) {
        ASSERT_EQ(0, feed(event(kAbs, kHat0X, c.x) + event(kAbs, kHat0Y, c.y) + event(kSyn, 0, 0)));
        EXPECT_EQ(c.pov, joystick->findControlById(8)->getValue().asInt()) << c.x << "," << c.y;
    }
}

TEST_F(JoystickStreamTest, ButtonsAreReadInOrderWithoutAutoRepeat) {
    ASSERT_EQ(0, feed(event(kKey, kBtnNorth, 1) + event(kKey, kBtnNorth, 2) + event(kKey, kBtnSouth, 1) +
                      event(kKey, kBtnSouth, 0) + event(kKey, 0x13c, 1) + event(kSyn, 0, 0)));
    EXPECT_EQ(3, joystick->getEventCount());  // the repeat and the button it lacks make none
    int id = 0;
    zesInputValue value;
    ASSERT_EQ(0, joystick->getEvent(0, id, value));
    EXPECT_EQ(14, id);
    EXPECT_TRUE(joystick->isButtonDown(2));
    EXPECT_TRUE(joystick->wasButtonPressed(0));
    EXPECT_TRUE(joystick->wasButtonReleased(0));
    EXPECT_FALSE(joystick->isButtonDown(0));
    // A lone synchronisation record makes no event: the held button stays down, but its press
    // belonged to the previous update.
    ASSERT_EQ(0, feed(event(kSyn, 0, 0)));
    EXPECT_TRUE(joystick->isButtonDown(2));
    EXPECT_FALSE(joystick->wasButtonPressed(2));
}

// The 71 records run from 0 to 70. The 64th holds raw 63, which would give -506; the axis must
// instead show raw 70, -1000 + 549 = -451, so records past the buffer still change the state.
TEST_F(JoystickStreamTest, MoreThanTheBufferKeepsSixtyFourEventsAndTheLastState) {
    std::string bytes;
    for (int i = 0; i <= 70; ++i) bytes += event(kAbs, kAbsX, i);
    ASSERT_EQ(0, feed(bytes));
    EXPECT_EQ(64, joystick->getEventCount());
    EXPECT_EQ(-1000 + 70 * 2000 / 255, joystick->getXAxis());
}

// On a machine without controllers the loop has nothing to check, so the path that does not exist
// is the part that tests something everywhere.
TEST(JoystickDevices, NoEventDeviceMeansNoController) {
    for (const zePlatform::zesJoystickInfo& info : zePlatform::enumerateJoysticks()) {
        zePlatform::zesJoystickLayout layout;
        EXPECT_NE(nullptr, zePlatform::openJoystick(info.path, layout)) << info.path;
    }
    zePlatform::zesJoystickLayout layout;
    EXPECT_EQ(nullptr, zePlatform::openJoystick("/nonexistent/event0", layout));
}

}  // namespace
}  // namespace ZE
