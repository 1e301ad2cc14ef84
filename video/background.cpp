#include "video/background.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "machine/cartridge.h"
#include "machine/machine.h"
#include "video/present.h"
#include "video/vce.h"
#include "video/vdc.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// One row of a tile: its colour indices are bytes, pixel 0 first, and mask has
// bit 7 for pixel 0 opaque. The transparent pixels take clear with Over (rows
// still to be cleared), and are left as they are without.
template <bool Over>
inline void put_row(const Machine& m, uint16_t* dst, uint32_t mask, const uint8_t* pixels, unsigned entry, uint16_t clear) {
    const uint16_t* pal = m.vce.palette_map + ((entry >> 8) & 0xF0);
    if (mask == 0xFF) {
        for (int x = 0; x < 8; ++x) dst[x] = pal[pixels[x]];
        return;
    }
    if constexpr (Over) std::fill_n(dst, 8, clear);
    if (mask)
        for (int x = 0; x < 8; ++x)
            if (mask & (0x80u >> x)) dst[x] = pal[pixels[x]];
}

#if defined(__x86_64__)
// Each index picks its colour's low and high byte out of a palette_bytes row.
[[gnu::target("ssse3")]] inline __m128i row_colours(const uint8_t* pixels, const uint8_t* bytes) {
    const __m128i index = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels));
    const __m128i low = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)), index);
    const __m128i high = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16)), index);
    return _mm_unpacklo_epi8(low, high);
}

// The same eight pixels at once, the transparent ones blended out.
template <bool Over>
[[gnu::target("ssse3")]] inline void put_row_wide(const Machine& m, uint16_t* dst, uint32_t mask, const uint8_t* pixels, unsigned entry,
                                                 uint16_t clear) {
    const uint8_t* bytes = m.vce.palette_bytes[(entry >> 12) & 15];
    const auto colours = [&] { return row_colours(pixels, bytes); };
    auto* out = reinterpret_cast<__m128i*>(dst);
    if (mask == 0xFF) {
        _mm_storeu_si128(out, colours());
        return;
    }
    if (!mask) {
        if constexpr (Over) _mm_storeu_si128(out, _mm_set1_epi16(static_cast<int16_t>(clear)));
        return;
    }
    const __m128i bits = _mm_setr_epi16(0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1);
    const __m128i opaque = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(mask)), bits), bits);
    const __m128i behind = Over ? _mm_set1_epi16(static_cast<int16_t>(clear)) : _mm_loadu_si128(out);
    _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(opaque, colours()), _mm_andnot_si128(opaque, behind)));
}
#endif

template <bool Over, bool Wide>
[[gnu::always_inline]] inline void put_any_row(const Machine& m, uint16_t* dst, uint32_t mask, const uint8_t* pixels, unsigned entry,
                                               uint16_t clear) {
#if defined(__x86_64__)
    if constexpr (Wide) {
        put_row_wide<Over>(m, dst, mask, pixels, entry, clear);
        return;
    }
#endif
    put_row<Over>(m, dst, mask, pixels, entry, clear);
}

// The tile of a map entry, decoded if its words changed.
inline unsigned tile_of(Machine& m, Renderer& render, unsigned entry) {
    const unsigned t = entry & 0xFFF;
    if (render.tile_dirty[t]) [[unlikely]] {
        render.tile_dirty[t] = 0;
        decode_tile(m, t);
    }
    return t;
}

[[gnu::always_inline]] inline void clear_rows(uint16_t* dst, int count, uint16_t clear) {
    for (int k = 0; k < count; ++k, dst += frame_pitch) std::fill_n(dst, 8, clear);
}

