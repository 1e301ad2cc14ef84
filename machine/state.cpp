#include "machine/state.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <iterator>
#include <memory>

#include "cpu/memory.h"
#include "machine/digest.h"
#include "machine/machine.h"
#include "video/background.h"
#include "video/sprites.h"

namespace {

// One description of each section's fields serves both directions: the
// writer appends each field, the reader fills it, in the same order.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    // The layout written is always the newest.
    bool before(uint32_t) const { return false; }
    void u8(const uint8_t& v) { out_.push_back(v); }
    void u16(const uint16_t& v) { put(v, 2); }
    void u32(const uint32_t& v) { put(v, 4); }
    void i32(const int32_t& v) { put(uint32_t(v), 4); }
    void u64(const uint64_t& v) {
        put(uint32_t(v), 4);
        put(uint32_t(v >> 32), 4);
    }
    void boolean(const bool& v) { out_.push_back(v ? 1 : 0); }
    template <size_t N> void u8s(const uint8_t (&a)[N]) { out_.insert(out_.end(), a, a + N); }
    template <size_t N> void u16s(const uint16_t (&a)[N]) { many(a); }
    template <size_t N> void u32s(const uint32_t (&a)[N]) { many(a); }
    template <size_t N> void i32s(const int32_t (&a)[N]) { many(a); }
    template <size_t N> void i16s(const int16_t (&a)[N]) { many(a); }
    template <size_t N> void i64s(const int64_t (&a)[N]) {
        for (const int64_t& v : a) u64(uint64_t(v));
    }
    template <size_t N> void u64s(const uint64_t (&a)[N]) {
        for (const uint64_t& v : a) u64(v);
    }
    template <class T, size_t N> void frame(const T (&a)[N], bool) { many(a); }

private:
    // Arrays of one integer type go out in one piece where the host is
    // little-endian already, value by value elsewhere.
    template <class T, size_t N> void many(const T (&a)[N]) {
        if constexpr (std::endian::native == std::endian::little) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(a);
            out_.insert(out_.end(), bytes, bytes + sizeof a);
        } else {
            // The unsigned type keeps the bits of a negative value: an int16_t of -2 is 0xFFFE and
            // goes out as FE FF.
            for (const T& v : a) put(uint32_t(std::make_unsigned_t<T>(v)), sizeof(T));
        }
    }
    // Low byte first on every host. bytes is at most 4, as a shift by 32 would be undefined; u64
    // therefore makes two calls.
    void put(uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out_.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t>& out_;
};

