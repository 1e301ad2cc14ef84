// One instruction at a time: results, flags and charges that follow from
// the documented semantics, including the HuC6280's own instructions.
#include "machine/machine.h"
#include "tests/cpu/cpu_fixture.h"
#include "cpu/memory.h"
#include "machine/cartridge.h"

using InstructionTest = CpuTest;

namespace {

// One instruction at 0xE000 from a given A, X, P; expected A, packed status
// (without the break bit), charge and length.
struct FlagRow {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t a, x, p;
    uint8_t want_a, want_status;
    int want_charge, want_length;
};

const FlagRow flag_rows[] = {
    {"adc overflow into sign", {0x69, 0x01}, 0x7F, 0, 0x00, 0x80, 0xC0, 2, 2},
    {"adc carry out", {0x69, 0x01}, 0xFF, 0, 0x01, 0x01, 0x01, 2, 2},
    {"adc decimal wraps to zero", {0x69, 0x01}, 0x99, 0, 0x08, 0x00, 0x0B, 3, 2},
    {"adc decimal half carry", {0x69, 0x19}, 0x28, 0, 0x09, 0x48, 0x08, 3, 2},
    {"adc decimal keeps V", {0x69, 0x01}, 0x7F, 0, 0x48, 0x86, 0xC8, 3, 2},
    {"sbc borrow", {0xE9, 0x01}, 0x00, 0, 0x01, 0xFF, 0x80, 2, 2},
    {"sbc overflow", {0xE9, 0x01}, 0x80, 0, 0x01, 0x7F, 0x41, 2, 2},
    {"sbc decimal borrows", {0xE9, 0x01}, 0x00, 0, 0x09, 0x99, 0x88, 3, 2},
    {"sbc decimal plain", {0xE9, 0x13}, 0x42, 0, 0x09, 0x29, 0x09, 3, 2},
    {"cmp equal", {0xC9, 0x42}, 0x42, 0, 0x00, 0x42, 0x03, 2, 2},
    {"cmp less", {0xC9, 0x20}, 0x10, 0, 0x01, 0x10, 0x80, 2, 2},
    {"bit immediate sets N V Z", {0x89, 0xC0}, 0x00, 0, 0x00, 0x00, 0xC2, 2, 2},
    {"lsr into carry", {0x4A}, 0x01, 0, 0x00, 0x00, 0x03, 2, 1},
    {"ror carry into bit 7", {0x6A}, 0x00, 0, 0x01, 0x80, 0x80, 2, 1},
    {"rol", {0x2A}, 0x80, 0, 0x01, 0x01, 0x01, 2, 1},
    {"txs keeps flags", {0x9A}, 0x00, 0x00, 0x80, 0x00, 0x80, 2, 1},
    {"tsx sets flags", {0xBA}, 0x00, 0x00, 0x00, 0x00, 0x80, 2, 1},  // S is 0xFF
    {"sax swaps", {0x22}, 0x12, 0x34, 0x02, 0x34, 0x02, 3, 1},
    {"cla keeps flags", {0x62}, 0x12, 0, 0x80, 0x00, 0x80, 2, 1},
    {"undefined opcode takes a nop's time", {0x0B}, 0x12, 0x34, 0x81, 0x12, 0x81, 2, 1},
    {"csl", {0x54}, 0x12, 0, 0x00, 0x12, 0x00, 3, 1},
    {"bne taken", {0xD0, 0x10}, 0, 0, 0x00, 0, 0x00, 4, 0x12},
    {"bne falls through", {0xD0, 0x10}, 0, 0, 0x02, 0, 0x02, 2, 2},
    {"bra backwards", {0x80, 0xFE}, 0, 0, 0x00, 0, 0x00, 4, 0},
    {"bmi taken", {0x30, 0x02}, 0, 0, 0x80, 0, 0x80, 4, 4},
    {"bvs falls through", {0x70, 0x02}, 0, 0, 0x00, 0, 0x00, 2, 2},
};

}  // namespace

TEST_F(InstructionTest, ResultsFlagsAndCharges) {
    for (const FlagRow& row : flag_rows) {
        SetUp();
        for (size_t i = 0; i < row.code.size(); ++i) poke(uint16_t(0xE000 + i), {row.code[i]});
        machine.cpu.cpu_regs.a = row.a;
        machine.cpu.cpu_regs.x = row.x;
        set_status(row.p);
        int charge = step();
        EXPECT_EQ(machine.cpu.cpu_regs.a, row.want_a) << row.name;
        EXPECT_EQ(status(), row.want_status) << row.name;
        EXPECT_EQ(charge, row.want_charge) << row.name;
        EXPECT_EQ(machine.cpu.cpu_regs.pc, uint16_t(0xE000 + row.want_length)) << row.name;
    }
}

