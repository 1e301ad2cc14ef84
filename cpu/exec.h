// The execution loop as a template over its two device hooks, so that tests
// and benchmarks can run the very loop cpu_run uses with hooks of their own.
// cpu_run is cpu_run_with<display_event, timer_tick>.
#pragma once
#include <cstdint>
#include <cstring>
#include "cpu/cpu.h"
#include "cpu/idle_skip.h"
#include "cpu/step.h"
#include "io/timer.h"
#include "machine/machine.h"

// The display's events are at most a line of 455 cycles apart and every
// instruction takes at least 2, so at most 228 instructions lie between
// them. The limit guards the count of instructions a slice keeps (16 bits):
// should a run ever reach it, the budget ends as if it ran out, every
// charge staying as it is.
constexpr uint32_t line_step_limit = 4096;

// The lowest the scanline budget goes. The longest instruction, a block
// transfer of 65,536 bytes, charges 393,233 cycles, and an honest program's
// one long transfer keeps every line it owes; a loop of them would drive
// the budget down by that much per turn and overflow it, so what lies below
// the floor is dropped. Far above INT32_MIN less any charge.
constexpr int32_t budget_floor = -(1 << 21);

namespace cpu_step {

// One slice: instructions from the record's pc until the count reaches the
// limit. Threaded: every handler ends in the fetch and dispatch of the next
// one through a table of the handlers' addresses, instead of all meeting in
// one tail before one jump. Out of line, since a function that takes label
// addresses is never inlined; static, so that every file that runs the loop
// has its own copy with its own table rather than the linker's choice of
// one of each. Returns the instructions run.
[[gnu::noinline]] static inline uint32_t run_slice(Machine& m, CodeWindow& window, int32_t steps_left,
                                                   bool skipped, bool& watch, uint16_t& watch_head) {
    CpuRegs& regs = m.cpu.cpu_regs;
    Core r = core_of(m, window);
    const int32_t to_timer = int32_t(m.cpu.last_timer_cycle + timer_period - regs.total_cycles);
    const int32_t first = regs.cycle_budget < to_timer ? regs.cycle_budget : to_timer;
    // One limit for both: every instruction costs at least a cycle, so a
    // slice of at most steps_left cycles runs at most steps_left instructions.
    const int32_t allowed = first < steps_left ? first : steps_left;
    LoopBus bus{m, regs.cycle_budget, regs.total_cycles, allowed, Count::with(allowed)};
    bus.skipped = skipped;
    Count& charge = bus.count;
#define EACH_OPCODE(F) \
    F(0x00) F(0x01) F(0x02) F(0x03) F(0x04) F(0x05) F(0x06) F(0x07) F(0x08) F(0x09) F(0x0A) F(0x0B) F(0x0C) F(0x0D) F(0x0E) F(0x0F) \
    F(0x10) F(0x11) F(0x12) F(0x13) F(0x14) F(0x15) F(0x16) F(0x17) F(0x18) F(0x19) F(0x1A) F(0x1B) F(0x1C) F(0x1D) F(0x1E) F(0x1F) \
    F(0x20) F(0x21) F(0x22) F(0x23) F(0x24) F(0x25) F(0x26) F(0x27) F(0x28) F(0x29) F(0x2A) F(0x2B) F(0x2C) F(0x2D) F(0x2E) F(0x2F) \
    F(0x30) F(0x31) F(0x32) F(0x33) F(0x34) F(0x35) F(0x36) F(0x37) F(0x38) F(0x39) F(0x3A) F(0x3B) F(0x3C) F(0x3D) F(0x3E) F(0x3F) \
    F(0x40) F(0x41) F(0x42) F(0x43) F(0x44) F(0x45) F(0x46) F(0x47) F(0x48) F(0x49) F(0x4A) F(0x4B) F(0x4C) F(0x4D) F(0x4E) F(0x4F) \
    F(0x50) F(0x51) F(0x52) F(0x53) F(0x54) F(0x55) F(0x56) F(0x57) F(0x58) F(0x59) F(0x5A) F(0x5B) F(0x5C) F(0x5D) F(0x5E) F(0x5F) \
    F(0x60) F(0x61) F(0x62) F(0x63) F(0x64) F(0x65) F(0x66) F(0x67) F(0x68) F(0x69) F(0x6A) F(0x6B) F(0x6C) F(0x6D) F(0x6E) F(0x6F) \
    F(0x70) F(0x71) F(0x72) F(0x73) F(0x74) F(0x75) F(0x76) F(0x77) F(0x78) F(0x79) F(0x7A) F(0x7B) F(0x7C) F(0x7D) F(0x7E) F(0x7F) \
    F(0x80) F(0x81) F(0x82) F(0x83) F(0x84) F(0x85) F(0x86) F(0x87) F(0x88) F(0x89) F(0x8A) F(0x8B) F(0x8C) F(0x8D) F(0x8E) F(0x8F) \
    F(0x90) F(0x91) F(0x92) F(0x93) F(0x94) F(0x95) F(0x96) F(0x97) F(0x98) F(0x99) F(0x9A) F(0x9B) F(0x9C) F(0x9D) F(0x9E) F(0x9F) \
    F(0xA0) F(0xA1) F(0xA2) F(0xA3) F(0xA4) F(0xA5) F(0xA6) F(0xA7) F(0xA8) F(0xA9) F(0xAA) F(0xAB) F(0xAC) F(0xAD) F(0xAE) F(0xAF) \
    F(0xB0) F(0xB1) F(0xB2) F(0xB3) F(0xB4) F(0xB5) F(0xB6) F(0xB7) F(0xB8) F(0xB9) F(0xBA) F(0xBB) F(0xBC) F(0xBD) F(0xBE) F(0xBF) \
    F(0xC0) F(0xC1) F(0xC2) F(0xC3) F(0xC4) F(0xC5) F(0xC6) F(0xC7) F(0xC8) F(0xC9) F(0xCA) F(0xCB) F(0xCC) F(0xCD) F(0xCE) F(0xCF) \
    F(0xD0) F(0xD1) F(0xD2) F(0xD3) F(0xD4) F(0xD5) F(0xD6) F(0xD7) F(0xD8) F(0xD9) F(0xDA) F(0xDB) F(0xDC) F(0xDD) F(0xDE) F(0xDF) \
    F(0xE0) F(0xE1) F(0xE2) F(0xE3) F(0xE4) F(0xE5) F(0xE6) F(0xE7) F(0xE8) F(0xE9) F(0xEA) F(0xEB) F(0xEC) F(0xED) F(0xEE) F(0xEF) \
    F(0xF0) F(0xF1) F(0xF2) F(0xF3) F(0xF4) F(0xF5) F(0xF6) F(0xF7) F(0xF8) F(0xF9) F(0xFA) F(0xFB) F(0xFC) F(0xFD) F(0xFE) F(0xFF)
#define HANDLER(x) &&L_##x,
    static const void* const handler[256] = {EACH_OPCODE(HANDLER)};
#undef EACH_OPCODE
#undef HANDLER
#define FETCH                                           \
    do {                                                \
        if (r.pc >= r.code_end) [[unlikely]] aim(m, r);    \
        const uint8_t op = next(r);                     \
        bus.begin = charge;                             \
        goto* handler[op];                              \
    } while (0)
// Each handler counts itself, by a constant. Handlers that several opcodes
// share are entered past the counts of the others.
#define OP(x)                                   \
    if (false) {                                \
        L_##x:                                  \
        charge.v += step_count(x);              \
    }
// Read again where a handler needs it, so that it is not kept from the
// dispatch into every handler.
#define OPCODE code_byte(r, r.pc - 1)
#define NEXT                                    \
    do {                                        \
        if (charge.spent()) goto done;          \
        FETCH;                                  \
    } while (0)
    FETCH;
#include "cpu/instruction_set.inc"
#undef FETCH
#undef OP
#undef NEXT
#undef OPCODE
done:
    watch = bus.watch;
    watch_head = bus.watch_head;
    store_core(regs, r);
    window = bus.remapped ? CodeWindow{} : window_of(r);
    regs.cycle_budget = bus.budget - bus.spent();
    regs.total_cycles = bus.total + uint32_t(bus.spent());
    return charge.steps();
}

}  // namespace cpu_step