class Reader {
public:
    // pitch: the frame rows' length in the file, which format 1 had
    // narrower than ours.
    Reader(const uint8_t* p, size_t n, uint32_t version, int pitch = frame_pitch)
        : p_(p), n_(n), pitch_(pitch), version_(version) {}
    // The file's layout is older than `version`.
    bool before(uint32_t version) const { return version_ < version; }
    void u8(uint8_t& v) { v = uint8_t(get(1)); }
    void u16(uint16_t& v) { v = uint16_t(get(2)); }
    void u32(uint32_t& v) { v = get(4); }
    void i32(int32_t& v) { v = int32_t(get(4)); }
    void u64(uint64_t& v) {
        const uint64_t low = get(4);
        v = low | uint64_t(get(4)) << 32;
    }
    void boolean(bool& v) {
        const uint32_t b = get(1);
        if (b > 1) bad_ = true;
        v = b == 1;
    }
    template <size_t N> void u8s(uint8_t (&a)[N]) {
        if (take(N)) std::memcpy(a, p_ + pos_ - N, N);
    }
    template <size_t N> void u16s(uint16_t (&a)[N]) { many(a); }
    template <size_t N> void u32s(uint32_t (&a)[N]) { many(a); }
    template <size_t N> void i32s(int32_t (&a)[N]) { many(a); }
    template <size_t N> void i16s(int16_t (&a)[N]) { many(a); }
    template <size_t N> void i64s(int64_t (&a)[N]) {
        for (int64_t& v : a) {
            uint64_t u;
            u64(u);
            v = int64_t(u);
        }
    }
    template <size_t N> void u64s(uint64_t (&a)[N]) {
        for (uint64_t& v : a) u64(v);
    }
    // frame_rows rows of the file's pitch, each centred in ours as a
    // picture is; the columns beside it take the row's edge pixels (the
    // border) or zero.
    template <class T, size_t N> void frame(T (&a)[N], bool edges) {
        static_assert(N == size_t(frame_buffer_size));
        if (pitch_ == frame_pitch) {
            many(a);
            return;
        }
        const int shift = (frame_pitch - pitch_) / 2;
        for (int row = 0; row < frame_rows; ++row) {
            T* line = a + row * frame_pitch;
            for (int c = 0; c < pitch_; ++c) line[shift + c] = T(std::make_unsigned_t<T>(get(sizeof(T))));
            const T left = edges ? line[shift] : T(0), right = edges ? line[shift + pitch_ - 1] : T(0);
            for (int c = 0; c < shift; ++c) line[c] = left;
            for (int c = shift + pitch_; c < frame_pitch; ++c) line[c] = right;
        }
    }
    // Whole and exact: every byte of the section read, none past it.
    bool done() const { return !bad_ && pos_ == n_; }

private:
    template <class T, size_t N> void many(T (&a)[N]) {
        if constexpr (std::endian::native == std::endian::little) {
            if (take(sizeof a)) std::memcpy(a, p_ + pos_ - sizeof a, sizeof a);
        } else {
            for (T& v : a) v = T(std::make_unsigned_t<T>(get(sizeof(T))));
        }
    }
    bool take(size_t bytes) {
        if (bad_ || n_ - pos_ < bytes) {
            bad_ = true;
            return false;
        }
        pos_ += bytes;
        return true;
    }
    uint32_t get(int bytes) {
        if (!take(size_t(bytes))) return 0;
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint32_t(p_[pos_ - bytes + i]) << (8 * i);
        return v;
    }
    const uint8_t* p_;
    size_t n_, pos_ = 0;
    int pitch_;
    uint32_t version_;
    bool bad_ = false;
};

// The layout of the CPU section. Adding, moving or resizing a field, here or in the functions
// below, changes the meaning of files already saved and calls for a new format number.
template <class Io> void cpu_fields(Io& io, Cpu& c) {
    CpuRegs& r = c.cpu_regs;
    io.u16(r.pc);
    io.u8(r.a);
    io.u8(r.p);
    io.u8(r.x);
    io.u8(r.y);
    io.u8(r.s);
    io.u8(r.flag_n);
    io.u8(r.flag_v);
    io.u8(r.flag_z);
    io.i32(r.cycles_per_line);
    io.i32(r.cycle_budget);
    io.i32(r.saved_budget);
    io.u8(r.pending_irq);
    io.u8(r.irq_recheck);
    io.u32(r.total_cycles);
    io.u8s(r.mpr);
    // Saved here although it concerns the timer, because it lives in Cpu; timer_fields does not
    // repeat it.
    io.u32(c.last_timer_cycle);
}

template <class Io> void memory_fields(Io& io, Memory& m) {
    io.u8s(m.work_ram);
    io.u8s(m.extra_ram);
    io.u8s(m.card_ram);
}

template <class Io> void backup_fields(Io& io, BackupRam& b) { io.u8s(b.backup_ram); }

template <class Io> void vdc_fields(Io& io, Vdc& v) {
    io.u16s(v.vdc_registers);
    io.u8(v.vdc_select);
    io.u8(v.vdc_status);
    io.u8(v.vram_write_latch);
    io.u16(v.vram_increment);
    io.u8(v.satb_pending);
    io.i32(v.map_width);
    io.i32(v.map_height);
    io.i32(v.display_width);
    if (io.before(line_timing_version)) {
        // The scroll snapshot of the line-at-a-time display: gone.
        uint8_t changed;
        uint16_t x, y;
        int32_t line;
        io.u8(changed);
        io.u16(x);
        io.u16(y);
        io.i32(line);
    } else {
        io.u8(v.vdw_written);
        io.u16(v.read_buffer);
    }
    io.i32(v.scroll_y_line);
    io.u16s(v.vram);
}

