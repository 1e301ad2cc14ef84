#include "tests/cpu/cpu_fixture.h"
#include <cstring>
#include "cpu/memory.h"
#include "io/io_page.h"
#include "io/timer.h"
#include "machine/cartridge.h"
#include "frontend/emulation.h"
#include "machine/machine.h"

std::vector<IoCall> io_calls;
uint8_t io_read_value = 0;
uint8_t test_banks[256][8192];

uint8_t io_read(uint16_t address) {
    io_calls.push_back({address, -1});
    return io_read_value;
}

void io_write(uint16_t address, uint8_t value) { io_calls.push_back({address, value}); }

void CpuTest::SetUp() {
    std::memset(test_banks, 0, sizeof test_banks);
    std::memset(machine.memory.work_ram, 0, sizeof machine.memory.work_ram);
    std::memset(io_marker_bank, 0xFF, sizeof io_marker_bank);
    for (int b = 0; b < 256; ++b) bank_table[b] = test_banks[b];
    std::memset(bank_read_only, 0, sizeof bank_read_only);
    machine.timer.timer_prescaler_restart = 0;
    bank_table[0xF8] = machine.memory.work_ram;
    bank_table[0xFF] = io_marker_bank;
    io_calls.clear();
    io_read_value = 0;
    machine.cpu.last_timer_cycle = 0;
    reset_at(0xE000);
}

void CpuTest::poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
        page_table[address >> 13][address & 0x1FFF] = b;
        address = uint16_t(address + 1);
    }
}

uint8_t CpuTest::peek(uint16_t address) { return page_table[address >> 13][address & 0x1FFF]; }

void CpuTest::reset_at(uint16_t start) {
    test_banks[0][0x1FFE] = uint8_t(start);
    test_banks[0][0x1FFF] = uint8_t(start >> 8);
    machine.cpu.cpu_regs = CpuRegs{};
    machine.cpu.cpu_regs.cycles_per_line = 453;
    cpu_reset(machine.cpu.cpu_regs);
}
