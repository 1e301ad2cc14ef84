// HuC6280 processor core: the register record, memory access and the
// execution loop. The register record lives in the machine (m.cpu).
#pragma once
#include <cstdint>

struct Machine;

struct CpuRegs {
    uint16_t pc;
    uint8_t a;
    uint8_t p;            // only C (bit 0), I (bit 2) and D (bit 3) are read
    uint8_t x;
    uint8_t y;
    uint8_t s;
    uint8_t flag_v;       // V is bit 6
    int32_t cycles_per_line;
    int32_t cycle_budget;
    uint8_t pending_irq;
    uint8_t irq_recheck;
    uint8_t flag_z;       // Z is set when this byte is 0
    int32_t saved_budget;
    uint8_t flag_n;       // N is bit 7
    uint32_t total_cycles;
    uint8_t mpr[8];
    // Not saved: the cycles of the running instruction up to its access to
    // a device, the display controller's wait included, set just before the
    // access. The device's time is the instruction's start plus these.
    int32_t access_cycles;
    // Not saved: cycles a device held the processor at the access just
    // made (the display controller's VRAM slots), for the bus to charge.
    int32_t device_hold;
};

// What the processor has left before the display's next event: the budget,
// or while waiting interrupts are delivered, the parked budget less what
// they have charged.
inline int32_t budget_left(const CpuRegs& r) { return r.irq_recheck ? r.saved_budget + r.cycle_budget : r.cycle_budget; }

// What end_of_line and timer_tick hand back to the execution loop.
enum IrqKind : uint8_t {
    irq1 = 1,   // display controller, vector 0xFFF8
    nmi = 2,    // vector 0xFFFC
    timer = 4,  // vector 0xFFFA
    irq2 = 8,   // vector 0xFFF6, shared with BRK
};
constexpr int stop_request = 3;
// Added by end_of_line to what it returns on the last line of a frame: the
// execution loop delivers the rest and returns.
constexpr int frame_end = 0x10;

// The processor's part of the machine state: its registers and the cycle at
// which the timer last stepped. The page table (cpu/memory.h) is derived
// from mpr and the bank table and is not part of it.
struct Cpu {
    CpuRegs cpu_regs;
    uint32_t last_timer_cycle;
};
// Switches for the loop's two shortcuts, both on by default; either off
// gives the same run, cycle for cycle (tests compare them).
struct CpuShortcuts {
    bool slices = true;     // off: the plain loop, one instruction and its checks at a time
    bool idle_skip = true;  // off: idle loops run every pass
};

// Base counts; a block transfer charges its 17 plus 6 a byte itself. Every
// instruction takes time: the undefined opcodes 2, CSL and CSH 3, the pulls
// 4, BBS7 6 like the other bit branches. ST0, ST1 and ST2
// take 5: 4, and the display controller's wait. Every other access to the
// controller adds that cycle where it happens (display_wait).
inline constexpr uint8_t cycle_table[256] = {
    8, 7, 3, 5, 6, 4, 6, 7, 3, 2, 2, 2, 7, 5, 7, 6,
    2, 7, 7, 5, 6, 4, 6, 7, 2, 5, 2, 2, 7, 5, 7, 6,
    7, 7, 3, 5, 4, 4, 6, 7, 4, 2, 2, 2, 5, 5, 7, 6,
    2, 7, 7, 2, 4, 4, 6, 7, 2, 5, 2, 2, 5, 5, 7, 6,
    7, 7, 3, 4, 8, 4, 6, 7, 3, 2, 2, 2, 4, 5, 7, 6,
    2, 7, 7, 5, 3, 4, 6, 7, 2, 5, 3, 2, 2, 5, 7, 6,
    7, 7, 2, 2, 4, 4, 6, 7, 4, 2, 2, 2, 7, 5, 7, 6,
    2, 7, 7, 17, 4, 4, 6, 7, 2, 5, 4, 2, 7, 5, 7, 6,
    4, 7, 2, 7, 4, 4, 4, 7, 2, 2, 2, 2, 5, 5, 5, 6,
    2, 7, 7, 8, 4, 4, 4, 7, 2, 5, 2, 2, 5, 5, 5, 6,
    2, 7, 2, 7, 4, 4, 4, 7, 2, 2, 2, 2, 5, 5, 5, 6,
    2, 7, 7, 8, 4, 4, 4, 7, 2, 5, 2, 2, 5, 5, 5, 6,
    2, 7, 2, 17, 4, 4, 6, 7, 2, 2, 2, 2, 5, 5, 7, 6,
    2, 7, 7, 17, 3, 4, 6, 7, 2, 5, 3, 2, 2, 5, 7, 6,
    2, 7, 2, 17, 4, 4, 6, 7, 2, 2, 2, 2, 5, 5, 7, 6,
    2, 7, 7, 17, 2, 4, 6, 7, 2, 5, 4, 2, 2, 5, 7, 6,
};

void map_page(Machine& m, uint8_t page, uint8_t bank);
uint8_t cpu_fetch(const Machine& m, uint16_t address);
uint16_t cpu_fetch_word(const Machine& m, uint16_t address);
uint8_t cpu_read(Machine& m, uint16_t address);
void cpu_write(Machine& m, uint16_t address, uint8_t value);
uint8_t pack_status(const CpuRegs& regs, bool break_bit);
void restore_status(CpuRegs& regs, uint8_t value);
void cpu_reset(Machine& m);

// Runs to the end of the frame (end_of_line adds frame_end) or until
// end_of_line answers stop_request; returns pc.
uint16_t cpu_run(Machine& m);
void cpu_interrupt(Machine& m, int kind);
// A device raising `kind` in the middle of an instruction (the VRAM copy):
// it waits in pending_irq and, with I clear, is delivered at the end of
// that instruction, as after CLI.
void cpu_request_interrupt(CpuRegs& regs, int kind);
// Fetches and executes one instruction, exactly as one step of cpu_run does
// before charging; returns the charge. Used by cpu_run and the conformance runner.
int cpu_execute(Machine& m);
bool set_redirects(uint8_t op);
