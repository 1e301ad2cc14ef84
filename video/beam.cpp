#include "video/beam.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "machine/machine.h"
#include "video/present.h"
#include "video/scanline.h"
#include "video/sprites.h"
#include "video/vce.h"
#include "video/vdc.h"

namespace {

// The picture's first column in frame_buffer, and how many of its pixels
// the frame has room for.
int picture_left(const Machine& m) { return std::max((frame_pitch - picture_width(m)) / 2, 0); }
int picture_span(const Machine& m) { return std::min(picture_width(m), frame_pitch - picture_left(m)); }

struct Beam {
    int row;  // the window row of the frame line the beam is on
    int x;    // the picture pixel it is at; the width or more in the blank
};

// The active display starts at the frame line's cycle 0 and shows a pixel
// every master_per_dot crystal periods, three to a cycle.
Beam beam_at(const Machine& m, int32_t t) {
    const int32_t line = t >= 0 ? t / cycles_per_line : -1;
    const int32_t into = t - line * cycles_per_line;
    return {line - m.scan.display_start, into * 3 / crystal_periods_per_dot(m)};
}

// The rows whose transparent pixels show colour 0 have a clear to come
// (present.h). Outside a pending clear (a state saved or loaded since the
// last picture) the buffer holds what it is due everywhere: the rows drawn
// this frame as drawn, the window's others the clear they had. Those are
// due again, in colour 0 as it stands.
void make_clear_pending(Machine& m) {
    Renderer& render = m.render;
    if (render.clear_pending) return;
    const Scanline& scan = m.scan;
    render.clear_pending = 1;
    render.clear_from = std::clamp(scan.first_line, 0, frame_rows);
    render.clear_to = std::clamp(scan.last_line + 1, render.clear_from, frame_rows);
    render.clear_colour = m.vce.palette_map[0];
    render.clear_border = m.vce.palette_map[256];
    const int drawn = scan.in_window && scan.skip_counter == 0 ? scan.band_start : 0;
    for (int row = 0; row < frame_rows; ++row) {
        const bool due = row >= std::max(drawn, render.clear_from) && row < render.clear_to;
        render.settled_from[row] = 0;
        render.settled_to[row] = int16_t(due ? 0 : frame_pitch);
    }
}

// Row `row`, the beam at pixel x inside it: drawn now as things stand, its
// first x pixels kept (with those an earlier split kept).
void split_row(Machine& m, int row, int x) {
    Renderer& render = m.render;
    BeamSplit& split = render.beam;
    draw_band(m, row, row + 1);
    const int left = picture_left(m);
    x = std::min(x, picture_span(m));
    settle_rows(render, row, row + 1, left, left + x);
    std::memcpy(split.pixels, render.frame_buffer() + row * frame_pitch + left, size_t(x) * sizeof(uint16_t));
    split.row = row;
    split.kept = x;
    split.footprint_valid = split.union_valid = 0;
}

// Draws what the beam has drawn by frame time t with the state as it
// stands. Returns the beam's pixel on the row it is inside with nothing
// drawn of its own beyond it, or -1 when the beam is on no such row.
int draw_to_beam(Machine& m, int32_t t) {
    const Scanline& scan = m.scan;
    if (!scan.in_window || scan.skip_counter != 0 || scan.burst) return -1;
    const Beam b = beam_at(m, t);
    // Rows from band_start on are not drawn yet: the beam may be on one.
    if (b.row < scan.band_start) return -1;
    if (b.x >= picture_width(m)) {
        draw_rows_before(m, b.row + 1);
        return -1;
    }
    draw_rows_before(m, b.row);
    if (b.row >= scan.visible_end || b.row >= frame_rows || b.x <= 0) return -1;
    return b.x;
}

int32_t access_time(const Machine& m) { return frame_time(m) + m.cpu.cpu_regs.access_cycles; }

void set_bit(uint64_t* bits, unsigned n) { bits[n >> 6] |= uint64_t(1) << (n & 63); }
bool bit(const uint64_t* bits, unsigned n) { return (bits[n >> 6] >> (n & 63)) & 1; }

// Held rows below band_start are drawn for good: their holds are spent.
// A split row is drawn more than once, with the same hold each time.
bool is_held(const Machine& m, int row) {
    const BeamSplit& s = m.render.beam;
    return s.held_count && row >= std::max(s.held_row, m.scan.band_start) && row < s.held_row + s.held_count;
}

void drop_spent_holds(Machine& m) {
    BeamSplit& s = m.render.beam;
    while (s.held_count && s.held_row < m.scan.band_start) {
        s.held[0] = s.held[1];
        ++s.held_row;
        --s.held_count;
    }
}

HeldRegisters registers_now(const Vdc& vdc) {
    return {vdc.vdc_registers[CR], vdc.vdc_registers[BXR], vdc.vdc_registers[BYR], vdc.scroll_y_line};
}

void put_registers(Vdc& vdc, const HeldRegisters& r) {
    vdc.vdc_registers[CR] = r.cr;
    vdc.vdc_registers[BXR] = r.bxr;
    vdc.vdc_registers[BYR] = r.byr;
    vdc.scroll_y_line = r.scroll_y_line;
}

// What row `row` shows from VRAM, as the renderers find it.
void build_footprint_now(Machine& m, int row);

void build_footprint(Machine& m, int row) {
    const BeamSplit& s = m.render.beam;
    if (!is_held(m, row)) {
        build_footprint_now(m, row);
        return;
    }
    const HeldRegisters now = registers_now(m.vdc);
    put_registers(m.vdc, s.held[row - s.held_row]);
    build_footprint_now(m, row);
    put_registers(m.vdc, now);
}

void build_footprint_now(Machine& m, int row) {
    BeamSplit& f = m.render.beam;
    const Vdc& vdc = m.vdc;
    f.footprint_valid = 1;
    f.footprint_row = row;
    f.map_count = 0;
    std::memset(f.tiles, 0, sizeof f.tiles);
    std::memset(f.patterns, 0, sizeof f.patterns);
    const uint16_t cr = vdc.vdc_registers[CR];
    if (cr & vdc_control::background_on) {
        const int y = static_cast<int>(vdc.vdc_registers[BYR]) - vdc.scroll_y_line + row;
        const int width_mask = vdc.map_width - 1;
        const int map_row = ((y >> 3) & (vdc.map_height - 1)) * vdc.map_width;
        const int first_col = vdc.vdc_registers[BXR] >> 3;
        const int columns = picture_width(m) / 8 + 1;
        f.fine = y & 7;
        // The whole of the map's row; a map of no width is read from the
        // column itself.
        f.map_from = uint16_t(vdc.map_width ? map_row : first_col);
        f.map_count = uint16_t(std::min(vdc.map_width ? vdc.map_width : columns, 0xFFFF));
        for (int i = 0; i < columns; ++i)
            set_bit(f.tiles, vdc.vram[(map_row + ((first_col + i) & width_mask)) & 0xFFFF] & 0xFFF);
    }
    if (cr & vdc_control::sprites_on)
        for (int n = 0; n < 64; ++n) {
            const SpriteAttributes s = decode_sprite(&m.scan.satb[n * 4]);
            if (row < s.y || row > s.y + 16 * s.blocks) continue;
            const int last = s.pattern + s.columns - 1 + 2 * (s.blocks - 1);
            for (int q = s.pattern; q <= last; ++q) set_bit(f.patterns, unsigned(q) & 0x3FF);
        }
}

// The sprite table is copied in vertical blank only: its rows and
// patterns hold for the frame.
void know_sprites(Machine& m) {
    BeamSplit& s = m.render.beam;
    if (s.sprites_known) return;
    s.sprites_known = 1;
    std::memset(s.any_patterns, 0, sizeof s.any_patterns);
    for (int n = 0; n < 64; ++n) {
        const SpriteAttributes a = decode_sprite(&m.scan.satb[n * 4]);
        s.sprite_top[n] = int16_t(a.y);
        s.sprite_end[n] = int16_t(a.y + 16 * a.blocks);
        s.sprite_first[n] = int16_t(a.pattern);
        s.sprite_last[n] = int16_t(a.pattern + a.columns - 1 + 2 * (a.blocks - 1));
        for (int q = s.sprite_first[n]; q <= s.sprite_last[n]; ++q) set_bit(s.any_patterns, unsigned(q) & 0x3FF);
    }
}

// Adds row `row`'s map row and its tiles to the union.
void add_to_union(Machine& m, int row) {
    BeamSplit& s = m.render.beam;
    const Vdc& vdc = m.vdc;
    const HeldRegisters r = is_held(m, row) ? s.held[row - s.held_row] : registers_now(vdc);
    if (!(r.cr & vdc_control::background_on)) return;
    if (!vdc.map_width || !vdc.map_height) {
        s.union_map_any = 1;
        return;
    }
    const int tile_row = ((static_cast<int>(r.byr) - r.scroll_y_line + row) >> 3) & (vdc.map_height - 1);
    if ((s.union_map_rows >> tile_row) & 1) return;
    s.union_map_rows |= uint64_t(1) << tile_row;
    const uint16_t* entries = vdc.vram + tile_row * vdc.map_width;
    for (int c = 0; c < vdc.map_width; ++c) set_bit(s.union_tiles, entries[c] & 0xFFF);
}

// Whether any row from band_start to `last` may show the word.
bool undrawn_rows_show(Machine& m, int last, uint16_t a) {
    BeamSplit& s = m.render.beam;
    const Vdc& vdc = m.vdc;
    if (!s.union_valid) {
        s.union_valid = 1;
        s.union_to = m.scan.band_start - 1;
        s.union_map_any = 0;
        s.union_map_rows = 0;
        std::memset(s.union_tiles, 0, sizeof s.union_tiles);
    }
    while (s.union_to < last) add_to_union(m, ++s.union_to);
    if (s.union_map_any) return true;
    if (vdc.map_width) {
        // 32, 64 or 128 words a map row.
        const unsigned tile_row = unsigned(a) >> std::countr_zero(unsigned(vdc.map_width));
        if (tile_row < 64 && ((s.union_map_rows >> tile_row) & 1)) return true;
    }
    if (bit(s.union_tiles, a >> 4)) return true;
    know_sprites(m);
    const int q = a >> 6;
    if (!bit(s.any_patterns, unsigned(q))) return false;
    const int first = m.scan.band_start;
    for (int n = 0; n < 64; ++n)
        if (q >= s.sprite_first[n] && q <= s.sprite_last[n] && s.sprite_top[n] <= last && s.sprite_end[n] >= first)
            return true;
    return false;
}

bool shows_word(Machine& m, int row, uint16_t a) {
    BeamSplit& f = m.render.beam;
    if (!f.footprint_valid || f.footprint_row != row) build_footprint(m, row);
    if (uint16_t(a - f.map_from) < f.map_count) return true;
    if ((a & 7) == f.fine && bit(f.tiles, a >> 4)) return true;
    return bit(f.patterns, a >> 6);
}

}  // namespace

