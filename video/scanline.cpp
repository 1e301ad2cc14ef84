#include "video/scanline.h"

#include <algorithm>

#include "cpu/cpu.h"
#include "io/joypad.h"
#include "io/timer.h"
#include "machine/cartridge.h"
#include "machine/machine.h"
#include "sound/stream.h"
#include "video/background.h"
#include "video/beam.h"
#include "video/dma.h"
#include "video/present.h"
#include "video/sprites.h"
#include "video/vce.h"
#include "video/vdc.h"

namespace {

// Crystal periods a dot lasts at each dot clock (the encoder's control bits
// 0-1: 5.37, 7.16, 10.74 MHz), and where in the line the controller takes
// its registers and asks for vertical blank, counted in crystal periods from
// the start of the active display. The raster request comes where the
// active display ends, so the wider the picture, the less time a raster
// handler has before the latch. Measured on the console: BYR 88 cycles
// after the request at 256 dots, 83 at 352, 100 at 512; vertical blank 100,
// 92 and 106.
struct DotClock {
    int32_t master_per_dot;
    int32_t byr_latch;     // crystal periods from the display's start
    int32_t cr_extra;      // cycles after BYR
    int32_t bxr_extra;
    int32_t vblank;        // crystal periods from the display's start
    int32_t satb_copy;     // cycles for the 256 words
};
constexpr DotClock dot_clocks[4] = {
    {4, 1288, 0, 2, 1324, 1388},
    {3, 1305, 1, 2, 1332, 1040},
    {2, 1324, 0, 1, 1342, 684},
    {2, 1324, 0, 1, 1342, 684},
};

uint8_t raster_irq_enabled(const Machine& m) { return m.vdc.vdc_registers[CR] & vdc_control::raster_irq; }

int window_height(const Machine& m) {
    return m.vdc.vdw_written ? (m.vdc.vdc_registers[VDW] & 0x1FF) + 1 : 256;
}

int frame_lines_chosen(const Machine& m) { return (m.vce.control & 0x04) ? long_frame_lines : short_frame_lines; }

// The handheld's trimmed band of a window: a long one is cut to its middle
// 226 or 227 rows, and a short one leaves out its last row.
void trim_window(Scanline& scan) {
    const int span = scan.last_line - scan.first_line;
    if (span > 227) {
        const int trim = (span - 226) / 2;
        scan.visible_first = scan.first_line + trim;
        scan.visible_end = scan.last_line - trim;
    } else {
        scan.visible_first = scan.first_line;
        scan.visible_end = scan.last_line;
    }
}

void open_window(Machine& m) {
    Scanline& scan = m.scan;
    scan.in_window = 1;
    scan.raster_counter = 64;
    scan.first_line = 0;
    // A window taller than what is left of the frame is cut by the next sync.
    scan.last_line = std::min(window_height(m), scan.frame_length / cycles_per_line - scan.display_start) - 1;
    trim_window(scan);
    scan.band_start = scan.visible_first;
    m.vdc.scroll_y_line = 0;
    beam_window_opened(m);
}

// The window has shown its last row: the last band, the picture, and the
// vertical-blank request a little later in the same line.
void close_window(Machine& m, int rows_shown, int32_t line_start) {
    Scanline& scan = m.scan;
    Vdc& vdc = m.vdc;
    scan.in_window = 0;
    if (rows_shown - 1 != scan.last_line) {
        scan.last_line = rows_shown - 1;
        trim_window(scan);
    }
    // In burst mode no sprite is fetched, so none can meet sprite 0.
    if (!scan.burst && sprite0_collision(m)) vdc.vdc_status |= vdc_status::collision;
    if (scan.skip_counter > 0) {
        --scan.skip_counter;
    } else {
        if (dma_busy(vdc.dma)) dma_catch_up(m, scan.advance_at);
        draw_band(m, scan.band_start, scan.visible_end);
        scan.band_start = scan.visible_end;
        // One frame in frame_skip is drawn: 1/1 draws them all.
        scan.skip_counter = std::max(m.input.frame_skip - 1, 0);
        present_frame(m);
    }
    const LineTiming t = line_timing(m);
    scan.vblank_at = line_start + t.advance + t.vblank;
}

// The line advance: the controller moves on to the next line, compares the
// raster counter and opens or closes the window.
bool advance_line(Machine& m) {
    Scanline& scan = m.scan;
    Vdc& vdc = m.vdc;
    const int line = scan.next_line;
    const int32_t line_start = (line - 1) * cycles_per_line;
    bool irq = false;
    if (scan.in_window) {
        const int row = line - scan.display_start;
        ++scan.raster_counter;
        if (row >= window_height(m) || line * cycles_per_line >= scan.frame_length) close_window(m, row, line_start);
    } else if (line == scan.display_start) {
        open_window(m);
    } else {
        scan.raster_counter = uint16_t((scan.raster_counter + 1) & 0x3FF);
    }
    if ((vdc.vdc_registers[RCR] & 0x3FF) == scan.raster_counter) {
        vdc.vdc_status |= vdc_status::raster;
        if (raster_irq_enabled(m)) irq = true;
    }
    // The blank before a row is when the controller fetches its sprites.
    if (scan.in_window && fetch_row_sprites(m, line - scan.display_start)) irq = true;
    // The handler may change what the rows from here show.
    if (irq) {
        if (dma_busy(vdc.dma)) dma_catch_up(m, scan.advance_at);
        draw_rows_before(m, line - scan.display_start);
    }
    scan.next_line = line + 1;
    scan.advance_at = line * cycles_per_line + line_timing(m).advance;
    return irq;
}

// Vertical blank: the key sample, the sprite table copy (its 256 words over
// its time), a VRAM-to-VRAM copy that waited for it, bit 5 and its
// interrupt.
int vertical_blank(Machine& m, int32_t now) {
    Scanline& scan = m.scan;
    Vdc& vdc = m.vdc;
    scan.vblank_at = no_event;
    if (m.input.quit) {
        m.output.stopped = true;
        return stop_request;
    }
    m.pad.pad_state[0] = m.input.pad;
    for (int p = 0; p < 4; ++p) m.pad.pad_state[1 + p] = m.input.other_pads[p];
    if (vdc.satb_pending || (vdc.vdc_registers[DCR] & vdc_dma::satb_repeat)) {
        satb_copy_start(m, now);
        vdc.satb_pending = 1;
        scan.satb_done_at = now + line_timing(m).satb_copy;
    }
    vram_copy_vertical_blank(m, now);
    vdc.vdc_status |= vdc_status::vblank;
    return (vdc.vdc_registers[CR] & vdc_control::vblank_irq) ? irq1 : 0;
}

int satb_done(Machine& m, int32_t now) {
    Vdc& vdc = m.vdc;
    satb_copy_finish(m, now);
    m.scan.satb_done_at = no_event;
    if (!vdc.satb_pending) return 0;
    vdc.vdc_status |= vdc_status::satb_done;
    vdc.satb_pending = 0;
    return (vdc.vdc_registers[DCR] & vdc_dma::satb_irq) ? irq1 : 0;
}

// The vertical sync: the next frame's length and window are taken now, and
// whether it is in burst mode.
void next_frame(Machine& m) {
    Scanline& scan = m.scan;
    const int32_t length = scan.frame_length;
    scan.frame_origin += uint64_t(length);
    scan.advance_at -= length;
    scan.next_line -= length / cycles_per_line;
    if (scan.vblank_at != no_event) scan.vblank_at -= length;
    if (scan.satb_done_at != no_event) scan.satb_done_at -= length;
    dma_next_frame(m, length);
    scan.burst = !(m.vdc.vdc_registers[CR] & (vdc_control::sprites_on | vdc_control::background_on));
    scan.frame_length = frame_lines_chosen(m) * cycles_per_line;
    scan.display_start = (m.vdc.vdc_registers[VPR] >> 8) + 2;
}

int32_t nearest_event(const Scanline& scan) {
    return std::min({scan.advance_at, scan.vblank_at, scan.satb_done_at, scan.vram_done_at, scan.frame_length});
}

}  // namespace

