// The sound of a run going out: once a frame the machine's new samples are
// taken from its stream and handed to the wave output device (one buffer
// each, at most six in flight) and, in headless runs, to the recording.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "frontend/wave_out.h"

constexpr int max_queued_buffers = 6;

// Buffers handed to the device and not yet returned by it.
extern std::atomic<int> queued_buffers;
extern int audio_device_open;

// Opens the device at the stream's format; returns 1, or 0 after telling the user.
int audio_open();
void audio_close();
// Queues a copy of length bytes from src; returns the device's result, or 0
// when the Sound setting is Off (nothing is queued then).
int audio_submit(const void* src, uint32_t length);
// The device's completion routine, called on the device's own thread.
void audio_done(HWAVEOUT device, unsigned message, uintptr_t instance, uintptr_t param1, uintptr_t param2);

// Sends a frame's own samples out (FrameOutput::samples), once a frame.
void audio_play(const int16_t* frames, uint32_t count);
// Takes whatever the machine's stream holds and sends it out (for code that
// drives the stream without run_frame).
void audio_frame();

// The headless recording: while set, every frame taken is appended to it as
// interleaved stereo, left first (silence while the Sound setting is Off).
// Emulation thread only; nullptr stops.
void audio_record_into(std::vector<int16_t>* recording);

// Frames taken from the stream that did not go to the device because six
// buffers were in flight or the sound was off; since program start.
uint64_t audio_frames_not_sent();
