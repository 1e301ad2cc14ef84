// The execution loop with scripted line and timer hooks: budget, overrun,
// timer schedule, interrupt entry, pending kinds and the I-release step.
#include "machine/machine.h"
#include <algorithm>
#include "tests/cpu/cpu_fixture.h"
#include "cpu/exec.h"
#include "cpu/memory.h"
#include "machine/cartridge.h"

namespace {

struct LineEnd {
    int32_t budget;  // cycle_budget as end_of_line finds it
    uint32_t total_cycles;
    uint32_t last_timer_cycle;
    uint16_t pc;
};
std::vector<LineEnd> line_ends;
std::vector<int> line_answers;  // answer per call; stop_request once exhausted
std::vector<int> tick_answers;  // answer per call; 0 once exhausted
int tick_calls;

int scripted_end_of_line(Machine& m) {
    size_t call = line_ends.size();
    line_ends.push_back({m.cpu.cpu_regs.cycle_budget, m.cpu.cpu_regs.total_cycles, m.cpu.last_timer_cycle, m.cpu.cpu_regs.pc});
    return call < line_answers.size() ? line_answers[call] : stop_request;
}

int scripted_timer_tick(Machine&) {
    size_t call = size_t(tick_calls++);
    return call < tick_answers.size() ? tick_answers[call] : 0;
}

class LoopTest : public CpuTest {
protected:
    uint16_t run() { return cpu_run_with<scripted_end_of_line, scripted_timer_tick>(machine); }
    void SetUp() override {
        CpuTest::SetUp();
        line_ends.clear();
        line_answers.clear();
        tick_answers.clear();
        tick_calls = 0;
        // NOP; BRA back to it.
        poke(0xE000, {0xEA, 0x80, 0xFD});
        set_vector(0xFFFA, 0xF000);  // timer
        set_vector(0xFFF8, 0xF100);  // irq1
        set_vector(0xFFF6, 0xF200);  // irq2 and BRK
        set_vector(0xFFFC, 0xF300);  // nmi
    }
    void set_vector(uint16_t at, uint16_t target) { poke(at, {uint8_t(target), uint8_t(target >> 8)}); }
    // TII of `length` bytes inside work RAM: charges 17 + 6 x length in one step.
    void long_transfer_at(uint16_t at, uint16_t length) {
        poke(at, {0x73, 0x00, 0x24, 0x00, 0x30, uint8_t(length), uint8_t(length >> 8)});
    }
};

}  // namespace

TEST_F(LoopTest, LineOverrunCarriesAndSkipsTheTimerCheck) {
    poke(0xE000, {0x02});  // SXY, 3 cycles
    machine.cpu.cpu_regs.cycle_budget = 1;
    machine.cpu.cpu_regs.total_cycles = 5000;
    machine.cpu.last_timer_cycle = 5000 - 1500;
    EXPECT_EQ(run(), 0xE001);
    ASSERT_EQ(line_ends.size(), 1u);
    EXPECT_EQ(line_ends[0].budget, -2);
    EXPECT_EQ(machine.cpu.cpu_regs.cycle_budget, 451);
    EXPECT_EQ(tick_calls, 0);
    EXPECT_EQ(machine.cpu.last_timer_cycle, 5000u - 1500u);  // lag 1503: not realigned
}

TEST_F(LoopTest, TimerAdvancesByExactlyOnePeriod) {
    machine.cpu.cpu_regs.cycle_budget = 3;
    machine.cpu.cpu_regs.total_cycles = 1023;
    run();  // NOP leaves 1: timer; BRA ends the line
    EXPECT_EQ(tick_calls, 1);
    EXPECT_EQ(machine.cpu.last_timer_cycle, 1024u);
    EXPECT_EQ(machine.cpu.cpu_regs.total_cycles, 1029u);
}

TEST_F(LoopTest, LaggingTimerCatchesUpOnePeriodPerInstruction) {
    machine.cpu.cpu_regs.cycle_budget = 100;
    machine.cpu.cpu_regs.total_cycles = 2100;  // more than two periods behind
    poke(0xE000, {0xEA, 0xEA, 0xEA, 0xEA});
    long_transfer_at(0xE004, 100);
    run();
    EXPECT_EQ(tick_calls, 2);
    EXPECT_EQ(line_ends[0].last_timer_cycle, 2048u);
}

