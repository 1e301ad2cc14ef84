#include "machine/machine.h"
#include "video_fixture.h"

#include "cpu/cpu.h"
#include "io/timer.h"

using VdcTest = VideoTest;

TEST_F(VdcTest, DataPortStoresWordsAndSteps) {
    reg(0, 0x0400);
    std::fill(tile_flags.begin(), tile_flags.end(), 0);
    std::fill(pattern_flags.begin(), pattern_flags.end(), 0);
    vdc_write(machine, 0, 2);
    vdc_write(machine, 2, 0x34);
    vdc_write(machine, 3, 0x12);
    EXPECT_EQ(machine.vdc.vram[0x400], 0x1234);
    EXPECT_EQ(machine.vdc.vdc_registers[0], 0x401);
    EXPECT_EQ(machine.render.tile_dirty[0x40], 1);
    EXPECT_EQ(machine.render.pattern_dirty[0x10], 1);
    vdc_write(machine, 3, 0x56);   // the low byte stays latched
    EXPECT_EQ(machine.vdc.vram[0x401], 0x5634);
    EXPECT_EQ(machine.vdc.vdc_registers[2], 0);
}

TEST_F(VdcTest, IncrementFromControlRegisterAndWrap) {
    struct Case { uint8_t high; uint16_t start; uint16_t after; };
    const Case cases[] = {{0x00, 0x0010, 0x0011}, {0x08, 0x0010, 0x0030}, {0x10, 0x0010, 0x0050},
                          {0x18, 0x0010, 0x0090}, {0x00, 0xFFFF, 0x0000}, {0x18, 0xFFC0, 0x0040}};
    for (const Case& c : cases) {
        vdc_write(machine, 0, 5);
        vdc_write(machine, 3, c.high);
        reg(0, c.start);
        vdc_write(machine, 0, 2);
        vdc_write(machine, 3, 0x77);
        EXPECT_EQ(machine.vdc.vdc_registers[0], c.after) << "CR high " << int(c.high) << " from " << c.start;
    }
}

TEST_F(VdcTest, ReadPortStepsOnHighByteOnly) {
    machine.vdc.vram[0x1234] = 0xABCD;
    reg(1, 0x1234);
    vdc_write(machine, 0, 2);
    EXPECT_EQ(vdc_read(machine, 2), 0xCD);
    EXPECT_EQ(machine.vdc.vdc_registers[1], 0x1234);
    EXPECT_EQ(vdc_read(machine, 3), 0xAB);
    EXPECT_EQ(machine.vdc.vdc_registers[1], 0x1235);
    vdc_write(machine, 0, 9);
    vdc_write(machine, 2, 0x50);
    EXPECT_EQ(vdc_read(machine, 2), 0x50);
    EXPECT_EQ(vdc_read(machine, 1), 0);
}

TEST_F(VdcTest, StatusReadClearsEveryBit) {
    machine.vdc.vdc_status = 0x3D;
    EXPECT_EQ(vdc_read(machine, 0), 0x3D);
    EXPECT_EQ(vdc_read(machine, 0), 0);
}

TEST_F(VdcTest, DerivedValues) {
    struct Case { int r; uint8_t low; int width, height, display; };
    const Case cases[] = {{9, 0x50, 64, 64, 0}, {9, 0x30, 128, 32, 0}, {9, 0x00, 32, 32, 0},
                          {11, 0x1F, 0, 0, 256}, {11, 0x29, 0, 0, 336}, {11, 0xFF, 0, 0, 2048}};
    for (const Case& c : cases) {
        machine.vdc.map_width = machine.vdc.map_height = machine.vdc.display_width = 0;
        vdc_write(machine, 0, static_cast<uint8_t>(c.r));
        vdc_write(machine, 2, c.low);
        EXPECT_EQ(machine.vdc.map_width, c.width) << c.r << ":" << int(c.low);
        EXPECT_EQ(machine.vdc.map_height, c.height) << c.r << ":" << int(c.low);
        EXPECT_EQ(machine.vdc.display_width, c.display) << c.r << ":" << int(c.low);
    }
}

