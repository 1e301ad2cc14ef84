// The opcode map: every one of the 256 opcodes, the 65C02-family set and the
// HuC6280's own instructions, dispatched by one switch. Each case computes its
// operand with its addressing mode and shares the operation's code.
#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "machine/machine.h"

// Base counts; a block transfer charges its 17 plus 6 a byte itself, and
// the zeros are the undefined opcodes, CSL, CSH and BBS7.
const uint8_t cycle_table[256] = {
    8, 7, 3, 4, 6, 4, 6, 7, 3, 2, 2, 0, 7, 5, 7, 6,
    2, 7, 7, 4, 6, 4, 6, 7, 2, 5, 2, 0, 7, 5, 7, 6,
    7, 7, 3, 4, 4, 4, 6, 7, 3, 2, 2, 0, 5, 5, 7, 6,
    2, 7, 7, 0, 4, 4, 6, 7, 2, 5, 2, 0, 5, 5, 7, 6,
    7, 7, 3, 4, 8, 4, 6, 7, 3, 2, 2, 0, 4, 5, 7, 6,
    2, 7, 7, 5, 0, 4, 6, 7, 2, 5, 3, 0, 0, 5, 7, 6,
    7, 7, 2, 0, 4, 4, 6, 7, 3, 2, 2, 0, 7, 5, 7, 6,
    2, 7, 7, 17, 4, 4, 6, 7, 2, 5, 3, 0, 7, 5, 7, 6,
    4, 7, 2, 7, 4, 4, 4, 7, 2, 2, 2, 0, 5, 5, 5, 6,
    2, 7, 7, 8, 4, 4, 4, 7, 2, 5, 2, 0, 5, 5, 5, 6,
    2, 7, 2, 7, 4, 4, 4, 7, 2, 2, 2, 0, 5, 5, 5, 6,
    2, 7, 7, 8, 4, 4, 4, 7, 2, 5, 2, 0, 5, 5, 5, 6,
    2, 7, 2, 17, 4, 4, 6, 7, 2, 2, 2, 0, 5, 5, 7, 6,
    2, 7, 7, 17, 0, 4, 6, 7, 2, 5, 3, 0, 0, 5, 7, 6,
    2, 7, 0, 17, 4, 4, 6, 7, 2, 2, 2, 0, 5, 5, 7, 6,
    2, 7, 7, 17, 2, 4, 6, 7, 2, 5, 3, 0, 0, 5, 7, 0,
};

