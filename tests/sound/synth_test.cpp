#include "machine/machine.h"
#include "tests/sound/sound_fixture.h"

#include <cmath>

#include "tests/sound/measure.h"

namespace {

using Synth = SoundTest;

struct GainCase {
    const char* name;
    uint32_t channels;     // output channels, C
    uint8_t control;       // direct mode, so the sample is wave_ram entry 0
    uint8_t main_balance;
    uint8_t balance;
    uint8_t sample;
    int16_t left, right;   // right unused with one channel
};

const GainCase gain_cases[] = {
    {"unity, top entry", 2, 0xDF, 0xFF, 0xFF, 31, 702 * 15, 702 * 15},
    {"unity, bottom entry", 2, 0xDF, 0xFF, 0xFF, 0, -11232, -11232},
    {"entry 16 is silence", 2, 0xDF, 0xFF, 0xFF, 16, 0, 0},
    {"volume 1 rounds toward zero", 2, 0xC1, 0xFF, 0xFF, 0, -309, -309},
    {"reset state still sounds", 2, 0xC0, 0x00, 0x00, 31, 64, 64},
    {"right nibbles 0: floor, not silence", 2, 0xDF, 0xF0, 0xF0, 31, 10530, 64},
    {"left main nibble 0 only", 2, 0xDF, 0x0F, 0xFF, 31, 10530 * 451 / 16384, 10530},
    {"mono takes each balance's larger nibble", 1, 0xD4, 0xF0, 0x0F, 31, 10530 * 4388 / 16384, 0},
    {"mono floor", 1, 0xC0, 0x10, 0x01, 0, -11232 * 100 / 16384, 0},
};

TEST_F(Synth, GainsFollowVolumeAndBalances) {
    for (const auto& c : gain_cases) {
        SCOPED_TRACE(c.name);
        machine.sound_format.channels = c.channels;
        machine.psg.psg_channels[0].control = c.control;
        machine.psg.psg_channels[0].balance = c.balance;
        machine.psg.psg_main_balance = c.main_balance;
        machine.psg.wave_ram[0][0] = c.sample;
        int16_t out[8] = {};
        synthesize_channel(machine, out, 0, 4);
        if (c.channels == 2) {
            EXPECT_EQ(out[0], c.left);
            EXPECT_EQ(out[1], c.right);
            EXPECT_EQ(out[2], c.left);
            EXPECT_EQ(out[3], c.right);
        } else {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.left) << i;
        }
        EXPECT_EQ(out[4], 0) << "wrote past its count";
    }
}

TEST_F(Synth, VolumeTableSpansFloorToUnity) {
    EXPECT_EQ(volume_table[0], 100);
    EXPECT_EQ(volume_table[31], 16384);
    // About 1.04 dB a step above entry 0.
    for (int i = 2; i < 32; ++i) {
        double db = 20 * std::log10(double(volume_table[i]) / volume_table[i - 1]);
        EXPECT_NEAR(db, 1.04, 0.01) << i;
    }
}

// Waveform mode with an empty accumulator: after n frames the position has
// moved n x step / 220,500 entries (mod 32), step = 35,795,456 / P.
TEST_F(Synth, WaveformPositionAdvancesByTheStep) {
    for (uint32_t period : {1u, 2u, 0xFEu, 0x100u, 0x7FFu, 0xFFFu}) {
        SCOPED_TRACE(period);
        machine.psg.psg_channels[1] = {uint8_t(period & 0xFF), uint8_t(period >> 8), 0x9F, 0xFF, 0};
        machine.synth.wave_position[1] = 0;
        machine.synth.phase_accumulator[1] = 0;
        static int16_t out[2 * 22050];
        synthesize_channel(machine, out, 1, 2 * 22050);
        uint64_t advanced = uint64_t(22050) * (35795456 / period);
        EXPECT_EQ(machine.synth.wave_position[1], int(advanced / 220500 % 32));
        EXPECT_EQ(machine.synth.phase_accumulator[1], advanced % 220500);
    }
}

TEST_F(Synth, FrameComesOutBeforeThePositionMoves) {
    for (int i = 0; i < 32; ++i) machine.psg.wave_ram[2][i] = uint8_t(i);
    machine.psg.psg_channels[2] = {1, 0, 0x9F, 0xFF, 0};   // period 1: 162 entries a frame
    machine.psg.psg_main_balance = 0xFF;
    machine.synth.wave_position[2] = 5;
    int16_t out[4];
    synthesize_channel(machine, out, 2, 4);
    EXPECT_EQ(out[0], 702 * 5 - 11232);
    EXPECT_EQ(out[2], 702 * ((5 + 162) % 32) - 11232);
}

TEST_F(Synth, ToneHasTheFrequencyOfItsPeriod) {
    // A square table, so the dominant component is the fundamental.
    for (int i = 0; i < 32; ++i) machine.psg.wave_ram[0][i] = i < 16 ? 31 : 0;
    machine.psg.psg_main_balance = 0xFF;
    for (uint32_t period : {0x0FEu, 0x200u, 0x040u}) {
        SCOPED_TRACE(period);
        machine.psg.psg_channels[0] = {uint8_t(period & 0xFF), uint8_t(period >> 8), 0x9F, 0xFF, 0};
        std::vector<int16_t> out(2 * 22050);
        synthesize_channel(machine, out.data(), 0, int(out.size()));
        double expected = 35795456.0 / (320.0 * period);
        double peak = dominant_frequency(side_of(out, 0), expected * 0.5, expected * 1.5);
        EXPECT_NEAR(peak, expected, expected * 0.002);
    }
}