// n tiles wholly inside the line from map entry map on, none of them past the
// end of the map's row, dst at the first one's pixel on the band's first
// line: rows fine to fine + count - 1 of each.
template <bool Over, bool Wide>
[[gnu::always_inline]] inline void put_run(Machine& m, const uint16_t* map, int n, uint16_t* dst, int fine, int count,
                                           uint16_t clear) {
    Renderer& render = m.render;
    const uint8_t* pixels = render.tile_pixels + fine * 8;
    const unsigned shift = 8 * fine;
    if (count == 1) {
        // Raster effects draw bands of one line, most of all. On a
        // little-endian host row fine's mask is byte fine of the tile's word.
        const uint8_t* row_masks = reinterpret_cast<const uint8_t*>(render.tile_masks) + fine;
        for (; n > 0; --n, dst += 8) {
            const unsigned entry = *map++;
            const unsigned t = tile_of(m, render, entry);
            const uint32_t mask = std::endian::native == std::endian::little ? row_masks[t * 8]
                                                                          : uint8_t(render.tile_masks[t] >> shift);
            put_any_row<Over, Wide>(m, dst, mask, pixels + t * 64, entry, clear);
        }
        return;
    }
    // The masks of the band's rows, the first in the low byte.
    const uint64_t rows = count == 8 ? ~uint64_t(0) : (uint64_t(1) << 8 * count) - 1;
    for (; n > 0; --n, dst += 8) {
        const unsigned entry = *map++;
        const unsigned t = tile_of(m, render, entry);
        uint64_t masks = (render.tile_masks[t] >> shift) & rows;
        uint16_t* to = dst;
        if (!masks) {
            if constexpr (Over) {
                if (count == 8) clear_rows(to, 8, clear);
                else clear_rows(to, count, clear);
            }
            continue;
        }
        const uint8_t* row_pixels = pixels + t * 64;
        if constexpr (Over) {
            for (int k = 0; k < count; ++k, masks >>= 8, to += frame_pitch, row_pixels += 8)
                put_any_row<Over, Wide>(m, to, masks & 0xFF, row_pixels, entry, clear);
            continue;
        }
        // Up to the last row with an opaque pixel.
        for (; masks; masks >>= 8, to += frame_pitch, row_pixels += 8)
            if (masks & 0xFF) put_any_row<Over, Wide>(m, to, masks & 0xFF, row_pixels, entry, clear);
    }
}

// n tiles wholly inside the line, from map column col on, dst at the first
// one's pixel on the band's first line, in runs that end where the map's row
// wraps. With Over the rows are still to be cleared.
template <bool Over, bool Wide>
[[gnu::always_inline]] inline void put_tiles(Machine& m, int map_row, int col, int width_mask, int n, uint16_t* dst, int fine,
                                             int count, uint16_t clear) {
    // A map of no width (register 9 never written) never wraps: its column
    // is the address. One of no height can put the row below address 0,
    // where the address wraps at 16 bits.
    const int wrap = width_mask < 0 ? 0x10000 : width_mask + 1;
    while (n > 0) {
        const int c = col & width_mask;
        const int address = (map_row + c) & 0xFFFF;
        const int run = std::min({n, wrap - c, 0x10000 - address});
        put_run<Over, Wide>(m, m.vdc.vram + address, run, dst, fine, count, clear);
        n -= run;
        col += run;
        dst += 8 * run;
    }
}

// A band whose tile columns all lie inside the line: n of them a line from
// map column col on, dst at the first one's pixel on the band's first line,
// which is row fine of tile row tile_row.
struct Band {
    Machine& m;
    uint16_t* dst;
    int tile_row, fine, rows;
    int col, n;
    int width_mask, height_mask, map_width;
    uint16_t clear;
};

template <bool Over, bool Wide>
[[gnu::always_inline]] inline void put_band(const Band& band) {
    uint16_t* dst = band.dst;
    int tile_row = band.tile_row, fine = band.fine, rows = band.rows;
    for (;;) {
        const int count = std::min(8 - fine, rows);
        const int map_row = (tile_row & band.height_mask) * band.map_width;
        put_tiles<Over, Wide>(band.m, map_row, band.col, band.width_mask, band.n, dst, fine, count, band.clear);
        rows -= count;
        if (!rows) return;
        dst += count * frame_pitch;
        fine = 0;
        ++tile_row;
    }
}

// Out of line, as the wide ones are, so that the band's own work keeps its
// registers.
template <bool Over>
[[gnu::noinline]] void put_tiles_scalar(Machine& m, int map_row, int col, int width_mask, int n, uint16_t* dst, int fine, int count, uint16_t clear) {
    put_tiles<Over, false>(m, map_row, col, width_mask, n, dst, fine, count, clear);
}

