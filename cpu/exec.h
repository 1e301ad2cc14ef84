// The execution loop as a template over its two device hooks, so that tests
// and benchmarks can run the very loop cpu_run uses with hooks of their own.
// cpu_run is cpu_run_with<end_of_line, timer_tick>.
#pragma once
#include <cstdint>
#include <cstring>
#include "cpu/cpu.h"
#include "cpu/step.h"
#include "io/timer.h"
#include "video/vdc.h"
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


// Passes of idle loops charged without running them, since the program
// started; for tests and benchmarks.
extern uint64_t idle_passes_skipped;

namespace cpu_step {

// Opcodes that can run in an idle loop: they change no mapping, make no
// I/O access of their own and cannot release an interrupt. They may store
// (also push and pull, call and return): a pass counts as idle only when it
// leaves work RAM as it found it, which the watch checks. A read or write
// through the page table may still reach the I/O page, or a write another
// bank; the bus notices those.
constexpr bool quiet_opcode(uint8_t op) {
    switch (op) {
    case 0x28: case 0x40: case 0x00: case 0x58: case 0x78:   // PLP, RTI, BRK, CLI, SEI
    // SET, block transfers, TAM, ST0-ST2, CSL, CSH
    case 0xF4: case 0x73: case 0xC3: case 0xD3: case 0xE3: case 0xF3: case 0x53:
    case 0x03: case 0x13: case 0x23: case 0x54: case 0xD4:
        return false;
    default:
        return true;
    }
}

// Opcodes that write no memory at all: a pass of only these needs no look
// at RAM afterwards.
constexpr bool pure_opcode(uint8_t op) {
    switch (op) {
    // stores
    case 0x85: case 0x95: case 0x8D: case 0x9D: case 0x99: case 0x81: case 0x91: case 0x92:
    case 0x86: case 0x96: case 0x8E: case 0x84: case 0x94: case 0x8C:
    case 0x64: case 0x74: case 0x9C: case 0x9E:
    // read-modify-write
    case 0x04: case 0x0C: case 0x14: case 0x1C:
    case 0x06: case 0x16: case 0x0E: case 0x1E: case 0x26: case 0x36: case 0x2E: case 0x3E:
    case 0x46: case 0x56: case 0x4E: case 0x5E: case 0x66: case 0x76: case 0x6E: case 0x7E:
    case 0xE6: case 0xF6: case 0xEE: case 0xFE: case 0xC6: case 0xD6: case 0xCE: case 0xDE:
    case 0x07: case 0x17: case 0x27: case 0x37: case 0x47: case 0x57: case 0x67: case 0x77:
    case 0x87: case 0x97: case 0xA7: case 0xB7: case 0xC7: case 0xD7: case 0xE7: case 0xF7:
    // pushes and calls
    case 0x48: case 0xDA: case 0x5A: case 0x08: case 0x20: case 0x44:
        return false;
    default:
        return quiet_opcode(op);
    }
}

struct QuietTable {
    bool op[256];
    bool pure[256];
    constexpr QuietTable() : op(), pure() {
        for (int i = 0; i < 256; ++i) {
            op[i] = quiet_opcode(uint8_t(i));
            pure[i] = pure_opcode(uint8_t(i));
        }
    }
};
inline constexpr QuietTable quiet_table{};

// The loop's bus. Between two events the loop counts one number down,
// `count` (with the instructions in its low bits), from `allowed`: the
// cycles to the nearer of the line's end and the timer's next step.
// The record's budget and cycle count are brought up to date from it only
// where something outside the processor may look: before I/O (the sound
// stream keeps time by the line's budget), and when CLI, PLP or RTI park
// the budget.
struct LoopBus {
    CpuRegs& regs;
    int32_t budget;      // the line's budget when the slice began
    uint32_t total;      // total_cycles when the slice began
    int32_t allowed;     // what the slice may charge, less what an early end left unused
    Count count{};       // what is left, the running instruction's charge taken
    Count begin{};       // the count before the running instruction
    bool io_touched = false;
    bool remapped = false;  // a write to card ROM, which may select other banks
    // A loop head a backward branch just reached, to be watched for one pass.
    bool watch = false;
    bool skipped = false;  // no watch to be asked for in this slice
    uint16_t watch_head = 0;

