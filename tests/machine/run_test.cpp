#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "io/io_page.h"
#include "io/joypad.h"
#include "io/timer.h"
#include "machine/backup.h"
#include "machine/cartridge.h"
#include "machine/run.h"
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
    bytes[0x1FFE] = 0x23;
    bytes[0x1FFF] = 0xE1;
    return bytes;
}

void scribble_over_devices()
{
    for (auto& r : vdc_registers)
        r = 0xBEEF;
    vdc_select = 7;
    vdc_status = 0x3F;
    vram_write_latch = 9;
    vram_increment = 32;
    satb_pending = 1;
    map_width = 64;
    map_height = 64;
    display_width = 320;
    first_line = 20;
    last_line = 200;
    vblank_deferred = 1;
    scanline = 100;
    colour_table[17] = 0x1FF;
    colour_address = 300;
    psg_channels[2] = {1, 2, 3, 4, 5};
    wave_ram[3][4] = 0x1F;
    wave_write_index[1] = 6;
    psg_select = 5;
    psg_main_balance = 0xEE;
    lfo_frequency = 3;
    lfo_control = 0x81;
    for (auto& p : pad_state)
        p = 0xFF;
    pad_select = 1;
    pad_index = 3;
    timer_reload = 40;
    timer_running = 1;
    timer_counter = 12;
    irq_mask = 0x07;
    irq_status = 0x06;
    cpu_regs.a = 0x55;
    cpu_regs.saved_budget = 1234;
    cpu_regs.pending_irq = 4;
}

class Run : public testing::Test {
protected:
    TempDir dir;
    std::string card = dir / "card.pce";
    std::string backup = dir / "backup.dat";
    void SetUp() override { write_file(card, card_with_reset_vector()); }
    void open_card()
    {
        testing::internal::CaptureStdout();
        ASSERT_EQ(open_cartridge(card.c_str(), backup.c_str()), 0);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        if (backup_ram)
            close_cartridge(backup.c_str());
    }
};

TEST(Timing, ConstantsHoldTheirValues)
{
    EXPECT_EQ(cpu_clock, 7160000);
    EXPECT_EQ(lines_per_frame, 263);
    EXPECT_EQ(cycles_per_line, 453);  // 453.74 truncated
    EXPECT_EQ(timer_period, 1024u);
}

TEST_F(Run, ResetBringsEveryDeviceToItsPowerOnValues)
{
    open_card();
    scribble_over_devices();
    reset_machine(cpu_regs);

    EXPECT_EQ(cpu_regs.cycles_per_line, 453);
    EXPECT_EQ(cpu_regs.cycle_budget, 453);
    EXPECT_EQ(cpu_regs.saved_budget, 0);
    EXPECT_EQ(cpu_regs.pending_irq, 0);
    EXPECT_EQ(cpu_regs.a, 0);
    EXPECT_EQ(cpu_regs.pc, 0xE123);  // the vector came through the card's bank table
    EXPECT_EQ(cpu_regs.mpr[0], 0xFF);
    EXPECT_EQ(cpu_regs.mpr[1], 0xF8);

    for (auto r : vdc_registers)
        EXPECT_EQ(r, 0);
    EXPECT_EQ(vdc_select, 0);
    EXPECT_EQ(vdc_status, 0);
    EXPECT_EQ(vram_write_latch, 0);
    EXPECT_EQ(vram_increment, 1);
    EXPECT_EQ(satb_pending, 0);
    EXPECT_EQ(map_width, 0);
    EXPECT_EQ(map_height, 0);
    EXPECT_EQ(display_width, 0);
    EXPECT_EQ(first_line, 0);
    EXPECT_EQ(last_line, 255);
    EXPECT_EQ(vblank_deferred, 0);
    EXPECT_EQ(scanline, 0);
    EXPECT_EQ(colour_table[17], 0);
    EXPECT_EQ(colour_address, 0);
    for (const PsgChannel& ch : psg_channels) {
        EXPECT_EQ(ch.control, 0x80);
        EXPECT_EQ(ch.frequency_low | ch.frequency_high | ch.balance | ch.noise, 0);
    }
    EXPECT_EQ(wave_ram[3][4], 0);
    EXPECT_EQ(wave_write_index[1], 0);
    EXPECT_EQ(psg_select, 0);
    EXPECT_EQ(psg_main_balance, 0);
    EXPECT_EQ(lfo_frequency, 0);
    EXPECT_EQ(lfo_control, 0);

    // As the game sees them: timer stopped at 0, nothing masked, pads released.
    EXPECT_EQ(io_read(0x0C00), 0);
    EXPECT_EQ(timer_tick(), 0);
    EXPECT_EQ(timer_reload, 0);
    EXPECT_EQ(io_read(0x1402), 0);
    EXPECT_EQ(io_read(0x1403), 0);
    for (int pad = 0; pad < 5; ++pad) {
        io_write(0x1000, 1);
        EXPECT_EQ(io_read(0x1000), 0x0F) << pad;
        io_write(0x1000, 0);
        EXPECT_EQ(io_read(0x1000), 0x0F) << pad;
    }
}

TEST_F(Run, RamStartsClearedEveryRun)
{
    open_card();
    reset_machine(cpu_regs);
    work_ram[0x10] = 0x99;
    extra_ram[5] = 0x98;
    card_ram[7] = 0x97;
    close_cartridge(backup.c_str());
    open_card();
    reset_machine(cpu_regs);
    EXPECT_EQ(work_ram[0x10], 0);
    EXPECT_EQ(extra_ram[5], 0);
    EXPECT_EQ(card_ram[7], 0);
}

TEST_F(Run, CardThatDoesNotOpenRunsNothingAndLeavesTheBackupAlone)
{
    scribble_over_devices();
    uint16_t pc_before = cpu_regs.pc;
    EXPECT_EQ(run_cartridge((dir / "missing.pce").c_str(), backup.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(backup));
    EXPECT_EQ(cpu_regs.pc, pc_before);  // no reset happened
    EXPECT_EQ(irq_mask, 0x07);
}

}  // namespace
