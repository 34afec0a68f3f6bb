/*
 * Gives the program a Windows-style message interface on top of Xlib. One WindowSystem object
 * holds the X connection, a registry of the windows made here and a queue of posted messages.
 * pumpMessages() turns waiting X events into ZE_WM_ messages for each window's procedure and then
 * delivers what was posted, while sendMessage calls the procedure at once. The connection opens
 * with the first createWindow, and the free functions look a handle up in the registry before they
 * touch X. decodeWindowMessage works the other way, turning raw messages into typed events.
 */
#include "Coeur/Platform/zePlatformWindow.h"

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Platform/zePlatformX11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace ZE {
namespace zePlatform {

namespace {

// What a user without a screen can do instead, for the message that no display opens.
std::string withoutScreenHint() {
    return std::string("To run without a screen, start the program under xvfb-run (xvfb-run -a ") +
           program_invocation_short_name + " ARGUMENTS).";
}

// ---------------------------------------------------------------------------
// Keys: X key events to virtual keys and PC set-1 scan codes.

struct SymbolKey {
    KeySym symbol;
    unsigned int virtualKey;
};

// Holds the symbols outside the consecutive runs that symbolToVirtualKey computes. Several symbols
// may share a virtual key: the keypad's navigation symbols give the same codes as the ordinary
// navigation keys, and Meta and ISO Level3 Shift count as Alt.
const SymbolKey kSymbolKeys[] = {
    {XK_BackSpace, ZE_VK_BACK},       {XK_Tab, ZE_VK_TAB},
    {XK_ISO_Left_Tab, ZE_VK_TAB},     {XK_Return, ZE_VK_RETURN},
    {XK_KP_Enter, ZE_VK_RETURN},      {XK_Pause, ZE_VK_PAUSE},
    {XK_Caps_Lock, ZE_VK_CAPITAL},    {XK_Escape, ZE_VK_ESCAPE},
    {XK_space, ZE_VK_SPACE},          {XK_Prior, ZE_VK_PRIOR},
    {XK_KP_Prior, ZE_VK_PRIOR},       {XK_Next, ZE_VK_NEXT},
    {XK_KP_Next, ZE_VK_NEXT},         {XK_End, ZE_VK_END},
    {XK_KP_End, ZE_VK_END},           {XK_Home, ZE_VK_HOME},
    {XK_KP_Home, ZE_VK_HOME},         {XK_Left, ZE_VK_LEFT},
    {XK_KP_Left, ZE_VK_LEFT},         {XK_Up, ZE_VK_UP},
    {XK_KP_Up, ZE_VK_UP},             {XK_Right, ZE_VK_RIGHT},
    {XK_KP_Right, ZE_VK_RIGHT},       {XK_Down, ZE_VK_DOWN},
    {XK_KP_Down, ZE_VK_DOWN},         {XK_Print, ZE_VK_SNAPSHOT},
    {XK_Insert, ZE_VK_INSERT},        {XK_KP_Insert, ZE_VK_INSERT},
    {XK_Delete, ZE_VK_DELETE},        {XK_KP_Delete, ZE_VK_DELETE},
    {XK_Super_L, ZE_VK_LWIN},         {XK_Super_R, ZE_VK_RWIN},
    {XK_Menu, ZE_VK_APPS},            {XK_KP_Multiply, ZE_VK_MULTIPLY},
    {XK_KP_Add, ZE_VK_ADD},           {XK_KP_Subtract, ZE_VK_SUBTRACT},
    {XK_KP_Decimal, ZE_VK_DECIMAL},   {XK_KP_Divide, ZE_VK_DIVIDE},
    {XK_Num_Lock, ZE_VK_NUMLOCK},     {XK_Scroll_Lock, ZE_VK_SCROLL},
    {XK_Shift_L, ZE_VK_LSHIFT},       {XK_Shift_R, ZE_VK_RSHIFT},
    {XK_Control_L, ZE_VK_LCONTROL},   {XK_Control_R, ZE_VK_RCONTROL},
    {XK_Alt_L, ZE_VK_LMENU},          {XK_Meta_L, ZE_VK_LMENU},
    {XK_Alt_R, ZE_VK_RMENU},          {XK_Meta_R, ZE_VK_RMENU},
    {XK_ISO_Level3_Shift, ZE_VK_RMENU}, {XK_semicolon, ZE_VK_OEM_1},
    {XK_equal, ZE_VK_OEM_PLUS},       {XK_comma, ZE_VK_OEM_COMMA},
    {XK_minus, ZE_VK_OEM_MINUS},      {XK_period, ZE_VK_OEM_PERIOD},
    {XK_slash, ZE_VK_OEM_2},          {XK_grave, ZE_VK_OEM_3},
    {XK_bracketleft, ZE_VK_OEM_4},    {XK_backslash, ZE_VK_OEM_5},
    {XK_bracketright, ZE_VK_OEM_6},   {XK_apostrophe, ZE_VK_OEM_7},
    {XK_less, ZE_VK_OEM_102},
};

// Keys whose symbol depends on the layout (the digit row, punctuation) fall back
// to the virtual key of their position on a US keyboard, as Windows does.
struct CodeKey {
    unsigned int evdevCode;
    unsigned int virtualKey;
};

// Looked up with the X key code minus 8. Key code 10 gives 2 and so '1', even on a French layout
// where that key's unshifted symbol is an ampersand.
const CodeKey kCodeKeys[] = {
    {2, '1'}, {3, '2'}, {4, '3'}, {5, '4'}, {6, '5'}, {7, '6'}, {8, '7'}, {9, '8'}, {10, '9'}, {11, '0'},
    {12, ZE_VK_OEM_MINUS}, {13, ZE_VK_OEM_PLUS}, {26, ZE_VK_OEM_4}, {27, ZE_VK_OEM_6}, {39, ZE_VK_OEM_1},
    {40, ZE_VK_OEM_7}, {41, ZE_VK_OEM_3}, {43, ZE_VK_OEM_5}, {51, ZE_VK_OEM_COMMA}, {52, ZE_VK_OEM_PERIOD},
    {53, ZE_VK_OEM_2}, {86, ZE_VK_OEM_102},
};

// Evdev key numbers equal the set-1 scan codes of the main keys; the keys that
// set 1 sends with the E0 prefix have numbers of their own.
struct ExtendedKey {
    unsigned int evdevCode;
    unsigned int scanCode;
};

// A key found here takes this scan code and the extended flag; for the others onKey uses the evdev
// number itself. The Up key, X key code 111, gives 103 and so 0x48 with the flag.
const ExtendedKey kExtendedKeys[] = {
    {96, 0x1C},  {97, 0x1D},  {98, 0x35},  {99, 0x37},  {100, 0x38}, {102, 0x47},
    {103, 0x48}, {104, 0x49}, {105, 0x4B}, {106, 0x4D}, {107, 0x4F}, {108, 0x50},
    {109, 0x51}, {110, 0x52}, {111, 0x53}, {119, 0x45}, {125, 0x5B}, {126, 0x5C},
    {127, 0x5D},
};

// Letters, digits, keypad digits and function keys are consecutive in both numberings, so the
// distance from the first one carries over: XK_c and XK_C both give ZE_VK_A + 2. Other symbols go
// through the table, and 0 means that no virtual key is known.
unsigned int symbolToVirtualKey(KeySym symbol) {
    if (symbol >= XK_a && symbol <= XK_z) return ZE_VK_A + static_cast<unsigned int>(symbol - XK_a);
    if (symbol >= XK_A && symbol <= XK_Z) return ZE_VK_A + static_cast<unsigned int>(symbol - XK_A);
    if (symbol >= XK_0 && symbol <= XK_9) return ZE_VK_0 + static_cast<unsigned int>(symbol - XK_0);
    if (symbol >= XK_KP_0 && symbol <= XK_KP_9) return ZE_VK_NUMPAD0 + static_cast<unsigned int>(symbol - XK_KP_0);
    if (symbol >= XK_F1 && symbol <= XK_F24) return ZE_VK_F1 + static_cast<unsigned int>(symbol - XK_F1);
    for (const SymbolKey& key : kSymbolKeys) {
        if (key.symbol == symbol) return key.virtualKey;
    }
    return 0;
}

// The generic key (Shift, Control, Alt) of a left or right modifier key, else 0.
unsigned int genericKey(unsigned int virtualKey) {
    switch (virtualKey) {
    case ZE_VK_LSHIFT:
    case ZE_VK_RSHIFT: return ZE_VK_SHIFT;
    case ZE_VK_LCONTROL:
    case ZE_VK_RCONTROL: return ZE_VK_CONTROL;
    case ZE_VK_LMENU:
    case ZE_VK_RMENU: return ZE_VK_MENU;
    default: return 0;
    }
}

// Puts x in the low 16 bits and y in the next 16, as the mouse, move and size messages carry them.
// Masking before the shift keeps a negative x out of y's half: (-1, 5) gives 0x0005FFFF.
std::intptr_t packPoint(int x, int y) {
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(x) & 0xFFFFu) |
                                      ((static_cast<std::uint32_t>(y) & 0xFFFFu) << 16));
}

// ---------------------------------------------------------------------------
// X errors on our own connections (a window that another client destroyed) are
// counted instead of ending the process; other connections keep their handler.

struct WatchedDisplay {
    // One X connection whose errors are counted. The count only grows, so callers compare two
    // readings of it.
    Display* display;
    unsigned long errors;
};

// Guards the list and the one-time installation of the handler. It is not recursive, so it must
// not be held while calling something that may reach xErrorCount.
std::mutex g_errorLock;
std::vector<WatchedDisplay> g_watchedDisplays;
int (*g_previousErrorHandler)(Display*, XErrorEvent*) = nullptr;
bool g_errorHandlerInstalled = false;

// Xlib calls this for errors on every connection of the process, since the handler is global. The
// list is searched under the lock, which is released before logging or calling the previous
// handler. It must send no X requests, as Xlib forbids them inside an error handler; XGetErrorText
// only looks up text.
int onXError(Display* display, XErrorEvent* error) {
    bool watched = false;
    {
        std::lock_guard<std::mutex> guard(g_errorLock);
        for (WatchedDisplay& each : g_watchedDisplays) {
            if (each.display != display) continue;
            ++each.errors;
            watched = true;
        }
    }
    if (watched) {
        if (isLogEnabled(ZE_LOG_DEBUG)) {
            char text[128] = {};
            XGetErrorText(display, error->error_code, text, sizeof text);
            ZE_LOG_DEBUG("X error on window 0x%lx: %s (request %d)", error->resourceid, text,
                         static_cast<int>(error->request_code));
        }
        return 0;
    }
    return g_previousErrorHandler ? g_previousErrorHandler(display, error) : 0;
}

// ---------------------------------------------------------------------------

struct WindowRecord {
    // Never null in the registry: create and setWindowProc put defaultWindowProc in place of null,
    // which lets deliver call it without a test.
    zeWindowProc procedure = nullptr;
    zeWindowHandle parent = 0;
    std::string className;
    // Sorts the results of descendants(), because the map itself is ordered by handle.
    unsigned long order = 0;  // creation order
    bool doubleClicks = true;
    // Set before ZE_WM_DESTROY goes out, so that a procedure that destroys its window again while
    // handling it does not start a second round.
    bool destroying = false;
    // The geometry last reported with ZE_WM_MOVE and ZE_WM_SIZE: screen
    // position of a top-level window, position in the parent of a child.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct PostedMessage {
    zeWindowHandle window;
    unsigned int message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// The last press that may still become a double click; window 0 means there is none.
struct LastClick {
    zeWindowHandle window = 0;
    unsigned int button = 0;
    Time time = 0;
    int x = 0;
    int y = 0;
};

// m_lock covers the registry and the posted queue and is released before any window procedure
// runs, because procedures call back into these methods. The key, focus and click state is used by
// the event handlers without that lock, so the pump and the calls that read or change this state
// must stay on one thread.
class WindowSystem {
public:
    static WindowSystem& get() {
        // Never destroyed: the X connection lives until the process ends, so that
        // no window vanishes under a render window that is torn down later.
        static WindowSystem* instance = new WindowSystem;
        return *instance;
    }

    zeWindowHandle create(const zesWindowDescription& description);
    void destroy(zeWindowHandle window);
    void pump();
    void setCursorVisible(bool visible);
    // Each byte has bit 7 set while the key is down; bit 0 is the toggle of a lock key. The
    // caller's array must hold all 256 bytes.
    void keyboardState(unsigned char state[256]) const { std::memcpy(state, m_keys, sizeof m_keys); }

    Display* display() const { return m_display; }
    Atom frameExtentsAtom() const { return m_netFrameExtents; }
    bool lookup(zeWindowHandle window, WindowRecord& record) const;
    zeWindowProc exchangeProcedure(zeWindowHandle window, zeWindowProc procedure);
    bool post(const PostedMessage& message, bool once);
    std::intptr_t deliver(zeWindowHandle window, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam);
    void descendants(zeWindowHandle window, std::vector<zeWindowHandle>& out) const;
    void setCaption(zeWindowHandle window, const std::string& caption);
    void setPositionHints(zeWindowHandle window, int x, int y, int width, int height);

private:
    WindowSystem() {
        std::memset(m_keys, 0, sizeof m_keys);
        std::memset(m_pressedKeys, 0, sizeof m_pressedKeys);
    }

    bool open();
    void readModifierMapping();
    void dispatch(XEvent& event);
    void onConfigure(const XConfigureEvent& event);
    void onFocus(const XFocusChangeEvent& event);
    void onKey(const XKeyEvent& event);
    void onButton(const XButtonEvent& event);
    void onMotion(XMotionEvent event);
    void forget(const std::vector<zeWindowHandle>& windows);
    unsigned int virtualKey(const XKeyEvent& event) const;
    void syncModifiers(unsigned int state, unsigned int skipped = 0);
    void setKey(unsigned int virtualKey, bool down);
    void setToggled(unsigned int lockKey, bool on);
    std::uintptr_t mouseKeys(unsigned int state) const;

    mutable std::mutex m_lock;  // the registry and the posted queue
    std::map<zeWindowHandle, WindowRecord> m_windows;
    std::deque<PostedMessage> m_posted;
    unsigned long m_nextOrder = 1;

    Display* m_display = nullptr;
    Atom m_wmProtocols = 0;
    Atom m_wmDeleteWindow = 0;
    Atom m_netWmName = 0;
    Atom m_utf8String = 0;
    Atom m_netFrameExtents = 0;
    Cursor m_invisibleCursor = 0;
    bool m_cursorHidden = false;
    bool m_active = false;

    // The usual assignments, used until readModifierMapping has read the real ones.
    unsigned int m_altMask = Mod1Mask;
    unsigned int m_numLockMask = Mod2Mask;
    unsigned char m_keys[256];
    unsigned char m_pressedKeys[256];  // by X key code: the virtual key sent at its press
    LastClick m_lastClick;
};

// Opens the connection once; later calls return at once. A failure leaves m_display null, so the
// next create tries again.
bool WindowSystem::open() {
    if (m_display) return true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        ZE_LOG_AND_TELL(ZE_LOG_ERROR, "No display could be opened: DISPLAY is not set. %s",
                        withoutScreenHint().c_str());
        return false;
    }
    // Has to run before XOpenDisplay, or the connection is made without the locks that calls from
    // several threads need.
    XInitThreads();  // postMessage may come from any thread
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        ZE_LOG_AND_TELL(ZE_LOG_ERROR, "No display could be opened: the display \"%s\" (DISPLAY) does not answer. %s",
                        name, withoutScreenHint().c_str());
        return false;
    }
    // Watched before the first request, so that an error on this connection is counted from the
    // start and does not end the process.
    watchXErrors(display);
    m_display = display;
    m_wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    m_wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    m_netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    m_utf8String = XInternAtom(display, "UTF8_STRING", False);
    m_netFrameExtents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    // Auto-repeat as key presses without releases between them, as Windows reports it.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    // The single pixel is 0 both as picture and as mask, so the cursor draws nothing. The server
    // keeps what it needs of the pixmap, which can be freed once the cursor exists.
    static const char kEmpty[1] = {0};
    Pixmap empty = XCreateBitmapFromData(display, DefaultRootWindow(display), kEmpty, 1, 1);
    XColor black = {};
    m_invisibleCursor = XCreatePixmapCursor(display, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display, empty);
    readModifierMapping();
    return true;
}

