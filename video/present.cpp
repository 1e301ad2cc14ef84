/*
 * Finishes a drawn frame and puts off the clearing of the next. Presenting paints the border round
 * the picture, swaps the two buffers and records the colours the new one is due; settle calls then
 * write those colours just where drawing is about to happen. In each row one run of settled
 * columns separates valid pixels from leftovers of the picture that buffer last showed. Painting
 * the border settles the window's picture columns first, then uses the same runs to repaint only
 * what was disturbed if the border is unchanged.
 */
#include "video/present.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "machine/machine.h"

void mark_caches_dirty(Renderer& render) {
    std::memset(render.tile_dirty, 1, sizeof render.tile_dirty);
    std::memset(render.pattern_dirty, 1, sizeof render.pattern_dirty);
}

void settle_rows_pending(Renderer& render, int from, int to, int lo, int hi, bool whole) {
    from = std::max(from, 0);
    to = std::min(to, frame_rows);
    lo = std::max(lo, 0);
    hi = std::min(hi, frame_pitch);
    if (lo >= hi) return;
    for (int row = from; row < to; ++row) {
        int a = render.settled_from[row], b = render.settled_to[row];
        if (lo >= a && hi <= b) continue;
        uint16_t* line = render.frame_buffer() + row * frame_pitch;
        const uint16_t due = row >= render.clear_from && row < render.clear_to ? render.clear_colour : render.clear_border;
        if (a >= b) {
            // With whole the leftovers stay in place although the run now counts as settled, so
            // the caller must overwrite lo to hi - 1 before the row is read.
            if (!whole) std::fill(line + lo, line + hi, due);
            a = lo;
            b = hi;
        } else {
            // The settled columns stay one run: whatever lies between the
            // two is filled too.
            if (lo < a) std::fill(line + (whole ? std::min(hi, a) : lo), line + a, due);
            // With whole only the gap is filled: a run of 100 to 199 and a request for 300 to 399
            // fill 200 to 299, and the run becomes 100 to 399. Without it the fill goes on to 399.
            if (hi > b) std::fill(line + b, line + (whole ? std::max(lo, b) : hi), due);
            a = std::min(a, lo);
            b = std::max(b, hi);
        }
        render.settled_from[row] = static_cast<int16_t>(a);
        render.settled_to[row] = static_cast<int16_t>(b);
    }
}

void settle_frame(Renderer& render) {
    if (!render.clear_pending) return;
    settle_rows_pending(render, 0, frame_rows, 0, frame_pitch, false);
    render.clear_pending = 0;
    // Pixels outside the old runs now hold the clear's colours, not the border painted earlier, so
    // that record no longer describes this buffer.
    render.painted[render.drawing].valid = 0;
}

void fill_picture_rows(Machine& m, int from, int to, uint16_t colour) {
    uint16_t* frame = m.render.frame_buffer();
    const int width = picture_width(m);
    // The picture is centred in the row: a width of 256 gives columns 160 to 415 of 576.
    const int x0 = std::max((frame_pitch - width) / 2, 0);
    const int x1 = std::min((frame_pitch - width) / 2 + width, frame_pitch);
    from = std::max(from, 0);
    to = std::min(to, frame_rows);
    settle_rows(m.render, from, to, x0, x1, true);
    for (int row = from; row < to; ++row) std::fill(frame + row * frame_pitch + x0, frame + row * frame_pitch + x1, colour);
}