void picture_write(Machine& m) {
    const int x = draw_to_beam(m, access_time(m));
    if (x > 0) split_row(m, m.scan.band_start, x);
}

void picture_split_now(Machine& m) {
    const int x = draw_to_beam(m, frame_time(m));
    if (x > 0) split_row(m, m.scan.band_start, x);
}

void colour_write(Machine& m, int index, uint16_t colour) {
    // Only colour 0 of the background's first palette, the others' pixel
    // colours and the border are ever shown.
    if (!(index == 0 || (index & 15) || index == 256)) return;
    if ((colour & 0x1FF) == m.vce.palette_map[index]) return;
    picture_write(m);
    if (index != 0) return;
    Renderer& render = m.render;
    const Scanline& scan = m.scan;
    make_clear_pending(m);
    // The rows drawn so far keep the colour they were drawn with.
    if (scan.in_window && scan.skip_counter == 0) {
        BeamSplit& split = render.beam;
        split.settled_rows = std::max(split.settled_rows, render.clear_from);
        if (split.settled_rows < scan.band_start) {
            const int left = picture_left(m);
            settle_rows(render, split.settled_rows, scan.band_start, left, left + picture_span(m));
            split.settled_rows = scan.band_start;
        }
    }
    render.clear_colour = colour & 0x1FF;
}

