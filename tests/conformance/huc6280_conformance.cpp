// Runs single-instruction HuC6280 vectors (one file per opcode, NN.json.bin)
// through cpu_execute and compares registers, status, PC, MPRs, memory and
// the cycle count.
//
// The vectors come from a model of the chip that differs from ours in a few
// documented ways. Each difference is a named rule that applies only to the
// cases with its property. A rule first checks that our result is the one
// our documented behaviour predicts, computed here on its own; a case it
// applies to fails if ours is not. Only then may the rule explain the
// vector: a rerun that models the vector's side of the difference must
// reproduce the vector exactly. Anything else is unexplained and fails the run.
//
// Usage: huc6280_conformance [directory]
// Default: $MAROVANE_SHARED/conformance/huc6280, else the shared folder
// beside the repository; exits 77 (skipped) when that default is absent. A
// directory named on the command line must hold the vectors. Every opcode
// but the five block transfers must have its file, and every file must
// parse exactly: a case count above 0 that matches its length, and no
// trailing bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "io/io_page.h"
#include "machine/cartridge.h"

// The vectors have no I/O page; the only device traffic our core makes here
// is ST0-ST2, which this bus, installed in the machine, records.
namespace {
struct IoCall {
    uint16_t address;
    uint8_t value;
    bool write;
};

struct LoggingBus final : IoBus {
    IoCall log[8];
    int count = 0;
    uint8_t read(uint16_t address) override {
        if (count < 8) log[count] = {address, 0, false};
        ++count;
        return 0xFF;
    }
    void write(uint16_t address, uint8_t value) override {
        if (count < 8) log[count] = {address, value, true};
        ++count;
    }
};

LoggingBus& bus_of(Machine& machine) { return static_cast<LoggingBus&>(*machine.io_bus); }
}  // namespace

namespace {

constexpr uint32_t flat_size = 256 * 8192;

// Processor and memory at one moment. memory lists pairs of physical address and value, below
// flat_size; bytes it does not name hold the pattern.
struct State {
    uint8_t a, x, y, s, p;
    uint16_t pc;
    uint8_t mpr[8];
    std::vector<std::pair<uint32_t, uint8_t>> memory;
};

struct Case {
    std::string name;
    uint8_t opcode;
    State initial, final;
    uint32_t cycles;   // the vector's count for the instruction
};

// ---- Loading -------------------------------------------------------------

struct Reader {
    const std::vector<uint8_t>& data;
    size_t at;
    // Once false it stays false, and reads past the end give 0 without moving on. Callers can
    // therefore read several fields in a row and test it once.
    bool ok = true;
    uint32_t u32() {
        if (at + 4 > data.size()) { ok = false; return 0; }
        // Low byte first. The top byte is widened before its shift so that a value of 0x80 or more
        // does not reach the sign bit of an int.
        uint32_t v = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24;
        at += 4;
        return v;
    }
    uint8_t u8() {
        if (at + 1 > data.size()) { ok = false; return 0; }
        return data[at++];
    }
};

// Every size field must agree with what it covers.
bool read_state(Reader& in, State& st, std::string& error) {
    // Taken before the size is read, because the size counts its own four bytes: a state with n
    // memory entries takes 23 + 5 * n bytes, so 33 for n = 2.
    size_t start = in.at;
    int32_t size = int32_t(in.u32());
    st.a = in.u8(); st.x = in.u8(); st.y = in.u8(); st.s = in.u8(); st.p = in.u8();
    st.pc = uint16_t(in.u8() | in.u8() << 8);
    for (auto& m : st.mpr) m = in.u8();
    int32_t n = int32_t(in.u32());
    // Refuses a senseless count before the loop; the size itself can be compared only after the
    // contents have been read.
    if (!in.ok || n < 0 || n > 1 << 20) { error = "bad memory count in a state"; return false; }
    for (int32_t i = 0; i < n; ++i) {
        uint32_t address = in.u32();
        uint8_t value = in.u8();
        if (address >= flat_size) { error = "address beyond 2 MB in a state"; return false; }
        st.memory.emplace_back(address, value);
    }
    if (!in.ok) { error = "truncated state"; return false; }
    if (size < 0 || in.at - start != size_t(size)) { error = "state size does not match its contents"; return false; }
    return true;
}

// Reads the whole file, then takes the cases in order: size, 50-byte name, opcode, initial and
// final state, cycle count and a list of bus cycles. On failure error says why, and cases may
// already hold the ones parsed before the bad one.
bool load_file(const std::string& path, std::vector<Case>& cases, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) { error = "cannot open"; return false; }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + got);
    std::fclose(f);
    Reader in{data, 0};
    uint32_t count = in.u32();
    if (!in.ok) { error = "shorter than its case count"; return false; }
    if (count == 0) { error = "case count is 0"; return false; }
    for (uint32_t i = 0; i < count; ++i) {
        size_t start = in.at;
        int32_t size = int32_t(in.u32());
        // The size covers the whole case including this field. Bounding it by the file here is
        // what lets the check after the bus list vouch for the skip there.
        if (!in.ok || size <= 0 || start + size_t(size) > data.size()) {
            error = "case count " + std::to_string(count) + " does not match the length: case " +
                    std::to_string(i) + " is cut short";
            return false;
        }
        Case c;
        // One byte more than the field, so that a name of 50 characters still ends in a zero; the
        // padding spaces are removed below.
        char name[51] = {};
        for (int k = 0; k < 50; ++k) name[k] = char(in.u8());
        c.name = name;
        while (!c.name.empty() && c.name.back() == ' ') c.name.pop_back();
        c.opcode = uint8_t(in.u32());
        if (!read_state(in, c.initial, error) || !read_state(in, c.final, error)) {
            error += " (case " + std::to_string(i) + ")";
            return false;
        }
        c.cycles = in.u32();
        uint32_t bus = in.u32();
        if (!in.ok || bus > (1u << 20)) { error = "bad bus cycle count (case " + std::to_string(i) + ")"; return false; }
        // Bus cycles are four bytes each and are not compared, so they are passed over unread. The
        // position may now be anywhere, but the next check accepts it only at the end of the case,
        // known to lie inside the file.
        in.at += size_t(bus) * 4;
        if (in.at != start + size_t(size)) {
            error = "case size does not match its contents (case " + std::to_string(i) + ")";
            return false;
        }
        cases.push_back(std::move(c));
    }
    if (in.at != data.size()) {
        error = std::to_string(data.size() - in.at) + " trailing bytes after " + std::to_string(count) + " cases";
        return false;
    }
    return true;
}

