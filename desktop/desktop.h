// Start-up and shut-down of the desktop backends: SDL, and the key, shell,
// game display and wave output backends installed behind the platform's
// seams.
#pragma once

// Starts SDL and installs the backends. Returns 1, or 0 after printing why
// on the standard error (no display to show a box on).
int desktop_install();
// Puts the headless backends back and closes SDL.
void desktop_uninstall();

struct SDL_Window;
// The window's size as the window system has it (SDL's own figure may be
// the one it asked for and did not get).
bool desktop_window_size(SDL_Window* window, int* w, int* h);
