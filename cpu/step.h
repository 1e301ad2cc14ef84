// The instruction set as one inline step over the processor's registers,
// shared by the execution loop (which keeps them in locals) and the single
// step used by the conformance runner. Memory goes through a Bus: it reads
// and writes through the page table, and it is told of the moments that
// reach outside the processor (I/O, bank mapping, CLI/PLP/RTI releasing
// waiting interrupts), so that the loop can bring the record up to date first.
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
// below the window ends it. Whatever remaps a page ends the window: TAM
// here, a large card's block select in the loop's bus; nothing else remaps
// while the loop runs.
constexpr uint16_t code_window = 0x2000 - 6;
inline uint8_t edge_code[0x10000];

// A window is its pointer and its end; it starts code_window below the end.
struct CodeWindow {
    const uint8_t* code;
    uint16_t end;
};

// Out of line and by value, so that the registers stay in the host's.
[[gnu::noinline]] inline CodeWindow aim_code(uint16_t pc) {
    const uint16_t page_start = uint16_t(pc & 0xE000);
    if (uint16_t(pc - page_start) < code_window) {
        // The block's own bytes at their addresses, by integer arithmetic:
        // the pointer itself would point outside the block.
        return {reinterpret_cast<const uint8_t*>(uintptr_t(page_table[pc >> 13]) - page_start),
                uint16_t(page_start + code_window)};
    }
    for (uint16_t i = 0; i < 7; ++i) edge_code[uint16_t(pc + i)] = fetch_byte(uint16_t(pc + i));
    return {edge_code, 0};
}

// The registers an instruction works on, as plain values, and the window.
struct Core {
    const uint8_t* code;
    uint16_t code_end;
    uint16_t pc;
    uint8_t a, x, y, s, p;
    uint8_t flag_n, flag_v, flag_z;
};

MAROVANE_STEP_INLINE void aim(Core& r) {
    const CodeWindow w = aim_code(r.pc);
    r.code = w.code;
    r.code_end = w.end;
}

MAROVANE_STEP_INLINE CodeWindow window_of(const Core& r) { return {r.code, r.code_end}; }

// pc set to anywhere: below the window the next instruction aims anew (an
// ended window's end stays 0 whatever this finds).
MAROVANE_STEP_INLINE void jump(Core& r, uint16_t to) {
    r.pc = to;
    if (to < uint16_t(r.code_end - code_window)) r.code_end = 0;
}

MAROVANE_STEP_INLINE uint8_t code_byte(const Core& r, uint16_t address) { return r.code[address]; }

// The registers of the record, with a window kept from before when pc is
// still in it (nothing remapped meanwhile: the caller's to know).
MAROVANE_STEP_INLINE Core core_of(const CpuRegs& r, CodeWindow kept = {}) {
    Core c{kept.code, kept.end, r.pc, r.a, r.x, r.y, r.s, r.p, r.flag_n, r.flag_v, r.flag_z};
    if (kept.end == 0 || r.pc >= kept.end || r.pc < uint16_t(kept.end - code_window)) aim(c);
    return c;
}

MAROVANE_STEP_INLINE void store_core(CpuRegs& r, const Core& c) {
    r.pc = c.pc;
    r.a = c.a;
    r.x = c.x;
    r.y = c.y;
    r.s = c.s;
    r.p = c.p;
    r.flag_n = c.flag_n;
    r.flag_v = c.flag_v;
    r.flag_z = c.flag_z;
}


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

MAROVANE_STEP_INLINE uint16_t code_word(const Core& r, uint16_t address) {
    return uint16_t(code_byte(r, address) | code_byte(r, uint16_t(address + 1)) << 8);
}

// A zero-page pointer at offset i; i + 1 is deliberately not wrapped, so a
// pointer at 0xFF takes its high byte from the first byte of the stack page.
MAROVANE_STEP_INLINE uint16_t zp_pointer(unsigned i) { return uint16_t(machine.memory.work_ram[i] | machine.memory.work_ram[i + 1] << 8); }

