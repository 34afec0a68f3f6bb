#pragma once
// Buffered input devices: the keyboard and the mouse of the player's display
// (the X input extension's raw events) and the game controllers (Linux event
// devices). A source
// hands out, in reading order, the changes since its last read as items (the
// control's identifier and its new value, or a motion for the mouse axes).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Platform/zePlatformWindow.h"

namespace ZE {
namespace zePlatform {

// One change: keyboard controls are key codes (value 1 down, 0 up); mouse
// controls are 0 to 2 for the x, y and wheel motions and 3 to 10 for the
// buttons; joystick controls are the identifiers of its layout.
struct zesInputItem {
    int control;
    int value;
};

enum zeeInputRead : int {
    ZE_INPUT_READ_OK = 0,
    ZE_INPUT_READ_OVERFLOW = 1,  // more items were waiting than asked for: the rest are gone
    ZE_INPUT_READ_LOST = -1,     // not acquired, or the device is gone
};

class zecInputSource {
public:
    zecInputSource() = default;
    zecInputSource(const zecInputSource&) = delete;
    zecInputSource& operator=(const zecInputSource&) = delete;
    virtual ~zecInputSource();

    // A source reads only while acquired.
    virtual bool acquire() = 0;
    virtual bool unacquire() = 0;
    // Appends at most `limit` items in the order they happened.
    virtual int read(std::vector<zesInputItem>& items, std::size_t limit) = 0;
    // The current value of every control (mouse axes: the motion taken by the
    // last read, dropped items included); false when it cannot be read.
    virtual bool readState(std::vector<zesInputItem>& state) = 0;
};

// The keyboard and the mouse of the display the player's window is on.
class zecInputSystem {
public:
    // Null when the window or the display's input cannot be used.
    static std::unique_ptr<zecInputSystem> create(zeWindowHandle window);
    ~zecInputSystem();
    zecInputSystem(const zecInputSystem&) = delete;
    zecInputSystem& operator=(const zecInputSystem&) = delete;

    // Null when the device cannot be opened; the sources live no longer than the system.
    std::unique_ptr<zecInputSource> openKeyboard();
    std::unique_ptr<zecInputSource> openMouse();

private:
    zecInputSystem() = default;
};

// The cursor on the screen, or relative to a window's client area (clientArea)
// or to its outer top-left corner; false when the display or the window fails.
bool getCursorPosition(zeWindowHandle window, bool clientArea, int& x, int& y);
// A point of the screen in those coordinates of the window, as getCursorPosition gives them.
bool screenToWindow(zeWindowHandle window, bool clientArea, int& x, int& y);

// The key code of the key that types the (unshifted, lower-case) character on
// the current keyboard layout; 0 when no key does or there is no display.
int keyCodeOfCharacter(char character);
// The unshifted character the key of that key code types on the current
// layout; 0 when none or there is no display.
char characterOfKeyCode(int keyCode);

// --- Game controllers (Linux event devices)

// What a controller offers, in the numbering of the input devices: axes 0 to 5
// (x, y, z and their rotations), sliders 6 and 7, points of view 8 to 11, and
// buttons 12 + n in the order of their codes.
struct zesJoystickLayout {
    struct Axis {
        int code;       // ABS_* code of the event device
        int control;    // 0 to 7
        int minimum;
        int maximum;
    };
    std::vector<Axis> axes;
    std::vector<int> hats;     // the point of view n uses ABS_HAT0X + 2n and ABS_HAT0Y + 2n
    std::vector<int> buttons;  // KEY_*/BTN_* codes; button n is control 12 + n
    // The controls in order: axes, points of view, buttons.
    std::vector<int> controls() const;
};

struct zesJoystickInfo {
    std::string path;
    std::string name;
    int vendor = 0;
    int product = 0;
};

// The attached controllers, by event device path order.
std::vector<zesJoystickInfo> enumerateJoysticks();
// The controller at that path with the layout its device reports; null when it cannot be opened.
std::unique_ptr<zecInputSource> openJoystick(const std::string& path, zesJoystickLayout& layout);
// A controller whose events come from a file descriptor of event records
// (struct input_event), read as from a device; the source owns the descriptor.
std::unique_ptr<zecInputSource> openJoystickStream(int fd, const zesJoystickLayout& layout);

}  // namespace zePlatform
}  // namespace ZE
