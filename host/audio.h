// The wave output device of a run, fed with what each frame's sound offers.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/wave_out.h"
#include "sound/stream.h"

extern uint32_t sample_rate;       // configured: 22050
extern uint32_t bits_per_sample;   // configured: 16
extern uint32_t channel_count;     // configured: 2
extern std::atomic<int> queued_buffers;
extern int audio_device_open;

int audio_open();
void audio_close();
int audio_submit(const void* src, uint32_t length);
// Hands the frame's blocks to the device while it has room for them.
void play_sound(const SoundOutput& sound);
// The device's completion routine, called on the device's own thread.
void audio_done(HWAVEOUT device, unsigned message, uintptr_t instance, uintptr_t param1, uintptr_t param2);
