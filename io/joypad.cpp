#include "io/joypad.h"

#include "machine/machine.h"

void joypad_write(Machine& m, uint8_t value)
{
    m.pad.pad_select = value & 1;
    if (value & 0x02)
        m.pad.pad_index = 0;
}

uint8_t joypad_read(Machine& m)
{
    // Active-low on the port: a pressed control reads as 0.
    uint8_t lines = uint8_t(~m.pad.pad_state[m.pad.pad_index]);
    if (m.pad.pad_select)
        return (lines >> 4) & 0x0F;
    // Each buttons read hands the port on to the next pad of the adapter.
    m.pad.pad_index = uint8_t((m.pad.pad_index + 1) % 5);
    return lines & 0x0F;
}