void vram_word_write(Machine& m, uint16_t address) {
    const Scanline& scan = m.scan;
    if (!scan.in_window || scan.skip_counter != 0 || scan.burst) return;
    const int32_t t = access_time(m);
    if (t < 0) return;
    const int row = t / cycles_per_line - scan.display_start;
    if (row < scan.band_start) return;
    // The rows not drawn yet that the beam has reached (its own once it is
    // past pixel 0): most words a program streams during the display are
    // none of theirs.
    const bool inside = (t % cycles_per_line) * 3 >= crystal_periods_per_dot(m);
    const int last = std::min({inside ? row : row - 1, scan.visible_end - 1, frame_rows - 1});
    if (last < scan.band_start || !undrawn_rows_show(m, last, address)) return;
    m.render.beam.union_valid = 0;
    const int x = draw_to_beam(m, t);
    if (x <= 0) return;
    const uint16_t cr = m.vdc.vdc_registers[CR];
    if (!(cr & (vdc_control::background_on | vdc_control::sprites_on))) return;
    if (!shows_word(m, m.scan.band_start, address)) return;
    split_row(m, m.scan.band_start, x);
}

void footprint_changed(Machine& m) { m.render.beam.footprint_valid = m.render.beam.union_valid = 0; }

void hold_rows_before(Machine& m, int first) {
    const Scanline& scan = m.scan;
    BeamSplit& s = m.render.beam;
    s.footprint_valid = s.union_valid = 0;
    if (!scan.in_window || scan.skip_counter != 0 || scan.burst) {
        draw_rows_before(m, first);
        return;
    }
    const Beam b = beam_at(m, access_time(m));
    const int finished = std::max(b.row + (b.x >= picture_width(m) ? 1 : 0), 0);
    draw_rows_before(m, std::min(first, finished));
    drop_spent_holds(m);
    const int from = std::max(scan.band_start, finished);
    const int to = std::min({first, scan.visible_end, frame_rows});
    for (int q = from; q < to; ++q) {
        if (is_held(m, q)) continue;
        if (!s.held_count) s.held_row = q;
        // Never more than the beam's row and the next: a latch is at most a
        // line away.
        if (q != s.held_row + s.held_count || s.held_count == 2) {
            draw_rows_before(m, first);
            return;
        }
        s.held[s.held_count++] = registers_now(m.vdc);
    }
}

