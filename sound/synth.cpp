// Channel synthesis: waveform, direct and noise modes, scaled by the volume
// and the left/right levels. A channel's output only changes at its steps;
// place_step hands each change to the stream at its cycle.
#include "sound/synth.h"

#include "machine/machine.h"
#include "sound/psg.h"
#include "sound/stream.h"

// Gains in units of 1/16384. From entry 1 on each step multiplies the gain by about 1.13; entry 0
// is 100 and not 0, so the lowest level is very quiet but not silent.
const int volume_table[32] = {
    100, 451, 508, 573, 646, 728, 821, 925, 1043, 1175, 1325, 1493, 1683, 1898, 2139, 2411,
    2718, 3064, 3454, 3893, 4388, 4947, 5576, 6285, 7085, 7986, 9002, 10148, 11439, 12894, 14535, 16384,
};


namespace {

constexpr int noise_high = 7020;

// Only the low end needs a clamp: the largest index the callers form is 31 + 30 + 30 - 60 = 31,
// the last entry.
int gain_at(int index) { return volume_table[index < 0 ? 0 : index]; }

// C++ division truncates toward zero, as the gains require.
int32_t scaled(int sample, int gain) { return int16_t(sample * gain / 16384); }

// Centres the 5-bit wave value on 16: 16 gives 0, 0 gives -11232 and 31 gives 10530.
int wave_sample(uint8_t v) { return 702 * (v & 31) - 11232; }

struct Gains {
    int left, right;
};

Gains gains_of(const MachineState& m, const PsgChannel& c) {
    const int vol = c.control & 31;
    const int ml = m.psg.psg_main_balance >> 4, mr = m.psg.psg_main_balance & 15;
    const int cl = c.balance >> 4, cr = c.balance & 15;
    return {gain_at(vol + 2 * ml + 2 * cl - 60), gain_at(vol + 2 * mr + 2 * cr - 60)};
}

ChannelLevel level_of(int sample, Gains g) { return {scaled(sample, g.left), scaled(sample, g.right)}; }

bool noise_on(const PsgChannel& c, int channel) { return channel >= 4 && (c.noise & 0x80); }

uint32_t period_of(const PsgChannel& c) { return c.frequency_high * 256u + c.frequency_low; }

// A waveform whose 32 entries go round at half the output rate or faster
// has nothing left under half the rate but its mean: it is played as that,
// rather than as hundreds of thousands of steps a second.
bool above_band(uint32_t rate, uint32_t period) {
    return cpu_clock_num >= uint64_t(16) * wave_entry_cycles(period) * rate * cpu_clock_den;
}

}  // namespace

int noise_step(Synth& synth, int channel) {
    uint32_t& s = synth.noise_state[channel];
    if (s & (1u << 19)) {
        s = ((s ^ 4) << 1) + 1;
        return 1;
    }
    s <<= 1;
    return 0;
}

ChannelLevel channel_level(const MachineState& m, uint32_t rate, int channel) {
    const PsgChannel& c = m.psg.psg_channels[channel];
    if (!(c.control & 0x80)) return {0, 0};
    const Gains g = gains_of(m, c);
    const uint8_t* wave = m.psg.wave_ram[channel];
    if (c.control & 0x40) return level_of(wave_sample(wave[0]), g);
    if (noise_on(c, channel)) return level_of(m.synth.noise_level[channel] ? noise_high : -noise_high, g);
    const uint32_t period = period_of(c);
    if (period == 0) return {0, 0};
    if (above_band(rate, period)) {
        int32_t left = 0, right = 0;
        for (int i = 0; i < 32; ++i) {
            const ChannelLevel l = level_of(wave_sample(wave[i]), g);
            left += l.left;
            right += l.right;
        }
        return {left / 32, right / 32};
    }
    return level_of(wave_sample(wave[m.synth.wave_position[channel]]), g);
}

void synthesize_channel(Machine& m, int channel, uint64_t until) {
    Synth& synth = m.synth;
    const PsgChannel& c = m.psg.psg_channels[channel];
    const uint64_t from = m.stream.channel_cycles[channel];
    if (until <= from) return;
    m.stream.channel_cycles[channel] = until;

    if (!(c.control & 0x80)) {
        synth.wave_position[channel] = 0;
        synth.phase_accumulator[channel] = 0;
        return;
    }
    if (c.control & 0x40) return;   // direct: only writes change it

    if (noise_on(c, channel)) {
        // The noise clock steps (rate x 512 + 3,000) times a second: in
        // cycles, inc per cycle against cpu_clock_num a step.
        const Gains g = gains_of(m, c);
        const uint64_t inc = ((c.noise & 31) * 512u + 3000u) * cpu_clock_den;
        uint64_t acc = synth.phase_accumulator[channel], t = from;
        for (;;) {
            const uint64_t need = (cpu_clock_num - acc + inc - 1) / inc;
            if (t + need > until) {
                acc += (until - t) * inc;
                break;
            }
            t += need;
            acc = acc + need * inc - cpu_clock_num;
            synth.noise_level[channel] = noise_step(synth, channel);
            place_step(m, channel, t, level_of(synth.noise_level[channel] ? noise_high : -noise_high, g));
        }
        synth.phase_accumulator[channel] = uint32_t(acc);
        return;
    }

    const uint32_t period = period_of(c);
    if (period == 0) return;
    const uint64_t entry = wave_entry_cycles(period);
    uint64_t since = synth.phase_accumulator[channel];
    if (since >= entry) since = entry - 1;   // the period shortened under it
    int pos = synth.wave_position[channel];
    if (above_band(m.sound_format.rate, period)) {
        const uint64_t elapsed = since + (until - from);
        synth.wave_position[channel] = int((pos + elapsed / entry) & 31);
        synth.phase_accumulator[channel] = uint32_t(elapsed % entry);
        return;
    }
    const Gains g = gains_of(m, c);
    const uint8_t* wave = m.psg.wave_ram[channel];
    uint64_t next = from + (entry - since);
    for (; next <= until; next += entry) {
        pos = (pos + 1) & 31;
        place_step(m, channel, next, level_of(wave_sample(wave[pos]), g));
    }
    synth.wave_position[channel] = pos;
    synth.phase_accumulator[channel] = uint32_t(until + entry - next);
}