template <class Io> void vce_fields(Io& io, Vce& v) {
    io.u16s(v.colour_table);
    io.u16(v.colour_address);
    io.u16s(v.palette_map);
    if (!io.before(line_timing_version)) io.u8(v.control);
}

template <class Io> void scanline_fields(Io& io, Scanline& s) {
    io.i32(s.scanline);
    io.i32(s.first_line);
    io.i32(s.last_line);
    io.i32(s.visible_first);
    io.i32(s.visible_end);
    io.i32(s.band_start);
    io.i32(s.skip_counter);
    if (io.before(line_timing_version)) {
        uint8_t deferred;
        int32_t frame_lines;
        io.u8(deferred);
        io.u16s(s.satb);
        io.i32(frame_lines);
        return;
    }
    io.u16s(s.satb);
    io.i32(s.frame_length);
    io.i32(s.event_at);
    io.i32(s.advance_at);
    io.i32(s.vblank_at);
    io.i32(s.satb_done_at);
    io.i32(s.next_line);
    io.i32(s.display_start);
    io.u8(s.in_window);
    io.u16(s.raster_counter);
    io.u64(s.frame_origin);
}

// The caches go with vram: a decoded tile may lag its words (a copy marks
// only whole tiles stale), and the next frames must draw what they drew.
template <class Io> void renderer_fields(Io& io, Renderer& r) {
    io.u32s(r.tile_cache);
    io.u32s(r.pattern_cache);
    io.u8s(r.tile_dirty);
    io.u8s(r.pattern_dirty);
    // In a file with narrower rows the mask gets zero in the added columns, while the picture
    // below repeats its edge pixels.
    io.frame(r.sprite_mask, false);
    io.u8(r.low_sprites_drawn);
    // Only the buffer being drawn; picture_fields takes the other one. The index drawing is in no
    // section, so a load puts both buffers where the live machine's own index says.
    io.frame(r.frame_buffers[r.drawing], true);
}

template <class Io> void psg_fields(Io& io, Psg& p) {
    for (PsgChannel& c : p.psg_channels) {
        io.u8(c.frequency_low);
        io.u8(c.frequency_high);
        io.u8(c.control);
        io.u8(c.balance);
        io.u8(c.noise);
    }
    for (auto& wave : p.wave_ram) io.u8s(wave);
    io.u8s(p.wave_write_index);
    io.u8(p.psg_select);
    io.u8(p.psg_main_balance);
    io.u8(p.lfo_frequency);
    io.u8(p.lfo_control);
}

template <class Io> void synth_fields(Io& io, Synth& s) {
    io.u32s(s.noise_state);
    io.i32s(s.wave_position);
    io.u32s(s.phase_accumulator);
    io.i32s(s.noise_level);
}

// The sampled stream of formats 1-3, at 22,050 Hz: read past, its sound
// started again where the state stands.
struct SampledStream {
    uint32_t channel_frames[6];
    int16_t channel_buffer[6][4096];
    int16_t pending[32768];
};

template <class Io> void stream_fields(Io& io, SoundStream& s) {
    uint64_t lines_ended;
    int32_t line_end_budget, flush_line_count;
    uint8_t in_line_end;
    // The line clock's count and place in its line: the display's clock
    // replaces them.
    if (io.before(line_timing_version)) {
        io.u64(lines_ended);
        io.i32(line_end_budget);
        io.u8(in_line_end);
    }
    io.u64(s.frames_due);
    io.u64(s.block_start);
    if (io.before(band_limited_version)) {
        const auto old = std::make_unique<SampledStream>();
        io.u32s(old->channel_frames);
        for (auto& buffer : old->channel_buffer) io.i16s(buffer);
        if (io.before(line_timing_version)) io.i32(flush_line_count);
        uint32_t pending_frames;
        io.u32(pending_frames);
        io.i16s(old->pending);
        io.u64(s.frames_overwritten);
        s.frames_rate = 22050;
        s.pending_frames = 0;
        return;
    }
    io.u32(s.frames_rate);
    io.u64s(s.channel_cycles);
    io.i32s(s.channel_left);
    io.i32s(s.channel_right);
    io.i64s(s.steps);
    io.i64s(s.mix_level);
    io.i64s(s.dc_level);
    io.u32(s.pending_frames);
    io.i16s(s.pending);
    io.u64(s.frames_overwritten);
}

