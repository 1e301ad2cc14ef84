// The video display controller as the processor sees it: three byte ports,
// 32 registers, the VRAM port and the VRAM-to-VRAM copy.
#pragma once
#include <cstdint>

extern uint16_t vdc_registers[32];
extern uint8_t vdc_select;
extern uint8_t vdc_status;
extern uint8_t vram_write_latch;
extern uint16_t vram_increment;
extern uint8_t satb_pending;
extern int map_width;       // 32, 64 or 128 tiles; 0 until register 9 is written
extern int map_height;      // 32 or 64 tiles; 0 until register 9 is written
extern int display_width;   // pixels, 8 to 2,048; 0 until register 11 is written

// The width the renderers and the presentation use. A card that never
// programs register 11 gets the chip's 256-pixel picture instead of one of
// no width at all, which would show nothing and read past the frame's rows.
constexpr int unprogrammed_width = 256;
inline int picture_width() { return display_width ? display_width : unprogrammed_width; }

// Scroll snapshot for the scanline sequencer.
extern uint8_t scroll_changed;
extern uint16_t saved_scroll_x;
extern uint16_t saved_scroll_y;
extern int saved_scroll_y_line;
extern int scroll_y_line;

void vdc_write(int port, uint8_t value);
uint8_t vdc_read(int port);
