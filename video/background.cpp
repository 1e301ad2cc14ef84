#include "video/background.h"

#include <algorithm>
#include <cstring>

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

// A row's colour indices are bytes, pixel 0 first; m has bit 7 for pixel 0.
inline void put_opaque_row(uint16_t* dst, const uint8_t* pixels, const uint16_t* pal) {
    for (int x = 0; x < 8; ++x) dst[x] = pal[pixels[x]];
}

inline void put_row(uint16_t* dst, uint32_t m, const uint8_t* pixels, const uint16_t* pal) {
    for (int x = 0; x < 8; ++x)
        if (m & (0x80u >> x)) dst[x] = pal[pixels[x]];
}

// The tile of a map entry, decoded if its words changed.
inline int tile_of(Renderer& render, uint16_t entry) {
    const int t = entry & 0xFFF;
    if (render.tile_dirty[t]) {
        render.tile_dirty[t] = 0;
        decode_tile(t);
    }
    return t;
}

inline void put_masked_row(uint16_t* dst, uint32_t m, const uint8_t* pixels, const uint16_t* pal) {
    if (m == 0xFF) put_opaque_row(dst, pixels, pal);
    else put_row(dst, m, pixels, pal);
}

// Rows not yet cleared since the presentation: the background clears them
// itself, its transparent pixels taking the colour they are due. clear is
// eight pixels of that colour.
inline void put_row_over(uint16_t* dst, uint32_t m, const uint8_t* pixels, const uint16_t* pal, const uint16_t* clear) {
    if (m == 0xFF) {
        put_opaque_row(dst, pixels, pal);
        return;
    }
    std::memcpy(dst, clear, 8 * sizeof *dst);
    if (m) put_row(dst, m, pixels, pal);
}

// n tiles wholly inside the line, from map column col on, dst at the first
// one's pixel on the band's first line: rows fine to fine + count - 1 of
// each. With Over the rows are still to be cleared (put_row_over).
template <bool Over>
void put_tiles(int map_row, int col, int width_mask, int n, uint16_t* dst, int fine, int count, const uint16_t* clear) {
    Renderer& render = machine.render;
    const uint16_t* vram = machine.vdc.vram;
    const uint16_t* palettes = machine.vce.palette_map;
    const uint8_t* pixels = render.tile_pixels + fine * 8;
    const unsigned shift = 8 * fine;
    // The masks of the band's rows, the first in the low byte.
    const uint64_t rows = count == 8 ? ~uint64_t(0) : (uint64_t(1) << 8 * count) - 1;
    for (; n > 0; --n, ++col, dst += 8) {
        const unsigned entry = vram[(map_row + (col & width_mask)) & 0xFFFF];
        const unsigned t = tile_of(render, static_cast<uint16_t>(entry));
        uint64_t masks = (render.tile_masks[t] >> shift) & rows;
        if (!masks) {
            if constexpr (Over) {
                if (count == 8)
                    for (int k = 0; k < 8; ++k) std::memcpy(dst + k * frame_pitch, clear, 8 * sizeof *dst);
                else
                    for (int k = 0; k < count; ++k) std::memcpy(dst + k * frame_pitch, clear, 8 * sizeof *dst);
            }
            continue;
        }
        const uint16_t* pal = palettes + ((entry >> 8) & 0xF0);
        const uint8_t* row_pixels = pixels + t * 64;
        if (count == 1) {
            if constexpr (Over) put_row_over(dst, static_cast<uint32_t>(masks), row_pixels, pal, clear);
            else put_masked_row(dst, static_cast<uint32_t>(masks), row_pixels, pal);
            continue;
        }
        if constexpr (Over) {
            uint16_t* row = dst;
            for (int k = 0; k < count; ++k, masks >>= 8, row += frame_pitch, row_pixels += 8)
                put_row_over(row, masks & 0xFF, row_pixels, pal, clear);
            continue;
        }
        // Up to the last row with an opaque pixel.
        for (uint16_t* row = dst; masks; masks >>= 8, row += frame_pitch, row_pixels += 8)
            if (masks & 0xFF) put_masked_row(row, masks & 0xFF, row_pixels, pal);
    }
}

