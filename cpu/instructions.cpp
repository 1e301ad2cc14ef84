// The single step over the instruction set of cpu/step.h.
#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "cpu/step.h"
#include "machine/cartridge.h"
#include "machine/machine.h"

namespace {

// The single step: the record is current throughout, so the bus only
// forwards, and a release parks the budget at once.
struct RecordBus {
    Machine& m;
    cpu_step::Count count{};
    cpu_step::Count begin{};
    uint32_t waits = 0;
    uint8_t low_ram(unsigned offset) const { return m.memory.work_ram[offset]; }
    void set_low_ram(unsigned offset, uint8_t value) { m.memory.work_ram[offset] = value; }
    // An access to the I/O page: the display controller's wait is charged
    // first, and the device told how far into the instruction it comes.
    void device_access(uint16_t address) {
        if (m.map.page_table[address >> 13] != io_marker_bank) return;
        if ((address & 0x1C00) == 0) {
            count += 1;
            ++waits;
        }
        m.cpu.cpu_regs.access_cycles = count.since(begin);
    }
    uint8_t read(uint16_t address) {
        device_access(address);
        return read_byte(m, address);
    }
    void write(uint16_t address, uint8_t value) {
        device_access(address);
        write_byte(m, address, value);
    }
    void io_write(uint16_t address, uint8_t value) {
        device_access(address);
        ::io_write(m, address, value);
    }
    void vdc_store(int port, uint8_t value) {
        m.cpu.cpu_regs.access_cycles = count.since(begin);
        ::io_write(m, uint16_t(port), value);
    }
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

}  // namespace

bool set_redirects(uint8_t op) { return cpu_step::redirects(op); }

int cpu_execute(Machine& m) {
    cpu_step::Core c = cpu_step::core_of(m);
    RecordBus bus{m};
    int charge = cpu_step::step(c, bus);
    cpu_step::store_core(m.cpu.cpu_regs, c);
    return charge;
}
