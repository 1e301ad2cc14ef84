#include "machine/machine.h"
#include "tests/sound/sound_fixture.h"

#include <algorithm>

namespace {

using Psg = SoundTest;

struct RegisterCase {
    const char* name;
    int reg;
    uint8_t written;
    // Differs from the written value where bits are dropped: 0x0D sent to the select register
    // keeps its low three bits, 5. The unused registers are written 0x00 so that their 0xFF cannot
    // be mistaken for an echo.
    uint8_t read_back;
};

// Channel 3 selected; each row writes one register and reads it back.
const RegisterCase register_cases[] = {
    {"select keeps three bits", 0, 0x0D, 5},
    {"main balance", 1, 0xA5, 0xA5},
    {"frequency low", 2, 0xFE, 0xFE},
    {"frequency high keeps four bits", 3, 0xFF, 0x0F},
    {"control keeps bit 5", 4, 0xBF, 0xBF},
    {"balance", 5, 0x3C, 0x3C},
    {"noise", 7, 0xFF, 0xFF},
    {"lfo frequency", 8, 0x12, 0x12},
    {"lfo control", 9, 0x83, 0x83},
    {"register 10 is unused", 10, 0x00, 0xFF},
    {"register 15 is unused", 15, 0x00, 0xFF},
};

TEST_F(Psg, RegistersReadBackWhatTheyKeep) {
    for (const auto& c : register_cases) {
        SCOPED_TRACE(c.name);
        psg_write(machine, 0, 3);
        psg_write(machine, c.reg, c.written);
        EXPECT_EQ(psg_read(machine, c.reg), c.read_back);
        // The sixteen registers repeat through the range.
        EXPECT_EQ(psg_read(machine, c.reg + 16), c.read_back);
    }
}

TEST_F(Psg, UnusedRegistersChangeNothing) {
    psg_write(machine, 0, 2);
    PsgChannel before[6];
    std::memcpy(before, machine.psg.psg_channels, sizeof before);
    for (int reg = 10; reg < 16; ++reg) psg_write(machine, reg, 0x5A);
    EXPECT_EQ(std::memcmp(before, machine.psg.psg_channels, sizeof before), 0);
    EXPECT_EQ(machine.psg.psg_select, 2);
    EXPECT_EQ(machine.psg.psg_main_balance, 0);
}

TEST_F(Psg, WaveformWritesFillTheTableAndWrapTheIndex) {
    psg_write(machine, 0, 1);
    machine.psg.wave_write_index[1] = 7;   // wherever the index stands, 32 writes go once round
    for (int i = 0; i < 32; ++i) psg_write(machine, 6, static_cast<uint8_t>(0x20 | i));
    EXPECT_EQ(machine.psg.wave_write_index[1], 7);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(machine.psg.wave_ram[1][(7 + i) % 32], i) << "entry " << (7 + i) % 32;
    for (int ch : {0, 2, 3, 4, 5}) EXPECT_EQ(machine.psg.wave_ram[ch][7], 0) << "channel " << ch;
}

TEST_F(Psg, ReadBetweenWritesSkipsAnEntry) {
    psg_write(machine, 0, 0);
    psg_write(machine, 6, 0x3F);        // entry 0, stored as 0x1F
    EXPECT_EQ(psg_read(machine, 6), 0); // entry 1, and the index moves on
    psg_write(machine, 6, 9);           // entry 2
    EXPECT_EQ(machine.psg.wave_ram[0][0], 0x1F);
    EXPECT_EQ(machine.psg.wave_ram[0][1], 0);
    EXPECT_EQ(machine.psg.wave_ram[0][2], 9);
    EXPECT_EQ(machine.psg.wave_write_index[0], 3);
}

TEST_F(Psg, DirectModeWritesReplaceEntryZero) {
    psg_write(machine, 0, 4);
    machine.psg.wave_write_index[4] = 5;
    psg_write(machine, 4, 0xC0);
    for (uint8_t v : {3, 17, 0x3E}) psg_write(machine, 6, v);
    EXPECT_EQ(machine.psg.wave_ram[4][0], 0x1E);
    EXPECT_EQ(machine.psg.wave_ram[4][5], 0);
    EXPECT_EQ(machine.psg.wave_write_index[4], 5);
    // Reads move the index in direct mode too.
    psg_read(machine, 6);
    EXPECT_EQ(machine.psg.wave_write_index[4], 6);
}

TEST_F(Psg, NoChannelSelectedTouchesNoChannel) {
    for (uint8_t select : {6, 7}) {
        SCOPED_TRACE(int(select));
        psg_write(machine, 0, select);
        PsgChannel channels[6];
        uint8_t table[6][32], index[6];
        std::memcpy(channels, machine.psg.psg_channels, sizeof channels);
        std::memcpy(table, machine.psg.wave_ram, sizeof table);
        std::memcpy(index, machine.psg.wave_write_index, sizeof index);
        for (int reg = 2; reg <= 7; ++reg) {
            psg_write(machine, reg, 0x55);
            EXPECT_EQ(psg_read(machine, reg), 0xFF) << "register " << reg;
        }
        EXPECT_EQ(std::memcmp(channels, machine.psg.psg_channels, sizeof channels), 0);
        EXPECT_EQ(std::memcmp(table, machine.psg.wave_ram, sizeof table), 0);
        EXPECT_EQ(std::memcmp(index, machine.psg.wave_write_index, sizeof index), 0);
        // Registers that name no channel still work.
        psg_write(machine, 1, 0x77);
        psg_write(machine, 8, 0x44);
        EXPECT_EQ(machine.psg.psg_main_balance, 0x77);
        EXPECT_EQ(machine.psg.lfo_frequency, 0x44);
        EXPECT_EQ(psg_read(machine, 0), select);
    }
}

struct CatchUpCase {
    const char* name;
    uint8_t select;
    int reg;
    unsigned caught_up;   // bit n: channel n was brought up to the write's cycle
};

// Only a write that can change a channel's level plays it up to the write.
const CatchUpCase catch_up_cases[] = {
    {"main balance catches up all six", 2, 1, 0x3F},
    {"main balance with no channel selected too", 6, 1, 0x3F},
    {"a channel register catches up that channel", 2, 4, 0x04},
    {"the waveform register too", 5, 6, 0x20},
    {"select changes no level", 2, 0, 0x00},
    {"nor an lfo register", 3, 9, 0x00},
    {"nor an unused one", 1, 12, 0x00},
    {"nothing with no channel selected", 6, 4, 0x00},
};

TEST_F(Psg, WritesCatchUpTheChannelsTheyCanAffect) {
    const uint32_t now = cycles_for(100);
    for (const auto& c : catch_up_cases) {
        SCOPED_TRACE(c.name);
        set_time(machine, 0);
        sound_stream_reset(machine);
        machine.psg.psg_select = c.select;
        set_time(machine, now);
        psg_write(machine, c.reg, c.reg == 0 ? c.select : 0x80);
        for (int ch = 0; ch < 6; ++ch)
            EXPECT_EQ(machine.stream.channel_cycles[ch], (c.caught_up >> ch & 1) ? now : 0u) << "channel " << ch;
    }
}

// A tone's period rewritten between two entries' turns: the time before the
// write went round at the old period, the new one starts from there.
TEST_F(Psg, CatchUpPlaysWithTheOldSettings) {
    for (int i = 0; i < 32; ++i) machine.psg.wave_ram[0][i] = uint8_t(i);
    psg_write(machine, 1, 0xFF);
    psg_write(machine, 5, 0xFF);
    psg_write(machine, 2, 0x00);
    psg_write(machine, 3, 0x01);   // period 256: an entry every 512 cycles
    psg_write(machine, 4, 0x9F);
    const uint32_t write_at = 37 * 512 + 100;
    set_time(machine, write_at);
    psg_write(machine, 3, 0x00);   // period 0: the tone stops here
    EXPECT_EQ(machine.stream.channel_cycles[0], write_at);
    EXPECT_EQ(machine.synth.wave_position[0], 37 % 32);
    EXPECT_EQ(machine.synth.phase_accumulator[0], 100u);
    EXPECT_EQ(machine.stream.channel_left[0], 0);
    EXPECT_EQ(machine.stream.channel_right[0], 0);
}

// The frames due before a write are the same whether or not it comes:
// its step starts at its cycle, and no sooner.
TEST_F(Psg, AWriteChangesNothingBeforeItsCycle) {
    auto run = [this](bool write) {
        SetUp();
        psg_write(machine, 1, 0xFF);
        psg_write(machine, 5, 0xFF);
        psg_write(machine, 4, 0xDF);   // direct, full volume
        psg_write(machine, 6, 31);
        set_time(machine, cycles_for(300) + 40);
        if (write) psg_write(machine, 6, 0);
        set_time(machine, cycles_for(600));
        std::vector<int16_t> out(2 * 600);
        out.resize(2 * sound_take(machine, out.data(), 600));
        return out;
    };
    const std::vector<int16_t> with = run(true), without = run(false);
    ASSERT_EQ(with.size(), 2u * 600);
    ASSERT_EQ(without.size(), with.size());
    EXPECT_TRUE(std::equal(with.begin(), with.begin() + 2 * 301, without.begin()));
    EXPECT_LT(with[2 * (300 + step_taps)], without[2 * (300 + step_taps)] - 10000);
}

TEST_F(Psg, ReadsNeverCatchUp) {
    set_time(machine, cycles_for(100));
    for (int reg = 0; reg < 16; ++reg) psg_read(machine, reg);
    for (auto c : machine.stream.channel_cycles) EXPECT_EQ(c, 0u);
}

}  // namespace
