// The single step's bus, over the register record: the record is current
// throughout, so the bus only forwards, and a release parks the budget at
// once. It tells an observer of every access to memory, for the debugger's
// watches; the single step's observer is empty and costs nothing.
#pragma once
#include <cstdint>
#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "cpu/step.h"
#include "machine/cartridge.h"
#include "machine/machine.h"

namespace cpu_step {

// What an observer is told. Addresses are logical; zero page and the stack
// page are the processor's 0x2000-0x21FF. An I/O page access comes as the
// offset within the page (0 to 0x1FFF), before a write reaches the device.
struct NoAccessWatch {
    MAROVANE_STEP_INLINE void read(uint16_t, uint8_t) {}
    MAROVANE_STEP_INLINE void write(uint16_t, uint8_t) {}
    MAROVANE_STEP_INLINE void io_write(uint16_t, uint8_t) {}
};

template <class Watch = NoAccessWatch>
struct RecordBus {
    Machine& m;
    Watch* watch;
    Count count{};
    Count begin{};
    uint32_t waits = 0;
    uint8_t low_ram(unsigned offset) const {
        const uint8_t v = m.memory.work_ram[offset];
        watch->read(uint16_t(0x2000 + offset), v);
        return v;
    }
    void set_low_ram(unsigned offset, uint8_t value) {
        watch->write(uint16_t(0x2000 + offset), value);
        m.memory.work_ram[offset] = value;
    }
    // An access to the I/O page: the display controller's wait is charged
    // first, and the device told how far into the instruction it comes.
    bool device_access(uint16_t address) {
        if (m.map.page_table[address >> 13] != io_marker_bank) return false;
        if ((address & 0x1C00) == 0) {
            count += 1;
            ++waits;
        }
        m.cpu.cpu_regs.access_cycles = count.since(begin);
        return true;
    }
    uint8_t read(uint16_t address) {
        device_access(address);
        const uint8_t v = read_byte(m, address);
        take_hold();
        watch->read(address, v);
        return v;
    }
    void write(uint16_t address, uint8_t value) {
        if (device_access(address)) watch->io_write(uint16_t(address & 0x1FFF), value);
        watch->write(address, value);
        write_byte(m, address, value);
        take_hold();
    }
    void vdc_store(int port, uint8_t value) {
        m.cpu.cpu_regs.access_cycles = count.since(begin);
        watch->io_write(uint16_t(port), value);
        ::io_write(m, uint16_t(port), value);
        take_hold();
    }
    // A wait for a VRAM slot, charged as the access wait is.
    void take_hold() {
        int32_t& hold = m.cpu.cpu_regs.device_hold;
        if (hold == 0) return;
        count += hold;
        waits += uint32_t(hold);
        hold = 0;
    }
    void at_cycle(int32_t cycles, uint32_t waits_before) { count = begin.then(cycles + int32_t(waits - waits_before)); }
    void map(int page, uint8_t bank) {
        m.cpu.cpu_regs.mpr[page] = bank;
        map_page(m, uint8_t(page), bank);
    }
    uint8_t mpr(int page) const { return m.cpu.cpu_regs.mpr[page]; }
    void loop_back(uint16_t) {}
    void i_may_change() {}
    void release_i(bool old_i, bool new_i) {
        CpuRegs& regs = m.cpu.cpu_regs;
        if (regs.pending_irq != 0 && old_i && !new_i) {
            regs.irq_recheck = 1;
            regs.saved_budget = regs.cycle_budget;
            regs.cycle_budget = 0;
        }
    }
};

// cpu_execute with an observer of the accesses.
template <class Watch>
inline int execute_watched(Machine& m, Watch& watch) {
    Core c = core_of(m);
    RecordBus<Watch> bus{m, &watch};
    const int charge = step(c, bus);
    store_core(m.cpu.cpu_regs, c);
    return charge;
}

}  // namespace cpu_step