template <class Io> void timer_fields(Io& io, Timer& t) {
    io.u8(t.timer_reload);
    io.u8(t.timer_running);
    io.u8(t.timer_counter);
    io.u8(t.irq_mask);
    io.u8(t.irq_status);
    io.u8(t.timer_prescaler_restart);
}

template <class Io> void mapper_fields(Io& io, Mapper& m) { io.u32(m.card_block); }

template <class Io> void joypad_fields(Io& io, Joypad& j) {
    // The buttons of the 2-button pad, as the first format had them.
    for (uint16_t& p : j.pad_state) {
        uint8_t low = uint8_t(p);
        io.u8(low);
        p = uint16_t((p & 0xFF00) | low);
    }
    io.u8(j.pad_select);
    io.u8(j.pad_index);
}

// The 6-button pads' buttons and the sequences of the pads and mice. A
// state saved before there were any reads as all of them at rest.
template <class Io> void joypad_device_fields(Io& io, Joypad& j) {
    for (uint16_t& p : j.pad_state) {
        uint8_t high = uint8_t(p >> 8);
        io.u8(high);
        p = uint16_t((p & 0x00FF) | high << 8);
    }
    io.u8(j.pad_clear);
    io.u8(j.six_scan);
    io.u8s(j.mouse_scan);
    for (int p = 0; p < joypad_ports; ++p) {
        uint8_t x = uint8_t(j.mouse_dx[p]), y = uint8_t(j.mouse_dy[p]);
        io.u8(x);
        io.u8(y);
        j.mouse_dx[p] = int8_t(x);
        j.mouse_dy[p] = int8_t(y);
    }
    io.i16s(j.mouse_moved_x);
    io.i16s(j.mouse_moved_y);
    io.u32(j.lines_changed);
}

void joypad_devices_at_rest(MachineState& m) {
    Joypad& j = m.pad;
    for (uint16_t& p : j.pad_state) p &= 0x00FF;
    j.pad_clear = j.six_scan = 0;
    for (int p = 0; p < joypad_ports; ++p) {
        j.mouse_scan[p] = 0;
        j.mouse_dx[p] = j.mouse_dy[p] = 0;
        j.mouse_moved_x[p] = j.mouse_moved_y[p] = 0;
    }
    j.lines_changed = 0;
}

// The display controller's copies under way and the frame's burst mode. A
// state saved before they had a time of their own has neither: its copies
// were done at once.
template <class Io> void dma_fields(Io& io, MachineState& m) {
    VdcDma& d = m.vdc.dma;
    io.u8(d.vram_state);
    uint64_t origin = uint64_t(d.vram_origin);
    io.u64(origin);
    d.vram_origin = int64_t(origin);
    io.i32(d.vram_word);
    io.u32(d.vram_left);
    io.u8(d.satb_running);
    io.u16(d.satb_copied);
    io.u16(d.satb_source);
    io.i32(d.satb_start);
    io.i32(m.scan.vram_done_at);
    io.u8(m.scan.burst);
}

void dma_at_rest(MachineState& m) {
    m.vdc.dma = VdcDma{};
    m.scan.vram_done_at = no_event;
    m.scan.burst = 0;
}

// The last finished picture, so that a loaded state shows at once; the
// frame's samples were taken when it ended and are not part of it.
template <class Io> void picture_fields(Io& io, MachineState& m) {
    io.i32(m.output.picture_width);
    io.frame(m.render.frame_buffers[m.render.drawing ^ 1], true);
}

