// Start-up and shut-down of the desktop's services: SDL, the keys and
// controllers, the pacing and the sound device.
#pragma once

// Starts SDL and the services. Returns 1, or 0 after printing why
// on the standard error (no display to show a box on).
int desktop_install();
// Stops the services and closes SDL.
void desktop_uninstall();

struct SDL_Window;
// The window's size as the window system has it (SDL's own figure may be
// the one it asked for and did not get).
bool desktop_window_size(SDL_Window* window, int* w, int* h);
