// The sample stream: lazy per-channel buffers, block flushes, wave output.
#pragma once
#include <atomic>
#include <cstdint>
#include "platform/wave_out.h"

extern uint32_t sample_rate;       // configured: 22050
extern uint32_t bits_per_sample;   // configured: 16
extern uint32_t channel_count;     // configured: 2
extern uint32_t output_rate;       // R, in effect while the device is open
extern uint32_t output_channels;   // C
extern uint32_t output_bits;       // B
extern std::atomic<int> queued_buffers;
extern int audio_device_open;

constexpr uint32_t sound_clock = 7170000;       // cycles per second of sound time
constexpr int flush_lines = 765;                // end_of_line calls per block
constexpr int block_values = 4410;              // values per finished block
constexpr uint32_t submit_bytes = 4410;         // bytes per submitted buffer
constexpr int max_queued_buffers = 6;

extern int16_t channel_buffer[6][17640];
extern uint32_t frames_written[6];
extern uint32_t block_mark;
extern int16_t mix_slots[6][8820];
extern int flush_line_count;

// The stream's state back to how the program starts (a new run's reset).
void reset_sound_stream();
int audio_open();
void audio_close();
void catch_up_channel(int channel);
void sound_flush();
void finish_block(int16_t* dst, int channel, int count);
void mix_add(int16_t* dst, const int16_t* src, int count);
int audio_submit(const void* src, uint32_t length);
// The device's completion routine, called on the device's own thread.
void audio_done(HWAVEOUT device, unsigned message, uintptr_t instance, uintptr_t param1, uintptr_t param2);