// The modifier bits that Alt and Num Lock set in this keyboard mapping.
void WindowSystem::readModifierMapping() {
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map) return;
    const KeyCode numLock = XKeysymToKeycode(m_display, XK_Num_Lock);
    const KeyCode alts[] = {XKeysymToKeycode(m_display, XK_Alt_L), XKeysymToKeycode(m_display, XK_Alt_R),
                            XKeysymToKeycode(m_display, XK_Meta_L)};
    unsigned int altMask = 0;
    unsigned int numLockMask = 0;
    // The map is eight rows of max_keypermod key codes, one row per modifier bit. With four per
    // row, entries 12 to 15 belong to modifier 3, whose bit 1 << 3 is Mod1Mask.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
            // 0 marks an unused slot. Skipping it also keeps a missing Num Lock key, whose code is
            // 0 as well, from matching.
            if (code == 0) continue;
            if (code == numLock) numLockMask |= 1u << modifier;
            for (KeyCode alt : alts) {
                if (alt != 0 && code == alt) altMask |= 1u << modifier;
            }
        }
    }
    XFreeModifiermap(map);
    // A mapping that names no such key falls back to the usual bit, so the masks are never 0.
    m_altMask = altMask ? altMask : Mod1Mask;
    m_numLockMask = numLockMask ? numLockMask : Mod2Mask;
}