// Either byte of the vertical display register sets the window's height,
// which the next window takes.
TEST_F(VdcTest, WindowHeightTakesEitherByte) {
    EXPECT_EQ(machine.vdc.vdw_written, 0);
    vdc_write(machine, 0, 13);
    vdc_write(machine, 2, 0xDF);
    EXPECT_EQ(machine.vdc.vdw_written, 1);
    EXPECT_EQ(machine.vdc.vdc_registers[13], 0xDF);
    vdc_write(machine, 3, 0x01);
    EXPECT_EQ(machine.vdc.vdc_registers[13], 0x1DF);
}

TEST_F(VdcTest, ScrollRegistersKeepTheirBits) {
    vdc_write(machine, 0, 8);
    vdc_write(machine, 2, 0x50);
    vdc_write(machine, 3, 0xFF);
    EXPECT_EQ(machine.vdc.vdc_registers[8], 0x150);
    vdc_write(machine, 0, 7);
    vdc_write(machine, 2, 0x12);
    vdc_write(machine, 3, 0xFF);
    EXPECT_EQ(machine.vdc.vdc_registers[7], 0x312);
}

// VRR reads a buffer filled when MARR is written and after each high-byte
// read: a word written after MARR was set reads as it was.
TEST_F(VdcTest, VramReadsGoThroughTheReadBuffer) {
    machine.vdc.vram[0x1234] = 0xAAAA;
    machine.vdc.vram[0x1235] = 0xBBBB;
    reg(MARR, 0x1234);
    reg(MAWR, 0x1234);
    reg(VWR, 0x5566);
    vdc_write(machine, 0, VWR);
    EXPECT_EQ(vdc_peek(machine, 2), 0xAA);
    EXPECT_EQ(vdc_read(machine, 2), 0xAA);
    EXPECT_EQ(vdc_read(machine, 3), 0xAA);
    EXPECT_EQ(machine.vdc.vdc_registers[MARR], 0x1235);
    EXPECT_EQ(vdc_read(machine, 2), 0xBB);
    EXPECT_EQ(vdc_read(machine, 3), 0xBB);
    // Set again, MARR fetches what is there now.
    reg(MARR, 0x1234);
    vdc_write(machine, 0, VWR);
    EXPECT_EQ(vdc_read(machine, 2), 0x66);
    EXPECT_EQ(vdc_read(machine, 3), 0x55);
}

// The display's events until the VRAM-to-VRAM copy asked for has ended (it
// may wait for vertical blank), each handed over on its cycle; what they
// answered, together.
int run_copy(Machine& m) {
    int result = 0;
    while (m.vdc.dma.vram_state != 0) {
        m.cpu.cpu_regs.cycle_budget = 0;
        result |= display_event(m) & ~frame_end;
    }
    return result;
}

TEST_F(VdcTest, VramCopyMarksTheTilesAndPatternsOfEveryWord) {
    for (int i = 0; i < 64; ++i) machine.vdc.vram[0x1000 + i] = static_cast<uint16_t>(0x100 + i);
    std::fill(tile_flags.begin(), tile_flags.end(), 0);
    std::fill(pattern_flags.begin(), pattern_flags.end(), 0);
    reg(16, 0x1000);
    reg(17, 0x2000);
    reg(18, 63);
    run_copy(machine);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(machine.vdc.vram[0x2000 + i], 0x100 + i);
    EXPECT_EQ(std::count(tile_flags.begin(), tile_flags.end(), 1), 4);
    for (int t = 512; t < 516; ++t) EXPECT_EQ(machine.render.tile_dirty[t], 1);
    EXPECT_EQ(std::count(pattern_flags.begin(), pattern_flags.end(), 1), 1);
    EXPECT_EQ(machine.render.pattern_dirty[128], 1);
    // The addresses stepped past the words, the length counted down past 0.
    EXPECT_EQ(machine.vdc.vdc_registers[16], 0x1040);
    EXPECT_EQ(machine.vdc.vdc_registers[17], 0x2040);
    EXPECT_EQ(machine.vdc.vdc_registers[18], 0xFFFF);
    EXPECT_EQ(machine.vdc.vdc_status & 0x10, 0x10);

    // Less than a tile still marks the tile and the pattern it reaches.
    std::fill(tile_flags.begin(), tile_flags.end(), 0);
    std::fill(pattern_flags.begin(), pattern_flags.end(), 0);
    reg(18, 2);
    run_copy(machine);
    EXPECT_EQ(std::count(tile_flags.begin(), tile_flags.end(), 1), 1);
    EXPECT_EQ(machine.render.tile_dirty[0x204], 1);
    EXPECT_EQ(machine.render.pattern_dirty[0x81], 1);
}