TEST_F(InstructionTest, ZeroPageBitBranchesAndTheirCharges) {
    struct Row { uint8_t opcode; uint8_t value; int charge; bool taken; };
    const Row rows[] = {
        {0x0F, 0x00, 8, true},   // BBR0, bit clear
        {0x0F, 0x01, 6, false},
        {0x8F, 0x01, 8, true},   // BBS0
        {0xFF, 0x00, 6, false},  // BBS7, as the other bit branches
        {0xFF, 0x80, 8, true},
        {0x7F, 0x80, 6, false},  // BBR7
    };
    for (const Row& row : rows) {
        SetUp();
        machine.memory.work_ram[0x44] = row.value;
        poke(0xE000, {row.opcode, 0x44, 0x05});
        EXPECT_EQ(step(), row.charge) << std::hex << int(row.opcode);
        EXPECT_EQ(machine.cpu.cpu_regs.pc, row.taken ? 0xE008 : 0xE003) << std::hex << int(row.opcode);
    }
}

TEST_F(InstructionTest, ZeroPageIndexingAndPointers) {
    // zp,X wraps within the zero page.
    machine.memory.work_ram[0x10] = 0x5A;
    machine.cpu.cpu_regs.x = 0x20;
    poke(0xE000, {0xB5, 0xF0});
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.a, 0x5A);

    // A pointer at 0xFF takes its high byte from the first stack byte.
    SetUp();
    machine.memory.work_ram[0xFF] = 0x00;
    machine.memory.work_ram[0x100] = 0x90;  // -> 0x9000, page 4
    machine.memory.work_ram[0x00] = 0xA0;   // a wrapped pointer would give 0xA000
    test_banks[3][0x1000] = 0x11;
    test_banks[4][0x0000] = 0x22;
    machine.cpu.cpu_regs.x = 0x01;
    poke(0xE000, {0xA1, 0xFE, 0xB2, 0xFF});  // LDA ($FE,X), LDA ($FF)
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.a, 0x11);
    machine.cpu.cpu_regs.a = 0;
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.a, 0x11);
}

TEST_F(InstructionTest, ReadModifyWriteOnTheIoPageReadsOnceThenWritesOnce) {
    io_read_value = 0x41;
    poke(0xE000, {0xEE, 0x02, 0x04, 0x9C, 0x02, 0x00});  // INC $0402, STZ $0002
    step();
    step();
    std::vector<IoCall> want = {{0x0402, -1}, {0x0402, 0x42}, {0x0002, 0x00}};
    EXPECT_EQ(io_calls, want);
}

TEST_F(InstructionTest, CallsAndReturns) {
    // JSR at 0x8000 (page 4) pushes the address of its last byte.
    reset_at(0x8000);
    poke(0x8000, {0x20, 0x00, 0x90});
    poke(0x9000, {0x60});
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0x9000);
    EXPECT_EQ(machine.memory.work_ram[0x1FF], 0x80);
    EXPECT_EQ(machine.memory.work_ram[0x1FE], 0x02);
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0x8003);

    // BSR pushes the address of its relative byte; RTS returns past it.
    reset_at(0x8000);
    poke(0x8000, {0x44, 0x10});
    poke(0x8012, {0x60});
    EXPECT_EQ(step(), 8);
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0x8012);
    EXPECT_EQ(machine.memory.work_ram[0x1FF], 0x80);
    EXPECT_EQ(machine.memory.work_ram[0x1FE], 0x01);
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0x8002);

    // BRK skips a byte, pushes the status with bit 4, sets I and clears D.
    reset_at(0x8000);
    test_banks[0][0x1FF6] = 0x00;
    test_banks[0][0x1FF7] = 0xF0;
    set_status(0x09);
    poke(0x8000, {0x00});
    EXPECT_EQ(step(), 8);
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0xF000);
    EXPECT_EQ(machine.memory.work_ram[0x1FF], 0x80);
    EXPECT_EQ(machine.memory.work_ram[0x1FE], 0x02);
    EXPECT_EQ(machine.memory.work_ram[0x1FD], 0x19);
    EXPECT_EQ(machine.cpu.cpu_regs.p & 0x0C, 0x04);

    // RTI resumes at the pulled address itself.
    machine.memory.work_ram[0x1FD] = 0x00;
    poke(0xF000, {0x40});
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0x8002);
    EXPECT_EQ(machine.cpu.cpu_regs.s, 0xFF);

    // JMP (abs) and (abs,X) read their target by program fetch.
    SetUp();
    poke(0xE000, {0x7C, 0x00, 0x00});  // JMP ($0000,X): the I/O page fetches 0xFF
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0xFFFF);
    EXPECT_TRUE(io_calls.empty());
}

