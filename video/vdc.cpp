#include "video/vdc.h"

#include "cpu/cpu.h"
#include "io/timer.h"
#include "machine/cartridge.h"
#include "video/scanline.h"

// vram itself belongs to the run (machine/cartridge.h): open_cartridge hands
// out a zero-filled one, so a card reads zeros from words it never wrote.
uint16_t vdc_registers[32];
uint8_t vdc_select;
uint8_t vdc_status;
uint8_t vram_write_latch;
uint16_t vram_increment = 1;
uint8_t satb_pending;
int map_width;
int map_height;
int display_width;

uint8_t scroll_changed;
uint16_t saved_scroll_x;
uint16_t saved_scroll_y;
int saved_scroll_y_line;
int scroll_y_line;

namespace {

constexpr int MAWR = 0;
constexpr int MARR = 1;
constexpr int VWR = 2;
constexpr int CR = 5;
constexpr int BXR = 7;
constexpr int BYR = 8;
constexpr int MWR = 9;
constexpr int HDR = 11;
constexpr int VDW = 13;
constexpr int SOUR = 16;
constexpr int DESR = 17;
constexpr int LENR = 18;
constexpr int DVSSR = 19;

constexpr uint8_t increment_table[4] = {1, 32, 64, 128};
constexpr uint8_t map_width_table[4] = {32, 64, 128, 128};

void set_low(int reg, uint8_t v) {
    vdc_registers[reg] = static_cast<uint16_t>((vdc_registers[reg] & 0xFF00) | v);
}

void set_high(int reg, uint8_t v) {
    vdc_registers[reg] = static_cast<uint16_t>((vdc_registers[reg] & 0x00FF) | (v << 8));
}

// Keeps the scroll values in force when the scanline began, for the
// sequencer to draw the lines above the change with.
void scroll_snapshot() {
    if (scroll_changed) return;
    saved_scroll_x = vdc_registers[BXR];
    saved_scroll_y = vdc_registers[BYR];
    saved_scroll_y_line = scroll_y_line;
}

// Word by word, lowest first, as the chip steps: an overlapping copy
// repeats the words it has just written, and both addresses wrap at 16 bits,
// the dirty flags following the wrapped destination.
void vram_copy() {
    uint32_t n = static_cast<uint32_t>(vdc_registers[LENR]) + 1;
    uint16_t src = vdc_registers[SOUR];
    uint16_t dst = vdc_registers[DESR];
    for (uint32_t i = 0; i < n; ++i) {
        vram[static_cast<uint16_t>(dst + i)] = vram[static_cast<uint16_t>(src + i)];
    }
    uint32_t tiles = n / 16;
    for (uint32_t i = 0; i < tiles; ++i) tile_dirty[((dst >> 4) + i) & 0xFFF] = 1;
    uint32_t patterns = n / 64;
    for (uint32_t i = 0; i < patterns; ++i) pattern_dirty[((dst >> 6) + i) & 0x3FF] = 1;
    vdc_registers[DESR] = static_cast<uint16_t>(dst + n);
    vdc_registers[SOUR] = static_cast<uint16_t>(src + n);
    vdc_status |= 0x10;
    // DCR bit 1 makes the completion an interrupt; the copy is over by the
    // end of the instruction that started it, so that is where it comes.
    constexpr int DCR = 15;
    if ((vdc_registers[DCR] & 0x02) && raise_display_irq()) cpu_request_interrupt(cpu_regs, irq1);
}

}  // namespace

void vdc_write(int port, uint8_t v) {
    switch (port & 3) {
    case 0:
        vdc_select = v & 0x1F;
        return;
    case 1:
        return;
    case 2:
        switch (vdc_select) {
        case VWR:
            vram_write_latch = v;
            return;
        case BXR:
            scroll_snapshot();
            set_low(BXR, v);
            scroll_changed = 1;
            return;
        case BYR:
            scroll_snapshot();
            set_low(BYR, v);
            scroll_changed = 1;
            scroll_y_line = scanline - 1;
            return;
        case MWR:
            map_height = (v & 0x40) ? 64 : 32;
            map_width = map_width_table[(v >> 4) & 3];
            set_low(MWR, v);
            return;
        case HDR:
            display_width = (v + 1) * 8;
            set_low(HDR, v);
            return;
        default:
            set_low(vdc_select, v);
            return;
        }
    case 3:
        switch (vdc_select) {
        case VWR: {
            uint16_t a = vdc_registers[MAWR];
            vram[a] = static_cast<uint16_t>(v * 256 + vram_write_latch);
            tile_dirty[a >> 4] = 1;
            pattern_dirty[a >> 6] = 1;
            // The low byte stays latched: map clears and font uploads write it
            // once and then only high bytes.
            vdc_registers[MAWR] = static_cast<uint16_t>(a + vram_increment);
            return;
        }
        case CR:
            vram_increment = increment_table[(v >> 3) & 3];
            set_high(CR, v);
            return;
        case BXR:
            scroll_snapshot();
            set_high(BXR, v & 3);
            scroll_changed = 1;
            return;
        case BYR:
            scroll_snapshot();
            set_high(BYR, v & 1);
            scroll_changed = 1;
            scroll_y_line = scanline - 1;
            return;
        case VDW:
            set_high(VDW, v);
            last_line = vdc_registers[VDW] & 0x1FF;
            return;
        case LENR:
            set_high(LENR, v);
            vram_copy();
            return;
        case DVSSR:
            set_high(DVSSR, v);
            satb_pending = 1;
            vdc_status &= ~0x08;
            return;
        default:
            set_high(vdc_select, v);
            return;
        }
    }
}

uint8_t vdc_read(int port) {
    switch (port & 3) {
    case 0: {
        uint8_t s = vdc_status;
        vdc_status = 0;
        return s;
    }
    case 1:
        return 0;
    case 2:
        if (vdc_select == VWR) return static_cast<uint8_t>(vram[vdc_registers[MARR]]);
        return static_cast<uint8_t>(vdc_registers[vdc_select]);
    default:
        if (vdc_select == VWR) {
            uint16_t a = vdc_registers[MARR];
            vdc_registers[MARR] = static_cast<uint16_t>(a + vram_increment);
            return static_cast<uint8_t>(vram[a] >> 8);
        }
        return static_cast<uint8_t>(vdc_registers[vdc_select] >> 8);
    }
}
