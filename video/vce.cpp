#include "video/vce.h"

uint16_t colour_table[512];
uint16_t colour_address;
uint8_t palette_map[512];

void update_palette_map(int i) {
    uint8_t pv = static_cast<uint8_t>(colour_table[i] >> 1);
    if (i == 0) {
        // Colour 0 is the common background colour of every sub-palette.
        for (int k = 0; k < 256; k += 16) palette_map[k] = pv;
    } else if (i & 15) {
        palette_map[i] = pv;
    } else if (i == 256) {
        // Sprite colour 0 is never drawn as a sprite pixel; colour 256 is
        // the border the encoder shows where the controller outputs nothing.
        palette_map[256] = pv;
    }
}

void vce_write(int port, uint8_t v) {
    switch (port & 7) {
    case 2:
        colour_address = static_cast<uint16_t>((colour_address & 0x100) | v);
        return;
    case 3:
        colour_address = static_cast<uint16_t>((colour_address & 0xFF) | ((v & 1) << 8));
        return;
    case 4:
        colour_table[colour_address] = static_cast<uint16_t>((colour_table[colour_address] & 0xFF00) | v);
        update_palette_map(colour_address);
        return;
    case 5:
        colour_table[colour_address] = static_cast<uint16_t>((colour_table[colour_address] & 0x00FF) | (v << 8));
        update_palette_map(colour_address);
        colour_address = (colour_address + 1) & 0x1FF;
        return;
    default:
        return;  // the encoder's control register is not emulated
    }
}

uint8_t vce_read(int port) {
    if ((port & 7) == 4) return static_cast<uint8_t>(colour_table[colour_address]);
    if ((port & 7) == 5) {
        uint8_t v = static_cast<uint8_t>(colour_table[colour_address] >> 8);
        colour_address = (colour_address + 1) & 0x1FF;
        return v;
    }
    return 0xFF;
}