// The same for a tile hanging over the edge of the line, which starts at
// column pos of row: only its columns inside the line are written, and with
// clear (rows still to be cleared) its transparent ones too.
inline void put_tile_clipped(Renderer& render, uint16_t entry, int fine, int count, uint16_t* row, int pos,
                             const uint16_t* clear) {
    const int t = tile_of(render, entry);
    const uint16_t* pal = machine.vce.palette_map + (entry >> 12) * 16;
    const int lo = pos < 0 ? -pos : 0;
    const int hi = std::min(8, frame_pitch - pos);
    for (int k = 0; k < count; ++k, row += frame_pitch) {
        const uint32_t m = (render.tile_masks[t] >> 8 * (fine + k)) & 0xFF;
        const uint8_t* pixels = render.tile_pixels + (t * 8 + fine + k) * 8;
        for (int x = lo; x < hi; ++x)
            if (m & (0x80u >> x)) row[pos + x] = pal[pixels[x]];
            else if (clear) row[pos + x] = clear[x];
    }
}

// The packed rows of a tile as they stand, one colour index a byte.
void spread_tile(int t) {
    const uint32_t* packed = machine.render.tile_cache + t * 8;
    uint8_t* pixels = machine.render.tile_pixels + t * 64;
    for (int r = 0; r < 8; ++r, pixels += 8)
        for (int x = 0; x < 8; ++x) pixels[x] = (packed[r] >> (x < 4 ? 8 * x + 4 : 8 * (x - 4))) & 15;
}

}  // namespace

void decode_tile(int t) {
    Renderer& render = machine.render;
    const uint16_t* rows = machine.vdc.vram + t * 16;
    uint32_t* out = render.tile_cache + t * 8;
    for (int r = 0; r < 8; ++r) {
        uint16_t w01 = rows[r];
        uint16_t w23 = rows[8 + r];
        out[r] = spread_plane(w01 & 0xFF) | (spread_plane(w01 >> 8) << 1) |
                 (spread_plane(w23 & 0xFF) << 2) | (spread_plane(w23 >> 8) << 3);
        mask_vram_row(render.tile_masks, machine.vdc.vram, uint16_t(t * 16 + r));
    }
    spread_tile(t);
}

void derive_tiles() {
    for (int t = 0; t < 4096; ++t) {
        spread_tile(t);
        for (int r = 0; r < 8; ++r) mask_vram_row(machine.render.tile_masks, machine.vdc.vram, uint16_t(t * 16 + r));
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
    const int first_col = vdc.vdc_registers[BXR] >> 3;
    // Tile columns i = 0 to columns - 1 start at start + 8i. Those wholly
    // inside the line, inside to inside_end - 1, take the unchecked path;
    // with pictures wider than the line the ones across its edges are
    // clipped and the ones beyond it skipped.
    const int begin = start < 0 ? -start / 8 : 0;
    const int stop = std::min(columns, (frame_pitch - start + 7) / 8);
    const int inside = std::min(std::max(start < 0 ? (7 - start) / 8 : 0, begin), stop);
    const int inside_end = std::max(std::min(stop, (frame_pitch - 8 - start) / 8 + 1), inside);
    int count = 8 - fine < end - first ? 8 - fine : end - first;
    // Rows nothing has been drawn on since the presentation are cleared by
    // the background as it draws them.
    bool over = render.clear_pending && first >= render.clear_from && end <= render.clear_to;
    for (int r = first; over && r < end; ++r) over = render.settled_from[r] >= render.settled_to[r];
    settle_rows(render, first, end, start, start + 8 * columns, over);
    uint16_t clear_row[8];
    std::fill_n(clear_row, 8, render.clear_colour);
    const uint16_t* clear = over ? clear_row : nullptr;

    while (first < end) {
        const int map_row = (tile_row & height_mask) * vdc.map_width;
        const auto entry = [&](int col) { return vdc.vram[(map_row + (col & width_mask)) & 0xFFFF]; };
        uint16_t* line = render.frame_buffer() + first * frame_pitch;
        for (int i = begin; i < inside; ++i)
            put_tile_clipped(render, entry(first_col + i), fine, count, line, start + 8 * i, clear);
        if (inside < inside_end) {
            uint16_t* dst = line + start + 8 * inside;
            const int n = inside_end - inside;
            if (over) put_tiles<true>(map_row, first_col + inside, width_mask, n, dst, fine, count, clear);
            else put_tiles<false>(map_row, first_col + inside, width_mask, n, dst, fine, count, clear);
        }
        for (int i = inside_end; i < stop; ++i)
            put_tile_clipped(render, entry(first_col + i), fine, count, line, start + 8 * i, clear);
        first += count;
        count = end - first < 8 ? end - first : 8;
        fine = 0;
        ++tile_row;
    }
}
