#include "Coeur/Platform/zePlatformInput.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>

#include <cstdlib>
#include <mutex>
#include <string>

namespace ZE {
namespace zePlatform {

zecInputSource::~zecInputSource() = default;

std::vector<int> zesJoystickLayout::controls() const {
    std::vector<int> result;
    for (const Axis& axis : axes) result.push_back(axis.control);
    for (std::size_t n = 0; n < hats.size(); ++n) result.push_back(8 + static_cast<int>(n));
    for (std::size_t n = 0; n < buttons.size(); ++n) result.push_back(12 + static_cast<int>(n));
    return result;
}

namespace {

constexpr int kMouseButtons = 8;
constexpr int kWheelStep = 120;
constexpr int kKeys = 256;

// X key codes are the event device's codes plus 8.
constexpr int kXKeyCodeOffset = 8;
// The event device's codes equal the key codes of the input devices up to 88.
constexpr int kLastTypingKey = 88;

// Key codes of the event device's keys beyond the typing block.
int keyCodeOfDeviceKey(int code) {
    static const struct {
        int device;
        int keyCode;
    } kExtended[] = {
        {89, 115},  {92, 121},  {93, 112},  {94, 123},  {96, 156},  {97, 157},  {98, 181},  {99, 183},
        {100, 184}, {102, 199}, {103, 200}, {104, 201}, {105, 203}, {106, 205}, {107, 207}, {108, 208},
        {109, 209}, {110, 210}, {111, 211}, {113, 160}, {114, 174}, {115, 176}, {116, 222}, {117, 141},
        {119, 197}, {121, 179}, {124, 125}, {125, 219}, {126, 220}, {127, 221}, {128, 232}, {140, 161},
        {142, 223}, {143, 227}, {155, 236}, {156, 230}, {157, 235}, {158, 234}, {159, 233}, {163, 153},
        {164, 162}, {165, 144}, {166, 164}, {172, 178}, {173, 231}, {183, 100}, {184, 101}, {185, 102},
        {217, 229}, {226, 237},
    };
    if (code > 0 && code <= kLastTypingKey) return code;
    for (const auto& entry : kExtended)
        if (entry.device == code) return entry.keyCode;
    return 0;
}

int keyCodeOfXKey(int xKeyCode) { return keyCodeOfDeviceKey(xKeyCode - kXKeyCodeOffset); }

// A source reading the X input extension's raw events on the root window: the
// changes of every keyboard or pointer in the order they happened, whatever
// window has the focus or the pointer, without selecting (and so taking) any
// window's own key or button events. Each source has its own connection.
class RawSource : public zecInputSource {
public:
    RawSource(Display* display, int opcode, std::initializer_list<int> events) : m_display(display), m_opcode(opcode) {
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        for (int event : events) XISetMask(mask, event);
        XIEventMask selection{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
        XISelectEvents(m_display, DefaultRootWindow(m_display), &selection, 1);
        XFlush(m_display);
    }
    ~RawSource() override { XCloseDisplay(m_display); }

    bool acquire() override {
        // What happened while not acquired is not handed out.
        std::vector<zesInputItem> stale;
        collect(stale);
        return m_acquired = true;
    }
    bool unacquire() override {
        m_acquired = false;
        return true;
    }
    int read(std::vector<zesInputItem>& items, std::size_t limit) override {
        if (!m_acquired) return ZE_INPUT_READ_LOST;
        m_read.clear();
        collect(m_read);
        took(m_read);
        const std::size_t count = std::min(m_read.size(), limit);
        items.insert(items.end(), m_read.begin(), m_read.begin() + static_cast<std::ptrdiff_t>(count));
        return count < m_read.size() ? ZE_INPUT_READ_OVERFLOW : ZE_INPUT_READ_OK;
    }

protected:
    Display* display() const { return m_display; }
    virtual void translate(const XIRawEvent& raw, std::vector<zesInputItem>& items) = 0;
    // Sees every item of a read, the dropped ones too.
    virtual void took(const std::vector<zesInputItem>&) {}

private:
    // One read of the connection, then what it queued: no system call an event.
    void collect(std::vector<zesInputItem>& items) {
        for (int queued = XPending(m_display); queued > 0; queued = XEventsQueued(m_display, QueuedAlready)) {
            XEvent event;
            XNextEvent(m_display, &event);
            XGenericEventCookie& cookie = event.xcookie;
            if (cookie.type != GenericEvent || cookie.extension != m_opcode || !XGetEventData(m_display, &cookie))
                continue;
            translate(*static_cast<const XIRawEvent*>(cookie.data), items);
            XFreeEventData(m_display, &cookie);
        }
    }

    Display* m_display;
    int m_opcode;
    bool m_acquired = false;
    std::vector<zesInputItem> m_read;  // the items of the latest read, kept for its capacity
};

class RawKeyboard : public RawSource {
public:
    RawKeyboard(Display* display, int opcode) : RawSource(display, opcode, {XI_RawKeyPress, XI_RawKeyRelease}) {}