struct Section {
    char tag[4];
    void (*write)(Writer&, MachineState&);
    void (*read)(Reader&, MachineState&);
    // Set for a section newer states have: an older one without it gets this.
    void (*absent)(MachineState&) = nullptr;
};

#define SECTION(tag, fields, member)                                   \
    Section {                                                          \
        {tag[0], tag[1], tag[2], tag[3]},                              \
            [](Writer& w, MachineState& m) { fields(w, m.member); },  \
            [](Reader& r, MachineState& m) { fields(r, m.member); }   \
    }

const Section sections[] = {
    SECTION("CPU ", cpu_fields, cpu),         SECTION("MEM ", memory_fields, memory),
    SECTION("MAPR", mapper_fields, mapper),
    SECTION("BRAM", backup_fields, backup),   SECTION("VDC ", vdc_fields, vdc),
    SECTION("VCE ", vce_fields, vce),         SECTION("SCAN", scanline_fields, scan),
    SECTION("REND", renderer_fields, render), SECTION("PSG ", psg_fields, psg),
    SECTION("SYNT", synth_fields, synth),     SECTION("STRM", stream_fields, stream),
    SECTION("TIMR", timer_fields, timer),     SECTION("PAD ", joypad_fields, pad),
    Section{{'P', 'A', 'D', 'X'},
            [](Writer& w, MachineState& m) { joypad_device_fields(w, m.pad); },
            [](Reader& r, MachineState& m) { joypad_device_fields(r, m.pad); },
            joypad_devices_at_rest},
    Section{{'D', 'M', 'A', ' '},
            [](Writer& w, MachineState& m) { dma_fields(w, m); },
            [](Reader& r, MachineState& m) { dma_fields(r, m); },
            dma_at_rest},
    Section{{'P', 'I', 'C', 'T'},
            [](Writer& w, MachineState& m) { picture_fields(w, m); },
            [](Reader& r, MachineState& m) { picture_fields(r, m); }},
};
#undef SECTION

// Magic, format number, card digest and section count: 36 bytes. load_state reads them at the
// fixed offsets 0, 8, 12 and 32, which must change along with this.
constexpr size_t header_size = 8 + 4 + 20 + 4;
// Tag, offset from the start of the file, and length, four bytes each.
constexpr size_t entry_size = 12;
// Checked before the count is used, so the table is at most 64 * 12 = 768 bytes.
constexpr uint32_t max_sections = 64;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Overwrites four bytes that must already exist; it fills in table entries once a section's place
// and length are known.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

// A state of the line-at-a-time display was saved between two of its
// frames: it goes on from the start of a frame of the display's own time,
// the clock placed where its sound stands.
void take_display_clock(MachineState& m, uint32_t sound_rate) {
    Vdc& v = m.vdc;
    v.vdw_written = v.vdc_registers[VDW] != 0 || m.scan.last_line != 255;
    v.read_buffer = v.vram[v.vdc_registers[MARR]];
    Scanline& s = m.scan;
    const uint64_t rate = sound_rate ? sound_rate : 1;
    s.frame_origin = (m.stream.frames_due * cpu_clock_num + rate * cpu_clock_den - 1) / (rate * cpu_clock_den);
    s.frame_length = short_frame_lines * cycles_per_line;
    s.display_start = (v.vdc_registers[VPR] >> 8) + 2;
    s.scanline = 0;
    s.next_line = 1;
    s.in_window = 0;
    s.vblank_at = s.satb_done_at = no_event;
    s.advance_at = line_timing(m).advance;
    s.event_at = s.advance_at;
    CpuRegs& r = m.cpu.cpu_regs;
    r.cycles_per_line = s.event_at;
    if (r.irq_recheck) {
        r.saved_budget = s.event_at;
        r.cycle_budget = 0;
    } else {
        r.cycle_budget = s.event_at;
    }
}

// The values the devices use as indices or bounds, each within what the
// devices themselves can produce; a state outside them was not made by us.
// The processor's time in cycles since reset, between two frames.
uint64_t state_cycles(const MachineState& m) {
    return m.scan.frame_origin + uint64_t(m.scan.event_at - budget_left(m.cpu.cpu_regs));
}

