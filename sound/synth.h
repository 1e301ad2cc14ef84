// Channel synthesis: one channel's registers into signed 16-bit samples.
#pragma once
#include <cstdint>

struct Machine;

extern const int volume_table[32];   // gains, 16384 is unity
constexpr uint32_t noise_seed = 0x51F631E4;

// Per-channel synthesis state.
struct Synth {
    uint32_t noise_state[6] = {0, 0, 0, 0, noise_seed, noise_seed};
    int wave_position[6];            // waveform entry being played, 0-31
    uint32_t phase_accumulator[6];   // shared by the noise and waveform modes
    int noise_level[6];              // last bit the noise register gave
};

// Writes count values (a multiple of the format's channels) for channel 0-5
// at the format's rate, going on from the channel's phase.
void synthesize_channel(Machine& m, int16_t* dst, int channel, int count);
// One step of the channel's noise register; returns the bit produced.
int noise_step(Synth& synth, int channel);