template <bool Over>
[[gnu::noinline]] void put_band_scalar(const Band& band) {
    put_band<Over, false>(band);
}

#if defined(__x86_64__)
template <bool Over>
[[gnu::target("ssse3")]] void put_tiles_wide(Machine& m, int map_row, int col, int width_mask, int n, uint16_t* dst, int fine,
                                             int count, uint16_t clear) {
    put_tiles<Over, true>(m, map_row, col, width_mask, n, dst, fine, count, clear);
}

template <bool Over>
[[gnu::target("ssse3")]] void put_band_wide(const Band& band) {
    put_band<Over, true>(band);
}

bool host_shuffles_bytes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
#endif

// The same for a tile hanging over the edge of the line, which starts at
// column pos of row: only its columns inside the line are written, and with
// clear (rows still to be cleared) its transparent ones too.
inline void put_tile_clipped(Machine& m, Renderer& render, uint16_t entry, int fine, int count, uint16_t* row, int pos,
                             const uint16_t* clear) {
    const int t = tile_of(m, render, entry);
    const uint16_t* pal = m.vce.palette_map + (entry >> 12) * 16;
    const int lo = pos < 0 ? -pos : 0;
    const int hi = std::min(8, frame_pitch - pos);
    for (int k = 0; k < count; ++k, row += frame_pitch) {
        const uint32_t mask = (render.tile_masks[t] >> 8 * (fine + k)) & 0xFF;
        const uint8_t* pixels = render.tile_pixels + (t * 8 + fine + k) * 8;
        for (int x = lo; x < hi; ++x)
            if (mask & (0x80u >> x)) row[pos + x] = pal[pixels[x]];
            else if (clear) row[pos + x] = clear[x];
    }
}

// The packed rows of a tile as they stand, one colour index a byte.
void spread_tile(Machine& m, int t) {
    const uint32_t* packed = m.render.tile_cache + t * 8;
    uint8_t* pixels = m.render.tile_pixels + t * 64;
    for (int r = 0; r < 8; ++r, pixels += 8)
        for (int x = 0; x < 8; ++x) pixels[x] = (packed[r] >> (x < 4 ? 8 * x + 4 : 8 * (x - 4))) & 15;
}

}  // namespace

bool host_has_wide_rows() {
#if defined(__x86_64__)
    static const bool supported = host_shuffles_bytes();
    return supported;
#else
    return false;
#endif
}

bool use_wide_rows(Machine& m, bool on) {
    m.wide_rows = on && host_has_wide_rows();
    return m.wide_rows == on;
}

void decode_tile(Machine& m, int t) {
    Renderer& render = m.render;
    const uint16_t* rows = m.vdc.vram + t * 16;
    uint32_t* out = render.tile_cache + t * 8;
    for (int r = 0; r < 8; ++r) {
        uint16_t w01 = rows[r];
        uint16_t w23 = rows[8 + r];
        out[r] = spread_plane(w01 & 0xFF) | (spread_plane(w01 >> 8) << 1) |
                 (spread_plane(w23 & 0xFF) << 2) | (spread_plane(w23 >> 8) << 3);
        mask_vram_row(render.tile_masks, m.vdc.vram, uint16_t(t * 16 + r));
    }
    spread_tile(m, t);
}

void derive_tiles(Machine& m) {
    for (int t = 0; t < 4096; ++t) {
        spread_tile(m, t);
        for (int r = 0; r < 8; ++r) mask_vram_row(m.render.tile_masks, m.vdc.vram, uint16_t(t * 16 + r));
    }
}