// Effective addresses of the modes that reach memory through the page table.
MAROVANE_STEP_INLINE uint16_t ea_abs(Core& r) { return next_word(r); }
MAROVANE_STEP_INLINE uint16_t ea_abx(Core& r) { return uint16_t(next_word(r) + r.x); }
MAROVANE_STEP_INLINE uint16_t ea_aby(Core& r) { return uint16_t(next_word(r) + r.y); }
MAROVANE_STEP_INLINE uint16_t ea_izx(Core& r) { return zp_pointer(uint8_t(next(r) + r.x)); }
MAROVANE_STEP_INLINE uint16_t ea_izy(Core& r) { return uint16_t(zp_pointer(next(r)) + r.y); }
MAROVANE_STEP_INLINE uint16_t ea_izp(Core& r) { return zp_pointer(next(r)); }
// Zero-page offsets.
MAROVANE_STEP_INLINE uint8_t zp_x(Core& r) { return uint8_t(next(r) + r.x); }
MAROVANE_STEP_INLINE uint8_t zp_y(Core& r) { return uint8_t(next(r) + r.y); }

MAROVANE_STEP_INLINE void set_nz(Core& r, uint8_t v) { r.flag_n = r.flag_z = v; }

MAROVANE_STEP_INLINE uint8_t op_ora(Core& r, uint8_t a, uint8_t m, int&) {
    uint8_t v = uint8_t(a | m);
    set_nz(r, v);
    return v;
}
MAROVANE_STEP_INLINE uint8_t op_and(Core& r, uint8_t a, uint8_t m, int&) {
    uint8_t v = uint8_t(a & m);
    set_nz(r, v);
    return v;
}
MAROVANE_STEP_INLINE uint8_t op_eor(Core& r, uint8_t a, uint8_t m, int&) {
    uint8_t v = uint8_t(a ^ m);
    set_nz(r, v);
    return v;
}

