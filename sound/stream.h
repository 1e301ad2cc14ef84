// The sample stream: the six channels rendered on the machine's clock and
// mixed into one continuous run of stereo frames, each made exactly once,
// which the front ends take as they come.
#pragma once
#include <cstdint>

#include "machine/clocks.h"

struct CpuRegs;
struct Machine;

// The format the synthesis renders at. The stream is always 22050 Hz stereo
// 16-bit; only the synthesis tests change it, to reach the one-channel rules.
struct SoundFormat {
    uint32_t rate = 22050;     // R
    uint32_t channels = 2;     // C
};

constexpr uint32_t block_capacity = 2048;    // frames a channel renders ahead of a mix
constexpr uint32_t pending_capacity = 16384; // frames kept for a taker (0.74 s)

// All of the stream's state, in one place: the machine's `stream`.
struct SoundStream {
    // Time is the display's clock, which runs a frame at a time without
    // drift: frames_due = (cycles since reset) x R / the processor's clock,
    // truncated.
    uint64_t frames_due;        // whole frames of sound time since reset
    // The block being made: each channel's frames from block_start on.
    uint64_t block_start;
    uint32_t channel_frames[6];
    int16_t channel_buffer[6][2 * block_capacity];
    // Mixed frames not yet taken, oldest first.
    uint32_t pending_frames;
    int16_t pending[2 * pending_capacity];
    // Frames lost because no one took them before the pending buffer filled.
    uint64_t frames_overwritten;
};

// The stream at power-on: empty, its time starting at the current cycle of
// the line in progress (a new run starts at 0).
void sound_stream_reset(Machine& m);
// The machine's time in cycles since reset, at the running instruction's start.
uint64_t sound_stream_cycles(const Machine& m);
// Renders the channel up to the current time, before one of its registers changes.
void catch_up_channel(Machine& m, int channel);
// Renders and mixes every channel up to the current time.
void sound_sync(Machine& m);
// The frames made since the last take: brings the stream up to now, copies
// up to max_frames whole stereo frames (left first) into dst, oldest first,
// and forgets them. Returns how many were copied.
uint32_t sound_take(Machine& m, int16_t* dst, uint32_t max_frames);
// Adds count source values into the destination, clamped to 16 bits.
void mix_add(int16_t* dst, const int16_t* src, int count);
