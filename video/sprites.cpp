#include "video/sprites.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "machine/cartridge.h"
#include "machine/machine.h"
#include "video/background.h"
#include "video/present.h"
#include "video/scanline.h"
#include "video/vce.h"
#include "video/vdc.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif


namespace {

inline uint32_t pack_half(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
    return spread_plane(p0) | (spread_plane(p1) << 1) | (spread_plane(p2) << 2) | (spread_plane(p3) << 3);
}

// Colour index of pixel i (0-7) of a packed half row.
constexpr int nibble_shift[8] = {4, 12, 20, 28, 0, 8, 16, 24};

enum BlitMode { plain, masked, marking };

// One 16-pixel pattern column over `lines` lines, starting at column
// `column` of the rows that begin at `row`. Flip mirrors the column order;
// Mode decides what sprite_mask does; with Clip only pattern columns lo to
// hi - 1 are written (a column hanging over the edge of the line, whose
// outside part is never formed as a pointer).
template <BlitMode Mode, bool Flip, bool Clip>
inline void blit(uint16_t* row, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal, int lines,
                 int step, uint8_t* mask_row, uint8_t rank, int column, int lo, int hi) {
    for (; lines > 0; --lines) {
        uint32_t m = planes[0] | planes[16] | planes[32] | planes[48];
        if (m) {
            const uint32_t halves[2] = {packed[1], packed[0]};
            for (int x = 0; x < 16; ++x) {
                if (!(m & (0x8000u >> x))) continue;
                const int col = Flip ? 15 - x : x;
                if (Clip && (col < lo || col >= hi)) continue;
                if constexpr (Mode == masked) {
                    if (mask_row[column + col] > rank) continue;
                }
                row[column + col] = pal[(halves[x >> 3] >> nibble_shift[x & 7]) & 15];
                if constexpr (Mode == marking) mask_row[column + col] = rank;
            }
        }
        row += frame_pitch;
        if (Mode != plain) mask_row += frame_pitch;
        planes += step;
        packed += 2 * step;
    }
}

#if defined(__x86_64__)
// The same without Clip, sixteen pixels at once: the colour indices
// unpacked from the two packed half rows, their colours picked out of the
// sprite's palette_bytes row, and the opaque ones (from the planes, as the
// packed rows may lag them) blended in.
template <BlitMode Mode, bool Flip>
[[gnu::target("ssse3")]] void blit_wide(uint16_t* dst, const uint16_t* planes, const uint32_t* packed,
                                        const uint8_t* bytes, int lines, int step, uint8_t* mask, uint8_t rank) {
    // Packed bytes 0-3 hold pixels 8-15, 4-7 pixels 0-7; in each byte the
    // high nibble is pixel k of its half and the low one pixel k + 4. Index
    // j of the nibbles below is a high nibble for j < 8.
    const __m128i order = Flip ? _mm_setr_epi8(11, 10, 9, 8, 3, 2, 1, 0, 15, 14, 13, 12, 7, 6, 5, 4)
                               : _mm_setr_epi8(4, 5, 6, 7, 12, 13, 14, 15, 0, 1, 2, 3, 8, 9, 10, 11);
    // The planes' byte and bit of each column.
    const __m128i spread = Flip ? _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1)
                                : _mm_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i bits = Flip ? _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128)
                              : _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    const __m128i nibble = _mm_set1_epi8(15);
    const __m128i ranks = _mm_set1_epi8(static_cast<char>(rank));
    const __m128i low_bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i high_bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16));
    for (; lines > 0; --lines) {
        const uint32_t m = planes[0] | planes[16] | planes[32] | planes[48];
        if (m) {
            const __m128i halves = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed));
            const __m128i nibbles = _mm_unpacklo_epi64(_mm_and_si128(_mm_srli_epi16(halves, 4), nibble),
                                                       _mm_and_si128(halves, nibble));
            const __m128i index = _mm_shuffle_epi8(nibbles, order);
            __m128i write = _mm_cmpeq_epi8(
                _mm_and_si128(_mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(m)), spread), bits), bits);
            if constexpr (Mode != plain) {
                auto* marks = reinterpret_cast<__m128i*>(mask);
                const __m128i held = _mm_loadu_si128(marks);
                if constexpr (Mode == masked)
                    write = _mm_and_si128(write, _mm_cmpeq_epi8(_mm_max_epu8(held, ranks), ranks));
                else
                    _mm_storeu_si128(marks, _mm_or_si128(_mm_and_si128(write, ranks), _mm_andnot_si128(write, held)));
            }
            const __m128i low = _mm_shuffle_epi8(low_bytes, index);
            const __m128i high = _mm_shuffle_epi8(high_bytes, index);
            auto* out = reinterpret_cast<__m128i*>(dst);
            const __m128i colours[2] = {_mm_unpacklo_epi8(low, high), _mm_unpackhi_epi8(low, high)};
            const __m128i writes[2] = {_mm_unpacklo_epi8(write, write), _mm_unpackhi_epi8(write, write)};
            for (int h = 0; h < 2; ++h) {
                const __m128i behind = _mm_loadu_si128(out + h);
                _mm_storeu_si128(out + h, _mm_or_si128(_mm_and_si128(writes[h], colours[h]),
                                                       _mm_andnot_si128(writes[h], behind)));
            }
        }
        dst += frame_pitch;
        if (Mode != plain) mask += frame_pitch;
        planes += step;
        packed += 2 * step;
    }
}
#endif

