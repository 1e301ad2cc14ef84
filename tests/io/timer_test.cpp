/*
 * Drives the timer and the interrupt controller through their own read and write functions, with
 * no bus address in between. Register 0 of the timer takes the reload value and register 1 starts
 * or stops it; timer_tick then advances one step and returns the interrupt raised, or 0. Both
 * halves share machine.timer: the mask decides whether an event is raised at all, and the status
 * collects the raised ones until it is read or acknowledged.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/machine.h"
#include "cpu/cpu.h"
#include "io/timer.h"

namespace {

class TimerTest : public ::testing::Test {
protected:
    // The test's own machine, its devices at zero as a new machine's are.
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;

    // Needed before each table row as well as each test, because one machine serves the whole
    // loop. A timer left running would keep its old count when the next row starts it.
    void stopped_timer()
    {
        machine.timer.timer_reload = machine.timer.timer_running = machine.timer.timer_counter = 0;
        machine.timer.irq_mask = machine.timer.irq_status = 0;
    }

    // Ticks the timer until it interrupts `count` times; returns the steps between.
    std::vector<int> steps_between_interrupts(int count)
    {
        std::vector<int> gaps;
        int steps = 0;
        // The limit applies to each gap, as steps restarts after an interrupt. A timer that never
        // fires gives a short vector and a failed comparison instead of an endless loop.
        while (int(gaps.size()) < count && steps < 100000) {
            ++steps;
            if (timer_tick(machine) == timer) {
                gaps.push_back(steps);
                steps = 0;
            }
        }
        return gaps;
    }
};

using InterruptController = TimerTest;

TEST_F(TimerTest, InterruptsEveryReloadPlusOneSteps)
{
    // The reload keeps seven bits, so the period is (write & 0x7F) + 1: 0xFF gives 127 + 1 = 128
    // and 0x80 gives 0 + 1 = 1.
    struct Row {
        uint8_t reload_write;
        int period;
    } rows[] = {{0x00, 1}, {0x01, 2}, {0x07, 8}, {0x7F, 128}, {0xFF, 128}, {0x80, 1}};
    for (const Row& row : rows) {
        stopped_timer();
        timer_write(machine, 0, row.reload_write);
        EXPECT_EQ(machine.timer.timer_reload, row.reload_write & 0x7F);
        timer_write(machine, 1, 0x01);
        // The first gap is a full period too, since the start loaded the counter. Interrupts keep
        // coming although the status bit is still set from the one before.
        EXPECT_EQ(steps_between_interrupts(3), std::vector<int>(3, row.period))
            << int(row.reload_write);
        EXPECT_EQ(machine.timer.irq_status, 0x04);
    }
}

TEST_F(TimerTest, CounterAfterStartAndAfterOneStep)
{
    // Reaching 0 is not yet the interrupt: a reload of 1 shows 0 after one step and fires on the
    // second. A reload of 0 fires at once and loads 0 again.
    struct Row {
        uint8_t reload;
        uint8_t after_start;
        uint8_t after_step;
    } rows[] = {{0, 0, 0}, {1, 1, 0}, {5, 5, 4}, {127, 127, 126}};
    for (const Row& row : rows) {
        stopped_timer();
        timer_write(machine, 0, row.reload);
        timer_write(machine, 1, 1);
        EXPECT_EQ(timer_read(machine), row.after_start) << int(row.reload);
        timer_tick(machine);
        EXPECT_EQ(timer_read(machine), row.after_step) << int(row.reload);
    }
}

TEST_F(TimerTest, StartReloadsOnlyFromStopped)
{
    stopped_timer();
    timer_write(machine, 0, 10);
    timer_write(machine, 1, 1);
    timer_tick(machine);
    timer_tick(machine);
    // 10 less two steps.
    EXPECT_EQ(timer_read(machine), 8);
    timer_write(machine, 1, 1);          // already running: the count stays
    EXPECT_EQ(timer_read(machine), 8);
    timer_write(machine, 1, 0);          // stop freezes it
    EXPECT_EQ(timer_tick(machine), 0);
    EXPECT_EQ(timer_read(machine), 8);
    timer_write(machine, 0, 3);
    EXPECT_EQ(timer_read(machine), 8); // a reload write alone does not touch the count
    timer_write(machine, 1, 0xFF);       // restart reloads; only bit 0 counts
    EXPECT_EQ(machine.timer.timer_running, 1);
    EXPECT_EQ(timer_read(machine), 3);
}

TEST_F(TimerTest, StoppedTimerNeverInterrupts)
{
    stopped_timer();
    // 300 steps cover more than two of the longest periods, 128 each.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(timer_tick(machine), 0);
    EXPECT_EQ(machine.timer.timer_counter, 0);
}

TEST_F(TimerTest, MaskHoldsBackTheInterruptButTheCounterCycles)
{
    stopped_timer();
    irq_controller_write(machine, 2, 0x04);
    timer_write(machine, 0, 2);
    timer_write(machine, 1, 1);
    // A reload of 2 makes a period of 3, so nine steps pass three held-back interrupts and end
    // just after a reload.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(timer_tick(machine), 0);
    EXPECT_EQ(timer_read(machine), 2);  // reloaded three times
    EXPECT_EQ(machine.timer.irq_status, 0);
    // Unmasking raises nothing for what was held back.
    irq_controller_write(machine, 2, 0x00);
    EXPECT_EQ(machine.timer.irq_status, 0);
    // The count continued from that reload, so the next interrupt is one whole period away.
    EXPECT_EQ(steps_between_interrupts(1), std::vector<int>{3});
}

// Bit 1 alone decides: 0x04 masks the timer and lets the display through, 0x02 and 0x07 hold it
// back. A masked request returns 0 and is not kept in the status. The alias gives these tests a
// suite name of their own on the same fixture.
TEST_F(InterruptController, DisplayGateFollowsMaskBitOne)
{
    struct Row {
        uint8_t mask;
        int answer;
        uint8_t status;
    } rows[] = {{0x00, irq1, 0x02}, {0x02, 0, 0x00}, {0x04, irq1, 0x02}, {0x07, 0, 0x00},
                {0xF9, irq1, 0x02}};
    for (const Row& row : rows) {
        stopped_timer();
        irq_controller_write(machine, 2, row.mask);
        EXPECT_EQ(irq_controller_read(machine, 2), row.mask);
        EXPECT_EQ(raise_display_irq(machine), row.answer) << int(row.mask);
        EXPECT_EQ(machine.timer.irq_status, row.status) << int(row.mask);
    }
}

TEST_F(InterruptController, StatusReadClearsAndAcknowledgeClearsTheTimerBit)
{
    stopped_timer();
    // The reload is still 0, so the very first tick interrupts.
    timer_write(machine, 1, 1);
    EXPECT_EQ(timer_tick(machine), timer);
    EXPECT_EQ(raise_display_irq(machine), irq1);
    // Both sources are pending together, 0x04 | 0x02; this read clears them, and the next finds
    // nothing.
    EXPECT_EQ(irq_controller_read(machine, 3), 0x06);
    EXPECT_EQ(irq_controller_read(machine, 3), 0x00);

    // An acknowledge drops bit 2 whatever the value written, keeps bit 1, and stores the value's
    // upper five bits: 0x06 with 0xF8 becomes 0x02 | 0xF8 = 0xFA. The low three bits written are
    // ignored, so 0x03 leaves 0x02 as it was.
    struct Row {
        uint8_t status;
        uint8_t acknowledge;
        uint8_t next_read;
    } rows[] = {{0x06, 0x00, 0x02}, {0x06, 0xF8, 0xFA}, {0x04, 0x04, 0x00},
                {0x02, 0x03, 0x02}, {0x00, 0xFF, 0xF8}};
    for (const Row& row : rows) {
        machine.timer.irq_status = row.status;
        irq_controller_write(machine, 3, row.acknowledge);
        EXPECT_EQ(irq_controller_read(machine, 3), row.next_read)
            << int(row.status) << " ack " << int(row.acknowledge);
    }
}

}  // namespace
