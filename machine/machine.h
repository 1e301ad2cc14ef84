// The whole emulated machine as one value, and the entry points a front end
// drives it by: load a card, reset, run one frame, take its picture and
// sound. Every device function takes the instance it works on; a process may
// hold as many machines as it likes, each running its own card.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "cpu/cpu.h"
#include "cpu/idle.h"
#include "io/io_page.h"
#include "io/joypad.h"
#include "io/timer.h"
#include "machine/cartridge.h"
#include "machine/clocks.h"
#include "sound/psg.h"
#include "sound/stream.h"
#include "sound/synth.h"
#include "video/present.h"
#include "video/scanline.h"
#include "video/vce.h"
#include "video/vdc.h"


// What a front end hands the machine for one frame.
struct FrameInput {
    uint16_t pad = 0;        // port 1, active high: I, II, Select, Run, Up, Right, Down, Left, III-VI
    uint16_t other_pads[4] = {};  // ports 2-5 of a multi-pad adapter, the same way
    MouseMotion mouse[joypad_ports];  // the motion of a mouse in each port this frame
    JoypadSetup setup;       // what is plugged in, and the console's country
    bool quit = false;       // end the run at this frame's vertical blank
    int frame_skip = 1;      // draw one frame in 1, 2 or 4
    // The console's limit on the sprites a line shows; off, every sprite
    // shows and no line overflows (a player's choice against flicker).
    bool sprite_limit = true;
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
    // last frame, 367 or 368 of them at 22,050 Hz on a frame of 262 lines. The Sound
    // setting is the front end's: muting is not making silence here.
    uint32_t sample_frames;
    int16_t samples[2 * pending_capacity];
};

// What a run of a card saves and restores: every device, the picture the
// last frame finished and the frame being run. Copyable as a whole, which is
// how a state is checked before it replaces the running one.
struct MachineState {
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

    // The frame being run: its input, and what it makes. Not saved.
    FrameInput input;
    FrameOutput output{false, false, 0, render.picture(), 0, {}};
};

// The machine: its state, and what is worked out from the card and from the
// state (the card image, the bank and page tables, the idle loops learnt),
// with the choices a front end makes for it. A reset or a loaded state
// replaces the state and rebuilds the tables; the card and the choices stay.
// Over a megabyte: front ends keep it on the heap.
struct Machine : MachineState {
    Card card;
    MemoryMap map;
    IdleMemory idle;
    CpuShortcuts shortcuts;
    SoundFormat sound_format;
    // Channels left out of the mix (bit n for channel n): a listener's
    // choice, as the debugger's mute and solo make it; not saved. Changed
    // through set_muted_channels.
    uint8_t muted_channels = 0;
    // Rows drawn eight pixels at a time where the host has byte shuffles;
    // off for comparing with the one-pixel loops (use_wide_rows).
    bool wide_rows = true;
    // Stands in for the I/O page's devices when set: for tests that run the
    // processor on its own.
    IoBus* io_bus = nullptr;

    Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
};

// Loads a card (a .pce file's bytes, header and all) and powers the machine
// on with a fresh, zeroed backup RAM; a front end that keeps saved games
// fills m.backup.backup_ram before the first frame. name only decides the
// card RAM rule ("populous.pce"). Returns 0, or -1 with the machine as it
// was and the reason in *error.
// bits: the card's data line order (machine/cartridge.h); m.card.bits_reversed
// then says which was taken.
int load_card(Machine& m, const uint8_t* data, size_t size, const char* name, std::string* error = nullptr,
              CardBits bits = CardBits::automatic);
// Lets the card go; the machine shows no card memory afterwards.
void unload_card(Machine& m);

// Power-on of the card in memory: every device to its power-on value (the
// backup RAM kept), the bank table rebuilt, and the processor reset through it.
void reset_machine(Machine& m);

// Makes `to` what `from` is between frames: the same card (its image
// copied when `to` holds another) and the same state, its tables rebuilt.
// For running a second machine ahead of the first without moving it.
void copy_machine(Machine& to, const Machine& from);

// Runs the machine for one frame: from one vertical sync to the next, 262 or
// 263 lines of 455 cycles as the colour encoder's control bit 2 says (or to
// the vertical blank when input.quit is set).
const FrameOutput& run_frame(Machine& m, const FrameInput& input);