// Copies the record out, so that callers can use it after the lock is gone. The copy does not
// follow later changes and must be looked up again after a procedure has run.
bool WindowSystem::lookup(zeWindowHandle window, WindowRecord& record) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_windows.find(window);
    if (found == m_windows.end()) return false;
    record = found->second;
    return true;
}

// Swaps under one lock, so no delivery sees a half-made change. A null result means an unknown
// window.
zeWindowProc WindowSystem::exchangeProcedure(zeWindowHandle window, zeWindowProc procedure) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_windows.find(window);
    if (found == m_windows.end()) return nullptr;
    zeWindowProc previous = found->second.procedure;
    found->second.procedure = procedure;
    return previous;
}

// Queues the message for the next pump and does not wake anything. With once set, a message of the
// same kind already waiting for the window is enough: nothing is added and the answer is still
// true. False means only that the window is not registered.
bool WindowSystem::post(const PostedMessage& message, bool once) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_windows.count(message.window) == 0) return false;
    if (once) {
        for (const PostedMessage& queued : m_posted) {
            if (queued.window == message.window && queued.message == message.message) return true;
        }
    }
    m_posted.push_back(message);
    return true;
}

std::intptr_t WindowSystem::deliver(zeWindowHandle window, unsigned int message, std::uintptr_t wParam,
                                    std::intptr_t lParam) {
    // Working on a copy means the lock is free during the call, so the procedure may create,
    // destroy or post. A window that has gone in the meantime gives 0.
    WindowRecord record;
    if (!lookup(window, record)) return 0;
    return record.procedure(window, message, wParam, lParam);
}

// Walks up the parent chain of every registered window and keeps those that reach the given one,
// so grandchildren are found too. The walk ends at a parent that is not in the registry. The
// results are appended to out in creation order: if A holds B and B then gets C, descendants of A
// are B, C.
void WindowSystem::descendants(zeWindowHandle window, std::vector<zeWindowHandle>& out) const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::pair<unsigned long, zeWindowHandle>> found;
    for (const auto& entry : m_windows) {
        for (zeWindowHandle parent = entry.second.parent; parent != 0;) {
            if (parent == window) {
                found.emplace_back(entry.second.order, entry.first);
                break;
            }
            auto up = m_windows.find(parent);
            parent = up == m_windows.end() ? 0 : up->second.parent;
        }
    }
    std::sort(found.begin(), found.end());
    for (const auto& entry : found) out.push_back(entry.second);
}