// What the plain loop does around each instruction. The debugger runs the
// same loop with a watch of its own, which may stop the run before an
// instruction, sees the instruction's accesses and each interrupt the loop
// delivers.
struct PlainWatch {
    static constexpr bool stop_before(Machine&) { return false; }
    static int execute(Machine& m) { return cpu_execute(m); }
    static void interrupt(Machine& m, int kind) { cpu_interrupt(m, kind); }
};

// The end of a line, or interrupts waiting for I to clear: what the loop
// does when the budget has run out. Returns 1 when the loop is to return
// (the run stops, or the frame ended).
template <int (*EndOfLine)(Machine&), class Watch>
inline int cpu_line_event(Machine& m, uint32_t& line_steps, Watch& watch) {
    CpuRegs& r = m.cpu.cpu_regs;
    if (r.cycle_budget < budget_floor) r.cycle_budget = budget_floor;
    int kind;
    if (r.irq_recheck) {
        // Deliver what waited while I was set, one kind per instruction,
        // without the display's event. What the instructions since the
        // park charged (the budget below 0) comes off the parked budget:
        // every cycle counts towards the event.
        uint8_t pending = r.pending_irq;
        kind = (pending & timer) ? timer : (pending & irq1) ? irq1 : (pending & irq2) ? irq2 : 0;
        r.pending_irq = uint8_t(pending & ~kind);
        r.saved_budget += r.cycle_budget;
        r.cycle_budget = 0;
        if (r.pending_irq == 0) {
            r.cycle_budget = r.saved_budget;
            r.irq_recheck = 0;
        }
    } else {
        kind = EndOfLine(m);
        r.cycle_budget += r.cycles_per_line;
        line_steps = 0;
    }

    const int end = kind & frame_end;
    kind &= ~frame_end;
    if (kind == stop_request) return 1;
    if (kind != 0) watch.interrupt(m, kind);

    // A timer left far behind (a long block transfer, a new run) drops
    // the steps it missed instead of firing them back to back.
    if (r.total_cycles - m.cpu.last_timer_cycle > 2 * timer_period) m.cpu.last_timer_cycle = r.total_cycles;
    // Returning at the frame's end and calling again goes on exactly as
    // staying would.
    return end ? 1 : 0;
}

