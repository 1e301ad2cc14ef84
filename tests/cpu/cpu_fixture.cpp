/*
 * Puts the machine into a known state for each processor test, filling the bank table before the
 * reset, and gives tests byte access through the current page table.
 */
#include "tests/cpu/cpu_fixture.h"
#include <cstring>
#include "cpu/memory.h"
#include "machine/cartridge.h"

void CpuTest::SetUp() {
    // Tests call SetUp again between cases, so leftovers must go.
    std::memset(test_banks, 0, 256 * sizeof test_banks[0]);
    std::memset(machine.memory.work_ram, 0, sizeof machine.memory.work_ram);
    for (int b = 0; b < 256; ++b) machine.map.bank_table[b] = test_banks[b];
    std::memset(machine.map.bank_read_only, 0, sizeof machine.map.bank_read_only);
    machine.timer.timer_prescaler_restart = 0;
    // Must follow the loop, which would overwrite it.
    machine.map.bank_table[0xF8] = machine.memory.work_ram;
    machine.map.bank_table[0xFF] = io_marker_bank;
    machine.io_bus = &bus;
    io_calls.clear();
    io_read_value = 0;
    machine.cpu.last_timer_cycle = 0;
    reset_at(0xE000);
}

void CpuTest::poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
        // Address 0x9003 is page 4, offset 0x1003; each byte is looked up afresh, so a run may
        // cross pages.
        machine.map.page_table[address >> 13][address & 0x1FFF] = b;
        address = uint16_t(address + 1);
    }
}

uint8_t CpuTest::peek(uint16_t address) const { return machine.map.page_table[address >> 13][address & 0x1FFF]; }

void CpuTest::reset_at(uint16_t start) {
    // Low byte first, stored before cpu_reset.
    test_banks[0][0x1FFE] = uint8_t(start);
    test_banks[0][0x1FFF] = uint8_t(start >> 8);
    machine.cpu.cpu_regs = CpuRegs{};
    machine.cpu.cpu_regs.cycles_per_line = 453;
    cpu_reset(machine);
}
