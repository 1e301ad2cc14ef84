// The frame buffer the renderers draw into, and the end of a drawn frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "video/beam.h"

struct Machine;

// Pixels per frame_buffer row: the widest picture, 512 pixels, with room
// beside it for the background's fine-scroll overhang and for sprites
// hanging off its edges.
constexpr int frame_pitch = 576;
constexpr int widest_picture = 512;
constexpr int frame_rows = 256;
constexpr int frame_buffer_size = frame_pitch * frame_rows;

// What the renderers draw with and into. The two caches and their dirty
// flags are derived from vram: a loaded state marks every entry dirty.
struct Renderer {
    uint32_t tile_cache[4096 * 8];      // 4,096 tiles x 8 packed rows
    uint32_t pattern_cache[1024 * 32];  // 1,024 patterns x 32 packed half rows
    uint8_t tile_dirty[4096];
    // Derived, not saved: the packed rows with one colour index a byte,
    // pixel 0 first, and which pixels of each row are opaque, row r's in
    // bits 8r to 8r + 7 of its tile's word. The masks follow vram, not the
    // packed rows, which a copy may leave behind: they are worked out when
    // a tile is decoded and again for each word a copy writes, so they are
    // right for every tile not marked dirty.
    uint8_t tile_pixels[4096 * 64];
    uint64_t tile_masks[4096];
    uint8_t pattern_dirty[1024];
    uint8_t sprite_mask[frame_buffer_size];
    uint8_t low_sprites_drawn;
    // Which sprites of each class reach each frame row (bit n for sprite n),
    // worked out from the sprite table, so that a band looks only at the
    // sprites on its lines. Derived from scan.satb: whatever writes the
    // table sets satb_written (sprite_table_written), and the next band
    // works the rows out again. Not saved: a zeroed table and zeroed rows
    // agree, and a loaded state sets the flag.
    uint8_t satb_written;
    uint64_t sprite_rows[2][frame_rows];
    // The controller's per-line fetch, worked out with the rows above for
    // the limit and the setting fetch_key stands for (0 before any): of the
    // sprites whose lines take in a row (sprite_line, both classes), those
    // the picture does not show whole there (sprite_cut), the 32-wide ones
    // of those whose first column it shows (sprite_halved), the columns the
    // controller fetches and whether the row overflows (sprite_overflow,
    // never without the limit). sprites_cut is every sprite cut on some
    // row: only those are drawn row by row. Derived and not saved, like the
    // rows.
    uint32_t fetch_key;
    uint64_t sprite_wide;
    uint64_t sprites_cut;
    uint64_t sprite_line[frame_rows];
    uint64_t sprite_cut[frame_rows];
    uint64_t sprite_halved[frame_rows];
    uint8_t sprite_fetched[frame_rows];
    uint8_t sprite_overflow[frame_rows];
    // The rows of sprite_mask that may hold a mark; every other row is all
    // zero, so the clear after a frame passes it by. Not saved: a loaded
    // state has them all set.
    uint8_t mask_rows_marked[frame_rows];
    // The frame being drawn and the last finished picture, in 9-bit
    // colours. They change places at each presentation, so the picture is
    // handed on without being copied.
    uint16_t frame_buffers[2][frame_buffer_size];
    uint8_t drawing;   // which of the two is being drawn
    // The clear of the frame being drawn, put off until its pixels are
    // written or shown. While clear_pending, row r holds what it is due only
    // in columns settled_from[r] to settled_to[r] - 1 (none when they meet);
    // no renderer has written the others since the buffer was last shown,
    // and they are due clear_colour on rows clear_from to clear_to - 1 and
    // clear_border elsewhere. settle_frame makes the whole frame due, so
    // none of this is saved.
    uint8_t clear_pending;
    int16_t settled_from[frame_rows];
    int16_t settled_to[frame_rows];
    int clear_from, clear_to;
    uint16_t clear_colour, clear_border;
    // How each buffer's border was last painted: its pixels outside the
    // settled columns still show it, so the same border is painted again
    // only over what was drawn there since.
    struct Painted {
        uint8_t valid;
        int top, bottom, left, right;
        uint16_t colour;
        bool operator==(const Painted&) const = default;
    } painted[2];
    // The row the beam is inside, drawn in two parts.
    BeamSplit beam;
    uint16_t* frame_buffer() { return frame_buffers[drawing]; }
    const uint16_t* picture() const { return frame_buffers[drawing ^ 1]; }
};

// Spreads the eight bits of one plane byte (bit 7 = leftmost pixel) over the
// nibbles of a packed row: pixels 0-3 to nibbles 1, 3, 5, 7 and pixels 4-7 to
// nibbles 0, 2, 4, 6, each at bit 0 of its nibble. Bit k and bit k + 4 travel
// together, 24 - 9k places; the second and third steps pull the pairs apart.
// The tile rows and the sprites' half rows are both packed this way.
constexpr uint32_t spread_plane(uint32_t b) {
    uint32_t x = b << 24;
    x = (x & 0x33000000u) | ((x & 0xCC000000u) >> 18);
    x = (x & ~0x22002200u) | ((x & 0x22002200u) >> 9);
    return x;
}

// Makes rows from to to - 1 of frame_buffer hold what they are due in
// columns lo to hi - 1 (clipped to the row) before a renderer draws there;
// with whole, the caller writes every one of those pixels itself.
void settle_rows_pending(Renderer& render, int from, int to, int lo, int hi, bool whole);
inline void settle_rows(Renderer& render, int from, int to, int lo, int hi, bool whole = false) {
    if (!render.clear_pending) return;
    // A sprite's line inside what the background has settled already.
    if (to - from == 1 && from >= 0 && from < frame_rows && lo >= render.settled_from[from] && hi <= render.settled_to[from])
        return;
    settle_rows_pending(render, from, to, lo, hi, whole);
}
// Every pixel of frame_buffer as it is due: before the frame is saved or
// looked at.
void settle_frame(Renderer& render);
// Marks every decoded tile and pattern stale.
void mark_caches_dirty(Renderer& render);
// Fills the picture's columns of rows from to to - 1 with one colour.
void fill_picture_rows(Machine& m, int from, int to, uint16_t colour);
// Colour 256, the border, where the controller outputs nothing: rows
// outside the display window, the columns beside the picture, and the
// window's undrawn rows when background and sprites are both off.
void paint_border(Machine& m);
// The drawn frame is finished: it becomes the frame's picture, and the next
// is drawn on what it leaves, the window's rows of it and of sprite_mask
// cleared.
void present_frame(Machine& m);

// FNV-1a over 8-byte words: a running hash for tests that compare runs.
uint64_t hash_bytes(uint64_t hash, const void* data, size_t size);