bool within(int64_t v, int64_t bound) { return v >= -bound && v <= bound; }

// The stream's own values; a stream to be started again is not looked at.
const char* stream_out_of_range(const MachineState& m, uint32_t sound_rate) {
    const SoundStream& st = m.stream;
    // The frames made so far keep up with the clock: a state is saved
    // between frames, when its sound has just been taken. One that lags
    // would have the next frame make hours of sound at once; one ahead
    // would leave the sound standing still for as long.
    const uint64_t clock_frames = cycles_to_periods(state_cycles(m), sound_rate);
    if (clock_frames > st.frames_due + block_capacity || st.frames_due > clock_frames + block_capacity)
        return "the sound clock";
    if (st.block_start > st.frames_due || st.frames_due - st.block_start > block_capacity)
        return "the sound block's start";
    for (int ch = 0; ch < 6; ++ch) {
        // Never played past the machine's time, nor back before the block.
        const uint64_t at = cycles_to_periods(st.channel_cycles[ch], sound_rate);
        if (st.channel_cycles[ch] > state_cycles(m) || at < st.block_start || at > st.frames_due)
            return "a sound channel's time";
        if (!within(st.channel_left[ch], 32768) || !within(st.channel_right[ch], 32768))
            return "a sound channel's level";
        if (m.synth.phase_accumulator[ch] >= cpu_clock_num) return "a sound channel's phase";
    }
    // Far above six channels at full level, and far below what would overflow.
    constexpr int64_t level_bound = int64_t(1) << 40;
    for (int64_t v : st.steps)
        if (!within(v, level_bound)) return "the sound's steps";
    for (int side = 0; side < 2; ++side)
        if (!within(st.mix_level[side], level_bound) || !within(st.dc_level[side], level_bound))
            return "the sound's level";
    if (st.pending_frames > pending_capacity) return "the sound waiting to be taken";
    return nullptr;
}

