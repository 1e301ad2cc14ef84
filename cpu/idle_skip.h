// The idle-loop skip: a loop head a backward branch reaches is watched for
// one pass, and a pass that changed nothing is the same every time until the
// next event, so the passes up to it are charged without being run.
#pragma once
#include <cstdint>
#include <cstring>
#include "cpu/loop_bus.h"

namespace cpu_step {

// The loop's bus during a watched pass. Writes through the page table to
// work RAM are logged with the byte they replace (zero page and stack,
// written directly, are compared whole); a write to any other bank, or more
// writes than the log holds, counts as touching the outside.
struct WatchBus : LoopBus {
    struct Written {
        uint16_t offset;
        uint8_t old;
    };
    Written log[16];  // the first `logged` entries
    int logged = 0;

    explicit WatchBus(const LoopBus& bus) : LoopBus(bus) {}


    MAROVANE_STEP_INLINE void write(uint16_t address, uint8_t value) {
        uint8_t* block = m.map.page_write_table[address >> 13];
        if (block != m.memory.work_ram || logged == 16) {
            io_touched = true;
            LoopBus::write(address, value);
            return;
        }
        log[logged++] = {uint16_t(address & 0x1FFF), block[address & 0x1FFF]};
        block[address & 0x1FFF] = value;
    }
    bool log_unchanged() const {
        for (int i = 0; i < logged; ++i)
            if (m.memory.work_ram[log[i].offset] != log[i].old) return false;
        return true;
    }
};

MAROVANE_STEP_INLINE bool regs_are(const CpuRegs& r, const RegsAt& at) {
    return r.pc == at.pc && r.a == at.a && r.x == at.x && r.y == at.y && r.s == at.s && r.p == at.p &&
           r.flag_n == at.n && r.flag_v == at.v && r.flag_z == at.z;
}

// The passes of a proved loop up to the event, from its head: as many as
// leave the slice at least one cycle and one step are charged in one step,
// so that the event still falls on the instruction it falls on without the
// skip; the rest, the start of the same pass again, runs here, so that the
// event comes without another slice.
MAROVANE_STEP_INLINE void skip_to_event(Core& c, WatchBus& bus, const ProvenLoop& loop, int32_t& steps_left) {
    if (loop.cycles > 0 && bus.left() > loop.cycles && steps_left > loop.steps) {
        int32_t passes = (bus.left() - 1) / loop.cycles;
        const int32_t by_steps = (steps_left - 1) / loop.steps;
        if (by_steps < passes) passes = by_steps;
        bus.count += passes * loop.cycles;
        steps_left -= passes * loop.steps;
        bus.m.idle.passes_skipped += uint64_t(passes);
    }
    for (;;) {
        step(c, bus);
        --steps_left;
        if (bus.left() <= 0 || steps_left <= 0) break;
    }
}

// The record brought up to date after a pass ran on the bus.
MAROVANE_STEP_INLINE void settle_record(CpuRegs& r, const Core& c, const WatchBus& bus, CodeWindow& window) {
    store_core(r, c);
    window = bus.remapped ? CodeWindow{} : window_of(c);
    r.cycle_budget = bus.budget - bus.spent();
    r.total_cycles = bus.total + uint32_t(bus.spent());
}

// The cycles to the nearer of the line's end and the timer's next step.
MAROVANE_STEP_INLINE int32_t cycles_to_event(const Machine& m) {
    const CpuRegs& r = m.cpu.cpu_regs;
    const int32_t to_timer = int32_t(m.cpu.last_timer_cycle + timer_period - r.total_cycles);
    return r.cycle_budget < to_timer ? r.cycle_budget : to_timer;
}

// Runs one pass of the loop at the record's pc, one instruction at a time,
// as a slice of its own. When every instruction was quiet, nothing reached
// the I/O page or a bank but work RAM, and the pass came back to the head
// with every register and flag, and work RAM, as it found them, the state
// at the head is the state at the previous head: every later pass until the
// next event runs the same instructions for the same cycles, and they are
// skipped (skip_to_event). The record is brought up to date; returns true
// when the pass reached the event. A loop proved idle is kept in `proven`.
// Out of line, so that the loop's own registers never leave the host's.
[[gnu::noinline]] inline bool watch_pass(Machine& m, uint16_t head, int32_t& steps_left, CodeWindow& window) {
    CpuRegs& r = m.cpu.cpu_regs;
    ProvenLoop& proven = m.idle.proven_loop;
    // An interrupt entered since the head asked: no pass to watch, and
    // nothing learnt about the loop. A pass cut short by the event teaches
    // nothing either.
    if (r.pc != head) return false;
    Core c = core_of(m, window);
    const int32_t first = cycles_to_event(m);
    WatchBus bus(LoopBus{m, r.cycle_budget, r.total_cycles, first, Count::with(first)});
    bool stored = false;
    // Branches inside the pass ask for nothing: this pass is the answer.
    bus.skipped = true;
    const Core start = c;
    const int32_t start_steps = steps_left;
    bool ended = false;
    // Too near the event to gain anything: the slice runs on as it is.
    if (first < 32 || steps_left < 32) return false;
    bool quiet = true;
    for (int n = 0; quiet; ++n) {
        if (c.pc >= c.code_end) aim(m, c);
        const uint8_t op = code_byte(c, c.pc);
        if (n == 64 || !quiet_table.op[op]) {
            quiet = false;
            break;
        }
        // Before the pass's first store, zero page and stack are as the
        // head found them.
        if (!stored && !quiet_table.pure[op]) {
            std::memcpy(m.idle.watch_pages, m.memory.work_ram, sizeof m.idle.watch_pages);
            stored = true;
        }
        step(c, bus);
        if (bus.left() <= 0) {
            --steps_left;
            ended = true;
            break;
        }
        if (--steps_left <= 0) {
            ended = true;
            break;
        }
        if (bus.io_touched) quiet = false;
        if (uint16_t(c.pc) == head) break;
    }
    if (!ended) {
        // The flags as flags: N, V and Z keep the value that set them, but
        // only bit 7, bit 6 and zero are ever read (an interrupt's return
        // leaves the whole status byte there, a compare its difference).
        const bool same = uint16_t(c.pc) == start.pc && c.a == start.a && c.x == start.x && c.y == start.y &&
                          c.s == start.s && c.p == start.p && n_set(c) == n_set(start) &&
                          ((c.flag_v ^ start.flag_v) & 0x40) == 0 && z_set(c) == z_set(start) &&
                          quiet &&
                          (!stored || (std::memcmp(m.idle.watch_pages, m.memory.work_ram, sizeof m.idle.watch_pages) == 0 &&
                                       bus.log_unchanged()));
        if (!quiet || !same) {
            bus.reject(head);
        } else {
            bus.accept(head);
            // The record still holds the head's registers.
            proven = {head, bus.spent(), start_steps - steps_left, regs_at(r), {}, false};
            skip_to_event(c, bus, proven, steps_left);
            ended = proven.armed = true;
        }
    }
    settle_record(r, c, bus, window);
    if (proven.armed) proven.at_end = regs_at(r);
    return ended;
}

// The head of the proved loop reached again with nothing run since but the
// rest of its pass: the passes to the event are skipped without another
// proof. Returns true when the run reached the event.
[[gnu::noinline]] inline bool repeat_pass(Machine& m, int32_t& steps_left, CodeWindow& window) {
    CpuRegs& r = m.cpu.cpu_regs;
    ProvenLoop& proven = m.idle.proven_loop;
    Core c = core_of(m, window);
    const int32_t first = cycles_to_event(m);
    WatchBus bus(LoopBus{m, r.cycle_budget, r.total_cycles, first, Count::with(first)});
    bus.skipped = true;
    if (first < 32 || steps_left < 32) return false;
    skip_to_event(c, bus, proven, steps_left);
    settle_record(r, c, bus, window);
    proven.at_end = regs_at(r);
    proven.armed = true;
    return true;
}

}  // namespace cpu_step
