#include "video/dma.h"

#include <algorithm>

#include "cpu/cpu.h"
#include "machine/machine.h"
#include "video/background.h"
#include "video/beam.h"
#include "video/scanline.h"
#include "video/sprites.h"
#include "video/vdc.h"

namespace {

// The VRAM-to-VRAM copy's pace at each dot clock (the encoder's control
// bits 0-1), fitted to the console's end times after the vertical-blank
// request (128, 256 and 512 words, and 256 after the sprite table copy):
// a word's time in 1/64 crystal periods, about 4 controller clocks (65/16
// clocks at 5.37 MHz, 4.06 at 7.16, 257/64 at 10.74); where the first word's
// time starts, in crystal periods from the request or the write that starts
// the copy; and the pause after a sprite table copy it waited for.
struct DmaClock {
    int32_t word;
    int32_t start;
    int32_t gap;
};
constexpr DmaClock dma_clocks[4] = {
    {1040, -4, 20},
    {779, 2, 6},
    {514, -4, 16},
    {514, -4, 16},
};

constexpr int64_t sixty_fourths_per_cycle = 3 * 64;

void vram_copy_catch_up(Machine& m, int32_t t) {
    Vdc& vdc = m.vdc;
    VdcDma& d = vdc.dma;
    const int64_t since = int64_t(t) * sixty_fourths_per_cycle - d.vram_origin;
    if (since < d.vram_word || d.vram_left == 0) return;
    const uint32_t n = uint32_t(std::min<int64_t>(since / d.vram_word, d.vram_left));
    Renderer& render = m.render;
    uint16_t src = vdc.vdc_registers[SOUR];
    uint16_t dst = vdc.vdc_registers[DESR];
    // DCR bits 2 and 3 step the source and the destination down.
    const uint16_t dcr = vdc.vdc_registers[DCR];
    const uint16_t src_step = (dcr & vdc_dma::source_down) ? 0xFFFF : 1;
    const uint16_t dst_step = (dcr & vdc_dma::destination_down) ? 0xFFFF : 1;
    // Word by word, as the chip steps: an overlapping copy repeats the
    // words it has just written, and both addresses wrap at 16 bits.
    for (uint32_t i = 0; i < n; ++i) {
        vdc.vram[dst] = vdc.vram[src];
        render.tile_dirty[dst >> 4] = 1;
        render.pattern_dirty[dst >> 6] = 1;
        mask_vram_row(render.tile_masks, vdc.vram, dst);
        src = uint16_t(src + src_step);
        dst = uint16_t(dst + dst_step);
    }
    vdc.vdc_registers[SOUR] = src;
    vdc.vdc_registers[DESR] = dst;
    d.vram_left -= n;
    d.vram_origin += int64_t(n) * d.vram_word;
    // A copy may run on into the display: what the rows show may change.
    if (n) footprint_changed(m);
    // The length counts down past zero: 0xFFFF once the last word is over.
    vdc.vdc_registers[LENR] = uint16_t(d.vram_left - 1);
}

void satb_catch_up(Machine& m, int32_t t) {
    VdcDma& d = m.vdc.dma;
    const int32_t length = m.scan.satb_done_at - d.satb_start;
    if (t <= d.satb_start || length <= 0) return;
    const int due = t >= m.scan.satb_done_at ? 256 : int(int64_t(t - d.satb_start) * 256 / length);
    if (due <= d.satb_copied) return;
    for (int i = d.satb_copied; i < due; ++i) m.scan.satb[i] = m.vdc.vram[uint16_t(d.satb_source + i)];
    d.satb_copied = uint16_t(due);
    sprite_table_written(m);
}

// The end of the copy from where it stands: the cycle at which the last
// word has landed.
void schedule_vram_end(Machine& m) {
    const VdcDma& d = m.vdc.dma;
    const int64_t end = d.vram_origin + int64_t(d.vram_left) * d.vram_word;
    m.scan.vram_done_at = int32_t((end + sixty_fourths_per_cycle - 1) / sixty_fourths_per_cycle);
}

// The copy begins with its first word's time starting at crystal period
// `at` of the frame.
void start_vram_copy(Machine& m, int32_t at) {
    VdcDma& d = m.vdc.dma;
    const DmaClock& c = dma_clocks[m.vce.control & 3];
    d.vram_state = 2;
    d.vram_word = c.word;
    d.vram_origin = int64_t(at + c.start) * 64;
    d.vram_left = uint32_t(m.vdc.vdc_registers[LENR]) + 1;
    schedule_vram_end(m);
}

// Where a copy that cannot start before `t` (cycles) begins: at once, or
// after a running sprite table copy and the pause that follows it.
int32_t vram_copy_begins(const Machine& m, int32_t t) {
    if (m.vdc.dma.satb_running && m.scan.satb_done_at > t)
        return 3 * m.scan.satb_done_at + dma_clocks[m.vce.control & 3].gap;
    return 3 * t;
}

}  // namespace

void dma_catch_up(Machine& m, int32_t t) {
    // The VRAM copy's words first: the sprite table copy reads VRAM.
    if (m.vdc.dma.vram_state == 2) vram_copy_catch_up(m, t);
    if (m.vdc.dma.satb_running) satb_catch_up(m, t);
}

void satb_copy_start(Machine& m, int32_t now) {
    VdcDma& d = m.vdc.dma;
    d.satb_running = 1;
    d.satb_copied = 0;
    d.satb_source = m.vdc.vdc_registers[DVSSR];
    d.satb_start = now;
}

void satb_copy_finish(Machine& m, int32_t now) {
    if (!m.vdc.dma.satb_running) return;
    dma_catch_up(m, now);
    m.vdc.dma.satb_running = 0;
}

void vram_copy_length_written(Machine& m, int32_t t, bool high) {
    VdcDma& d = m.vdc.dma;
    if (d.vram_state == 2) {
        // A running copy goes on with the count as now written, from the
        // word it has reached; no second copy starts.
        d.vram_left = uint32_t(m.vdc.vdc_registers[LENR]) + 1;
        schedule_vram_end(m);
        m.scan.vram_done_at = std::max(m.scan.vram_done_at, t);
        display_reschedule(m);
        return;
    }
    // A waiting copy takes LENR as it stands when it begins.
    if (!high || d.vram_state == 1) return;
    const Scanline& scan = m.scan;
    // During the display (up to the vertical-blank request) the controller
    // is busy with the picture, unless the frame is in burst mode.
    if (!scan.burst && (scan.in_window || scan.vblank_at != no_event)) {
        d.vram_state = 1;
        return;
    }
    start_vram_copy(m, vram_copy_begins(m, t));
    display_reschedule(m);
}

void vram_copy_vertical_blank(Machine& m, int32_t now) {
    if (m.vdc.dma.vram_state != 1) return;
    start_vram_copy(m, vram_copy_begins(m, now));
}

int vram_copy_end(Machine& m, int32_t now) {
    Vdc& vdc = m.vdc;
    vram_copy_catch_up(m, now);
    vdc.dma.vram_state = 0;
    vdc.dma.vram_left = 0;
    m.scan.vram_done_at = no_event;
    vdc.vdc_status |= vdc_status::vram_done;
    return (vdc.vdc_registers[DCR] & vdc_dma::vram_irq) ? irq1 : 0;
}

void dma_next_frame(Machine& m, int32_t length) {
    VdcDma& d = m.vdc.dma;
    if (d.vram_state == 2) {
        d.vram_origin -= int64_t(length) * sixty_fourths_per_cycle;
        m.scan.vram_done_at -= length;
    }
    if (d.satb_running) d.satb_start -= length;
}
