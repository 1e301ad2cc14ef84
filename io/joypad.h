// The joypad port, with room for five pads on a multi-pad adapter.
#pragma once
#include <cstdint>

struct Machine;

struct Joypad {
    uint8_t pad_state[5];   // active high: I, II, Select, Run, Up, Right, Down, Left
    uint8_t pad_select;
    uint8_t pad_index;
};

void joypad_write(Machine& m, uint8_t value);
uint8_t joypad_read(Machine& m);
// What joypad_read would answer, changing nothing.
uint8_t joypad_peek(const Machine& m);
