// The sample stream: lazy per-channel buffers and block flushes. What leaves
// the machine is the frame's SoundOutput; a front end plays it.
#pragma once
#include <cstdint>

constexpr uint32_t sound_clock = 7170000;       // cycles per second of sound time
constexpr int flush_lines = 765;                // end_of_line calls per block
constexpr int block_values = 4410;              // values per finished block
constexpr uint32_t submit_bytes = 4410;         // bytes per block handed out
constexpr int submit_values = submit_bytes / 2;
constexpr int max_queued_buffers = 6;

struct Stream {
    // The format the channels render at: 22050 Hz, 16-bit, stereo.
    uint32_t output_rate = 22050;     // R
    uint32_t output_channels = 2;     // C
    uint32_t output_bits = 16;        // B
    int16_t channel_buffer[6][17640];
    uint32_t frames_written[6];
    uint32_t block_mark;
    int16_t mix_slots[6][8820];
    int flush_line_count;
    // Set by the first catch-up of a run that made samples: from then on every
    // flush also offers the block, so that a tone the game set once and left
    // alone keeps sounding after its last register write.
    bool stream_started;
};

// What the stream offered the device during one frame, in order: copies of
// the last mixed block (a catch-up that made samples offers one, and so does
// every flush once the stream has started), and the frame's key samples
// among them, which is where the handheld's device clock moved on. A front
// end plays a block when its device has room (at most max_queued_buffers in
// flight) and drops it otherwise.
struct SoundEvent {
    uint8_t key_sample;   // 1: key samples, 0: offers of blocks[block]
    uint8_t block;
    uint16_t count;       // how many in a row
};
struct SoundOutput {
    int16_t blocks[2][submit_values];
    int block_count;
    bool block_current;   // blocks[block_count - 1] is the mix in force
    SoundEvent events[64];
    int event_count;
};

void catch_up_channel(int channel);
void sound_flush();
void finish_block(int16_t* dst, int channel, int count);
void mix_add(int16_t* dst, const int16_t* src, int count);
// Offers a copy of the last mixed block (mix_slots[0]) to the front end.
void offer_block();
// Notes a key sample among the frame's offers.
void note_key_sample();
