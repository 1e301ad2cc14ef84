// Scanline timing and frame sequencing: end_of_line, once per scanline.
#pragma once
#include <cstdint>

extern int scanline;
extern int first_line;
extern int last_line;
extern int visible_first;
extern int visible_end;
extern int band_start;
extern int skip_counter;
extern uint8_t vblank_deferred;
extern uint16_t satb[256];   // 64 sprites x 4 words, copied from vram at vertical blank

int end_of_line();
void draw_band(int from, int to);
int sprite0_collision();