template <BlitMode Mode, bool Flip>
void blit_column(uint16_t* row, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal,
                 [[maybe_unused]] const uint8_t* bytes, int lines, int step, uint8_t* mask_row, uint8_t rank,
                 int column) {
    if (column >= 0 && column + 16 <= frame_pitch) {
        uint16_t* dst = row + column;
        uint8_t* mask = mask_row + column;
#if defined(__x86_64__)
        if (bytes) {
            blit_wide<Mode, Flip>(dst, planes, packed, bytes, lines, step, mask, rank);
            return;
        }
#endif
        if constexpr (Mode == plain) {
            if constexpr (Flip) blit_plain_flipped(dst, planes, packed, pal, lines, step);
            else blit_plain(dst, planes, packed, pal, lines, step);
        } else if constexpr (Mode == masked) {
            if constexpr (Flip) blit_masked_flipped(dst, planes, packed, pal, lines, step, mask, rank);
            else blit_masked(dst, planes, packed, pal, lines, step, mask, rank);
        } else {
            if constexpr (Flip) blit_marking_flipped(dst, planes, packed, pal, lines, step, mask, rank);
            else blit_marking(dst, planes, packed, pal, lines, step, mask, rank);
        }
        return;
    }
    if (column <= -16 || column >= frame_pitch) return;
    const int lo = column < 0 ? -column : 0;
    const int hi = column + 16 > frame_pitch ? frame_pitch - column : 16;
    blit<Mode, Flip, true>(row, planes, packed, pal, lines, step, mask_row, rank, column, lo, hi);
}

// bytes is the sprite's palette_bytes row where columns are drawn wide, and
// null where they are not.
template <BlitMode Mode>
inline void blit_any(bool flip, uint16_t* row, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal,
                     const uint8_t* bytes, int lines, int step, uint8_t* mask_row, uint8_t rank, int column) {
    if (flip) blit_column<Mode, true>(row, planes, packed, pal, bytes, lines, step, mask_row, rank, column);
    else blit_column<Mode, false>(row, planes, packed, pal, bytes, lines, step, mask_row, rank, column);
}

}  // namespace

void blit_plain(uint16_t* dst, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal, int lines, int step) {
    blit<plain, false, false>(dst, planes, packed, pal, lines, step, nullptr, 0, 0, 0, 16);
}
void blit_plain_flipped(uint16_t* dst, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal, int lines,
                        int step) {
    blit<plain, true, false>(dst, planes, packed, pal, lines, step, nullptr, 0, 0, 0, 16);
}
void blit_masked(uint16_t* dst, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal, int lines, int step,
                 uint8_t* mask, uint8_t rank) {
    blit<masked, false, false>(dst, planes, packed, pal, lines, step, mask, rank, 0, 0, 16);
}
void blit_masked_flipped(uint16_t* dst, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal, int lines,
                         int step, uint8_t* mask, uint8_t rank) {
    blit<masked, true, false>(dst, planes, packed, pal, lines, step, mask, rank, 0, 0, 16);
}
void blit_marking(uint16_t* dst, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal, int lines,
                  int step, uint8_t* mask, uint8_t rank) {
    blit<marking, false, false>(dst, planes, packed, pal, lines, step, mask, rank, 0, 0, 16);
}
void blit_marking_flipped(uint16_t* dst, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal, int lines,
                          int step, uint8_t* mask, uint8_t rank) {
    blit<marking, true, false>(dst, planes, packed, pal, lines, step, mask, rank, 0, 0, 16);
}

