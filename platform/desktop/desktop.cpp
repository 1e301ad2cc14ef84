#include "platform/desktop/desktop.h"

#include <SDL.h>

#include <cstdio>

#include "platform/clock.h"
#include "platform/desktop/internal.h"

int desktop_install(int scale) {
    desktop_scale = scale < 1 ? 1 : scale > 8 ? 8 : scale;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "marovane: cannot open a window on this display: %s\n", SDL_GetError());
        return 0;
    }
    // Without sound or controllers the program still runs: audio_open says
    // so when a run starts.
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    clock_use_virtual(false);
    desktop_install_keys();
    desktop_install_shell();
    desktop_install_gx();
    desktop_install_wave();
    return 1;
}

void desktop_uninstall() {
    desktop_uninstall_wave();
    desktop_uninstall_gx();
    desktop_uninstall_shell();
    desktop_uninstall_keys();
    SDL_Quit();
}