// ---- The flat machine ----------------------------------------------------

// Every bank is plain memory at its own 8 KB block of a 2 MB space, except
// the bank MPR1 holds, whose block is work_ram so that zero page, stack and
// absolute accesses to that bank meet as they do on the chip. Untouched bytes
// hold a fixed pattern, so that stray writes show.
uint8_t flat[flat_size];
// The resting contents of the 2 MB space, filled once in main. It is both the reference for
// finding changed bytes and the value of a byte that a case does not list.
uint8_t pattern[flat_size];
// The bank in MPR1 when the case starts. set_up sets it, and host_byte and block_of depend on it;
// it stays the same when the instruction itself loads another bank into MPR1.
uint8_t zp_bank;

uint8_t& host_byte(Machine& machine, uint32_t physical) {
    uint8_t bank = uint8_t(physical >> 13);
    if (bank == zp_bank) return machine.memory.work_ram[physical & 0x1FFF];
    return flat[physical];
}

uint8_t* block_of(Machine& machine, uint8_t bank) { return bank == zp_bank ? machine.memory.work_ram : flat + bank * 8192u; }

// What a rerun changes: either to model the vectors' side of a difference,
// or to compute a prediction of our own behaviour another way.
struct Variant {
    int swap_prefix = 0;          // run the opcode on work_ram[X] by swapping it into A:
                                  // 1 as the vector's T flag does, 2 after a SET at pc
    bool clear_t = false;         // the initial P without bit 5
    // Shows whether a result depends on that byte: the complement differs in all eight bits.
    bool poison_zp0 = false;      // zero-page offset 0x00 changed for the run, then put back
    bool pointer_wraps = false;   // a pointer at 0xFF takes its high byte from offset 0x00
    bool tma_or = false;          // TMA ORs the selected MPRs
    // Copies A from the vector's final state, so A itself proves nothing in such a rerun; the
    // other fields still have to match.
    bool tma_vector_a = false;    // TMA #0 loads what the vector's hidden bus held
    bool drop_st_write = false;   // ST0-ST2 reach no memory in the vectors
    bool set_alone = false;       // SET is an instruction of its own
    bool tsb_z_from_and = false;  // TSB/TRB set Z from M AND A
    bool sbc_vector = false;      // the vector's decimal SBC
    // -1 keeps the measured charge. charge_add is applied after it, so a replacement and an
    // addition can go together.
    int charge_is = -1;           // the vector's count for the instruction, when it differs
    int charge_add = 0;
};

// What one run left behind, copied out of the machine, so that a later rerun does not disturb it.
struct Outcome {
    uint8_t a, x, y, s, p;
    uint16_t pc;
    uint8_t mpr[8];
    int charge;
    // Physical addresses, sorted and without duplicates, so that two lists can be compared with a
    // plain ==.
    std::vector<std::pair<uint32_t, uint8_t>> changed;  // bytes that differ from the initial image
    std::vector<IoCall> io;
};

// Compares a complete outcome, cycles and I/O calls included; the rules use it to show that a
// changed condition makes no difference.
bool same(const Outcome& a, const Outcome& b) {
    auto io_eq = [](const std::vector<IoCall>& x, const std::vector<IoCall>& y) {
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].address != y[i].address || x[i].value != y[i].value || x[i].write != y[i].write) return false;
        return true;
    };
    return a.a == b.a && a.x == b.x && a.y == b.y && a.s == b.s && a.p == b.p && a.pc == b.pc &&
           std::memcmp(a.mpr, b.mpr, 8) == 0 && a.charge == b.charge && a.changed == b.changed && io_eq(a.io, b.io);
}

