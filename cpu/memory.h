// The processor's own view of memory: the page table and the inline accessors
// that the instruction set and the execution loop are built on. Zero page and
// stack go straight to work_ram, never through the page table.
#pragma once
#include <cstdint>
#include "cpu/cpu.h"
#include "io/io_page.h"
#include "machine/machine.h"

// The instruction loop is one large function; these must be inlined into it
// whatever the compiler's size heuristics say.
#if defined(__GNUC__)
#define MAROVANE_STEP_INLINE inline __attribute__((always_inline))
#else
#define MAROVANE_STEP_INLINE inline
#endif

// One 8 KB block per logical page; the byte at address A is
// page_table[A >> 13][A & 0x1FFF]. Plain block pointers plus a mask rather
// than pointers pre-offset by page x 8192, which would point outside their
// blocks. A page whose block is io_marker_bank is the I/O page, recognised
// by identity.
extern uint8_t* page_table[8];
// Where each page's writes go: its block, or null where a write is more
// than a store: the I/O page, and card ROM, which ignores them (a write
// there may still select a block of a large card). One test then passes
// every plain write. page_bank is the bank each page shows.
extern uint8_t* page_write_table[8];
extern uint8_t page_bank[8];

MAROVANE_STEP_INLINE uint8_t fetch_byte(uint16_t address) {
    return page_table[address >> 13][address & 0x1FFF];
}

MAROVANE_STEP_INLINE uint8_t read_byte(uint16_t address) {
    uint8_t* block = page_table[address >> 13];
    if (block == io_marker_bank) return io_read(address);
    return block[address & 0x1FFF];
}

MAROVANE_STEP_INLINE void write_byte(uint16_t address, uint8_t value) {
    uint8_t* block = page_write_table[address >> 13];
    if (block) [[likely]] {
        block[address & 0x1FFF] = value;
        return;
    }
    if (page_table[address >> 13] == io_marker_bank)
        io_write(address, value);
    else
        card_rom_write(page_bank[address >> 13], address & 0x1FFF);
}

// The stack helpers take the register record or the execution loop's local
// copy of it (cpu/step.h), which share these field names; the status
// helpers here serve the record, whose flags the copy keeps differently.
template <class R>
MAROVANE_STEP_INLINE void push_byte(R& r, uint8_t value) {
    machine.memory.work_ram[0x100 + r.s] = value;
    r.s = uint8_t(r.s - 1);
}

template <class R>
MAROVANE_STEP_INLINE uint8_t pull_byte(R& r) {
    r.s = uint8_t(r.s + 1);
    return machine.memory.work_ram[0x100 + r.s];
}

template <class R>
MAROVANE_STEP_INLINE uint8_t pack_status_of(const R& r, bool break_bit) {
    return uint8_t((r.flag_n & 0x80) | (r.flag_v & 0x40) | (r.p & 0x0D) |
                   (r.flag_z == 0 ? 0x02 : 0) | (break_bit ? 0x10 : 0));
}

template <class R>
MAROVANE_STEP_INLINE void restore_status_of(R& r, uint8_t value) {
    r.flag_n = value;
    r.flag_v = value;
    r.flag_z = (value & 0x02) ? 0 : 1;
    r.p = value;
}
