#include "video/vce.h"

#include "machine/machine.h"

void update_palette_map(int i) {
    const uint16_t pv = machine.vce.colour_table[i] & 0x1FF;
    if (i == 0) {
        // Colour 0 is the common background colour of every sub-palette.
        for (int k = 0; k < 256; k += 16) machine.vce.palette_map[k] = pv;
    } else if (i & 15) {
        machine.vce.palette_map[i] = pv;
    }
}

void rebuild_palette_map() {
    for (int i = 0; i < 512; ++i) update_palette_map(i);
}

void vce_write(int port, uint8_t v) {
    switch (port & 7) {
    case 2:
        machine.vce.colour_address = static_cast<uint16_t>((machine.vce.colour_address & 0x100) | v);
        return;
    case 3:
        machine.vce.colour_address = static_cast<uint16_t>((machine.vce.colour_address & 0xFF) | ((v & 1) << 8));
        return;
    case 4:
        machine.vce.colour_table[machine.vce.colour_address] = static_cast<uint16_t>((machine.vce.colour_table[machine.vce.colour_address] & 0xFF00) | v);
        update_palette_map(machine.vce.colour_address);
        return;
    case 5:
        machine.vce.colour_table[machine.vce.colour_address] = static_cast<uint16_t>((machine.vce.colour_table[machine.vce.colour_address] & 0x00FF) | (v << 8));
        update_palette_map(machine.vce.colour_address);
        machine.vce.colour_address = (machine.vce.colour_address + 1) & 0x1FF;
        return;
    default:
        return;  // the encoder's control register is not emulated
    }
}

uint8_t vce_read(int port) {
    if ((port & 7) == 4) return static_cast<uint8_t>(machine.vce.colour_table[machine.vce.colour_address]);
    if ((port & 7) == 5) {
        uint8_t v = static_cast<uint8_t>(machine.vce.colour_table[machine.vce.colour_address] >> 8);
        machine.vce.colour_address = (machine.vce.colour_address + 1) & 0x1FF;
        return v;
    }
    return 0xFF;
}
