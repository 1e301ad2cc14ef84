// Page mapping, memory access, status packing and reset.
#include <cstring>
#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "machine/machine.h"

// Fills the page tables that the memory accessors go through, wraps those accessors and the status
// helpers as ordinary functions, and resets the processor by mapping all eight pages before
// fetching the start address through them.
void map_page(Machine& m, uint8_t page, uint8_t bank) {
    MemoryMap& map = m.map;
    uint8_t* block = map.bank_table[bank];
    if (block == nullptr) {
        std::memset(map.unmapped_block, 0xFF, sizeof map.unmapped_block);
        block = map.unmapped_block;
    }
    map.page_table[page & 7] = block;
    // A null write entry sends write_byte on to the device for the I/O page, or to card_rom_write
    // for a read-only bank.
    map.page_write_table[page & 7] = map.bank_read_only[bank] || block == io_marker_bank ? nullptr : block;
    map.page_bank[page & 7] = bank;
}

uint8_t cpu_fetch(const Machine& m, uint16_t address) { return fetch_byte(m, address); }

uint16_t cpu_fetch_word(const Machine& m, uint16_t address) {
    // The second address wraps, so a word at 0xFFFF takes its high byte from 0x0000.
    return uint16_t(fetch_byte(m, address) | fetch_byte(m, uint16_t(address + 1)) << 8);
}

uint8_t cpu_read(Machine& m, uint16_t address) { return read_byte(m, address); }

void cpu_write(Machine& m, uint16_t address, uint8_t value) { write_byte(m, address, value); }

uint8_t pack_status(const CpuRegs& regs, bool break_bit) { return pack_status_of(regs, break_bit); }

void restore_status(CpuRegs& regs, uint8_t value) { restore_status_of(regs, value); }

void cpu_reset(Machine& m) {
    static constexpr uint8_t reset_banks[8] = {0xFF, 0xF8, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00};
    CpuRegs& regs = m.cpu.cpu_regs;
    for (int page = 7; page >= 0; --page) {
        regs.mpr[page] = reset_banks[page];
        map_page(m, uint8_t(page), reset_banks[page]);
    }
    regs.y = 0;
    regs.x = 0;
    regs.a = 0;
    regs.p = 0x04;
    regs.flag_v = 0;
    regs.flag_n = 0;
    // Z counts as set only when flag_z is 0, so 0xFF leaves it clear.
    regs.flag_z = 0xFF;
    regs.s = 0xFF;
    // Read through page 7, so the loop above must have mapped bank 0x00 there first.
    regs.pc = cpu_fetch_word(m, 0xFFFE);
    regs.cycle_budget = regs.cycles_per_line;
    regs.pending_irq = 0;
    regs.irq_recheck = 0;
    regs.total_cycles = 0;
}
