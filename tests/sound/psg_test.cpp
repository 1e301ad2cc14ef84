#include "machine/machine.h"
#include "tests/sound/sound_fixture.h"

namespace {

using Psg = SoundTest;

struct RegisterCase {
    const char* name;
    int reg;
    uint8_t written;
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
    unsigned caught_up;   // bit n: channel n was brought up to time
};

const CatchUpCase catch_up_cases[] = {
    {"select catches up all six", 2, 0, 0x3F},
    {"main balance catches up all six", 2, 1, 0x3F},
    {"a channel register catches up that channel", 2, 4, 0x04},
    {"the waveform register too", 5, 6, 0x20},
    {"an lfo register catches up the selected channel", 3, 9, 0x08},
    {"an unused register still catches up", 1, 12, 0x02},
    {"nothing with no channel selected", 6, 0, 0x00},
};

TEST_F(Psg, WritesCatchUpTheChannelsTheyCanAffect) {
    for (const auto& c : catch_up_cases) {
        SCOPED_TRACE(c.name);
        set_time(machine, 0);
        sound_stream_reset(machine);
        machine.psg.psg_select = c.select;
        set_time(machine, cycles_for(100));
        psg_write(machine, c.reg, c.reg == 0 ? c.select : 0);
        for (int ch = 0; ch < 6; ++ch)
            EXPECT_EQ(machine.stream.channel_frames[ch], (c.caught_up >> ch & 1) ? 100u : 0u) << "channel " << ch;
    }
}

TEST_F(Psg, CatchUpRendersWithTheOldSettings) {
    psg_write(machine, 4, 0xDF);   // channel 0: on, direct, volume 31
    psg_write(machine, 5, 0xFF);
    psg_write(machine, 1, 0xFF);
    psg_write(machine, 6, 31);
    set_time(machine, cycles_for(10));
    psg_write(machine, 6, 16);     // the ten frames already due keep the sample 31
    EXPECT_EQ(machine.stream.channel_frames[0], 10u);
    EXPECT_EQ(machine.stream.channel_buffer[0][0], 702 * 15);
    EXPECT_EQ(machine.stream.channel_buffer[0][19], 702 * 15);
    EXPECT_EQ(machine.stream.channel_buffer[0][20], 0);   // not yet rendered
}

TEST_F(Psg, ReadsNeverCatchUp) {
    set_time(machine, cycles_for(100));
    for (int reg = 0; reg < 16; ++reg) psg_read(machine, reg);
    for (auto w : machine.stream.channel_frames) EXPECT_EQ(w, 0u);
}

}  // namespace
