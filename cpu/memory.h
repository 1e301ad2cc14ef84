// The processor's own view of memory: the inline accessors over the
// machine's page table that the instruction set and the execution loop are
// built on. Zero page and stack go straight to work_ram, never through the
// page table.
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

MAROVANE_STEP_INLINE uint8_t fetch_byte(const Machine& m, uint16_t address) {
    return m.map.page_table[address >> 13][address & 0x1FFF];
}

MAROVANE_STEP_INLINE uint8_t read_byte(Machine& m, uint16_t address) {
    uint8_t* block = m.map.page_table[address >> 13];
    if (block == io_marker_bank) return io_read(m, address);
    return block[address & 0x1FFF];
}

MAROVANE_STEP_INLINE void write_byte(Machine& m, uint16_t address, uint8_t value) {
    uint8_t* block = m.map.page_write_table[address >> 13];
    if (block) [[likely]] {
        block[address & 0x1FFF] = value;
        return;
    }
    if (m.map.page_table[address >> 13] == io_marker_bank)
        io_write(m, address, value);
    else
        card_rom_write(m, m.map.page_bank[address >> 13], address & 0x1FFF);
}

// The stack helpers take the work RAM and the register record or the
// execution loop's local copy of it (cpu/step.h), which share these field
// names; the status helpers here serve the record, whose flags the copy
// keeps differently.
template <class R>
MAROVANE_STEP_INLINE void push_byte(uint8_t* ram, R& r, uint8_t value) {
    ram[0x100 + r.s] = value;
    r.s = uint8_t(r.s - 1);
}

template <class R>
MAROVANE_STEP_INLINE uint8_t pull_byte(const uint8_t* ram, R& r) {
    r.s = uint8_t(r.s + 1);
    return ram[0x100 + r.s];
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
