/*
 * Handles the messages of the player's window once subclassWindow has put windowProc in place of
 * the window's own procedure. Keys and mouse buttons go to the player's callbacks, size and close
 * messages to the player itself, and a few user messages to plug-in child windows or to the saved
 * previous procedure. What is not answered on the way ends in the default procedure. Closing
 * depends on the mode: a direct player is closed here, while a threaded one passes the request to
 * its host.
 */
#include "src/moxPlayer.Win32.h"

#include <cerrno>
#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Input/zeInputManager.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeWindowsSystemManager.h"
#include "src/moxAbout.h"
#include "src/moxContext.h"
#include "src/moxPlayerImpl.h"

namespace MOX {

using namespace ZE::zePlatform;

namespace {

// Limit of a single wait in handleClose, not of the whole closing; a signalled event starts
// another wait while the player is not ready.
const uint32_t kCloseWaitMilliseconds = 2000;

// Once a plug-in child window was found, every later offer walks all children.
bool g_pluginWindowFound = false;

// Mouse messages pack x in the low and y in the high 16 bits: 0x00C80064 gives x 100 and y 200.
int lowWord(std::intptr_t value) { return static_cast<int>(value & 0xFFFF); }
int highWord(std::intptr_t value) { return static_cast<int>((value >> 16) & 0xFFFF); }

void showAboutBox(zeWindowHandle owner) {
    moxsAboutBox box;
    prepareAbout(box);
    showAbout(owner, box);
}

// WM_CLOSE and WM_DESTROY: waits until the player is ready, then closes it (direct
// mode) or hands the close request to the host (threaded mode). True when the
// message was handed on; its result is then in forwarded.
bool handleClose(moxcPlayerImpl* player, zeWindowHandle window, std::intptr_t& forwarded) {
    ZE_LOG_INFO("%s", "WM_CLOSE message received.");
    // Set before the wait, so that an initialization or frame loop under way sees it and stops
    // starting new work.
    player->setClosing();
    int waited = player->aliveEvent().wait(kCloseWaitMilliseconds);
    ZE_LOG_INFO("Player is alive, wait function returns: %d.", waited);
    // A signal alone does not mean ready, since runOneFrame and the early steps of initialize
    // signal too. A time-out or a failed wait ends the loop, and closing then goes on regardless.
    while (!player->isReady() && waited != ZE::ZE_TIMEOUT && waited != ZE::ZE_SYSCALL_FAILED) {
        ZE::sleepMilliseconds(10);
        waited = player->aliveEvent().wait(kCloseWaitMilliseconds);
        ZE_LOG_INFO("Player is alive, wait function returns: %d.", waited);
    }
    if (player->isThreaded()) {
        // The previous procedure belongs to the host, and 100 in both parameters is the close
        // request it gets.
        forwarded = callWindowProc(player->previousWindowProc(), window, ZE_WM_USER, 100, 100);
        return true;
    }
    player->close();
    return false;
}

// The keys held down now, in the order the key callback gets them: digits, the
// numeric pad's digits (with Num Lock), then letters in lower case.
std::vector<char> keysDown(const unsigned char state[256]) {
    std::vector<char> keys;
    // Virtual key codes of digits and letters equal their ASCII capitals, so they serve as index
    // and character at once; 'C' (67) becomes 67 - 65 + 97 = 99, 'c'. Bit 0x80 marks a key that is
    // down.
    for (unsigned int key = '0'; key <= '9'; ++key)
        if (state[key] & 0x80) keys.push_back(static_cast<char>(key));
    for (unsigned int digit = 0; digit <= 9; ++digit)
        if ((state[ZE_VK_NUMPAD0 + digit] & 0x81) == 0x81) keys.push_back(static_cast<char>('0' + digit));
    for (unsigned int key = 'A'; key <= 'Z'; ++key)
        if (state[key] & 0x80) keys.push_back(static_cast<char>(key - 'A' + 'a'));
    return keys;
}

// Bits 16 to 23 of a key message's lParam.
int scanCodeOf(std::intptr_t lParam) { return static_cast<int>((lParam >> 16) & 0xFF); }

// The callback gets the whole set of held keys at each key press, not just the new one: pressing B
// while A is held calls it with 'a' and then 'b'. If it accepts one of them, F11 and Escape lose
// their built-in meaning for this message.
void handleKeyDown(moxcPlayerImpl* player, zeWindowHandle window, std::uintptr_t wParam, std::intptr_t lParam) {
    if (ZE::isWindowKeyboardInUse()) ZE::postWindowKey(ZE_WM_KEYDOWN, scanCodeOf(lParam), static_cast<int>(wParam));
    unsigned char state[256] = {};
    getKeyboardState(state);
    const bool shift = state[ZE_VK_SHIFT] & 0x80;
    const bool ctrl = state[ZE_VK_CONTROL] & 0x80;
    const bool alt = state[ZE_VK_MENU] & 0x80;
    const bool win = (state[ZE_VK_LWIN] & 0x80) || (state[ZE_VK_RWIN] & 0x80);
    bool handled = false;
    if (moxKeyCallback callback = player->keyCallback()) {
        for (char key : keysDown(state))
            if (callback(key, ctrl, shift, alt, win)) handled = true;
    }
    if (handled) return;
    if (wParam == ZE_VK_F11) {
        moxcContext* context = player->context();
        if (context && !context->isFullScreen()) showAboutBox(window);
    } else if (wParam == ZE_VK_ESCAPE) {
        player->leaveFullScreen();
    }
}

// There is no popup menu on this system: a right click that nobody handled is
// reported as a menu that could not be shown.
void showPopupMenu() {
    ZE_LOG_ERROR(moxPoolFormat("ERR_PLAYERPOPUPMENUFAILED", "The popup menu cannot be shown [error %d]"), ENOTSUP);
}

void callMouse(moxMouseCallback callback, std::intptr_t lParam) {
    // Without a callback the click is dropped here, and windowProc still passes the message to the
    // default procedure.
    if (callback) callback(lowWord(lParam), highWord(lParam));
}

// Hands a host message to the plug-in child windows; true when one was found.
bool offerToPluginWindows(zeWindowHandle window, unsigned int message, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    std::vector<zeWindowHandle> children;
    enumerateChildWindows(window, children);
    bool answer = false;
    for (zeWindowHandle child : children) {
        std::string className;
        // Only the first 50 characters of the class name are searched, and the match is
        // case-sensitive.
        if (getWindowClassName(child, className) && className.substr(0, 50).find("plugin") != std::string::npos) {
            g_pluginWindowFound = true;
            if (message == ZE_WM_USER && wParam == 50) sendMessage(child, ZE_WM_USER, 50, lParam);
            else postMessage(child, message, wParam, lParam);
        }
        answer = g_pluginWindowFound;
        // Until a plug-in window has been found, a first child of another class ends the walk.
        // Once the flag is set it stays set, and the answer is true whenever the window has a
        // child.
        if (!answer) break;
    }
    return answer;
}

}  // namespace

std::intptr_t windowProc(zeWindowHandle window, unsigned int message, std::uintptr_t wParam,
                         std::intptr_t lParam) {
    moxcPlayerImpl* player = getPlayerImpl();
    if (!player) {
        ZE_LOG_ERROR("%s", "Were are in the custom window proc, but no player is instancied...");
        return defaultWindowProc(window, message, wParam, lParam);
    }
    switch (message) {
    case ZE_WM_CLOSE:
    case ZE_WM_DESTROY: {
        std::intptr_t forwarded = 0;
        if (handleClose(player, window, forwarded)) return forwarded;
        break;
    }
    case ZE_WM_MOVE:
    case ZE_WM_SIZE:
        player->windowMovedOrResized(window);
        break;
    case ZE_WM_ERASEBKGND:
        // A nonzero result says the background is already erased, which keeps the default
        // procedure from painting over the rendering of the other thread.
        if (player->isThreaded()) return 1;
        break;
    case ZE_WM_ACTIVATEAPP:
        if (ZE::zecWindowsSystemManager* system = ZE::zecWindowsSystemManager::instance())
            system->setApplicationActive(wParam != 0);
        break;
    case ZE_WM_KEYDOWN:
        handleKeyDown(player, window, wParam, lParam);
        break;
    case ZE_WM_KEYUP:
        if (ZE::isWindowKeyboardInUse()) ZE::postWindowKey(ZE_WM_KEYUP, scanCodeOf(lParam), static_cast<int>(wParam));
        break;
    case ZE_WM_SYSKEYDOWN:
        // System key messages come with Alt held, so these are Alt+Enter and Alt+F4. In threaded
        // mode Alt+F4 is left to the default procedure.
        if (wParam == ZE_VK_RETURN) player->toggleFullScreen();
        else if (wParam == ZE_VK_F4 && !player->isThreaded()) postMessage(window, ZE_WM_CLOSE, 0, 0);
        break;
    case ZE_WM_COMMAND: {
        // The command identifier is in the low 16 bits; the upper bits tell where the command came
        // from.
        const std::uintptr_t command = wParam & 0xFFFF;
        if (command == MOX_COMMAND_ABOUT) showAboutBox(window);
        else if (command == MOX_COMMAND_CLOSE) postMessage(window, ZE_WM_CLOSE, 0, 0);
        break;
    }
    case ZE_WM_LBUTTONDOWN: callMouse(player->leftDownCallback(), lParam); break;
    case ZE_WM_LBUTTONUP: callMouse(player->leftUpCallback(), lParam); break;
    case ZE_WM_LBUTTONDBLCLK: callMouse(player->leftDoubleClickCallback(), lParam); break;
    case ZE_WM_MBUTTONDOWN: callMouse(player->middleDownCallback(), lParam); break;
    case ZE_WM_MBUTTONUP: callMouse(player->middleUpCallback(), lParam); break;
    case ZE_WM_MBUTTONDBLCLK: callMouse(player->middleDoubleClickCallback(), lParam); break;
    case ZE_WM_RBUTTONUP: callMouse(player->rightUpCallback(), lParam); break;
    case ZE_WM_RBUTTONDBLCLK: callMouse(player->rightDoubleClickCallback(), lParam); break;
    case ZE_WM_RBUTTONDOWN: {
        moxMouseHandlerCallback callback = player->rightDownCallback();
        // The right button's callback returns whether it handled the click; the other mouse
        // callbacks have no say in what follows.
        if (!callback || !callback(lowWord(lParam), highWord(lParam))) showPopupMenu();
        break;
    }
    default:
        break;
    }
    // These messages never reach the default procedure: plug-in windows get them first, and the
    // previous procedure only when none took them.
    if (message == ZE_WM_USER || message == ZE_WM_USER + 1 || message == ZE_WM_USER + 2 ||
        message == ZE_WM_USER + 200) {
        if (offerToPluginWindows(window, message, wParam, lParam)) return 1;
        return callWindowProc(player->previousWindowProc(), window, message, wParam, lParam);
    }
    return defaultWindowProc(window, message, wParam, lParam);
}

void subclassWindow(moxcPlayerImpl* player) {
    // A second call must not save again: the window's procedure would then be windowProc itself,
    // and forwarding to the previous one would call it without end.
    if (player->previousWindowProc()) return;
    player->setPreviousWindowProc(setWindowProc(player->window(), windowProc));
}

void restoreWindowProc(moxcPlayerImpl* player) {
    if (!player->previousWindowProc()) return;
    setWindowProc(player->window(), player->previousWindowProc());
    // Asks for a repaint, now that the previous procedure is in charge of the window again.
    invalidateWindow(player->window());
}

void notifyHostWindows(moxcPlayerImpl* player) {
    // The message to the player's own window comes back through windowProc, which offers it to
    // plug-in windows or the previous procedure. The parent gets its own copy when there is one.
    postMessage(player->window(), ZE_WM_USER, 200, 200);
    if (zeWindowHandle parent = getParentWindow(player->window())) postMessage(parent, ZE_WM_USER, 200, 200);
}

}  // namespace MOX