zeWindowHandle WindowSystem::create(const zesWindowDescription& description) {
    if (!open()) return 0;
    if (description.width <= 0 || description.height <= 0) {
        ZE_LOG_ERROR("Cannot create a window of %dx%d pixels.", description.width, description.height);
        return 0;
    }
    Window parent = description.parent ? description.parent : DefaultRootWindow(m_display);
    const int screen = DefaultScreen(m_display);
    XColor colour = {};
    // Xlib wants 16 bits per channel; multiplying by 257 repeats the byte, so 0x80 becomes 0x8080
    // and 0xFF becomes 0xFFFF.
    colour.red = static_cast<unsigned short>(((description.background >> 16) & 0xFF) * 257);
    colour.green = static_cast<unsigned short>(((description.background >> 8) & 0xFF) * 257);
    colour.blue = static_cast<unsigned short>((description.background & 0xFF) * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    // When the colormap has no room for the colour the window still gets made, with a black
    // background.
    if (!XAllocColor(m_display, DefaultColormap(m_display, screen), &colour)) {
        colour.pixel = BlackPixel(m_display, screen);
    }

    XSetWindowAttributes attributes = {};
    attributes.background_pixel = colour.pixel;
    attributes.event_mask = StructureNotifyMask | ExposureMask | FocusChangeMask | KeyPressMask | KeyReleaseMask |
                            ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    attributes.cursor = m_cursorHidden ? m_invisibleCursor : None;
    XSync(m_display, False);  // earlier requests' errors are not this window's
    // XCreateWindow only queues a request and returns an id at once, so a refusal, such as a
    // parent that no longer exists, shows up later as a counted error. Reading the count between
    // two XSync calls ties a change of it to this request.
    const unsigned long errorsBefore = xErrorCount(m_display);
    Window window = XCreateWindow(m_display, parent, description.x, description.y,
                                  static_cast<unsigned int>(description.width),
                                  static_cast<unsigned int>(description.height), 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWBackPixel | CWEventMask | CWCursor, &attributes);
    XSync(m_display, False);
    if (window == 0 || xErrorCount(m_display) != errorsBefore) {
        ZE_LOG_ERROR("Cannot create the window \"%s\" (parent 0x%lx).", description.caption.c_str(),
                     description.parent);
        if (window != 0) XDestroyWindow(m_display, window);  // a failed id only adds a counted error
        return 0;
    }

    // XClassHint takes writable, zero-terminated text, so the name is copied into a buffer of its
    // own.
    std::vector<char> className(description.className.begin(), description.className.end());
    className.push_back('\0');
    XClassHint classHint;
    classHint.res_name = className.data();
    classHint.res_class = className.data();
    XSetClassHint(m_display, window, &classHint);
    // The window manager deals only with top-level windows, so children get neither these hints
    // nor the close protocol.
    if (!description.parent) {
        XWMHints hints = {};
        hints.flags = InputHint | StateHint;
        hints.input = True;
        hints.initial_state = NormalState;
        XSetWMHints(m_display, window, &hints);
        // With this protocol a click on the close button arrives as a ClientMessage, which
        // dispatch turns into ZE_WM_CLOSE. Without it the window manager may simply cut the X
        // connection.
        XSetWMProtocols(m_display, window, &m_wmDeleteWindow, 1);
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The handlers ignore windows without a record, so it must exist before the next pump.
        // Storing the requested geometry means that a first ConfigureNotify repeating it reports
        // neither a move nor a size.
        WindowRecord& record = m_windows[window];
        record.procedure = description.procedure ? description.procedure : defaultWindowProc;
        record.parent = description.parent;
        record.className = description.className;
        record.order = m_nextOrder++;
        record.doubleClicks = description.doubleClicks;
        record.x = description.x;
        record.y = description.y;
        record.width = description.width;
        record.height = description.height;
    }
    setCaption(window, description.caption);
    if (!description.parent) setPositionHints(window, description.x, description.y, description.width,
                                              description.height);
    XFlush(m_display);
    return window;
}

// Sets the name twice: WM_NAME in the older text encoding and _NET_WM_NAME as plain UTF-8, which
// window managers that know it prefer. Both need an open display.
void WindowSystem::setCaption(zeWindowHandle window, const std::string& caption) {
    std::vector<char> text(caption.begin(), caption.end());
    text.push_back('\0');
    char* list[] = {text.data()};
    XTextProperty property = {};
    // A positive result counts characters that could not be converted and still yields a property;
    // only negative values are failures.
    if (Xutf8TextListToTextProperty(m_display, list, 1, XStdICCTextStyle, &property) >= Success) {
        XSetWMName(m_display, window, &property);
        XFree(property.value);
    }
    XChangeProperty(m_display, window, m_netWmName, m_utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()), static_cast<int>(caption.size()));
}

// Asks the window manager to keep the client area where it was put.
void WindowSystem::setPositionHints(zeWindowHandle window, int x, int y, int width, int height) {
    XSizeHints hints = {};
    hints.flags = USPosition | PPosition | USSize | PSize | PWinGravity;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    // Static gravity makes x and y mean the corner of the client area; with another gravity the
    // frame's borders would shift it.
    hints.win_gravity = StaticGravity;
    XSetWMNormalHints(m_display, window, &hints);
}

// Tells the window first and then its descendants, in creation order, while their X windows and
// records still exist, so a procedure can still query its window. XDestroyWindow then takes the
// whole subtree with it, and the records go last. An unknown window, or one already being
// destroyed, is ignored.
void WindowSystem::destroy(zeWindowHandle window) {
    std::vector<zeWindowHandle> windows;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_windows.find(window);
        if (found == m_windows.end() || found->second.destroying) return;
        found->second.destroying = true;
    }
    windows.push_back(window);
    descendants(window, windows);
    for (zeWindowHandle each : windows) deliver(each, ZE_WM_DESTROY, 0, 0);
    XDestroyWindow(m_display, window);
    XFlush(m_display);
    forget(windows);
}

// Removes the records and then whatever refers to them. Messages still queued for these windows
// are dropped, and the last click is cleared so that a later window with the same handle cannot
// complete its double click.
void WindowSystem::forget(const std::vector<zeWindowHandle>& windows) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (zeWindowHandle each : windows) m_windows.erase(each);
    m_posted.erase(std::remove_if(m_posted.begin(), m_posted.end(),
                                  [this](const PostedMessage& message) {
                                      return m_windows.count(message.window) == 0;
                                  }),
                   m_posted.end());
    if (m_lastClick.window != 0 && m_windows.count(m_lastClick.window) == 0) m_lastClick = LastClick();
}

void WindowSystem::pump() {
    if (m_display) {
        // XPending also sends out buffered requests, and testing it first keeps XNextEvent from
        // blocking. Events that arrive while others are handled are taken in the same call.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            dispatch(event);
        }
    }
    // The messages posted until now; those posted while they run wait for the next pump.
    std::deque<PostedMessage> posted;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Swapping empties the queue in one step, so procedures can post while this batch is
        // delivered without the loop growing.
        posted.swap(m_posted);
    }
    for (const PostedMessage& message : posted) {
        // A window destroyed by an earlier message of the batch is no longer registered, and
        // deliver skips it.
        deliver(message.window, message.message, message.wParam, message.lParam);
    }
}

void WindowSystem::dispatch(XEvent& event) {
    switch (event.type) {
    case ClientMessage:
        if (event.xclient.message_type == m_wmProtocols && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == m_wmDeleteWindow) {
            // Only a request: the window goes when its procedure destroys it, as defaultWindowProc
            // does.
            deliver(event.xclient.window, ZE_WM_CLOSE, 0, 0);
        }
        break;
    case ConfigureNotify: onConfigure(event.xconfigure); break;
    case Expose:
        // count tells how many Expose events of the same series still follow, so one erase is
        // delivered per series, at its last event.
        if (event.xexpose.count == 0) deliver(event.xexpose.window, ZE_WM_ERASEBKGND, 0, 0);
        break;
    case FocusIn:
    case FocusOut: onFocus(event.xfocus); break;
    case KeyPress:
    case KeyRelease: onKey(event.xkey); break;
    case ButtonPress:
    case ButtonRelease: onButton(event.xbutton); break;
    case MotionNotify: onMotion(event.xmotion); break;
    case DestroyNotify: {
        // Destroyed by someone else (its foreign parent went away).
        WindowRecord record;
        // After our own destroy() the record is already gone when this event arrives, so
        // ZE_WM_DESTROY is not sent a second time.
        if (event.xdestroywindow.window == event.xdestroywindow.event &&
            lookup(event.xdestroywindow.window, record) && !record.destroying) {
            std::vector<zeWindowHandle> windows{event.xdestroywindow.window};
            descendants(event.xdestroywindow.window, windows);
            for (zeWindowHandle each : windows) deliver(each, ZE_WM_DESTROY, 0, 0);
            forget(windows);
        }
        break;
    }
    case MappingNotify:
        // Xlib caches the key tables; they must be refreshed before the Alt and Num Lock bits are
        // worked out again.
        XRefreshKeyboardMapping(&event.xmapping);
        readModifierMapping();
        break;
    default: break;
    }
}

