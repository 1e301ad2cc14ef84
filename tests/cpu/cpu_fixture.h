// A machine of our own for processor tests: every bank its own 8 KB block,
// work RAM at 0xF8, a private I/O marker block at 0xFF, and I/O doubles that
// record every call.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <initializer_list>
#include <vector>
#include "machine/machine.h"
#include "cpu/cpu.h"

struct IoCall {
    uint16_t address;
    int value;  // -1 for a read
    bool operator==(const IoCall&) const = default;
};
extern std::vector<IoCall> io_calls;
extern uint8_t io_read_value;  // what the io_read double answers

extern uint8_t test_banks[256][8192];

class CpuTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Writes bytes at a logical address through the current mapping (not the I/O page).
    static void poke(uint16_t address, std::initializer_list<uint8_t> bytes);
    static uint8_t peek(uint16_t address);
    // Resets the processor with its reset vector pointing at `start`.
    static void reset_at(uint16_t start);
    static int step() { return cpu_execute(machine.cpu.cpu_regs); }
    static void set_status(uint8_t p) { restore_status(p); }
    static uint8_t status() { return pack_status(false); }
};
