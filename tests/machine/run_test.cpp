/*
 * Checks the machine's timing constants, what a reset clears or restores, how a frame's pad input
 * reaches the joypad port, and what a card that cannot be opened leaves behind. The fixture writes
 * a one-bank card into a scratch folder; a test opens it, calls reset_machine, then looks at
 * device state directly or through io_read and io_write. Opening has to come before the reset,
 * because the program counter is loaded from a vector inside the card. Fields are dirtied
 * beforehand so that one the reset forgets shows up as a failure.
 */
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "io/io_page.h"
#include "io/joypad.h"
#include "io/timer.h"
#include "frontend/backup.h"
#include "machine/cartridge.h"
#include "frontend/emulation.h"
#include "frontend/card_file.h"
#include "machine/machine.h"
#include "sound/psg.h"
#include "tests/machine/temp_files.h"
#include "video/scanline.h"
#include "video/vce.h"
#include "video/vdc.h"

namespace {

// One bank whose reset vector points at 0xE123.
std::vector<uint8_t> card_with_reset_vector()
{
    std::vector<uint8_t> bytes = card_bytes(1);
    // Low byte first: 0x23 and 0xE1 make 0xE123. With the bank in the top page, 0xE000-0xFFFF,
    // offset 0x1FFE is address 0xFFFE, where the processor fetches its reset vector.
    bytes[0x1FFE] = 0x23;
    bytes[0x1FFF] = 0xE1;
    return bytes;
}

// Gives the fields values that differ from their reset values. It needs no open card. The array
// elements picked here, such as colour_table[17] and wave_ram[3][4], are the ones the reset test
// reads back, so change both together.
void scribble_over_devices(Machine& machine)
{
    for (auto& r : machine.vdc.vdc_registers)
        r = 0xBEEF;
    machine.vdc.vdc_select = 7;
    machine.vdc.vdc_status = 0x3F;
    machine.vdc.vram_write_latch = 9;
    machine.vdc.vram_increment = 32;
    machine.vdc.satb_pending = 1;
    machine.vdc.map_width = 64;
    machine.vdc.map_height = 64;
    machine.vdc.display_width = 320;
    machine.scan.first_line = 20;
    machine.scan.last_line = 200;
    machine.scan.scanline = 100;
    machine.scan.frame_origin = 5000000;
    // A long frame, 119,665 cycles, so that the reset's short one of 119,210 can be told from it.
    machine.scan.frame_length = 263 * 455;
    machine.scan.event_at = 40000;
    machine.scan.in_window = 1;
    machine.vce.control = 0x07;
    machine.vce.colour_table[17] = 0x1FF;
    machine.vce.colour_address = 300;
    machine.psg.psg_channels[2] = {1, 2, 3, 4, 5};
    machine.psg.wave_ram[3][4] = 0x1F;
    machine.psg.wave_write_index[1] = 6;
    machine.psg.psg_select = 5;
    machine.psg.psg_main_balance = 0xEE;
    machine.psg.lfo_frequency = 3;
    machine.psg.lfo_control = 0x81;
    for (auto& p : machine.pad.pad_state)
        p = 0xFF;
    machine.pad.pad_select = 1;
    machine.pad.pad_index = 3;
    machine.timer.timer_reload = 40;
    machine.timer.timer_running = 1;
    machine.timer.timer_counter = 12;
    machine.timer.irq_mask = 0x07;
    machine.timer.irq_status = 0x06;
    machine.cpu.cpu_regs.a = 0x55;
    machine.cpu.cpu_regs.saved_budget = 1234;
    machine.cpu.cpu_regs.pending_irq = 4;
}

class Run : public testing::Test {
protected:
    // Member order matters: the reference binds to what owned already holds, and card and backup
    // are built from dir. TearDown runs before any of them is destroyed, so the folder still
    // exists when the cartridge is closed.
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    TempDir dir;
    std::string card = dir / "card.pce";
    std::string backup = dir / "backup.dat";
    void SetUp() override { write_file(card, card_with_reset_vector()); }
    // Returns void because ASSERT_EQ can only be used in such a function. It does not reset the
    // machine; each test does that itself.
    void open_card()
    {
        testing::internal::CaptureStdout();
        ASSERT_EQ(open_cartridge(machine, card.c_str(), backup.c_str()), 0);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        // A test that never opened a card in this machine has no image, and then there is nothing
        // to close.
        if (machine.card.image.get())
            close_cartridge(machine, backup.c_str());
    }
};

TEST(Timing, ConstantsHoldTheirValues)
{
    EXPECT_EQ(cpu_clock_num, 78750000u);
    EXPECT_EQ(cpu_clock_den, 11u);
    EXPECT_NEAR(cpu_clock, 7159090.9, 0.1);
    EXPECT_EQ(cycles_per_line, 455);
    EXPECT_EQ(short_frame_lines * cycles_per_line, 119210);
    EXPECT_EQ(max_frame_cycles, 119665);
    EXPECT_EQ(timer_period, 1024u);
    // Exact, where the clock as a double would round: a frame's sound at
    // 22,050 Hz is 367.17 frames, and a second of cycles is 22,050 of them
    // after nearly two days of play.
    EXPECT_EQ(cycles_to_periods(119210, 22050), 367u);
    // cpu_clock_num cycles last exactly 11 seconds, so the expected count has no remainder. It is
    // 38,808,000,000, too large for 32 bits, hence the uint64_t.
    EXPECT_EQ(cycles_to_periods(cpu_clock_num * 160000, 22050), uint64_t(22050) * 11 * 160000);
}

TEST_F(Run, ResetBringsEveryDeviceToItsPowerOnValues)
{
    open_card();
    scribble_over_devices(machine);
    reset_machine(machine);

    // The first event is the first line's advance, of a short frame at 0.
    const int32_t advance = line_timing(machine).advance;
    EXPECT_GT(advance, 0);
    EXPECT_LT(advance, cycles_per_line);
    // The stretch's length, the budget left and the time of the next event start out equal, since
    // no cycle has been spent and the frame begins at 0.
    EXPECT_EQ(machine.cpu.cpu_regs.cycles_per_line, advance);
    EXPECT_EQ(machine.cpu.cpu_regs.cycle_budget, advance);
    EXPECT_EQ(machine.scan.event_at, advance);
    EXPECT_EQ(machine.scan.frame_origin, 0u);
    EXPECT_EQ(machine.scan.frame_length, 119210);
    EXPECT_EQ(machine.scan.in_window, 0);
    EXPECT_EQ(machine_cycles(machine), 0u);
    EXPECT_EQ(machine.vce.control, 0);
    EXPECT_EQ(machine.cpu.cpu_regs.saved_budget, 0);
    EXPECT_EQ(machine.cpu.cpu_regs.pending_irq, 0);
    EXPECT_EQ(machine.cpu.cpu_regs.a, 0);
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0xE123);  // the vector came through the card's bank table
    EXPECT_EQ(machine.cpu.cpu_regs.mpr[0], 0xFF);
    EXPECT_EQ(machine.cpu.cpu_regs.mpr[1], 0xF8);

