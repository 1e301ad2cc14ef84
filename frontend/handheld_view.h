// The handheld's presentation, kept as a view: the finished picture on a
// 240 x 320 RGB565 display memory in portrait geometry, upright or turned a
// quarter turn, with the stylus zones that press buttons I and II.
#pragma once
#include <cstdint>

#include "machine/machine.h"

constexpr int handheld_columns = 240;   // portrait
constexpr int handheld_rows = 320;
constexpr int handheld_pixels = handheld_columns * handheld_rows;

extern uint16_t rgb565_table[256];   // pixel value (GGGRRRBB) to RGB565

// The 9-bit colour a display pixel shows: its red and green levels, and its
// two bits of blue widened to three by repeating the top one, so that full
// blue stays full (the pixel value does not keep blue's low bit).
constexpr uint16_t handheld_pixel_colour(uint16_t rgb565) {
    const unsigned blue2 = (rgb565 >> 3) & 3;
    return uint16_t(((rgb565 >> 8) & 7) << 6 | ((rgb565 >> 13) & 7) << 3 | (blue2 << 1) | (blue2 >> 1));
}

void fill_rgb565_table();
// picture: frame_rows rows of frame_pitch 9-bit colours; x0 its first column;
// display: handheld_pixels, row-major. A null display draws nothing.
void blit_portrait(const uint16_t* picture, int x0, uint16_t* display);
void blit_landscape(const uint16_t* picture, int x0, int width, uint16_t* display);
// Shows a frame's picture in the orientation given (1 landscape, 0 portrait).
void show_picture(const FrameOutput& frame, int landscape, uint16_t* display);

// The display as the player sees it: in landscape the quarter turn undone
// into 320 x 240 (upright pixel (x, y) is display column y, row 319 - x), in
// portrait a copy. upright holds handheld_pixels.
void upright_view(const uint16_t* display, int landscape, uint16_t* upright);
constexpr int landscape_source_column(int x, int y) { (void)x; return y; }
constexpr int landscape_source_row(int x, int y) { (void)y; return handheld_rows - 1 - x; }

// The pad bits (I 0x01, II 0x02) the stylus presses at client position
// (x, y) of the 240 x 320 display: one band of rows is live, chosen by the
// orientation at the tap.
uint8_t stylus_buttons(int x, int y, int landscape);
