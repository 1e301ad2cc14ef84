// The instruction set as one inline step over the processor's registers,
// shared by the execution loop (which keeps them in locals) and the single
// step used by the conformance runner. Memory goes through a Bus: it reads
// and writes through the page table, zero page and stack as low_ram, and it
// is told of the moments that reach outside the processor (I/O, bank
// mapping, CLI/PLP/RTI releasing waiting interrupts), so that the loop can
// bring the record up to date first.
#pragma once
#include <cstdint>
#include "cpu/cpu.h"
#include "cpu/memory.h"

namespace cpu_step {

// Instruction bytes are read through a window onto the block that holds
// them, instead of the page table for every byte: the byte at address A is
// code[A] for A in [end - code_window, end). A window covers one page less
// its last six bytes, so that every byte of an instruction that starts in
// it lies in its block; an instruction that starts in those last bytes
// reads the bytes the page table shows at that moment, copied into
// edge_code at their own addresses, and the next instruction aims anew.
// Each instruction checks only the end, since pc moves forward; a jump
// below the window ends it. The loop keeps pc unwrapped while an
// instruction runs, so that no read of code zero-extends it: an instruction
// near the top of memory reads on past 0xFFFF in edge_code, and the next
// one aims anew and wraps pc. Whatever remaps a page ends the window: TAM
// here, a large card's block select in the loop's bus; nothing else remaps
// while the loop runs.
constexpr uint16_t code_window = 0x2000 - 6;

// A window is its pointer and its end; it starts code_window below the end.
struct CodeWindow {
    const uint8_t* code;
    uint16_t end;
};

// Out of line and by value, so that the registers stay in the host's.
[[gnu::noinline]] inline CodeWindow aim_code(Machine& m, uint16_t pc) {
    const uint16_t page_start = uint16_t(pc & 0xE000);
    if (uint16_t(pc - page_start) < code_window) {
        // The block's own bytes at their addresses, by integer arithmetic:
        // the pointer itself would point outside the block.
        return {reinterpret_cast<const uint8_t*>(uintptr_t(m.map.page_table[pc >> 13]) - page_start),
                uint16_t(page_start + code_window)};
    }
    uint8_t* edge = m.map.edge_code;
    for (unsigned i = 0; i < 7; ++i) edge[pc + i] = fetch_byte(m, uint16_t(pc + i));
    return {edge, 0};
}

// The registers an instruction works on, as plain values, and the window.
struct Core {
    const uint8_t* code;
    uint32_t code_end;  // as wide as pc, so that the check compares them as they are
    uint32_t pc;  // up to 6 past 0xFFFF in an instruction that runs over the top
    uint8_t a, x, y, s, p;
    uint8_t flag_v;
    // N and Z in one value, since most instructions set both from one
    // result: Z is set when its low byte is 0, N when bit 7 or bit 8 is.
    uint16_t nz;
};

MAROVANE_STEP_INLINE bool n_set(const Core& r) { return r.nz & 0x180; }
MAROVANE_STEP_INLINE bool z_set(const Core& r) { return uint8_t(r.nz) == 0; }
// N from bit 7 of n, Z from whether z is 0.
MAROVANE_STEP_INLINE uint16_t nz_of(uint8_t n, uint8_t z) { return uint16_t((z != 0) | ((n & 0x80) << 1)); }

MAROVANE_STEP_INLINE void aim(Machine& m, Core& r) {
    r.pc = uint16_t(r.pc);
    const CodeWindow w = aim_code(m, r.pc);
    r.code = w.code;
    r.code_end = w.end;
}

MAROVANE_STEP_INLINE CodeWindow window_of(const Core& r) { return {r.code, uint16_t(r.code_end)}; }

// pc set to anywhere: below the window the next instruction aims anew (an
// ended window's end stays 0 whatever this finds).
MAROVANE_STEP_INLINE void jump(Core& r, uint16_t to) {
    r.pc = to;
    if (to < uint16_t(r.code_end - code_window)) r.code_end = 0;
}

MAROVANE_STEP_INLINE uint8_t code_byte(const Core& r, uint32_t address) { return r.code[address]; }

// The registers of the record, with a window kept from before when pc is
// still in it (nothing remapped meanwhile: the caller's to know).
MAROVANE_STEP_INLINE Core core_of(Machine& m, CodeWindow kept = {}) {
    const CpuRegs& r = m.cpu.cpu_regs;
    Core c{kept.code, kept.end, r.pc, r.a, r.x, r.y, r.s, r.p, r.flag_v, nz_of(r.flag_n, r.flag_z)};
    if (kept.end == 0 || r.pc >= kept.end || r.pc < uint16_t(kept.end - code_window)) aim(m, c);
    return c;
}

MAROVANE_STEP_INLINE void store_core(CpuRegs& r, const Core& c) {
    r.pc = uint16_t(c.pc);
    r.a = c.a;
    r.x = c.x;
    r.y = c.y;
    r.s = c.s;
    r.p = c.p;
    r.flag_n = uint8_t(c.nz | ((c.nz >> 1) & 0x80));
    r.flag_v = c.flag_v;
    r.flag_z = uint8_t(c.nz);
}


// The cycles left and the instructions run, in one number: the cycles
// above the low 16 bits, the instructions in them. An instruction charges
// its cycles and counts itself with one add, and "no cycle left" is one
// compare with a constant. A slice runs at most a few thousand instructions.
struct Count {
    int64_t v = 0;
    static constexpr int64_t of(int cycles) { return int64_t(cycles) << 16; }
    static constexpr Count with(int cycles_left) { return {of(cycles_left)}; }
    // Charges cycles.
    MAROVANE_STEP_INLINE Count& operator+=(int cycles) {
        v -= of(cycles);
        return *this;
    }
    MAROVANE_STEP_INLINE Count& operator++() { return *this += 1; }
    MAROVANE_STEP_INLINE int32_t left() const { return int32_t(v >> 16); }
    MAROVANE_STEP_INLINE bool spent() const { return v < of(1); }
    MAROVANE_STEP_INLINE uint32_t steps() const { return uint32_t(v & 0xFFFF); }
    // The cycles charged since the count stood at `from`.
    MAROVANE_STEP_INLINE int32_t since(Count from) const { return from.left() - left(); }
    // The count after one more instruction of n cycles from here.
    MAROVANE_STEP_INLINE Count then(int n) const { return {v - of(n) + 1}; }
};

// What an instruction does to the count before it runs: the table's charge,
// and itself.
constexpr int64_t step_count(uint8_t op) { return 1 - Count::of(cycle_table[op]); }
// The same for an opcode known only at run time.
struct StepCounts {
    int32_t of[256];
    constexpr StepCounts() : of() {
        for (int i = 0; i < 256; ++i) of[i] = int32_t(step_count(uint8_t(i)));
    }
};
inline constexpr StepCounts step_counts{};

constexpr uint8_t flag_c = 0x01;
constexpr uint8_t flag_i = 0x04;
constexpr uint8_t flag_d = 0x08;

// Operand fetch: one byte at pc, pc moves on.
MAROVANE_STEP_INLINE uint8_t next(Core& r) { return code_byte(r, r.pc++); }

MAROVANE_STEP_INLINE uint16_t next_word(Core& r) {
    uint8_t lo = code_byte(r, r.pc++);
    uint8_t hi = code_byte(r, r.pc++);
    return uint16_t(lo | hi << 8);
}

MAROVANE_STEP_INLINE uint16_t code_word(const Core& r, uint32_t address) {
    return uint16_t(code_byte(r, address) | code_byte(r, address + 1) << 8);
}

// A zero-page pointer at offset i; i + 1 is deliberately not wrapped, so a
// pointer at 0xFF takes its high byte from the first byte of the stack page.
template <class Bus>
MAROVANE_STEP_INLINE uint16_t zp_pointer(const Bus& bus, unsigned i) { return uint16_t(bus.low_ram(i) | bus.low_ram(i + 1) << 8); }

// Effective addresses of the modes that reach memory through the page table.
MAROVANE_STEP_INLINE uint16_t ea_abs(Core& r) { return next_word(r); }
MAROVANE_STEP_INLINE uint16_t ea_abx(Core& r) { return uint16_t(next_word(r) + r.x); }
MAROVANE_STEP_INLINE uint16_t ea_aby(Core& r) { return uint16_t(next_word(r) + r.y); }
template <class Bus>
MAROVANE_STEP_INLINE uint16_t ea_izx(const Bus& bus, Core& r) { return zp_pointer(bus, uint8_t(next(r) + r.x)); }
template <class Bus>
MAROVANE_STEP_INLINE uint16_t ea_izy(const Bus& bus, Core& r) { return uint16_t(zp_pointer(bus, next(r)) + r.y); }
template <class Bus>
MAROVANE_STEP_INLINE uint16_t ea_izp(const Bus& bus, Core& r) { return zp_pointer(bus, next(r)); }
// Zero-page offsets.
MAROVANE_STEP_INLINE uint8_t zp_x(Core& r) { return uint8_t(next(r) + r.x); }
MAROVANE_STEP_INLINE uint8_t zp_y(Core& r) { return uint8_t(next(r) + r.y); }

MAROVANE_STEP_INLINE void set_nz(Core& r, uint8_t v) { r.nz = v; }

// The status byte of the Core's flags (the record's have their own in
// cpu/memory.h).
MAROVANE_STEP_INLINE uint8_t pack_status(const Core& r, bool break_bit) {
    return uint8_t((n_set(r) ? 0x80 : 0) | (r.flag_v & 0x40) | (r.p & 0x0D) | (z_set(r) ? 0x02 : 0) |
                   (break_bit ? 0x10 : 0));
}

MAROVANE_STEP_INLINE void restore_status(Core& r, uint8_t value) {
    r.nz = nz_of(value, (value & 0x02) ? 0 : 1);
    r.flag_v = value;
    r.p = value;
}

MAROVANE_STEP_INLINE uint8_t op_ora(Core& r, uint8_t a, uint8_t m, Count&) {
    uint8_t v = uint8_t(a | m);
    set_nz(r, v);
    return v;
}
MAROVANE_STEP_INLINE uint8_t op_and(Core& r, uint8_t a, uint8_t m, Count&) {
    uint8_t v = uint8_t(a & m);
    set_nz(r, v);
    return v;
}
MAROVANE_STEP_INLINE uint8_t op_eor(Core& r, uint8_t a, uint8_t m, Count&) {
    uint8_t v = uint8_t(a ^ m);
    set_nz(r, v);
    return v;
}

MAROVANE_STEP_INLINE uint8_t op_adc(Core& r, uint8_t a, uint8_t m, Count& charge) {
    unsigned c = r.p & flag_c;
    uint8_t result;
    if (r.p & flag_d) {
        ++charge;
        unsigned lo = (a & 0x0Fu) + c + (m & 0x0Fu);
        unsigned hi = (a >> 4) + (m >> 4);
        if (lo > 9) {
            hi += 1;
            lo += 6;
        }
        if ((hi & 0xFF) > 9) hi += 6;
        hi &= 0xFF;
        result = uint8_t(((hi << 4) & 0xFF) | (lo & 0x0F));
        r.p = uint8_t((r.p & ~flag_c) | (hi > 15 ? flag_c : 0));
    } else {
        unsigned sum = a + m + c;
        r.flag_v = uint8_t(uint8_t(~(a ^ m) & (a ^ sum)) >> 1);
        result = uint8_t(sum);
        r.p = uint8_t((r.p & ~flag_c) | (sum > 0xFF ? flag_c : 0));
    }
    set_nz(r, result);
    return result;
}

MAROVANE_STEP_INLINE uint8_t op_sbc(Core& r, uint8_t a, uint8_t m, Count& charge) {
    int borrow = 1 - (r.p & flag_c);
    uint8_t result;
    if (r.p & flag_d) {
        ++charge;
        int lo = (a & 0x0F) - borrow - (m & 0x0F);
        if (lo & 0x10) lo -= 6;
        int carry_out = (lo & 0x10) ? 1 : 0;
        int hi = (a >> 4) - (m >> 4) - carry_out;
        if (hi & 0x10) hi -= 6;
        hi &= 0xFF;
        result = uint8_t(((hi << 4) & 0xFF) | (lo & 0x0F));
        r.p = uint8_t((r.p & ~flag_c) | ((hi & 0x10) ? 0 : flag_c));
    } else {
        int diff = a - m - borrow;
        r.flag_v = uint8_t(uint8_t((a ^ m) & (a ^ diff)) >> 1);
        result = uint8_t(diff);
        r.p = uint8_t((r.p & ~flag_c) | (diff >= 0 ? flag_c : 0));
    }
    set_nz(r, result);
    return result;
}

MAROVANE_STEP_INLINE void compare(Core& r, uint8_t reg, uint8_t m) {
    r.p = uint8_t((r.p & ~flag_c) | (reg >= m ? flag_c : 0));
    set_nz(r, uint8_t(reg - m));
}

MAROVANE_STEP_INLINE void bit_test(Core& r, uint8_t m) {
    r.flag_v = m;
    r.nz = nz_of(m, uint8_t(m & r.a));
}

MAROVANE_STEP_INLINE uint8_t tsb(Core& r, uint8_t m) {
    r.flag_v = m;
    uint8_t v = uint8_t(m | r.a);
    r.nz = nz_of(m, v);
    return v;
}

MAROVANE_STEP_INLINE uint8_t trb(Core& r, uint8_t m) {
    r.flag_v = m;
    uint8_t v = uint8_t(m & ~r.a);
    r.nz = nz_of(m, v);
    return v;
}

MAROVANE_STEP_INLINE void set_carry(Core& r, unsigned bit) { r.p = uint8_t((r.p & ~flag_c) | (bit & 1)); }

MAROVANE_STEP_INLINE uint8_t asl(Core& r, uint8_t m) {
    set_carry(r, m >> 7);
    uint8_t v = uint8_t(m << 1);
    set_nz(r, v);
    return v;
}
MAROVANE_STEP_INLINE uint8_t rol(Core& r, uint8_t m) {
    unsigned old_c = r.p & flag_c;
    set_carry(r, m >> 7);
    uint8_t v = uint8_t((m << 1) | old_c);
    set_nz(r, v);
    return v;
}
MAROVANE_STEP_INLINE uint8_t lsr(Core& r, uint8_t m) {
    set_carry(r, m);
    uint8_t v = uint8_t(m >> 1);
    set_nz(r, v);
    return v;
}
MAROVANE_STEP_INLINE uint8_t ror(Core& r, uint8_t m) {
    unsigned old_c = r.p & flag_c;
    set_carry(r, m);
    uint8_t v = uint8_t((old_c << 7) | (m >> 1));
    set_nz(r, v);
    return v;
}
MAROVANE_STEP_INLINE uint8_t inc(Core& r, uint8_t m) {
    uint8_t v = uint8_t(m + 1);
    set_nz(r, v);
    return v;
}
MAROVANE_STEP_INLINE uint8_t dec(Core& r, uint8_t m) {
    uint8_t v = uint8_t(m - 1);
    set_nz(r, v);
    return v;
}

// Relative branch: the operand byte is always consumed; a taken branch costs 2.
// A taken branch backwards tells the bus, which may be looking for loops
// that only wait (the execution loop's idle skip).
template <class Bus>
MAROVANE_STEP_INLINE void branch(Core& r, Bus& bus, bool taken, Count& charge) {
    int8_t rel = int8_t(next(r));
    if (taken) {
        jump(r, uint16_t(r.pc + rel));
        charge += 2;
        if (rel < 0) bus.loop_back(r.pc);
    }
}

// The stack page, through the bus like zero page.
template <class Bus>
MAROVANE_STEP_INLINE void stack_push(Bus& bus, Core& r, uint8_t value) {
    bus.set_low_ram(0x100u + r.s, value);
    r.s = uint8_t(r.s - 1);
}

template <class Bus>
MAROVANE_STEP_INLINE uint8_t stack_pull(Bus& bus, Core& r) {
    r.s = uint8_t(r.s + 1);
    return bus.low_ram(0x100u + r.s);
}

template <class Bus>
MAROVANE_STEP_INLINE void push_pc(Bus& bus, Core& r) {
    stack_push(bus, r, uint8_t(r.pc >> 8));
    stack_push(bus, r, uint8_t(r.pc));
}

MAROVANE_STEP_INLINE uint16_t vector_at(const Machine& m, uint16_t address) {
    return uint16_t(fetch_byte(m, address) | fetch_byte(m, uint16_t(address + 1)) << 8);
}

// TII, TDD, TIN, TIA, TAI: source step, destination step, and whether the
// source or destination alternates between two addresses instead.
enum class Transfer { tii, tdd, tin, tia, tai };

template <class Bus>
MAROVANE_STEP_INLINE int block_transfer(Core& r, Bus& bus, Transfer kind) {
    uint16_t src = code_word(r, r.pc);
    uint16_t dst = code_word(r, r.pc + 2);
    uint16_t len = code_word(r, r.pc + 4);
    r.pc = uint16_t(r.pc + 6);
    // The counter runs from len back to 0, so a length of 0 moves 65,536 bytes.
    uint16_t counter = len;
    uint32_t k = 0;
    const uint32_t waits_before = bus.waits;
    do {
        // Each byte's accesses come at the end of its six cycles, so a
        // device sees the transfer's bytes at their own moments.
        bus.at_cycle(int32_t(23 + 6 * k), waits_before);
        uint16_t from, to;
        switch (kind) {
        case Transfer::tii: from = uint16_t(src + k); to = uint16_t(dst + k); break;
        case Transfer::tdd: from = uint16_t(src - k); to = uint16_t(dst - k); break;
        case Transfer::tin: from = uint16_t(src + k); to = dst; break;
        case Transfer::tia: from = uint16_t(src + k); to = uint16_t(dst + (k & 1)); break;
        default: from = uint16_t(src + (k & 1)); to = uint16_t(dst + k); break;
        }
        bus.write(to, bus.read(from));
        ++k;
    } while (--counter != 0);
    // 17 to set up, then 6 a byte: k is 65,536 for a length of 0.
    return int(17 + 6 * k);
}


template <class Bus>
MAROVANE_STEP_INLINE int step_prefixed(Core& r, Bus& bus, uint8_t op) {
    Count charge;
    charge += cycle_table[0xF4] + cycle_table[op] + 3;
    uint8_t m;
    switch (op & 0x1F) {
    case 0x09: m = next(r); break;
    case 0x05: m = bus.low_ram(next(r)); break;
    case 0x15: m = bus.low_ram(zp_x(r)); break;
    case 0x0D: m = bus.read(ea_abs(r)); break;
    case 0x1D: m = bus.read(ea_abx(r)); break;
    case 0x19: m = bus.read(ea_aby(r)); break;
    case 0x01: m = bus.read(ea_izx(bus, r)); break;
    case 0x11: m = bus.read(ea_izy(bus, r)); break;
    case 0x12: m = bus.read(ea_izp(bus, r)); break;
    default: return -1;
    }
    const uint8_t x = r.x;
    const uint8_t target = bus.low_ram(x);
    switch (op >> 5) {
    case 0: bus.set_low_ram(x, op_ora(r, target, m, charge)); break;
    case 1: bus.set_low_ram(x, op_and(r, target, m, charge)); break;
    case 2: bus.set_low_ram(x, op_eor(r, target, m, charge)); break;
    default: bus.set_low_ram(x, op_adc(r, target, m, charge)); break;
    }
    return charge.since(Count{});
}

constexpr bool redirects(uint8_t op) {
    if (op >= 0x80) return false;
    switch (op & 0x1F) {
    case 0x09: case 0x05: case 0x15: case 0x0D: case 0x1D:
    case 0x19: case 0x01: case 0x11: case 0x12:
        return true;
    default:
        return false;
    }
}

template <class Bus>
MAROVANE_STEP_INLINE int step(Core& r, Bus& bus) {
    if (r.pc >= r.code_end) [[unlikely]] aim(bus.m, r);
    uint8_t op = next(r);
    // The charge accumulates in the bus's cycle count; the few instructions
    // that set their whole charge set it from where the count stood.
    Count& charge = bus.count;
    bus.begin = charge;
    charge.v += step_counts.of[op];

#define OP(x) case x:
#define NEXT break
#define OPCODE op
    switch (op) {
#include "cpu/instruction_set.inc"
    }
#undef OP
#undef NEXT
#undef OPCODE
    return charge.since(bus.begin);
}

}  // namespace cpu_step
