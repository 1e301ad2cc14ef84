#include <gtest/gtest.h>

#include <memory>

#include "machine/machine.h"
#include "io/joypad.h"

namespace {

class JoypadTest : public ::testing::Test {
protected:
    // The test's own machine, its devices at zero as a new machine's are.
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;

    void fresh_port()
    {
        machine.pad = Joypad{};
        machine.input = FrameInput{};
    }
    // The four data lines of a read.
    uint8_t lines() { return joypad_read(machine) & 0x0F; }

    // One scan as games make it: a CLR pulse with SEL high, then the
    // directions and the buttons of each device the port has.
    struct Scan {
        uint8_t high[5];
        uint8_t low[5];
    };
    Scan scan(int devices = 1)
    {
        Scan s{};
        joypad_write(machine, 0x01);
        joypad_write(machine, 0x03);
        for (int p = 0; p < devices; ++p) {
            joypad_write(machine, 0x01);
            s.high[p] = lines();
            joypad_write(machine, 0x00);
            s.low[p] = lines();
        }
        return s;
    }
};

TEST_F(JoypadTest, ReadsShowOneNibbleActiveLow)
{
    struct Row {
        uint8_t pad;
        uint8_t directions;
        uint8_t buttons;
    } rows[] = {
        {0x00, 0x0F, 0x0F}, {0x11, 0x0E, 0x0E}, {0xFF, 0x00, 0x00},
        {0xF0, 0x00, 0x0F}, {0x0F, 0x0F, 0x00}, {0xA5, 0x05, 0x0A},
    };
    for (const Row& row : rows) {
        fresh_port();
        machine.pad.pad_state[0] = row.pad;
        joypad_write(machine, 0x03);
        EXPECT_EQ(lines(), row.directions) << int(row.pad);
        joypad_write(machine, 0x02);
        EXPECT_EQ(lines(), row.buttons) << int(row.pad);
    }
}

TEST_F(JoypadTest, ButtonsReadsWalkFivePadsAndWrapWhileDirectionsStay)
{
    fresh_port();
    machine.pad.pad_state[0] = 0x0F;  // every button of pad 1 held
    const uint8_t expected[] = {0x00, 0x0F, 0x0F, 0x0F, 0x0F, 0x00};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(machine.pad.pad_index, i % 5);
        EXPECT_EQ(lines(), expected[i]) << "read " << i;
    }
    joypad_write(machine, 0x01);
    uint8_t index = machine.pad.pad_index;
    joypad_read(machine);
    joypad_read(machine);
    EXPECT_EQ(machine.pad.pad_index, index);
}

TEST_F(JoypadTest, WritesSetSelectAndResetTheIndexOnBitOne)
{
    struct Row {
        uint8_t value;
        uint8_t select;
        uint8_t index;
    } rows[] = {{0x03, 1, 0}, {0x02, 0, 0}, {0x01, 1, 3}, {0x00, 0, 3}, {0xFE, 0, 0}, {0xFD, 1, 3}};
    for (const Row& row : rows) {
        fresh_port();
        machine.pad.pad_index = 3;
        joypad_write(machine, row.value);
        EXPECT_EQ(machine.pad.pad_select, row.select) << int(row.value);
        EXPECT_EQ(machine.pad.pad_index, row.index) << int(row.value);
    }
}

TEST_F(JoypadTest, WalkingAllPadsTheWayGamesDo)
{
    fresh_port();
    machine.pad.pad_state[0] = 0x81;  // Left and I
    joypad_write(machine, 0x01);
    joypad_write(machine, 0x03);
    uint8_t seen[5][2];
    for (auto& pad : seen) {
        joypad_write(machine, 0x01);
        pad[0] = lines();
        joypad_write(machine, 0x00);
        pad[1] = lines();
    }
    EXPECT_EQ(seen[0][0], 0x07);
    EXPECT_EQ(seen[0][1], 0x0E);
    for (int p = 1; p < 5; ++p) {
        EXPECT_EQ(seen[p][0], 0x0F) << p;
        EXPECT_EQ(seen[p][1], 0x0F) << p;
    }
}

TEST_F(JoypadTest, TopBitsShowNoCdUnitAndTheConsolesCountry)
{
    fresh_port();
    joypad_write(machine, 0x01);
    EXPECT_EQ(joypad_read(machine), 0xBF) << "a PC Engine";
    machine.input.setup.turbografx = true;
    EXPECT_EQ(joypad_read(machine), 0xFF) << "a TurboGrafx-16";
    EXPECT_EQ(joypad_peek(machine), 0xFF);
}

TEST_F(JoypadTest, SixButtonPadShowsIIIToVIOnEveryOtherScan)
{
    fresh_port();
    // Up, I, III and VI held.
    machine.pad.pad_state[0] = pad_bit::up | pad_bit::i | pad_bit::iii | pad_bit::vi;
    machine.input.setup.device[0] = PortDevice::pad6;
    Scan scans[4];
    for (Scan& s : scans) s = scan();
    // Which of two scans is the extra one is the pad's to say; games look
    // for the impossible directions.
    const int extra = scans[0].high[0] == 0x00 ? 0 : 1;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        if (i % 2 == extra) {
            EXPECT_EQ(scans[i].high[0], 0x00);
            EXPECT_EQ(scans[i].low[0], 0x06) << "III and VI low";
        } else {
            EXPECT_EQ(scans[i].high[0], 0x0E) << "Up low";
            EXPECT_EQ(scans[i].low[0], 0x0E) << "I low";
        }
    }
    // A 2-button pad never answers 0000, and keeps III-VI to itself.
    machine.input.setup.device[0] = PortDevice::pad;
    for (int i = 0; i < 2; ++i) {
        const Scan s = scan();
        EXPECT_EQ(s.high[0], 0x0E);
        EXPECT_EQ(s.low[0], 0x0E);
    }
}