LineTiming line_timing(const MachineState& m) {
    const DotClock& c = dot_clocks[m.vce.control & 3];
    // The display's end, kept before the latch however wide the picture.
    const int32_t end = std::min(picture_width(m) * c.master_per_dot, c.byr_latch);
    const int32_t advance = end / 3;
    const int32_t byr = c.byr_latch / 3 - advance;
    return {advance, byr, byr + c.cr_extra, byr + c.bxr_extra, c.vblank / 3 - advance, c.satb_copy};
}

int32_t crystal_periods_per_dot(const MachineState& m) { return dot_clocks[m.vce.control & 3].master_per_dot; }

namespace {

// The controller's VRAM slots. While it draws, every other VDC clock of a
// character is the processor's in the 1-clock access mode (MWR bits 0-1),
// every fourth in the 2-clock modes, every eighth in the 4-clock one, counted
// from the line's start. An access takes the first slot from the start of
// the one-cycle wait every access to the controller pays, and waits on for
// it: at 7.16 and 10.74 MHz that wait always holds one, at 5.37 MHz (a VDC
// clock of four crystal periods to the processor's three) often not. In the
// blank after a row's display the controller fetches the next row's
// sprites, 4 VDC clocks a 16-pixel pattern column (8 with MWR bits 2-3 set)
// and a few to set up, and has no slot for the processor meanwhile.
constexpr int32_t slot_clocks[4] = {2, 4, 4, 8};
constexpr int32_t fetch_setup = 7;

}  // namespace