void decode_pattern(Machine& m, int q) {
    const uint16_t* base = m.vdc.vram + q * 64;
    uint32_t* out = m.render.pattern_cache + q * 32;
    for (int b = 0; b < 32; ++b) {
        const int r = b >> 1;
        const int shift = (b & 1) ? 8 : 0;
        out[b] = pack_half((base[r] >> shift) & 0xFF, (base[16 + r] >> shift) & 0xFF, (base[32 + r] >> shift) & 0xFF,
                           (base[48 + r] >> shift) & 0xFF);
    }
}

void sprite_table_written(Machine& m) { m.render.satb_written = 1; }

namespace {

// Characters a line lasts at each dot clock (the encoder's control bits
// 0-1): its whole time, display and blank, in units of eight dots.
constexpr int line_characters[4] = {42, 56, 85, 85};

// The console's limit and the player's setting, as the row table is made
// for them.
uint32_t fetch_key(SpriteFetch f, bool limit) {
    return uint32_t(f.searched) << 8 | uint32_t(f.columns) | (limit ? 0 : 1u << 16);
}

uint64_t first_entries(int n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// What the controller fetches for a line with the sprites `line` on it:
// the searched entries lowest first, column by column until its time is
// up. A 32-wide sprite that finds one column left gets its first column
// (the pattern its number names) and nothing of the second.
struct RowFetch {
    uint64_t whole;    // sprites fetched whole
    uint64_t halved;   // 32-wide sprites of which only the first column is
    int columns;
    bool overflow;     // the searched sprites had more columns than that
};

RowFetch fetch_row(uint64_t line, uint64_t wide, SpriteFetch f) {
    const uint64_t seen = line & first_entries(f.searched);
    const int columns = std::popcount(seen) + std::popcount(seen & wide);
    if (columns <= f.columns) return {seen, 0, columns, false};
    uint64_t whole = 0, halved = 0, rest = seen;
    // The sprites not yet fetched need more than what is left, so rest is
    // never empty here.
    for (int left = f.columns; left > 0;) {
        const uint64_t bit = rest & (~rest + 1);
        rest ^= bit;
        if (!(wide & bit)) {
            whole |= bit;
            --left;
        } else if (left >= 2) {
            whole |= bit;
            left -= 2;
        } else {
            halved = bit;
            left = 0;
        }
    }
    return {whole, halved, f.columns, true};
}

// The sprites whose lines take in `row`, straight from the table.
uint64_t sprites_on_row(const uint16_t* satb, int row, uint64_t* wide) {
    uint64_t line = 0;
    *wide = 0;
    for (int n = 0; n < 64; ++n) {
        const SpriteAttributes s = decode_sprite(&satb[n * 4]);
        if (s.columns == 2) *wide |= uint64_t(1) << n;
        if (row >= s.y && row < s.y + 16 * s.blocks) line |= uint64_t(1) << n;
    }
    return line;
}

// The fetch of every row for the console's limit f, from the rows'
// sprites; without the limit the picture shows them all.
[[gnu::noinline]] void limit_sprite_rows(Renderer& render, SpriteFetch f, bool limit) {
    render.fetch_key = fetch_key(f, limit);
    uint64_t cut_any = 0;
    for (int r = 0; r < frame_rows; ++r) {
        const uint64_t line = render.sprite_line[r];
        if (!line) {
            render.sprite_cut[r] = render.sprite_halved[r] = 0;
            render.sprite_fetched[r] = render.sprite_overflow[r] = 0;
            continue;
        }
        const RowFetch got = fetch_row(line, render.sprite_wide, f);
        render.sprite_cut[r] = limit ? line & ~got.whole : 0;
        render.sprite_halved[r] = limit ? got.halved : 0;
        render.sprite_fetched[r] = uint8_t(got.columns);
        render.sprite_overflow[r] = limit && got.overflow;
        cut_any |= render.sprite_cut[r];
    }
    render.sprites_cut = cut_any;
}

// Rows y to y + height of each sprite, the last one included: a sprite whose
// bottom edge meets a band's first line takes part in it (its patterns are
// decoded and a low one counts as drawn) though it has no row to draw there.
// sprite_line has only the rows it shows on.
[[gnu::noinline]] void refresh_sprite_rows(Machine& m, SpriteFetch f, bool limit) {
    Renderer& render = m.render;
    render.satb_written = 0;
    const uint16_t* satb = m.scan.satb;
    std::memset(render.sprite_rows, 0, sizeof render.sprite_rows);
    std::memset(render.sprite_line, 0, sizeof render.sprite_line);
    uint64_t wide = 0;
    for (int n = 0; n < 64; ++n) {
        const SpriteAttributes s = decode_sprite(&satb[n * 4]);
        const uint64_t bit = uint64_t(1) << n;
        if (s.columns == 2) wide |= bit;
        const int from = std::max(s.y, 0);
        const int to = std::min(s.y + 16 * s.blocks, frame_rows - 1);
        uint64_t* rows = render.sprite_rows[s.sprite_class];
        for (int r = from; r <= to; ++r) rows[r] |= bit;
        const int shown_end = std::min(s.y + 16 * s.blocks, frame_rows);
        for (int r = from; r < shown_end; ++r) render.sprite_line[r] |= bit;
    }
    render.sprite_wide = wide;
    limit_sprite_rows(render, f, limit);
}

// The row table made for the table, the limit and the setting as they stand.
void fresh_sprite_rows(Machine& m) {
    const SpriteFetch f = sprite_fetch_limits(m);
    const bool limit = m.input.sprite_limit;
    if (m.render.satb_written) refresh_sprite_rows(m, f, limit);
    else if (m.render.fetch_key != fetch_key(f, limit)) limit_sprite_rows(m.render, f, limit);
}

// One sprite over rows first to end - 1 of its blocks, pattern columns
// lo to hi - 1 of it.
struct SpriteDraw {
    const SpriteAttributes& s;
    int n;
    const uint16_t* pal;
    const uint8_t* bytes;
    int left;
    int sprite_class;
};

void draw_sprite_rows(Machine& m, const SpriteDraw& d, int first, int end, int lo, int hi) {
    Renderer& render = m.render;
    const SpriteAttributes& s = d.s;
    const int y = s.y, blocks = s.blocks, p = s.pattern;
    const int wide = s.columns - 1;
    const uint8_t rank = static_cast<uint8_t>(63 - d.n);
    const bool hflip = s.hflip;
    const bool vflip = s.vflip;
    for (int j = 0; j < blocks; ++j) {
        const int top = y + 16 * j;
        const int from = top > first ? top : first;
        const int to = top + 16 < end ? top + 16 : end;
        if (from >= to) continue;
        const int i0 = from - top;
        const int source_block = vflip ? blocks - 1 - j : j;
        const int row = vflip ? 15 - i0 : i0;
        const int step = vflip ? -1 : 1;
        for (int c = lo; c < hi; ++c) {
            const int q = p + c + 2 * source_block;
            const int column = d.left + 16 * (hflip ? wide - c : c);
            settle_rows(render, from, to, column, column + 16);
            uint16_t* row_start = render.frame_buffer() + from * frame_pitch;
            uint8_t* mask_start = render.sprite_mask + from * frame_pitch;
            const uint16_t* planes = m.vdc.vram + q * 64 + row;
            const uint32_t* packed = render.pattern_cache + q * 32 + 2 * row;
            const int lines = to - from;
            if (d.sprite_class == 0) {
                std::memset(render.mask_rows_marked + from, 1, size_t(lines));
                blit_any<marking>(hflip, row_start, planes, packed, d.pal, d.bytes, lines, step, mask_start, rank,
                                  column);
            } else if (render.low_sprites_drawn)
                blit_any<masked>(hflip, row_start, planes, packed, d.pal, d.bytes, lines, step, mask_start, rank,
                                 column);
            else
                blit_any<plain>(hflip, row_start, planes, packed, d.pal, d.bytes, lines, step, mask_start, rank,
                                column);
        }
    }
}

// A sprite the limit cuts on some row: its rows in runs of the same fetch,
// all of it, its first column or nothing.
void draw_cut_sprite(Machine& m, const SpriteDraw& d, int first, int end) {
    const Renderer& render = m.render;
    const uint64_t bit = uint64_t(1) << d.n;
    const int from = std::max(first, d.s.y);
    const int to = std::min(end, d.s.y + 16 * d.s.blocks);
    auto columns = [&](int r) {
        if (!(render.sprite_cut[r] & bit)) return d.s.columns;
        return (render.sprite_halved[r] & bit) ? 1 : 0;
    };
    for (int r = from; r < to;) {
        const int shown = columns(r);
        int run_end = r + 1;
        while (run_end < to && columns(run_end) == shown) ++run_end;
        if (shown) draw_sprite_rows(m, d, r, run_end, 0, shown);
        r = run_end;
    }
}

// The sprites of on_band over rows first to end - 1. Out of line, so that
// a band with none of the class returns at once.
[[gnu::noinline]] void draw_sprites(Machine& m, int first, int end, int sprite_class, uint64_t on_band) {
    Renderer& render = m.render;
    const int width = picture_width(m);
    const int x0 = (frame_pitch - width) / 2;
    const bool wide_columns = m.wide_rows;
    // Highest numbered first, as the hardware's priority has it.
    while (on_band) {
        const int n = 63 - std::countl_zero(on_band);
        on_band &= ~(uint64_t(1) << n);
        const SpriteAttributes s = decode_sprite(&m.scan.satb[n * 4]);
        const int x = s.x, blocks = s.blocks, p = s.pattern;
        const int wide = s.columns - 1;
        const int sprite_width = 16 * s.columns;
        // The row table has chosen the class and the lines; the picture's
        // width may have changed since, so the columns are looked at here.
        if (x >= width || x + sprite_width < 0) continue;

        const int last_pattern = p + wide + 2 * (blocks - 1);
        for (int q = p; q <= last_pattern; q += wide ? 1 : 2) {
            if (render.pattern_dirty[q]) {
                render.pattern_dirty[q] = 0;
                decode_pattern(m, q);
            }
        }

        if (sprite_class == 0) render.low_sprites_drawn = 1;
        const SpriteDraw d{s,
                           n,
                           m.vce.palette_map + 256 + 16 * s.palette,
                           wide_columns ? m.vce.palette_bytes[16 + s.palette] : nullptr,
                           x0 + x,
                           sprite_class};
        if (render.sprites_cut & (uint64_t(1) << n)) draw_cut_sprite(m, d, first, end);
        else draw_sprite_rows(m, d, first, end, 0, s.columns);
    }
}

}  // namespace

SpriteFetch sprite_fetch_limits(const MachineState& m) {
    const int characters = picture_width(m) / 8;
    const int line = line_characters[m.vce.control & 3];
    // MWR bits 2-3, the sprites' access width: two clocks an access halve
    // the columns that fit in the blank, and the search takes one entry
    // fewer.
    const bool two_clocks = (m.vdc.vdc_registers[MWR] >> 2) & 3;
    const int spare = line - 2 - characters;
    return {std::min(64, 2 * characters + (two_clocks ? 0 : 1)), std::clamp(two_clocks ? spare : 2 * spare, 0, 16)};
}

int sprite_columns_fetched(const Machine& m, int row) {
    if (!(m.vdc.vdc_registers[CR] & vdc_control::sprites_on) || m.scan.burst) return 0;
    if (row < 0 || row > m.scan.last_line) return 0;
    const SpriteFetch f = sprite_fetch_limits(m);
    const Renderer& render = m.render;
    if (row < frame_rows && !render.satb_written && render.fetch_key == fetch_key(f, m.input.sprite_limit))
        return render.sprite_fetched[row];
    uint64_t wide;
    const uint64_t line = sprites_on_row(m.scan.satb, row, &wide);
    return fetch_row(line, wide, f).columns;
}

bool fetch_row_sprites(Machine& m, int row) {
    Vdc& vdc = m.vdc;
    if (!(vdc.vdc_registers[CR] & vdc_control::sprites_on) || m.scan.burst || !m.input.sprite_limit) return false;
    bool overflow;
    if (row < frame_rows) {
        fresh_sprite_rows(m);
        overflow = m.render.sprite_overflow[row];
    } else {
        // Rows past the frame buffer's, in the tallest windows.
        uint64_t wide;
        const uint64_t line = sprites_on_row(m.scan.satb, row, &wide);
        overflow = fetch_row(line, wide, sprite_fetch_limits(m)).overflow;
    }
    if (!overflow) return false;
    vdc.vdc_status |= vdc_status::overflow;
    return vdc.vdc_registers[CR] & vdc_control::overflow_irq;
}

void render_sprites(Machine& m, int first, int end, int sprite_class) {
    Renderer& render = m.render;
    if (sprite_class == 0) render.low_sprites_drawn = 0;
    if (first < 0) first = 0;
    if (end > frame_rows) end = frame_rows;
    if (first >= end) return;

    // The high sprites of a band come after its low ones (low_sprites_drawn
    // says so too), with the table as the low ones found it.
    if (sprite_class == 0) fresh_sprite_rows(m);
    uint64_t on_band = 0;
    for (int r = first; r < end; ++r) on_band |= render.sprite_rows[sprite_class][r];
    if (on_band) draw_sprites(m, first, end, sprite_class, on_band);
}
