#include "Coeur/Platform/zePlatformDialog.h"
#include "Coeur/Platform/zePlatformDialogProcess.h"

#include "Coeur/Platform/zePlatformClock.h"
#include "Coeur/Platform/zePlatformCrash.h"  // writeAll
#include "Coeur/Platform/zePlatformLibrary.h"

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
#include <type_traits>

namespace ZE {
namespace zePlatform {

namespace {

// How long the box may take to reach the display, and then to get its answer.
constexpr int kConnectMilliseconds = 5000;
constexpr int kAnswerMilliseconds = 300000;

// The dialog's process writes one of these bytes once it knows whether it holds
// a display; after kConnected its answer follows.
constexpr char kConnected = 'c';
constexpr char kNoDisplay = 'n';

constexpr int kMaxButtons = 8;

}  // namespace

bool dialogsSuppressed() {
    const char* value = std::getenv("KELVRA_HEADLESS_DIALOGS");
    return value && std::strcmp(value, "1") == 0;
}

bool dialogDisplayNamed() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

namespace {

Uint32 iconFlags(int icon) {
    switch (icon) {
        case ZE_DIALOG_ICON_ERROR: return SDL_MESSAGEBOX_ERROR;
        case ZE_DIALOG_ICON_WARNING: return SDL_MESSAGEBOX_WARNING;
        default: return 0;
    }
}

// One box at a time.
std::mutex s_boxMutex;

// SDL2 is loaded when the first box is shown: its video, sound and Wayland
// libraries stay out of a process that never shows one.
struct SdlCalls {
    decltype(&SDL_SetHint) setHint;
    decltype(&SDL_InitSubSystem) initSubSystem;
    decltype(&SDL_ShowMessageBox) showMessageBox;
};

// The calls, or null when the library or one of them is missing (said once on
// stderr). Called under s_boxMutex.
const SdlCalls* loadSdl() {
    static SdlCalls calls{};
    static bool tried = false;
    static bool loaded = false;
    if (tried) return loaded ? &calls : nullptr;
    tried = true;
    zesLibraryError error;
    void* library = openLibraryFile("libSDL2-2.0.so.0", error);
    const auto find = [&](auto& call, const char* name) {
        if (!library) return;
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(findLibrarySymbol(library, name, error));
        if (!call) library = nullptr;
    };
    find(calls.setHint, "SDL_SetHint");
    find(calls.initSubSystem, "SDL_InitSubSystem");
    find(calls.showMessageBox, "SDL_ShowMessageBox");
    loaded = library != nullptr;
    if (!loaded) std::fprintf(stderr, "message boxes need SDL2: %s\n", error.text.c_str());
    return loaded ? &calls : nullptr;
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

// The box with the SDL2 calls of its process.
class MessageBoxProcess : public zecDialogProcess {
public:
    MessageBoxProcess(const SdlCalls& sdl, const SDL_MessageBoxData& box, int closedResult)
        : m_sdl(sdl), m_box(box), m_closedResult(closedResult) {}

    bool connect() override {
        m_sdl.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        m_sdl.setHint(SDL_HINT_VIDEODRIVER, "x11");
        return m_sdl.initSubSystem(SDL_INIT_VIDEO) == 0;
    }
    void answer(void* bytes) override {
        int pressed = -1;
        int result = ZE_DIALOG_FAILED;
        if (m_sdl.showMessageBox(&m_box, &pressed) == 0) result = pressed >= 0 ? pressed : m_closedResult;
        std::memcpy(bytes, &result, sizeof result);
    }

private:
    const SdlCalls& m_sdl;
    const SDL_MessageBoxData& m_box;
    int m_closedResult;
};

// A display lost under the dialog ends its process, never the exit handlers of the player it copies.
int lostDisplay(Display*) { _exit(1); }

}  // namespace

int runDialogProcess(zecDialogProcess& dialog, void* answer, size_t size) {
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) return ZE_DIALOG_FAILED;
    // The child's copies of unwritten buffers must not be written a second time.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(signalNumber, SIG_DFL);
        XSetIOErrorHandler(lostDisplay);
        if (!dialog.connect()) _exit(writeAll(channel[1], &kNoDisplay, 1) ? 0 : 1);
        XSetIOErrorHandler(lostDisplay);
        if (!writeAll(channel[1], &kConnected, 1)) _exit(1);
        dialog.answer(answer);
        _exit(writeAll(channel[1], static_cast<const char*>(answer), size) ? 0 : 1);
    }
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        return ZE_DIALOG_FAILED;
    }
    int status = ZE_DIALOG_NO_ANSWER;
    char state = 0;
    if (readBefore(channel[0], &state, 1, nowMilliseconds() + kConnectMilliseconds)) {
        if (state == kNoDisplay) {
            status = ZE_DIALOG_NO_DISPLAY;
        } else if (state == kConnected &&
                   readBefore(channel[0], answer, size, nowMilliseconds() + kAnswerMilliseconds)) {
            status = 0;
        }
    }
    close(channel[0]);
    if (status == ZE_DIALOG_NO_ANSWER) kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int showDialog(const char* title, const char* text, int icon, const zesDialogButton* buttons, int count) {
    if (dialogsSuppressed() || !dialogDisplayNamed()) return ZE_DIALOG_NO_DISPLAY;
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
    const SdlCalls* sdl = loadSdl();
    if (!sdl) return ZE_DIALOG_FAILED;
    MessageBoxProcess process(*sdl, box, closedResult);
    int answer = ZE_DIALOG_NO_ANSWER;
    const int status = runDialogProcess(process, &answer, sizeof answer);
    return status == 0 ? answer : status;
}

}  // namespace zePlatform
}  // namespace ZE