    MAROVANE_STEP_INLINE int32_t spent() const { return allowed - count.left(); }
    MAROVANE_STEP_INLINE int32_t spent_before() const { return allowed - begin.left(); }
    MAROVANE_STEP_INLINE int32_t left() const { return count.left(); }
    MAROVANE_STEP_INLINE void sync_cycles() {
        io_touched = true;
        regs.total_cycles = total + uint32_t(spent_before());
        regs.cycle_budget = budget - spent_before();
    }
    // Ends the slice after this instruction: nothing is left, by a margin
    // that whatever the instruction still charges or sets cannot cross, and
    // what was charged stays as it is. The checks that follow find what
    // they would have found after it anyway.
    MAROVANE_STEP_INLINE void end_slice() {
        const int32_t drop = count.left() + (1 << 30);
        allowed -= drop;
        begin.v -= Count::of(drop);
        count.v -= Count::of(drop);
    }
    // An instruction that charged nothing: the slice counts only cycles,
    // which holds the step limit only while every instruction costs one.
    MAROVANE_STEP_INLINE void free_step() { end_slice(); }

    MAROVANE_STEP_INLINE uint8_t read(uint16_t address) {
        uint8_t* block = page_table[address >> 13];
        if (block == io_marker_bank) {
            sync_cycles();
            const uint8_t value = io_read(address);
            after_io();
            return value;
        }
        return block[address & 0x1FFF];
    }
    // I/O goes through our own io_write, which brings the record up to date
    // first; everything else is the plain write, card ROM rule and all.
    MAROVANE_STEP_INLINE void write(uint16_t address, uint8_t value) {
        uint8_t* block = page_write_table[address >> 13];
        if (block) [[likely]] {
            block[address & 0x1FFF] = value;
            return;
        }
        if (page_table[address >> 13] == io_marker_bank) {
            io_write(address, value);
            return;
        }
        // A write to card ROM may select another block of a large card and
        // remap the code's page: the next slice aims its window anew.
        card_rom_write(page_bank[address >> 13], address & 0x1FFF);
        remapped = true;
        end_slice();
    }
    MAROVANE_STEP_INLINE void io_write(uint16_t address, uint8_t value) {
        sync_cycles();
        ::io_write(address, value);
        after_io();
    }
    // ST0, ST1 and ST2, the display controller's own stores: straight to it.
    MAROVANE_STEP_INLINE void vdc_store(int port, uint8_t value) {
        sync_cycles();
        ::vdc_write(port, value);
        after_io();
    }
    // A device may have asked for an interrupt in the middle of the
    // instruction (parking the budget as CLI does), or the timer may have
    // been started (its prescaler restarts when the instruction ends): the
    // slice takes the park over and ends after this instruction.
    MAROVANE_STEP_INLINE void after_io() {
        if (regs.cycle_budget != budget - spent_before()) [[unlikely]] {
            budget = spent_before() + regs.cycle_budget;
            end_slice();
        }
        if (machine.timer.timer_prescaler_restart) [[unlikely]] end_slice();
    }
    // CLI, SEI, PLP, RTI and BRK: a device asking for an interrupt reads I
    // from the record, so the slice ends after them and the record is
    // brought up to date.
    MAROVANE_STEP_INLINE void i_may_change() { end_slice(); }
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
            regs.saved_budget = budget - spent_before();
            budget = spent_before();
            end_slice();
        }
    }
    // Heads that turned out not to be idle are left alone for a while, longer
    // each time they fail in a row, up to 65,535 visits; the choice changes
    // only the speed, never the run. Separate arrays: the visit count is
    // stored on every visit and read again on the next, and must not share a
    // wider load with the head.
    static inline uint16_t rejected_head[16];
    static inline uint32_t rejected_wait[16];
    static inline uint8_t rejected_strikes[16];

    MAROVANE_STEP_INLINE void loop_back(uint16_t head) {
        if (skipped || !cpu_shortcuts.idle_skip) return;
        const int slot = head & 15;
        if (rejected_head[slot] == head && rejected_wait[slot] != 0) {
            --rejected_wait[slot];
            return;
        }
        watch = true;
        watch_head = head;
        end_slice();
    }
    static void reject(uint16_t head) {
        const int slot = head & 15;
        uint8_t& strikes = rejected_strikes[slot];
        strikes = rejected_head[slot] == head ? uint8_t(strikes < 8 ? strikes + 1 : 8) : 0;
        rejected_head[slot] = head;
        rejected_wait[slot] = (256u << strikes) - 1;
    }
    static void accept(uint16_t head) {
        const int slot = head & 15;
        if (rejected_head[slot] == head) rejected_strikes[slot] = 0;
    }
};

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

    // The pass counts its own steps.
    MAROVANE_STEP_INLINE void free_step() {}

    MAROVANE_STEP_INLINE void write(uint16_t address, uint8_t value) {
        uint8_t* block = page_write_table[address >> 13];
        if (block != machine.memory.work_ram || logged == 16) {
            io_touched = true;
            LoopBus::write(address, value);
            return;
        }
        log[logged++] = {uint16_t(address & 0x1FFF), block[address & 0x1FFF]};
        block[address & 0x1FFF] = value;
    }
    bool log_unchanged() const {
        for (int i = 0; i < logged; ++i)
            if (machine.memory.work_ram[log[i].offset] != log[i].old) return false;
        return true;
    }
};

