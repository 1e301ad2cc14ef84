// What the desktop backends share among themselves (and only they: this is
// the one place besides them that knows SDL).
#pragma once
#include <SDL.h>
#include <cstdint>

#include "platform/desktop/window_system.h"

// Keys: sampled on the window thread once per drawn window frame into
// atomics that GetAsyncKeyState reads on the emulation thread.
void desktop_sample_keys();
void desktop_controller_event(const SDL_Event& event);
bool desktop_fast_forward_held();
void desktop_install_keys();
void desktop_uninstall_keys();

// Game display: the emulation thread presents into a back buffer; the
// window thread copies out the latest whole frame.
constexpr int display_pixels = 240 * 320;
// Copies the newest presented frame into dst if one came since the last
// call; returns 1 then, else 0.
int desktop_take_frame(uint16_t* dst);
// A black fill of the client area also clears the display memory the game
// draws into, as on the handheld where both are the same screen.
void desktop_clear_display();
void desktop_install_gx();
void desktop_uninstall_gx();

void desktop_install_shell();
void desktop_uninstall_shell();
void desktop_install_wave();
void desktop_uninstall_wave();

// What the desktop wave device did since it was last opened: pieces written,
// dropped (queue past 100 ms), underruns (the queue ran dry after the
// start), frames trimmed and padded to follow the sound card's clock, and
// the depth of SDL's queue in front of each piece played.
struct DesktopWaveStats {
    uint64_t pieces = 0, dropped = 0, underruns = 0, trimmed = 0, padded = 0;
    double lead_ms = 0;
    double mean_queued_ms = 0, max_queued_ms = 0;   // before a piece
    double max_after_ms = 0;                         // with it
};
DesktopWaveStats desktop_wave_stats();
// How much longer (or, below zero, shorter) than `period` the next frame
// should take for the frames to keep pace with the sound card: 0 while no
// device plays.
int64_t desktop_wave_pace_ns(int64_t period);

// Window scale chosen on the command line.
extern int desktop_scale;
