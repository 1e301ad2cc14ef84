// What the desktop backends share with the desktop front end (and only
// they: this is the one place besides them that knows SDL).
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>

#include "desktop/bindings.h"

constexpr int max_pads = 5;

// Keys and controllers. The window thread samples the keyboard and the
// controllers against the bindings once per window frame; the emulation
// thread turns what is held into each frame's pad bytes, turbo included.
struct HeldInput {
    uint8_t pads[max_pads] = {};         // pad bytes of what is held
    bool turbo[max_pads][2] = {};        // turbo keys for I and II
    bool quit = false;
    bool fast_forward = false;
    bool rewind = false;
};
// Window thread: what the bindings make of the keyboard (pad 1) and the
// open controllers (controller n drives pad n + 1; pads beyond
// pads_in_use stay released). keyboard_enabled false ignores the keyboard
// (a dialog has it); quit_from_key false leaves the quit key to the front
// end (it asks first).
HeldInput desktop_sample_input(const Bindings& bindings, int pads_in_use, bool keyboard_enabled,
                               bool quit_from_key);
void desktop_publish_input(const HeldInput& held);
// Turbo rates for buttons I and II, read at each frame.
void desktop_set_turbo(int rate_i, int rate_ii);
// Emulated frames whose input has been sampled, since program start.
uint64_t desktop_frames_sampled();
bool desktop_fast_forward_held();
// The rewind key held (any thread), for the rewind to read each frame.
bool desktop_rewind_held();
// The quit key held now (any thread), for a front end that holds the
// machine between frames.
bool desktop_quit_held();

// Controller plugged in or pulled out: opens or closes it and returns a
// short message for the player ("" when nothing changed).
std::string desktop_controller_event(const SDL_Event& event);
int desktop_controllers_open();
void desktop_install_keys();
void desktop_uninstall_keys();

// Game display: the emulation thread presents into a back buffer; the
// window thread copies out the latest whole frame, together with the
// native picture the display controller drew for it.
constexpr int display_pixels = 240 * 320;
constexpr int native_max_width = 512;
constexpr int native_max_lines = 256;
struct NativePicture {
    int width = 0;   // the display window: 256 to 512 pixels
    int lines = 0;   // lines of the display window
    uint16_t pixels[native_max_width * native_max_lines];   // 9-bit colours, GGGRRRBBB
};

// Copies the newest presented frame into display (and native, when not
// null) if one came since the last call; returns 1 then, else 0.
int desktop_take_frame(uint16_t* display, NativePicture* native);
// Frames presented since program start.
uint64_t desktop_frames_presented();
// Forgets the last frame: the next run starts from a black display.
void desktop_clear_display();
void desktop_install_gx();
void desktop_uninstall_gx();

// Shell: message boxes go to the front end, which shows them in the window
// (never a blocking box of the system's own); the menu bar's showing; the
// frame pacing.
using BoxHandler = void (*)(const char* text, const char* caption);
void desktop_set_box_handler(BoxHandler handler);
bool desktop_menu_bar_shown();
// Pacing by the display's refresh (vsync) instead of the clock: the window
// thread calls desktop_display_refreshed after each presented refresh.
void desktop_pace_by_display(bool on);
void desktop_display_refreshed();
// Holds the emulation thread at its next frame while paused.
void desktop_set_paused(bool paused);
// Wakes the window thread from its wait for events (any thread).
void desktop_wake();
uint32_t desktop_wake_event();
void desktop_install_shell();
void desktop_uninstall_shell();

// Sound: SDL's drivers are tried at start-up; without any that opens, runs
// are silent. volume is in percent; sound_on 0 mutes the output.
// Returns false, after saying so once on stderr, when no device opens.
bool desktop_install_sound();
void desktop_uninstall_sound();
bool desktop_sound_available();
void desktop_set_volume(int percent);
// SDL's own device behind the wave output stand-in (wave_desktop.cpp).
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