const char* out_of_range(const MachineState& m, uint32_t sound_rate, bool check_stream) {
    const CpuRegs& r = m.cpu.cpu_regs;
    if (!in(r.cycles_per_line, 0, max_frame_cycles)) return "the processor's time to the next event";
    constexpr int32_t budget = 1 << 24;
    if (!in(r.cycle_budget, -budget, budget) || !in(r.saved_budget, -budget, budget))
        return "the processor's cycle budget";
    // Only these kinds wait while I is set; any other bit would never be
    // delivered, and the loop would wait for it forever.
    if ((r.pending_irq & ~(irq1 | timer | irq2)) != 0 || r.irq_recheck > 1) return "the waiting interrupts";
    const Vdc& v = m.vdc;
    if (v.vdc_select > 31) return "the display controller's register select";
    if (v.vram_increment != 1 && v.vram_increment != 32 && v.vram_increment != 64 && v.vram_increment != 128)
        return "the display controller's address step";
    if (v.map_width != 0 && v.map_width != 32 && v.map_width != 64 && v.map_width != 128)
        return "the map width";
    if (v.map_height != 0 && v.map_height != 32 && v.map_height != 64) return "the map height";
    if (!in(v.display_width, 0, 2048) || v.display_width % 8 != 0) return "the display width";
    if (!in(v.scroll_y_line, -1, 512)) return "the scroll line";
    if (m.vce.colour_address > 0x1FF) return "the colour address";
    const Scanline& s = m.scan;
    if (!in(s.scanline, 0, long_frame_lines - 1)) return "the scanline";
    if (s.frame_length != short_frame_lines * cycles_per_line && s.frame_length != long_frame_lines * cycles_per_line)
        return "the frame's length";
    const int32_t late = s.frame_length + 4 * cycles_per_line;
    auto event = [&](int32_t at) { return at == no_event || in(at, 0, late); };
    if (!in(s.event_at, 0, s.frame_length) || !in(s.advance_at, 0, late) || !event(s.vblank_at) || !event(s.satb_done_at))
        return "the display's next events";
    const VdcDma& d = v.dma;
    // A copy of 65,536 words lasts about three frames.
    const int32_t copy_reach = 4 * long_frame_lines * cycles_per_line;
    if (d.vram_state > 2 || d.satb_running > 1 || d.satb_copied > 256 || d.vram_left > 65536 || s.burst > 1 ||
        (d.vram_state == 2) != (s.vram_done_at != no_event) || (d.satb_running && s.satb_done_at == no_event) ||
        (d.vram_state == 2 && (!in(d.vram_word, 1, 4096) || !in(s.vram_done_at, s.event_at, s.frame_length + copy_reach) ||
                               d.vram_origin < -int64_t(copy_reach) * 192 ||
                               d.vram_origin > int64_t(s.vram_done_at) * 192)) ||
        (d.satb_running && !in(d.satb_start, -copy_reach, s.satb_done_at)))
        return "the display controller's copies";
    if (!in(s.next_line, 1, long_frame_lines + 1) || !in(s.display_start, 2, 257) || s.in_window > 1 ||
        s.raster_counter > 0x3FF)
        return "the display's line";
    if (!in(s.first_line, 0, 511) || !in(s.last_line, 0, 511)) return "the display window";
    if (!in(s.visible_first, 0, 511) || !in(s.visible_end, 0, 511) || !in(s.band_start, 0, 511))
        return "the drawn band";
    if (!in(s.skip_counter, 0, 3)) return "the frame skip counter";
    for (uint8_t i : m.psg.wave_write_index)
        if (i > 31) return "a waveform index";
    if (m.psg.psg_select > 7) return "the sound channel select";
    for (int p : m.synth.wave_position)
        if (!in(p, 0, 31)) return "a waveform position";
    // About four weeks of play: the stream's clock arithmetic stays in range.
    if (s.frame_origin > (uint64_t(1) << 44)) return "the display's clock";
    if (check_stream)
        if (const char* what = stream_out_of_range(m, sound_rate)) return what;
    if (m.pad.pad_index > 4) return "the joypad index";
    if (m.pad.pad_clear > 1 || m.pad.six_scan > 1) return "the joypad lines";
    for (int p = 0; p < joypad_ports; ++p)
        if (m.pad.mouse_scan[p] > 4 || m.pad.mouse_moved_x[p] < -127 || m.pad.mouse_moved_x[p] > 127 ||
            m.pad.mouse_moved_y[p] < -127 || m.pad.mouse_moved_y[p] > 127)
            return "a mouse's sequence";
    if (m.timer.timer_prescaler_restart > 1) return "the timer's restart";
    if (!in(m.output.picture_width, 0, 2048)) return "the picture width";
    return nullptr;
}

}  // namespace

std::vector<uint8_t> save_state(Machine& m) {
    // The frame being drawn goes out as it is due, its clear done.
    settle_frame(m.render);
    std::vector<uint8_t> out;
    out.reserve(1400000);
    out.assign(state_magic, state_magic + sizeof state_magic);
    Writer w(out);
    w.u32(state_format_version);
    out.insert(out.end(), m.card.sha1.begin(), m.card.sha1.end());
    const uint32_t count = uint32_t(std::size(sections));
    w.u32(count);
    const size_t table = out.size();
    out.resize(table + count * entry_size);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t start = out.size();
        sections[i].write(w, m);
        std::memcpy(&out[table + i * entry_size], sections[i].tag, 4);
        put32(out, table + i * entry_size + 4, uint32_t(start));
        put32(out, table + i * entry_size + 8, uint32_t(out.size() - start));
    }
    w.u32(crc32(out.data(), out.size()));
    return out;
}

