// Channel synthesis: waveform, direct and noise modes, scaled by the volume
// and the left/right levels, at the machine's sound format (22,050 Hz
// stereo whatever the sound device plays at).
#include "sound/synth.h"

#include "machine/machine.h"
#include "sound/psg.h"
#include "sound/stream.h"

const int volume_table[32] = {
    100, 451, 508, 573, 646, 728, 821, 925, 1043, 1175, 1325, 1493, 1683, 1898, 2139, 2411,
    2718, 3064, 3454, 3893, 4388, 4947, 5576, 6285, 7085, 7986, 9002, 10148, 11439, 12894, 14535, 16384,
};


namespace {

constexpr uint32_t waveform_clock = 35795456;
constexpr int noise_high = 7020;

int gain_at(int index) { return volume_table[index < 0 ? 0 : index]; }

// C++ division truncates toward zero, as the gains require.
int16_t scaled(int sample, int gain) { return static_cast<int16_t>(sample * gain / 16384); }

int wave_sample(uint8_t v) { return 702 * (v & 31) - 11232; }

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

void synthesize_channel(Machine& m, int16_t* dst, int channel, int count) {
    Synth& synth = m.synth;
    Psg& psg = m.psg;
    const PsgChannel& c = psg.psg_channels[channel];
    const uint32_t rate = m.sound_format.rate;
    const bool stereo = m.sound_format.channels == 2;
    const int steps = stereo ? count / 2 : count;

    if (!(c.control & 0x80)) {
        synth.wave_position[channel] = 0;
        synth.phase_accumulator[channel] = 0;
        for (int i = 0; i < count; ++i) dst[i] = 0;
        return;
    }

    const int vol = c.control & 31;
    const int ml = psg.psg_main_balance >> 4, mr = psg.psg_main_balance & 15;
    const int cl = c.balance >> 4, cr = c.balance & 15;
    int gain_l, gain_r;
    if (stereo) {
        gain_l = gain_at(vol + 2 * ml + 2 * cl - 60);
        gain_r = gain_at(vol + 2 * mr + 2 * cr - 60);
    } else {
        int m = ml > mr ? ml : mr, b = cl > cr ? cl : cr;
        gain_l = gain_r = gain_at(vol + 2 * m + 2 * b - 60);
    }

    auto emit = [&](int i, int sample) {
        if (stereo) {
            dst[2 * i] = scaled(sample, gain_l);
            dst[2 * i + 1] = scaled(sample, gain_r);
        } else {
            dst[i] = scaled(sample, gain_l);
        }
    };

    if (c.control & 0x40) {
        const int sample = wave_sample(psg.wave_ram[channel][0]);
        const int16_t left = scaled(sample, gain_l), right = scaled(sample, gain_r);
        for (int i = 0; i < steps; ++i) {
            if (stereo) {
                dst[2 * i] = left;
                dst[2 * i + 1] = right;
            } else {
                dst[i] = left;
            }
        }
        return;
    }

    uint32_t acc = synth.phase_accumulator[channel];
    if (channel >= 4 && (c.noise & 0x80)) {
        const uint32_t gain = (c.noise & 31) * 512 + 3000;
        int level = synth.noise_level[channel];
        for (int i = 0; i < steps; ++i) {
            acc += gain;
            uint32_t q = acc / rate;
            // At most one step per frame, however far the clock ran ahead.
            if (q >= 1) {
                level = noise_step(synth, channel);
                acc -= q * rate;
            }
            emit(i, level ? noise_high : -noise_high);
        }
        synth.noise_level[channel] = level;
        synth.phase_accumulator[channel] = acc;
        return;
    }

    const uint32_t period = c.frequency_high * 256u + c.frequency_low;
    if (period == 0) {
        for (int i = 0; i < count; ++i) dst[i] = 0;
        return;
    }
    int samples[32];
    for (int i = 0; i < 32; ++i) samples[i] = wave_sample(psg.wave_ram[channel][i]);
    const uint32_t step = waveform_clock / period;
    const uint32_t unit = rate * 10;
    int pos = synth.wave_position[channel];
    for (int i = 0; i < steps; ++i) {
        emit(i, samples[pos]);
        uint32_t t = acc + step;
        uint32_t q = t / unit;
        pos = (pos + q) & 31;
        acc = t - q * unit;
    }
    synth.wave_position[channel] = pos;
    synth.phase_accumulator[channel] = acc;
}