TEST_F(LoopTest, LineEndFarBehindDropsMissedTimerSteps) {
    // A transfer of 6,017 cycles ends the line; the timer is set to now.
    long_transfer_at(0xE000, 1000);
    poke(0xE007, {0xEA});
    line_answers = {0};
    run();
    EXPECT_EQ(tick_calls, 0);
    ASSERT_EQ(line_ends.size(), 2u);
    EXPECT_EQ(line_ends[0].last_timer_cycle, 0u);
    EXPECT_EQ(line_ends[1].last_timer_cycle, 6017u);
}

TEST_F(LoopTest, TimerInterruptIsEnteredAfterTheInstruction) {
    set_status(0x01);
    machine.cpu.cpu_regs.cycle_budget = 3;
    machine.cpu.cpu_regs.total_cycles = 1023;
    tick_answers = {timer};
    poke(0xF000, {0xEA});
    run();
    ASSERT_EQ(line_ends.size(), 1u);
    EXPECT_EQ(line_ends[0].budget, 3 - 2 - 8 - 2);  // the entry's 8 charged as an instruction's
    EXPECT_EQ(line_ends[0].total_cycles, 1023u + 2u + 8u + 2u);
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0xF001);
    EXPECT_EQ(machine.memory.work_ram[0x1FF], 0xE0);
    EXPECT_EQ(machine.memory.work_ram[0x1FE], 0x01);
    EXPECT_EQ(machine.memory.work_ram[0x1FD], 0x01);  // bit 4 clear
    EXPECT_EQ(machine.cpu.cpu_regs.p & 0x04, 0x04);
}

TEST_F(LoopTest, KindArrivingWithISetWaitsForCli) {
    machine.cpu.cpu_regs.cycle_budget = 100;
    machine.cpu.cpu_regs.total_cycles = 1023;
    tick_answers = {timer};
    poke(0xE000, {0xEA, 0x58});  // NOP (timer arrives, I set), CLI
    long_transfer_at(0xF000, 100);
    run();
    EXPECT_EQ(tick_calls, 1);
    ASSERT_EQ(line_ends.size(), 1u);
    // The CLI's cycles, charged while the budget was parked, come off it
    // all the same: every cycle counts towards the event.
    EXPECT_EQ(line_ends[0].budget, 100 - 2 - 2 - 8 - 617);
    EXPECT_EQ(line_ends[0].pc, 0xF007);
    EXPECT_EQ(machine.memory.work_ram[0x1FE], 0x02);  // returns after the CLI
    EXPECT_EQ(machine.cpu.cpu_regs.pending_irq, 0);
    EXPECT_EQ(machine.cpu.cpu_regs.irq_recheck, 0);
}

TEST_F(LoopTest, TwoPendingKindsAreDeliveredTimerFirst) {
    machine.cpu.cpu_regs.cycle_budget = 100;
    machine.cpu.cpu_regs.pending_irq = timer | irq1;
    poke(0xE000, {0x58});        // CLI
    poke(0xF000, {0xEA, 0x40});  // timer handler: NOP, RTI
    long_transfer_at(0xF100, 100);
    run();
    ASSERT_EQ(line_ends.size(), 1u);
    // After the handler's NOP, irq1 went back to pending and the budget
    // returned, less the CLI, the entry and the NOP; the RTI then
    // delivered irq1.
    EXPECT_EQ(line_ends[0].budget, 100 - 2 - 8 - 2 - 7 - 8 - 617);
    EXPECT_EQ(line_ends[0].total_cycles, 2u + 8u + 2u + 7u + 8u + 617u);
    EXPECT_EQ(line_ends[0].pc, 0xF107);
    EXPECT_EQ(machine.memory.work_ram[0x1FF], 0xE0);
    EXPECT_EQ(machine.memory.work_ram[0x1FE], 0x01);
    EXPECT_EQ(machine.cpu.cpu_regs.pending_irq, 0);
}

TEST_F(LoopTest, IReleaseOnlyWhenISetToClearWithKindsWaiting) {
    struct Row {
        const char* name;
        uint8_t opcode;
        uint8_t p, pending, pulled;
        bool releases;
    };
    const Row rows[] = {
        {"cli with kinds waiting", 0x58, 0x04, timer, 0x00, true},
        {"cli with nothing waiting", 0x58, 0x04, 0, 0x00, false},
        {"cli with I already clear", 0x58, 0x00, timer, 0x00, false},
        {"plp clearing I", 0x28, 0x04, irq1, 0x00, true},
        {"plp keeping I", 0x28, 0x04, irq1, 0x04, false},
        {"rti clearing I", 0x40, 0x04, irq2, 0x00, true},
        {"rti keeping I", 0x40, 0x04, irq2, 0x04, false},
    };
    for (const Row& row : rows) {
        SetUp();
        poke(0xE000, {row.opcode});
        set_status(row.p);
        machine.cpu.cpu_regs.pending_irq = row.pending;
        machine.cpu.cpu_regs.cycle_budget = 200;
        machine.cpu.cpu_regs.s = 0xFC;
        machine.memory.work_ram[0x1FD] = row.pulled;
        step();
        EXPECT_EQ(machine.cpu.cpu_regs.irq_recheck, row.releases ? 1 : 0) << row.name;
        EXPECT_EQ(machine.cpu.cpu_regs.cycle_budget, row.releases ? 0 : 200) << row.name;
        if (row.releases) {
            EXPECT_EQ(machine.cpu.cpu_regs.saved_budget, 200) << row.name;
        }
        EXPECT_EQ(machine.cpu.cpu_regs.pending_irq, row.pending) << row.name;
    }
}