void set_up(Machine& machine, const Case& c, uint8_t p) {
    zp_bank = c.initial.mpr[1];
    for (int b = 0; b < 256; ++b) machine.map.bank_table[b] = block_of(machine, uint8_t(b));
    std::memset(machine.map.bank_read_only, 0, sizeof machine.map.bank_read_only);
    std::memcpy(machine.memory.work_ram, pattern + zp_bank * 8192u, 8192);
    for (auto& [address, value] : c.initial.memory) host_byte(machine, address) = value;

    CpuRegs& r = machine.cpu.cpu_regs;
    r = CpuRegs{};
    r.a = c.initial.a; r.x = c.initial.x; r.y = c.initial.y; r.s = c.initial.s;
    r.pc = c.initial.pc;
    restore_status_of(r, p);
    r.cycles_per_line = 453;
    r.cycle_budget = 453;
    for (int i = 0; i < 8; ++i) {
        r.mpr[i] = c.initial.mpr[i];
        map_page(machine, uint8_t(i), c.initial.mpr[i]);
    }
    bus_of(machine).count = 0;
}

// The byte a physical address holds before the instruction.
uint8_t initial_byte(const Case& c, uint32_t physical) {
    for (auto& [address, value] : c.initial.memory)
        if (address == physical) return value;
    return pattern[physical];
}

// Collects what the instruction changed and puts the image back to the pattern.
void collect_and_clean(Machine& machine, const Case& c, Outcome& out) {
    for (auto& [address, value] : c.initial.memory) {
        uint8_t& byte = host_byte(machine, address);
        if (byte != value) out.changed.emplace_back(address, byte);
        byte = pattern[address];
    }
    std::vector<uint8_t> banks = {zp_bank};
    for (int i = 0; i < 8; ++i) {
        banks.push_back(c.initial.mpr[i]);
        banks.push_back(machine.cpu.cpu_regs.mpr[i]);
    }
    std::sort(banks.begin(), banks.end());
    banks.erase(std::unique(banks.begin(), banks.end()), banks.end());
    for (uint8_t bank : banks) {
        uint8_t* block = block_of(machine, bank);
        const uint8_t* ref = pattern + bank * 8192u;
        if (std::memcmp(block, ref, 8192) == 0) continue;
        for (uint32_t off = 0; off < 8192; ++off)
            if (block[off] != ref[off]) out.changed.emplace_back(bank * 8192u + off, block[off]);
        std::memcpy(block, ref, 8192);
    }
    std::sort(out.changed.begin(), out.changed.end());
    out.changed.erase(std::unique(out.changed.begin(), out.changed.end()), out.changed.end());
}

// Byte k of the instruction, with 0 for the opcode. The address wraps at 16 bits and the top three
// bits choose the MPR, so with pc 0xFFFF byte 1 comes from address 0x0000 through mpr[0].
uint8_t operand_byte(const Case& c, int k) {
    uint16_t logical = uint16_t(c.initial.pc + k);
    return initial_byte(c, uint32_t(c.initial.mpr[logical >> 13]) << 13 | (logical & 0x1FFF));
}

// The offset is not cut to 8 bits: 0x100 gives the first byte of the stack page, which a pointer
// at 0xFF needs.
uint8_t initial_zp(const Case& c, unsigned offset) {
    return initial_byte(c, uint32_t(c.initial.mpr[1]) << 13 | offset);
}

uint8_t initial_logical(const Case& c, uint16_t logical) {
    return initial_byte(c, uint32_t(c.initial.mpr[logical >> 13]) << 13 | (logical & 0x1FFF));
}

// The operand M of an ORA/AND/EOR/ADC/SBC/CMP-row opcode at the case's pc,
// decoded here from the initial state by our addressing rules (a pointer at
// 0xFF takes its high byte from the first byte of the stack page).
// With `wraps`, as the vectors read it: from offset 0x00.
uint8_t accumulator_operand(const Case& c, int at = 0, bool wraps = false) {
    const uint8_t op = operand_byte(c, at);
    const uint8_t b = operand_byte(c, at + 1);
    const uint8_t x = c.initial.x, y = c.initial.y;
    auto pointer = [&](unsigned o) {
        // For o = 0xFF the high byte comes from 0x100 by our rule, and from 0x00 when wraps is
        // set.
        return uint16_t(initial_zp(c, o) | initial_zp(c, wraps ? (o + 1) & 0xFF : o + 1) << 8);
    };
    auto absolute = [&] { return uint16_t(b | operand_byte(c, at + 2) << 8); };
    // The low five bits give the addressing mode in each row: 0x6D and 0xED both give 0x0D,
    // absolute.
    switch (op & 0x1F) {
    case 0x09: return b;
    case 0x05: return initial_zp(c, b);
    // The sum stays in the zero page: 0xF0 + 0x20 reads offset 0x10.
    case 0x15: return initial_zp(c, uint8_t(b + x));
    case 0x0D: return initial_logical(c, absolute());
    case 0x1D: return initial_logical(c, uint16_t(absolute() + x));
    case 0x19: return initial_logical(c, uint16_t(absolute() + y));
    case 0x01: return initial_logical(c, pointer(uint8_t(b + x)));
    case 0x11: return initial_logical(c, uint16_t(pointer(b) + y));
    default: return initial_logical(c, pointer(b));   // 0x12, (zp)
    }
}

