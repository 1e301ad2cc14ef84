// Channel synthesis: each channel's output is a level that changes at
// exact times of the machine's clock (a waveform entry's turn, a noise
// step, a register write); the stream band-limits those changes.
#pragma once
#include <cstdint>

struct Machine;
struct MachineState;

extern const int volume_table[32];   // gains, 16384 is unity
constexpr uint32_t noise_seed = 0x51F631E4;

// Per-channel synthesis state.
struct Synth {
    uint32_t noise_state[6] = {0, 0, 0, 0, noise_seed, noise_seed};
    int wave_position[6];            // waveform entry being played, 0-31
    // Waveform: cycles since the entry began. Noise: the step clock's
    // remainder, below cpu_clock_num.
    uint32_t phase_accumulator[6];
    int noise_level[6];              // last bit the noise register gave
};

struct ChannelLevel {
    int32_t left, right;
};

// What the channel puts out now, under its registers as they are, in a
// stream of `rate` frames a second.
ChannelLevel channel_level(const MachineState& m, uint32_t rate, int channel);
// Plays the channel from its time in the stream up to cycle `until`: each
// change of level on the way goes to the stream at its own cycle.
void synthesize_channel(Machine& m, int channel, uint64_t until);
// One step of the channel's noise register; returns the bit produced.
int noise_step(Synth& synth, int channel);
// Cycles a waveform entry lasts at period P (1-4095): two of the
// processor's, one of the generator's clock at half its rate.
constexpr uint32_t wave_entry_cycles(uint32_t period) { return 2 * period; }
