#include "io/joypad.h"

#include <algorithm>

#include "machine/machine.h"

namespace {

// Bit 7: no CD unit attached. Bits 5 and 4 always read as 1.
constexpr uint8_t port_top_bits = 0xB0;
constexpr uint8_t country_bit = 0x40;

bool mice_timed_out(const Machine& m) {
    return m.cpu.cpu_regs.total_cycles - m.pad.lines_changed >= mouse_timeout_cycles;
}

// A mouse's four-bit answer with SEL high: a nibble of its deltas, high
// half of X first. Between sequences it has nothing to say.
uint8_t mouse_nibble(const Joypad& pad, int port, uint8_t scan) {
    const uint8_t x = uint8_t(pad.mouse_dx[port]), y = uint8_t(pad.mouse_dy[port]);
    switch (scan) {
    case 1: return x >> 4;
    case 2: return x & 0x0F;
    case 3: return y >> 4;
    case 4: return y & 0x0F;
    default: return 0;
    }
}

// The four data lines of one port as the console reads them: a pressed
// button pulls its line low, an empty port leaves them all high.
uint8_t port_lines(const Machine& m, int port, bool timed_out) {
    const Joypad& pad = m.pad;
    const uint8_t held = uint8_t(~pad.pad_state[port]);
    const uint8_t directions = (held >> 4) & 0x0F, buttons = held & 0x0F;
    switch (m.input.setup.device[port]) {
    case PortDevice::pad:
        return pad.pad_select ? directions : buttons;
    case PortDevice::pad6:
        if (pad.six_scan & 1)
            return pad.pad_select ? 0x00 : uint8_t(~(pad.pad_state[port] >> 8)) & 0x0F;
        return pad.pad_select ? directions : buttons;
    case PortDevice::mouse:
        if (!pad.pad_select) return buttons;
        return mouse_nibble(pad, port, timed_out ? 0 : pad.mouse_scan[port]);
    case PortDevice::none:
        break;
    }
    return 0x0F;
}

// A mouse left without a change of SEL or CLR for too long ends its
// sequence; the deltas it was presenting are gone.
void settle_mice(Machine& m) {
    if (!mice_timed_out(m)) return;
    for (int p = 0; p < joypad_ports; ++p) {
        m.pad.mouse_scan[p] = 0;
        m.pad.mouse_dx[p] = m.pad.mouse_dy[p] = 0;
    }
}

// A rising edge of CLR starts a mouse's next scan; the first of four takes
// the motion since the last sequence. A move right or down reads as a
// negative delta, as the mouse counts it.
void mouse_clear_edge(Joypad& pad, int port) {
    pad.mouse_scan[port] = uint8_t(pad.mouse_scan[port] % 4 + 1);
    if (pad.mouse_scan[port] != 1) return;
    pad.mouse_dx[port] = int8_t(-pad.mouse_moved_x[port]);
    pad.mouse_dy[port] = int8_t(-pad.mouse_moved_y[port]);
    pad.mouse_moved_x[port] = pad.mouse_moved_y[port] = 0;
}

}  // namespace

void joypad_write(Machine& m, uint8_t value)
{
    Joypad& pad = m.pad;
    settle_mice(m);
    const uint8_t select = value & 1, clear = (value >> 1) & 1;
    if (select != pad.pad_select || clear != pad.pad_clear) pad.lines_changed = m.cpu.cpu_regs.total_cycles;
    if (clear && !pad.pad_clear) {
        pad.six_scan ^= 1;
        for (int p = 0; p < joypad_ports; ++p)
            if (m.input.setup.device[p] == PortDevice::mouse) mouse_clear_edge(pad, p);
    }
    pad.pad_select = select;
    pad.pad_clear = clear;
    if (clear)
        pad.pad_index = 0;
}

uint8_t joypad_peek(const Machine& m)
{
    const uint8_t country = m.input.setup.turbografx ? country_bit : 0;
    return port_top_bits | country | port_lines(m, m.pad.pad_index, mice_timed_out(m));
}

uint8_t joypad_read(Machine& m)
{
    settle_mice(m);
    const uint8_t value = joypad_peek(m);
    // Behind the adapter each buttons read hands the port on to the next
    // device; straight in, there is only port 1.
    if (!m.pad.pad_select && m.input.setup.adapter)
        m.pad.pad_index = uint8_t((m.pad.pad_index + 1) % joypad_ports);
    return value;
}

void joypad_take_motion(Machine& m)
{
    Joypad& pad = m.pad;
    for (int p = 0; p < joypad_ports; ++p) {
        if (m.input.setup.device[p] != PortDevice::mouse) continue;
        // Clamped to what a sequence can carry, so that a delta's sign
        // change reads the same both ways.
        pad.mouse_moved_x[p] = int16_t(std::clamp(pad.mouse_moved_x[p] + m.input.mouse[p].dx, -127, 127));
        pad.mouse_moved_y[p] = int16_t(std::clamp(pad.mouse_moved_y[p] + m.input.mouse[p].dy, -127, 127));
    }
}
