// The frame buffer the renderers draw into, and the end of a drawn frame.
#pragma once
#include <cstdint>

constexpr int frame_pitch = 424;   // pixels per frame_buffer row
constexpr int frame_rows = 256;
constexpr int frame_buffer_size = frame_pitch * frame_rows;

// What the renderers draw with and into. The two caches and their dirty
// flags are derived from vram: a loaded state marks every entry dirty.
struct Renderer {
    uint32_t tile_cache[4096 * 8];      // 4,096 tiles x 8 packed rows
    uint32_t pattern_cache[1024 * 32];  // 1,024 patterns x 32 packed half rows
    uint8_t tile_dirty[4096];
    uint8_t pattern_dirty[1024];
    uint8_t sprite_mask[frame_buffer_size];
    uint8_t low_sprites_drawn;
    uint16_t frame_buffer[frame_buffer_size];   // 9-bit colours
};

// Marks every decoded tile and pattern stale.
void mark_caches_dirty();
// The drawn frame is finished: it becomes the frame's picture, and the
// window's rows of frame_buffer and sprite_mask are cleared for the next.
// Fills the picture's columns of rows from to to - 1 with one colour.
void fill_picture_rows(int from, int to, uint16_t colour);
// Colour 256, the border, where the controller outputs nothing: rows
// outside the display window, the columns beside the picture, and the
// window's undrawn rows when background and sprites are both off.
void paint_border();
void present_frame();