    bool readState(std::vector<zesInputItem>& state) override {
        char keys[32] = {};
        XQueryKeymap(display(), keys);
        int down[kKeys] = {};
        for (int code = 0; code < kKeys; ++code)
            if ((keys[code / 8] >> (code % 8)) & 1) down[keyCodeOfXKey(code)] = 1;
        for (int key = 1; key < kKeys; ++key) state.push_back({key, down[key]});
        return true;
    }

protected:
    void translate(const XIRawEvent& raw, std::vector<zesInputItem>& items) override {
        const int key = keyCodeOfXKey(raw.detail);
        if (key == 0) return;
        const int pressed = raw.evtype == XI_RawKeyPress ? 1 : 0;
        // A held key repeats its press: only changes count.
        if (m_down[key] == pressed) return;
        m_down[key] = pressed;
        items.push_back({key, pressed});
    }

private:
    int m_down[kKeys] = {};
};

class RawMouse : public RawSource {
public:
    RawMouse(Display* display, int opcode)
        : RawSource(display, opcode, {XI_RawMotion, XI_RawButtonPress, XI_RawButtonRelease}) {}

    bool readState(std::vector<zesInputItem>& state) override {
        for (int axis = 0; axis < 3; ++axis) state.push_back({axis, m_motion[axis]});
        for (int button = 0; button < kMouseButtons; ++button) state.push_back({3 + button, m_buttons[button]});
        return true;
    }

protected:
    void took(const std::vector<zesInputItem>& all) override {
        for (int& motion : m_motion) motion = 0;
        for (const zesInputItem& item : all)
            if (item.control < 3) m_motion[item.control] += item.value;
    }
    void translate(const XIRawEvent& raw, std::vector<zesInputItem>& items) override {
        if (raw.evtype == XI_RawMotion) {
            const double* value = raw.raw_values;
            for (int axis = 0; axis < raw.valuators.mask_len * 8 && axis < 2; ++axis) {
                if (!XIMaskIsSet(raw.valuators.mask, axis)) continue;
                const int motion = static_cast<int>(*value++);
                if (motion != 0) items.push_back({axis, motion});
            }
            return;
        }
        const bool pressed = raw.evtype == XI_RawButtonPress;
        if (raw.detail == 4 || raw.detail == 5) {
            if (pressed) items.push_back({2, raw.detail == 4 ? kWheelStep : -kWheelStep});
        } else if (const int control = buttonControl(raw.detail); control >= 0) {
            m_buttons[control - 3] = pressed ? 1 : 0;
            items.push_back({control, pressed ? 1 : 0});
        }
    }

private:
    // X buttons 1 to 3 are left, middle and right; 4 and 5 the wheel; 8 and up the side buttons.
    static int buttonControl(int button) {
        switch (button) {
            case 1: return 3;
            case 2: return 5;
            case 3: return 4;
            default: return button >= 8 && button < 8 + kMouseButtons - 3 ? button - 2 : -1;
        }
    }

