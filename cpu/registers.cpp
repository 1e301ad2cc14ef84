// Register record, page table, memory access, status packing and reset.
#include <cstring>
#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "machine/machine.h"

uint8_t* page_table[8];
uint8_t* page_write_table[8];
uint8_t page_bank[8];

// Shown by a page whose bank has no memory behind it, so that no page is
// ever null; refilled on every such mapping since writes may land in it.
static uint8_t unmapped_block[8192];

void map_page(uint8_t page, uint8_t bank) {
    uint8_t* block = bank_table[bank];
    if (block == nullptr) {
        std::memset(unmapped_block, 0xFF, sizeof unmapped_block);
        block = unmapped_block;
    }
    page_table[page & 7] = block;
    page_write_table[page & 7] = bank_read_only[bank] || block == io_marker_bank ? nullptr : block;
    page_bank[page & 7] = bank;
}

uint8_t cpu_fetch(uint16_t address) { return fetch_byte(address); }

uint16_t cpu_fetch_word(uint16_t address) {
    return uint16_t(fetch_byte(address) | fetch_byte(uint16_t(address + 1)) << 8);
}

uint8_t cpu_read(uint16_t address) { return read_byte(address); }

void cpu_write(uint16_t address, uint8_t value) { write_byte(address, value); }

uint8_t pack_status(bool break_bit) { return pack_status_of(machine.cpu.cpu_regs, break_bit); }

void restore_status(uint8_t value) { restore_status_of(machine.cpu.cpu_regs, value); }

void cpu_reset(CpuRegs& regs) {
    static const uint8_t reset_banks[8] = {0xFF, 0xF8, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00};
    for (int page = 7; page >= 0; --page) {
        regs.mpr[page] = reset_banks[page];
        map_page(uint8_t(page), reset_banks[page]);
    }
    regs.y = 0;
    regs.x = 0;
    regs.a = 0;
    regs.p = 0x04;
    regs.flag_v = 0;
    regs.flag_n = 0;
    regs.flag_z = 0xFF;
    regs.s = 0xFF;
    regs.pc = uint16_t(cpu_fetch(0xFFFE) | cpu_fetch(0xFFFF) << 8);
    regs.cycle_budget = regs.cycles_per_line;
    regs.pending_irq = 0;
    regs.irq_recheck = 0;
    regs.total_cycles = 0;
}
