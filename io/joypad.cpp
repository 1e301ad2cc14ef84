#include "io/joypad.h"

uint8_t pad_state[5] = {};
uint8_t pad_select = 0;
uint8_t pad_index = 0;

void joypad_write(uint8_t value)
{
    pad_select = value & 1;
    if (value & 0x02)
        pad_index = 0;
}

uint8_t joypad_read()
{
    // Active-low on the port: a pressed control reads as 0.
    uint8_t lines = uint8_t(~pad_state[pad_index]);
    if (pad_select)
        return (lines >> 4) & 0x0F;
    // Each buttons read hands the port on to the next pad of the adapter.
    pad_index = uint8_t((pad_index + 1) % 5);
    return lines & 0x0F;
}