template <int (*EndOfLine)(Machine&)>
inline int cpu_line_event(Machine& m, uint32_t& line_steps) {
    PlainWatch plain;
    return cpu_line_event<EndOfLine>(m, line_steps, plain);
}

// The plain loop: one instruction, then its checks. Returns 1 at the
// frame's end or a stop request, 0 when the watch stopped the run before an
// instruction; calling again goes on as if it had not stopped, line_steps
// kept from call to call.
template <int (*EndOfLine)(Machine&), int (*TimerTick)(Machine&), class Watch>
int cpu_run_watched(Machine& m, Watch& watch, uint32_t& line_steps) {
    CpuRegs& r = m.cpu.cpu_regs;
    for (;;) {
        if (watch.stop_before(m)) return 0;
        int charge = watch.execute(m);
        r.cycle_budget -= charge;
        r.total_cycles += uint32_t(charge);
        // A start of the timer begins a fresh prescaler period at the end
        // of the instruction that wrote it.
        if (m.timer.timer_prescaler_restart) [[unlikely]] {
            m.timer.timer_prescaler_restart = 0;
            m.cpu.last_timer_cycle = r.total_cycles;
        }
        if (++line_steps >= line_step_limit && r.cycle_budget > 0) r.cycle_budget = 0;

        if (r.cycle_budget > 0) {
            // At most one timer step per instruction; a lagging timer catches
            // up one period at a time.
            if (int32_t(r.total_cycles - m.cpu.last_timer_cycle) >= int32_t(timer_period)) {
                m.cpu.last_timer_cycle += timer_period;
                int tick = TimerTick(m);
                if (tick != 0) watch.interrupt(m, tick);
            }
            continue;
        }

        if (cpu_line_event<EndOfLine>(m, line_steps, watch)) return 1;
    }
}

template <int (*EndOfLine)(Machine&), int (*TimerTick)(Machine&)>
uint16_t cpu_run_plain(Machine& m) {
    PlainWatch plain;
    uint32_t line_steps = 0;
    cpu_run_watched<EndOfLine, TimerTick>(m, plain, line_steps);
    return m.cpu.cpu_regs.pc;
}

// Instructions run in slices: a slice ends after the instruction that
// reaches the line's end or the timer's next step, or the step limit, and
// what follows is exactly what the per-instruction checks would have done
// at that instruction.
template <int (*EndOfLine)(Machine&), int (*TimerTick)(Machine&)>
uint16_t cpu_run_with(Machine& m) {
    using namespace cpu_step;
    if (!m.shortcuts.slices) return cpu_run_plain<EndOfLine, TimerTick>(m);
    CpuRegs& r = m.cpu.cpu_regs;
    uint32_t line_steps = 0;
    bool watch = false;
    bool watched = false;  // a watch ran since the last event: no other until the next
    uint16_t watch_head = 0;
    // The code window goes on from slice to slice: between them come only
    // line ends and interrupts, which remap nothing.
    CodeWindow window{};
    ProvenLoop& proven = m.idle.proven_loop;
    proven.armed = false;
    bool known = false;  // the last slice went on from where the proved loop was left
    for (;;) {
        int32_t steps_left = int32_t(line_step_limit - line_steps);
        if (watch) {
            watch = false;
            const bool ended = known && watch_head == proven.head && regs_are(r, proven.at_head)
                                   ? repeat_pass(m, steps_left, window)
                                   : watch_pass(m, watch_head, steps_left, window);
            line_steps = line_step_limit - uint32_t(steps_left);
            // Short of the event nothing is due: on with a new slice.
            if (!ended) {
                watched = true;
                continue;
            }
        } else {
            known = false;
            if (proven.armed) [[unlikely]] {
                known = regs_are(r, proven.at_end);
                proven.armed = false;
            }
            line_steps += run_slice(m, window, steps_left, watched, watch, watch_head);
            watched = false;
        }
        // A start of the timer begins a fresh prescaler period at the end
        // of the instruction that wrote it.
        if (m.timer.timer_prescaler_restart) [[unlikely]] {
            m.timer.timer_prescaler_restart = 0;
            m.cpu.last_timer_cycle = r.total_cycles;
        }
        if (line_steps >= line_step_limit && r.cycle_budget > 0) r.cycle_budget = 0;

        if (r.cycle_budget > 0) {
            if (int32_t(r.total_cycles - m.cpu.last_timer_cycle) >= int32_t(timer_period)) {
                m.cpu.last_timer_cycle += timer_period;
                int tick = TimerTick(m);
                if (tick != 0) cpu_interrupt(m, tick);
            }
            continue;
        }

        if (cpu_line_event<EndOfLine>(m, line_steps)) return r.pc;
    }
}
