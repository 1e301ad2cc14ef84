// Reset, page mapping, zero page and stack, I/O page dispatch, status bytes.
#include "machine/machine.h"
#include "tests/cpu/cpu_fixture.h"
#include "cpu/memory.h"
#include "machine/cartridge.h"

using MemoryTest = CpuTest;

// The vector is read through page 7, which reset maps to bank 0, so address 0xFFFE falls on offset
// 0x1FFE of that bank. Low byte 0x34 and high byte 0x52 give a program counter of 0x5234.
TEST_F(MemoryTest, ResetMapsThePowerOnPagesAndLoadsTheVector) {
    test_banks[0][0x1FFE] = 0x34;
    test_banks[0][0x1FFF] = 0x52;
    // Every register is wiped first, so the values checked below have to come from the reset
    // itself. The two fields set afterwards are told apart by it: 453 is copied into cycle_budget,
    // while the 99 in saved_budget has to survive.
    machine.cpu.cpu_regs = CpuRegs{};
    machine.cpu.cpu_regs.cycles_per_line = 453;
    machine.cpu.cpu_regs.saved_budget = 99;
    cpu_reset(machine);
    const uint8_t banks[8] = {0xFF, 0xF8, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(machine.cpu.cpu_regs.mpr[i], banks[i]) << "MPR" << i;
    EXPECT_EQ(machine.map.page_table[0], io_marker_bank);
    EXPECT_EQ(machine.map.page_table[1], machine.memory.work_ram);
    EXPECT_EQ(machine.map.page_table[7], test_banks[0]);
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0x5234);
    EXPECT_EQ(machine.cpu.cpu_regs.s, 0xFF);
    EXPECT_EQ(machine.cpu.cpu_regs.cycle_budget, 453);
    EXPECT_EQ(machine.cpu.cpu_regs.saved_budget, 99);
    EXPECT_EQ(machine.cpu.cpu_regs.total_cycles, 0u);
    // PHP straight after reset pushes I and the break bit only.
    poke(0x5234, {0x08});
    step();
    // The interrupt-disable bit 0x04 and the break bit 0x10 make 0x14. The stack pointer is 0xFF
    // after reset, so the byte lands at the top of the stack page.
    EXPECT_EQ(machine.memory.work_ram[0x1FF], 0x14);
}

// Different bytes at the same offset of work RAM and of bank 0x20 show which path an access took.
// Zero-page and stack accesses go straight to work RAM, while an absolute address in page 1
// follows the mapping.
TEST_F(MemoryTest, ZeroPageAndStackIgnoreMpr1) {
    machine.memory.work_ram[0x00] = 0x11;
    test_banks[0x20][0] = 0x22;
    machine.cpu.cpu_regs.a = 0x77;
    machine.cpu.cpu_regs.mpr[1] = 0x20;
    map_page(machine, 1, 0x20);
    poke(0xE000, {0xA5, 0x00,         // LDA $00     -> work_ram[0]
                  0xAD, 0x00, 0x20,   // LDA $2000   -> the new bank
                  0x48});             // PHA         -> work_ram[0x1FF]
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.a, 0x11);
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.a, 0x22);
    step();
    EXPECT_EQ(machine.memory.work_ram[0x1FF], 0x22);
    EXPECT_EQ(test_banks[0x20][0x1FF], 0x00);
}

// A push stores first and then decrements, so 0x00 writes offset 0x100 and becomes 0xFF. A pull
// increments first, so it comes back to 0x00 and reads the same byte. A is cleared in between so
// that 0x5A can come only from the stack.
TEST_F(MemoryTest, StackPointerWrapsWithinThePage) {
    machine.cpu.cpu_regs.s = 0x00;
    machine.cpu.cpu_regs.a = 0x5A;
    poke(0xE000, {0x48, 0x68});  // PHA, PLA
    step();
    EXPECT_EQ(machine.memory.work_ram[0x100], 0x5A);
    EXPECT_EQ(machine.cpu.cpu_regs.s, 0xFF);
    machine.cpu.cpu_regs.a = 0;
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.a, 0x5A);
    EXPECT_EQ(machine.cpu.cpu_regs.s, 0x00);
}

