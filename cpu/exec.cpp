// The execution loop and interrupt entry.
#include "cpu/exec.h"
#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "io/timer.h"
#include "machine/machine.h"
#include "video/scanline.h"

uint16_t cpu_run(Machine& m) { return cpu_run_with<display_event, timer_tick>(m); }

void cpu_request_interrupt(CpuRegs& regs, int kind) {
    regs.pending_irq = uint8_t(regs.pending_irq | kind);
    if ((regs.p & 0x04) || regs.irq_recheck) return;
    regs.irq_recheck = 1;
    regs.saved_budget = regs.cycle_budget;
    // An empty budget sends the loop to cpu_line_event after this instruction, which delivers the
    // interrupt and restores the saved budget.
    regs.cycle_budget = 0;
}

void cpu_interrupt(Machine& m, int kind) {
    CpuRegs& regs = m.cpu.cpu_regs;
    uint16_t vector;
    switch (kind) {
    case irq1: vector = 0xFFF8; break;
    case nmi: vector = 0xFFFC; break;
    case timer: vector = 0xFFFA; break;
    case irq2: vector = 0xFFF6; break;
    default: return;  // not a kind any device raises
    }
    if (kind != nmi && (regs.p & 0x04)) {
        regs.pending_irq = uint8_t(regs.pending_irq | kind);
        return;
    }
    // The entry takes 8 cycles, charged as an instruction's are.
    regs.cycle_budget -= 8;
    regs.total_cycles += 8;
    uint8_t* ram = m.memory.work_ram;
    push_byte(ram, regs, uint8_t(regs.pc >> 8));
    push_byte(ram, regs, uint8_t(regs.pc));
    push_byte(ram, regs, pack_status_of(regs, false));
    regs.p = uint8_t(regs.p & ~0x08);
    if (kind != nmi) regs.p = uint8_t(regs.p | 0x04);
    regs.pc = uint16_t(fetch_byte(m, vector) | fetch_byte(m, uint16_t(vector + 1)) << 8);
}
