// The sound generator's register file, as the processor sees it at 0x0800.
#include "sound/psg.h"

#include "machine/machine.h"
#include "sound/stream.h"


// While psg_select is 6 or 7 no channel is selected: writes to registers 2-7
// are dropped and reads of them return 0xFF, like the unused registers.
constexpr uint8_t no_channel_read = 0xFF;

void psg_write(Machine& m, int reg, uint8_t value) {
    Psg& psg = m.psg;
    reg &= 15;
    // Samples already due are made with the settings they were due under,
    // whether or not the sound is heard: the Sound setting only mutes.
    // The main balance is every channel's, whatever the select.
    if (reg == 1) {
        for (int ch = 0; ch < 6; ++ch) catch_up_channel(m, ch);
    } else if (reg >= 2 && reg <= 7 && psg.psg_select < 6) {
        catch_up_channel(m, psg.psg_select);
    }
    switch (reg) {
    case 0: psg.psg_select = value & 7; return;
    case 1:
        psg.psg_main_balance = value;
        for (int ch = 0; ch < 6; ++ch) channel_changed(m, ch);
        return;
    case 8: psg.lfo_frequency = value; return;
    case 9: psg.lfo_control = value; return;
    default: break;
    }
    if (reg >= 10 || psg.psg_select >= 6) return;

    const int ch = psg.psg_select;
    PsgChannel& c = psg.psg_channels[ch];
    switch (reg) {
    case 2: c.frequency_low = value; break;
    case 3: c.frequency_high = value & 0x0F; break;
    case 4: c.control = value; break;
    case 5: c.balance = value; break;
    case 6:
        if (c.control & 0x40) {
            psg.wave_ram[ch][0] = value & 0x1F;   // direct sample; the index stays
        } else {
            psg.wave_ram[ch][psg.wave_write_index[ch]] = value & 0x1F;
            psg.wave_write_index[ch] = (psg.wave_write_index[ch] + 1) & 31;
        }
        break;
    case 7: c.noise = value; break;
    }
    // The new level starts at the write.
    channel_changed(m, ch);
}

uint8_t psg_read(Machine& m, int reg) {
    const uint8_t value = psg_peek(m, reg);
    // Reading the waveform steps its index, as writing does.
    Psg& psg = m.psg;
    if ((reg & 15) == 6 && psg.psg_select < 6)
        psg.wave_write_index[psg.psg_select] = (psg.wave_write_index[psg.psg_select] + 1) & 31;
    return value;
}

uint8_t psg_peek(const Machine& m, int reg) {
    const Psg& psg = m.psg;
    reg &= 15;
    switch (reg) {
    case 0: return psg.psg_select;
    case 1: return psg.psg_main_balance;
    case 8: return psg.lfo_frequency;
    case 9: return psg.lfo_control;
    default: break;
    }
    if (reg >= 10) return 0xFF;
    if (psg.psg_select >= 6) return no_channel_read;

    const int ch = psg.psg_select;
    const PsgChannel& c = psg.psg_channels[ch];
    switch (reg) {
    case 2: return c.frequency_low;
    case 3: return c.frequency_high;
    case 4: return c.control;
    case 5: return c.balance;
    case 6: return psg.wave_ram[ch][psg.wave_write_index[ch]];
    default: return c.noise;
    }
}