TEST_F(InstructionTest, SetRedirectsAccumulatorOperationsToZeroPage) {
    // SET ORA #$0F with X = 0x10.
    machine.memory.work_ram[0x10] = 0xF0;
    machine.cpu.cpu_regs.x = 0x10;
    machine.cpu.cpu_regs.a = 0x22;
    poke(0xE000, {0xF4, 0x09, 0x0F});
    EXPECT_EQ(step(), 7);
    EXPECT_EQ(machine.cpu.cpu_regs.a, 0x22);
    EXPECT_EQ(machine.memory.work_ram[0x10], 0xFF);
    EXPECT_EQ(status() & 0x82, 0x80);
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0xE003);

    // SET ADC (zp),Y in decimal mode: base 7 + 5, plus 1.
    SetUp();
    machine.memory.work_ram[0x10] = 0x19;
    machine.memory.work_ram[0x20] = 0x00;
    machine.memory.work_ram[0x21] = 0x90;
    test_banks[3][0x1003] = 0x01;
    machine.cpu.cpu_regs.x = 0x10;
    machine.cpu.cpu_regs.y = 0x03;
    set_status(0x08);
    poke(0xE000, {0xF4, 0x71, 0x20});
    EXPECT_EQ(step(), 13);
    EXPECT_EQ(machine.memory.work_ram[0x10], 0x20);

    // SET then an instruction it does not redirect: SET alone costs 5, then
    // the instruction runs as usual.
    SetUp();
    poke(0xE000, {0xF4, 0xA9, 0x05});
    EXPECT_EQ(step(), 5);
    EXPECT_EQ(machine.cpu.cpu_regs.pc, 0xE001);
    EXPECT_EQ(step(), 2);
    EXPECT_EQ(machine.cpu.cpu_regs.a, 0x05);

    // SBC is never redirected.
    SetUp();
    machine.cpu.cpu_regs.a = 0x10;
    set_status(0x01);
    poke(0xE000, {0xF4, 0xE9, 0x01});
    EXPECT_EQ(step(), 5);
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.a, 0x0F);
}

TEST_F(InstructionTest, MappingRegisters) {
    test_banks[0x10][0x0000] = 0x77;
    machine.cpu.cpu_regs.a = 0x10;
    poke(0xE000, {0x53, 0x06,    // TAM #$06
                  0x43, 0x0A,    // TMA #$0A
                  0x43, 0x00,    // TMA #$00
                  0x53, 0x00});  // TAM #$00
    EXPECT_EQ(step(), 5);
    EXPECT_EQ(machine.cpu.cpu_regs.mpr[1], 0x10);
    EXPECT_EQ(machine.cpu.cpu_regs.mpr[2], 0x10);
    EXPECT_EQ(machine.cpu.cpu_regs.mpr[3], 0x02);
    EXPECT_EQ(cpu_read(machine, 0x2000), 0x77);
    EXPECT_EQ(cpu_read(machine, 0x4000), 0x77);
    machine.cpu.cpu_regs.mpr[3] = 0x33;
    machine.cpu.cpu_regs.a = 0;
    EXPECT_EQ(step(), 4);
    EXPECT_EQ(machine.cpu.cpu_regs.a, 0x10);
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.a, 0x00);
    machine.cpu.cpu_regs.a = 0x44;
    step();
    EXPECT_EQ(machine.cpu.cpu_regs.mpr[1], 0x10);
}

TEST_F(InstructionTest, StoreToDisplayPortsWhateverIsMapped) {
    machine.cpu.cpu_regs.mpr[0] = 0x30;
    map_page(machine, 0, 0x30);
    poke(0xE000, {0x03, 0x05, 0x13, 0x34, 0x23, 0x12});
    // 4, and the display controller's wait.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(step(), 5);
    std::vector<IoCall> want = {{0x0000, 0x05}, {0x0002, 0x34}, {0x0003, 0x12}};
    EXPECT_EQ(io_calls, want);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(test_banks[0x30][i], 0x00);
}

TEST_F(InstructionTest, TestBitsAgainstImmediate) {
    struct Row { std::vector<uint8_t> code; uint8_t memory; uint8_t want_status; int charge; };
    const Row rows[] = {
        {{0x83, 0x01, 0x40}, 0x80, 0x82, 7},        // TST #1, zp: N, not V, Z
        {{0xA3, 0xC0, 0x3F}, 0x40, 0x40, 7},        // TST #$C0, zp,X (X = 1): V
        {{0x93, 0x0F, 0x40, 0x20}, 0x03, 0x00, 8},  // TST #$0F, abs
        {{0xB3, 0x0F, 0x3F, 0x20}, 0xC0, 0xC2, 8},  // TST #$0F, abs,X
    };
    for (const Row& row : rows) {
        SetUp();
        machine.memory.work_ram[0x40] = row.memory;
        machine.cpu.cpu_regs.x = 1;
        machine.cpu.cpu_regs.a = 0xFF;
        set_status(0x00);
        for (size_t i = 0; i < row.code.size(); ++i) poke(uint16_t(0xE000 + i), {row.code[i]});
        EXPECT_EQ(step(), row.charge) << std::hex << int(row.code[0]);
        EXPECT_EQ(status(), row.want_status) << std::hex << int(row.code[0]);
        EXPECT_EQ(machine.memory.work_ram[0x40], row.memory);
    }
}