TEST_F(LoopTest, StopRequestReturnsWithTheBudgetRefilled) {
    set_status(0x00);
    machine.cpu.cpu_regs.cycle_budget = 1;
    machine.cpu.cpu_regs.pending_irq = 0;
    EXPECT_EQ(run(), 0xE001);
    EXPECT_EQ(machine.cpu.cpu_regs.cycle_budget, 1 - 2 + 453);
    EXPECT_EQ(machine.cpu.cpu_regs.s, 0xFF);
}

TEST_F(LoopTest, LineEndInterruptIsEntered) {
    set_status(0x00);
    machine.cpu.cpu_regs.cycle_budget = 1;
    line_answers = {irq1};
    long_transfer_at(0xF100, 100);
    run();
    ASSERT_EQ(line_ends.size(), 2u);
    EXPECT_EQ(line_ends[1].budget, 1 - 2 + 453 - 8 - 617);
    EXPECT_EQ(line_ends[1].pc, 0xF107);
}

TEST_F(LoopTest, InterruptEntryByKind) {
    struct Row { int kind; uint8_t p; uint16_t pc; uint8_t p_after; };
    const Row rows[] = {
        {irq1, 0x09, 0xF100, 0x05},
        {timer, 0x08, 0xF000, 0x04},
        {irq2, 0x00, 0xF200, 0x04},
        {nmi, 0x0C, 0xF300, 0x04},  // taken with I set, I left as it was
        {nmi, 0x00, 0xF300, 0x00},
    };
    for (const Row& row : rows) {
        SetUp();
        set_status(row.p);
        machine.cpu.cpu_regs.cycle_budget = 50;
        cpu_interrupt(machine, row.kind);
        EXPECT_EQ(machine.cpu.cpu_regs.pc, row.pc) << row.kind;
        EXPECT_EQ(machine.cpu.cpu_regs.p & 0x0D, row.p_after) << row.kind;
        EXPECT_EQ(machine.cpu.cpu_regs.cycle_budget, 42) << row.kind;
        EXPECT_EQ(machine.memory.work_ram[0x1FD], uint8_t(row.p & 0x0D)) << row.kind;  // no bit 4
        EXPECT_EQ(machine.cpu.cpu_regs.total_cycles, 8u) << row.kind;
    }
    // Masked kinds only wait.
    SetUp();
    set_status(0x04);
    cpu_interrupt(machine, timer);
    cpu_interrupt(machine, irq1);
    EXPECT_EQ(machine.cpu.cpu_regs.pending_irq, timer | irq1);
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0xE000);
    EXPECT_EQ(machine.cpu.cpu_regs.s, 0xFF);
}

// A loop of the longest transfers would drive the budget down by 394,257
// cycles a turn and overflow it after a few thousand turns; it stops at the
// floor instead, and one transfer on its own keeps every line it owes.
TEST_F(LoopTest, BudgetStopsAtItsFloorUnderLongTransfers) {
    // TIN of 65,536 bytes onto one byte of work RAM, so the code survives;
    // its source passes the display controller's 1,024 addresses, a cycle
    // more each.
    constexpr int32_t transfer = 17 + 6 * 65536 + 1024;
    poke(0xE000, {0xD3, 0x00, 0x24, 0x00, 0x30, 0x00, 0x00});
    poke(0xE007, {0x80, 0xF7});  // BRA back to the transfer
    line_answers.assign(40, 0);
    run();
    int32_t lowest = 0;
    for (const LineEnd& end : line_ends) lowest = std::min(lowest, end.budget);
    EXPECT_GE(lowest, budget_floor - transfer);
    EXPECT_LE(lowest, budget_floor);

    SetUp();
    poke(0xE000, {0xD3, 0x00, 0x24, 0x00, 0x30, 0x00, 0x00});
    poke(0xE007, {0xEA, 0x80, 0xFD});
    line_answers.assign(2000, 0);
    run();
    // 453 - 394,257 after the transfer: the following NOPs and BRAs each
    // end a line, some 870 of them, until the budget is back above 0.
    EXPECT_EQ(line_ends[0].budget, 453 - transfer);
    size_t owed = 0;
    while (owed < line_ends.size() && line_ends[owed].budget + 453 <= 0) ++owed;
    EXPECT_GT(owed, 860u);
    EXPECT_LT(owed, 880u);
}