namespace {

constexpr uint8_t flag_c = 0x01;
constexpr uint8_t flag_i = 0x04;
constexpr uint8_t flag_d = 0x08;

// Operand fetch: one byte at pc, pc moves on.
inline uint8_t next(CpuRegs& r) { return fetch_byte(r.pc++); }

inline uint16_t next_word(CpuRegs& r) {
    uint8_t lo = fetch_byte(r.pc++);
    uint8_t hi = fetch_byte(r.pc++);
    return uint16_t(lo | hi << 8);
}

// A zero-page pointer at offset i; i + 1 is deliberately not wrapped, so a
// pointer at 0xFF takes its high byte from the first byte of the stack page.
inline uint16_t zp_pointer(unsigned i) { return uint16_t(machine.memory.work_ram[i] | machine.memory.work_ram[i + 1] << 8); }

// Effective addresses of the modes that reach memory through the page table.
inline uint16_t ea_abs(CpuRegs& r) { return next_word(r); }
inline uint16_t ea_abx(CpuRegs& r) { return uint16_t(next_word(r) + r.x); }
inline uint16_t ea_aby(CpuRegs& r) { return uint16_t(next_word(r) + r.y); }
inline uint16_t ea_izx(CpuRegs& r) { return zp_pointer(uint8_t(next(r) + r.x)); }
inline uint16_t ea_izy(CpuRegs& r) { return uint16_t(zp_pointer(next(r)) + r.y); }
inline uint16_t ea_izp(CpuRegs& r) { return zp_pointer(next(r)); }
// Zero-page offsets.
inline uint8_t zp_x(CpuRegs& r) { return uint8_t(next(r) + r.x); }
inline uint8_t zp_y(CpuRegs& r) { return uint8_t(next(r) + r.y); }

inline void set_nz(CpuRegs& r, uint8_t v) { r.flag_n = r.flag_z = v; }

inline uint8_t op_ora(CpuRegs& r, uint8_t a, uint8_t m, int&) {
    uint8_t v = uint8_t(a | m);
    set_nz(r, v);
    return v;
}
inline uint8_t op_and(CpuRegs& r, uint8_t a, uint8_t m, int&) {
    uint8_t v = uint8_t(a & m);
    set_nz(r, v);
    return v;
}
inline uint8_t op_eor(CpuRegs& r, uint8_t a, uint8_t m, int&) {
    uint8_t v = uint8_t(a ^ m);
    set_nz(r, v);
    return v;
}

inline uint8_t op_adc(CpuRegs& r, uint8_t a, uint8_t m, int& charge) {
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

inline uint8_t op_sbc(CpuRegs& r, uint8_t a, uint8_t m, int& charge) {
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

inline void compare(CpuRegs& r, uint8_t reg, uint8_t m) {
    r.p = uint8_t((r.p & ~flag_c) | (reg >= m ? flag_c : 0));
    set_nz(r, uint8_t(reg - m));
}

inline void bit_test(CpuRegs& r, uint8_t m) {
    r.flag_n = r.flag_v = m;
    r.flag_z = uint8_t(m & r.a);
}

inline uint8_t tsb(CpuRegs& r, uint8_t m) {
    r.flag_n = r.flag_v = m;
    uint8_t v = uint8_t(m | r.a);
    r.flag_z = v;
    return v;
}

inline uint8_t trb(CpuRegs& r, uint8_t m) {
    r.flag_n = r.flag_v = m;
    uint8_t v = uint8_t(m & ~r.a);
    r.flag_z = v;
    return v;
}

inline void set_carry(CpuRegs& r, unsigned bit) { r.p = uint8_t((r.p & ~flag_c) | (bit & 1)); }

inline uint8_t asl(CpuRegs& r, uint8_t m) {
    set_carry(r, m >> 7);
    uint8_t v = uint8_t(m << 1);
    set_nz(r, v);
    return v;
}
inline uint8_t rol(CpuRegs& r, uint8_t m) {
    unsigned old_c = r.p & flag_c;
    set_carry(r, m >> 7);
    uint8_t v = uint8_t((m << 1) | old_c);
    set_nz(r, v);
    return v;
}
inline uint8_t lsr(CpuRegs& r, uint8_t m) {
    set_carry(r, m);
    uint8_t v = uint8_t(m >> 1);
    set_nz(r, v);
    return v;
}
inline uint8_t ror(CpuRegs& r, uint8_t m) {
    unsigned old_c = r.p & flag_c;
    set_carry(r, m);
    uint8_t v = uint8_t((old_c << 7) | (m >> 1));
    set_nz(r, v);
    return v;
}
inline uint8_t inc(CpuRegs& r, uint8_t m) {
    uint8_t v = uint8_t(m + 1);
    set_nz(r, v);
    return v;
}
inline uint8_t dec(CpuRegs& r, uint8_t m) {
    uint8_t v = uint8_t(m - 1);
    set_nz(r, v);
    return v;
}

// Relative branch: the operand byte is always consumed; a taken branch costs 2.
inline void branch(CpuRegs& r, bool taken, int& charge) {
    int8_t rel = int8_t(next(r));
    if (taken) {
        r.pc = uint16_t(r.pc + rel);
        charge += 2;
    }
}

// The step shared by CLI, PLP and RTI when they turn I from set to clear
// with interrupts waiting: park the budget so the loop delivers them at the
// end of this instruction.
inline void release_i(CpuRegs& r, bool old_i, bool new_i) {
    if (r.pending_irq != 0 && old_i && !new_i) {
        r.irq_recheck = 1;
        r.saved_budget = r.cycle_budget;
        r.cycle_budget = 0;
    }
}

inline void push_pc(CpuRegs& r) {
    push_byte(r, uint8_t(r.pc >> 8));
    push_byte(r, uint8_t(r.pc));
}

inline uint16_t vector_at(uint16_t address) {
    return uint16_t(fetch_byte(address) | fetch_byte(uint16_t(address + 1)) << 8);
}

// TII, TDD, TIN, TIA, TAI: source step, destination step, and whether the
// source or destination alternates between two addresses instead.
enum class Transfer { tii, tdd, tin, tia, tai };

int block_transfer(CpuRegs& r, Transfer kind) {
    uint16_t src = cpu_fetch_word(r.pc);
    uint16_t dst = cpu_fetch_word(uint16_t(r.pc + 2));
    uint16_t len = cpu_fetch_word(uint16_t(r.pc + 4));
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
        write_byte(to, read_byte(from));
        ++k;
    } while (--counter != 0);
    // 17 to set up, then 6 a byte: k is 65,536 for a length of 0.
    return int(17 + 6 * k);
}

}  // namespace

int cpu_execute_prefixed(CpuRegs& r, uint8_t op) {
    int charge = cycle_table[0xF4] + cycle_table[op] + 3;
    uint8_t m;
    switch (op & 0x1F) {
    case 0x09: m = next(r); break;
    case 0x05: m = machine.memory.work_ram[next(r)]; break;
    case 0x15: m = machine.memory.work_ram[zp_x(r)]; break;
    case 0x0D: m = read_byte(ea_abs(r)); break;
    case 0x1D: m = read_byte(ea_abx(r)); break;
    case 0x19: m = read_byte(ea_aby(r)); break;
    case 0x01: m = read_byte(ea_izx(r)); break;
    case 0x11: m = read_byte(ea_izy(r)); break;
    case 0x12: m = read_byte(ea_izp(r)); break;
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

bool set_redirects(uint8_t op) {
    if (op >= 0x80) return false;
    switch (op & 0x1F) {
    case 0x09: case 0x05: case 0x15: case 0x0D: case 0x1D:
    case 0x19: case 0x01: case 0x11: case 0x12:
        return true;
    default:
        return false;
    }
}

int cpu_execute(CpuRegs& r) {
    uint8_t op = fetch_byte(r.pc++);
    int charge = cycle_table[op];

// The nine addressing modes of the accumulator group, as operand values.
#define M_IMM next(r)
#define M_ZP machine.memory.work_ram[next(r)]
#define M_ZPX machine.memory.work_ram[zp_x(r)]
#define M_ZPY machine.memory.work_ram[zp_y(r)]
#define M_ABS read_byte(ea_abs(r))
#define M_ABX read_byte(ea_abx(r))
#define M_ABY read_byte(ea_aby(r))
#define M_IZX read_byte(ea_izx(r))
#define M_IZY read_byte(ea_izy(r))
#define M_IZP read_byte(ea_izp(r))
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
#define RMW_MEM(address, fn) { uint16_t ea = address; write_byte(ea, fn(r, read_byte(ea))); } break;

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
    case 0x8D: write_byte(ea_abs(r), r.a); break;
    case 0x9D: write_byte(ea_abx(r), r.a); break;
    case 0x99: write_byte(ea_aby(r), r.a); break;
    case 0x81: write_byte(ea_izx(r), r.a); break;
    case 0x91: write_byte(ea_izy(r), r.a); break;
    case 0x92: write_byte(ea_izp(r), r.a); break;
    case 0x86: machine.memory.work_ram[next(r)] = r.x; break;
    case 0x96: machine.memory.work_ram[zp_y(r)] = r.x; break;
    case 0x8E: write_byte(ea_abs(r), r.x); break;
    case 0x84: machine.memory.work_ram[next(r)] = r.y; break;
    case 0x94: machine.memory.work_ram[zp_x(r)] = r.y; break;
    case 0x8C: write_byte(ea_abs(r), r.y); break;
    case 0x64: machine.memory.work_ram[next(r)] = 0; break;
    case 0x74: machine.memory.work_ram[zp_x(r)] = 0; break;
    case 0x9C: write_byte(ea_abs(r), 0); break;
    case 0x9E: write_byte(ea_abx(r), 0); break;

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
    case 0x58: release_i(r, r.p & flag_i, false); r.p &= uint8_t(~flag_i); break;
    case 0x78: r.p |= flag_i; break;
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
        release_i(r, r.p & flag_i, b & flag_i);
        restore_status_of(r, b);
    } break;

    // Jumps, calls, returns
    case 0x4C: r.pc = next_word(r); break;
    case 0x6C: r.pc = vector_at(next_word(r)); break;
    case 0x7C: r.pc = vector_at(uint16_t(next_word(r) + r.x)); break;
    case 0x20: {
        uint8_t lo = next(r);
        uint8_t hi = fetch_byte(r.pc);  // pc stays on the last byte of the JSR
        push_pc(r);
        r.pc = uint16_t(lo | hi << 8);
    } break;
    case 0x60: {
        uint8_t lo = pull_byte(r);
        uint8_t hi = pull_byte(r);
        r.pc = uint16_t((lo | hi << 8) + 1);
    } break;
    case 0x40: {
        uint8_t b = pull_byte(r);
        release_i(r, r.p & flag_i, b & flag_i);
        restore_status_of(r, b);
        uint8_t lo = pull_byte(r);
        uint8_t hi = pull_byte(r);
        r.pc = uint16_t(lo | hi << 8);
    } break;
    case 0x00:
        r.pc++;
        push_pc(r);
        push_byte(r, pack_status_of(r, true));
        r.p = uint8_t((r.p & ~flag_d) | flag_i);
        r.pc = vector_at(0xFFF6);
        break;
    case 0x44: {
        // pc is the address of the relative byte here; RTS adds the 1 back.
        push_pc(r);
        int8_t rel = int8_t(next(r));
        r.pc = uint16_t(r.pc + rel);
    } break;

    // Branches
    case 0x10: branch(r, !(r.flag_n & 0x80), charge); break;
    case 0x30: branch(r, r.flag_n & 0x80, charge); break;
    case 0x50: branch(r, !(r.flag_v & 0x40), charge); break;
    case 0x70: branch(r, r.flag_v & 0x40, charge); break;
    case 0x90: branch(r, !(r.p & flag_c), charge); break;
    case 0xB0: branch(r, r.p & flag_c, charge); break;
    case 0xD0: branch(r, r.flag_z != 0, charge); break;
    case 0xF0: branch(r, r.flag_z == 0, charge); break;
    case 0x80: { int8_t rel = int8_t(next(r)); r.pc = uint16_t(r.pc + rel); } break;

    // Zero-page bits: RMBn, SMBn, BBRn, BBSn with n = bits 4-6 of the opcode.
    case 0x07: case 0x17: case 0x27: case 0x37: case 0x47: case 0x57: case 0x67: case 0x77:
        machine.memory.work_ram[next(r)] &= uint8_t(~(1u << (op >> 4)));
        break;
    case 0x87: case 0x97: case 0xA7: case 0xB7: case 0xC7: case 0xD7: case 0xE7: case 0xF7:
        machine.memory.work_ram[next(r)] |= uint8_t(1u << ((op >> 4) & 7));
        break;
    case 0x0F: case 0x1F: case 0x2F: case 0x3F: case 0x4F: case 0x5F: case 0x6F: case 0x7F: {
        uint8_t m = machine.memory.work_ram[next(r)];
        branch(r, !(m & (1u << (op >> 4))), charge);
    } break;
    case 0x8F: case 0x9F: case 0xAF: case 0xBF: case 0xCF: case 0xDF: case 0xEF: case 0xFF: {
        uint8_t m = machine.memory.work_ram[next(r)];
        branch(r, m & (1u << ((op >> 4) & 7)), charge);
    } break;

    // HuC6280 instructions
    case 0xF4: {
        uint8_t op2 = fetch_byte(r.pc++);
        if (set_redirects(op2)) {
            charge = cpu_execute_prefixed(r, op2);
        } else {
            // Not an accumulator operation: it runs next, unprefixed.
            r.pc--;
            charge = cycle_table[0xF4] + 3;
        }
    } break;
    case 0x73: charge = block_transfer(r, Transfer::tii); break;
    case 0xC3: charge = block_transfer(r, Transfer::tdd); break;
    case 0xD3: charge = block_transfer(r, Transfer::tin); break;
    case 0xE3: charge = block_transfer(r, Transfer::tia); break;
    case 0xF3: charge = block_transfer(r, Transfer::tai); break;
    case 0x53: {
        uint8_t m = next(r);
        for (int i = 0; i < 8; ++i) {
            if (m & (1u << i)) {
                r.mpr[i] = r.a;
                map_page(uint8_t(i), r.a);
            }
        }
    } break;
    case 0x43: {
        uint8_t m = next(r);
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            if (m & (1u << i)) {
                v = r.mpr[i];
                break;
            }
        }
        r.a = v;
    } break;
    case 0x03: io_write(0x0000, next(r)); break;
    case 0x13: io_write(0x0002, next(r)); break;
    case 0x23: io_write(0x0003, next(r)); break;
    case 0x02: { uint8_t t = r.x; r.x = r.y; r.y = t; } break;
    case 0x22: { uint8_t t = r.a; r.a = r.x; r.x = t; } break;
    case 0x42: { uint8_t t = r.a; r.a = r.y; r.y = t; } break;
    case 0x62: r.a = 0; break;
    case 0x82: r.x = 0; break;
    case 0xC2: r.y = 0; break;

    // NOP, CSL, CSH and the undefined opcodes do nothing; the table charges them.
    default: break;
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
    return charge;
}
