/*
 * Brings the desktop backends up and down as one set. SDL must have a usable video driver before
 * the keys, shell, display and sound backends go in, in that order; teardown runs the other way
 * round. A return of 0 means that no backend was installed.
 */
#include "platform/desktop/desktop.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/desktop/internal.h"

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
    // The match is a substring search because the variable may list several drivers: with
    // "x11,dummy" a fallback to dummy is accepted.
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
    clock_use_virtual(false);
    desktop_install_keys();
    desktop_install_shell();
    desktop_install_gx();
    desktop_install_sound();
    return 1;
}

void desktop_uninstall() {
    desktop_uninstall_sound();
    desktop_uninstall_gx();
    desktop_uninstall_shell();
    desktop_uninstall_keys();
    // Last, because taking the keys down still closes the controller through SDL.
    SDL_Quit();
}