// The loop reads instruction bytes through a window onto the code's block;
// code that runs across a page end, remaps its own page or rewrites its own
// operands must run as the plain loop, which looks every byte up, runs it.
TEST_F(LoopTest, CodeAcrossPageEndsRemapsAndRewritesRunsAsThePlainLoop) {
    auto program = [&] {
        // Bank 0 at 0xE000: map banks 2 and 5 at pages 2 and 3 (not blocks
        // that follow each other), rewrite and run code in work RAM, then
        // run into the end of page 2.
        poke(0xE000, {0xA9, 0x02, 0x53, 0x04, 0xA9, 0x05, 0x53, 0x08, 0x4C, 0x00, 0x21});
        // Work RAM 0x2100: LDA #$AA; STA $2106; LDX #$00 (its operand now
        // $AA); JMP $5FF0.
        poke(0x2100, {0xA9, 0xAA, 0x8D, 0x06, 0x21, 0xA2, 0x00, 0x4C, 0xF0, 0x5F});
        // Bank 2 at 0x5FF0: LDY #$22, twelve NOPs, then LDA $3000 with its
        // high byte at 0x6000, in bank 5.
        const uint8_t end_of_page[] = {0xA0, 0x22, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA,
                                       0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xAD, 0x00};
        std::copy(std::begin(end_of_page), std::end(end_of_page), &test_banks[2][0x1FF0]);
        // 0x6001 (bank 5): STA $2000; LDA #$04; TAM #$08: page 3 turns to
        // bank 4 under the running code, which goes on at 0x6008 there.
        const uint8_t start_of_page[] = {0x30, 0x8D, 0x00, 0x20, 0xA9, 0x04, 0x53, 0x08};
        std::copy(std::begin(start_of_page), std::end(start_of_page), &test_banks[5][0]);
        // Bank 4 at 0x6008: LDX #$55; STX $2001; BRA to itself.
        const uint8_t tail[] = {0xA2, 0x55, 0x8E, 0x01, 0x20, 0x80, 0xFE};
        std::copy(std::begin(tail), std::end(tail), &test_banks[4][8]);
        machine.memory.work_ram[0x1000] = 0x77;  // what LDA $3000 reads
    };
    struct Outcome {
        CpuRegs regs;
        uint8_t ram[4];
    };
    auto outcome = [&] {
        return Outcome{machine.cpu.cpu_regs,
                       {machine.memory.work_ram[0x0000], machine.memory.work_ram[0x0001],
                        machine.memory.work_ram[0x0106], machine.memory.work_ram[0x1000]}};
    };
    program();
    line_answers.assign(3, 0);
    run();
    const Outcome sliced = outcome();

    SetUp();
    program();
    line_answers.assign(3, 0);
    machine.shortcuts.slices = false;
    run();
    machine.shortcuts.slices = true;
    const Outcome plain = outcome();

    EXPECT_EQ(sliced.ram[0], 0x77);  // LDA $3000 read across the page end
    EXPECT_EQ(sliced.ram[1], 0x55);  // the code went on in bank 4
    EXPECT_EQ(sliced.ram[2], 0xAA);  // the rewritten operand
    EXPECT_EQ(sliced.regs.x, 0x55);
    EXPECT_EQ(std::vector<uint8_t>(sliced.ram, sliced.ram + 4), std::vector<uint8_t>(plain.ram, plain.ram + 4));
    EXPECT_EQ(sliced.regs.pc, plain.regs.pc);
    EXPECT_EQ(sliced.regs.a, plain.regs.a);
    EXPECT_EQ(sliced.regs.x, plain.regs.x);
    EXPECT_EQ(sliced.regs.y, plain.regs.y);
    EXPECT_EQ(sliced.regs.total_cycles, plain.regs.total_cycles);
    EXPECT_EQ(sliced.regs.cycle_budget, plain.regs.cycle_budget);
}