// Compares the new geometry with the record and reports only what changed. A child keeps the
// event's position, which is relative to its parent; a top-level window gets its screen position.
void WindowSystem::onConfigure(const XConfigureEvent& event) {
    WindowRecord record;
    if (event.window != event.event || !lookup(event.window, record)) return;
    int x = event.x;
    int y = event.y;
    if (record.parent == 0) {
        // Under a window manager the event may be relative to the frame: ask for the screen position.
        Window child = 0;
        XTranslateCoordinates(m_display, event.window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    }
    const bool moved = x != record.x || y != record.y;
    const bool resized = event.width != record.width || event.height != record.height;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The record was a copy, so the entry is looked up again to store the geometry. Storing
        // comes before delivering, so a procedure that calls placeWindow from its size or move
        // message works from the new position.
        auto found = m_windows.find(event.window);
        if (found == m_windows.end()) return;
        found->second.x = x;
        found->second.y = y;
        found->second.width = event.width;
        found->second.height = event.height;
    }
    // The size goes out before the move when both changed. A window of 640 by 480 packs to
    // 0x01E00280.
    if (resized) deliver(event.window, ZE_WM_SIZE, 0, packPoint(event.width, event.height));
    if (moved) deliver(event.window, ZE_WM_MOVE, 0, packPoint(x, y));
}

