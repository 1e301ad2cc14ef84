#include "io/joypad.h"

#include "machine/machine.h"

void joypad_write(Machine& m, uint8_t value)
{
    m.pad.pad_select = value & 1;
    if (value & 0x02)
        m.pad.pad_index = 0;
}

uint8_t joypad_peek(const Machine& m)
{
    // Active-low on the port: a pressed control reads as 0.
    const uint8_t lines = uint8_t(~m.pad.pad_state[m.pad.pad_index]);
    return m.pad.pad_select ? (lines >> 4) & 0x0F : lines & 0x0F;
}

uint8_t joypad_read(Machine& m)
{
    const uint8_t value = joypad_peek(m);
    // Each buttons read hands the port on to the next pad of the adapter.
    if (!m.pad.pad_select)
        m.pad.pad_index = uint8_t((m.pad.pad_index + 1) % 5);
    return value;
}
