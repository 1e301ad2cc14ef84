// What the execution loop learns of the program's idle loops: which loop
// heads turned out busy, and the last loop proved idle. It changes only how
// fast the run goes, never what it does, and is never saved.
#pragma once
#include <cstdint>

#include "cpu/cpu.h"

// The registers as the record holds them, compared exactly (pc first: it
// is what an interrupt changes).
struct RegsAt {
    uint16_t pc;
    uint8_t a, x, y, s, p, n, v, z;
};
inline RegsAt regs_at(const CpuRegs& r) { return {r.pc, r.a, r.x, r.y, r.s, r.p, r.flag_n, r.flag_v, r.flag_z}; }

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

struct IdleMemory {
    // Heads that turned out not to be idle are left alone for a while, longer
    // each time they fail in a row, up to 65,535 visits; the choice changes
    // only the speed, never the run. Separate arrays: the visit count is
    // stored on every visit and read again on the next, and must not share a
    // wider load with the head.
    uint16_t rejected_head[16] = {};
    uint32_t rejected_wait[16] = {};
    uint8_t rejected_strikes[16] = {};
    ProvenLoop proven_loop;
    // Zero page and stack as a watched pass found them.
    uint8_t watch_pages[512];
    // Passes of idle loops charged without running them, since the machine
    // was made; for tests and benchmarks.
    uint64_t passes_skipped = 0;
};