TEST_F(MemoryTest, IoPageGetsTheFullAddressWhereverItIsMapped) {
    machine.cpu.cpu_regs.mpr[7] = 0xFF;
    map_page(machine, 7, 0xFF);
    io_read_value = 0x42;
    EXPECT_EQ(cpu_read(machine, 0xE000), 0x42);
    cpu_write(machine, 0xFC05, 0x99);
    EXPECT_EQ(cpu_read(machine, 0x0403), 0x42);  // page 0 is the I/O page after reset
    // A value of -1 marks a read. The addresses are the full 16-bit ones, not offsets into the
    // page, and the order of the calls counts too.
    std::vector<IoCall> want = {{0xE000, -1}, {0xFC05, 0x99}, {0x0403, -1}};
    EXPECT_EQ(io_calls, want);
}

TEST_F(MemoryTest, FetchFromTheIoPageYieldsFfWithoutTouchingDevices) {
    EXPECT_EQ(cpu_fetch(machine, 0x0000), 0xFF);
    EXPECT_EQ(cpu_fetch(machine, 0x1FFF), 0xFF);
    EXPECT_TRUE(io_calls.empty());
}

TEST_F(MemoryTest, WritesIntoCardBanksStick) {
    cpu_write(machine, 0x4010, 0xAB);  // page 2, bank 1
    EXPECT_EQ(test_banks[1][0x10], 0xAB);
    EXPECT_EQ(cpu_read(machine, 0x4010), 0xAB);
}

// Each byte of the word is looked up through its own page. The address after 0xFFFF wraps to
// 0x0000 in the I/O page, where a fetch yields 0xFF without a device call.
TEST_F(MemoryTest, FetchWordStraddlesPagesAndWraps) {
    test_banks[0][0x1FFF] = 0x12;  // 0xFFFF, page 7
    test_banks[1][0x1FFF] = 0x34;  // 0x5FFF, page 2
    test_banks[2][0x0000] = 0x56;  // 0x6000, page 3
    EXPECT_EQ(cpu_fetch_word(machine, 0xFFFF), 0xFF12);  // high byte from the I/O page's 0xFF
    EXPECT_EQ(cpu_fetch_word(machine, 0x5FFF), 0x5634);
    EXPECT_TRUE(io_calls.empty());
}

TEST_F(MemoryTest, NullBankGetsABlockOfOurOwn) {
    uint8_t* saved = machine.map.bank_table[0x30];
    machine.map.bank_table[0x30] = nullptr;
    map_page(machine, 3, 0x30);
    // The entry is null only while map_page runs. The reads below then depend on the block it left
    // in page_table[3], tested at the first and last byte of the page.
    machine.map.bank_table[0x30] = saved;
    ASSERT_NE(machine.map.page_table[3], nullptr);
    EXPECT_EQ(cpu_read(machine, 0x6000), 0xFF);
    EXPECT_EQ(cpu_read(machine, 0x7FFF), 0xFF);
}

// The register keeps the pulled byte as it came, and the masking happens on packing. For example
// 0xFF stays 0xFF in p, packs to 0xCF, and becomes 0xDF when the break bit is asked for.
TEST_F(MemoryTest, StatusPackAndRestore) {
    struct Row { uint8_t pulled; uint8_t packed; };
    const Row rows[] = {
        {0x02, 0x02},  // Z
        {0xC0, 0xC0},  // N and V
        {0xFF, 0xCF},  // bit 5 never, bit 4 only on request
        {0x0D, 0x0D},  // C, I, D
        {0x30, 0x00},
    };
    for (const Row& row : rows) {
        restore_status(machine.cpu.cpu_regs, row.pulled);
        EXPECT_EQ(machine.cpu.cpu_regs.p, row.pulled) << int(row.pulled);
        EXPECT_EQ(pack_status(machine.cpu.cpu_regs, false), row.packed) << int(row.pulled);
        EXPECT_EQ(pack_status(machine.cpu.cpu_regs, true), row.packed | 0x10) << int(row.pulled);
    }
}