// Zero page and stack as a watched pass found them.
inline uint8_t watch_pages[512];

// The registers as the record holds them, compared exactly (pc first: it
// is what an interrupt changes).
struct RegsAt {
    uint16_t pc;
    uint8_t a, x, y, s, p, n, v, z;
};
inline RegsAt regs_at(const CpuRegs& r) { return {r.pc, r.a, r.x, r.y, r.s, r.p, r.flag_n, r.flag_v, r.flag_z}; }
MAROVANE_STEP_INLINE bool regs_are(const CpuRegs& r, const RegsAt& at) {
    return r.pc == at.pc && r.a == at.a && r.x == at.x && r.y == at.y && r.s == at.s && r.p == at.p &&
           r.flag_n == at.n && r.flag_v == at.v && r.flag_z == at.z;
}

// The last loop a pass proved idle, and where the run left it at the event.
// When the next slice starts there, nothing has run since but the line's
// end or the timer, which touch no memory the loop reads, and the slice runs
// the rest of the same pass back to the head: the head then finds what it
// found when proved, and the proof holds without another pass.
// Only ever within one run of the loop: each run starts unarmed.
struct ProvenLoop {
    uint16_t head = 0;
    int32_t cycles = 0, steps = 0;  // of one pass
    RegsAt at_head{}, at_end{};
    bool armed = false;  // at_end is where the run left the loop
};
inline ProvenLoop proven_loop;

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
        idle_passes_skipped += uint64_t(passes);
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
MAROVANE_STEP_INLINE int32_t cycles_to_event(const CpuRegs& r) {
    const int32_t to_timer = int32_t(machine.cpu.last_timer_cycle + timer_period - r.total_cycles);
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
[[gnu::noinline]] inline bool watch_pass(CpuRegs& r, uint16_t head, int32_t& steps_left, CodeWindow& window) {
    ProvenLoop& proven = proven_loop;
    // An interrupt entered since the head asked: no pass to watch, and
    // nothing learnt about the loop. A pass cut short by the event teaches
    // nothing either.
    if (r.pc != head) return false;
    Core c = core_of(r, window);
    const int32_t first = cycles_to_event(r);
    WatchBus bus(LoopBus{r, r.cycle_budget, r.total_cycles, first, Count::with(first)});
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
        if (c.pc >= c.code_end) aim(c);
        const uint8_t op = code_byte(c, c.pc);
        if (n == 64 || !quiet_table.op[op]) {
            quiet = false;
            break;
        }
        // Before the pass's first store, zero page and stack are as the
        // head found them.
        if (!stored && !quiet_table.pure[op]) {
            std::memcpy(watch_pages, machine.memory.work_ram, sizeof watch_pages);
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
                          (!stored || (std::memcmp(watch_pages, machine.memory.work_ram, sizeof watch_pages) == 0 &&
                                       bus.log_unchanged()));
        if (!quiet || !same) {
            LoopBus::reject(head);
        } else {
            LoopBus::accept(head);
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
[[gnu::noinline]] inline bool repeat_pass(CpuRegs& r, int32_t& steps_left, CodeWindow& window) {
    ProvenLoop& proven = proven_loop;
    Core c = core_of(r, window);
    const int32_t first = cycles_to_event(r);
    WatchBus bus(LoopBus{r, r.cycle_budget, r.total_cycles, first, Count::with(first)});
    bus.skipped = true;
    if (first < 32 || steps_left < 32) return false;
    skip_to_event(c, bus, proven, steps_left);
    settle_record(r, c, bus, window);
    proven.at_end = regs_at(r);
    proven.armed = true;
    return true;
}

// One slice: instructions from the record's pc until the count reaches the
// limit. Threaded: every handler ends in the fetch and dispatch of the next
// one through a table of the handlers' addresses, instead of all meeting in
// one tail before one jump. Out of line, since a function that takes label
// addresses is never inlined; static, so that every file that runs the loop
// has its own copy with its own table rather than the linker's choice of
// one of each. Returns the instructions run.
[[gnu::noinline]] static inline uint32_t run_slice(CpuRegs& regs, CodeWindow& window, int32_t steps_left,
                                                   bool skipped, bool& watch, uint16_t& watch_head) {
    Core r = core_of(regs, window);
    const int32_t to_timer = int32_t(machine.cpu.last_timer_cycle + timer_period - regs.total_cycles);
    const int32_t first = regs.cycle_budget < to_timer ? regs.cycle_budget : to_timer;
    // One limit for both: every instruction costs a cycle but the free
    // ones, which end the slice, so a slice of at most steps_left cycles
    // runs at most steps_left instructions.
    const int32_t allowed = first < steps_left ? first : steps_left;
    LoopBus bus{regs, regs.cycle_budget, regs.total_cycles, allowed, Count::with(allowed)};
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
        if (r.pc >= r.code_end) [[unlikely]] aim(r);    \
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

// The end of a line, or interrupts waiting for I to clear: what the loop
// does when the budget has run out. Returns 1 when the loop is to return
// (the run stops, or the frame ended).
template <int (*EndOfLine)()>
inline int cpu_line_event(CpuRegs& r, uint32_t& line_steps) {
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
    if (kind == stop_request) return 1;
    if (kind != 0) cpu_interrupt(r, kind);

    // A timer left far behind (a long block transfer, a new run) drops
    // the steps it missed instead of firing them back to back.
    if (r.total_cycles - machine.cpu.last_timer_cycle > 2 * timer_period) machine.cpu.last_timer_cycle = r.total_cycles;
    // Returning at the frame's end and calling again goes on exactly as
    // staying would.
    return end ? 1 : 0;
}

// The plain loop: one instruction, then its checks.
template <int (*EndOfLine)(), int (*TimerTick)()>
uint16_t cpu_run_plain(CpuRegs& r) {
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

        if (cpu_line_event<EndOfLine>(r, line_steps)) return r.pc;
    }
}

// Instructions run in slices: a slice ends after the instruction that
// reaches the line's end or the timer's next step, or the step limit, and
// what follows is exactly what the per-instruction checks would have done
// at that instruction.
template <int (*EndOfLine)(), int (*TimerTick)()>
uint16_t cpu_run_with(CpuRegs& r) {
    using namespace cpu_step;
    if (!cpu_shortcuts.slices) return cpu_run_plain<EndOfLine, TimerTick>(r);
    uint32_t line_steps = 0;
    bool watch = false;
    bool watched = false;  // a watch ran since the last event: no other until the next
    uint16_t watch_head = 0;
    // The code window goes on from slice to slice: between them come only
    // line ends and interrupts, which remap nothing.
    CodeWindow window{};
    ProvenLoop& proven = proven_loop;
    proven.armed = false;
    bool known = false;  // the last slice went on from where the proved loop was left
    for (;;) {
        int32_t steps_left = int32_t(line_step_limit - line_steps);
        if (watch) {
            watch = false;
            const bool ended = known && watch_head == proven.head && regs_are(r, proven.at_head)
                                   ? repeat_pass(r, steps_left, window)
                                   : watch_pass(r, watch_head, steps_left, window);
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
            line_steps += run_slice(r, window, steps_left, watched, watch, watch_head);
            watched = false;
        }
        // A start of the timer begins a fresh prescaler period at the end
        // of the instruction that wrote it.
        if (machine.timer.timer_prescaler_restart) [[unlikely]] {
            machine.timer.timer_prescaler_restart = 0;
            machine.cpu.last_timer_cycle = r.total_cycles;
        }
        if (line_steps >= line_step_limit && r.cycle_budget > 0) r.cycle_budget = 0;

        if (r.cycle_budget > 0) {
            if (int32_t(r.total_cycles - machine.cpu.last_timer_cycle) >= int32_t(timer_period)) {
                machine.cpu.last_timer_cycle += timer_period;
                int tick = TimerTick();
                if (tick != 0) cpu_interrupt(r, tick);
            }
            continue;
        }

        if (cpu_line_event<EndOfLine>(r, line_steps)) return r.pc;
    }
}
