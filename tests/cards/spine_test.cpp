/*
 * Runs the spine card twice, by two routes, and checks what it leaves behind. The first test opens
 * the card, resets the machine and drives the processor loop directly, with the real timer tick
 * and a line hook that ends the run. The second hands the card to run_cartridge with a driver that
 * asks to quit. Both then read the card's report from work RAM and its mark in backup RAM, the
 * second from the saved file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/exec.h"
#include "io/timer.h"
#include "frontend/backup.h"
#include "machine/cartridge.h"
#include "frontend/emulation.h"
#include "frontend/card_file.h"
#include "machine/machine.h"
#include "tests/machine/temp_files.h"

namespace {

std::string spine_card()
{
    return std::string(MAROVANE_CARDS) + "/spine.pce";
}

// The hook is a template argument, a plain function without state of its own, so its countdown
// lives here. Set it before each run: left at 0, the run stops at the first line's end.
int lines_left = 0;

// Lines of the console's length, with nothing of the display in them.
int stop_after_lines(Machine& m)
{
    m.cpu.cpu_regs.cycles_per_line = cycles_per_line;
    // Set to 100, the hundredth call brings the count to 0 and asks for the stop.
    return --lines_left <= 0 ? stop_request : 0;
}

// Offsets in work RAM of what the card reports (page 1 starts at 0x2000).
constexpr int ticks = 0x00;
constexpr int result = 0x300;
constexpr int tma_seen = 0x304;
constexpr int sum = 0x305;
constexpr int swaps = 0x307;
constexpr int copy = 0x308;
constexpr int bits = 0x310;
constexpr int timer_seen = 0x311;
constexpr int done = 0x312;

class Spine : public testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it must be declared after it; machine likewise follows owned.
    std::string backup = dir / "backup.dat";
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    void SetUp() override
    {
        if (!std::filesystem::exists(spine_card()))
            GTEST_SKIP() << "no spine card at " << spine_card() << " (cc65 missing?)";
    }
    void TearDown() override
    {
        // TearDown also runs after a skip, when no card was opened, and after run_cartridge, which
        // leaves image null.
        if (machine.card.image)
            close_cartridge(machine, backup.c_str());
    }
};

TEST_F(Spine, RunsFromResetThroughTimerInterrupts)
{
    testing::internal::CaptureStderr();
    ASSERT_EQ(open_cartridge(machine, spine_card().c_str(), backup.c_str()), 0);
    testing::internal::GetCapturedStderr();
    reset_machine(machine);
    lines_left = 100;
    cpu_run_with<stop_after_lines, timer_tick>(machine);

    EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine.memory.work_ram + result), 4), "SPNE");
    EXPECT_EQ(machine.memory.work_ram[tma_seen], 0xF8);
    // Low byte first: 5050 is 0x13BA, so 0xBA at 0x305 and 0x13 at 0x306.
    EXPECT_EQ(machine.memory.work_ram[sum] | machine.memory.work_ram[sum + 1] << 8, 5050);
    EXPECT_EQ(machine.memory.work_ram[swaps], 0x5A);
    const uint8_t table[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(std::memcmp(machine.memory.work_ram + copy, table, 8), 0);
    EXPECT_EQ(machine.memory.work_ram[bits], 0xC3);
    EXPECT_EQ(machine.memory.work_ram[done], 0x01);
    // Reload 0: one interrupt per 1,024 cycles from the start of the timer,
    // which comes after the card's checks, some 2,800 cycles after reset.
    int counted = machine.memory.work_ram[ticks] | machine.memory.work_ram[ticks + 1] << 8;
    // Whole periods since reset, so an upper bound. At 45,000 cycles this is 43; a timer started
    // at 2,800 has had 41 full periods, within 40 to 43.
    int periods = int(machine.cpu.cpu_regs.total_cycles / 1024);
    EXPECT_GE(counted, periods - 3);
    EXPECT_LE(counted, periods);
    EXPECT_EQ(machine.memory.work_ram[timer_seen], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine.backup.backup_ram), 3), "MRV");
}

TEST_F(Spine, WholeRunSavesWhatTheCardWroteToBackupRam)
{
    // The quit key at the first frame.
    const FrameDriver quit_at_once{[](void*) { FrameInput in; in.quit = true; return in; },
                                   [](void*, const FrameOutput&) {}, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_cartridge(machine, spine_card().c_str(), backup.c_str(), quit_at_once), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");   // no backup file yet is no fault

    // The machine as the run left it.
    const Machine& ran = machine;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ran.memory.work_ram + result), 4), "SPNE");
    std::vector<uint8_t> saved = read_file(backup);
    ASSERT_EQ(saved.size(), 8192u);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 3), "MRV");
    // The run closed the card itself, so TearDown must not close it again.
    EXPECT_EQ(ran.card.image, nullptr);
}

}  // namespace
