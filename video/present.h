// Presentation of a drawn frame on the display, and the frame buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/gx.h"

constexpr int frame_pitch = 424;   // bytes per frame_buffer row
constexpr int frame_rows = 256;
constexpr int frame_buffer_size = frame_pitch * frame_rows;

extern uint8_t* frame_buffer;      // allocated by each run's thread
extern uint16_t rgb565_table[256];

// The program's copy of the display library's properties, taken at start-up
// (only the two pitches are read). Until then it holds the 240 x 320 portrait
// geometry of the headless display.
extern GXDisplayProperties display_properties;

// When non-null, every presentation first copies frame_buffer here
// (frame_buffer_size bytes) and records display_width; for the runner's
// whole-picture capture. frames_presented counts presentations of the run.
extern uint8_t* picture_capture;
extern int picture_capture_width;
extern int frames_presented;

// When non-null, every presentation folds frame_buffer and display_width
// into this running hash first; for tests that compare whole runs.
extern uint64_t* frame_hash;
uint64_t hash_bytes(uint64_t hash, const void* data, size_t size);

void fill_rgb565_table();
// Fills the picture's columns of rows from to to - 1 with one pixel value.
void fill_picture_rows(int from, int to, uint8_t value);
// Colour 256, the border, where the controller outputs nothing: rows
// outside the display window, the columns beside the picture, and the
// window's undrawn rows when background and sprites are both off.
void paint_border();
void present_frame();
void blit_portrait(int x0);
void blit_landscape(int x0, int width);