int32_t vram_slot_wait(const Machine& m) {
    const Scanline& scan = m.scan;
    if (!scan.in_window || scan.burst) return 0;
    const int32_t t = frame_time(m) + m.cpu.cpu_regs.access_cycles;
    if (t < 0) return 0;
    const DotClock& c = dot_clocks[m.vce.control & 3];
    const int32_t line = t / cycles_per_line;
    // Crystal periods into the line: the access, and its wait's start.
    const int32_t at = (t - line * cycles_per_line) * 3;
    const int32_t from = std::max(at - 3, 0);
    const uint16_t mwr = m.vdc.vdc_registers[MWR];
    const int32_t slot = slot_clocks[mwr & 3] * c.master_per_dot;
    int32_t free_at = (from + slot - 1) / slot * slot;
    const int32_t end = std::min(picture_width(m) * c.master_per_dot, c.byr_latch);
    if (free_at >= end) {
        const int columns = sprite_columns_fetched(m, line + 1 - scan.display_start);
        const int32_t per_column = (mwr & 0x0C) ? 8 : 4;
        const int32_t fetched = end + (columns * per_column + fetch_setup) * c.master_per_dot;
        if (columns && free_at < fetched) free_at = (fetched + slot - 1) / slot * slot;
    }
    return free_at > at ? (free_at - at + 2) / 3 : 0;
}

int32_t current_frame_cycles(const Machine& m) { return m.scan.frame_length; }

void display_reschedule(Machine& m) {
    Scanline& scan = m.scan;
    CpuRegs& r = m.cpu.cpu_regs;
    const int32_t d = nearest_event(scan) - scan.event_at;
    if (d == 0) return;
    // The frame's time, event_at less the budget left, stays where it is.
    scan.event_at += d;
    r.cycles_per_line += d;
    if (r.irq_recheck) r.saved_budget += d;
    else r.cycle_budget += d;
}

int32_t frame_time(const Machine& m) {
    const CpuRegs& r = m.cpu.cpu_regs;
    const int32_t left = r.irq_recheck ? r.saved_budget + r.cycle_budget : r.cycle_budget;
    return m.scan.event_at - left;
}

uint64_t machine_cycles(const Machine& m) {
    const int64_t t = int64_t(m.scan.frame_origin) + frame_time(m);
    return t > 0 ? uint64_t(t) : 0;
}

int first_line_taking(const Machine& m, int32_t t, int32_t delay) {
    // The advance on line f comes at f x 455 + advance and its latch delay
    // cycles later; a write before that latch is taken for line f + 1.
    const int32_t x = t - delay - line_timing(m).advance;
    const int32_t f = x >= 0 ? x / cycles_per_line : -((-x + cycles_per_line - 1) / cycles_per_line);
    return f + 2;
}