TEST_F(JoypadTest, EachPortAnswersAsItsDeviceBehindTheAdapter)
{
    fresh_port();
    JoypadSetup& setup = machine.input.setup;
    setup.device[1] = PortDevice::none;
    setup.device[2] = PortDevice::pad6;
    setup.device[3] = PortDevice::mouse;
    for (uint16_t& p : machine.pad.pad_state) p = pad_bit::left | pad_bit::ii | pad_bit::v;
    machine.input.mouse[3] = {-0x12, 0x34};
    joypad_take_motion(machine);
    const Scan first = scan(5), second = scan(5);
    const uint8_t high[5] = {0x07, 0x0F, 0x07, 0x01, 0x07}, low[5] = {0x0D, 0x0F, 0x0D, 0x0D, 0x0D};
    for (int p = 0; p < 5; ++p) {
        if (p == 3) continue;
        for (const Scan* s : {&first, &second}) {
            if (p == 2 && s->high[2] == 0x00) {
                EXPECT_EQ(s->low[2], 0x0B) << "V low";
                continue;
            }
            EXPECT_EQ(s->high[p], high[p]) << "port " << p + 1;
            EXPECT_EQ(s->low[p], low[p]) << "port " << p + 1;
        }
    }
    EXPECT_NE(first.high[2], second.high[2]) << "one scan of two shows III-VI";
    EXPECT_EQ(first.high[3], 0x01) << "the mouse's first scan: the high half of X";
    EXPECT_EQ(second.high[3], 0x02) << "its second: the low half";
    EXPECT_EQ(first.low[3], 0x0D);

    // Straight into the console there is port 1 alone, whatever is read.
    setup.adapter = false;
    machine.pad.pad_state[0] = pad_bit::run;
    const Scan alone = scan(3);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(alone.low[p], 0x07) << p;
}

TEST_F(JoypadTest, MousePresentsItsDeltasInFourScans)
{
    struct Row {
        int16_t dx, dy;       // the motion, over two frames
        uint8_t x, y;         // the deltas the game puts together
    } rows[] = {
        {0, 0, 0x00, 0x00},
        {5, -3, 0xFB, 0x03},          // right and up: left and down count up
        {-0x40, 0x7F, 0x40, 0x81},
        {300, -300, 0x81, 0x7F},      // clamped to the byte
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dx);
        fresh_port();
        machine.input.setup.device[0] = PortDevice::mouse;
        machine.pad.pad_state[0] = pad_bit::i | pad_bit::run;
        machine.input.mouse[0] = {int16_t(row.dx / 2), int16_t(row.dy / 2)};
        joypad_take_motion(machine);
        machine.input.mouse[0] = {int16_t(row.dx - row.dx / 2), int16_t(row.dy - row.dy / 2)};
        joypad_take_motion(machine);
        uint8_t nibbles[4];
        for (uint8_t& n : nibbles) {
            const Scan s = scan();
            n = s.high[0];
            EXPECT_EQ(s.low[0], 0x06) << "I and Run low";
        }
        EXPECT_EQ(nibbles[0] << 4 | nibbles[1], row.x);
        EXPECT_EQ(nibbles[2] << 4 | nibbles[3], row.y);
        // The motion went with that sequence; the next has none.
        EXPECT_EQ(scan().high[0], 0x00);
        EXPECT_EQ(scan().high[0], 0x00);
    }
}

TEST_F(JoypadTest, MouseReadTooSlowlyStartsItsSequenceAgain)
{
    fresh_port();
    machine.input.setup.device[0] = PortDevice::mouse;
    machine.input.setup.adapter = false;
    uint32_t& now = machine.cpu.cpu_regs.total_cycles;
    now = 100000;
    machine.input.mouse[0] = {-0x25, 0};
    joypad_take_motion(machine);
    EXPECT_EQ(scan().high[0], 0x2);
    // Just inside the time the mouse waits, the sequence goes on.
    now += mouse_timeout_cycles - 1;
    EXPECT_EQ(scan().high[0], 0x5);
    // A pause longer than that ends it: what it was presenting is gone, and
    // the next CLR pulse starts a new sequence, with the motion since.
    joypad_write(machine, 0x01);
    now += mouse_timeout_cycles;
    EXPECT_EQ(lines(), 0x0) << "nothing left to present";
    machine.input.mouse[0] = {-0x37, 0};
    joypad_take_motion(machine);
    EXPECT_EQ(scan().high[0], 0x3);
    EXPECT_EQ(scan().high[0], 0x7);
    // A slow program: a CLR pulse, then its read too late.
    machine.input.mouse[0] = {-0x48, 0};
    joypad_take_motion(machine);
    now += mouse_timeout_cycles;
    joypad_write(machine, 0x01);
    joypad_write(machine, 0x03);
    joypad_write(machine, 0x01);
    now += mouse_timeout_cycles;
    EXPECT_EQ(lines(), 0x0);
}

}  // namespace
