// Background renderer and its tile cache.
#pragma once
#include <cstdint>

struct Machine;

void render_background(Machine& m, int first, int last);
// Decodes a tile from vram: its packed rows, their spread and their masks.
void decode_tile(Machine& m, int tile);
// The bytes and masks of every tile from its packed rows and vram as they
// stand: after a state is loaded.
void derive_tiles(Machine& m);
// Rows are drawn eight pixels at a time (a sprite's pattern column sixteen)
// where the host has byte shuffles (x86-64 with SSSE3), one at a time
// otherwise or once this is called with false; false if on could not be
// had. For comparing the two; the sprites' pattern columns follow the same
// choice (m.wide_rows).
bool use_wide_rows(Machine& m, bool on);
// Whether this host has the byte shuffles at all.
bool host_has_wide_rows();
// Which pixels of the tile row holding a vram word are opaque (bit 7 for
// pixel 0), put into its tile's mask word.
inline void mask_vram_row(uint64_t* masks, const uint16_t* vram, uint16_t address) {
    const int r = address & 7;
    const uint16_t* tile = vram + (address & 0xFFF0);
    const uint32_t planes = tile[r] | tile[8 + r];
    uint64_t& word = masks[address >> 4];
    word = (word & ~(uint64_t(0xFF) << 8 * r)) | uint64_t((planes | planes >> 8) & 0xFF) << 8 * r;
}
