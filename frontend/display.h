// Presentation of a finished picture on the handheld's 240 x 320 display,
// upright or turned a quarter turn, through the game display library.
#pragma once
#include <cstdint>

#include "machine/machine.h"
#include "frontend/gx.h"

extern uint16_t rgb565_table[256];   // pixel value (GGGRRRBB) to RGB565

// The program's copy of the display library's properties, taken at start-up
// (only the two pitches are read). Until then it holds the 240 x 320 portrait
// geometry of the headless display.
extern GXDisplayProperties display_properties;

void fill_rgb565_table();
// picture: frame_rows rows of frame_pitch 9-bit colours; x0 its first column.
void blit_portrait(const uint16_t* picture, int x0);
void blit_landscape(const uint16_t* picture, int x0, int width);
// Shows a frame's picture in the orientation given (1 landscape, 0 portrait).
void show_picture(const FrameOutput& frame, int landscape);
