// The sample stream. Each channel renders lazily into its own block: up to
// the current time just before one of its registers changes, and with all
// the others whenever the stream is mixed (at every frame's end, and whenever a
// front end takes). What a mix adds to the pending frames starts where the
// last one ended, so every frame of sound time is made once, in order.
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

void render(Machine& m, int ch, uint32_t target) {
    SoundStream& s = m.stream;
    const uint32_t done = s.channel_frames[ch];
    if (target <= done) return;
    synthesize_channel(m, s.channel_buffer[ch] + done * 2, ch, static_cast<int>((target - done) * 2));
    s.channel_frames[ch] = target;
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

// Renders every channel to frame `upto` (absolute), mixes the block into the
// pending frames and starts the next block there.
void mix_block(Machine& m, uint64_t upto) {
    SoundStream& s = m.stream;
    const uint32_t n = static_cast<uint32_t>(upto - s.block_start);
    if (n == 0) return;
    for (int ch = 0; ch < 6; ++ch) render(m, ch, n);
    int16_t* dst = pending_room(m, n);
    std::memcpy(dst, s.channel_buffer[0], n * 2 * sizeof(int16_t));
    for (int ch = 1; ch < 6; ++ch) mix_add(dst, s.channel_buffer[ch], static_cast<int>(n * 2));
    s.block_start = upto;
    for (uint32_t& f : s.channel_frames) f = 0;
}

// Keeps the block within the channel buffers: a long stretch is mixed in
// pieces. Any channel may be rendered ahead to any time, since its registers
// have not changed since it was last caught up.
uint64_t due_within_block(Machine& m) {
    SoundStream& s = m.stream;
    const uint64_t due = frames_now(m);
    while (due - s.block_start > block_capacity) mix_block(m, s.block_start + block_capacity);
    return due;
}

}  // namespace

void sound_stream_reset(Machine& m) {
    SoundStream& s = m.stream;
    std::memset(&s, 0, sizeof s);
    // Whatever the line has used already is before the stream's time zero.
    s.frames_due = cycles_to_periods(sound_stream_cycles(m), m.sound_format.rate);
    s.block_start = s.frames_due;
}

uint64_t sound_stream_cycles(const Machine& m) { return machine_cycles(m); }

void catch_up_channel(Machine& m, int ch) {
    SoundStream& s = m.stream;
    const uint64_t due = due_within_block(m);
    render(m, ch, static_cast<uint32_t>(due - s.block_start));
}

void sound_sync(Machine& m) { mix_block(m, due_within_block(m)); }

uint32_t sound_take(Machine& m, int16_t* dst, uint32_t max_frames) {
    SoundStream& s = m.stream;
    sound_sync(m);
    const uint32_t n = s.pending_frames < max_frames ? s.pending_frames : max_frames;
    std::memcpy(dst, s.pending, n * 2 * sizeof(int16_t));
    s.pending_frames -= n;
    std::memmove(s.pending, s.pending + n * 2, s.pending_frames * 2 * sizeof(int16_t));
    return n;
}

// Saturates: loud passages clip instead of flipping sign.
void mix_add(int16_t* dst, const int16_t* src, int count) {
    for (int i = 0; i < count; ++i) {
        int sum = dst[i] + src[i];
        dst[i] = static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
    }
}
