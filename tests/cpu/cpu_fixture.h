// A machine of our own for processor tests: every bank its own 8 KB block,
// work RAM at 0xF8, the I/O marker block at 0xFF, and an I/O bus standing in
// for the devices that records every call.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>
#include "machine/machine.h"
#include "cpu/cpu.h"
#include "io/io_page.h"

struct IoCall {
    uint16_t address;
    int value;  // -1 for a read
    bool operator==(const IoCall&) const = default;
};

// Answers every read with `read_value` and keeps every access in order.
struct RecordingBus final : IoBus {
    std::vector<IoCall> calls;
    uint8_t read_value = 0;
    uint8_t read(uint16_t address) override {
        calls.push_back({address, -1});
        return read_value;
    }
    void write(uint16_t address, uint8_t value) override { calls.push_back({address, value}); }
};

class CpuTest : public ::testing::Test {
protected:
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    // Bank b is test_banks[b].
    std::unique_ptr<uint8_t[][8192]> owned_banks = std::make_unique<uint8_t[][8192]>(256);
    uint8_t (*test_banks)[8192] = owned_banks.get();
    RecordingBus bus;
    std::vector<IoCall>& io_calls = bus.calls;
    uint8_t& io_read_value = bus.read_value;  // what the bus answers

    void SetUp() override;
    // Writes bytes at a logical address through the current mapping (not the I/O page).
    void poke(uint16_t address, std::initializer_list<uint8_t> bytes);
    uint8_t peek(uint16_t address) const;
    // Resets the processor with its reset vector pointing at `start`.
    void reset_at(uint16_t start);
    int step() { return cpu_execute(machine); }
    void set_status(uint8_t p) { restore_status(machine.cpu.cpu_regs, p); }
    uint8_t status() const { return pack_status(machine.cpu.cpu_regs, false); }
};