namespace {

// A picture wider than the frame: tile columns i = 0 to columns - 1 start at
// start + 8i. Those wholly inside the line, inside to inside_end - 1, take
// the unchecked path; the ones across its edges are clipped and the ones
// beyond it skipped. Out of line, as no real picture is this wide.
[[gnu::noinline]] void render_clipped(Machine& m, int first, int end, int tile_row, int fine, int start, int columns, bool over) {
    Vdc& vdc = m.vdc;
    Renderer& render = m.render;
    const int width_mask = vdc.map_width - 1;
    const int height_mask = vdc.map_height - 1;
    const int first_col = vdc.vdc_registers[BXR] >> 3;
    const int begin = start < 0 ? -start / 8 : 0;
    const int stop = std::min(columns, (frame_pitch - start + 7) / 8);
    const int inside = std::min(std::max(start < 0 ? (7 - start) / 8 : 0, begin), stop);
    const int inside_end = std::max(std::min(stop, (frame_pitch - 8 - start) / 8 + 1), inside);
    int count = 8 - fine < end - first ? 8 - fine : end - first;
    uint16_t clear_row[8];
    std::fill_n(clear_row, 8, render.clear_colour);
    const uint16_t* clear = over ? clear_row : nullptr;

    while (first < end) {
        const int map_row = (tile_row & height_mask) * vdc.map_width;
        const auto entry = [&](int col) { return vdc.vram[(map_row + (col & width_mask)) & 0xFFFF]; };
        uint16_t* line = render.frame_buffer() + first * frame_pitch;
        for (int i = begin; i < inside; ++i)
            put_tile_clipped(m, render, entry(first_col + i), fine, count, line, start + 8 * i, clear);
        if (inside < inside_end) {
            uint16_t* dst = line + start + 8 * inside;
            const int n = inside_end - inside;
            const int col = first_col + inside;
#if defined(__x86_64__)
            if (m.wide_rows) {
                if (over) put_tiles_wide<true>(m, map_row, col, width_mask, n, dst, fine, count, render.clear_colour);
                else put_tiles_wide<false>(m, map_row, col, width_mask, n, dst, fine, count, render.clear_colour);
            } else
#endif
            if (over) put_tiles_scalar<true>(m, map_row, col, width_mask, n, dst, fine, count, render.clear_colour);
            else put_tiles_scalar<false>(m, map_row, col, width_mask, n, dst, fine, count, render.clear_colour);
        }
        for (int i = inside_end; i < stop; ++i)
            put_tile_clipped(m, render, entry(first_col + i), fine, count, line, start + 8 * i, clear);
        first += count;
        count = end - first < 8 ? end - first : 8;
        fine = 0;
        ++tile_row;
    }
}

}  // namespace

void render_background(Machine& m, int first, int last) {
    Vdc& vdc = m.vdc;
    Renderer& render = m.render;
    if (!(vdc.vdc_registers[CR] & vdc_control::background_on)) return;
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

    const int width = picture_width(m);
    const int start = (frame_pitch - width) / 2 - (vdc.vdc_registers[BXR] & 7);
    const int columns = width / 8 + 1;
    // Rows nothing has been drawn on since the presentation are cleared by
    // the background as it draws them.
    bool over = render.clear_pending && first >= render.clear_from && end <= render.clear_to;
    for (int r = first; over && r < end; ++r) over = render.settled_from[r] >= render.settled_to[r];
    if (over) {
        // None of the rows is settled anywhere, and the background writes
        // every pixel of its columns: they are settled as they stand.
        const int lo = std::max(start, 0), hi = std::min(start + 8 * columns, frame_pitch);
        if (lo < hi)
            for (int r = first; r < end; ++r) {
                render.settled_from[r] = static_cast<int16_t>(lo);
                render.settled_to[r] = static_cast<int16_t>(hi);
            }
    } else {
        settle_rows(render, first, end, start, start + 8 * columns);
    }
    if (start < 0 || start + 8 * columns > frame_pitch) {
        render_clipped(m, first, end, y >> 3, y & 7, start, columns, over);
        return;
    }
    // No tile hangs over the line's edges: every picture the frame has
    // room for.
    const Band band{m, render.frame_buffer() + first * frame_pitch + start,
                    y >> 3, y & 7, end - first, vdc.vdc_registers[BXR] >> 3, columns,
                    vdc.map_width - 1, vdc.map_height - 1, vdc.map_width, render.clear_colour};
#if defined(__x86_64__)
    if (m.wide_rows) {
        if (over) put_band_wide<true>(band);
        else put_band_wide<false>(band);
        return;
    }
#endif
    if (over) put_band_scalar<true>(band);
    else put_band_scalar<false>(band);
}