void WindowSystem::onFocus(const XFocusChangeEvent& event) {
    // Focus moving between our window and a window inside it, and the
    // window manager's grabs, do not change whether the program is active.
    if (event.detail == NotifyInferior || event.mode == NotifyGrab || event.mode == NotifyUngrab) return;
    const bool active = event.type == FocusIn;
    // One flag serves the whole program, so repeated focus events of the same kind send only one
    // ZE_WM_ACTIVATEAPP.
    if (active == m_active) return;
    m_active = active;
    deliver(event.window, ZE_WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

// Finds the virtual key from the unshifted symbol, so Shift does not change which key is reported.
// Letters follow the layout, while digits and punctuation go by position. The keypad's 7 key has
// Home as its plain symbol and 7 as its shifted one: with Num Lock on it gives ZE_VK_NUMPAD0 + 7,
// otherwise ZE_VK_HOME.
unsigned int WindowSystem::virtualKey(const XKeyEvent& event) const {
    XKeyEvent copy = event;
    KeySym symbol = XLookupKeysym(&copy, 0);
    // Under Num Lock (and without Shift) the numeric pad gives its digits.
    KeySym shifted = XLookupKeysym(&copy, 1);
    if ((event.state & m_numLockMask) && !(event.state & ShiftMask) &&
        ((shifted >= XK_KP_0 && shifted <= XK_KP_9) || shifted == XK_KP_Decimal)) {
        symbol = shifted;
    }
    unsigned int key = symbolToVirtualKey(symbol);
    const bool letterOrPad = (key >= ZE_VK_A && key <= ZE_VK_A + 25) || (key >= ZE_VK_NUMPAD0 && key <= ZE_VK_DIVIDE);
    // Letters and keypad keys keep what their symbol says. For the rest a position in kCodeKeys
    // wins over the symbol, and a key that is not in that table, such as Escape, keeps the
    // symbol's virtual key.
    if (!letterOrPad) {
        const unsigned int code = event.keycode >= 8 ? event.keycode - 8 : 0;
        for (const CodeKey& position : kCodeKeys) {
            if (position.evdevCode == code) return position.virtualKey;
        }
    }
    return key;
}

// Changes bit 7 only; the toggle in bit 0 stays as it was.
void WindowSystem::setKey(unsigned int key, bool down) {
    if (down) {
        m_keys[key] |= 0x80;
    } else {
        m_keys[key] &= static_cast<unsigned char>(~0x80);
    }
}

// Corrects the modifier keys from the state that X reports with an event (a
// key may have been released while another window had the focus). The
// modifier that a key event is about (skipped) follows the event itself.
void WindowSystem::syncModifiers(unsigned int state, unsigned int skipped) {
    struct Modifier {
        unsigned int mask;
        unsigned int generic;
        unsigned int left;
        unsigned int right;
    };
    const Modifier modifiers[] = {{ShiftMask, ZE_VK_SHIFT, ZE_VK_LSHIFT, ZE_VK_RSHIFT},
                                  {ControlMask, ZE_VK_CONTROL, ZE_VK_LCONTROL, ZE_VK_RCONTROL},
                                  {m_altMask, ZE_VK_MENU, ZE_VK_LMENU, ZE_VK_RMENU}};
    for (const Modifier& modifier : modifiers) {
        // The state in an X event is the one before that event, so for the modifier being pressed
        // or released it is out of date. onKey sets that key itself.
        if (modifier.generic == skipped) continue;
        // X does not tell left from right. A clear bit releases both sides; a set bit with neither
        // side recorded counts as the left one, and a side already recorded is kept.
        if (!(state & modifier.mask)) {
            setKey(modifier.left, false);
            setKey(modifier.right, false);
        } else if (!((m_keys[modifier.left] | m_keys[modifier.right]) & 0x80)) {
            setKey(modifier.left, true);
        }
        setKey(modifier.generic, ((m_keys[modifier.left] | m_keys[modifier.right]) & 0x80) != 0);
    }
    // The toggles follow X at each key, button and motion event, which corrects changes made while
    // another program had the focus.
    setToggled(ZE_VK_CAPITAL, (state & LockMask) != 0);
    setToggled(ZE_VK_NUMLOCK, (state & m_numLockMask) != 0);
}

// Bit 0 of a lock key; the digits of the numeric pad follow Num Lock.
void WindowSystem::setToggled(unsigned int lockKey, bool on) {
    auto set = [this, on](unsigned int key) {
        // Bit 7 is kept, so a lock key that is still held stays down while its toggle changes.
        m_keys[key] = static_cast<unsigned char>((m_keys[key] & 0x80) | (on ? 1 : 0));
    };
    set(lockKey);
    if (lockKey == ZE_VK_NUMLOCK) {
        for (unsigned int key = ZE_VK_NUMPAD0; key <= ZE_VK_NUMPAD0 + 9; ++key) set(key);
    }
}

// Works in a fixed order: name the key, bring the modifiers up to date, read the state before the
// event, then change it and send the message. A key without a virtual key still updates the
// modifiers but sends nothing.
void WindowSystem::onKey(const XKeyEvent& event) {
    WindowRecord record;
    if (!lookup(event.window, record)) return;
    const bool press = event.type == KeyPress;
    // A key's release names the virtual key of its press, even when Num Lock or
    // the mapping changed in between.
    unsigned int key = virtualKey(event);
    // If the keypad's 7 was pressed under Num Lock and Num Lock then goes off, the release still
    // clears ZE_VK_NUMPAD0 + 7 and not Home, so no key stays stuck down. With no recorded press,
    // the release uses the key just computed.
    unsigned char& pressedKey = m_pressedKeys[event.keycode & 0xFF];
    if (press) {
        pressedKey = static_cast<unsigned char>(key);
    } else if (pressedKey != 0) {
        key = pressedKey;
        pressedKey = 0;
    }
    const unsigned int generic = genericKey(key);
    syncModifiers(event.state, generic);
    const unsigned int code = event.keycode >= 8 ? event.keycode - 8 : 0;
    unsigned int scanCode = code & 0xFF;
    bool extended = false;
    for (const ExtendedKey& entry : kExtendedKeys) {
        if (entry.evdevCode == code) {
            scanCode = entry.scanCode;
            extended = true;
            break;
        }
    }
    if (key == 0) return;

    // Read before setKey below: detectable auto-repeat sends further presses without a release,
    // and only the old state tells a repeat from a first press.
    const bool wasDown = (m_keys[key] & 0x80) != 0;
    // Uses the state before the change plus the key now being pressed, so both the press and the
    // release of Alt itself count as Alt being down.
    const bool alt = (m_keys[ZE_VK_MENU] & 0x80) != 0 || (press && generic == ZE_VK_MENU);
    const bool control = (m_keys[ZE_VK_CONTROL] & 0x80) != 0 || (press && generic == ZE_VK_CONTROL);
    setKey(key, press);
    // The left and right keys of a modifier are neighbours (0xA0 and 0xA1...).
    if (generic) setKey(generic, ((m_keys[key] | m_keys[key ^ 1]) & 0x80) != 0);
    // X reports the new lock state only with later events, so the toggle is flipped here at the
    // press; the next event's state then confirms or corrects it.
    if (press && (key == ZE_VK_CAPITAL || key == ZE_VK_NUMLOCK)) setToggled(key, !(m_keys[key] & 0x01));

    // Alt without Control makes the system-key messages, as does F10.
    const bool system = (alt && !control) || key == ZE_VK_F10;
    // Laid out as Windows does: repeat count 1 in the low word, scan code in bits 16 to 23, then
    // the extended flag in bit 24 and Alt in bit 29. Bit 30 says the key was down before and bit
    // 31 marks a release. A first press of Up gives 0x01480001, a repeat 0x41480001 and the
    // release 0xC1480001.
    std::uint32_t lParam = 1u | (scanCode << 16) | (extended ? 1u << 24 : 0u) | (alt ? 1u << 29 : 0u);
    if (!press) {
        lParam |= (1u << 30) | (1u << 31);
    } else if (wasDown) {
        lParam |= 1u << 30;
    }
    const unsigned int message =
        press ? (system ? ZE_WM_SYSKEYDOWN : ZE_WM_KEYDOWN) : (system ? ZE_WM_SYSKEYUP : ZE_WM_KEYUP);
    // The message carries the generic Shift, Control or Alt; which side it was can be read from
    // the key table.
    deliver(event.window, message, generic ? generic : key, static_cast<std::intptr_t>(lParam));
}

// X numbers the middle button 2 and the right one 3, so the two are not in the order left, right,
// middle.
std::uintptr_t WindowSystem::mouseKeys(unsigned int state) const {
    std::uintptr_t keys = 0;
    if (state & Button1Mask) keys |= ZE_MK_LBUTTON;
    if (state & Button2Mask) keys |= ZE_MK_MBUTTON;
    if (state & Button3Mask) keys |= ZE_MK_RBUTTON;
    if (state & ShiftMask) keys |= ZE_MK_SHIFT;
    if (state & ControlMask) keys |= ZE_MK_CONTROL;
    return keys;
}

void WindowSystem::onButton(const XButtonEvent& event) {
    WindowRecord record;
    if (!lookup(event.window, record)) return;
    // Lets the key table show the right modifiers for a click even when their key events went to
    // another window.
    syncModifiers(event.state);
    const bool press = event.type == ButtonPress;
    // X reports a wheel notch as a press and release of button 4 or 5, so the release is dropped.
    // Turning back gives -120, stored as 0xFF88 in the high word. The position is the one on the
    // screen, whereas the other mouse messages use the window's own coordinates.
    if (event.button == Button4 || event.button == Button5) {
        if (!press) return;
        const int delta = event.button == Button4 ? 120 : -120;
        const std::uintptr_t wParam = (static_cast<std::uintptr_t>(static_cast<std::uint16_t>(delta)) << 16) |
                                      mouseKeys(event.state);
        deliver(event.window, ZE_WM_MOUSEWHEEL, wParam, packPoint(event.x_root, event.y_root));
        return;
    }
    unsigned int down = 0;
    unsigned int buttonMask = 0;
    switch (event.button) {
    case Button1: down = ZE_WM_LBUTTONDOWN; buttonMask = Button1Mask; break;
    case Button2: down = ZE_WM_MBUTTONDOWN; buttonMask = Button2Mask; break;
    case Button3: down = ZE_WM_RBUTTONDOWN; buttonMask = Button3Mask; break;
    default: return;
    }
    // X gives the button state before the event. A lone left press arrives with no button bit, so
    // its own bit is added here, and a release removes it.
    const unsigned int stateAfter = press ? event.state | buttonMask : event.state & ~buttonMask;
    // Relies on the message numbers of each button being consecutive: down, up, double click.
    unsigned int message = press ? down : down + 1;
    if (press) {
        // A second click close in time and place is a double click; a third starts again.
        const bool twice = record.doubleClicks && m_lastClick.window == event.window &&
                           m_lastClick.button == event.button && event.time - m_lastClick.time <= 500 &&
                           std::abs(event.x - m_lastClick.x) <= 2 && std::abs(event.y - m_lastClick.y) <= 2;
        // Presses at 1000, 1300 and 1500 ms in one spot give down, double click, down, because
        // clearing the last click leaves the third nothing to pair with.
        if (twice) {
            message = down + 2;
            m_lastClick = LastClick();
        } else {
            m_lastClick = {event.window, event.button, event.time, event.x, event.y};
        }
    }
    deliver(event.window, message, mouseKeys(stateAfter), packPoint(event.x, event.y));
}

// Takes the event by value because newer motions of the same window overwrite it.
void WindowSystem::onMotion(XMotionEvent event) {
    // Only the newest position of a run of motions counts.
    XEvent next;
    while (XCheckTypedWindowEvent(m_display, event.window, MotionNotify, &next)) event = next.xmotion;
    WindowRecord record;
    if (!lookup(event.window, record)) return;
    syncModifiers(event.state);
    deliver(event.window, ZE_WM_MOUSEMOVE, mouseKeys(event.state), packPoint(event.x, event.y));
}

void WindowSystem::setCursorVisible(bool visible) {
    // Stored even without a display, because create reads it to choose the cursor of a new window.
    m_cursorHidden = !visible;
    if (!m_display) return;
    std::vector<zeWindowHandle> windows;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Copies the handles so that the X calls below run without the lock.
        for (const auto& entry : m_windows) windows.push_back(entry.first);
    }
    for (zeWindowHandle window : windows) {
        if (visible) {
            XUndefineCursor(m_display, window);
        } else {
            XDefineCursor(m_display, window, m_invisibleCursor);
        }
    }
    XFlush(m_display);
}

}  // namespace

zeWindowHandle createWindow(const zesWindowDescription& description) {
    return WindowSystem::get().create(description);
}

