#include "machine/machine.h"
#include "tests/sound/sound_fixture.h"

#include <cmath>

#include "tests/sound/measure.h"

namespace {

using Synth = SoundTest;

struct GainCase {
    const char* name;
    uint8_t control;       // direct mode, so the sample is wave_ram entry 0
    uint8_t main_balance;
    uint8_t balance;
    uint8_t sample;
    int32_t left, right;
};

const GainCase gain_cases[] = {
    {"unity, top entry", 0xDF, 0xFF, 0xFF, 31, 702 * 15, 702 * 15},
    {"unity, bottom entry", 0xDF, 0xFF, 0xFF, 0, -11232, -11232},
    {"entry 16 is silence", 0xDF, 0xFF, 0xFF, 16, 0, 0},
    {"volume 1 rounds toward zero", 0xC1, 0xFF, 0xFF, 0, -309, -309},
    {"reset state still sounds", 0xC0, 0x00, 0x00, 31, 64, 64},
    {"right nibbles 0: floor, not silence", 0xDF, 0xF0, 0xF0, 31, 10530, 64},
    {"left main nibble 0 only", 0xDF, 0x0F, 0xFF, 31, 10530 * 451 / 16384, 10530},
    {"off is silence", 0x5F, 0xFF, 0xFF, 31, 0, 0},
};

TEST_F(Synth, GainsFollowVolumeAndBalances) {
    for (const auto& c : gain_cases) {
        SCOPED_TRACE(c.name);
        machine.psg.psg_channels[0].control = c.control;
        machine.psg.psg_channels[0].balance = c.balance;
        machine.psg.psg_main_balance = c.main_balance;
        machine.psg.wave_ram[0][0] = c.sample;
        const ChannelLevel l = channel_level(machine, default_sound_rate, 0);
        EXPECT_EQ(l.left, c.left);
        EXPECT_EQ(l.right, c.right);
    }
}

// The step check skips entry 1, because the rise from the floor of 100 to 451 is about 13 dB, not
// one regular step.
TEST_F(Synth, VolumeTableSpansFloorToUnity) {
    EXPECT_EQ(volume_table[0], 100);
    EXPECT_EQ(volume_table[31], 16384);
    // About 1.04 dB a step above entry 0.
    for (int i = 2; i < 32; ++i) {
        double db = 20 * std::log10(double(volume_table[i]) / volume_table[i - 1]);
        EXPECT_NEAR(db, 1.04, 0.01) << i;
    }
}

// Waveform mode from the start of an entry: after t cycles the position
// has moved t / (2P) entries (mod 32), t mod 2P cycles into the next, both
// for tones the stream plays step by step and for those above its band.
TEST_F(Synth, WaveformPositionAdvancesAnEntryEveryTwoPeriods) {
    const uint32_t t = 2000003;
    for (uint32_t period : {1u, 2u, 0xFEu, 0x100u, 0x7FFu, 0xFFFu}) {
        SCOPED_TRACE(period);
        SetUp();
        machine.psg.psg_channels[1] = {uint8_t(period & 0xFF), uint8_t(period >> 8), 0x9F, 0xFF, 0};
        set_time(machine, t);
        catch_up_channel(machine, 1);
        EXPECT_EQ(machine.stream.channel_cycles[1], t);
        EXPECT_EQ(machine.synth.wave_position[1], int(t / (2 * period) % 32));
        EXPECT_EQ(machine.synth.phase_accumulator[1], t % (2 * period));
    }
}

// Each entry's level starts on the cycle of its turn, not before.
TEST_F(Synth, EachEntryStartsOnItsCycle) {
    psg_write(machine, 1, 0xFF);
    psg_write(machine, 0, 2);
    for (int i = 0; i < 32; ++i) psg_write(machine, 6, uint8_t(i));
    psg_write(machine, 2, 0x40);
    psg_write(machine, 5, 0xFF);
    psg_write(machine, 4, 0x9F);
    const uint32_t entry = wave_entry_cycles(0x40);
    ASSERT_EQ(entry, 128u);
    struct Row { uint64_t until; int position; };
    for (const Row r : {Row{entry - 1, 0}, Row{entry, 1}, Row{5 * entry - 1, 4}, Row{5 * entry, 5},
                        Row{33 * entry, 1}}) {
        SCOPED_TRACE(r.until);
        synthesize_channel(machine, 2, r.until);
        EXPECT_EQ(machine.synth.wave_position[2], r.position);
        EXPECT_EQ(machine.stream.channel_left[2], 702 * r.position - 11232);
        EXPECT_EQ(machine.stream.channel_right[2], 702 * r.position - 11232);
    }
}

TEST_F(Synth, ToneHasTheFrequencyOfItsPeriod) {
    for (uint32_t period : {0x0FEu, 0x200u, 0x040u}) {
        SCOPED_TRACE(period);
        SetUp();
        psg_write(machine, 1, 0xFF);
        // A square table, so the dominant component is the fundamental.
        for (int i = 0; i < 32; ++i) psg_write(machine, 6, i < 16 ? 31 : 0);
        psg_write(machine, 2, uint8_t(period & 0xFF));
        psg_write(machine, 3, uint8_t(period >> 8));
        psg_write(machine, 5, 0xFF);
        psg_write(machine, 4, 0x9F);
        std::vector<int16_t> out, chunk(2 * pending_capacity);
        for (uint32_t t = 119210; t <= cycles_for(default_sound_rate); t += 119210) {
            set_time(machine, t);
            const uint32_t n = sound_take(machine, chunk.data(), pending_capacity);
            out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * n);
        }
        double expected = cpu_clock / (64.0 * period);
        double peak = dominant_frequency(side_of(out, 0), expected * 0.5, expected * 1.5, default_sound_rate);
        EXPECT_NEAR(peak, expected, expected * 0.002);
    }
}

