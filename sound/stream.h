// The sample stream: the six channels' changes of level, each band-limited
// at its exact cycle, mixed into one continuous run of stereo frames, each
// made exactly once, which the front ends take as they come.
#pragma once
#include <cstdint>

#include "machine/clocks.h"
#include "sound/step.h"

struct CpuRegs;
struct Machine;
struct MachineState;
struct ChannelLevel;

// The rate the stream is made at, chosen before a card starts (a reset
// starts the stream at it). Always 16-bit stereo.
constexpr uint32_t default_sound_rate = 48000;
constexpr uint32_t min_sound_rate = 8000, max_sound_rate = 96000;
struct SoundFormat {
    uint32_t rate = default_sound_rate;   // R
};

constexpr uint32_t block_capacity = 2048;    // frames made ahead of a mix, at most
constexpr uint32_t pending_capacity = 16384; // frames kept for a taker (0.34 s at 48,000 Hz)
// The steps' frames: a block, and the tail of the kernel past it.
constexpr uint32_t step_frames = block_capacity + step_taps + 1;

// All of the stream's state, in one place: the machine's `stream`.
struct SoundStream {
    // Time is the display's clock, which runs a frame at a time without
    // drift: frames_due = (cycles since reset) x R / the processor's clock,
    // truncated.
    uint64_t frames_due;        // whole frames of sound time since reset
    uint32_t frames_rate;       // R, the rate those frames are counted at
    // The block being made starts at this frame.
    uint64_t block_start;
    // Each channel has been played up to this cycle, its level then.
    uint64_t channel_cycles[6];
    int32_t channel_left[6], channel_right[6];
    // Band-limited changes, left and right, from block_start on; a frame's
    // mix is the running sum of them (with step_shift bits of fraction).
    int64_t steps[2 * step_frames];
    int64_t mix_level[2];
    // The output stage's slow average, taken away from the mix.
    int64_t dc_level[2];
    // Mixed frames not yet taken, oldest first.
    uint32_t pending_frames;
    int16_t pending[2 * pending_capacity];
    // Frames lost because no one took them before the pending buffer filled.
    uint64_t frames_overwritten;
};

// The stream at power-on: empty, its time starting at the current cycle of
// the line in progress (a new run starts at 0).
void sound_stream_reset(Machine& m);
// The stream started again at cycle `now` of a state whose sound is not
// known frame for frame (a state of another rate or an older format): the
// channels go on from their registers, silent until their first change.
void sound_stream_restart(MachineState& m, uint64_t now, uint32_t rate);
// The machine's time in cycles since reset, at the running instruction's start.
uint64_t sound_stream_cycles(const Machine& m);
// Plays the channel up to the current time, before one of its registers changes.
void catch_up_channel(Machine& m, int channel);
// After a register write: the channel's level as its registers now give it,
// from the time it was caught up to.
void channel_changed(Machine& m, int channel);
// The channel's level becomes `level` at cycle t (not before its last change).
void place_step(Machine& m, int channel, uint64_t t, ChannelLevel level);
// Plays and mixes every channel up to the current time.
// Leaves the channels of `mask` (bit n for channel n) out of the mix from
// now on, and brings back the others: each change one step at this cycle.
void set_muted_channels(Machine& m, uint8_t mask);
void sound_sync(Machine& m);
// The frames made since the last take: brings the stream up to now, copies
// up to max_frames whole stereo frames (left first) into dst, oldest first,
// and forgets them. Returns how many were copied.
uint32_t sound_take(Machine& m, int16_t* dst, uint32_t max_frames);
// The output stage's high-pass at rate R, as a fraction of 65,536 per frame.
int64_t dc_follow(uint32_t rate);
