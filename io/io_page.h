// Decoder of the hardware page (bank 0xFF): picks the device by address bits 10-12.
#pragma once
#include <cstdint>

struct Machine;

// What stands in for the page's devices when a test runs the processor on
// its own: installed in the machine (io_bus), it gets every access instead.
struct IoBus {
    virtual uint8_t read(uint16_t address) = 0;
    virtual void write(uint16_t address, uint8_t value) = 0;

protected:
    ~IoBus() = default;
};

uint8_t io_read(Machine& m, uint16_t address);
// What io_read would answer, changing nothing: no status cleared, no
// address stepped. For the debugger and the tests. An installed io_bus is
// not asked (it might not be free of effects): the devices answer.
uint8_t io_peek(const Machine& m, uint16_t address);
void io_write(Machine& m, uint16_t address, uint8_t value);