void destroyWindow(zeWindowHandle window) {
    WindowSystem::get().destroy(window);
}

// Knows only windows made by createWindow and not yet destroyed; a window of another program gives
// false.
bool isWindow(zeWindowHandle window) {
    WindowRecord record;
    return WindowSystem::get().lookup(window, record);
}

zeWindowHandle getParentWindow(zeWindowHandle window) {
    WindowRecord record;
    // 0 stands both for a top-level window and for an unknown one.
    return WindowSystem::get().lookup(window, record) ? record.parent : 0;
}

// Returns the procedure that was set before, so the new one can pass messages on to it with
// callWindowProc. Null restores the default handling.
zeWindowProc setWindowProc(zeWindowHandle window, zeWindowProc procedure) {
    return WindowSystem::get().exchangeProcedure(window, procedure ? procedure : defaultWindowProc);
}

zeWindowProc getWindowProc(zeWindowHandle window) {
    WindowRecord record;
    return WindowSystem::get().lookup(window, record) ? record.procedure : nullptr;
}

// Calls the procedure directly, without asking whether the window is registered.
std::intptr_t callWindowProc(zeWindowProc procedure, zeWindowHandle window, unsigned int message,
                             std::uintptr_t wParam, std::intptr_t lParam) {
    return (procedure ? procedure : defaultWindowProc)(window, message, wParam, lParam);
}

// Closing is the only message with a default action; a procedure that wants to keep its window
// must not pass ZE_WM_CLOSE on to here.
std::intptr_t defaultWindowProc(zeWindowHandle window, unsigned int message, std::uintptr_t, std::intptr_t) {
    if (message == ZE_WM_CLOSE) destroyWindow(window);
    return 0;
}

bool postMessage(zeWindowHandle window, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam) {
    return WindowSystem::get().post({window, message, wParam, lParam}, false);
}

// Runs the procedure on the calling thread and returns its answer, ahead of everything that is
// queued. An unknown window gives 0.
std::intptr_t sendMessage(zeWindowHandle window, unsigned int message, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    return WindowSystem::get().deliver(window, message, wParam, lParam);
}

void pumpMessages() {
    WindowSystem::get().pump();
}

bool showWindow(zeWindowHandle window) {
    WindowSystem& system = WindowSystem::get();
    WindowRecord record;
    // A registered window exists only after the display opened, so this lookup also guarantees
    // that display() is not null. The functions below rely on the same test.
    if (!system.lookup(window, record)) return false;
    XMapRaised(system.display(), window);
    XFlush(system.display());
    return true;
}

bool setWindowCaption(zeWindowHandle window, const std::string& caption) {
    WindowSystem& system = WindowSystem::get();
    WindowRecord record;
    if (!system.lookup(window, record)) return false;
    system.setCaption(window, caption);
    XFlush(system.display());
    return true;
}

