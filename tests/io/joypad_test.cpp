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
        for (auto& p : machine.pad.pad_state)
            p = 0;
        machine.pad.pad_select = 0;
        machine.pad.pad_index = 0;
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
        EXPECT_EQ(joypad_read(machine), row.directions) << int(row.pad);
        joypad_write(machine, 0x02);
        EXPECT_EQ(joypad_read(machine), row.buttons) << int(row.pad);
    }
}

TEST_F(JoypadTest, ButtonsReadsWalkFivePadsAndWrapWhileDirectionsStay)
{
    fresh_port();
    machine.pad.pad_state[0] = 0x0F;  // every button of pad 1 held
    const uint8_t expected[] = {0x00, 0x0F, 0x0F, 0x0F, 0x0F, 0x00};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(machine.pad.pad_index, i % 5);
        EXPECT_EQ(joypad_read(machine), expected[i]) << "read " << i;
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
        pad[0] = joypad_read(machine);
        joypad_write(machine, 0x00);
        pad[1] = joypad_read(machine);
    }
    EXPECT_EQ(seen[0][0], 0x07);
    EXPECT_EQ(seen[0][1], 0x0E);
    for (int p = 1; p < 5; ++p) {
        EXPECT_EQ(seen[p][0], 0x0F) << p;
        EXPECT_EQ(seen[p][1], 0x0F) << p;
    }
}

}  // namespace
