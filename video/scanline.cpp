#include "video/scanline.h"

#include <algorithm>

#include "cpu/cpu.h"
#include "io/joypad.h"
#include "io/timer.h"
#include "machine/cartridge.h"
#include "machine/machine.h"
#include "sound/stream.h"
#include "video/background.h"
#include "video/present.h"
#include "video/sprites.h"
#include "video/vdc.h"



namespace {

constexpr int CR = 5;
constexpr int RCR = 6;
constexpr int BXR = 7;
constexpr int BYR = 8;
constexpr int DCR = 15;
constexpr int DVSSR = 19;

// A window whose last line is 262 or more would never reach vertical blank:
// no key sampling (so no quit), no vertical-blank interrupt, no picture. The
// sequencer closes such a window at line 261 instead; the register and
// last_line keep the value the game wrote.
int window_last() { return machine.scan.last_line < 262 ? machine.scan.last_line : 261; }

void copy_satb() {
    // 256 words from DVSSR, the address wrapping at 16 bits.
    uint16_t base = machine.vdc.vdc_registers[DVSSR];
    for (int i = 0; i < 256; ++i) machine.scan.satb[i] = machine.vdc.vram[static_cast<uint16_t>(base + i)];
}

}  // namespace

void draw_band(int from, int to) {
    // Windows reaching past frame_buffer's rows draw only the rows it has.
    if (from < 0) from = 0;
    if (to > frame_rows) to = frame_rows;
    if (from >= to) return;
    bool sprites = machine.vdc.vdc_registers[CR] & 0x40;
    if (sprites) render_sprites(from, to, 0);
    render_background(from, to - 1);
    if (sprites) render_sprites(from, to, 1);
}

int sprite0_collision() {
    auto box = [](int n, int& x, int& y, int& w, int& h) {
        const uint16_t* e = &machine.scan.satb[n * 4];
        y = static_cast<int16_t>(e[0]);
        x = static_cast<int16_t>(e[1]);
        w = (e[3] & 0x100) ? 32 : 16;
        h = 16 * (((e[3] >> 12) & 3) + 1);
    };
    int x0, y0, w0, h0;
    box(0, x0, y0, w0, h0);
    for (int n = 1; n < 64; ++n) {
        int x, y, w, h;
        box(n, x, y, w, h);
        if (x < x0 + w0 && x + w > x0 && y < y0 + h0 && y + h > y0) return 1;
    }
    return 0;
}

int end_of_line() {
    sound_flush();

    const int last = window_last();
    int span = last - machine.scan.first_line;
    if (span > 227) {
        int trim = (span - 226) / 2;
        machine.scan.visible_first = machine.scan.first_line + trim;
        machine.scan.visible_end = last - trim;
    } else {
        machine.scan.visible_first = machine.scan.first_line;
        machine.scan.visible_end = last;
    }

    machine.scan.scanline = (machine.scan.scanline + 1) % lines_per_frame;
    const int line = machine.scan.scanline;

    machine.vdc.vdc_status &= ~0x04;
    if (line > last) machine.vdc.vdc_status |= 0x20;

    bool irq = false;

    if (line == machine.scan.first_line) {
        machine.vdc.vdc_status &= ~0x20;
        machine.scan.band_start = machine.scan.visible_first;
        machine.vdc.scroll_y_line = 0;
        machine.vdc.saved_scroll_y_line = 0;
    } else if (line == last) {
        if (sprite0_collision()) machine.vdc.vdc_status |= 0x01;
        else machine.vdc.vdc_status &= ~0x01;
        if (machine.scan.skip_counter > 0) {
            --machine.scan.skip_counter;
        } else {
            draw_band(machine.scan.band_start, machine.scan.visible_end);
            machine.scan.band_start = machine.scan.visible_end;
            // One frame in frame_skip is drawn: 1/1 draws them all.
            machine.scan.skip_counter = std::max(machine.input.frame_skip - 1, 0);
            present_frame();
        }
    }

    const int raster = (machine.vdc.vdc_registers[RCR] & 0x3FF) - 64;
    const bool raster_enabled = machine.vdc.vdc_registers[CR] & 0x04;
    if (line >= machine.scan.first_line && line <= last) {
        if (line == raster) {
            if (raster_enabled && machine.scan.skip_counter == 0 && line >= machine.scan.visible_first && line <= machine.scan.visible_end) {
                draw_band(machine.scan.band_start, line);
                machine.scan.band_start = line;
            }
            machine.vdc.vdc_status |= 0x04;
            if (raster_enabled) irq = true;
        } else if (machine.vdc.scroll_changed && machine.scan.band_start < line - 1 && machine.scan.skip_counter == 0) {
            uint16_t keep_x = machine.vdc.vdc_registers[BXR];
            uint16_t keep_y = machine.vdc.vdc_registers[BYR];
            int keep_y_line = machine.vdc.scroll_y_line;
            machine.vdc.vdc_registers[BXR] = machine.vdc.saved_scroll_x;
            machine.vdc.vdc_registers[BYR] = machine.vdc.saved_scroll_y;
            machine.vdc.scroll_y_line = machine.vdc.saved_scroll_y_line;
            draw_band(machine.scan.band_start, line - 1);
            machine.vdc.vdc_registers[BXR] = keep_x;
            machine.vdc.vdc_registers[BYR] = keep_y;
            machine.vdc.scroll_y_line = keep_y_line;
            machine.scan.band_start = line - 1;
        }
    } else if (line == raster && raster_enabled) {
        machine.vdc.vdc_status |= 0x04;
        irq = true;
    }

    machine.vdc.scroll_changed = 0;

    if (line == last + 1) {
        // The key sample: this frame's input, or the end of the run.
        note_key_sample();
        if (machine.input.quit) {
            machine.output.stopped = true;
            return stop_request;
        }
        machine.pad.pad_state[0] = machine.input.pad;
        for (int n = 0; n < 4; ++n) machine.pad.pad_state[1 + n] = machine.input.more_pads[n];
        if (machine.vdc.satb_pending || (machine.vdc.vdc_registers[DCR] & 0x10)) {
            copy_satb();
            machine.vdc.satb_pending = 1;
            machine.vdc.vdc_status &= ~0x08;
        }
        if (irq) machine.scan.vblank_deferred = 1;
        else irq = machine.vdc.vdc_registers[CR] & 0x08;
    } else if (line == std::min(last + 5, 262)) {
        if (machine.vdc.satb_pending) {
            machine.vdc.vdc_status |= 0x08;
            machine.vdc.satb_pending = 0;
            if (machine.vdc.vdc_registers[DCR] & 0x01) irq = true;
        }
    } else if (machine.scan.vblank_deferred && !irq) {
        machine.scan.vblank_deferred = 0;
        irq = machine.vdc.vdc_registers[CR] & 0x08;
    }

    const int end = ++machine.scan.frame_lines == lines_per_frame ? frame_end : 0;
    if (end) machine.scan.frame_lines = 0;
    if (!irq) return end;
    return raise_display_irq() | end;
}
