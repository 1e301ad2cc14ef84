// Reads of the machine that change nothing, for the debugger and the tests:
// memory as the processor would see it, a bank as the bank table shows it,
// and the I/O page as its devices would answer (io_peek, io/io_page.h).
#pragma once
#include <cstdint>

struct Machine;

// The byte at a logical address through the page table as it stands.
uint8_t peek(const Machine& m, uint16_t address);
// The byte at offset (0 to 8191) of a bank; bank 0xFF is the I/O page.
uint8_t peek_bank(const Machine& m, uint8_t bank, uint16_t offset);
