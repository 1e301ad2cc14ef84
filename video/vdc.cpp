#include "video/vdc.h"

#include "cpu/cpu.h"
#include "io/timer.h"
#include "machine/cartridge.h"
#include "video/background.h"
#include "video/beam.h"
#include "video/scanline.h"

#include "machine/machine.h"

// vram starts zero-filled at power-on, so a card reads zeros from words it
// never wrote.
int picture_width(const MachineState& m) { return m.vdc.display_width ? m.vdc.display_width : unprogrammed_width; }

namespace {

constexpr uint8_t increment_table[4] = {1, 32, 64, 128};
constexpr uint8_t map_width_table[4] = {32, 64, 128, 128};

void set_low(Vdc& vdc, int reg, uint8_t v) {
    vdc.vdc_registers[reg] = static_cast<uint16_t>((vdc.vdc_registers[reg] & 0xFF00) | v);
}

void set_high(Vdc& vdc, int reg, uint8_t v) {
    vdc.vdc_registers[reg] = static_cast<uint16_t>((vdc.vdc_registers[reg] & 0x00FF) | (v << 8));
}

// A register the controller takes for a whole line: the rows before the
// line the write is first taken for are drawn as they stood, and the first
// row that takes it is returned.
int latch_row(Machine& m, int32_t delay) {
    const int32_t now = frame_time(m) + m.cpu.cpu_regs.access_cycles;
    const int row = first_line_taking(m, now, delay) - m.scan.display_start;
    if (dma_busy(m.vdc.dma)) dma_catch_up(m, now);
    hold_rows_before(m, row);
    return row;
}

// A VRAM access by the processor happens at the controller's next free
// slot: the processor waits, and the access lands then.
void hold_for_slot(Machine& m) {
    const int32_t hold = vram_slot_wait(m);
    if (hold == 0) return;
    m.cpu.cpu_regs.device_hold = hold;
    m.cpu.cpu_regs.access_cycles += hold;
}

void set_scroll_y_line(Vdc& vdc, int row) {
    // The window's first row shows BYR itself; a change taken further down
    // shows BYR + 1 on its first row, the counter stepping before the line.
    vdc.scroll_y_line = row <= 0 ? 0 : row - 1;
}

int32_t access_time(const Machine& m) { return frame_time(m) + m.cpu.cpu_regs.access_cycles; }

// The copies' words due by the access land before the processor reaches
// VRAM or a copy's registers. Out of line, so that the port writes keep
// their short prologue.
[[gnu::noinline]] void copies_catch_up(Machine& m) { dma_catch_up(m, access_time(m)); }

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
        case MARR:
            if (dma_busy(vdc.dma)) copies_catch_up(m);
            set_low(vdc, MARR, v);
            vdc.read_buffer = vdc.vram[vdc.vdc_registers[MARR]];
            return;
        case CR: {
            const int row = latch_row(m, line_timing(m).cr_latch);
            set_low(vdc, CR, v);
            held_rows_take(m, row, CR);
            return;
        }
        case BXR: {
            const int row = latch_row(m, line_timing(m).bxr_latch);
            set_low(vdc, BXR, v);
            held_rows_take(m, row, BXR);
            return;
        }
        case BYR: {
            const int row = latch_row(m, line_timing(m).byr_latch);
            set_scroll_y_line(vdc, row);
            set_low(vdc, BYR, v);
            held_rows_take(m, row, BYR);
            return;
        }
        case VDW:
            set_low(vdc, VDW, v);
            vdc.vdw_written = 1;
            return;
        case MWR:
            // The renderers read the map's size as they go, not at a latch.
            picture_write(m);
            footprint_changed(m);
            vdc.map_height = (v & 0x40) ? 64 : 32;
            vdc.map_width = map_width_table[(v >> 4) & 3];
            set_low(vdc, MWR, v);
            return;
        case HDR:
            vdc.display_width = (v + 1) * 8;
            set_low(vdc, HDR, v);
            return;
        case LENR:
            if (vdc.dma.vram_state == 2) copies_catch_up(m);
            set_low(vdc, LENR, v);
            if (vdc.dma.vram_state == 2) vram_copy_length_written(m, access_time(m), false);
            return;
        default:
            // The running copy's counters and directions.
            if (vdc.dma.vram_state == 2 && vdc.vdc_select >= DCR && vdc.vdc_select <= DESR) copies_catch_up(m);
            set_low(vdc, vdc.vdc_select, v);
            return;
        }
    case 3:
        switch (vdc.vdc_select) {
        case VWR: {
            hold_for_slot(m);
            if (dma_busy(vdc.dma)) copies_catch_up(m);
            uint16_t a = vdc.vdc_registers[MAWR];
            const uint16_t word = static_cast<uint16_t>(v * 256 + vdc.vram_write_latch);
            // A word written over itself changes nothing shown.
            if (m.scan.in_window && vdc.vram[a] != word) vram_word_write(m, a);
            vdc.vram[a] = word;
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
        case MARR:
            if (dma_busy(vdc.dma)) copies_catch_up(m);
            set_high(vdc, MARR, v);
            vdc.read_buffer = vdc.vram[vdc.vdc_registers[MARR]];
            return;
        case BXR: {
            const int row = latch_row(m, line_timing(m).bxr_latch);
            set_high(vdc, BXR, v & 3);
            held_rows_take(m, row, BXR);
            return;
        }
        case BYR: {
            const int row = latch_row(m, line_timing(m).byr_latch);
            set_scroll_y_line(vdc, row);
            set_high(vdc, BYR, v & 1);
            held_rows_take(m, row, BYR);
            return;
        }
        case VDW:
            set_high(vdc, VDW, v);
            vdc.vdw_written = 1;
            return;
        case LENR:
            if (vdc.dma.vram_state == 2) copies_catch_up(m);
            set_high(vdc, LENR, v);
            vram_copy_length_written(m, access_time(m), true);
            return;
        case DVSSR:
            set_high(vdc, DVSSR, v);
            vdc.satb_pending = 1;
            return;
        default:
            if (vdc.dma.vram_state == 2 && vdc.vdc_select >= DCR && vdc.vdc_select <= DESR) copies_catch_up(m);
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
        if (vdc.vdc_select == VWR) return static_cast<uint8_t>(vdc.read_buffer);
        return static_cast<uint8_t>(vdc.vdc_registers[vdc.vdc_select]);
    default:
        if (vdc.vdc_select == VWR) return static_cast<uint8_t>(vdc.read_buffer >> 8);
        return static_cast<uint8_t>(vdc.vdc_registers[vdc.vdc_select] >> 8);
    }
}

uint8_t vdc_read(Machine& m, int port) {
    if ((port & 3) == 0) display_catch_up(m);
    const uint8_t value = vdc_peek(m, port);
    Vdc& vdc = m.vdc;
    // Reading the status clears it; the high byte of the VRAM port steps
    // the read address and fetches the next word.
    if ((port & 3) == 0) {
        vdc.vdc_status = 0;
    } else if ((port & 3) == 3 && vdc.vdc_select == VWR) {
        hold_for_slot(m);
        if (dma_busy(vdc.dma)) copies_catch_up(m);
        vdc.vdc_registers[MARR] = static_cast<uint16_t>(vdc.vdc_registers[MARR] + vdc.vram_increment);
        vdc.read_buffer = vdc.vram[vdc.vdc_registers[MARR]];
    }
    return value;
}
