// The joypad port: one device plugged straight in, or up to five behind the
// multi-pad adapter; each a 2-button pad, a 6-button pad, a mouse or nothing.
#pragma once
#include <cstdint>

struct Machine;

// The pad's buttons as the pad word holds them (FrameInput.pad, pad_state),
// active high. III-VI are the 6-button pad's; a mouse's buttons are I, II,
// Select and Run.
namespace pad_bit {
constexpr uint16_t i = 0x01;
constexpr uint16_t ii = 0x02;
constexpr uint16_t select = 0x04;
constexpr uint16_t run = 0x08;
constexpr uint16_t up = 0x10;
constexpr uint16_t right = 0x20;
constexpr uint16_t down = 0x40;
constexpr uint16_t left = 0x80;
constexpr uint16_t iii = 0x100;
constexpr uint16_t iv = 0x200;
constexpr uint16_t v = 0x400;
constexpr uint16_t vi = 0x800;
}  // namespace pad_bit

constexpr int joypad_ports = 5;

// What is plugged into a port. The zero value is the 2-button pad, so a
// setup left at zero is five of them behind the adapter.
enum class PortDevice : uint8_t { pad, pad6, mouse, none };

// What the player has plugged in, and the console it is plugged into: the
// front end's choice, handed in with every frame (FrameInput.setup).
struct JoypadSetup {
    PortDevice device[joypad_ports] = {};
    // Off: only port 1, straight into the console.
    bool adapter = true;
    // Bit 6 of the port: 0 on a PC Engine, 1 on a TurboGrafx-16.
    bool turbografx = false;
};

// A mouse's motion in one frame, in the mouse's own counts: x to the right,
// y downwards.
struct MouseMotion {
    int16_t dx = 0;
    int16_t dy = 0;
};

// About 550 microseconds without a change of SEL or CLR, after which the
// mouse takes its sequence of scans as over.
constexpr uint32_t mouse_timeout_cycles = 3940;

struct Joypad {
    uint16_t pad_state[5];  // active high: I, II, Select, Run, Up, Right, Down, Left, III-VI
    uint8_t pad_select;
    uint8_t pad_index;
    uint8_t pad_clear;       // the CLR line as last written
    // Flips on every rising edge of CLR: on odd scans a 6-button pad shows
    // III-VI in place of I, II, Select and Run.
    uint8_t six_scan;
    // Where each mouse is in its four scans: 0 between sequences, 1-4 the
    // scan after each CLR pulse.
    uint8_t mouse_scan[5];
    int8_t mouse_dx[5];      // the deltas the sequence under way presents
    int8_t mouse_dy[5];
    int16_t mouse_moved_x[5];  // motion since the last sequence began, clamped to a byte
    int16_t mouse_moved_y[5];
    uint32_t lines_changed;  // total_cycles at the last change of SEL or CLR
};

void joypad_write(Machine& m, uint8_t value);
uint8_t joypad_read(Machine& m);
// What joypad_read would answer, changing nothing.
uint8_t joypad_peek(const Machine& m);
// Takes the frame's mouse motion (FrameInput.mouse) into the mice: called
// once as each frame begins.
void joypad_take_motion(Machine& m);
