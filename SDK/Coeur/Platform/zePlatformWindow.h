#pragma once
// Top-level and child windows on the X display, and the one event pump that
// turns X events into window-procedure calls with the message numbers of the
// Windows messages they stand for: the player's window code is written against
// these messages, whichever system runs it.
//
// Every call runs on the thread that pumps the messages, except postMessage,
// which any thread may call.

#include <cstdint>
#include <string>
#include <vector>

namespace ZE {
namespace zePlatform {

// An X window id; 0 is no window.
using zeWindowHandle = unsigned long;

// Message numbers.
enum : unsigned int {
    ZE_WM_DESTROY = 0x0002,
    ZE_WM_MOVE = 0x0003,
    ZE_WM_SIZE = 0x0005,
    ZE_WM_CLOSE = 0x0010,
    ZE_WM_ERASEBKGND = 0x0014,
    ZE_WM_ACTIVATEAPP = 0x001C,
    ZE_WM_KEYDOWN = 0x0100,
    ZE_WM_KEYUP = 0x0101,
    ZE_WM_SYSKEYDOWN = 0x0104,
    ZE_WM_SYSKEYUP = 0x0105,
    ZE_WM_COMMAND = 0x0111,
    ZE_WM_MOUSEMOVE = 0x0200,
    ZE_WM_LBUTTONDOWN = 0x0201,
    ZE_WM_LBUTTONUP = 0x0202,
    ZE_WM_LBUTTONDBLCLK = 0x0203,
    ZE_WM_RBUTTONDOWN = 0x0204,
    ZE_WM_RBUTTONUP = 0x0205,
    ZE_WM_RBUTTONDBLCLK = 0x0206,
    ZE_WM_MBUTTONDOWN = 0x0207,
    ZE_WM_MBUTTONUP = 0x0208,
    ZE_WM_MBUTTONDBLCLK = 0x0209,
    ZE_WM_MOUSEWHEEL = 0x020A,  // high word of wParam: +120 a notch away from the user, -120 towards
    ZE_WM_USER = 0x0400,
};

// Virtual-key codes (wParam of key messages; indices of the keyboard state).
enum : unsigned int {
    ZE_VK_BACK = 0x08,
    ZE_VK_TAB = 0x09,
    ZE_VK_RETURN = 0x0D,
    ZE_VK_SHIFT = 0x10,
    ZE_VK_CONTROL = 0x11,
    ZE_VK_MENU = 0x12,  // Alt
    ZE_VK_PAUSE = 0x13,
    ZE_VK_CAPITAL = 0x14,  // Caps Lock
    ZE_VK_ESCAPE = 0x1B,
    ZE_VK_SPACE = 0x20,
    ZE_VK_PRIOR = 0x21,  // Page Up
    ZE_VK_NEXT = 0x22,   // Page Down
    ZE_VK_END = 0x23,
    ZE_VK_HOME = 0x24,
    ZE_VK_LEFT = 0x25,
    ZE_VK_UP = 0x26,
    ZE_VK_RIGHT = 0x27,
    ZE_VK_DOWN = 0x28,
    ZE_VK_SNAPSHOT = 0x2C,  // Print Screen
    ZE_VK_INSERT = 0x2D,
    ZE_VK_DELETE = 0x2E,
    ZE_VK_0 = 0x30,      // '0' to '9' are 0x30 to 0x39
    ZE_VK_A = 0x41,      // 'A' to 'Z' are 0x41 to 0x5A
    ZE_VK_LWIN = 0x5B,
    ZE_VK_RWIN = 0x5C,
    ZE_VK_APPS = 0x5D,
    ZE_VK_NUMPAD0 = 0x60,  // numeric pad 0 to 9 are 0x60 to 0x69
    ZE_VK_MULTIPLY = 0x6A,
    ZE_VK_ADD = 0x6B,
    ZE_VK_SUBTRACT = 0x6D,
    ZE_VK_DECIMAL = 0x6E,
    ZE_VK_DIVIDE = 0x6F,
    ZE_VK_F1 = 0x70,       // F1 to F12 are 0x70 to 0x7B
    ZE_VK_F4 = 0x73,
    ZE_VK_F10 = 0x79,
    ZE_VK_F11 = 0x7A,
    ZE_VK_NUMLOCK = 0x90,
    ZE_VK_SCROLL = 0x91,
    ZE_VK_LSHIFT = 0xA0,
    ZE_VK_RSHIFT = 0xA1,
    ZE_VK_LCONTROL = 0xA2,
    ZE_VK_RCONTROL = 0xA3,
    ZE_VK_LMENU = 0xA4,
    ZE_VK_RMENU = 0xA5,
    ZE_VK_OEM_1 = 0xBA,       // ;
    ZE_VK_OEM_PLUS = 0xBB,    // =
    ZE_VK_OEM_COMMA = 0xBC,
    ZE_VK_OEM_MINUS = 0xBD,
    ZE_VK_OEM_PERIOD = 0xBE,
    ZE_VK_OEM_2 = 0xBF,       // /
    ZE_VK_OEM_3 = 0xC0,       // `
    ZE_VK_OEM_4 = 0xDB,       // [
    ZE_VK_OEM_5 = 0xDC,       // backslash
    ZE_VK_OEM_6 = 0xDD,       // ]
    ZE_VK_OEM_7 = 0xDE,       // '
    ZE_VK_OEM_102 = 0xE2,     // the extra key beside the left Shift
};

// Key message lParam: bits 0-15 repeat count (1), 16-23 scan code (PC set 1),
// 24 extended key, 29 Alt held, 30 key was already down, 31 key released.
// Mouse message wParam: the buttons and modifiers held after the event.
enum : unsigned int {
    ZE_MK_LBUTTON = 0x0001,
    ZE_MK_RBUTTON = 0x0002,
    ZE_MK_SHIFT = 0x0004,
    ZE_MK_CONTROL = 0x0008,
    ZE_MK_MBUTTON = 0x0010,
};

// A window procedure: (window, message, wParam, lParam) -> result.
using zeWindowProc = std::intptr_t (*)(zeWindowHandle window, unsigned int message, std::uintptr_t wParam,
                                       std::intptr_t lParam);

// What a window message means, decoded by the adapter: the player's window code
// reads these and never the message numbers or their wParam/lParam packing.
enum class zeWindowEventKind {
    Other,  // nothing of its own here; passed on as it is
    Close,
    Destroy,
    Move,
    Size,
    EraseBackground,
    Activation,  // the application became active or inactive
    KeyDown,
    KeyUp,
    SystemKeyDown,  // a key pressed with Alt held, or F10
    SystemKeyUp,
    Command,  // a menu command
    MouseMove,
    ButtonDown,
    ButtonUp,
    ButtonDoubleClick,
    Wheel,
    HostMessage,  // one of the host's messages, which plug-in child windows may want
};

enum class zeMouseButton { NoButton, Left, Right, Middle };

// The keys the player's window code acts on by name; every other key is Other.
enum class zeKey { Other, Return, Escape, F4, F11 };

struct zesWindowEvent {
    zeWindowEventKind kind = zeWindowEventKind::Other;
    zeKey key = zeKey::Other;  // key events
    int scanCode = 0;  // key events: the PC set 1 scan code
    int virtualKey = 0;  // key events: the virtual key (wParam)
    zeMouseButton button = zeMouseButton::NoButton;
    int x = 0;  // mouse events: the pointer in the client area
    int y = 0;
    bool active = false;  // Activation
    unsigned int command = 0;  // Command
    bool waitsForAnswer = false;  // HostMessage: to be sent (answered now) rather than posted
};

zesWindowEvent decodeWindowMessage(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam);

// The notes a player and its host's windows exchange, with the numbers hosts know.
enum class zeHostNote {
    PlayerReady,  // the player runs its frames (posted to its window and that window's parent)
    CloseRequested,  // the player's window was asked to close; the host closes the player
    CursorShown,
    CursorHidden,
};

// Queues the note for the window; false for an unknown window.
bool postHostNote(zeWindowHandle window, zeHostNote note);
// Hands the note to a window procedure now; its answer.
std::intptr_t callWithHostNote(zeWindowProc procedure, zeWindowHandle window, zeHostNote note);
// Queues a close request for the window, as a window manager's close does.
bool postCloseRequest(zeWindowHandle window);

struct zesWindowDescription {
    std::string className;      // the class hint (WM_CLASS)
    std::string caption;        // the window name (WM_NAME and _NET_WM_NAME)
    int x = 0;                  // client area on the screen
    int y = 0;
    int width = 800;
    int height = 600;
    unsigned int background = 0;  // 0xRRGGBB
    zeWindowHandle parent = 0;    // 0: a top-level window
    zeWindowProc procedure = nullptr;  // null: defaultWindowProc
    // A second click of the same button within 500 ms and 2 pixels of the first
    // arrives as ..DBLCLK (the class style CS_DBLCLKS); otherwise as ..DOWN again.
    bool doubleClicks = true;
};

// Creates the window, not yet shown; 0 when no display can be opened or the
// window cannot be made (logged).
zeWindowHandle createWindow(const zesWindowDescription& description);
// Destroys the window (its procedure gets ZE_WM_DESTROY first).
void destroyWindow(zeWindowHandle window);
bool isWindow(zeWindowHandle window);
// The parent given at creation; 0 for a top-level or unknown window.
zeWindowHandle getParentWindow(zeWindowHandle window);

// Replaces the window's procedure; returns the previous one (null for an unknown window).
zeWindowProc setWindowProc(zeWindowHandle window, zeWindowProc procedure);
zeWindowProc getWindowProc(zeWindowHandle window);
std::intptr_t callWindowProc(zeWindowProc procedure, zeWindowHandle window, unsigned int message,
                             std::uintptr_t wParam, std::intptr_t lParam);
// What an unhandled message gets: ZE_WM_CLOSE destroys the window, the rest returns 0.
std::intptr_t defaultWindowProc(zeWindowHandle window, unsigned int message, std::uintptr_t wParam,
                                std::intptr_t lParam);

// Queues the message for the next pump (any thread); false for an unknown window.
bool postMessage(zeWindowHandle window, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam);
// Calls the window's procedure now.
std::intptr_t sendMessage(zeWindowHandle window, unsigned int message, std::uintptr_t wParam,
                          std::intptr_t lParam);
// Handles every X event and posted message waiting now; returns at once when there is none.
void pumpMessages();

bool showWindow(zeWindowHandle window);
bool setWindowCaption(zeWindowHandle window, const std::string& caption);
// The window's icon (_NET_WM_ICON): width x height pixels 0xAARRGGBB, rows from
// the top. False for an unknown window or a pixel count that is not the size.
bool setWindowIcon(zeWindowHandle window, int width, int height, const std::vector<std::uint32_t>& argb);
// The client area's position on the screen and its size.
bool getClientRect(zeWindowHandle window, int& x, int& y, int& width, int& height);
// The window's outer size, frame included when the window manager reports it.
bool getWindowRect(zeWindowHandle window, int& x, int& y, int& width, int& height);
// Resizes the client area (and moves it when move is set); the window is not
// shown by this (showWindow). ZE_WM_SIZE and ZE_WM_MOVE come at a later pump.
bool placeWindow(zeWindowHandle window, int x, int y, int width, int height, bool move);
// The child windows of a window (our own windows only), in creation order.
void enumerateChildWindows(zeWindowHandle window, std::vector<zeWindowHandle>& children);
bool getWindowClassName(zeWindowHandle window, std::string& className);
// Asks for a repaint: the window's procedure gets ZE_WM_ERASEBKGND at the next pump.
void invalidateWindow(zeWindowHandle window);

// The keyboard state by virtual key: bit 7 down, bit 0 toggled (lock keys and
// numeric pad with Num Lock), as the pump last saw it.
void getKeyboardState(unsigned char state[256]);

// Shows or hides the mouse cursor over the player's windows.
void setCursorVisible(bool visible);

}  // namespace zePlatform
}  // namespace ZE