Outcome run(Machine& machine, const Case& c, const Variant& v) {
    set_up(machine, c, v.clear_t ? uint8_t(c.initial.p & ~0x20) : c.initial.p);
    CpuRegs& r = machine.cpu.cpu_regs;
    uint8_t saved_stack_byte = machine.memory.work_ram[0x100];
    uint8_t saved_zp0 = machine.memory.work_ram[0x00];
    if (v.pointer_wraps) machine.memory.work_ram[0x100] = machine.memory.work_ram[0x00];
    if (v.poison_zp0) machine.memory.work_ram[0x00] = uint8_t(~saved_zp0);
    Outcome out{};
    if (v.set_alone) {
        r.pc = uint16_t(r.pc + 1);
        out.charge = 2;
    } else if (v.swap_prefix) {
        if (v.swap_prefix == 2) r.pc = uint16_t(r.pc + 1);
        const uint8_t a = r.a;
        const uint8_t x = r.x;
        r.a = machine.memory.work_ram[x];
        out.charge = cpu_execute(machine) + (v.swap_prefix == 2 ? 5 : 3);
        machine.memory.work_ram[x] = r.a;
        r.a = a;
    } else {
        out.charge = cpu_execute(machine);
    }
    if (v.pointer_wraps) machine.memory.work_ram[0x100] = saved_stack_byte;
    if (v.poison_zp0) machine.memory.work_ram[0x00] = saved_zp0;
    if (v.tma_or) {
        uint8_t m = operand_byte(c, 1);
        uint8_t value = 0;
        for (int i = 0; i < 8; ++i)
            if (m & (1u << i)) value |= r.mpr[i];
        r.a = value;
    }
    if (v.tma_vector_a) r.a = c.final.a;
    if (v.tsb_z_from_and) {
        const uint8_t m = (c.opcode & 0x0F) == 0x04 ? initial_zp(c, operand_byte(c, 1))
                                                    : initial_logical(c, uint16_t(operand_byte(c, 1) | operand_byte(c, 2) << 8));
        r.flag_z = uint8_t(m & c.initial.a);
    }
    if (v.sbc_vector) {
        // The vectors' decimal SBC: a digit that borrows is corrected by 6
        // and borrows from the next, and so does the high digit.
        const uint8_t a = c.initial.a, m = accumulator_operand(c, 0, v.pointer_wraps);
        int lo = (a & 0x0F) - (m & 0x0F) - (1 - (c.initial.p & 1));
        int hi = (a >> 4) - (m >> 4);
        if (lo < 0) lo -= 6, hi -= 1;
        const bool borrow = hi < 0;
        if (borrow) hi -= 6;
        r.a = uint8_t((hi << 4) | (lo & 0x0F));
        r.flag_n = r.flag_z = r.a;
        r.p = uint8_t((r.p & ~0x01) | (borrow ? 0 : 1));
    }
    if (v.charge_is >= 0) out.charge = v.charge_is;
    out.charge += v.charge_add;
    out.a = r.a; out.x = r.x; out.y = r.y; out.s = r.s; out.pc = r.pc;
    out.p = pack_status_of(r, false);
    std::memcpy(out.mpr, r.mpr, 8);
    const LoggingBus& bus = bus_of(machine);
    for (int i = 0; i < std::min(bus.count, 8); ++i) {
        if (v.drop_st_write && bus.log[i].write) continue;
        out.io.push_back(bus.log[i]);
    }
    if (bus.count > 8) out.io.push_back({0xFFFF, 0, false});
    collect_and_clean(machine, c, out);
    return out;
}