    for (auto r : machine.vdc.vdc_registers)
        EXPECT_EQ(r, 0);
    EXPECT_EQ(machine.vdc.vdc_select, 0);
    EXPECT_EQ(machine.vdc.vdc_status, 0);
    EXPECT_EQ(machine.vdc.vram_write_latch, 0);
    // Not every power-on value is zero: the increment is 1, last_line is 255 and each sound
    // channel's control is 0x80.
    EXPECT_EQ(machine.vdc.vram_increment, 1);
    EXPECT_EQ(machine.vdc.satb_pending, 0);
    EXPECT_EQ(machine.vdc.map_width, 0);
    EXPECT_EQ(machine.vdc.map_height, 0);
    EXPECT_EQ(machine.vdc.display_width, 0);
    EXPECT_EQ(machine.scan.first_line, 0);
    EXPECT_EQ(machine.scan.last_line, 255);
    EXPECT_EQ(machine.scan.scanline, 0);
    EXPECT_EQ(machine.vce.colour_table[17], 0);
    EXPECT_EQ(machine.vce.colour_address, 0);
    for (const PsgChannel& ch : machine.psg.psg_channels) {
        EXPECT_EQ(ch.control, 0x80);
        // The OR is zero only if all four fields are.
        EXPECT_EQ(ch.frequency_low | ch.frequency_high | ch.balance | ch.noise, 0);
    }
    EXPECT_EQ(machine.psg.wave_ram[3][4], 0);
    EXPECT_EQ(machine.psg.wave_write_index[1], 0);
    EXPECT_EQ(machine.psg.psg_select, 0);
    EXPECT_EQ(machine.psg.psg_main_balance, 0);
    EXPECT_EQ(machine.psg.lfo_frequency, 0);
    EXPECT_EQ(machine.psg.lfo_control, 0);

    // As the game sees them: timer stopped at 0, nothing masked, pads
    // released on a PC Engine without a CD unit.
    EXPECT_EQ(io_read(machine, 0x0C00), 0);
    EXPECT_EQ(timer_tick(machine), 0);
    EXPECT_EQ(machine.timer.timer_reload, 0);
    EXPECT_EQ(io_read(machine, 0x1402), 0);
    EXPECT_EQ(io_read(machine, 0x1403), 0);
    // The low four bits of 0xBF are all set, and a set bit means a button not pressed. Both halves
    // of each pad are read.
    for (int pad = 0; pad < 5; ++pad) {
        io_write(machine, 0x1000, 1);
        EXPECT_EQ(io_read(machine, 0x1000), 0xBF) << pad;
        io_write(machine, 0x1000, 0);
        EXPECT_EQ(io_read(machine, 0x1000), 0xBF) << pad;
    }
}