MAROVANE_STEP_INLINE uint8_t op_adc(Core& r, uint8_t a, uint8_t m, int& charge) {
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

MAROVANE_STEP_INLINE uint8_t op_sbc(Core& r, uint8_t a, uint8_t m, int& charge) {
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
    r.flag_n = r.flag_v = m;
    r.flag_z = uint8_t(m & r.a);
}

MAROVANE_STEP_INLINE uint8_t tsb(Core& r, uint8_t m) {
    r.flag_n = r.flag_v = m;
    uint8_t v = uint8_t(m | r.a);
    r.flag_z = v;
    return v;
}

MAROVANE_STEP_INLINE uint8_t trb(Core& r, uint8_t m) {
    r.flag_n = r.flag_v = m;
    uint8_t v = uint8_t(m & ~r.a);
    r.flag_z = v;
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
MAROVANE_STEP_INLINE void branch(Core& r, Bus& bus, bool taken, int& charge) {
    int8_t rel = int8_t(next(r));
    if (taken) {
        jump(r, uint16_t(r.pc + rel));
        charge += 2;
        if (rel < 0) bus.loop_back(r.pc);
    }
}

MAROVANE_STEP_INLINE void push_pc(Core& r) {
    push_byte(r, uint8_t(r.pc >> 8));
    push_byte(r, uint8_t(r.pc));
}

MAROVANE_STEP_INLINE uint16_t vector_at(uint16_t address) {
    return uint16_t(fetch_byte(address) | fetch_byte(uint16_t(address + 1)) << 8);
}

// TII, TDD, TIN, TIA, TAI: source step, destination step, and whether the
// source or destination alternates between two addresses instead.
enum class Transfer { tii, tdd, tin, tia, tai };

template <class Bus>
MAROVANE_STEP_INLINE int block_transfer(Core& r, Bus& bus, Transfer kind) {
    uint16_t src = code_word(r, r.pc);
    uint16_t dst = code_word(r, uint16_t(r.pc + 2));
    uint16_t len = code_word(r, uint16_t(r.pc + 4));
    r.pc = uint16_t(r.pc + 6);
    // The counter runs from len back to 0, so a length of 0 moves 65,536 bytes.
    uint16_t counter = len;
    uint32_t k = 0;
    do {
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
    int charge = cycle_table[0xF4] + cycle_table[op] + 3;
    uint8_t m;
    switch (op & 0x1F) {
    case 0x09: m = next(r); break;
    case 0x05: m = machine.memory.work_ram[next(r)]; break;
    case 0x15: m = machine.memory.work_ram[zp_x(r)]; break;
    case 0x0D: m = bus.read(ea_abs(r)); break;
    case 0x1D: m = bus.read(ea_abx(r)); break;
    case 0x19: m = bus.read(ea_aby(r)); break;
    case 0x01: m = bus.read(ea_izx(r)); break;
    case 0x11: m = bus.read(ea_izy(r)); break;
    case 0x12: m = bus.read(ea_izp(r)); break;
    default: return -1;
    }
    uint8_t& target = machine.memory.work_ram[r.x];
    switch (op >> 5) {
    case 0: target = op_ora(r, target, m, charge); break;
    case 1: target = op_and(r, target, m, charge); break;
    case 2: target = op_eor(r, target, m, charge); break;
    default: target = op_adc(r, target, m, charge); break;
    }
    return charge;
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
    if (r.pc >= r.code_end) [[unlikely]] aim(r);
    uint8_t op = next(r);
    // The charge accumulates in the bus's cycle count; the few instructions
    // that set their whole charge set it from where the count stood.
    int& charge = bus.cycles;
    const int base = bus.begin = charge;
    charge += cycle_table[op];

// The nine addressing modes of the accumulator group, as operand values.
#define M_IMM next(r)
#define M_ZP machine.memory.work_ram[next(r)]
#define M_ZPX machine.memory.work_ram[zp_x(r)]
#define M_ZPY machine.memory.work_ram[zp_y(r)]
#define M_ABS bus.read(ea_abs(r))
#define M_ABX bus.read(ea_abx(r))
#define M_ABY bus.read(ea_aby(r))
#define M_IZX bus.read(ea_izx(r))
#define M_IZY bus.read(ea_izy(r))
#define M_IZP bus.read(ea_izp(r))
#define ACC_GROUP(base, fn)                                            \
    case base + 0x09: r.a = fn(r, r.a, M_IMM, charge); break;          \
    case base + 0x05: r.a = fn(r, r.a, M_ZP, charge); break;           \
    case base + 0x15: r.a = fn(r, r.a, M_ZPX, charge); break;          \
    case base + 0x0D: r.a = fn(r, r.a, M_ABS, charge); break;          \
    case base + 0x1D: r.a = fn(r, r.a, M_ABX, charge); break;          \
    case base + 0x19: r.a = fn(r, r.a, M_ABY, charge); break;          \
    case base + 0x01: r.a = fn(r, r.a, M_IZX, charge); break;          \
    case base + 0x11: r.a = fn(r, r.a, M_IZY, charge); break;          \
    case base + 0x12: r.a = fn(r, r.a, M_IZP, charge); break;
// Read-modify-write on zero page and through the page table: one read, one write.
#define RMW_ZP(offset, fn) { uint8_t o = offset; machine.memory.work_ram[o] = fn(r, machine.memory.work_ram[o]); } break;
#define RMW_MEM(address, fn) { uint16_t ea = address; bus.write(ea, fn(r, bus.read(ea))); } break;

    switch (op) {
    ACC_GROUP(0x00, op_ora)
    ACC_GROUP(0x20, op_and)
    ACC_GROUP(0x40, op_eor)
    ACC_GROUP(0x60, op_adc)
    ACC_GROUP(0xE0, op_sbc)

    // CMP
    case 0xC9: compare(r, r.a, M_IMM); break;
    case 0xC5: compare(r, r.a, M_ZP); break;
    case 0xD5: compare(r, r.a, M_ZPX); break;
    case 0xCD: compare(r, r.a, M_ABS); break;
    case 0xDD: compare(r, r.a, M_ABX); break;
    case 0xD9: compare(r, r.a, M_ABY); break;
    case 0xC1: compare(r, r.a, M_IZX); break;
    case 0xD1: compare(r, r.a, M_IZY); break;
    case 0xD2: compare(r, r.a, M_IZP); break;
    case 0xE0: compare(r, r.x, M_IMM); break;
    case 0xE4: compare(r, r.x, M_ZP); break;
    case 0xEC: compare(r, r.x, M_ABS); break;
    case 0xC0: compare(r, r.y, M_IMM); break;
    case 0xC4: compare(r, r.y, M_ZP); break;
    case 0xCC: compare(r, r.y, M_ABS); break;

    // LDA, LDX, LDY
    case 0xA9: set_nz(r, r.a = M_IMM); break;
    case 0xA5: set_nz(r, r.a = M_ZP); break;
    case 0xB5: set_nz(r, r.a = M_ZPX); break;
    case 0xAD: set_nz(r, r.a = M_ABS); break;
    case 0xBD: set_nz(r, r.a = M_ABX); break;
    case 0xB9: set_nz(r, r.a = M_ABY); break;
    case 0xA1: set_nz(r, r.a = M_IZX); break;
    case 0xB1: set_nz(r, r.a = M_IZY); break;
    case 0xB2: set_nz(r, r.a = M_IZP); break;
    case 0xA2: set_nz(r, r.x = M_IMM); break;
    case 0xA6: set_nz(r, r.x = M_ZP); break;
    case 0xB6: set_nz(r, r.x = M_ZPY); break;
    case 0xAE: set_nz(r, r.x = M_ABS); break;
    case 0xBE: set_nz(r, r.x = M_ABY); break;
    case 0xA0: set_nz(r, r.y = M_IMM); break;
    case 0xA4: set_nz(r, r.y = M_ZP); break;
    case 0xB4: set_nz(r, r.y = M_ZPX); break;
    case 0xAC: set_nz(r, r.y = M_ABS); break;
    case 0xBC: set_nz(r, r.y = M_ABX); break;

    // STA, STX, STY, STZ: stores make no read.
    case 0x85: machine.memory.work_ram[next(r)] = r.a; break;
    case 0x95: machine.memory.work_ram[zp_x(r)] = r.a; break;
    case 0x8D: bus.write(ea_abs(r), r.a); break;
    case 0x9D: bus.write(ea_abx(r), r.a); break;
    case 0x99: bus.write(ea_aby(r), r.a); break;
    case 0x81: bus.write(ea_izx(r), r.a); break;
    case 0x91: bus.write(ea_izy(r), r.a); break;
    case 0x92: bus.write(ea_izp(r), r.a); break;
    case 0x86: machine.memory.work_ram[next(r)] = r.x; break;
    case 0x96: machine.memory.work_ram[zp_y(r)] = r.x; break;
    case 0x8E: bus.write(ea_abs(r), r.x); break;
    case 0x84: machine.memory.work_ram[next(r)] = r.y; break;
    case 0x94: machine.memory.work_ram[zp_x(r)] = r.y; break;
    case 0x8C: bus.write(ea_abs(r), r.y); break;
    case 0x64: machine.memory.work_ram[next(r)] = 0; break;
    case 0x74: machine.memory.work_ram[zp_x(r)] = 0; break;
    case 0x9C: bus.write(ea_abs(r), 0); break;
    case 0x9E: bus.write(ea_abx(r), 0); break;

    // BIT, TSB, TRB, TST
    case 0x89: bit_test(r, M_IMM); break;
    case 0x24: bit_test(r, M_ZP); break;
    case 0x34: bit_test(r, M_ZPX); break;
    case 0x2C: bit_test(r, M_ABS); break;
    case 0x3C: bit_test(r, M_ABX); break;
    case 0x04: RMW_ZP(next(r), tsb)
    case 0x0C: RMW_MEM(ea_abs(r), tsb)
    case 0x14: RMW_ZP(next(r), trb)
    case 0x1C: RMW_MEM(ea_abs(r), trb)
    case 0x83: { uint8_t i = next(r); uint8_t m = M_ZP; r.flag_n = r.flag_v = m; r.flag_z = uint8_t(i & m); } break;
    case 0xA3: { uint8_t i = next(r); uint8_t m = M_ZPX; r.flag_n = r.flag_v = m; r.flag_z = uint8_t(i & m); } break;
    case 0x93: { uint8_t i = next(r); uint8_t m = M_ABS; r.flag_n = r.flag_v = m; r.flag_z = uint8_t(i & m); } break;
    case 0xB3: { uint8_t i = next(r); uint8_t m = M_ABX; r.flag_n = r.flag_v = m; r.flag_z = uint8_t(i & m); } break;

    // Shifts, INC, DEC
    case 0x0A: r.a = asl(r, r.a); break;
    case 0x06: RMW_ZP(next(r), asl)
    case 0x16: RMW_ZP(zp_x(r), asl)
    case 0x0E: RMW_MEM(ea_abs(r), asl)
    case 0x1E: RMW_MEM(ea_abx(r), asl)
    case 0x2A: r.a = rol(r, r.a); break;
    case 0x26: RMW_ZP(next(r), rol)
    case 0x36: RMW_ZP(zp_x(r), rol)
    case 0x2E: RMW_MEM(ea_abs(r), rol)
    case 0x3E: RMW_MEM(ea_abx(r), rol)
    case 0x4A: r.a = lsr(r, r.a); break;
    case 0x46: RMW_ZP(next(r), lsr)
    case 0x56: RMW_ZP(zp_x(r), lsr)
    case 0x4E: RMW_MEM(ea_abs(r), lsr)
    case 0x5E: RMW_MEM(ea_abx(r), lsr)
    case 0x6A: r.a = ror(r, r.a); break;
    case 0x66: RMW_ZP(next(r), ror)
    case 0x76: RMW_ZP(zp_x(r), ror)
    case 0x6E: RMW_MEM(ea_abs(r), ror)
    case 0x7E: RMW_MEM(ea_abx(r), ror)
    case 0x1A: r.a = inc(r, r.a); break;
    case 0xE6: RMW_ZP(next(r), inc)
    case 0xF6: RMW_ZP(zp_x(r), inc)
    case 0xEE: RMW_MEM(ea_abs(r), inc)
    case 0xFE: RMW_MEM(ea_abx(r), inc)
    case 0x3A: r.a = dec(r, r.a); break;
    case 0xC6: RMW_ZP(next(r), dec)
    case 0xD6: RMW_ZP(zp_x(r), dec)
    case 0xCE: RMW_MEM(ea_abs(r), dec)
    case 0xDE: RMW_MEM(ea_abx(r), dec)

    // Register transfers and steps
    case 0xAA: set_nz(r, r.x = r.a); break;
    case 0xA8: set_nz(r, r.y = r.a); break;
    case 0x8A: set_nz(r, r.a = r.x); break;
    case 0x98: set_nz(r, r.a = r.y); break;
    case 0xBA: set_nz(r, r.x = r.s); break;
    case 0x9A: r.s = r.x; break;
    case 0xE8: set_nz(r, ++r.x); break;
    case 0xC8: set_nz(r, ++r.y); break;
    case 0xCA: set_nz(r, --r.x); break;
    case 0x88: set_nz(r, --r.y); break;

    // Flags
    case 0x18: r.p &= uint8_t(~flag_c); break;
    case 0x38: r.p |= flag_c; break;
    case 0x58: bus.release_i(r.p & flag_i, false); r.p &= uint8_t(~flag_i); bus.i_may_change(); break;
    case 0x78: r.p |= flag_i; bus.i_may_change(); break;
    case 0xD8: r.p &= uint8_t(~flag_d); break;
    case 0xF8: r.p |= flag_d; break;
    case 0xB8: r.flag_v = 0; break;

    // Stack
    case 0x48: push_byte(r, r.a); break;
    case 0xDA: push_byte(r, r.x); break;
    case 0x5A: push_byte(r, r.y); break;
    case 0x68: set_nz(r, r.a = pull_byte(r)); break;
    case 0xFA: set_nz(r, r.x = pull_byte(r)); break;
    case 0x7A: set_nz(r, r.y = pull_byte(r)); break;
    case 0x08: push_byte(r, pack_status_of(r, true)); break;
    case 0x28: {
        uint8_t b = pull_byte(r);
        bus.release_i(r.p & flag_i, b & flag_i);
        restore_status_of(r, b);
        bus.i_may_change();
    } break;

    // Jumps, calls, returns
    case 0x4C: {
        uint16_t at = uint16_t(r.pc - 1);
        jump(r, next_word(r));
        if (r.pc <= at) bus.loop_back(r.pc);
    } break;
    case 0x6C: jump(r, vector_at(next_word(r))); break;
    case 0x7C: jump(r, vector_at(uint16_t(next_word(r) + r.x))); break;
    case 0x20: {
        uint8_t lo = next(r);
        uint8_t hi = code_byte(r, r.pc);  // pc stays on the last byte of the JSR
        push_pc(r);
        jump(r, uint16_t(lo | hi << 8));
    } break;
    case 0x60: {
        uint8_t lo = pull_byte(r);
        uint8_t hi = pull_byte(r);
        jump(r, uint16_t((lo | hi << 8) + 1));
    } break;
    case 0x40: {
        uint8_t b = pull_byte(r);
        bus.release_i(r.p & flag_i, b & flag_i);
        restore_status_of(r, b);
        uint8_t lo = pull_byte(r);
        uint8_t hi = pull_byte(r);
        jump(r, uint16_t(lo | hi << 8));
        bus.i_may_change();
    } break;
    case 0x00:
        r.pc++;
        push_pc(r);
        push_byte(r, pack_status_of(r, true));
        r.p = uint8_t((r.p & ~flag_d) | flag_i);
        jump(r, vector_at(0xFFF6));
        bus.i_may_change();
        break;
    case 0x44: {
        // pc is the address of the relative byte here; RTS adds the 1 back.
        push_pc(r);
        int8_t rel = int8_t(next(r));
        jump(r, uint16_t(r.pc + rel));
    } break;

    // Branches
    case 0x10: branch(r, bus, !(r.flag_n & 0x80), charge); break;
    case 0x30: branch(r, bus, r.flag_n & 0x80, charge); break;
    case 0x50: branch(r, bus, !(r.flag_v & 0x40), charge); break;
    case 0x70: branch(r, bus, r.flag_v & 0x40, charge); break;
    case 0x90: branch(r, bus, !(r.p & flag_c), charge); break;
    case 0xB0: branch(r, bus, r.p & flag_c, charge); break;
    case 0xD0: branch(r, bus, r.flag_z != 0, charge); break;
    case 0xF0: branch(r, bus, r.flag_z == 0, charge); break;
    case 0x80: {
        int8_t rel = int8_t(next(r));
        jump(r, uint16_t(r.pc + rel));
        if (rel < 0) bus.loop_back(r.pc);
    } break;

    // Zero-page bits: RMBn, SMBn, BBRn, BBSn with n = bits 4-6 of the opcode.
    case 0x07: case 0x17: case 0x27: case 0x37: case 0x47: case 0x57: case 0x67: case 0x77:
        machine.memory.work_ram[next(r)] &= uint8_t(~(1u << (op >> 4)));
        break;
    case 0x87: case 0x97: case 0xA7: case 0xB7: case 0xC7: case 0xD7: case 0xE7: case 0xF7:
        machine.memory.work_ram[next(r)] |= uint8_t(1u << ((op >> 4) & 7));
        break;
    case 0x0F: case 0x1F: case 0x2F: case 0x3F: case 0x4F: case 0x5F: case 0x6F: case 0x7F: {
        uint8_t m = machine.memory.work_ram[next(r)];
        branch(r, bus, !(m & (1u << (op >> 4))), charge);
    } break;
    case 0x8F: case 0x9F: case 0xAF: case 0xBF: case 0xCF: case 0xDF: case 0xEF: case 0xFF: {
        uint8_t m = machine.memory.work_ram[next(r)];
        branch(r, bus, m & (1u << ((op >> 4) & 7)), charge);
        if (charge == base) bus.free_step();  // BBS7 falling through
    } break;

    // HuC6280 instructions
    case 0xF4: {
        uint8_t op2 = next(r);
        if (redirects(op2)) {
            charge = base + step_prefixed(r, bus, op2);
        } else {
            // Not an accumulator operation: it runs next, unprefixed.
            r.pc--;
            charge = base + cycle_table[0xF4] + 3;
        }
    } break;
    case 0x73: charge = base + block_transfer(r, bus, Transfer::tii); break;
    case 0xC3: charge = base + block_transfer(r, bus, Transfer::tdd); break;
    case 0xD3: charge = base + block_transfer(r, bus, Transfer::tin); break;
    case 0xE3: charge = base + block_transfer(r, bus, Transfer::tia); break;
    case 0xF3: charge = base + block_transfer(r, bus, Transfer::tai); break;
    case 0x53: {
        uint8_t m = next(r);
        for (int i = 0; i < 8; ++i) {
            if (m & (1u << i)) {
                bus.map(i, r.a);
            }
        }
        r.code_end = 0;
    } break;
    case 0x43: {
        uint8_t m = next(r);
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            if (m & (1u << i)) {
                v = bus.mpr(i);
                break;
            }
        }
        r.a = v;
    } break;
    case 0x03: bus.io_write(0x0000, next(r)); break;
    case 0x13: bus.io_write(0x0002, next(r)); break;
    case 0x23: bus.io_write(0x0003, next(r)); break;
    case 0x02: { uint8_t t = r.x; r.x = r.y; r.y = t; } break;
    case 0x22: { uint8_t t = r.a; r.a = r.x; r.x = t; } break;
    case 0x42: { uint8_t t = r.a; r.a = r.y; r.y = t; } break;
    case 0x62: r.a = 0; break;
    case 0x82: r.x = 0; break;
    case 0xC2: r.y = 0; break;

    // NOP, CSL, CSH and the undefined opcodes do nothing; the table charges
    // them, some nothing at all.
    default:
        if (charge == base) bus.free_step();
        break;
    }

#undef M_IMM
#undef M_ZP
#undef M_ZPX
#undef M_ZPY
#undef M_ABS
#undef M_ABX
#undef M_ABY
#undef M_IZX
#undef M_IZY
#undef M_IZP
#undef ACC_GROUP
#undef RMW_ZP
#undef RMW_MEM
    return charge - base;
}

}  // namespace cpu_step