TEST_F(VdcTest, VramCopyWrapsAtTheTopOfVram) {
    for (int i = 0; i < 32; ++i) machine.vdc.vram[(0x8000 + i)] = static_cast<uint16_t>(0xA000 + i);
    std::fill(tile_flags.begin(), tile_flags.end(), 0);
    reg(16, 0x8000);
    reg(17, 0xFFF0);
    reg(18, 31);
    run_copy(machine);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(machine.vdc.vram[(0xFFF0 + i) & 0xFFFF], 0xA000 + i) << i;
    EXPECT_EQ(machine.render.tile_dirty[0xFFF], 1);
    EXPECT_EQ(machine.render.tile_dirty[0x000], 1);
    EXPECT_EQ(machine.vdc.vdc_registers[17], 0x0010);

    // A 65,536-word copy leaves both addresses where they began.
    reg(16, 0xFFFF);
    reg(17, 0x0000);
    reg(18, 0xFFFF);
    run_copy(machine);
    EXPECT_EQ(machine.vdc.vdc_registers[16], 0xFFFF);
    EXPECT_EQ(machine.vdc.vdc_registers[17], 0x0000);
}

TEST_F(VdcTest, OverlappingCopyStepsLowestFirst) {
    machine.vdc.vram[0x100] = 0x1111;
    machine.vdc.vram[0x101] = 0x2222;
    reg(16, 0x100);
    reg(17, 0x101);
    reg(18, 3);
    run_copy(machine);
    // Each word copied is the one just written: the first word spreads.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(machine.vdc.vram[0x100 + i], 0x1111) << i;
}

// The done bit, like every status bit, stays until the status is read.
TEST_F(VdcTest, SpriteTableRequestLeavesTheDoneBitForTheRead) {
    machine.vdc.vdc_status = 0x08;
    vdc_write(machine, 0, 19);
    vdc_write(machine, 2, 0x00);
    EXPECT_EQ(machine.vdc.satb_pending, 0);
    vdc_write(machine, 3, 0x7F);
    EXPECT_EQ(machine.vdc.satb_pending, 1);
    EXPECT_EQ(machine.vdc.vdc_status & 0x08, 0x08);
    EXPECT_EQ(machine.vdc.vdc_registers[19], 0x7F00);
}

// Bit 1 of DCR makes the end of a VRAM-to-VRAM copy a display interrupt,
// at the copy's end and not before; the controller's mask holds it back
// like any other.
TEST_F(VdcTest, CopyCompletionInterruptsWhenEnabled) {
    struct Case { uint16_t dcr; uint8_t mask; bool raised; };
    const Case cases[] = {{0x0002, 0x00, true}, {0x0000, 0x00, false}, {0x0002, 0x02, false}, {0x0011, 0x00, false}};
    for (const Case& c : cases) {
        machine.cpu.cpu_regs = CpuRegs{};
        machine.timer.irq_mask = c.mask;
        machine.timer.irq_status = 0;
        machine.vdc.vdc_status = 0;
        reg(15, c.dcr);
        reg(16, 0x1000);
        reg(17, 0x2000);
        reg(18, 15);
        EXPECT_EQ(machine.vdc.vdc_status & 0x10, 0);
        EXPECT_EQ(machine.timer.irq_status, 0);
        EXPECT_EQ(run_copy(machine), c.raised ? irq1 : 0) << c.dcr << " " << int(c.mask);
        EXPECT_EQ(machine.vdc.vdc_status & 0x10, 0x10);
        EXPECT_EQ(machine.timer.irq_status, c.raised ? 0x02 : 0x00);
    }
    machine.timer.irq_mask = machine.timer.irq_status = 0;
    machine.cpu.cpu_regs = CpuRegs{};
}
