#include "desktop/desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/internal.h"

int desktop_install() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr,
                     "marovane: no display to open a window on (%s); run a card without one with "
                     "marovane --headless CARD.pce --frames N\n",
                     SDL_GetError());
        return 0;
    }
    // A driver that draws nowhere is only for those who ask for it.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
        !(asked && std::strstr(asked, driver))) {
        std::fprintf(stderr, "marovane: no display to open a window on; run a card without one with "
                             "marovane --headless CARD.pce --frames N\n");
        SDL_Quit();
        return 0;
    }
    // Controllers are optional: without the subsystem the keyboard alone plays.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    desktop_reset_keys();
    desktop_start_services();
    desktop_install_sound();
    return 1;
}

void desktop_uninstall() {
    desktop_uninstall_sound();
    desktop_stop_services();
    desktop_close_controllers();
    SDL_Quit();
}

bool desktop_window_size(SDL_Window* window, int* w, int* h) {
    SDL_GetWindowSize(window, w, h);
#ifdef MAROVANE_HAS_X11
    // SDL reports the size it asked for; the X server knows the one it has.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XWindowAttributes a;
        if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a)) {
            *w = a.width;
            *h = a.height;
        }
    }
#endif
    return true;
}
