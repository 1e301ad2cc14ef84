/*
 * Checks how io_read and io_write route an address to the machine's devices. Each test puts the
 * device fields it needs into a known state, goes through a bus address, then looks at the value
 * read or at the fields themselves. Many addresses are mirrors rather than the lowest address of a
 * port, which pins down the address bits that count and those that are ignored. Some reads change
 * state, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <memory>

#include "machine/machine.h"
#include "io/io_page.h"
#include "io/joypad.h"
#include "io/timer.h"
#include "video/vce.h"
#include "video/vdc.h"

namespace {

class IoPage : public ::testing::Test {
protected:
    // The test's own machine, its devices at zero as a new machine's are.
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    // Bound to *owned, so it must be declared after it: members are initialised in declaration
    // order.
    Machine& machine = *owned;

    // Leaves the display controller and the colour encoder alone; tests that look at those set up
    // what they need.
    void clear_devices()
    {
        machine.timer.timer_reload = machine.timer.timer_running = machine.timer.timer_counter = 0;
        machine.timer.irq_mask = machine.timer.irq_status = 0;
        machine.pad.pad_select = machine.pad.pad_index = 0;
        for (auto& p : machine.pad.pad_state)
            p = 0;
    }
};

TEST_F(IoPage, ReadsWhereNoDeviceAnswers)
{
    // 0xF803 is 0x1803 with page bits on top: 0xF803 & 0x1FFF = 0x1803.
    struct Row {
        uint16_t address;
        uint8_t value;
    } rows[] = {
        {0x1FFF, 0xFF}, {0x1C00, 0xFF}, {0x1C03, 0xFF}, {0x1807, 0xFF}, {0x1800, 0xFF},
        {0x1803, 0x00}, {0x1813, 0x00}, {0x1BF3, 0x00}, {0xF803, 0x00}, {0x0400, 0xFF},
        {0x0401, 0xFF}, {0x0403, 0xFF}, {0x0406, 0xFF}, {0x07FF, 0xFF}, {0x1400, 0xFF},
        {0x1401, 0xFF}, {0x1404, 0xFF}, {0x140F, 0xFF},
    };
    // With these registers at zero, a row expecting 0xFF fails if its address wrongly reaches the
    // timer or the interrupt controller.
    clear_devices();
    for (const Row& row : rows)
        EXPECT_EQ(io_read(machine, row.address), row.value) << std::hex << row.address;
}

TEST_F(IoPage, TimerRangeReadsTheCounterEverywhere)
{
    clear_devices();
    machine.timer.timer_counter = 0x2A;
    for (uint16_t a : {0x0C00, 0x0C01, 0x0C05, 0x0FFF, 0xEC00})
        EXPECT_EQ(io_read(machine, a), 0x2A) << std::hex << a;
}

TEST_F(IoPage, TimerWritesDecodeBitZero)
{
    clear_devices();
    io_write(machine, 0x0C02, 0x15);        // reload
    EXPECT_EQ(machine.timer.timer_reload, 0x15);
    EXPECT_EQ(machine.timer.timer_running, 0);
    io_write(machine, 0x0FFF, 0x01);        // control: start
    EXPECT_EQ(machine.timer.timer_running, 1);
    // Starting copied the reload value into the counter, which is why the reload is written first.
    EXPECT_EQ(machine.timer.timer_counter, 0x15);
    io_write(machine, 0x0C03, 0x00);        // control: stop
    EXPECT_EQ(machine.timer.timer_running, 0);
}

TEST_F(IoPage, InterruptControllerRepeatsEverySixteenBytes)
{
    clear_devices();
    io_write(machine, 0x1412, 0x05);
    EXPECT_EQ(machine.timer.irq_mask, 0x05);
    EXPECT_EQ(io_read(machine, 0x17F2), 0x05);
    // Set directly, since the read below clears it; it is set again before the acknowledge for the
    // same reason.
    machine.timer.irq_status = 0x06;
    EXPECT_EQ(io_read(machine, 0x1413), 0x06);
    EXPECT_EQ(machine.timer.irq_status, 0);
    machine.timer.irq_status = 0x06;
    io_write(machine, 0x17F3, 0x00);        // acknowledge
    // Only the timer's bit 2 goes: 0x06 becomes 0x02.
    EXPECT_EQ(machine.timer.irq_status, 0x02);
    io_write(machine, 0x1400, 0xFF);        // nothing decodes here
    io_write(machine, 0x1401, 0xFF);
    EXPECT_EQ(machine.timer.irq_mask, 0x05);
    EXPECT_EQ(machine.timer.irq_status, 0x02);
}

TEST_F(IoPage, JoypadAnswersAcrossItsRange)
{
    clear_devices();
    machine.pad.pad_state[0] = 0x11;
    io_write(machine, 0x13FF, 0x03);
    EXPECT_EQ(machine.pad.pad_select, 1);
    // Select is high, so the upper nibble of 0x11 is read, active low: ~1 & 0x0F = 0x0E.
    EXPECT_EQ(io_read(machine, 0x1234) & 0x0F, 0x0E);
    io_write(machine, 0x1001, 0x02);
    EXPECT_EQ(io_read(machine, 0xF000) & 0x0F, 0x0E);
    // The write of 0x02 put the index at 0 and the read with select low moved it on.
    EXPECT_EQ(machine.pad.pad_index, 1);
}

TEST_F(IoPage, WritesWhereNoDeviceAnswersChangeNothing)
{
    clear_devices();
    // Non-zero values that differ from the 0xFF written below, so a stray write to either field
    // would show.
    machine.vce.colour_table[0] = 0x123;
    machine.vce.colour_address = 7;
    for (uint16_t a : {0x0400, 0x0401, 0x0406, 0x0407, 0x1800, 0x1803, 0x1C00, 0x1FFF})
        io_write(machine, a, 0xFF);
    EXPECT_EQ(machine.vce.colour_table[0], 0x123);
    EXPECT_EQ(machine.vce.colour_address, 7);
    EXPECT_EQ(machine.timer.timer_reload, 0);
    EXPECT_EQ(machine.timer.irq_mask, 0);
    EXPECT_EQ(machine.pad.pad_select, 0);
}

TEST_F(IoPage, PageNumberBitsAreIgnored)
{
    // The display controller's status port, read at page 7 as at page 0.
    machine.vdc.vdc_status = 0x20;
    // 0xE000 is 7 * 0x2000, so its offset within the page is 0.
    EXPECT_EQ(io_read(machine, 0xE000), 0x20);
    EXPECT_EQ(io_read(machine, 0x0000), 0x00);  // the first read cleared it
    // Its register select, written from page 0 and page 7.
    io_write(machine, 0x0000, 0x05);
    EXPECT_EQ(machine.vdc.vdc_select, 0x05);
    io_write(machine, 0xE3FC, 0x09);
    EXPECT_EQ(machine.vdc.vdc_select, 0x09);
    // The colour encoder's address port, from page 3.
    io_write(machine, 0x6402, 0x10);
    io_write(machine, 0x6403, 0x01);
    // The two writes join as low byte and high bit: 0x01 << 8 | 0x10.
    EXPECT_EQ(machine.vce.colour_address, 0x110);
}

}  // namespace
