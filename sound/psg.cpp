// The sound generator's register file, as the processor sees it at 0x0800.
#include "sound/psg.h"

#include "sound/stream.h"

PsgChannel psg_channels[6];
uint8_t wave_ram[6][32];
uint8_t wave_write_index[6];
uint8_t psg_select;
uint8_t psg_main_balance;
uint8_t lfo_frequency;
uint8_t lfo_control;

// While psg_select is 6 or 7 no channel is selected: writes to registers 2-7
// are dropped and reads of them return 0xFF, like the unused registers.
constexpr uint8_t no_channel_read = 0xFF;

void psg_write(int reg, uint8_t value) {
    reg &= 15;
    // Samples already due are made with the settings they were due under,
    // whether or not the sound is heard: the Sound setting only mutes.
    if (psg_select < 6) {
        if (reg <= 1) {
            for (int ch = 0; ch < 6; ++ch) catch_up_channel(ch);
        } else {
            catch_up_channel(psg_select);
        }
    }
    switch (reg) {
    case 0: psg_select = value & 7; return;
    case 1: psg_main_balance = value; return;
    case 8: lfo_frequency = value; return;
    case 9: lfo_control = value; return;
    default: break;
    }
    if (reg >= 10 || psg_select >= 6) return;

    const int ch = psg_select;
    PsgChannel& c = psg_channels[ch];
    switch (reg) {
    case 2: c.frequency_low = value; break;
    case 3: c.frequency_high = value & 0x0F; break;
    case 4: c.control = value; break;
    case 5: c.balance = value; break;
    case 6:
        if (c.control & 0x40) {
            wave_ram[ch][0] = value & 0x1F;   // direct sample; the index stays
        } else {
            wave_ram[ch][wave_write_index[ch]] = value & 0x1F;
            wave_write_index[ch] = (wave_write_index[ch] + 1) & 31;
        }
        break;
    case 7: c.noise = value; break;
    }
}

uint8_t psg_read(int reg) {
    reg &= 15;
    switch (reg) {
    case 0: return psg_select;
    case 1: return psg_main_balance;
    case 8: return lfo_frequency;
    case 9: return lfo_control;
    default: break;
    }
    if (reg >= 10) return 0xFF;
    if (psg_select >= 6) return no_channel_read;

    const int ch = psg_select;
    const PsgChannel& c = psg_channels[ch];
    switch (reg) {
    case 2: return c.frequency_low;
    case 3: return c.frequency_high;
    case 4: return c.control;
    case 5: return c.balance;
    case 6: {
        uint8_t v = wave_ram[ch][wave_write_index[ch]];
        wave_write_index[ch] = (wave_write_index[ch] + 1) & 31;
        return v;
    }
    default: return c.noise;
    }
}
