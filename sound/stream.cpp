// The sample stream. Each channel is played lazily: up to the current time
// just before one of its registers changes, and with all the others whenever
// the stream is mixed (at every frame's end, and whenever a front end
// takes). A change of level goes into the steps as the band-limited step
// for its exact time, spread over the step_taps frames after it; a frame is
// mixed once every channel has been played past it. What a mix adds to the
// pending frames starts where the last one ended, so every frame of sound
// time is made once, in order.
#include "sound/stream.h"

#include <cstring>

#include "cpu/cpu.h"
#include "machine/machine.h"
#include "sound/synth.h"
#include "video/scanline.h"

namespace {

// Reads the clock: the frames of sound time due now.
uint64_t frames_now(Machine& m) {
    SoundStream& s = m.stream;
    const uint64_t due = cycles_to_periods(sound_stream_cycles(m), m.sound_format.rate);
    // Time stands still while parked; it never runs back.
    if (due > s.frames_due) s.frames_due = due;
    return s.frames_due;
}

// The first cycle whose time is at or after frame f.
uint64_t cycle_of_frame(uint64_t f, uint32_t rate) {
    const uint64_t per = uint64_t(rate) * cpu_clock_den;
    return (f * cpu_clock_num + per - 1) / per;
}

// Appends room for n frames at the end of the pending frames and returns it.
// A taker that falls behind loses the oldest frames, never the newest.
int16_t* pending_room(Machine& m, uint32_t n) {
    SoundStream& s = m.stream;
    if (s.pending_frames + n > pending_capacity) {
        const uint32_t drop = s.pending_frames + n - pending_capacity;
        std::memmove(s.pending, s.pending + drop * 2, (s.pending_frames - drop) * 2 * sizeof(int16_t));
        s.pending_frames -= drop;
        s.frames_overwritten += drop;
    }
    int16_t* room = s.pending + s.pending_frames * 2;
    s.pending_frames += n;
    return room;
}

int16_t clamped(int64_t v) {
    const int64_t r = (v + (int64_t(1) << (step_shift - 1))) >> step_shift;
    return int16_t(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

// Plays every channel past frame `upto` (absolute), mixes the frames before
// it into the pending frames and starts the next block there.
void mix_block(Machine& m, uint64_t upto) {
    SoundStream& s = m.stream;
    const uint32_t n = uint32_t(upto - s.block_start);
    if (n == 0) return;
    const uint64_t until = cycle_of_frame(upto, m.sound_format.rate);
    for (int ch = 0; ch < 6; ++ch) synthesize_channel(m, ch, until);
    int16_t* dst = pending_room(m, n);
    const int64_t follow = dc_follow(m.sound_format.rate);
    for (int side = 0; side < 2; ++side) {
        int64_t level = s.mix_level[side], dc = s.dc_level[side];
        const int64_t* step = s.steps + side;
        for (uint32_t i = 0; i < n; ++i) {
            level += step[2 * i];
            const int64_t out = level - dc;
            dc += (out * follow) >> 16;
            dst[2 * i + side] = clamped(out);
        }
        s.mix_level[side] = level;
        s.dc_level[side] = dc;
    }
    // The kernel's tails go on into the next block.
    constexpr uint32_t tail = step_taps + 1;
    std::memmove(s.steps, s.steps + 2 * n, 2 * tail * sizeof(int64_t));
    std::memset(s.steps + 2 * tail, 0, 2 * n * sizeof(int64_t));
    s.block_start = upto;
}

// Keeps the block within the steps' frames: a long stretch is mixed in
// pieces. Any channel may be played ahead to any time, since its registers
// have not changed since it was last caught up.
uint64_t due_within_block(Machine& m) {
    SoundStream& s = m.stream;
    const uint64_t due = frames_now(m);
    while (due - s.block_start > block_capacity) mix_block(m, s.block_start + block_capacity);
    return due;
}

}  // namespace

// About 4 Hz at any rate: a constant level fades with a time constant of
// 40 ms, as through the console's coupling capacitor, while a 100 Hz tone
// loses under 0.01 dB. 2 pi x 4 x 65,536 = 1,647,099.
int64_t dc_follow(uint32_t rate) { return (1647099 + rate / 2) / rate; }

void sound_stream_reset(Machine& m) {
    // The step's table is worked out here, not on the first step inside
    // the instruction loop.
    step_table();
    SoundStream& s = m.stream;
    std::memset(&s, 0, sizeof s);
    sound_stream_restart(m, sound_stream_cycles(m), m.sound_format.rate);
}

void sound_stream_restart(MachineState& ms, uint64_t now, uint32_t rate) {
    SoundStream& s = ms.stream;
    // Whatever the line has used already is before the stream's time zero.
    s.frames_due = cycles_to_periods(now, rate);
    s.frames_rate = rate;
    s.block_start = s.frames_due;
    std::memset(s.steps, 0, sizeof s.steps);
    s.pending_frames = 0;
    // The levels the channels stand at are where the mix starts, their
    // constant part already taken away: no step at the start.
    int64_t left = 0, right = 0;
    for (int ch = 0; ch < 6; ++ch) {
        s.channel_cycles[ch] = now;
        const ChannelLevel l = channel_level(ms, rate, ch);
        s.channel_left[ch] = l.left;
        s.channel_right[ch] = l.right;
        left += l.left;
        right += l.right;
    }
    s.mix_level[0] = s.dc_level[0] = left << step_shift;
    s.mix_level[1] = s.dc_level[1] = right << step_shift;
}

uint64_t sound_stream_cycles(const Machine& m) { return machine_cycles(m); }

void place_step(Machine& m, int ch, uint64_t t, ChannelLevel level) {
    SoundStream& s = m.stream;
    if (m.muted_channels & (1u << ch)) level = ChannelLevel{0, 0};
    const int64_t dl = level.left - s.channel_left[ch], dr = level.right - s.channel_right[ch];
    if (dl == 0 && dr == 0) return;
    s.channel_left[ch] = level.left;
    s.channel_right[ch] = level.right;
    // t falls `ahead` / cpu_clock_num of a frame before the frame `first`:
    // that frame takes the step from row `ahead` x step_phases / cpu_clock_num.
    const uint64_t scaled = t * m.sound_format.rate * cpu_clock_den;
    const uint64_t first = scaled / cpu_clock_num + 1;
    const uint64_t ahead = cpu_clock_num - scaled % cpu_clock_num;
    const uint64_t where = ahead * step_phases;
    const uint32_t row = uint32_t(where / cpu_clock_num);
    const int64_t between = int64_t((where % cpu_clock_num << 16) / cpu_clock_num);
    const StepTable& table = step_table();
    const int32_t* a = table.taps[row];
    const int32_t* b = table.taps[row < step_phases ? row + 1 : row];
    int64_t* dst = s.steps + 2 * (first - s.block_start);
    int64_t sum = 0;
    for (int j = 0; j < step_taps - 1; ++j) {
        const int64_t k = a[j] + (((b[j] - a[j]) * between) >> 16);
        sum += k;
        dst[2 * j] += dl * k;
        dst[2 * j + 1] += dr * k;
    }
    // The last tap makes the whole change, whatever the rounding on the way.
    const int64_t k = (int64_t(1) << step_shift) - sum;
    dst[2 * (step_taps - 1)] += dl * k;
    dst[2 * (step_taps - 1) + 1] += dr * k;
}

void catch_up_channel(Machine& m, int ch) {
    due_within_block(m);
    synthesize_channel(m, ch, sound_stream_cycles(m));
}

void channel_changed(Machine& m, int ch) {
    place_step(m, ch, m.stream.channel_cycles[ch], channel_level(m, m.sound_format.rate, ch));
}

void sound_sync(Machine& m) { mix_block(m, due_within_block(m)); }

void set_muted_channels(Machine& m, uint8_t mask) {
    const uint8_t changed = uint8_t((m.muted_channels ^ mask) & 0x3F);
    if (!changed) return;
    // Played up to now as they were, then each changed one steps to its
    // new level: silence, or what it plays now.
    for (int ch = 0; ch < 6; ++ch)
        if (changed & (1u << ch)) catch_up_channel(m, ch);
    m.muted_channels = mask;
    for (int ch = 0; ch < 6; ++ch)
        if (changed & (1u << ch)) channel_changed(m, ch);
}

uint32_t sound_take(Machine& m, int16_t* dst, uint32_t max_frames) {
    SoundStream& s = m.stream;
    sound_sync(m);
    const uint32_t n = s.pending_frames < max_frames ? s.pending_frames : max_frames;
    std::memcpy(dst, s.pending, n * 2 * sizeof(int16_t));
    s.pending_frames -= n;
    std::memmove(s.pending, s.pending + n * 2, s.pending_frames * 2 * sizeof(int16_t));
    return n;
}