// Pads 2-5 of a frame's input reach the port at the key sample, in the
// order the adapter hands them out.
TEST_F(Run, FrameInputFeedsAllFivePads)
{
    open_card();
    reset_machine(machine);
    FrameInput input;
    input.pad = 0x11;
    // Five different values, so that swapped pads would be noticed.
    const uint8_t more[4] = {0x22, 0x44, 0x88, 0x0F};
    std::copy(more, more + 4, input.other_pads);
    run_frame(machine, input);
    const uint8_t expected[5] = {0x11, 0x22, 0x44, 0x88, 0x0F};
    // Takes the port back to the first pad. Each round below then reads one pad, the high four
    // bits after writing 1 and the low four after writing 0. Pad 1 holds 0x11, so both reads give
    // 0x0E.
    io_write(machine, 0x1000, 3);
    for (int pad = 0; pad < 5; ++pad) {
        io_write(machine, 0x1000, 1);
        EXPECT_EQ(io_read(machine, 0x1000) & 0x0F, (~expected[pad] >> 4) & 0x0F) << pad;
        io_write(machine, 0x1000, 0);
        EXPECT_EQ(io_read(machine, 0x1000) & 0x0F, ~expected[pad] & 0x0F) << pad;
    }
}

// A power-on starts from nothing an earlier run left, memories included;
// only the backup RAM, which the battery keeps, comes through.
TEST_F(Run, NothingButTheBackupRamOutlivesARun)
{
    open_card();
    reset_machine(machine);
    machine.memory.work_ram[0x10] = 0x99;
    machine.memory.extra_ram[5] = 0x98;
    machine.memory.card_ram[7] = 0x97;
    machine.vce.palette_map[3] = 0x96;
    machine.render.sprite_mask[9] = 0x95;
    machine.backup.backup_ram[1] = 0x94;
    // The card stays open, so this second reset alone must clear the marks; each is nonzero to
    // make that visible.
    reset_machine(machine);
    EXPECT_EQ(machine.memory.work_ram[0x10], 0);
    EXPECT_EQ(machine.memory.extra_ram[5], 0);
    EXPECT_EQ(machine.memory.card_ram[7], 0);
    EXPECT_EQ(machine.vce.palette_map[3], 0);
    EXPECT_EQ(machine.render.sprite_mask[9], 0);
    EXPECT_EQ(machine.backup.backup_ram[1], 0x94);
}

// The frame's input is what the key sample hands the joypad port: pad 1
// and the four of a multi-pad adapter, each frame afresh.
TEST_F(Run, EveryPadOfTheFrameInputReachesThePort)
{
    open_card();
    reset_machine(machine);
    FrameInput in;
    in.pad = 0x11;
    // The cast drops the ninth bit: 0x21 << 3 is 0x108, which becomes 0x08, the last value
    // expected below.
    for (int p = 0; p < 4; ++p)
        in.other_pads[p] = uint8_t(0x21 << p);
    run_frame(machine, in);
    const uint8_t expected[5] = {0x11, 0x21, 0x42, 0x84, 0x08};
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(machine.pad.pad_state[p], expected[p]) << "pad " << p + 1;
    // An empty input must replace the previous frame's buttons, not add to them.
    run_frame(machine, FrameInput{});
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(machine.pad.pad_state[p], 0) << "released, pad " << p + 1;
}

TEST_F(Run, CardThatDoesNotOpenRunsNothingAndLeavesTheBackupAlone)
{
    // Hides the fixture's own machine, which stays without a card, so TearDown skips closing it.
    const std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& run = *owned;
    scribble_over_devices(run);
    uint16_t pc_before = run.cpu.cpu_regs.pc;
    const FrameDriver no_frames{[](void*) { return FrameInput{}; }, [](void*, const FrameOutput&) {}, nullptr};
    // This 0 comes from a run that never started; it does not mean success as open_cartridge's 0
    // does.
    EXPECT_EQ(run_cartridge(run, (dir / "missing.pce").c_str(), backup.c_str(), no_frames), 0);
    EXPECT_FALSE(std::filesystem::exists(backup));
    EXPECT_EQ(run.cpu.cpu_regs.pc, pc_before);  // no reset happened
    // Still the scribbled value; a reset would have made it 0.
    EXPECT_EQ(run.timer.irq_mask, 0x07);
}

}  // namespace
