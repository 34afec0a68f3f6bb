#include "Coeur/Platform/zePlatformDialog.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace ZE {
namespace zePlatform {

namespace {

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

// SDL's start and stop of its video part are not made for several threads at once.
std::mutex s_sdlMutex;

constexpr int kMaxButtons = 8;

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

    std::lock_guard<std::mutex> lock(s_sdlMutex);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return ZE_DIALOG_NO_DISPLAY;
    int pressed = -1;
    int status = SDL_ShowMessageBox(&box, &pressed);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (status != 0) return ZE_DIALOG_FAILED;
    return pressed >= 0 ? pressed : closedResult;
}

}  // namespace zePlatform
}  // namespace ZE