    int m_buttons[kMouseButtons] = {};
    int m_motion[3] = {0, 0, 0};
};

bool hasDisplay() {
    const char* name = std::getenv("DISPLAY");
    return name != nullptr && *name != '\0';
}

// A connection of its own with the X input extension 2, and the extension's opcode; null without.
Display* openRawInputDisplay(int& opcode) {
    if (!hasDisplay()) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    // From 2.1 on, raw events come during grabs too (a click on a window grabs the pointer).
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

// One connection for the cursor and layout questions, opened at the first.
std::mutex g_queryLock;
Display* queryDisplay() {
    static Display* display = hasDisplay() ? XOpenDisplay(nullptr) : nullptr;
    return display;
}

}  // namespace

std::unique_ptr<zecInputSystem> zecInputSystem::create(zeWindowHandle window) {
    if (window == 0) return nullptr;
    int opcode = 0;
    Display* display = openRawInputDisplay(opcode);
    if (display == nullptr) return nullptr;
    XCloseDisplay(display);
    return std::unique_ptr<zecInputSystem>(new zecInputSystem());
}

zecInputSystem::~zecInputSystem() = default;

std::unique_ptr<zecInputSource> zecInputSystem::openKeyboard() {
    int opcode = 0;
    Display* display = openRawInputDisplay(opcode);
    return display != nullptr ? std::make_unique<RawKeyboard>(display, opcode) : nullptr;
}

std::unique_ptr<zecInputSource> zecInputSystem::openMouse() {
    int opcode = 0;
    Display* display = openRawInputDisplay(opcode);
    return display != nullptr ? std::make_unique<RawMouse>(display, opcode) : nullptr;
}

namespace {

// The screen point in the window's coordinates; called under g_queryLock.
bool translateToWindow(Display* display, zeWindowHandle window, bool clientArea, int& x, int& y) {
    if (clientArea) {
        Window unused = 0;
        return XTranslateCoordinates(display, DefaultRootWindow(display), window, x, y, &x, &y, &unused) != 0;
    }
    int left = 0, top = 0, width = 0, height = 0;
    if (!getWindowRect(window, left, top, width, height)) return false;
    x -= left;
    y -= top;
    return true;
}

}  // namespace

bool getCursorPosition(zeWindowHandle window, bool clientArea, int& x, int& y) {
    std::lock_guard<std::mutex> guard(g_queryLock);
    Display* display = queryDisplay();
    if (display == nullptr) return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask))
        return false;
    x = rootX;
    y = rootY;
    return window == 0 || translateToWindow(display, window, clientArea, x, y);
}

bool screenToWindow(zeWindowHandle window, bool clientArea, int& x, int& y) {
    std::lock_guard<std::mutex> guard(g_queryLock);
    Display* display = queryDisplay();
    return display != nullptr && translateToWindow(display, window, clientArea, x, y);
}

int keyCodeOfCharacter(char character) {
    std::lock_guard<std::mutex> guard(g_queryLock);
    Display* display = queryDisplay();
    const auto symbol = static_cast<KeySym>(static_cast<unsigned char>(character));
    if (display == nullptr || symbol < 0x20 || symbol > 0x7e) return 0;
    const int code = static_cast<int>(XKeysymToKeycode(display, symbol)) - kXKeyCodeOffset;
    return code > 0 && code <= kLastTypingKey ? code : 0;
}

char characterOfKeyCode(int keyCode) {
    std::lock_guard<std::mutex> guard(g_queryLock);
    Display* display = queryDisplay();
    if (display == nullptr || keyCode <= 0 || keyCode > kLastTypingKey) return 0;
    const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keyCode + kXKeyCodeOffset), 0, 0);
    return symbol >= 0x20 && symbol <= 0x7e ? static_cast<char>(symbol) : 0;
}

}  // namespace zePlatform
}  // namespace ZE
