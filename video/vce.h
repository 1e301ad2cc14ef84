// The colour encoder: 512 colours and the pixel values derived from them.
#pragma once
#include <cstdint>

extern uint16_t colour_table[512];
extern uint16_t colour_address;
extern uint8_t palette_map[512];   // GGGRRRBB pixel values

void vce_write(int port, uint8_t value);
uint8_t vce_read(int port);        // ports 4 and 5
void update_palette_map(int index);
