// The cycle table and the single-step entries over the instruction set of
// cpu/step.h.
#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "cpu/step.h"

// Base counts; a block transfer charges its 17 plus 6 a byte itself, and
// the zeros are the undefined opcodes, CSL, CSH and BBS7.
const uint8_t cycle_table[256] = {
    8, 7, 3, 4, 6, 4, 6, 7, 3, 2, 2, 0, 7, 5, 7, 6,
    2, 7, 7, 4, 6, 4, 6, 7, 2, 5, 2, 0, 7, 5, 7, 6,
    7, 7, 3, 4, 4, 4, 6, 7, 3, 2, 2, 0, 5, 5, 7, 6,
    2, 7, 7, 0, 4, 4, 6, 7, 2, 5, 2, 0, 5, 5, 7, 6,
    7, 7, 3, 4, 8, 4, 6, 7, 3, 2, 2, 0, 4, 5, 7, 6,
    2, 7, 7, 5, 0, 4, 6, 7, 2, 5, 3, 0, 0, 5, 7, 6,
    7, 7, 2, 0, 4, 4, 6, 7, 3, 2, 2, 0, 7, 5, 7, 6,
    2, 7, 7, 17, 4, 4, 6, 7, 2, 5, 3, 0, 7, 5, 7, 6,
    4, 7, 2, 7, 4, 4, 4, 7, 2, 2, 2, 0, 5, 5, 5, 6,
    2, 7, 7, 8, 4, 4, 4, 7, 2, 5, 2, 0, 5, 5, 5, 6,
    2, 7, 2, 7, 4, 4, 4, 7, 2, 2, 2, 0, 5, 5, 5, 6,
    2, 7, 7, 8, 4, 4, 4, 7, 2, 5, 2, 0, 5, 5, 5, 6,
    2, 7, 2, 17, 4, 4, 6, 7, 2, 2, 2, 0, 5, 5, 7, 6,
    2, 7, 7, 17, 0, 4, 6, 7, 2, 5, 3, 0, 0, 5, 7, 6,
    2, 7, 0, 17, 4, 4, 6, 7, 2, 2, 2, 0, 5, 5, 7, 6,
    2, 7, 7, 17, 2, 4, 6, 7, 2, 5, 3, 0, 0, 5, 7, 0,
};

namespace {

// The single step: the record is current throughout, so the bus only
// forwards, and a release parks the budget at once.
struct RecordBus {
    CpuRegs& regs;
    int cycles = 0;
    int begin = 0;
    uint8_t read(uint16_t address) { return read_byte(address); }
    void write(uint16_t address, uint8_t value) { write_byte(address, value); }
    void io_write(uint16_t address, uint8_t value) { ::io_write(address, value); }
    void map(int page, uint8_t bank) {
        regs.mpr[page] = bank;
        map_page(uint8_t(page), bank);
    }
    uint8_t mpr(int page) const { return regs.mpr[page]; }
    void loop_back(uint16_t) {}
    void free_step() {}
    void i_may_change() {}
    void release_i(bool old_i, bool new_i) {
        if (regs.pending_irq != 0 && old_i && !new_i) {
            regs.irq_recheck = 1;
            regs.saved_budget = regs.cycle_budget;
            regs.cycle_budget = 0;
        }
    }
};

}  // namespace

int cpu_execute_prefixed(CpuRegs& regs, uint8_t op) {
    cpu_step::Core c = cpu_step::core_of(regs);
    RecordBus bus{regs};
    int charge = cpu_step::step_prefixed(c, bus, op);
    cpu_step::store_core(regs, c);
    return charge;
}

bool set_redirects(uint8_t op) { return cpu_step::redirects(op); }

int cpu_execute(CpuRegs& regs) {
    cpu_step::Core c = cpu_step::core_of(regs);
    RecordBus bus{regs};
    int charge = cpu_step::step(c, bus);
    cpu_step::store_core(regs, c);
    return charge;
}
