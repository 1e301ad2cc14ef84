// Channel synthesis: one channel's registers into signed 16-bit samples.
#pragma once
#include <cstdint>

extern const int volume_table[32];
extern uint32_t noise_state[6];

void synthesize_channel(int16_t* dst, int channel, int count);
int noise_step(int channel);
