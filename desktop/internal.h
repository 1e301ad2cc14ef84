// The desktop's own services behind the window and the run: keys and
// controllers, the picture handed from the emulation thread to the window,
// the pacing, the short messages and the sound device, on SDL.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>

#include "desktop/bindings.h"
#include "frontend/input.h"

// Keys and controllers. The window thread samples the keyboard and the
// controllers against the bindings once per window frame; the emulation
// thread turns what is held into each frame's pad bytes, turbo included.
struct HeldInput {
    uint16_t pads[max_pads] = {};        // pad words of what is held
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

// Emulation thread, once a frame: the pad bytes of what is held, turbo
// applied (pad 1 first), with the stylus's buttons on pad 1, and the quit key.
void desktop_sample_pads(uint16_t (&pads)[max_pads], bool* quit);
// Window thread: the buttons (I 0x01, II 0x02) the stylus holds now.
void desktop_set_stylus(uint8_t buttons);
// Window thread, while the mouse is the console's: its motion in the
// window's pixels, and its buttons in the pad word's bits (I the left, II
// the right).
void desktop_add_mouse_motion(int dx, int dy);
void desktop_set_mouse_buttons(uint16_t buttons);
// Emulation thread, once a frame: the motion since the last call, in the
// mouse's counts (scale pixels each, the rest kept for the next frame),
// and the buttons held.
MouseMotion desktop_take_mouse_motion(int scale);
uint16_t desktop_mouse_buttons();

// Controller plugged in or pulled out: opens or closes it and returns a
// short message for the player ("" when nothing changed).
std::string desktop_controller_event(const SDL_Event& event);
int desktop_controllers_open();
void desktop_reset_keys();
void desktop_close_controllers();

// Game display: the emulation thread presents each finished picture into
// a display memory of its own and hands the whole frame over, with the
// native picture the display controller drew for it; the window thread
// copies the newest one out when it draws.
constexpr int display_pixels = 240 * 320;
constexpr int native_max_width = 512;
constexpr int native_max_lines = 256;
struct NativePicture {
    int width = 0;   // the display window: 256 to 512 pixels
    int lines = 0;   // lines of the display window
    uint16_t pixels[native_max_width * native_max_lines];   // 9-bit colours, GGGRRRBBB
};

// Emulation thread: shows frame in the handheld's view (landscape 1 or
// portrait 0) and hands it over with lines first_line to last_line of its
// picture as the native one.
void desktop_present(const FrameOutput& frame, int landscape, int first_line, int last_line);
// Copies the newest presented frame into display (and native, when not
// null) if one came since the last call; returns 1 then, else 0.
int desktop_take_frame(uint16_t* display, NativePicture* native);
// Frames presented since program start.
uint64_t desktop_frames_presented();
// Forgets the last frame: the next run starts from a black display.
void desktop_clear_display();

// Messages for the player go to the window, which shows them in a box of
// its own (never a blocking box of the system's own), and to stderr.
using BoxHandler = void (*)(const char* text, const char* caption);
void desktop_set_box_handler(BoxHandler handler);
void desktop_message(const std::string& text, const char* caption);
// The menu bar is hidden during a run and shown again after it.
void desktop_show_menu_bar(bool shown);
bool desktop_menu_bar_shown();
// Emulation thread, once a frame before its keys are read: waits until the
// frame is due. Pacing by the display's refresh (vsync) instead of the
// clock: the window thread calls desktop_display_refreshed after each
// presented refresh. desktop_stop_pacing wakes a wait at once (the run ends).
// Waits until the frame just run, of frame_cycles processor cycles, is due.
void desktop_pace_frame(int32_t frame_cycles);
// Shows the frame a stopped machine (a copy of it) has drawn so far.
void desktop_show_frame_so_far(Machine& copy);
// The machine's frames a second, as the last paced frame's length gives.
double desktop_frame_rate();
void desktop_pace_by_display(bool on);
void desktop_display_refreshed();
void desktop_stop_pacing(bool stop);
// Wakes the window thread from its wait for events (any thread).
void desktop_wake();
void desktop_start_services();
void desktop_stop_services();

// Sound: SDL's drivers are tried at start-up; without any that opens, runs
// are silent. volume is in percent; the Sound setting Off mutes the output.
// Returns false, after saying so once on stderr, when no device opens.
bool desktop_install_sound();
void desktop_uninstall_sound();
bool desktop_sound_available();
void desktop_set_volume(int percent);
// The device of a run, at the stream's format (`rate` Hz, 16-bit stereo).
// Open returns false with the reason in *error (no device, or SDL's own).
bool desktop_audio_open(int rate, std::string* error);
// Emulation thread: one frame's samples, interleaved stereo, after the
// volume and the Sound setting, sound (1 on, 0 off; see wave_desktop.cpp
// for what is queued).
void desktop_audio_play(const int16_t* frames, uint32_t count, int sound);
void desktop_audio_close();
// The level sent out now: the volume, or 0 while the Sound setting, sound,
// is Off; and samples scaled to it.
int desktop_output_percent(int sound);
void scale_samples(const int16_t* in, size_t count, int percent, int16_t* out);

// SDL's device and the real-time policy between the stream and the sound
// card (wave_desktop.cpp), for desktop_audio_*: interleaved 16-bit stereo.
bool desktop_wave_open(int rate, std::string* error);
void desktop_wave_play(const int16_t* frames, uint32_t count);
void desktop_wave_close();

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