// An instruction whose bytes run past 0xFFFF reads them from page 0, and the
// next one goes on at the wrapped address, in both loops.
TEST_F(LoopTest, InstructionOverTheTopOfMemoryWrapsToPageZero) {
    for (int sliced = 0; sliced < 2; ++sliced) {
        SetUp();
        // Page 0 to bank 3, page 1 to work RAM; then TII at 0xFFFB, whose
        // length lies at 0x0000, and LDA #$5A; STA $2020; BRA to itself.
        poke(0xE000, {0xA9, 0x03, 0x53, 0x01, 0xA9, 0xF8, 0x53, 0x02, 0x4C, 0xFB, 0xFF});
        poke(0xFFFB, {0x73, 0x00, 0x21, 0x10, 0x20});
        test_banks[3][0] = 0x03;
        test_banks[3][1] = 0x00;
        const uint8_t after[] = {0xA9, 0x5A, 0x8D, 0x20, 0x20, 0x80, 0xFE};
        std::copy(std::begin(after), std::end(after), &test_banks[3][2]);
        machine.memory.work_ram[0x100] = 0x11;
        machine.memory.work_ram[0x101] = 0x22;
        machine.memory.work_ram[0x102] = 0x33;
        machine.memory.work_ram[0x103] = 0x44;
        line_answers.assign(1, 0);
        machine.shortcuts.slices = sliced == 1;
        run();
        machine.shortcuts.slices = true;
        EXPECT_EQ(std::vector<uint8_t>(&machine.memory.work_ram[0x10], &machine.memory.work_ram[0x14]),
                  std::vector<uint8_t>({0x11, 0x22, 0x33, 0x00}))
            << "sliced " << sliced;
        EXPECT_EQ(machine.memory.work_ram[0x20], 0x5A) << "sliced " << sliced;
        EXPECT_EQ(machine.cpu.cpu_regs.pc, 0x0007) << "sliced " << sliced;
    }
}

// Should a stretch ever run 4,096 instructions before its event (every
// instruction takes at least 2 cycles, so only a budget far longer than a
// line allows it), the budget ends there as if it ran out, every charge
// kept, in both loops.
TEST_F(LoopTest, AStretchEndsAfterItsStepLimit) {
    for (int sliced = 0; sliced < 2; ++sliced) {
        SetUp();
        for (uint16_t a = 0xE000; a < 0xF800; ++a) poke(a, {0xEA});
        machine.cpu.cpu_regs.cycle_budget = 1 << 20;
        line_answers.assign(1, 0);
        machine.shortcuts.slices = sliced == 1;
        run();
        machine.shortcuts.slices = true;
        ASSERT_EQ(line_ends.size(), 2u) << "sliced " << sliced;
        EXPECT_EQ(line_ends[0].pc, 0xE000 + line_step_limit) << "sliced " << sliced;
        EXPECT_EQ(line_ends[0].budget, 0) << "sliced " << sliced;
        EXPECT_EQ(line_ends[0].total_cycles, 2u * line_step_limit) << "sliced " << sliced;
    }
}

// A loop proved idle and skipped to the line's end, skipped again on the next
// lines without a new proof, then reached from an interrupt that changed what
// it waits for and jumped back into it with the registers it had: it must be
// proved again, and it ends, as in the plain loop.
TEST_F(LoopTest, ProvedLoopReachedFromAnInterruptIsProvedAgain) {
    auto program = [&] {
        // SEI; wait: LDA $2010; BEQ wait; then INC $2012 over and over.
        poke(0xE000, {0x78, 0xAD, 0x10, 0x20, 0xF0, 0xFB, 0xEE, 0x12, 0x20, 0x80, 0xFB});
        // NMI: INC $2010; drop the entry's three bytes; LDA #$00; JMP wait.
        poke(0xF300, {0xEE, 0x10, 0x20, 0x68, 0x68, 0x68, 0xA9, 0x00, 0x4C, 0x01, 0xE0});
        line_answers = {0, 0, nmi, 0};
    };
    auto outcome = [&] {
        std::vector<uint32_t> v;
        for (const LineEnd& e : line_ends) v.insert(v.end(), {uint32_t(e.budget), e.total_cycles, e.pc});
        v.push_back(machine.memory.work_ram[0x0012]);
        return v;
    };
    program();
    const uint64_t skipped_before = machine.idle.passes_skipped;
    run();
    const auto sliced = outcome();
    EXPECT_GT(machine.idle.passes_skipped - skipped_before, 60u);  // two lines of waiting skipped

    SetUp();
    program();
    machine.shortcuts.slices = false;
    run();
    machine.shortcuts.slices = true;
    EXPECT_EQ(sliced, outcome());
    EXPECT_GT(machine.memory.work_ram[0x0012], 10);  // the loop ended on the NMI's line
}
