// Background renderer and its tile cache.
#pragma once
#include <cstdint>

void render_background(int first, int last);
// Decodes a tile from vram: its packed rows, their spread and their masks.
void decode_tile(int tile);
// The bytes and masks from the packed rows and vram as they stand, for every tile: after
// a state is loaded.
void derive_tiles();
// The tile row holding a vram word, and which of its pixels are opaque:
// bit 7 for pixel 0.
inline int vram_row(uint16_t address) { return (address >> 4) * 8 + (address & 7); }
inline uint8_t vram_row_mask(const uint16_t* vram, uint16_t address) {
    const uint16_t* tile = vram + (address & 0xFFF0);
    const uint32_t planes = tile[address & 7] | tile[8 + (address & 7)];
    return static_cast<uint8_t>(planes | planes >> 8);
}
