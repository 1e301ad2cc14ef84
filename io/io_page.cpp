#include "io/io_page.h"

#include "io/joypad.h"
#include "machine/machine.h"
#include "io/timer.h"
#include "sound/psg.h"
#include "video/vce.h"
#include "video/vdc.h"

// Bits 13-15 are never looked at, so the page decodes the same at any of the
// eight logical pages; bits 10-12 pick one of eight 1 KB device ranges.
uint8_t io_read(Machine& m, uint16_t address)
{
    if (m.io_bus) [[unlikely]]
        return m.io_bus->read(address);
    switch (address & 0x1C00) {
    case 0x0000:
        return vdc_read(m, address & 3);
    case 0x0400: {
        int port = address & 7;
        return (port == 4 || port == 5) ? vce_read(m, port) : 0xFF;
    }
    case 0x0800:
        return psg_read(m, address & 15);
    case 0x0C00:
        return timer_read(m);
    case 0x1000:
        return joypad_read(m);
    case 0x1400:
        return irq_controller_read(m, address & 15);
    case 0x1800:
        return (address & 15) == 3 ? 0x00 : 0xFF;
    default:
        return 0xFF;
    }
}

uint8_t io_peek(const Machine& m, uint16_t address)
{
    switch (address & 0x1C00) {
    case 0x0000:
        return vdc_peek(m, address & 3);
    case 0x0400: {
        int port = address & 7;
        return (port == 4 || port == 5) ? vce_peek(m, port) : 0xFF;
    }
    case 0x0800:
        return psg_peek(m, address & 15);
    case 0x0C00:
        return timer_read(m);
    case 0x1000:
        return joypad_peek(m);
    case 0x1400:
        return irq_controller_peek(m, address & 15);
    case 0x1800:
        return (address & 15) == 3 ? 0x00 : 0xFF;
    default:
        return 0xFF;
    }
}

void io_write(Machine& m, uint16_t address, uint8_t value)
{
    if (m.io_bus) [[unlikely]] {
        m.io_bus->write(address, value);
        return;
    }
    // The display controller takes most writes (two a word of an upload to
    // video memory): ahead of the rest.
    if ((address & 0x1C00) == 0) [[likely]] {
        vdc_write(m, address & 3, value);
        return;
    }
    switch (address & 0x1C00) {
    case 0x0400:
        vce_write(m, address & 7, value);
        break;
    case 0x0800:
        psg_write(m, address & 15, value);
        break;
    case 0x0C00:
        timer_write(m, address & 1, value);
        break;
    case 0x1000:
        joypad_write(m, value);
        break;
    case 0x1400:
        irq_controller_write(m, address & 15, value);
        break;
    default:
        break;
    }
}
