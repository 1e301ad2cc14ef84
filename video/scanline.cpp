#include "video/scanline.h"

#include <algorithm>

#include "cpu/cpu.h"
#include "host/input.h"
#include "io/joypad.h"
#include "io/timer.h"
#include "machine/cartridge.h"
#include "machine/settings.h"
#include "sound/stream.h"
#include "video/background.h"
#include "video/present.h"
#include "video/sprites.h"
#include "video/vce.h"
#include "video/vdc.h"


int scanline;
int first_line;
int last_line = 255;
int visible_first;
int visible_end;
int band_start;
int skip_counter;
uint8_t vblank_deferred;
uint16_t satb[256];

namespace {

constexpr int lines_in_frame = 263;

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
int window_last() { return last_line < 262 ? last_line : 261; }

void copy_satb() {
    // 256 words from DVSSR, the address wrapping at 16 bits.
    uint16_t base = vdc_registers[DVSSR];
    for (int i = 0; i < 256; ++i) satb[i] = vram[static_cast<uint16_t>(base + i)];
}

}  // namespace

void draw_band(int from, int to) {
    // Windows reaching past frame_buffer's rows draw only the rows it has.
    if (from < 0) from = 0;
    if (to > frame_rows) to = frame_rows;
    if (from >= to) return;
    if (!(vdc_registers[CR] & 0xC0)) {
        // Background and sprites both off: the controller outputs no pixel
        // and the encoder shows the border colour over the whole line.
        fill_picture_rows(from, to, palette_map[256]);
        return;
    }
    bool sprites = vdc_registers[CR] & 0x40;
    if (sprites) render_sprites(from, to, 0);
    render_background(from, to - 1);
    if (sprites) render_sprites(from, to, 1);
}

int sprite0_collision() {
    auto box = [](int n, int& x, int& y, int& w, int& h) {
        const uint16_t* e = &satb[n * 4];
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
    int span = last - first_line;
    if (span > 227) {
        int trim = (span - 226) / 2;
        visible_first = first_line + trim;
        visible_end = last - trim;
    } else {
        visible_first = first_line;
        visible_end = last;
    }

    scanline = (scanline + 1) % lines_in_frame;
    const int line = scanline;

    vdc_status &= ~0x04;
    if (line > last) vdc_status |= 0x20;

    bool irq = false;

    if (line == first_line) {
        vdc_status &= ~0x20;
        band_start = visible_first;
        scroll_y_line = 0;
        saved_scroll_y_line = 0;
    } else if (line == last) {
        if (sprite0_collision()) vdc_status |= 0x01;
        else vdc_status &= ~0x01;
        if (skip_counter > 0) {
            --skip_counter;
        } else {
            draw_band(band_start, visible_end);
            band_start = visible_end;
            // One frame in frame_skip is drawn: 1/1 draws them all.
            skip_counter = std::max(frame_skip.load(std::memory_order_relaxed) - 1, 0);
            present_frame();
        }
    }

    const int raster = (vdc_registers[RCR] & 0x3FF) - 64;
    const bool raster_enabled = vdc_registers[CR] & 0x04;
    if (line >= first_line && line <= last) {
        if (line == raster) {
            if (raster_enabled && skip_counter == 0 && line >= visible_first && line <= visible_end) {
                draw_band(band_start, line);
                band_start = line;
            }
            vdc_status |= 0x04;
            if (raster_enabled) irq = true;
        } else if (scroll_changed && band_start < line - 1 && skip_counter == 0) {
            uint16_t keep_x = vdc_registers[BXR];
            uint16_t keep_y = vdc_registers[BYR];
            int keep_y_line = scroll_y_line;
            vdc_registers[BXR] = saved_scroll_x;
            vdc_registers[BYR] = saved_scroll_y;
            scroll_y_line = saved_scroll_y_line;
            draw_band(band_start, line - 1);
            vdc_registers[BXR] = keep_x;
            vdc_registers[BYR] = keep_y;
            scroll_y_line = keep_y_line;
            band_start = line - 1;
        }
    } else if (line == raster && raster_enabled) {
        vdc_status |= 0x04;
        irq = true;
    }

    scroll_changed = 0;

    if (line == last + 1) {
        uint32_t input = poll_input();
        if (input & quit_bit) return stop_request;
        pad_state[0] = static_cast<uint8_t>(input);
        if (satb_pending || (vdc_registers[DCR] & 0x10)) {
            copy_satb();
            satb_pending = 1;
            vdc_status &= ~0x08;
        }
        if (irq) vblank_deferred = 1;
        else irq = vdc_registers[CR] & 0x08;
    } else if (line == std::min(last + 5, 262)) {
        if (satb_pending) {
            vdc_status |= 0x08;
            satb_pending = 0;
            if (vdc_registers[DCR] & 0x01) irq = true;
        }
    } else if (vblank_deferred && !irq) {
        vblank_deferred = 0;
        irq = vdc_registers[CR] & 0x08;
    }

    if (!irq) return 0;
    return raise_display_irq();
}
