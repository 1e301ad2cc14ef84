// The video display controller as the processor sees it: three byte ports,
// 32 registers, the VRAM port and the VRAM-to-VRAM copy.
#pragma once
#include <cstdint>

struct Machine;

struct Vdc {
    uint16_t vdc_registers[32];
    uint8_t vdc_select;
    uint8_t vdc_status;
    uint8_t vram_write_latch;
    uint16_t vram_increment = 1;
    uint8_t satb_pending;
    int map_width;       // 32, 64 or 128 tiles; 0 until register 9 is written
    int map_height;      // 32 or 64 tiles; 0 until register 9 is written
    int display_width;   // pixels, 8 to 2,048; 0 until register 11 is written

    // Scroll snapshot for the scanline sequencer.
    uint8_t scroll_changed;
    uint16_t saved_scroll_x;
    uint16_t saved_scroll_y;
    int saved_scroll_y_line;
    int scroll_y_line;

    uint16_t vram[65536];
};

// The width the renderers and the presentation use. A card that never
// programs register 11 gets the chip's 256-pixel picture instead of one of
// no width at all, which would show nothing and read past the frame's rows.
constexpr int unprogrammed_width = 256;
int picture_width(const Machine& m);

void vdc_write(Machine& m, int port, uint8_t value);
uint8_t vdc_read(Machine& m, int port);
// What vdc_read would answer, changing nothing.
uint8_t vdc_peek(const Machine& m, int port);
