/*
 * Both reads index an 8 KB block from a table, but the I/O marker block diverts to io_peek and a
 * null entry gives 0xFF.
 */
#include "machine/peek.h"

#include "io/io_page.h"
#include "machine/machine.h"

uint8_t peek_bank(const Machine& m, uint8_t bank, uint16_t offset) {
    offset &= 0x1FFF;
    const uint8_t* block = m.map.bank_table[bank];
    // Offset 0x0400 is passed as 0xE400, its address in page 7.
    if (block == io_marker_bank) return io_peek(m, uint16_t(0xE000 | offset));
    return block ? block[offset] : 0xFF;
}

uint8_t peek(const Machine& m, uint16_t address) {
    const uint8_t* block = m.map.page_table[address >> 13];
    if (block == io_marker_bank) return io_peek(m, address);
    return block ? block[address & 0x1FFF] : 0xFF;
}