// Bytes the vector says changed, in the same form as Outcome::changed.
std::vector<std::pair<uint32_t, uint8_t>> expected_changes(const Case& c) {
    std::vector<std::pair<uint32_t, uint8_t>> out;
    // A final byte that equals its initial value is no change, and one the initial state does not
    // list is measured against the pattern.
    for (auto& [address, value] : c.final.memory)
        if (value != initial_byte(c, address)) out.emplace_back(address, value);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

enum Field { f_a = 1, f_x = 2, f_y = 4, f_s = 8, f_p = 16, f_pc = 32, f_mpr = 64, f_mem = 128, f_io = 256, f_cycles = 512 };

// Returns the Field bits that differ from the vector; 0 means an exact match, cycles included.
int mismatches(const Case& c, const Outcome& o) {
    int m = 0;
    if (o.a != c.final.a) m |= f_a;
    if (o.x != c.final.x) m |= f_x;
    if (o.y != c.final.y) m |= f_y;
    if (o.s != c.final.s) m |= f_s;
    // Bits 4 and 5 of the vector's P are left out of the comparison.
    if (o.p != (c.final.p & 0xCF)) m |= f_p;
    if (o.pc != c.final.pc) m |= f_pc;
    if (std::memcmp(o.mpr, c.final.mpr, 8) != 0) m |= f_mpr;
    if (o.changed != expected_changes(c)) m |= f_mem;
    // The vectors know no I/O, so any logged call is a difference. ST0-ST2 therefore match only
    // through the st-ports rule.
    if (!o.io.empty()) m |= f_io;
    if (uint32_t(o.charge) != c.cycles) m |= f_cycles;
    return m;
}

// ---- Our cycle charges, recomputed from the documented adjustments --------

bool branch_taken(const Case& c) {
    uint8_t p = c.initial.p, op = c.opcode;
    // The unconditional branch 0x80 is not among these and gives false, so its whole cost has to
    // come from cycle_table.
    switch (op) {
    case 0x10: return !(p & 0x80);
    case 0x30: return p & 0x80;
    case 0x50: return !(p & 0x40);
    case 0x70: return p & 0x40;
    case 0x90: return !(p & 0x01);
    case 0xB0: return p & 0x01;
    case 0xD0: return !(p & 0x02);
    case 0xF0: return p & 0x02;
    default: break;
    }
    // BBR and BBS: bits 4-6 number the tested bit and bit 7 tells the two apart. 0x2F branches
    // when bit 2 is clear, 0xAF when it is set.
    if ((op & 0x0F) == 0x0F) {
        uint8_t m = initial_zp(c, operand_byte(c, 1));
        bool set = m & (1u << ((op >> 4) & 7));
        return op < 0x80 ? !set : set;
    }
    return false;
}

bool is_transfer(uint8_t op) { return op == 0x73 || op == 0xC3 || op == 0xD3 || op == 0xE3 || op == 0xF3; }

// Works the charge out from the table and the initial state without running the core, so main can
// compare the two for each case, whatever the vector says.
int expected_charge(const Case& c) {
    uint8_t op = c.opcode;
    bool decimal = c.initial.p & 0x08;
    if (op == 0xF4) {
        uint8_t op2 = operand_byte(c, 1);
        // SET before an instruction it does not redirect is charged by itself; otherwise the pair
        // is one instruction and both table entries count.
        if (!set_redirects(op2)) return cycle_table[0xF4] + 3;
        // The top three bits are 3 for opcodes 0x60-0x7F, which among the redirected ones means
        // ADC.
        bool adc = (op2 >> 5) == 3;
        return cycle_table[0xF4] + cycle_table[op2] + 3 + (adc && decimal ? 1 : 0);
    }
    if (is_transfer(op)) {
        const uint32_t len = operand_byte(c, 5) | operand_byte(c, 6) << 8;
        // A length of 0 stands for 65536 bytes, so it costs 17 + 6 * 65536 = 393233 cycles.
        return int(17 + 6 * (len ? len : 65536));
    }
    int charge = cycle_table[op];
    if (branch_taken(c)) charge += 2;
    // SBC opcodes lie 0x80 above those of ADC: 0xE9 - 0x80 = 0x69. Without the limit at 0xE0, CMP
    // would count too, as 0xC9 - 0x80 = 0x49 is an EOR.
    bool adc_sbc = set_redirects(op) ? (op >> 5) == 3 : (op >= 0xE0 && set_redirects(uint8_t(op - 0x80)));
    if (adc_sbc && decimal) charge += 1;
    return charge;
}

// ---- Rules ---------------------------------------------------------------

// A check answers "" when our outcome is what our documented behaviour
// predicts for the case, else what differs.
struct Rule {
    const char* name;
    const char* behaviour;
    bool (*applies)(const Case&);
    std::string (*check)(Machine&, const Case&, const Outcome&);
    void (*model)(const Case&, Variant&);
    long count = 0;       // cases the rule explained
    long checked = 0;     // cases whose outcome it checked
    long wrong = 0;       // of those, ours not as documented
};

// Two lower-case digits with a leading zero. main builds the file names with it, so 4 must give
// "04".
std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02x", v);
    return b;
}

std::string expect_byte(const char* what, unsigned ours, unsigned predicted) {
    if (ours == predicted) return "";
    return std::string(what) + " " + hex2(ours) + ", documented " + hex2(predicted);
}

// (zp,X), (zp),Y and (zp): the low five bits are 01, 11 and 12 in every row.
bool uses_zp_pointer(uint8_t op) {
    uint8_t low = op & 0x1F;
    return low == 0x01 || low == 0x11 || low == 0x12;
}

uint8_t pointer_offset(const Case& c) {
    uint8_t b = operand_byte(c, 1);
    // Indexing by X wraps inside the zero page: 0xF0 with X = 0x0F gives 0xFF. For (zp),Y the
    // index is added to the pointer's target instead and plays no part here.
    return (c.opcode & 0x1F) == 0x01 ? uint8_t(b + c.initial.x) : b;
}

