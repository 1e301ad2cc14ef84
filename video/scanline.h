// Scanline timing and frame sequencing: end_of_line, once per scanline.
#pragma once
#include <cstdint>

struct Machine;

struct Scanline {
    int scanline;
    int first_line;
    int last_line = 255;
    int visible_first;
    int visible_end;
    int band_start;
    int skip_counter;
    uint8_t vblank_deferred;
    uint16_t satb[256];   // 64 sprites x 4 words, copied from vram at vertical blank
    // end_of_line calls since the frame began; a frame is lines_per_frame of them.
    int frame_lines;
};

int end_of_line(Machine& m);
void draw_band(Machine& m, int from, int to);
int sprite0_collision(const Machine& m);