TEST_F(Synth, OffRestartsThePhasePeriodZeroKeepsIt) {
    machine.psg.psg_channels[3] = {0x10, 0, 0x9F, 0xFF, 0};
    machine.synth.wave_position[3] = 9;
    machine.synth.phase_accumulator[3] = 1234;
    int16_t out[4] = {1, 1, 1, 1};

    machine.psg.psg_channels[3].frequency_low = 0;   // period 0: silence, phase kept
    synthesize_channel(machine, out, 3, 4);
    EXPECT_EQ(machine.synth.wave_position[3], 9);
    EXPECT_EQ(machine.synth.phase_accumulator[3], 1234u);
    for (int16_t v : out) EXPECT_EQ(v, 0);

    machine.psg.psg_channels[3].control = 0x1F;      // off: silence, phase restarted
    out[0] = 1;
    synthesize_channel(machine, out, 3, 4);
    EXPECT_EQ(machine.synth.wave_position[3], 0);
    EXPECT_EQ(machine.synth.phase_accumulator[3], 0u);
    EXPECT_EQ(out[0], 0);
}

TEST_F(Synth, NoiseRegisterRunsThroughEveryNonzeroState) {
    machine.synth.noise_state[4] = 1;
    uint32_t steps = 0, ones = 0;
    do {
        uint32_t before = machine.synth.noise_state[4];
        int bit = noise_step(machine.synth, 4);
        EXPECT_EQ(bit, int(before >> 19 & 1));
        ones += bit;
        ++steps;
    } while ((machine.synth.noise_state[4] & 0xFFFFF) != 1 && steps < (1u << 21));
    EXPECT_EQ(steps, (1u << 20) - 1);
    EXPECT_EQ(ones, 1u << 19);
}

struct NoiseClockCase {
    const char* name;
    uint8_t noise;
    uint32_t start_accumulator;
    uint32_t frames;
    uint32_t steps;
};

const NoiseClockCase noise_clock_cases[] = {
    {"rate 0: 3000 steps a second", 0x80, 0, 22050, 3000},
    {"rate 31: 18872 steps a second", 0x9F, 0, 22050, 18872},
    {"rate 0: first step on the eighth frame", 0x80, 0, 7, 0},
    {"rate 0: eighth frame", 0x80, 0, 8, 1},
    {"a full accumulator still gives one step a frame", 0x80, 10 * 22050, 1, 1},
};

TEST_F(Synth, NoiseClockStepsAtItsRate) {
    machine.psg.psg_main_balance = 0xFF;
    for (const auto& c : noise_clock_cases) {
        SCOPED_TRACE(c.name);
        machine.psg.psg_channels[5] = {0, 0, 0x9F, 0xFF, c.noise};
        machine.synth.noise_state[5] = 0x51F631E4;
        machine.synth.phase_accumulator[5] = c.start_accumulator;
        std::vector<int16_t> out(2 * c.frames);
        synthesize_channel(machine, out.data(), 5, int(out.size()));
        uint32_t expected_state = 0x51F631E4, bit = 0;
        for (uint32_t i = 0; i < c.steps; ++i) {
            bit = expected_state >> 19 & 1;
            expected_state = bit ? ((expected_state ^ 4) << 1) + 1 : expected_state << 1;
        }
        EXPECT_EQ(machine.synth.noise_state[5], expected_state);
        if (c.steps) {
            EXPECT_EQ(out.back(), bit ? 7020 : -7020);
        }
        EXPECT_LT(machine.synth.phase_accumulator[5], 22050u + (c.noise & 31) * 512 + 3000);
    }
}

TEST_F(Synth, DirectBeatsNoiseBeatsWaveform) {
    machine.psg.psg_main_balance = 0xFF;
    for (int i = 0; i < 32; ++i) machine.psg.wave_ram[4][i] = machine.psg.wave_ram[3][i] = 31;
    machine.psg.wave_ram[4][0] = machine.psg.wave_ram[3][0] = 16;
    machine.synth.noise_state[4] = 1u << 19;   // next noise bit is 1

    struct Row { const char* name; int channel; uint8_t control; uint8_t noise; int16_t first; };
    const Row rows[] = {
        {"direct over noise", 4, 0xDF, 0x9F, 0},
        {"noise over waveform", 4, 0x9F, 0x9F, 7020},
        {"noise bit ignored below channel 4", 3, 0x9F, 0x9F, 702 * 15},
        {"waveform", 4, 0x9F, 0x1F, 702 * 15},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        machine.psg.psg_channels[r.channel] = {0x40, 0, r.control, 0xFF, r.noise};
        machine.synth.wave_position[r.channel] = 1;   // entry 31
        machine.synth.phase_accumulator[r.channel] = 22049;   // a noise step on the first frame
        int16_t out[2];
        synthesize_channel(machine, out, r.channel, 2);
        EXPECT_EQ(out[0], r.first);
    }
}

TEST_F(Synth, AccumulatorCarriesAcrossModes) {
    machine.psg.psg_channels[4] = {0x40, 0, 0x9F, 0xFF, 0};   // waveform, step 559,304
    int16_t out[2];
    synthesize_channel(machine, out, 4, 2);
    uint32_t left_over = 559304 % 220500;
    ASSERT_EQ(machine.synth.phase_accumulator[4], left_over);
    machine.psg.psg_channels[4].noise = 0x80;                  // noise takes it from there
    synthesize_channel(machine, out, 4, 2);
    uint32_t t = left_over + 3000;
    EXPECT_EQ(machine.synth.phase_accumulator[4], t - t / 22050 * 22050);
}

}  // namespace