bool is_decimal_sbc(const Case& c) {
    return (c.initial.p & 0x08) && c.opcode >= 0xE0 && set_redirects(uint8_t(c.opcode - 0x80));
}

bool digits_ok(uint8_t v) { return (v & 0x0F) <= 9 && (v >> 4) <= 9; }

std::string expect_charge(const Outcome& o, int predicted) {
    if (o.charge == predicted) return "";
    return "charge " + std::to_string(o.charge) + ", documented " + std::to_string(predicted);
}

Rule rules[] = {
    {"t-flag-ignored",
     "our SET is a prefix and P has no T flag: ORA/AND/EOR/ADC with bit 5 of the initial P run on A "
     "(checked: our result is unchanged with bit 5 cleared); the vector runs them on the zero-page "
     "byte at X, 3 cycles more",
     [](const Case& c) { return (c.initial.p & 0x20) && set_redirects(c.opcode); },
     [](Machine& machine, const Case& c, const Outcome& o) {
         Variant v;
         v.clear_t = true;
         return same(o, run(machine, c, v)) ? std::string() : std::string("result depends on bit 5 of P");
     },
     [](const Case&, Variant& v) { v.swap_prefix = 1; }},
    {"set-takes-next",
     "SET followed by ORA/AND/EOR/ADC runs both as one instruction on the zero-page byte at X, "
     "charging the pair (checked: equal to the plain instruction with that byte swapped into A, "
     "+5 cycles); the vector runs SET alone, 2 cycles, only PC moving on",
     [](const Case& c) { return c.opcode == 0xF4 && set_redirects(operand_byte(c, 1)); },
     [](Machine& machine, const Case& c, const Outcome& o) {
         Variant v;
         v.swap_prefix = 2;
         return same(o, run(machine, c, v)) ? std::string() : std::string("the pair differs from its swapped run");
     },
     [](const Case&, Variant& v) { v.set_alone = true; }},
    {"set-alone-cycles",
     "SET before any other instruction charges 5 (2 + 3) and leaves it to run next; the vector "
     "charges 2",
     [](const Case& c) { return c.opcode == 0xF4 && !set_redirects(operand_byte(c, 1)); },
     [](Machine&, const Case& c, const Outcome& o) {
         std::string e = expect_charge(o, 5);
         if (e.empty() && o.pc != uint16_t(c.initial.pc + 1)) e = "pc does not stop at the next opcode";
         return e;
     },
     [](const Case&, Variant& v) { v.charge_is = 2; }},
    {"zp-pointer-at-ff",
     "a zero-page pointer at offset 0xFF takes its high byte from the first byte of the stack page "
     "(checked: offset 0x00 plays no part); the vector takes it from offset 0x00",
     [](const Case& c) { return uses_zp_pointer(c.opcode) && pointer_offset(c) == 0xFF; },
     [](Machine& machine, const Case& c, const Outcome& o) {
         // Unless the operand byte or the pointer's target is offset 0x00
         // itself, changing that byte must change nothing.
         uint16_t target = uint16_t(initial_zp(c, 0xFF) | initial_zp(c, 0x100) << 8);
         if ((c.opcode & 0x1F) == 0x11) target = uint16_t(target + c.initial.y);
         auto at_zp0 = [&](uint16_t a) { return c.initial.mpr[a >> 13] == c.initial.mpr[1] && (a & 0x1FFF) == 0; };
         if (at_zp0(target) || at_zp0(uint16_t(c.initial.pc + 1))) return std::string();
         Variant v;
         v.poison_zp0 = true;
         return same(o, run(machine, c, v)) ? std::string() : std::string("result depends on zero-page offset 0x00");
     },
     [](const Case&, Variant& v) { v.pointer_wraps = true; }},
    {"tma-several-bits",
     "TMA with several bits loads the MPR of the lowest bit (checked); the vector ORs the selected MPRs",
     [](const Case& c) {
         uint8_t m = operand_byte(c, 1);
         return c.opcode == 0x43 && m != 0 && (m & (m - 1)) != 0;
     },
     [](Machine&, const Case& c, const Outcome& o) {
         const uint8_t m = operand_byte(c, 1);
         int lowest = 0;
         while (!(m & (1 << lowest))) ++lowest;
         return expect_byte("A", o.a, c.initial.mpr[lowest]);
     },
     [](const Case&, Variant& v) { v.tma_or = true; }},
    {"tma-no-bits",
     "TMA #0 loads 0 (checked); the vector loads a value its model keeps from earlier, which the case "
     "does not record, so only A may differ",
     [](const Case& c) { return c.opcode == 0x43 && operand_byte(c, 1) == 0; },
     [](Machine&, const Case&, const Outcome& o) { return expect_byte("A", o.a, 0); },
     [](const Case&, Variant& v) { v.tma_vector_a = true; }},
    {"tsb-trb-zero",
     "TSB and TRB set Z from the byte they store, M OR A and M AND NOT A (checked); the vector sets "
     "it from M AND A. N and V from M agree",
     [](const Case& c) { return c.opcode == 0x04 || c.opcode == 0x0C || c.opcode == 0x14 || c.opcode == 0x1C; },
     [](Machine&, const Case& c, const Outcome& o) {
         const bool zp = (c.opcode & 0x0F) == 0x04;
         const uint8_t m = zp ? initial_zp(c, operand_byte(c, 1))
                              : initial_logical(c, uint16_t(operand_byte(c, 1) | operand_byte(c, 2) << 8));
         const uint8_t r = c.opcode < 0x10 ? uint8_t(m | c.initial.a) : uint8_t(m & ~c.initial.a);
         const uint8_t want = uint8_t((m & 0xC0) | (r == 0 ? 0x02 : 0));
         return expect_byte("N, V and Z", o.p & 0xC2, want);
     },
     [](const Case&, Variant& v) { v.tsb_z_from_and = true; }},
    {"sbc-decimal-non-digit",
     "decimal SBC with a nibble above 9 in A or M: our six-step correction (checked: A and C as the "
     "steps give them, N and Z from A, V unchanged); the vector corrects by 6 each digit that "
     "borrows, the high digit last",
     [](const Case& c) {
         if (!is_decimal_sbc(c)) return false;
         return !digits_ok(c.initial.a) || !digits_ok(accumulator_operand(c));
     },
     [](Machine&, const Case& c, const Outcome& o) {
         // The six steps: each digit is corrected when bit 4 of its
         // two's-complement difference is set.
         const uint8_t a = c.initial.a, m = accumulator_operand(c);
         int lo = (a & 0x0F) - (1 - (c.initial.p & 1)) - (m & 0x0F);
         if (lo & 0x10) lo -= 6;
         const int carry_out = (lo & 0x10) ? 1 : 0;
         int hi = (a >> 4) - (m >> 4) - carry_out;
         if (hi & 0x10) hi -= 6;
         hi &= 0xFF;
         const uint8_t result = uint8_t(((hi << 4) & 0xFF) | (lo & 0x0F));
         const uint8_t flags = uint8_t((result & 0x80) | (c.initial.p & 0x40) | (result == 0 ? 2 : 0) |
                                       ((hi & 0x10) ? 0 : 1));
         std::string e = expect_byte("A", o.a, result);
         if (e.empty()) e = expect_byte("N, V, Z, C", o.p & 0xC3, flags);
         return e;
     },
     [](const Case&, Variant& v) { v.sbc_vector = true; }},
    {"st-ports",
     "ST0/ST1/ST2 write the display controller through io_write at 0x0000/0x0002/0x0003 with the "
     "operand (checked), not memory",
     [](const Case& c) { return c.opcode == 0x03 || c.opcode == 0x13 || c.opcode == 0x23; },
     [](Machine&, const Case& c, const Outcome& o) {
         static const uint16_t port[3] = {0x0000, 0x0002, 0x0003};
         const bool ok = o.io.size() == 1 && o.io[0].write && o.io[0].address == port[c.opcode >> 4] &&
                         o.io[0].value == operand_byte(c, 1);
         return ok ? std::string() : std::string("not one display-controller write of the operand");
     },
     [](const Case&, Variant& v) { v.drop_st_write = true; }},
    {"st-cycles",
     "ST0/ST1/ST2 charge 5: 4 and the cycle the display controller holds the processor on every "
     "access (checked); the vector charges 4",
     [](const Case& c) { return c.opcode == 0x03 || c.opcode == 0x13 || c.opcode == 0x23; },
     [](Machine&, const Case&, const Outcome& o) { return expect_charge(o, 5); },
     [](const Case&, Variant& v) { v.charge_is = 4; }},
};
constexpr int rule_count = int(sizeof rules / sizeof rules[0]);