TEST_F(Synth, OffRestartsThePhasePeriodZeroKeepsIt) {
    machine.psg.psg_channels[3] = {0x10, 0, 0x9F, 0xFF, 0};
    machine.psg.psg_main_balance = 0xFF;
    machine.synth.wave_position[3] = 9;
    machine.synth.phase_accumulator[3] = 20;

    machine.psg.psg_channels[3].frequency_low = 0;   // period 0: silence, phase kept
    synthesize_channel(machine, 3, 1000);
    EXPECT_EQ(machine.synth.wave_position[3], 9);
    EXPECT_EQ(machine.synth.phase_accumulator[3], 20u);
    EXPECT_EQ(channel_level(machine, default_sound_rate, 3).left, 0);

    machine.psg.psg_channels[3].control = 0x1F;      // off: silence, phase restarted
    synthesize_channel(machine, 3, 2000);
    EXPECT_EQ(machine.synth.wave_position[3], 0);
    EXPECT_EQ(machine.synth.phase_accumulator[3], 0u);
    EXPECT_EQ(channel_level(machine, default_sound_rate, 3).left, 0);

    machine.psg.wave_ram[3][0] = 31;                 // on again, from entry 0
    machine.psg.psg_channels[3] = {0x10, 0, 0x9F, 0xFF, 0};
    EXPECT_EQ(channel_level(machine, default_sound_rate, 3).left, 702 * 15);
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
    uint32_t cycles;   // since the noise began
    uint32_t steps;
};

// The clock steps (rate x 512 + 3,000) times a second: the first step at
// rate 0 comes 2,386.4 cycles in.
const NoiseClockCase noise_clock_cases[] = {
    {"rate 0: 3000 steps a second", 0x80, 7159091, 3000},
    {"rate 31: 18872 steps a second", 0x9F, 7159091, 18872},
    {"rate 0: nothing before the first step", 0x80, 2386, 0},
    {"rate 0: the first step on its cycle", 0x80, 2387, 1},
};

TEST_F(Synth, NoiseClockStepsAtItsRate) {
    for (const auto& c : noise_clock_cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        psg_write(machine, 1, 0xFF);
        psg_write(machine, 0, 5);
        psg_write(machine, 5, 0xFF);
        psg_write(machine, 7, c.noise);
        psg_write(machine, 4, 0x9F);
        set_time(machine, c.cycles);
        catch_up_channel(machine, 5);
        uint32_t expected_state = noise_seed, bit = 0;
        for (uint32_t i = 0; i < c.steps; ++i) {
            bit = expected_state >> 19 & 1;
            expected_state = bit ? ((expected_state ^ 4) << 1) + 1 : expected_state << 1;
        }
        EXPECT_EQ(machine.synth.noise_state[5], expected_state);
        EXPECT_EQ(machine.stream.channel_left[5], bit ? 7020 : -7020);
        EXPECT_LT(machine.synth.phase_accumulator[5], cpu_clock_num);
    }
}

TEST_F(Synth, DirectBeatsNoiseBeatsWaveform) {
    machine.psg.psg_main_balance = 0xFF;
    for (int i = 0; i < 32; ++i) machine.psg.wave_ram[4][i] = machine.psg.wave_ram[3][i] = 31;
    machine.psg.wave_ram[4][0] = machine.psg.wave_ram[3][0] = 16;
    machine.synth.noise_level[4] = machine.synth.noise_level[3] = 1;

    struct Row { const char* name; int channel; uint8_t control; uint8_t noise; int32_t level; };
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
        EXPECT_EQ(channel_level(machine, default_sound_rate, r.channel).left, r.level);
    }
}

}  // namespace