void held_rows_take(Machine& m, int first, int reg) {
    BeamSplit& s = m.render.beam;
    for (int i = 0; i < s.held_count; ++i) {
        if (s.held_row + i < first) continue;
        HeldRegisters& h = s.held[i];
        const uint16_t v = m.vdc.vdc_registers[reg];
        if (reg == CR) h.cr = v;
        else if (reg == BXR) h.bxr = v;
        else {
            h.byr = v;
            h.scroll_y_line = m.vdc.scroll_y_line;
        }
    }
}

void draw_rows_held(Machine& m, int from, int to, void (*draw)(Machine&, int, int)) {
    const BeamSplit& s = m.render.beam;
    while (from < to) {
        if (!is_held(m, from)) {
            int end = to;
            if (s.held_count && s.held_row > from && s.held_row < end) end = s.held_row;
            draw(m, from, end);
            from = end;
            continue;
        }
        const HeldRegisters now = registers_now(m.vdc);
        put_registers(m.vdc, s.held[from - s.held_row]);
        draw(m, from, from + 1);
        put_registers(m.vdc, now);
        ++from;
    }
}

void beam_window_opened(Machine& m) {
    BeamSplit& s = m.render.beam;
    s.kept = 0;
    s.held_count = 0;
    s.footprint_valid = s.union_valid = s.sprites_known = 0;
    s.settled_rows = 0;
}

void before_rows_drawn(Machine& m, int from, int to) {
    Renderer& render = m.render;
    const BeamSplit& split = render.beam;
    if (!split.kept || split.row < from || split.row >= to) return;
    // The row was drawn once already: it is drawn again from its clear.
    const int row = split.row;
    make_clear_pending(m);
    render.settled_from[row] = render.settled_to[row] = 0;
    if (render.mask_rows_marked[row]) std::memset(render.sprite_mask + row * frame_pitch, 0, frame_pitch);
}

void after_rows_drawn(Machine& m, int from, int to) {
    Renderer& render = m.render;
    BeamSplit& split = render.beam;
    if (!split.kept || split.row < from || split.row >= to) return;
    const int left = picture_left(m);
    settle_rows(render, split.row, split.row + 1, left, left + split.kept, true);
    std::memcpy(render.frame_buffer() + split.row * frame_pitch + left, split.pixels, size_t(split.kept) * sizeof(uint16_t));
    split.kept = 0;
    split.footprint_valid = 0;
}