void start_display(Machine& m) {
    Scanline& scan = m.scan;
    scan.frame_length = frame_lines_chosen(m) * cycles_per_line;
    scan.display_start = (m.vdc.vdc_registers[VPR] >> 8) + 2;
    scan.next_line = 1;
    scan.advance_at = line_timing(m).advance;
    scan.vblank_at = no_event;
    scan.satb_done_at = no_event;
    scan.vram_done_at = no_event;
    scan.burst = 0;
    m.vdc.dma = VdcDma{};
    scan.in_window = 0;
    scan.event_at = nearest_event(scan);
    m.cpu.cpu_regs.cycle_budget = scan.event_at;
    m.cpu.cpu_regs.cycles_per_line = scan.event_at;
}

namespace {

void draw_rows(Machine& m, int from, int to) {
    before_rows_drawn(m, from, to);
    if (m.scan.burst || !(m.vdc.vdc_registers[CR] & (vdc_control::sprites_on | vdc_control::background_on))) {
        // Background and sprites both off, or were at the frame's sync: the
        // controller outputs no pixel and the encoder shows the border
        // colour over the whole line.
        fill_picture_rows(m, from, to, m.vce.palette_map[256]);
    } else {
        bool sprites = m.vdc.vdc_registers[CR] & vdc_control::sprites_on;
        if (sprites) render_sprites(m, from, to, 0);
        render_background(m, from, to - 1);
        if (sprites) render_sprites(m, from, to, 1);
    }
    after_rows_drawn(m, from, to);
}

}  // namespace

void draw_band(Machine& m, int from, int to) {
    // Windows reaching past frame_buffer's rows draw only the rows it has.
    if (from < 0) from = 0;
    if (to > frame_rows) to = frame_rows;
    if (from >= to) return;
    draw_rows_held(m, from, to, draw_rows);
}

void draw_rows_before(Machine& m, int row) {
    Scanline& scan = m.scan;
    if (!scan.in_window || scan.skip_counter != 0) return;
    row = std::min(row, scan.visible_end);
    if (row <= scan.band_start) return;
    draw_band(m, scan.band_start, row);
    scan.band_start = row;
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

void display_catch_up(Machine& m) {
    Scanline& scan = m.scan;
    CpuRegs& r = m.cpu.cpu_regs;
    const int32_t at = frame_time(m) + r.access_cycles;
    // Not the frame's end, which only the loop may take, nor a quitting
    // frame's vertical blank.
    while (scan.event_at <= at && scan.event_at < scan.frame_length) {
        if (scan.event_at == scan.vblank_at && m.input.quit) return;
        const int kind = display_event(m);
        // The time to the next event, as the loop would add it.
        if (r.irq_recheck) r.saved_budget += r.cycles_per_line;
        else r.cycle_budget += r.cycles_per_line;
        // The read that follows clears what the event set: its request is
        // gone before the processor could take it.
        if (kind & irq1) drop_display_irq(m);
    }
}

int display_event(Machine& m) {
    Scanline& scan = m.scan;
    const int32_t now = scan.event_at;
    int irq = 0;
    int end = 0;
    if (now == scan.vblank_at) {
        const int kind = vertical_blank(m, now);
        if (kind == stop_request) {
            scan.event_at = nearest_event(scan);
            m.cpu.cpu_regs.cycles_per_line = scan.event_at - now;
            return stop_request;
        }
        irq |= kind;
    }
    if (now == scan.satb_done_at) irq |= satb_done(m, now);
    if (now == scan.vram_done_at) irq |= vram_copy_end(m, now);
    if (now == scan.advance_at && advance_line(m)) irq |= irq1;
    if (now == scan.frame_length) {
        // The frame's sound is mixed before its times move on.
        sound_sync(m);
        next_frame(m);
        end = frame_end;
    }
    // At the frame's end its times have moved back by the frame's length:
    // the event is the new frame's cycle 0.
    const int32_t at = end ? 0 : now;
    scan.scanline = std::clamp(at / cycles_per_line, 0, long_frame_lines - 1);
    const int32_t next = nearest_event(scan);
    // Set last: the frame's time reads from event_at and the budget, which
    // the loop renews with cycles_per_line when this returns.
    m.cpu.cpu_regs.cycles_per_line = next - at;
    scan.event_at = next;
    if (!irq) return end;
    return raise_display_irq(m) | end;
}