int load_state(Machine& m, const uint8_t* data, size_t size, BackupRamOnLoad backup, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return -1;
    };
    if (size > max_state_size)
        return fail("too large to be a saved state (" + std::to_string(size) + " bytes)");
    if (size < sizeof state_magic || std::memcmp(data, state_magic, sizeof state_magic) != 0)
        return fail("not a saved state of this program");
    if (size < header_size + 4) return fail("cut short: " + std::to_string(size) + " bytes");
    const uint32_t version = le32(data + 8);
    if (version < narrow_frame_version || version > state_format_version)
        return fail("saved in format " + std::to_string(version) + ", which this version (format " +
                    std::to_string(state_format_version) + ") cannot read");
    const uint32_t count = le32(data + 32);
    if (count > max_sections) return fail("damaged: it claims " + std::to_string(count) + " sections");
    const size_t body = header_size + count * entry_size;
    // Where the last section ends is where the checksum must be.
    size_t end = body;
    for (uint32_t i = 0; i < count && body <= size; ++i) {
        const uint8_t* e = data + header_size + i * entry_size;
        const uint64_t offset = le32(e + 4), length = le32(e + 8);
        if (offset < body || offset + length > size) return fail("cut short: " + std::to_string(size) + " bytes");
        if (offset + length > end) end = size_t(offset + length);
    }
    if (body > size || end + 4 > size) return fail("cut short: " + std::to_string(size) + " bytes");
    if (end + 4 < size) return fail("damaged: " + std::to_string(size - end - 4) + " bytes after its end");
    if (crc32(data, end) != le32(data + end)) return fail("damaged: its checksum does not match");
    if (std::memcmp(data + 12, m.card.sha1.data(), m.card.sha1.size()) != 0)
        return fail("saved from another card (" + sha1_hex(*reinterpret_cast<const Sha1*>(data + 12)) + ")");

    // Read into a copy, so that nothing changes until all of it has passed.
    auto loaded = std::make_unique<MachineState>(static_cast<const MachineState&>(m));
    for (const Section& s : sections) {
        bool found = false;
        for (uint32_t i = 0; i < count && !found; ++i) {
            const uint8_t* e = data + header_size + i * entry_size;
            if (std::memcmp(e, s.tag, 4) != 0) continue;
            found = true;
            Reader r(data + le32(e + 4), le32(e + 8), version,
                     version == narrow_frame_version ? narrow_frame_pitch : frame_pitch);
            s.read(r, *loaded);
            if (!r.done()) return fail("damaged: section " + std::string(s.tag, 4) + " has the wrong length");
        }
        if (!found && s.absent) s.absent(*loaded);
        else if (!found) return fail("damaged: section " + std::string(s.tag, 4) + " is missing");
    }
    if (version < line_timing_version) take_display_clock(*loaded, loaded->stream.frames_rate);
    // A stream of another rate or of the sampled format goes on from the
    // state's time, the channels where their registers and phases put them.
    const bool restart = version < band_limited_version || loaded->stream.frames_rate != m.sound_format.rate;
    if (version < band_limited_version)
        for (uint32_t& phase : loaded->synth.phase_accumulator) phase = 0;
    if (const char* what = out_of_range(*loaded, m.sound_format.rate, !restart))
        return fail(std::string("damaged: ") + what + " is out of range");
    if (restart) sound_stream_restart(*loaded, state_cycles(*loaded), m.sound_format.rate);

    if (backup == BackupRamOnLoad::keep_live) loaded->backup = m.backup;
    loaded->input = m.input;
    static_cast<MachineState&>(m) = *loaded;
    // The bank table shows the card block in the state, and the pages what
    // the mapping registers say.
    build_bank_table(m);
    for (int page = 0; page < 8; ++page) map_page(m, uint8_t(page), m.cpu.cpu_regs.mpr[page]);
    FrameOutput& out = m.output;
    out.picture = m.render.picture();
    std::memset(m.render.mask_rows_marked, 1, sizeof m.render.mask_rows_marked);
    derive_tiles(m);
    derive_palette_bytes(m.vce);
    sprite_table_written(m);
    // The frame came whole, and neither buffer's border is known.
    m.render.clear_pending = 0;
    m.render.painted[0].valid = m.render.painted[1].valid = 0;
    out.presented = out.picture_width > 0;
    out.stopped = false;
    out.sample_frames = 0;
    return 0;
}
