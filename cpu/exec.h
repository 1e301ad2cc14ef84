// The execution loop as a template over its two device hooks, so that tests
// and benchmarks can run the very loop cpu_run uses with hooks of their own.
// cpu_run is cpu_run_with<end_of_line, timer_tick>.
#pragma once
#include <cstdint>
#include "cpu/cpu.h"
#include "io/timer.h"
#include "machine/machine.h"

// A scanline holds at most 453 cycles, so at most a few hundred charged
// instructions; one that runs this many instructions is running through
// code that costs nothing (undefined opcodes, CSL, CSH, BBS7 falling
// through, as the all-0xFF I/O page reads), possibly forever. It then ends
// as if its budget ran out, so that input sampling and the quit key keep
// their pace; every charge stays as it is.
constexpr uint32_t line_step_limit = 4096;

// The lowest the scanline budget goes. The longest instruction, a block
// transfer of 65,536 bytes, charges 393,233 cycles, and an honest program's
// one long transfer keeps every line it owes; a loop of them would drive
// the budget down by that much per turn and overflow it, so what lies below
// the floor is dropped. Far above INT32_MIN less any charge.
constexpr int32_t budget_floor = -(1 << 21);

template <int (*EndOfLine)(), int (*TimerTick)()>
uint16_t cpu_run_with(CpuRegs& r) {
    uint32_t line_steps = 0;
    for (;;) {
        int charge = cpu_execute(r);
        r.cycle_budget -= charge;
        r.total_cycles += uint32_t(charge);
        // A start of the timer begins a fresh prescaler period at the end
        // of the instruction that wrote it.
        if (machine.timer.timer_prescaler_restart) [[unlikely]] {
            machine.timer.timer_prescaler_restart = 0;
            machine.cpu.last_timer_cycle = r.total_cycles;
        }
        if (++line_steps >= line_step_limit && r.cycle_budget > 0) r.cycle_budget = 0;

        if (r.cycle_budget > 0) {
            // At most one timer step per instruction; a lagging timer catches
            // up one period at a time.
            if (int32_t(r.total_cycles - machine.cpu.last_timer_cycle) >= int32_t(timer_period)) {
                machine.cpu.last_timer_cycle += timer_period;
                int tick = TimerTick();
                if (tick != 0) cpu_interrupt(r, tick);
            }
            continue;
        }

        if (r.cycle_budget < budget_floor) r.cycle_budget = budget_floor;
        int kind;
        if (r.irq_recheck) {
            // Deliver what waited while I was set, one kind per instruction,
            // without ending the scanline.
            uint8_t pending = r.pending_irq;
            kind = (pending & timer) ? timer : (pending & irq1) ? irq1 : (pending & irq2) ? irq2 : 0;
            r.pending_irq = uint8_t(pending & ~kind);
            r.cycle_budget = 0;
            if (r.pending_irq == 0) {
                r.cycle_budget = r.saved_budget;
                r.irq_recheck = 0;
            }
        } else {
            kind = EndOfLine();
            r.cycle_budget += r.cycles_per_line;
            line_steps = 0;
        }

        const int end = kind & frame_end;
        kind &= ~frame_end;
        if (kind == stop_request) return r.pc;
        if (kind != 0) cpu_interrupt(r, kind);

        // A timer left far behind (a long block transfer, a new run) drops
        // the steps it missed instead of firing them back to back.
        if (r.total_cycles - machine.cpu.last_timer_cycle > 2 * timer_period) machine.cpu.last_timer_cycle = r.total_cycles;
        // Returning here and calling again goes on exactly as staying would.
        if (end) return r.pc;
    }
}
