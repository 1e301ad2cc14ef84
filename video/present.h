// Presentation of a drawn frame on the display, and the frame buffer.
#pragma once
#include <cstdint>

constexpr int frame_pitch = 424;   // bytes per frame_buffer row
constexpr int frame_rows = 256;
constexpr int frame_buffer_size = frame_pitch * frame_rows;

extern uint8_t* frame_buffer;      // allocated by each run's thread
extern uint16_t rgb565_table[256];

void fill_rgb565_table();
void present_frame();
void blit_portrait(int x0);
void blit_landscape(int x0, int width);
