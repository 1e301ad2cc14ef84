// What the front end hears of a frame. The machine offers whole mixed
// blocks the way the handheld's wave device took them; this plays them as
// that device did, in emulated time, exactly as the headless recorder does:
// a block offered while fewer than six are in flight is queued to play
// 50 ms after the last (or from now, when the queue ran dry), and is heard
// once the clock has passed its end. A plain value, so that a saved state
// can carry it and a loaded one sounds the same.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sound/stream.h"

constexpr unsigned played_sound_rate = 22050;
// Whole stereo frames only: a block's lone last value never plays.
constexpr int played_block_values = (submit_values / 2) * 2;
// At most every queued block finishes in one frame.
constexpr int played_sound_max_values = max_queued_buffers * played_block_values;

struct PlayedSound {
    uint64_t frames;        // key samples seen: the device clock in frames
    uint64_t last_end_ns;   // when the last queued block ends
    int32_t queued;         // blocks in flight, oldest at head
    int32_t head;
    uint64_t end_ns[max_queued_buffers];
    int16_t values[max_queued_buffers][played_block_values];
};

void played_sound_reset(PlayedSound& played);
// Takes a frame's offers and key samples; writes the stereo frames that
// finished playing into out (played_sound_max_values at most) and returns
// how many frames that is.
size_t played_sound_take(PlayedSound& played, const SoundOutput& sound, int16_t* out);
// A queue a state brought in is one this code could have made.
bool played_sound_valid(const PlayedSound& played);
