// The colour encoder: 512 colours and the pixel values derived from them.
#pragma once
#include <cstdint>

struct Machine;

struct Vce {
    uint16_t colour_table[512];
    uint16_t colour_address;
    // The 9-bit colours (GGGRRRBBB) the renderers draw with; derived from
    // colour_table.
    uint16_t palette_map[512];
    // palette_map again, sixteen colours a row, split into bytes for the
    // background's byte shuffles: row p holds the low bytes of colours 16p
    // to 16p + 15, then their high bytes. Derived from palette_map with it.
    alignas(16) uint8_t palette_bytes[32][32];
    // Bits 0-1 the dot clock (5.37, 7.16, 10.74 MHz), bit 2 a frame of 263
    // lines instead of 262.
    uint8_t control;
};

// The handheld's 8-bit pixel value (GGGRRRBB) of a 9-bit colour.
constexpr uint8_t pixel_value(uint16_t colour) { return static_cast<uint8_t>(colour >> 1); }

void vce_write(Machine& m, int port, uint8_t value);
uint8_t vce_read(Machine& m, int port);        // ports 4 and 5
// What vce_read would answer, changing nothing.
uint8_t vce_peek(const Machine& m, int port);
void update_palette_map(Vce& e, int index);
// palette_bytes from palette_map as it stands: after a state is loaded.
void derive_palette_bytes(Vce& e);
