// The sound generator's register file.
#pragma once
#include <cstdint>

struct Machine;

struct PsgChannel {
    uint8_t frequency_low;
    uint8_t frequency_high;   // bits 0-3
    uint8_t control;          // bit 7 on, bit 6 direct mode, bits 0-4 volume
    uint8_t balance;          // bits 4-7 left, bits 0-3 right
    uint8_t noise;            // bit 7 noise on (channels 4, 5), bits 0-4 rate
};

constexpr uint8_t channel_power_on = 0x80;

struct Psg {
    PsgChannel psg_channels[6] = {{0, 0, channel_power_on, 0, 0}, {0, 0, channel_power_on, 0, 0},
                                  {0, 0, channel_power_on, 0, 0}, {0, 0, channel_power_on, 0, 0},
                                  {0, 0, channel_power_on, 0, 0}, {0, 0, channel_power_on, 0, 0}};
    uint8_t wave_ram[6][32];
    uint8_t wave_write_index[6];
    uint8_t psg_select;
    uint8_t psg_main_balance;
    uint8_t lfo_frequency;
    uint8_t lfo_control;
};

// reg is the register number 0-15 (the decoder passes address AND 15).
void psg_write(Machine& m, int reg, uint8_t value);
uint8_t psg_read(Machine& m, int reg);
// What psg_read would answer, changing nothing.
uint8_t psg_peek(const Machine& m, int reg);
