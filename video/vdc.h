// The video display controller as the processor sees it: three byte ports,
// 32 registers, the VRAM port and the VRAM-to-VRAM copy.
#pragma once
#include <cstdint>

#include "video/dma.h"

struct Machine;
struct MachineState;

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

    // The vertical display register has been written: until then the
    // window is 256 rows high.
    uint8_t vdw_written;
    // The word at MARR, fetched when MARR is written and after each read of
    // VRR's high byte: what VRR reads.
    uint16_t read_buffer;
    // The first window row whose background row counts from BYR as now
    // written, less one: row r shows BYR + r - scroll_y_line.
    int scroll_y_line;
    // The sprite table and VRAM-to-VRAM copies under way.
    VdcDma dma;

    uint16_t vram[65536];
};

// The controller's registers by number, as its documentation names them.
enum VdcRegister : uint8_t {
    MAWR = 0,    // memory address to write
    MARR = 1,    // memory address to read
    VWR = 2,     // VRAM data (VRR when read)
    CR = 5,      // control
    RCR = 6,     // raster counter compare
    BXR = 7,     // background scroll X
    BYR = 8,     // background scroll Y
    MWR = 9,     // memory width: the map's size, the access mode
    HSR = 10,    // horizontal sync
    HDR = 11,    // horizontal display
    VPR = 12,    // vertical sync (VSR): VSW in bits 0-4, VDS in bits 8-15
    VDW = 13,    // vertical display
    VCR = 14,    // vertical display end
    DCR = 15,    // DMA control
    SOUR = 16,   // VRAM-to-VRAM source
    DESR = 17,   // VRAM-to-VRAM destination
    LENR = 18,   // VRAM-to-VRAM length
    DVSSR = 19,  // sprite table source
};

// Bits of the status byte, read at port 0 (and cleared by the read).
namespace vdc_status {
constexpr uint8_t collision = 0x01;   // sprite 0 met another sprite
constexpr uint8_t overflow = 0x02;    // a line had more sprites than it can show
constexpr uint8_t raster = 0x04;      // the line counter matched RCR
constexpr uint8_t satb_done = 0x08;   // the sprite table copy ended
constexpr uint8_t vram_done = 0x10;   // the VRAM-to-VRAM copy ended
constexpr uint8_t vblank = 0x20;      // vertical blank began
}  // namespace vdc_status

// Bits of CR.
namespace vdc_control {
constexpr uint16_t collision_irq = 0x0001;
constexpr uint16_t overflow_irq = 0x0002;
constexpr uint16_t raster_irq = 0x0004;
constexpr uint16_t vblank_irq = 0x0008;
constexpr uint16_t sprites_on = 0x0040;
constexpr uint16_t background_on = 0x0080;
constexpr int increment_shift = 11;   // bits 11-12: the VRAM address step
}  // namespace vdc_control

// Bits of DCR.
namespace vdc_dma {
constexpr uint16_t satb_irq = 0x0001;     // interrupt at the sprite table copy's end
constexpr uint16_t vram_irq = 0x0002;     // interrupt at the VRAM-to-VRAM copy's end
constexpr uint16_t source_down = 0x0004;  // the VRAM-to-VRAM copy's source steps down
constexpr uint16_t destination_down = 0x0008;
constexpr uint16_t satb_repeat = 0x0010;  // copy the sprite table at every vertical blank
}  // namespace vdc_dma

// The width the renderers and the presentation use. A card that never
// programs register 11 gets the chip's 256-pixel picture instead of one of
// no width at all, which would show nothing and read past the frame's rows.
constexpr int unprogrammed_width = 256;
int picture_width(const MachineState& m);

void vdc_write(Machine& m, int port, uint8_t value);
uint8_t vdc_read(Machine& m, int port);
// What vdc_read would answer, changing nothing.
uint8_t vdc_peek(const Machine& m, int port);
