#include "video/background.h"

#include "machine/cartridge.h"
#include "machine/machine.h"
#include "video/present.h"
#include "video/vce.h"
#include "video/vdc.h"

namespace {

constexpr int CR = 5;
constexpr int BXR = 7;
constexpr int BYR = 8;

// Spreads the eight bits of one plane byte (bit 7 = leftmost pixel) over the
// nibbles of a packed row: pixels 0-3 to nibbles 1, 3, 5, 7 and pixels 4-7 to
// nibbles 0, 2, 4, 6, each at bit 0 of its nibble. Bit k and bit k + 4 travel
// together, 24 - 9k places; the second and third steps pull the pairs apart.
inline uint32_t spread_plane(uint32_t b) {
    uint32_t x = b << 24;
    x = (x & 0x33000000u) | ((x & 0xCC000000u) >> 18);
    x = (x & ~0x22002200u) | ((x & 0x22002200u) >> 9);
    return x;
}

// Writes the opaque pixels of one tile row; m has bit 7 for pixel 0.
inline void put_row(uint16_t* dst, uint32_t m, uint32_t packed, const uint16_t* pal) {
    if (m & 0x80) dst[0] = pal[(packed >> 4) & 15];
    if (m & 0x40) dst[1] = pal[(packed >> 12) & 15];
    if (m & 0x20) dst[2] = pal[(packed >> 20) & 15];
    if (m & 0x10) dst[3] = pal[(packed >> 28) & 15];
    if (m & 0x08) dst[4] = pal[packed & 15];
    if (m & 0x04) dst[5] = pal[(packed >> 8) & 15];
    if (m & 0x02) dst[6] = pal[(packed >> 16) & 15];
    if (m & 0x01) dst[7] = pal[(packed >> 24) & 15];
}

// The same for a tile hanging over the edge of the line: only columns
// lo to hi - 1 of the tile lie inside frame_buffer.
inline void put_row_clipped(uint16_t* dst, uint32_t m, uint32_t packed, const uint16_t* pal, int lo, int hi) {
    for (int x = lo; x < hi; ++x) {
        if (!(m & (0x80u >> x))) continue;
        int shift = x < 4 ? 8 * x + 4 : 8 * (x - 4);
        dst[x] = pal[(packed >> shift) & 15];
    }
}

}  // namespace

void decode_tile(int t) {
    const uint16_t* rows = machine.vdc.vram + t * 16;
    uint32_t* out = machine.render.tile_cache + t * 8;
    for (int r = 0; r < 8; ++r) {
        uint16_t w01 = rows[r];
        uint16_t w23 = rows[8 + r];
        out[r] = spread_plane(w01 & 0xFF) | (spread_plane(w01 >> 8) << 1) |
                 (spread_plane(w23 & 0xFF) << 2) | (spread_plane(w23 >> 8) << 3);
    }
}

void render_background(int first, int last) {
    Vdc& vdc = machine.vdc;
    Renderer& render = machine.render;
    if (!(vdc.vdc_registers[CR] & 0x80)) return;
    int end = last + 1;
    // Only frame_buffer's rows are drawn; the vertical position follows the
    // requested first line all the same.
    int y = static_cast<int>(vdc.vdc_registers[BYR]) - vdc.scroll_y_line + first;
    if (first < 0) {
        y -= first;
        first = 0;
    }
    if (end > frame_rows) end = frame_rows;
    if (first >= end) return;

    int fine = y & 7;
    int tile_row = y >> 3;
    const int width = picture_width();
    const int x0 = (frame_pitch - width) / 2;
    const int start = x0 - (vdc.vdc_registers[BXR] & 7);
    const int columns = width / 8 + 1;
    const int width_mask = vdc.map_width - 1;
    const int height_mask = vdc.map_height - 1;
    int count = 8 - fine < end - first ? 8 - fine : end - first;

    // Tile columns wholly inside the line take the unchecked path; with
    // pictures wider than the line, columns beyond it are skipped and the
    // ones across its edges clipped.
    while (first < end) {
        const int map_row = tile_row & height_mask;
        int col = vdc.vdc_registers[BXR] >> 3;
        uint16_t* line = render.frame_buffer() + first * frame_pitch;
        int pos = start;
        for (int i = 0; i < columns; ++i, ++col, pos += 8) {
            if (pos >= frame_pitch) break;
            if (pos <= -8) continue;
            col &= width_mask;
            uint16_t entry = vdc.vram[(map_row * vdc.map_width + col) & 0xFFFF];
            int t = entry & 0xFFF;
            const uint16_t* pal = machine.vce.palette_map + (entry >> 12) * 16;
            if (render.tile_dirty[t]) {
                render.tile_dirty[t] = 0;
                decode_tile(t);
            }
            const uint16_t* rows = vdc.vram + t * 16 + fine;
            const uint32_t* packed = render.tile_cache + t * 8 + fine;
            uint16_t* dst = line + pos;
            const bool inside = pos >= 0 && pos + 8 <= frame_pitch;
            const int lo = pos < 0 ? -pos : 0;
            const int hi = pos + 8 > frame_pitch ? frame_pitch - pos : 8;
            for (int k = 0; k < count; ++k, dst += frame_pitch) {
                uint32_t m = (rows[k] | (rows[k] >> 8) | rows[8 + k] | (rows[8 + k] >> 8)) & 0xFF;
                if (!m) continue;
                if (inside) put_row(dst, m, packed[k], pal);
                else put_row_clipped(dst, m, packed[k], pal, lo, hi);
            }
        }
        first += count;
        count = end - first < 8 ? end - first : 8;
        fine = 0;
        ++tile_row;
    }
}
