// The sample stream: lazy per-channel buffers, block flushes, wave output.
#pragma once
#include <atomic>
#include <cstdint>

extern uint32_t sample_rate;       // configured: 22050
extern uint32_t bits_per_sample;   // configured: 16
extern uint32_t channel_count;     // configured: 2
extern uint32_t output_rate;       // R, in effect while the device is open
extern uint32_t output_channels;   // C
extern uint32_t output_bits;       // B
extern std::atomic<int> queued_buffers;
extern int audio_device_open;

int audio_open();
void audio_close();
void catch_up_channel(int channel);
void sound_flush();
void finish_block(int16_t* dst, int channel, int count);
void mix_add(int16_t* dst, const int16_t* src, int count);
int audio_submit(const void* src, uint32_t length);
