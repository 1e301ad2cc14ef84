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
#include "video/vce.h"
#include "video/vdc.h"



namespace {

// A window whose last line is 262 or more would never reach vertical blank:
// no key sampling (so no quit), no vertical-blank interrupt, no picture. The
// sequencer closes such a window at line 261 instead; the register and
// last_line keep the value the game wrote.
int window_last(const Machine& m) { return m.scan.last_line < 262 ? m.scan.last_line : 261; }

void copy_satb(Machine& m) {
    Vdc& vdc = m.vdc;
    // 256 words from DVSSR, the address wrapping at 16 bits.
    uint16_t base = vdc.vdc_registers[DVSSR];
    for (int i = 0; i < 256; ++i) m.scan.satb[i] = vdc.vram[static_cast<uint16_t>(base + i)];
    sprite_table_written(m);
}

}  // namespace

void draw_band(Machine& m, int from, int to) {
    // Windows reaching past frame_buffer's rows draw only the rows it has.
    if (from < 0) from = 0;
    if (to > frame_rows) to = frame_rows;
    if (from >= to) return;
    if (!(m.vdc.vdc_registers[CR] & (vdc_control::sprites_on | vdc_control::background_on))) {
        // Background and sprites both off: the controller outputs no pixel
        // and the encoder shows the border colour over the whole line.
        fill_picture_rows(m, from, to, m.vce.palette_map[256]);
        return;
    }
    bool sprites = m.vdc.vdc_registers[CR] & vdc_control::sprites_on;
    if (sprites) render_sprites(m, from, to, 0);
    render_background(m, from, to - 1);
    if (sprites) render_sprites(m, from, to, 1);
}

namespace {

// The box the sprite 0 collision test gives a sprite table entry. Not the
// box the sprite is drawn in: the coordinates are the whole words taken as
// signed, with no offset and no mask, and the height code counts in
// 16-line steps (code 2 is 48 lines here, 64 when drawn). The test compares
// boxes only, never pixels.
struct CollisionBox {
    int x, y, w, h;
};

CollisionBox collision_box(const uint16_t* e) {
    return {static_cast<int16_t>(e[1]), static_cast<int16_t>(e[0]), (e[3] & 0x100) ? 32 : 16,
            16 * (((e[3] >> 12) & 3) + 1)};
}

}  // namespace

int sprite0_collision(const Machine& m) {
    const CollisionBox a = collision_box(&m.scan.satb[0]);
    for (int n = 1; n < 64; ++n) {
        const CollisionBox b = collision_box(&m.scan.satb[n * 4]);
        if (b.x < a.x + a.w && b.x + b.w > a.x && b.y < a.y + a.h && b.y + b.h > a.y) return 1;
    }
    return 0;
}

int end_of_line(Machine& m) {
    Scanline& scan = m.scan;
    Vdc& vdc = m.vdc;
    sound_flush(m);

    const int last = window_last(m);
    int span = last - scan.first_line;
    if (span > 227) {
        int trim = (span - 226) / 2;
        scan.visible_first = scan.first_line + trim;
        scan.visible_end = last - trim;
    } else {
        scan.visible_first = scan.first_line;
        scan.visible_end = last;
    }

    scan.scanline = (scan.scanline + 1) % lines_per_frame;
    const int line = scan.scanline;

    vdc.vdc_status &= ~vdc_status::raster;
    if (line > last) vdc.vdc_status |= vdc_status::vblank;

    bool irq = false;

    if (line == scan.first_line) {
        vdc.vdc_status &= ~vdc_status::vblank;
        scan.band_start = scan.visible_first;
        vdc.scroll_y_line = 0;
        vdc.saved_scroll_y_line = 0;
    } else if (line == last) {
        if (sprite0_collision(m)) vdc.vdc_status |= vdc_status::collision;
        else vdc.vdc_status &= ~vdc_status::collision;
        if (scan.skip_counter > 0) {
            --scan.skip_counter;
        } else {
            draw_band(m, scan.band_start, scan.visible_end);
            scan.band_start = scan.visible_end;
            // One frame in frame_skip is drawn: 1/1 draws them all.
            scan.skip_counter = std::max(m.input.frame_skip - 1, 0);
            present_frame(m);
        }
    }

    const int raster = (vdc.vdc_registers[RCR] & 0x3FF) - 64;
    const bool raster_enabled = vdc.vdc_registers[CR] & vdc_control::raster_irq;
    if (line >= scan.first_line && line <= last) {
        if (line == raster) {
            if (raster_enabled && scan.skip_counter == 0 && line >= scan.visible_first && line <= scan.visible_end) {
                draw_band(m, scan.band_start, line);
                scan.band_start = line;
            }
            vdc.vdc_status |= vdc_status::raster;
            if (raster_enabled) irq = true;
        } else if (vdc.scroll_changed && scan.band_start < line - 1 && scan.skip_counter == 0) {
            uint16_t keep_x = vdc.vdc_registers[BXR];
            uint16_t keep_y = vdc.vdc_registers[BYR];
            int keep_y_line = vdc.scroll_y_line;
            vdc.vdc_registers[BXR] = vdc.saved_scroll_x;
            vdc.vdc_registers[BYR] = vdc.saved_scroll_y;
            vdc.scroll_y_line = vdc.saved_scroll_y_line;
            draw_band(m, scan.band_start, line - 1);
            vdc.vdc_registers[BXR] = keep_x;
            vdc.vdc_registers[BYR] = keep_y;
            vdc.scroll_y_line = keep_y_line;
            scan.band_start = line - 1;
        }
    } else if (line == raster && raster_enabled) {
        vdc.vdc_status |= vdc_status::raster;
        irq = true;
    }

    vdc.scroll_changed = 0;

    if (line == last + 1) {
        // The key sample: this frame's input, or the end of the run.
        if (m.input.quit) {
            m.output.stopped = true;
            return stop_request;
        }
        m.pad.pad_state[0] = m.input.pad;
        for (int p = 0; p < 4; ++p) m.pad.pad_state[1 + p] = m.input.other_pads[p];
        if (vdc.satb_pending || (vdc.vdc_registers[DCR] & vdc_dma::satb_repeat)) {
            copy_satb(m);
            vdc.satb_pending = 1;
            vdc.vdc_status &= ~vdc_status::satb_done;
        }
        if (irq) scan.vblank_deferred = 1;
        else irq = vdc.vdc_registers[CR] & vdc_control::vblank_irq;
    } else if (line == std::min(last + 5, 262)) {
        if (vdc.satb_pending) {
            vdc.vdc_status |= vdc_status::satb_done;
            vdc.satb_pending = 0;
            if (vdc.vdc_registers[DCR] & vdc_dma::satb_irq) irq = true;
        }
    } else if (scan.vblank_deferred && !irq) {
        scan.vblank_deferred = 0;
        irq = vdc.vdc_registers[CR] & vdc_control::vblank_irq;
    }

    const int end = ++scan.frame_lines == lines_per_frame ? frame_end : 0;
    if (end) {
        scan.frame_lines = 0;
        // Still running at the frame's end with the quit key down: the program
        // moved its vertical blank back past the raster, and this frame had
        // no key sample. The run ends on time all the same.
        if (m.input.quit) {
            m.output.stopped = true;
            return stop_request;
        }
    }
    if (!irq) return end;
    return raise_display_irq(m) | end;
}
