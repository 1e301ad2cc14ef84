// The five block transfers: address patterns, length 0, charges, I/O traffic.
#include "machine/machine.h"
#include "tests/cpu/cpu_fixture.h"
#include "cpu/memory.h"
#include "machine/cartridge.h"

using TransferTest = CpuTest;

TEST_F(TransferTest, AddressPatternsOfLengthThree) {
    struct Row {
        const char* name;
        uint8_t opcode;
        uint16_t src, dst;
        std::vector<uint16_t> reads, writes;
    };
    // Source and destination in the I/O page, so the doubles see every access in order.
    const Row rows[] = {
        {"TII", 0x73, 0x0100, 0x0200, {0x0100, 0x0101, 0x0102}, {0x0200, 0x0201, 0x0202}},
        {"TDD", 0xC3, 0x0102, 0x0202, {0x0102, 0x0101, 0x0100}, {0x0202, 0x0201, 0x0200}},
        {"TIN", 0xD3, 0x0100, 0x0200, {0x0100, 0x0101, 0x0102}, {0x0200, 0x0200, 0x0200}},
        {"TIA", 0xE3, 0x0100, 0x0200, {0x0100, 0x0101, 0x0102}, {0x0200, 0x0201, 0x0200}},
        {"TAI", 0xF3, 0x0100, 0x0200, {0x0100, 0x0101, 0x0100}, {0x0200, 0x0201, 0x0202}},
    };
    for (const Row& row : rows) {
        SetUp();
        io_read_value = 0x5C;
        poke(0xE000, {row.opcode, uint8_t(row.src), uint8_t(row.src >> 8), uint8_t(row.dst),
                      uint8_t(row.dst >> 8), 0x03, 0x00});
        // Every byte read from and written to the display controller
        // waits a cycle more.
        EXPECT_EQ(step(), 17 + 6 * 3 + 2 * 3) << row.name;
        EXPECT_EQ(machine.cpu.cpu_regs.pc, 0xE007) << row.name;
        std::vector<IoCall> want;
        for (int k = 0; k < 3; ++k) {
            want.push_back({row.reads[k], -1});
            want.push_back({row.writes[k], 0x5C});
        }
        EXPECT_EQ(io_calls, want) << row.name;
    }
}

TEST_F(TransferTest, CopiesMemoryThroughThePageTable) {
    // TII from bank 1 (page 2) to work RAM (page 1), across the end of page 2.
    test_banks[1][0x1FFE] = 0xA1;
    test_banks[1][0x1FFF] = 0xA2;
    test_banks[2][0x0000] = 0xA3;
    poke(0xE000, {0x73, 0xFE, 0x5F, 0x00, 0x23, 0x03, 0x00});
    step();
    EXPECT_EQ(machine.memory.work_ram[0x300], 0xA1);
    EXPECT_EQ(machine.memory.work_ram[0x301], 0xA2);
    EXPECT_EQ(machine.memory.work_ram[0x302], 0xA3);
    EXPECT_TRUE(io_calls.empty());
}

TEST_F(TransferTest, LengthZeroMovesAndChargesForEveryAddress) {
    // TIN into the I/O page: one io_write per byte, 65,536 of them, each
    // charged like any other, and the 1,024 reads of the display
    // controller's addresses a cycle more.
    poke(0xE000, {0xD3, 0x00, 0x40, 0x00, 0x04, 0x00, 0x00});
    EXPECT_EQ(step(), 17 + 6 * 65536 + 1024);
    size_t writes = 0, reads = 0;
    for (const IoCall& call : io_calls) {
        if (call.value < 0) ++reads;
        else if (call.address == 0x0400) ++writes;
    }
    EXPECT_EQ(writes, 65536u);
    EXPECT_EQ(reads, 8192u);  // the source wrapped through the I/O page once
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0xE007);
}

TEST_F(TransferTest, OperandsStraddlePages) {
    // A TAI whose operand bytes run from page 2 into page 3.
    reset_at(0x5FFC);
    poke(0x5FFC, {0xF3, 0x00, 0x30, 0x10, 0x30, 0x02, 0x00});
    machine.memory.work_ram[0x1000] = 0x01;
    machine.memory.work_ram[0x1001] = 0x02;
    EXPECT_EQ(step(), 17 + 12);
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0x6003);
    EXPECT_EQ(machine.memory.work_ram[0x1010], 0x01);
    EXPECT_EQ(machine.memory.work_ram[0x1011], 0x02);
}
