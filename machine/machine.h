// The whole emulated machine as one value, and the entry points a front end
// drives it by: load a card, reset, run one frame, take its picture and
// sound. One instance, `machine`, is the one the devices reach directly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cpu/cpu.h"
#include "io/joypad.h"
#include "io/timer.h"
#include "machine/cartridge.h"
#include "sound/psg.h"
#include "sound/stream.h"
#include "sound/synth.h"
#include "video/present.h"
#include "video/scanline.h"
#include "video/vce.h"
#include "video/vdc.h"

constexpr int32_t cpu_clock = 7160000;
constexpr int32_t lines_per_frame = 263;
constexpr int32_t frame_rate = 60;
// Truncated: 453.74 gives 453.
constexpr int32_t cycles_per_line = cpu_clock / (lines_per_frame * frame_rate);
constexpr uint32_t timer_period = 1024;

// What a front end hands the machine for one frame.
struct FrameInput {
    uint8_t pad = 0;         // joypad 1, active high: I, II, Select, Run, Up, Right, Down, Left
    uint8_t other_pads[4] = {};   // joypads 2-5 of a multi-pad adapter, the same way
    bool quit = false;       // end the run at this frame's vertical blank
    int frame_skip = 1;      // draw one frame in 1, 2 or 4
};

// What one frame made. Valid until the next run_frame.
struct FrameOutput {
    bool presented;          // a picture was finished this frame
    bool stopped;            // the frame ended early on input.quit
    int picture_width;       // pixels across, from the display controller
    // The last finished picture: frame_rows rows of frame_pitch 9-bit
    // colours (GGGRRRBBB); the picture occupies columns
    // (frame_pitch - picture_width) / 2 onwards. It lies in the machine's
    // renderer and stays as it is until the next picture is finished.
    const uint16_t* picture;
    // The frame's own sound: the stereo frames (left first) made since the
    // last frame, 367 or 368 of them on a frame of 263 lines. The Sound
    // setting is the front end's: muting is not making silence here.
    uint32_t sample_frames;
    int16_t samples[2 * pending_capacity];
};

struct Machine {
    Cpu cpu;
    Memory memory;
    Mapper mapper;
    BackupRam backup;
    Vdc vdc;
    Vce vce;
    Scanline scan;
    Renderer render;
    Psg psg;
    Synth synth;
    SoundStream stream;
    Timer timer;
    Joypad pad;

    // The frame being run: its input, and what it makes. Not state.
    FrameInput input;
    FrameOutput output{false, false, 0, render.picture(), 0, {}};
};

extern Machine machine;

// Loads a card (a .pce file's bytes, header and all, or a path to one) and
// powers the machine on with a fresh, zeroed backup RAM; a front end that
// keeps saved games fills machine.backup.backup_ram before the first frame.
// name only decides the card RAM rule ("populous.pce"). Returns 0, or -1
// with the machine as it was.
int load_card(const uint8_t* data, size_t size, const char* name);
int load_card_file(const char* path);
// Lets the card go; the machine shows no card memory afterwards.
void unload_card();

// Power-on of the card in memory: every device to its power-on value by
// value initialisation (the backup RAM kept), the bank table rebuilt, and
// the processor reset through it.
void reset_machine();

// Runs the machine for one frame: lines_per_frame scanlines, ending after
// line 0 every time (or at the vertical blank when input.quit is set).
const FrameOutput& run_frame(const FrameInput& input);
