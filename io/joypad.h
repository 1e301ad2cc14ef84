// The joypad port, with room for five pads on a multi-pad adapter.
#pragma once
#include <cstdint>

struct Machine;

// The pad's buttons as the pad byte holds them (FrameInput.pad, pad_state),
// active high.
namespace pad_bit {
constexpr uint8_t i = 0x01;
constexpr uint8_t ii = 0x02;
constexpr uint8_t select = 0x04;
constexpr uint8_t run = 0x08;
constexpr uint8_t up = 0x10;
constexpr uint8_t right = 0x20;
constexpr uint8_t down = 0x40;
constexpr uint8_t left = 0x80;
}  // namespace pad_bit

struct Joypad {
    uint8_t pad_state[5];   // active high: I, II, Select, Run, Up, Right, Down, Left
    uint8_t pad_select;
    uint8_t pad_index;
};

void joypad_write(Machine& m, uint8_t value);
uint8_t joypad_read(Machine& m);
// What joypad_read would answer, changing nothing.
uint8_t joypad_peek(const Machine& m);
