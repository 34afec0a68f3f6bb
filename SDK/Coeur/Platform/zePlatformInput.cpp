#include "Coeur/Platform/zePlatformInput.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdint>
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

// An XCB connection with the X input extension 2.
struct RawConnection {
    xcb_connection_t* connection = nullptr;
    std::uint8_t opcode = 0;  // the extension's
    xcb_window_t root = 0;    // of the display's default screen
};

// A source reading the X input extension's raw events on the root window: the
// changes of every keyboard or pointer in the order they happened, whatever
// window has the focus or the pointer, without selecting (and so taking) any
// window's own key or button events. Each source has its own XCB connection,
// whose events are read as they came off the wire (no Xlib queue, no copy).
class RawSource : public zecInputSource {
public:
    RawSource(const RawConnection& raw, std::uint32_t events) : m_connection(raw.connection), m_opcode(raw.opcode) {
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, events};
        xcb_input_xi_select_events(m_connection, raw.root, 1, &selection.head);
        xcb_flush(m_connection);
    }
    ~RawSource() override { xcb_disconnect(m_connection); }

    bool acquire() override {
        // What happened while not acquired is not handed out.
        std::vector<zesInputItem> stale;
        collect(stale);
        // A connection the server closed gives nothing any more.
        return m_acquired = !xcb_connection_has_error(m_connection);
    }
    bool unacquire() override {
        m_acquired = false;
        return true;
    }
    int read(std::vector<zesInputItem>& items, std::size_t limit) override {
        if (!m_acquired || xcb_connection_has_error(m_connection)) return ZE_INPUT_READ_LOST;
        m_read.clear();
        collect(m_read);
        took(m_read);
        const std::size_t count = std::min(m_read.size(), limit);
        items.insert(items.end(), m_read.begin(), m_read.begin() + static_cast<std::ptrdiff_t>(count));
        return count < m_read.size() ? ZE_INPUT_READ_OVERFLOW : ZE_INPUT_READ_OK;
    }

protected:
    xcb_connection_t* connection() const { return m_connection; }
    // A raw event of the extension: raw key events have the layout of the raw
    // key press, raw button events and motions that of the raw button press.
    virtual void translate(const xcb_ge_generic_event_t& raw, std::vector<zesInputItem>& items) = 0;
    // Sees every item of a read, the dropped ones too.
    virtual void took(const std::vector<zesInputItem>&) {}

private:
    // Everything waiting: XCB reads the connection only when what it read before is used up.
    void collect(std::vector<zesInputItem>& items) {
        for (xcb_generic_event_t* event = xcb_poll_for_event(m_connection); event != nullptr;
             event = xcb_poll_for_event(m_connection)) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == m_opcode)
                translate(*generic, items);
            std::free(event);
        }
    }

    xcb_connection_t* m_connection;
    std::uint8_t m_opcode;
    bool m_acquired = false;
    std::vector<zesInputItem> m_read;  // the items of the latest read, kept for its capacity
};

class RawKeyboard : public RawSource {
public:
    explicit RawKeyboard(const RawConnection& raw)
        : RawSource(raw, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE) {}

    bool readState(std::vector<zesInputItem>& state) override {
        xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection(), xcb_query_keymap(connection()), nullptr);
        if (reply == nullptr) return false;
        int down[kKeys] = {};
        for (int code = 0; code < kKeys; ++code)
            if ((reply->keys[code / 8] >> (code % 8)) & 1) down[keyCodeOfXKey(code)] = 1;
        std::free(reply);
        for (int key = 1; key < kKeys; ++key) state.push_back({key, down[key]});
        return true;
    }

protected:
    void translate(const xcb_ge_generic_event_t& event, std::vector<zesInputItem>& items) override {
        const auto& raw = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event);
        if (raw.event_type != XCB_INPUT_RAW_KEY_PRESS && raw.event_type != XCB_INPUT_RAW_KEY_RELEASE) return;
        const int key = keyCodeOfXKey(static_cast<int>(raw.detail));
        if (key == 0) return;
        const int pressed = raw.event_type == XCB_INPUT_RAW_KEY_PRESS ? 1 : 0;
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
    explicit RawMouse(const RawConnection& raw)
        : RawSource(raw, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                        XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE) {}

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
    void translate(const xcb_ge_generic_event_t& event, std::vector<zesInputItem>& items) override {
        const auto& raw = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event);
        if (raw.event_type == XCB_INPUT_RAW_MOTION) {
            translateMotion(raw, items);
            return;
        }
        const bool pressed = raw.event_type == XCB_INPUT_RAW_BUTTON_PRESS;
        if (!pressed && raw.event_type != XCB_INPUT_RAW_BUTTON_RELEASE) return;
        if (raw.detail == 4 || raw.detail == 5) {
            if (pressed) items.push_back({2, raw.detail == 4 ? kWheelStep : -kWheelStep});
        } else if (const int control = buttonControl(static_cast<int>(raw.detail)); control >= 0) {
            m_buttons[control - 3] = pressed ? 1 : 0;
            items.push_back({control, pressed ? 1 : 0});
        }
    }

private:
    // The unaccelerated motions of valuators 0 and 1 (x and y), the first
    // among the raw values of the valuators the mask names.
    static void translateMotion(const xcb_input_raw_button_press_event_t& raw, std::vector<zesInputItem>& items) {
        if (raw.valuators_len == 0) return;
        const std::uint32_t mask = *xcb_input_raw_button_press_valuator_mask(&raw);
        const xcb_input_fp3232_t* value = xcb_input_raw_button_press_axisvalues_raw(&raw);
        for (int axis = 0; axis < 2; ++axis) {
            if (!((mask >> axis) & 1)) continue;
            const int motion = static_cast<int>(value->integral + value->frac / 4294967296.0);
            ++value;
            if (motion != 0) items.push_back({axis, motion});
        }
    }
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

// A connection of its own with the X input extension 2; false without.
bool openRawInputConnection(RawConnection& raw) {
    if (!hasDisplay()) return false;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    // From 2.1 on, raw events come during grabs too (a click on a window grabs the pointer).
    xcb_input_xi_query_version_reply_t* version =
        extension != nullptr && extension->present
            ? xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr)
            : nullptr;
    const bool usable = version != nullptr && version->major_version >= 2;
    std::free(version);
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; usable && screen > 0 && roots.rem > 0; --screen) xcb_screen_next(&roots);
    if (!usable || roots.rem == 0) {
        xcb_disconnect(connection);
        return false;
    }
    raw = {connection, extension->major_opcode, roots.data->root};
    return true;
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
    RawConnection raw;
    if (!openRawInputConnection(raw)) return nullptr;
    xcb_disconnect(raw.connection);
    return std::unique_ptr<zecInputSystem>(new zecInputSystem());
}

zecInputSystem::~zecInputSystem() = default;

std::unique_ptr<zecInputSource> zecInputSystem::openKeyboard() {
    RawConnection raw;
    return openRawInputConnection(raw) ? std::make_unique<RawKeyboard>(raw) : nullptr;
}

std::unique_ptr<zecInputSource> zecInputSystem::openMouse() {
    RawConnection raw;
    return openRawInputConnection(raw) ? std::make_unique<RawMouse>(raw) : nullptr;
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