bool setWindowIcon(zeWindowHandle window, int width, int height, const std::vector<std::uint32_t>& argb) {
    // Both factors are widened before multiplying, so large sizes do not overflow int.
    if (width <= 0 || height <= 0 || argb.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    WindowSystem& system = WindowSystem::get();
    WindowRecord record;
    if (!system.lookup(window, record)) return false;
    // Format 32 properties are arrays of long: width, height, then the pixels.
    std::vector<long> values;
    // A 2 by 2 icon makes six values: 2, 2 and four pixels.
    values.reserve(argb.size() + 2);
    values.push_back(width);
    values.push_back(height);
    for (std::uint32_t pixel : argb) values.push_back(static_cast<long>(pixel));
    Display* display = system.display();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XFlush(display);
    return true;
}

// Asks the X server and not the record, so it sees moves whose events have not been pumped yet.
// Each call waits for the server's answer.
bool getClientRect(zeWindowHandle window, int& x, int& y, int& width, int& height) {
    WindowSystem& system = WindowSystem::get();
    WindowRecord record;
    if (!system.lookup(window, record)) return false;
    Window root = 0;
    Window child = 0;
    int relativeX = 0;
    int relativeY = 0;
    unsigned int w = 0;
    unsigned int h = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (!XGetGeometry(system.display(), window, &root, &relativeX, &relativeY, &w, &h, &border, &depth)) return false;
    // XGetGeometry's position is relative to the parent, which may be a window manager's frame, so
    // the window's corner is translated to the root window.
    if (!XTranslateCoordinates(system.display(), window, root, 0, 0, &x, &y, &child)) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Widens the client area by the frame that the window manager announces. Where there is no such
// property, as for a child, the client area itself is the answer. A client area of 640 by 480 at
// 100, 100 with borders of 2, 2, 30 and 2 gives 644 by 512 at 98, 70.
bool getWindowRect(zeWindowHandle window, int& x, int& y, int& width, int& height) {
    if (!getClientRect(window, x, y, width, height)) return false;
    WindowSystem& system = WindowSystem::get();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(system.display(), window, system.frameExtentsAtom(), 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &remaining, &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && count == 4) {
            // left, right, top, bottom (32-bit items arrive as longs)
            const long* extents = reinterpret_cast<const long*>(data);
            x -= static_cast<int>(extents[0]);
            y -= static_cast<int>(extents[2]);
            width += static_cast<int>(extents[0] + extents[1]);
            height += static_cast<int>(extents[2] + extents[3]);
        }
        // Xlib allocated the data, so it is freed even when its type or count did not fit.
        XFree(data);
    }
    return true;
}

// Only sends the request. The record changes when the ConfigureNotify arrives in a later pump,
// which is also when ZE_WM_SIZE and ZE_WM_MOVE go out.
bool placeWindow(zeWindowHandle window, int x, int y, int width, int height, bool move) {
    WindowSystem& system = WindowSystem::get();
    WindowRecord record;
    if (width <= 0 || height <= 0 || !system.lookup(window, record)) return false;
    Display* display = system.display();
    if (move) {
        XMoveResizeWindow(display, window, x, y, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    } else {
        XResizeWindow(display, window, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
        // Without a move the hints must still name a position, so the last reported one replaces
        // the caller's x and y.
        x = record.x;
        y = record.y;
    }
    if (record.parent == 0) system.setPositionHints(window, x, y, width, height);
    XFlush(display);
    return true;
}

// Despite the name it returns the whole tree below the window, not just the direct children.
void enumerateChildWindows(zeWindowHandle window, std::vector<zeWindowHandle>& children) {
    children.clear();
    WindowSystem::get().descendants(window, children);
}

bool getWindowClassName(zeWindowHandle window, std::string& className) {
    WindowRecord record;
    if (!WindowSystem::get().lookup(window, record)) return false;
    className = record.className;
    return true;
}

// Several calls before a pump lead to a single ZE_WM_ERASEBKGND. The area is cleared on each call;
// width and height 0 mean up to the window's edges, and the last False asks X for no Expose event,
// which would bring a second erase.
void invalidateWindow(zeWindowHandle window) {
    WindowSystem& system = WindowSystem::get();
    if (!system.post({window, ZE_WM_ERASEBKGND, 0, 0}, true)) return;
    XClearArea(system.display(), window, 0, 0, 0, 0, False);
    XFlush(system.display());
}

namespace {

int lowWord(std::intptr_t value) { return static_cast<int>(value & 0xFFFF); }
int highWord(std::intptr_t value) { return static_cast<int>((value >> 16) & 0xFFFF); }

// Names just the keys with an enum value of their own; the others become Other, and the event's
// virtualKey still tells them apart.
zeKey namedKey(std::uintptr_t virtualKey) {
    switch (virtualKey) {
        case ZE_VK_RETURN: return zeKey::Return;
        case ZE_VK_ESCAPE: return zeKey::Escape;
        case ZE_VK_F4: return zeKey::F4;
        case ZE_VK_F11: return zeKey::F11;
        default: return zeKey::Other;
    }
}

struct HostNoteMessage {
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// The one place that fixes the wParam and lParam of each note, shared by the posting and the
// calling form. A value outside the enum falls through to {0, 0}.
HostNoteMessage hostNoteMessage(zeHostNote note) {
    switch (note) {
        case zeHostNote::PlayerReady: return {200, 200};
        case zeHostNote::CloseRequested: return {100, 100};
        case zeHostNote::CursorShown: return {200, 350};
        case zeHostNote::CursorHidden: return {200, 300};
    }
    return {0, 0};
}

}  // namespace

// Depends on its arguments alone and needs no window or display. A message that is not listed
// leaves the event as it was constructed.
zesWindowEvent decodeWindowMessage(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam) {
    using Kind = zeWindowEventKind;
    zesWindowEvent event;
    auto key = [&](Kind kind) {
        event.kind = kind;
        event.key = namedKey(wParam);
        // Takes out the scan code where onKey put it: 0x01480001 gives 0x48. The extended flag is
        // not passed on.
        event.scanCode = static_cast<int>((lParam >> 16) & 0xFF);
        event.virtualKey = static_cast<int>(wParam);
    };
    auto mouse = [&](Kind kind, zeMouseButton button) {
        event.kind = kind;
        event.button = button;
        // For the wheel these are screen coordinates, for the other mouse messages positions in
        // the window.
        event.x = lowWord(lParam);
        event.y = highWord(lParam);
    };
    switch (message) {
        case ZE_WM_CLOSE: event.kind = Kind::Close; break;
        case ZE_WM_DESTROY: event.kind = Kind::Destroy; break;
        case ZE_WM_MOVE: event.kind = Kind::Move; break;
        case ZE_WM_SIZE: event.kind = Kind::Size; break;
        case ZE_WM_ERASEBKGND: event.kind = Kind::EraseBackground; break;
        case ZE_WM_ACTIVATEAPP:
            event.kind = Kind::Activation;
            event.active = wParam != 0;
            break;
        case ZE_WM_KEYDOWN: key(Kind::KeyDown); break;
        case ZE_WM_KEYUP: key(Kind::KeyUp); break;
        case ZE_WM_SYSKEYDOWN: key(Kind::SystemKeyDown); break;
        case ZE_WM_SYSKEYUP: key(Kind::SystemKeyUp); break;
        case ZE_WM_COMMAND:
            event.kind = Kind::Command;
            event.command = static_cast<unsigned int>(wParam & 0xFFFF);
            break;
        case ZE_WM_MOUSEMOVE: mouse(Kind::MouseMove, zeMouseButton::NoButton); break;
        case ZE_WM_LBUTTONDOWN: mouse(Kind::ButtonDown, zeMouseButton::Left); break;
        case ZE_WM_LBUTTONUP: mouse(Kind::ButtonUp, zeMouseButton::Left); break;
        case ZE_WM_LBUTTONDBLCLK: mouse(Kind::ButtonDoubleClick, zeMouseButton::Left); break;
        case ZE_WM_RBUTTONDOWN: mouse(Kind::ButtonDown, zeMouseButton::Right); break;
        case ZE_WM_RBUTTONUP: mouse(Kind::ButtonUp, zeMouseButton::Right); break;
        case ZE_WM_RBUTTONDBLCLK: mouse(Kind::ButtonDoubleClick, zeMouseButton::Right); break;
        case ZE_WM_MBUTTONDOWN: mouse(Kind::ButtonDown, zeMouseButton::Middle); break;
        case ZE_WM_MBUTTONUP: mouse(Kind::ButtonUp, zeMouseButton::Middle); break;
        case ZE_WM_MBUTTONDBLCLK: mouse(Kind::ButtonDoubleClick, zeMouseButton::Middle); break;
        case ZE_WM_MOUSEWHEEL: mouse(Kind::Wheel, zeMouseButton::NoButton); break;
        case ZE_WM_USER:
        case ZE_WM_USER + 1:
        case ZE_WM_USER + 2:
        case ZE_WM_USER + 200:
            event.kind = Kind::HostMessage;
            // Set only for ZE_WM_USER itself with wParam 50; none of the pairs from
            // hostNoteMessage sets it.
            event.waitsForAnswer = message == ZE_WM_USER && wParam == 50;
            break;
        default: break;
    }
    return event;
}

// Goes through the queue, so the note arrives with a later pump, and false means that the window
// is not registered.
bool postHostNote(zeWindowHandle window, zeHostNote note) {
    const HostNoteMessage message = hostNoteMessage(note);
    return postMessage(window, ZE_WM_USER, message.wParam, message.lParam);
}

// Calls the given procedure at once and returns its answer, bypassing the queue and the registry.
std::intptr_t callWithHostNote(zeWindowProc procedure, zeWindowHandle window, zeHostNote note) {
    const HostNoteMessage message = hostNoteMessage(note);
    return callWindowProc(procedure, window, ZE_WM_USER, message.wParam, message.lParam);
}

bool postCloseRequest(zeWindowHandle window) { return postMessage(window, ZE_WM_CLOSE, 0, 0); }

// The handler is installed once and the one found then is kept for the connections not in the
// list. Installing it again would make it its own predecessor and recurse without end. The count
// starts at 0 for each connection added.
void watchXErrors(Display* display) {
    std::lock_guard<std::mutex> guard(g_errorLock);
    if (!g_errorHandlerInstalled) g_previousErrorHandler = XSetErrorHandler(onXError);
    g_errorHandlerInstalled = true;
    g_watchedDisplays.push_back({display, 0});
}

// The handler stays installed; later errors of this display go to the previous handler.
void unwatchXErrors(Display* display) {
    std::lock_guard<std::mutex> guard(g_errorLock);
    g_watchedDisplays.erase(std::remove_if(g_watchedDisplays.begin(), g_watchedDisplays.end(),
                                           [display](const WatchedDisplay& each) { return each.display == display; }),
                            g_watchedDisplays.end());
}

// Errors arrive asynchronously, so a caller that wants the outcome of a request must call XSync
// before reading the count. An unwatched display gives 0.
unsigned long xErrorCount(Display* display) {
    std::lock_guard<std::mutex> guard(g_errorLock);
    for (const WatchedDisplay& each : g_watchedDisplays)
        if (each.display == display) return each.errors;
    return 0;
}

// Null until the first createWindow has opened the connection. WindowSystem keeps ownership, so
// callers must not close it.
Display* windowSystemDisplay() { return WindowSystem::get().display(); }

// Reflects the events pumped so far, not the keyboard at this instant.
void getKeyboardState(unsigned char state[256]) {
    WindowSystem::get().keyboardState(state);
}

void setCursorVisible(bool visible) {
    WindowSystem::get().setCursorVisible(visible);
}

}  // namespace zePlatform
}  // namespace ZE