void paint_border(Machine& m) {
    const Scanline& scan = m.scan;
    Renderer& render = m.render;
    const uint16_t border = m.vce.palette_map[256];
    const int width = picture_width(m);
    const int x0 = std::clamp((frame_pitch - width) / 2, 0, frame_pitch);
    const int x1 = std::clamp((frame_pitch - width) / 2 + width, x0, frame_pitch);
    const int window_end = std::clamp(scan.last_line + 1, 0, frame_rows);
    const int top = std::clamp(scan.first_line, 0, frame_rows);
    // An empty window gives bottom equal to top, so every row counts as outside it and is border
    // from end to end.
    const int bottom = std::max(window_end, top);
    // The picture's columns of the window are shown: any still to clear are
    // cleared now.
    settle_rows(render, top, bottom, x0, x1);
    const Renderer::Painted now{1, top, bottom, x0, x1, border};
    Renderer::Painted& last = render.painted[render.drawing];
    // The runs describe the buffer only while the clear is pending. After settle_frame, or when
    // the window, width or colour has changed, the whole border is painted.
    if (render.clear_pending && last == now) {
        // Only what was drawn over the border since it was painted.
        for (int row = 0; row < frame_rows; ++row) {
            const int a = render.settled_from[row], b = render.settled_to[row];
            if (a >= b) continue;
            uint16_t* line = render.frame_buffer() + row * frame_pitch;
            if (row < top || row >= bottom) {
                std::fill(line + a, line + b, border);
                continue;
            }
            // The run already covers x0 to x1 - 1 here, so only its overhang on either side needs
            // the border again.
            if (a < x0) std::fill(line + a, line + x0, border);
            if (b > x1) std::fill(line + x1, line + b, border);
        }
    } else {
        for (int row = 0; row < frame_rows; ++row) {
            uint16_t* line = render.frame_buffer() + row * frame_pitch;
            if (row < top || row >= bottom) {
                std::fill(line, line + frame_pitch, border);
                continue;
            }
            std::fill(line, line + x0, border);
            std::fill(line + x1, line + frame_pitch, border);
        }
        last = now;
    }
    if (!(m.vdc.vdc_registers[CR] & (vdc_control::sprites_on | vdc_control::background_on))) {
        // Background and sprites off: the window's undrawn lines too.
        fill_picture_rows(m, scan.first_line, scan.visible_first, border);
        // A 240-row window (last_line 239) is trimmed by 6, leaving rows 0 to 5 and 233 to 239
        // undrawn.
        fill_picture_rows(m, scan.visible_end, window_end, border);
    }
}

// Calls can be chained through hash, but the split matters: 12 bytes at once are one word and four
// single bytes, while 4 and then 8 are four bytes and a word. Words are read in the host's byte
// order.
uint64_t hash_bytes(uint64_t hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * 0x100000001B3ull;
    }
    for (; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

void present_frame(Machine& m) {
    FrameOutput& out = m.output;
    Renderer& render = m.render;
    out.presented = true;
    out.picture_width = picture_width(m);
    paint_border(m);
    // The border must be painted before this swap, as it goes into the buffer being drawn. The
    // output gets a pointer, not a copy, and the next presentation makes that buffer the one drawn
    // into.
    render.drawing ^= 1;
    out.picture = render.picture();

    // The next frame starts from the picture with the whole window cleared,
    // its last line included: the rows outside it are the picture's, all
    // border. Windows reaching past the frame clear only the rows it has.
    // The clear itself waits for the renderers (settle_rows).
    const int from = std::clamp(m.scan.first_line, 0, frame_rows);
    const int to = std::clamp(m.scan.last_line + 1, from, frame_rows);
    render.clear_pending = 1;
    render.clear_from = from;
    render.clear_to = to;
    // Both colours are taken now, so later palette writes do not change what the next frame's
    // undrawn pixels are due.
    render.clear_colour = m.vce.palette_map[0];
    render.clear_border = m.vce.palette_map[256];
    std::fill(std::begin(render.settled_from), std::end(render.settled_from), 0);
    std::fill(std::begin(render.settled_to), std::end(render.settled_to), 0);
    for (int row = from; row < to; ++row)
        if (render.mask_rows_marked[row]) {
            render.mask_rows_marked[row] = 0;
            std::memset(render.sprite_mask + row * frame_pitch, 0, frame_pitch);
        }
}
