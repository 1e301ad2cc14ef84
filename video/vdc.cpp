#include "video/vdc.h"

#include "cpu/cpu.h"
#include "io/timer.h"
#include "machine/cartridge.h"
#include "video/background.h"
#include "video/scanline.h"

#include "machine/machine.h"

// vram starts zero-filled at power-on, so a card reads zeros from words it
// never wrote.
int picture_width(const Machine& m) { return m.vdc.display_width ? m.vdc.display_width : unprogrammed_width; }

namespace {

constexpr uint8_t increment_table[4] = {1, 32, 64, 128};
constexpr uint8_t map_width_table[4] = {32, 64, 128, 128};

void set_low(Vdc& vdc, int reg, uint8_t v) {
    vdc.vdc_registers[reg] = static_cast<uint16_t>((vdc.vdc_registers[reg] & 0xFF00) | v);
}

void set_high(Vdc& vdc, int reg, uint8_t v) {
    vdc.vdc_registers[reg] = static_cast<uint16_t>((vdc.vdc_registers[reg] & 0x00FF) | (v << 8));
}

// Keeps the scroll values in force when the scanline began, for the
// sequencer to draw the lines above the change with.
void scroll_snapshot(Vdc& vdc) {
    if (vdc.scroll_changed) return;
    vdc.saved_scroll_x = vdc.vdc_registers[BXR];
    vdc.saved_scroll_y = vdc.vdc_registers[BYR];
    vdc.saved_scroll_y_line = vdc.scroll_y_line;
}

// Word by word, lowest first, as the chip steps: an overlapping copy
// repeats the words it has just written, and both addresses wrap at 16 bits,
// the dirty flags following the wrapped destination. Only whole tiles are
// marked, but the background's row masks follow every word. Out of line, so
// that the port writes keep their short prologue.
[[gnu::noinline]] void vram_copy(Machine& m) {
    Vdc& vdc = m.vdc;
    Renderer& render = m.render;
    uint32_t n = static_cast<uint32_t>(vdc.vdc_registers[LENR]) + 1;
    uint16_t src = vdc.vdc_registers[SOUR];
    uint16_t dst = vdc.vdc_registers[DESR];
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t a = static_cast<uint16_t>(dst + i);
        vdc.vram[a] = vdc.vram[static_cast<uint16_t>(src + i)];
        mask_vram_row(render.tile_masks, vdc.vram, a);
    }
    uint32_t tiles = n / 16;
    for (uint32_t i = 0; i < tiles; ++i) render.tile_dirty[((dst >> 4) + i) & 0xFFF] = 1;
    uint32_t patterns = n / 64;
    for (uint32_t i = 0; i < patterns; ++i) render.pattern_dirty[((dst >> 6) + i) & 0x3FF] = 1;
    vdc.vdc_registers[DESR] = static_cast<uint16_t>(dst + n);
    vdc.vdc_registers[SOUR] = static_cast<uint16_t>(src + n);
    vdc.vdc_status |= vdc_status::vram_done;
    // The completion may be an interrupt; the copy is over by the end of the
    // instruction that started it, so that is where it comes.
    if ((vdc.vdc_registers[DCR] & vdc_dma::vram_irq) && raise_display_irq(m)) cpu_request_interrupt(m.cpu.cpu_regs, irq1);
}

}  // namespace

void vdc_write(Machine& m, int port, uint8_t v) {
    Vdc& vdc = m.vdc;
    Renderer& render = m.render;
    switch (port & 3) {
    case 0:
        vdc.vdc_select = v & 0x1F;
        return;
    case 1:
        return;
    case 2:
        switch (vdc.vdc_select) {
        case VWR:
            vdc.vram_write_latch = v;
            return;
        case BXR:
            scroll_snapshot(vdc);
            set_low(vdc, BXR, v);
            vdc.scroll_changed = 1;
            return;
        case BYR:
            scroll_snapshot(vdc);
            set_low(vdc, BYR, v);
            vdc.scroll_changed = 1;
            vdc.scroll_y_line = m.scan.scanline - 1;
            return;
        case MWR:
            vdc.map_height = (v & 0x40) ? 64 : 32;
            vdc.map_width = map_width_table[(v >> 4) & 3];
            set_low(vdc, MWR, v);
            return;
        case HDR:
            vdc.display_width = (v + 1) * 8;
            set_low(vdc, HDR, v);
            return;
        default:
            set_low(vdc, vdc.vdc_select, v);
            return;
        }
    case 3:
        switch (vdc.vdc_select) {
        case VWR: {
            uint16_t a = vdc.vdc_registers[MAWR];
            vdc.vram[a] = static_cast<uint16_t>(v * 256 + vdc.vram_write_latch);
            render.tile_dirty[a >> 4] = 1;
            render.pattern_dirty[a >> 6] = 1;
            // The low byte stays latched: map clears and font uploads write it
            // once and then only high bytes.
            vdc.vdc_registers[MAWR] = static_cast<uint16_t>(a + vdc.vram_increment);
            return;
        }
        case CR:
            vdc.vram_increment = increment_table[(v >> (vdc_control::increment_shift - 8)) & 3];
            set_high(vdc, CR, v);
            return;
        case BXR:
            scroll_snapshot(vdc);
            set_high(vdc, BXR, v & 3);
            vdc.scroll_changed = 1;
            return;
        case BYR:
            scroll_snapshot(vdc);
            set_high(vdc, BYR, v & 1);
            vdc.scroll_changed = 1;
            vdc.scroll_y_line = m.scan.scanline - 1;
            return;
        case VDW:
            set_high(vdc, VDW, v);
            m.scan.last_line = vdc.vdc_registers[VDW] & 0x1FF;
            return;
        case LENR:
            set_high(vdc, LENR, v);
            vram_copy(m);
            return;
        case DVSSR:
            set_high(vdc, DVSSR, v);
            vdc.satb_pending = 1;
            vdc.vdc_status &= ~vdc_status::satb_done;
            return;
        default:
            set_high(vdc, vdc.vdc_select, v);
            return;
        }
    }
}

uint8_t vdc_peek(const Machine& m, int port) {
    const Vdc& vdc = m.vdc;
    switch (port & 3) {
    case 0:
        return vdc.vdc_status;
    case 1:
        return 0;
    case 2:
        if (vdc.vdc_select == VWR) return static_cast<uint8_t>(vdc.vram[vdc.vdc_registers[MARR]]);
        return static_cast<uint8_t>(vdc.vdc_registers[vdc.vdc_select]);
    default:
        if (vdc.vdc_select == VWR) return static_cast<uint8_t>(vdc.vram[vdc.vdc_registers[MARR]] >> 8);
        return static_cast<uint8_t>(vdc.vdc_registers[vdc.vdc_select] >> 8);
    }
}

uint8_t vdc_read(Machine& m, int port) {
    const uint8_t value = vdc_peek(m, port);
    Vdc& vdc = m.vdc;
    // Reading the status clears it; the high byte of the VRAM port steps
    // the read address.
    if ((port & 3) == 0) vdc.vdc_status = 0;
    else if ((port & 3) == 3 && vdc.vdc_select == VWR)
        vdc.vdc_registers[MARR] = static_cast<uint16_t>(vdc.vdc_registers[MARR] + vdc.vram_increment);
    return value;
}
