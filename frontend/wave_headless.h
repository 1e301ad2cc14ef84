// The headless wave device: plays each buffer for its length by the platform
// clock (platform/clock.h) and reports it done on a worker thread of its own.
// On the virtual clock a buffer is done once the clock has passed its end,
// and each advance of the clock returns only after the worker has reported
// every buffer that became due, so runs are repeatable to the byte.
#pragma once
#include <cstdint>
#include <vector>

class WaveBackend;
WaveBackend* headless_wave_backend();

// Keeps (or stops keeping) what the device plays: interleaved 16-bit stereo,
// left first, whole frames in the order played. A buffer handed back by a
// reset never played and is not kept. Off at program start.
void headless_wave_set_recording(bool on);
std::vector<int16_t> headless_wave_recording();
void headless_wave_clear_recording();
// Buffers played to the end since program start.
uint64_t headless_wave_buffers_played();