// Prints both sides of an unexplained case. m holds the Field bits, so "fields 210" means cycles
// and P differ.
void describe(const Case& c, const Outcome& o, int m) {
    std::printf("    %s: initial A=%02x X=%02x Y=%02x S=%02x P=%02x PC=%04x\n", c.name.c_str(), c.initial.a,
                c.initial.x, c.initial.y, c.initial.s, c.initial.p, c.initial.pc);
    std::printf("      ours   A=%02x X=%02x Y=%02x S=%02x P=%02x PC=%04x cycles %d MPR", o.a, o.x, o.y, o.s, o.p,
                o.pc, o.charge);
    for (auto v : o.mpr) std::printf(" %02x", v);
    std::printf("  mem");
    for (auto& [a, v] : o.changed) std::printf(" %06x:%02x", a, v);
    for (auto& call : o.io) std::printf(" io-%s %04x:%02x", call.write ? "w" : "r", call.address, call.value);
    std::printf("\n      vector A=%02x X=%02x Y=%02x S=%02x P=%02x PC=%04x cycles %u MPR", c.final.a, c.final.x,
                c.final.y, c.final.s, c.final.p & 0xCF, c.final.pc, c.cycles);
    for (auto v : c.final.mpr) std::printf(" %02x", v);
    std::printf("  mem");
    for (auto& [a, v] : expected_changes(c)) std::printf(" %06x:%02x", a, v);
    std::printf("   (fields %03x)\n", m);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    bool explicit_dir = false;
    if (argc > 1) {
        dir = argv[1];
        explicit_dir = true;
    } else if (const char* shared = std::getenv("MAROVANE_SHARED"); shared && *shared) {
        dir = std::string(shared) + "/conformance/huc6280";
    } else {
        dir = std::string(MAROVANE_SHARED_DIR) + "/conformance/huc6280";
    }
    // A machine for the processor alone: the bus takes the device traffic.
    const std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    LoggingBus bus;
    machine.io_bus = &bus;
    for (uint32_t i = 0; i < flat_size; ++i) pattern[i] = uint8_t((i * 2654435761u) >> 24);
    std::memcpy(flat, pattern, flat_size);

    std::vector<int> present, missing;
    for (int op = 0; op < 256; ++op) {
        const std::string path = dir + "/" + hex2(unsigned(op)) + ".json.bin";
        if (FILE* probe = std::fopen(path.c_str(), "rb")) {
            std::fclose(probe);
            present.push_back(op);
        } else if (!is_transfer(uint8_t(op))) {
            missing.push_back(op);
        }
    }
    if (present.empty()) {
        if (!explicit_dir) {
            std::printf("no vectors in %s: skipped\n", dir.c_str());
            return 77;
        }
        std::printf("FAIL: no vectors (NN.json.bin) in %s\n", dir.c_str());
        return 1;
    }
    if (!missing.empty()) {
        std::printf("FAIL: %zu opcode files missing from %s:", missing.size(), dir.c_str());
        for (int op : missing) std::printf(" %02x", op);
        std::printf("\n");
        return 1;
    }

    long total_pass = 0, total_explained = 0, total_unexplained = 0, total_wrong = 0, charge_errors = 0;
    std::printf("opcode  passed  explained  unexplained  not-as-documented\n");
    for (int op : present) {
        const std::string path = dir + "/" + hex2(unsigned(op)) + ".json.bin";
        std::vector<Case> cases;
        std::string error;
        if (!load_file(path, cases, error)) {
            std::printf("FAIL: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        long pass = 0, explained = 0, unexplained = 0, wrong = 0, shown = 0;
        for (const Case& c : cases) {
            if (c.opcode != op) {
                std::printf("FAIL: %s: case %s has opcode %02x\n", path.c_str(), c.name.c_str(), c.opcode);
                return 1;
            }
            const Outcome ours = run(machine, c, Variant{});
            if (ours.charge != expected_charge(c)) {
                ++charge_errors;
                std::printf("  %s: charge %d, the cycle table and its adjustments give %d\n", c.name.c_str(),
                            ours.charge, expected_charge(c));
            }
            int applicable[rule_count], n = 0;
            bool as_documented = true;
            for (int k = 0; k < rule_count; ++k) {
                if (!rules[k].applies(c)) continue;
                applicable[n++] = k;
                ++rules[k].checked;
                const std::string e = rules[k].check(machine, c, ours);
                if (!e.empty()) {
                    ++rules[k].wrong;
                    as_documented = false;
                    if (shown++ < 4) std::printf("  %s: rule %s: %s\n", c.name.c_str(), rules[k].name, e.c_str());
                }
            }
            if (!as_documented) {
                ++wrong;
                continue;
            }
            const int m = mismatches(c, ours);
            if (m == 0) {
                ++pass;
                continue;
            }
            int best = -1;
            for (int subset = 1; subset < (1 << n) && best < 0; ++subset) {
                Variant v;
                for (int k = 0; k < n; ++k)
                    if (subset & (1 << k)) rules[applicable[k]].model(c, v);
                if (mismatches(c, run(machine, c, v)) == 0) best = subset;
            }
            if (best < 0) {
                ++unexplained;
                if (shown++ < 4) describe(c, ours, m);
                continue;
            }
            ++explained;
            for (int k = 0; k < n; ++k)
                if (best & (1 << k)) ++rules[applicable[k]].count;
        }
        std::printf("  %02x    %6ld  %9ld  %11ld  %17ld\n", op, pass, explained, unexplained, wrong);
        total_pass += pass;
        total_explained += explained;
        total_unexplained += unexplained;
        total_wrong += wrong;
    }
    std::printf("total   %6ld  %9ld  %11ld  %17ld   (%zu opcodes)\n", total_pass, total_explained,
                total_unexplained, total_wrong, present.size());
    std::printf("rule                   explained  checked  not-as-documented\n");
    for (auto& rule : rules)
        std::printf("rule %-18s %9ld  %7ld  %17ld  %s\n", rule.name, rule.count, rule.checked, rule.wrong,
                    rule.behaviour);
    std::printf("charge differences from the cycle table and its adjustments: %ld\n", charge_errors);
    const bool ok = total_unexplained == 0 && total_wrong == 0 && charge_errors == 0;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
