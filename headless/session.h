// A headless session: runs a card through run_cartridge, frame by frame, on
// the calling thread, for a fixed number of frames, with the handheld's
// display and the machine's own sound recorded as it is, so that runs are
// repeatable to the byte. Used by the command-line runner and by tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "io/joypad.h"
#include "machine/cartridge.h"

struct Machine;
struct FrameInput;
struct FrameOutput;

struct HeadlessPress {
    int frame;          // first sampled frame (0-based) at which the keys hold
    uint16_t pad_bits;  // pad word layout: I, II, Select, Run, Up, Right, Down, Left, III-VI
    int port = 0;       // 0-4: the port whose device holds them
};

// A mouse's motion in each frame from `frame` on, until the next for its port.
struct HeadlessMotion {
    int frame;
    int port;
    MouseMotion motion;
};

struct HeadlessStateSave {
    int frame;          // saved once this many frames have run
    std::string path;
};

struct HeadlessOptions {
    int frames = 60;                // the quit key is reported at sampled frame `frames`
    int frame_skip = 1;             // 1, 2 or 4
    int landscape = 1;              // 1 landscape, 0 portrait
    int sound = 1;                  // 0 is the Sound setting "Off"
    uint32_t sample_rate = 48000;   // the stream's rate, for a machine of the session's own
    std::vector<HeadlessPress> presses;   // each holds until the next one for its port
    std::vector<HeadlessMotion> motions;
    JoypadSetup setup;              // what is plugged in, and the console
    CardBits card_bits = CardBits::automatic;
    bool sprite_limit = true;       // the console's sprites per line; false shows them all
    std::string data_dir;           // root of the handheld's files ("/backup.dat"); empty: a fresh temporary folder
    bool capture_picture = false;   // keep the picture of the last presented frame
    bool record_sound = false;      // keep the machine's sound stream, every frame of it
    bool hash_frames = false;       // fold every presented frame into frame_hash
    // The 240 x 320 display memory, drawn for every presented frame as the
    // handheld did. A run that writes no screenshot leaves it blank and
    // saves the turning of every picture.
    bool keep_display = true;
    // The machine to run, left as the run leaves it (the caller's choices in
    // it, such as the shortcuts and the sound's rate, stand); null for one of
    // the session's own.
    Machine* machine = nullptr;
    // Runs each frame in place of run_frame when set (the test runner's
    // checked loop): an output with stopped set ends the run there.
    const FrameOutput& (*run)(void* context, Machine& m, const FrameInput& input) = nullptr;
    void* run_context = nullptr;
    std::string load_state;         // a state file loaded before the first frame (the backup RAM kept)
    std::vector<HeadlessStateSave> save_states;
    // Called after every frame with the machine and what the frame made
    // (a recording takes them there); null for none.
    void (*frame_sink)(void* context, const Machine& m, const FrameOutput& frame) = nullptr;
    void* frame_sink_context = nullptr;
};

struct HeadlessResult {
    int started = 0;                // 0 when the card did not open
    std::string card_error;         // why, "<path>: <reason>"
    bool bits_reversed = false;     // the card was read with its bits reversed
    int frames_run = 0;
    uint64_t cycles_run = 0;        // the machine's time at the end, on the scanline clock: the sound covers it all
    double emulated_seconds = 0;
    double wall_seconds = 0;
    std::vector<uint16_t> display;  // 240 x 320 RGB565, portrait geometry, row-major (blank unless keep_display)
    std::vector<uint16_t> picture;  // 9-bit colours of the last presented frame (frame_pitch x frame_rows), if asked
    int picture_width = 0;          // display_width at that presentation
    int frames_presented = 0;
    uint64_t frame_hash = 0;        // of every presented frame in turn, if asked
    std::vector<int16_t> sound;     // interleaved stereo at sample_rate, from the first cycle, if asked
    uint32_t sample_rate = 0;       // the stream's rate in the run
    std::vector<std::string> state_errors;   // one line each for a state that could not be loaded or saved
    bool state_not_loaded = false;  // the run did not start: load_state was refused
};

HeadlessResult headless_run(const std::string& card_path, const HeadlessOptions& options);
