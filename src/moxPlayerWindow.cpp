/*
 * Answers the messages of the player's window once subclassWindow has put windowProc in front of
 * the window's previous procedure. Each message is decoded into an event and dispatched to a
 * helper here or to the player. What no branch answers ends in the default procedure, except that
 * host messages no plug-in window takes go to the previous one. The player's threaded flag decides
 * who closes: in direct mode the player is closed here, in threaded mode the host is asked to do
 * it. The previous procedure kept in the player also marks the window as subclassed.
 */
#include "src/moxPlayerWindow.h"

#include <cerrno>
#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Input/zeKeyboard.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Platform/zePlatformKeyboard.h"
#include "Coeur/System/zeSystemManager.h"
#include "Coeur/System/zeThread.h"
#include "src/moxAbout.h"
#include "src/moxContext.h"
#include "src/moxPlayerImpl.h"

namespace MOX {

using namespace ZE::zePlatform;

namespace {

const uint32_t kCloseWaitMilliseconds = 2000;

// Once a plug-in child window was found, every later offer walks all children.
bool g_pluginWindowFound = false;

void showAboutBox(zeWindowHandle owner) {
    moxsAboutBox box;
    prepareAbout(box);
    showAbout(owner, box);
}

// Close and destroy: waits until the player is ready, then closes it (direct
// mode) or hands the close request to the host (threaded mode). True when the
// message was handled here or handed on; its result is then in forwarded.
bool handleClose(moxcPlayerImpl* player, zeWindowHandle window, std::intptr_t& forwarded) {
    ZE_LOG_INFO("%s", "WM_CLOSE message received.");
    // Set before the waiting starts, so that a start-up still under way can notice it and stop.
    player->setClosing();
    if (!player->isThreaded() && !player->isReady()) {
        // The start-up runs further up this thread and cannot get ready while this
        // waits: it stops at its next step, and its caller closes the player.
        return true;
    }
    int waited = player->aliveEvent().wait(kCloseWaitMilliseconds);
    ZE_LOG_INFO("Player is alive, wait function returns: %d.", waited);
    // The alive event alone is not enough: the loop goes on until the player is ready too, and
    // sleeps 10 ms per round so that an event that stays set does not make it spin. One wait that
    // times out after 2000 ms, or fails, also ends it, and closing then goes ahead whether the
    // player is ready or not.
    while (!player->isReady() && waited != ZE::ZE_TIMEOUT && waited != ZE::ZE_SYSCALL_FAILED) {
        ZE::sleepMilliseconds(10);
        waited = player->aliveEvent().wait(kCloseWaitMilliseconds);
        ZE_LOG_INFO("Player is alive, wait function returns: %d.", waited);
    }
    if (player->isThreaded()) {
        // Nothing is closed here; the previous procedure's answer to the note becomes the result
        // of the window message.
        forwarded = callWithHostNote(player->previousWindowProc(), window, zeHostNote::CloseRequested);
        return true;
    }
    // The false below lets windowProc pass the message to the default procedure, which thus runs
    // only after close has returned.
    player->close();
    return false;
}

void handleKeyDown(moxcPlayerImpl* player, zeWindowHandle window, const zesWindowEvent& event) {
    if (ZE::zecKeyboard::isKeyMessageMode()) ZE::zecKeyboard::postKeyMessage(ZE_WM_KEYDOWN, event.scanCode, event.virtualKey);
    bool handled = false;
    if (moxKeyCallback callback = player->keyCallback()) {
        const zesModifierKeys modifiers = heldModifierKeys();
        // The callback is asked once for each character key held now, not just for the key of this
        // event, and a true answer does not end the round. With two such keys down it runs twice,
        // and a single true is enough to suppress the F11 and Escape handling below.
        for (char key : heldCharacterKeys())
            if (callback(key, modifiers.control, modifiers.shift, modifiers.alt, modifiers.system)) handled = true;
    }
    if (handled) return;
    if (event.key == zeKey::F11) {
        moxcContext* context = player->context();
        // The about box opens only outside full screen, and not before the player has a context.
        if (context && !context->isFullScreen()) showAboutBox(window);
    } else if (event.key == zeKey::Escape) {
        player->leaveFullScreen();
    }
}

// There is no popup menu on this system: a right click that nobody handled is
// reported as a menu that could not be shown.
void showPopupMenu() {
    ZE_LOG_ERROR(moxPoolFormat("ERR_PLAYERPOPUPMENUFAILED", "The popup menu cannot be shown [error %d]"), ENOTSUP);
}

// The callback for a button event other than a right press, or null.
moxMouseCallback mouseCallback(moxcPlayerImpl* player, const zesWindowEvent& event) {
    const bool down = event.kind == zeWindowEventKind::ButtonDown;
    const bool up = event.kind == zeWindowEventKind::ButtonUp;
    switch (event.button) {
        case zeMouseButton::Left:
            // Whatever is neither a press nor a release counts as a double click, so callers must
            // pass button events only.
            return down ? player->leftDownCallback()
                   : up ? player->leftUpCallback()
                        : player->leftDoubleClickCallback();
        case zeMouseButton::Middle:
            return down ? player->middleDownCallback()
                   : up ? player->middleUpCallback()
                        : player->middleDoubleClickCallback();
        // A right press would fall through to the double-click callback here; handleButton keeps
        // it away because its callback has another type, one that returns whether the press was
        // handled.
        case zeMouseButton::Right: return up ? player->rightUpCallback() : player->rightDoubleClickCallback();
        case zeMouseButton::NoButton: break;
    }
    return nullptr;
}

void handleButton(moxcPlayerImpl* player, const zesWindowEvent& event) {
    if (event.kind == zeWindowEventKind::ButtonDown && event.button == zeMouseButton::Right) {
        moxMouseHandlerCallback callback = player->rightDownCallback();
        if (!callback || !callback(event.x, event.y)) showPopupMenu();
        return;
    }
    if (moxMouseCallback callback = mouseCallback(player, event)) callback(event.x, event.y);
}

// Hands a host message to the plug-in child windows; true when one was found.
bool offerToPluginWindows(zeWindowHandle window, const zesWindowEvent& event, unsigned int message,
                          std::uintptr_t wParam, std::intptr_t lParam) {
    std::vector<zeWindowHandle> children;
    enumerateChildWindows(window, children);
    bool answer = false;
    // Until a plug-in window has been found, the walk ends at the first child that does not match,
    // so only the first child is tested. Afterwards the flag stays set and the walk covers the
    // whole list, handing the message to each match. A window without children gives false in
    // either case.
    for (zeWindowHandle child : children) {
        std::string className;
        // The match is case-sensitive and looks only at the first 50 characters of the class name.
        if (getWindowClassName(child, className) && className.substr(0, 50).find("plugin") != std::string::npos) {
            g_pluginWindowFound = true;
            // A sender that waits for an answer gets the message delivered by a send; otherwise it
            // is posted, so this thread does not wait for the plug-in.
            if (event.waitsForAnswer)
                sendMessage(child, message, wParam, lParam);
            else
                postMessage(child, message, wParam, lParam);
        }
        answer = g_pluginWindowFound;
        if (!answer) break;
    }
    return answer;
}

}  // namespace

std::intptr_t windowProc(zeWindowHandle window, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam) {
    moxcPlayerImpl* player = getPlayerImpl();
    // The procedure can still be called while no player exists, so the pointer is tested before
    // anything is decoded or dispatched.
    if (!player) {
        ZE_LOG_ERROR("%s", "Were are in the custom window proc, but no player is instancied...");
        return defaultWindowProc(window, message, wParam, lParam);
    }
    const zesWindowEvent event = decodeWindowMessage(message, wParam, lParam);
    switch (event.kind) {
        case zeWindowEventKind::Close:
        case zeWindowEventKind::Destroy: {
            std::intptr_t forwarded = 0;
            if (handleClose(player, window, forwarded)) return forwarded;
            break;
        }
        case zeWindowEventKind::Move:
        case zeWindowEventKind::Size: player->windowMovedOrResized(window); break;
        case zeWindowEventKind::EraseBackground:
            // A nonzero result reports the background as erased, which keeps the default procedure
            // from painting over it in threaded mode.
            if (player->isThreaded()) return 1;
            break;
        case zeWindowEventKind::Activation:
            if (ZE::zecWindowsSystemManager* system = ZE::zecWindowsSystemManager::instance())
                system->setApplicationActive(event.active);
            break;
        case zeWindowEventKind::KeyDown: handleKeyDown(player, window, event); break;
        case zeWindowEventKind::KeyUp:
            if (ZE::zecKeyboard::isKeyMessageMode())
                ZE::zecKeyboard::postKeyMessage(ZE_WM_KEYUP, event.scanCode, event.virtualKey);
            break;
        case zeWindowEventKind::SystemKeyDown:
            // System keys arrive with Alt held, so this is Alt+Enter, and the branch below is
            // Alt+F4, which is left alone in threaded mode, where the host decides about closing.
            if (event.key == zeKey::Return)
                player->toggleFullScreen();
            else if (event.key == zeKey::F4 && !player->isThreaded())
                postCloseRequest(window);
            break;
        case zeWindowEventKind::Command:
            if (event.command == MOX_COMMAND_ABOUT)
                showAboutBox(window);
            else if (event.command == MOX_COMMAND_CLOSE)
                postCloseRequest(window);
            break;
        case zeWindowEventKind::ButtonDown:
        case zeWindowEventKind::ButtonUp:
        case zeWindowEventKind::ButtonDoubleClick: handleButton(player, event); break;
        case zeWindowEventKind::HostMessage:
            if (offerToPluginWindows(window, event, message, wParam, lParam)) return 1;
            return callWindowProc(player->previousWindowProc(), window, message, wParam, lParam);
        default: break;
    }
    return defaultWindowProc(window, message, wParam, lParam);
}

void subclassWindow(moxcPlayerImpl* player) {
    // A second installation would store windowProc as its own previous procedure, and host
    // messages passed on would then call it again without end.
    if (player->previousWindowProc()) return;
    player->setPreviousWindowProc(setWindowProc(player->window(), windowProc));
}

void restoreWindowProc(moxcPlayerImpl* player) {
    // Without a stored procedure there is nothing to put back, so calling this on a window that
    // was never subclassed does nothing.
    if (!player->previousWindowProc()) return;
    setWindowProc(player->window(), player->previousWindowProc());
    invalidateWindow(player->window());
}

void notifyHostWindows(moxcPlayerImpl* player) {
    postHostNote(player->window(), zeHostNote::PlayerReady);
    if (zeWindowHandle parent = getParentWindow(player->window())) postHostNote(parent, zeHostNote::PlayerReady);
}

}  // namespace MOX
