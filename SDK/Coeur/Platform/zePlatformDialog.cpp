#include "Coeur/Platform/zePlatformDialog.h"

#include "Coeur/Platform/zePlatformClock.h"
#include "Coeur/Platform/zePlatformCrash.h"  // writeAll

#include <SDL.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace ZE {
namespace zePlatform {

namespace {

// How long the box may take to reach the display, and then to get its answer.
constexpr int kConnectMilliseconds = 5000;
constexpr int kAnswerMilliseconds = 300000;

// The box's process writes one of these bytes once it knows whether it holds a
// display; after kConnected the answer follows as an int.
constexpr char kConnected = 'c';
constexpr char kNoDisplay = 'n';

constexpr int kMaxButtons = 8;

bool headlessForced() {
    const char* value = std::getenv("KELVRA_HEADLESS_DIALOGS");
    return value && std::strcmp(value, "1") == 0;
}

bool displayNamed() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

Uint32 iconFlags(int icon) {
    switch (icon) {
        case ZE_DIALOG_ICON_ERROR: return SDL_MESSAGEBOX_ERROR;
        case ZE_DIALOG_ICON_WARNING: return SDL_MESSAGEBOX_WARNING;
        default: return 0;
    }
}

// One box at a time.
std::mutex s_boxMutex;

// A display lost under the box ends its process, never the exit handlers of the player it copies.
int lostDisplay(Display*) { _exit(1); }

// The box's own process: shows the box and writes what happened to the pipe.
[[noreturn]] void runBoxProcess(int out, const SDL_MessageBoxData& box, int closedResult) {
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(signalNumber, SIG_DFL);
    XSetIOErrorHandler(lostDisplay);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) _exit(writeAll(out, &kNoDisplay, 1) ? 0 : 1);
    XSetIOErrorHandler(lostDisplay);
    if (!writeAll(out, &kConnected, 1)) _exit(1);
    int pressed = -1;
    int answer = ZE_DIALOG_FAILED;
    if (SDL_ShowMessageBox(&box, &pressed) == 0) answer = pressed >= 0 ? pressed : closedResult;
    _exit(writeAll(out, reinterpret_cast<const char*>(&answer), sizeof answer) ? 0 : 1);
}

int64_t nowMilliseconds() { return performanceCounter() / 1000000; }

// Reads exactly size bytes before the deadline; false on time-out, end of file or error.
bool readBefore(int descriptor, void* bytes, size_t size, int64_t deadline) {
    char* at = static_cast<char*>(bytes);
    while (size > 0) {
        const int64_t left = deadline - nowMilliseconds();
        if (left <= 0) return false;
        struct pollfd entry = {descriptor, POLLIN, 0};
        int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t got = read(descriptor, at, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// Shows the box in a child process and waits for it within the bounds; the
// child is killed when it misses one.
int showInChildProcess(const SDL_MessageBoxData& box, int closedResult) {
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) return ZE_DIALOG_FAILED;
    // The child's copies of unwritten buffers must not be written a second time.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        runBoxProcess(channel[1], box, closedResult);
    }
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        return ZE_DIALOG_FAILED;
    }
    int answer = ZE_DIALOG_NO_ANSWER;
    char state = 0;
    if (readBefore(channel[0], &state, 1, nowMilliseconds() + kConnectMilliseconds)) {
        if (state == kNoDisplay) {
            answer = ZE_DIALOG_NO_DISPLAY;
        } else if (state != kConnected ||
                   !readBefore(channel[0], &answer, sizeof answer, nowMilliseconds() + kAnswerMilliseconds)) {
            answer = ZE_DIALOG_NO_ANSWER;
        }
    }
    close(channel[0]);
    if (answer == ZE_DIALOG_NO_ANSWER) kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return answer;
}

}  // namespace

int showDialog(const char* title, const char* text, int icon, const zesDialogButton* buttons, int count) {
    if (headlessForced() || !displayNamed()) return ZE_DIALOG_NO_DISPLAY;
    if (count < 1 || count > kMaxButtons) return ZE_DIALOG_FAILED;

    SDL_MessageBoxButtonData data[kMaxButtons];
    int closedResult = 0;
    for (int i = 0; i < count; ++i) {
        data[i].flags = 0;
        if (buttons[i].returnKey) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (buttons[i].escapeKey) {
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            closedResult = buttons[i].result;
        }
        data[i].buttonid = buttons[i].result;
        data[i].text = buttons[i].text;
    }
    SDL_MessageBoxData box;
    box.flags = iconFlags(icon) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = nullptr;
    box.title = title;
    box.message = text;
    box.numbuttons = count;
    box.buttons = data;
    box.colorScheme = nullptr;

    std::lock_guard<std::mutex> lock(s_boxMutex);
    return showInChildProcess(box, closedResult);
}

}  // namespace zePlatform
}  // namespace ZE
