// The execution loop as a template over its two device hooks, so that tests
// and benchmarks can run the very loop cpu_run uses with hooks of their own.
// cpu_run is cpu_run_with<end_of_line, timer_tick>.
#pragma once
#include <cstdint>
#include "cpu/cpu.h"
#include "cpu/step.h"
#include "machine/run.h"

// A scanline holds at most 453 cycles, so at most a few hundred charged
// instructions; one that runs this many instructions is running through
// code that costs nothing (undefined opcodes, CSL, CSH, BBS7 falling
// through, as the all-0xFF I/O page reads), possibly forever. It then ends
// as if its budget ran out, so that input sampling and the quit key keep
// their pace; every charge stays as it is.
constexpr uint32_t line_step_limit = 4096;

namespace cpu_step {

// The loop's bus. Between two events the loop counts one number, `left`:
// the cycles to the nearer of the line's end and the timer's next step.
// The record's budget and cycle count are brought up to date from it only
// where something outside the processor may look: before I/O (the sound
// stream reads the cycle count), and when CLI, PLP or RTI park the budget.
struct LoopBus {
    CpuRegs& regs;
    int32_t budget;      // the line's budget when the slice began
    uint32_t total;      // total_cycles when the slice began
    int32_t slice;       // `left` when the slice began
    int32_t left;

    MAROVANE_STEP_INLINE int32_t spent() const { return slice - left; }
    MAROVANE_STEP_INLINE void sync_cycles() { regs.total_cycles = total + uint32_t(spent()); }

    MAROVANE_STEP_INLINE uint8_t read(uint16_t address) {
        uint8_t* block = page_table[address >> 13];
        if (block == io_marker_bank) {
            sync_cycles();
            return io_read(address);
        }
        return block[address & 0x1FFF];
    }
    MAROVANE_STEP_INLINE void write(uint16_t address, uint8_t value) {
        uint8_t* block = page_table[address >> 13];
        if (block == io_marker_bank) {
            sync_cycles();
            ::io_write(address, value);
            return;
        }
        block[address & 0x1FFF] = value;
    }
    MAROVANE_STEP_INLINE void io_write(uint16_t address, uint8_t value) {
        sync_cycles();
        ::io_write(address, value);
    }
    MAROVANE_STEP_INLINE void map(int page, uint8_t bank) {
        regs.mpr[page] = bank;
        map_page(uint8_t(page), bank);
    }
    MAROVANE_STEP_INLINE uint8_t mpr(int page) const { return regs.mpr[page]; }
    // The budget as it stands is parked and the rest of the line set to 0,
    // and the slice ends after this instruction, as with the single step.
    MAROVANE_STEP_INLINE void release_i(bool old_i, bool new_i) {
        if (regs.pending_irq != 0 && old_i && !new_i) {
            regs.irq_recheck = 1;
            regs.saved_budget = budget - spent();
            budget = spent();
            slice = spent();
            left = 0;
        }
    }
};

}  // namespace cpu_step

// Instructions run in slices: a slice ends after the instruction that
// reaches the line's end or the timer's next step, or the step limit, and
// what follows is exactly what the per-instruction checks would have done
// at that instruction.
template <int (*EndOfLine)(), int (*TimerTick)()>
uint16_t cpu_run_with(CpuRegs& r) {
    using namespace cpu_step;
    uint32_t line_steps = 0;
    for (;;) {
        Core c = core_of(r);
        const int32_t to_timer = int32_t(last_timer_cycle + timer_period - r.total_cycles);
        const int32_t first = r.cycle_budget < to_timer ? r.cycle_budget : to_timer;
        LoopBus bus{r, r.cycle_budget, r.total_cycles, first, first};
        int32_t steps_left = int32_t(line_step_limit - line_steps);
        do {
            bus.left -= step(c, bus);
        } while (bus.left > 0 && --steps_left > 0);
        if (bus.left <= 0) --steps_left;  // the loop stopped before counting this one

        store_core(r, c);
        r.cycle_budget = bus.budget - bus.spent();
        r.total_cycles = bus.total + uint32_t(bus.spent());
        line_steps = line_step_limit - uint32_t(steps_left);
        if (line_steps >= line_step_limit && r.cycle_budget > 0) r.cycle_budget = 0;

        if (r.cycle_budget > 0) {
            // At most one timer step per instruction; a lagging timer catches
            // up one period at a time.
            if (int32_t(r.total_cycles - last_timer_cycle) >= int32_t(timer_period)) {
                last_timer_cycle += timer_period;
                int tick = TimerTick();
                if (tick != 0) cpu_interrupt(r, tick);
            }
            continue;
        }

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

        if (kind == stop_request) return r.pc;
        if (kind != 0) cpu_interrupt(r, kind);

        // A timer left far behind (a long block transfer, a new run) drops
        // the steps it missed instead of firing them back to back.
        if (r.total_cycles - last_timer_cycle > 2 * timer_period) last_timer_cycle = r.total_cycles;
    }
}
