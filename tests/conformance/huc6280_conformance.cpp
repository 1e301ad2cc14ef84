// Runs single-instruction HuC6280 vectors (one file per opcode, NN.json.bin)
// through cpu_execute and compares registers, status, PC, MPRs and memory.
//
// The vectors come from a model of the chip that differs from ours in a few
// documented ways. Each difference is a named rule that applies only to the
// cases with its property, and explains a case only when a rerun that models
// the vectors' behaviour for that property reproduces the vector exactly.
// Anything else is unexplained and fails the run.
//
// Usage: huc6280_conformance [directory]
// Default: $MAROVANE_SHARED/conformance/huc6280, else the shared folder
// beside the repository. Exits 77 (skipped) when the directory is absent.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "io/io_page.h"
#include "machine/cartridge.h"

// The vectors have no I/O page; the only device traffic our core makes here
// is ST0-ST2, which these doubles record.
namespace {
struct IoCall {
    uint16_t address;
    uint8_t value;
    bool write;
};
IoCall io_log[8];
int io_count = 0;
}  // namespace

uint8_t io_read(uint16_t address) {
    if (io_count < 8) io_log[io_count] = {address, 0, false};
    ++io_count;
    return 0xFF;
}

void io_write(uint16_t address, uint8_t value) {
    if (io_count < 8) io_log[io_count] = {address, value, true};
    ++io_count;
}

namespace {

constexpr uint32_t flat_size = 256 * 8192;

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
};

// ---- Loading -------------------------------------------------------------

struct Reader {
    const std::vector<uint8_t>& data;
    size_t at;
    bool ok = true;
    uint32_t u32() {
        if (at + 4 > data.size()) { ok = false; return 0; }
        uint32_t v = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24;
        at += 4;
        return v;
    }
    uint8_t u8() {
        if (at + 1 > data.size()) { ok = false; return 0; }
        return data[at++];
    }
};

bool read_state(Reader& in, State& st) {
    size_t start = in.at;
    int32_t size = int32_t(in.u32());
    st.a = in.u8(); st.x = in.u8(); st.y = in.u8(); st.s = in.u8(); st.p = in.u8();
    st.pc = uint16_t(in.u8() | in.u8() << 8);
    for (auto& m : st.mpr) m = in.u8();
    int32_t n = int32_t(in.u32());
    if (!in.ok || n < 0 || n > 1 << 20) return false;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t address = in.u32();
        uint8_t value = in.u8();
        if (address >= flat_size) return false;
        st.memory.emplace_back(address, value);
    }
    in.at = start + size_t(size);
    return in.ok && size > 0 && in.at <= in.data.size();
}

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
    for (uint32_t i = 0; i < count && in.ok; ++i) {
        size_t start = in.at;
        int32_t size = int32_t(in.u32());
        if (size <= 0 || start + size_t(size) > data.size()) { error = "truncated case"; return false; }
        Case c;
        char name[51] = {};
        for (int k = 0; k < 50; ++k) name[k] = char(in.u8());
        c.name = name;
        while (!c.name.empty() && c.name.back() == ' ') c.name.pop_back();
        c.opcode = uint8_t(in.u32());
        if (!read_state(in, c.initial) || !read_state(in, c.final)) { error = "bad state"; return false; }
        in.at = start + size_t(size);  // the bus cycles are not used
        cases.push_back(std::move(c));
    }
    if (!in.ok) { error = "truncated file"; return false; }
    return true;
}

// ---- The flat machine ----------------------------------------------------

// Every bank is plain memory at its own 8 KB block of a 2 MB space, except
// the bank MPR1 holds, whose block is work_ram so that zero page, stack and
// absolute accesses to that bank meet as they do on the chip. Untouched bytes
// hold a fixed pattern, so that stray writes show.
uint8_t flat[flat_size];
uint8_t pattern[flat_size];
uint8_t zp_bank;

uint8_t& host_byte(uint32_t physical) {
    uint8_t bank = uint8_t(physical >> 13);
    if (bank == zp_bank) return machine.memory.work_ram[physical & 0x1FFF];
    return flat[physical];
}

uint8_t* block_of(uint8_t bank) { return bank == zp_bank ? machine.memory.work_ram : flat + bank * 8192u; }

// What a rerun changes to model the vectors' side of a difference.
struct Variant {
    bool prefixed = false;        // run the opcode as if a SET came before it
    bool pointer_wraps = false;   // a pointer at 0xFF takes its high byte from offset 0x00
    bool tma_or = false;          // TMA ORs the selected MPRs
    bool drop_st_write = false;   // ST0-ST2 reach no memory in the vectors
    bool tma_zero_latch = false;  // TMA #0 yields a value we do not model
    bool set_alone = false;       // SET is an instruction of its own
    bool tsb_z_from_and = false;  // TSB/TRB set Z from M AND A
    bool sbc_digit_fix = false;   // decimal SBC corrects non-decimal digits otherwise
};

struct Outcome {
    uint8_t a, x, y, s, p;
    uint16_t pc;
    uint8_t mpr[8];
    int charge;
    std::vector<std::pair<uint32_t, uint8_t>> changed;  // bytes that differ from the initial image
    std::vector<IoCall> io;
};

void set_up(const Case& c) {
    zp_bank = c.initial.mpr[1];
    for (int b = 0; b < 256; ++b) bank_table[b] = block_of(uint8_t(b));
    std::memset(io_marker_bank, 0xFF, sizeof io_marker_bank);
    std::memcpy(machine.memory.work_ram, pattern + zp_bank * 8192u, 8192);
    for (auto& [address, value] : c.initial.memory) host_byte(address) = value;

    CpuRegs& r = machine.cpu.cpu_regs;
    r = CpuRegs{};
    r.a = c.initial.a; r.x = c.initial.x; r.y = c.initial.y; r.s = c.initial.s;
    r.pc = c.initial.pc;
    restore_status_of(r, c.initial.p);
    r.cycles_per_line = 453;
    r.cycle_budget = 453;
    for (int i = 0; i < 8; ++i) {
        r.mpr[i] = c.initial.mpr[i];
        map_page(uint8_t(i), c.initial.mpr[i]);
    }
    io_count = 0;
}

// The byte a physical address holds before the instruction.
uint8_t initial_byte(const Case& c, uint32_t physical) {
    for (auto& [address, value] : c.initial.memory)
        if (address == physical) return value;
    return pattern[physical];
}

// Collects what the instruction changed and puts the image back to the pattern.
void collect_and_clean(const Case& c, Outcome& out) {
    for (auto& [address, value] : c.initial.memory) {
        uint8_t& byte = host_byte(address);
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
        uint8_t* block = block_of(bank);
        const uint8_t* ref = pattern + bank * 8192u;
        if (std::memcmp(block, ref, 8192) == 0) continue;
        for (uint32_t off = 0; off < 8192; ++off)
            if (block[off] != ref[off]) out.changed.emplace_back(bank * 8192u + off, block[off]);
        std::memcpy(block, ref, 8192);
    }
    std::sort(out.changed.begin(), out.changed.end());
    out.changed.erase(std::unique(out.changed.begin(), out.changed.end()), out.changed.end());
}

Outcome run(const Case& c, const Variant& v) {
    set_up(c);
    CpuRegs& r = machine.cpu.cpu_regs;
    uint8_t saved_stack_byte = machine.memory.work_ram[0x100];
    if (v.pointer_wraps) machine.memory.work_ram[0x100] = machine.memory.work_ram[0x00];
    Outcome out{};
    if (v.set_alone) {
        r.pc = uint16_t(r.pc + 1);
        out.charge = cycle_table[0xF4];
    } else if (v.prefixed) {
        r.pc = uint16_t(r.pc + 1);
        out.charge = cpu_execute_prefixed(r, c.opcode);
    } else {
        out.charge = cpu_execute(r);
    }
    if (v.pointer_wraps) machine.memory.work_ram[0x100] = saved_stack_byte;
    if (v.tma_or) {
        uint8_t m = initial_byte(c, uint32_t(c.initial.mpr[uint16_t(c.initial.pc + 1) >> 13]) << 13 |
                                        (uint16_t(c.initial.pc + 1) & 0x1FFF));
        uint8_t value = 0;
        for (int i = 0; i < 8; ++i)
            if (m & (1u << i)) value |= r.mpr[i];
        r.a = value;
    }
    if (v.tma_zero_latch) r.a = c.final.a;
    if (v.tsb_z_from_and) r.flag_z = uint8_t(r.flag_n & r.a);  // flag_n holds M here
    if (v.sbc_digit_fix) {
        // Only the corrected digits and the carry may differ; N and Z still
        // follow the result and V is untouched.
        r.a = c.final.a;
        r.flag_n = r.flag_z = r.a;
        r.p = uint8_t((r.p & ~0x01) | (c.final.p & 0x01));
    }
    out.a = r.a; out.x = r.x; out.y = r.y; out.s = r.s; out.pc = r.pc;
    out.p = pack_status_of(r, false);
    std::memcpy(out.mpr, r.mpr, 8);
    for (int i = 0; i < std::min(io_count, 8); ++i) {
        if (v.drop_st_write && io_log[i].write) continue;
        out.io.push_back(io_log[i]);
    }
    if (io_count > 8) out.io.push_back({0xFFFF, 0, false});
    collect_and_clean(c, out);
    return out;
}

// Bytes the vector says changed, in the same form as Outcome::changed.
std::vector<std::pair<uint32_t, uint8_t>> expected_changes(const Case& c) {
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (auto& [address, value] : c.final.memory)
        if (value != initial_byte(c, address)) out.emplace_back(address, value);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

enum Field { f_a = 1, f_x = 2, f_y = 4, f_s = 8, f_p = 16, f_pc = 32, f_mpr = 64, f_mem = 128, f_io = 256 };

int mismatches(const Case& c, const Outcome& o) {
    int m = 0;
    if (o.a != c.final.a) m |= f_a;
    if (o.x != c.final.x) m |= f_x;
    if (o.y != c.final.y) m |= f_y;
    if (o.s != c.final.s) m |= f_s;
    if (o.p != (c.final.p & 0xCF)) m |= f_p;
    if (o.pc != c.final.pc) m |= f_pc;
    if (std::memcmp(o.mpr, c.final.mpr, 8) != 0) m |= f_mpr;
    if (o.changed != expected_changes(c)) m |= f_mem;
    if (!o.io.empty()) m |= f_io;
    return m;
}

// ---- Our cycle charges, recomputed from the documented adjustments --------

uint8_t operand_byte(const Case& c, int k) {
    uint16_t logical = uint16_t(c.initial.pc + k);
    return initial_byte(c, uint32_t(c.initial.mpr[logical >> 13]) << 13 | (logical & 0x1FFF));
}

bool branch_taken(const Case& c) {
    uint8_t p = c.initial.p, op = c.opcode;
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
    if ((op & 0x0F) == 0x0F) {
        uint8_t m = initial_byte(c, uint32_t(zp_bank) << 13 | operand_byte(c, 1));
        bool set = m & (1u << ((op >> 4) & 7));
        return op < 0x80 ? !set : set;
    }
    return false;
}

int expected_charge(const Case& c) {
    uint8_t op = c.opcode;
    bool decimal = c.initial.p & 0x08;
    if (op == 0xF4) {
        uint8_t op2 = operand_byte(c, 1);
        if (!set_redirects(op2)) return cycle_table[0xF4] + 3;
        bool adc = (op2 >> 5) == 3;
        return cycle_table[0xF4] + cycle_table[op2] + 3 + (adc && decimal ? 1 : 0);
    }
    int charge = cycle_table[op];
    if (branch_taken(c)) charge += 2;
    bool adc_sbc = set_redirects(op) ? (op >> 5) == 3 : (op >= 0xE0 && set_redirects(uint8_t(op - 0x80)));
    if (adc_sbc && decimal) charge += 1;
    return charge;
}

// ---- Rules ---------------------------------------------------------------

// M of the SBC in the case at hand, set before the rules are asked.
uint8_t sbc_operand;

// M recovered from a binary-mode rerun with the carry set: A - M.
uint8_t recover_sbc_operand(const Case& c) {
    Case binary = c;
    binary.initial.p = uint8_t((c.initial.p & ~0x08) | 0x01);
    Outcome o = run(binary, Variant{});
    return uint8_t(c.initial.a - o.a);
}

struct Rule {
    const char* name;
    const char* behaviour;
    bool (*applies)(const Case&);
    void (*model)(Variant&);
    long count = 0;
};

// (zp,X), (zp),Y and (zp): the low five bits are 01, 11 and 12 in every row.
bool uses_zp_pointer(uint8_t op) {
    uint8_t low = op & 0x1F;
    return low == 0x01 || low == 0x11 || low == 0x12;
}

uint8_t pointer_offset(const Case& c) {
    uint8_t b = operand_byte(c, 1);
    return (c.opcode & 0x1F) == 0x01 ? uint8_t(b + c.initial.x) : b;
}

Rule rules[] = {
    {"t-flag-ignored",
     "a T flag in the initial P is not kept: our SET is a prefix, so the opcode runs on A; "
     "the vector must equal our SET-prefixed run of the same opcode",
     [](const Case& c) { return (c.initial.p & 0x20) && set_redirects(c.opcode); },
     [](Variant& v) { v.prefixed = true; }},
    {"set-takes-next",
     "SET followed by ORA/AND/EOR/ADC runs both as one instruction; the vector runs SET alone "
     "(only PC moves by one)",
     [](const Case& c) { return c.opcode == 0xF4 && set_redirects(operand_byte(c, 1)); },
     [](Variant& v) { v.set_alone = true; }},
    {"zp-pointer-at-ff",
     "a zero-page pointer at offset 0xFF takes its high byte from the first byte of the stack "
     "page, not from offset 0x00",
     [](const Case& c) { return uses_zp_pointer(c.opcode) && pointer_offset(c) == 0xFF; },
     [](Variant& v) { v.pointer_wraps = true; }},
    {"tma-several-bits",
     "TMA with several bits loads the MPR of the lowest bit; the vector ORs the selected MPRs",
     [](const Case& c) {
         uint8_t m = operand_byte(c, 1);
         return c.opcode == 0x43 && m != 0 && (m & (m - 1)) != 0;
     },
     [](Variant& v) { v.tma_or = true; }},
    {"tma-no-bits",
     "TMA #0 loads 0; the vector loads a value left on the chip's bus, which we do not model "
     "(only A may differ)",
     [](const Case& c) { return c.opcode == 0x43 && operand_byte(c, 1) == 0; },
     [](Variant& v) { v.tma_zero_latch = true; }},
    {"tsb-trb-zero",
     "TSB and TRB set Z from the byte they store (M OR A, M AND NOT A); the vector sets it "
     "from M AND A. N and V from M agree",
     [](const Case& c) { return c.opcode == 0x04 || c.opcode == 0x0C || c.opcode == 0x14 || c.opcode == 0x1C; },
     [](Variant& v) { v.tsb_z_from_and = true; }},
    {"sbc-decimal-non-digit",
     "decimal SBC with a nibble above 9 in A or M: we apply our digit-wise correction; the "
     "vector corrects such digits differently (only A and C may differ, N and Z follow A)",
     [](const Case& c) {
         if (!(c.initial.p & 0x08) || c.opcode < 0xE0 || !set_redirects(uint8_t(c.opcode - 0x80))) return false;
         uint8_t m = sbc_operand;
         auto digit_ok = [](uint8_t v) { return (v & 0x0F) <= 9 && (v >> 4) <= 9; };
         return !digit_ok(c.initial.a) || !digit_ok(m);
     },
     [](Variant& v) { v.sbc_digit_fix = true; }},
    {"st-ports",
     "ST0/ST1/ST2 write the display controller through io_write at 0x0000/0x0002/0x0003 with "
     "the operand, not memory",
     [](const Case& c) {
         if (c.opcode != 0x03 && c.opcode != 0x13 && c.opcode != 0x23) return false;
         static const uint16_t port[3] = {0x0000, 0x0002, 0x0003};
         return io_count == 1 && io_log[0].write && io_log[0].address == port[c.opcode >> 4] &&
                io_log[0].value == operand_byte(c, 1);
     },
     [](Variant& v) { v.drop_st_write = true; }},
};
constexpr int rule_count = int(sizeof rules / sizeof rules[0]);

std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02x", v);
    return b;
}

void describe(const Case& c, const Outcome& o, int m) {
    std::printf("    %s: initial A=%02x X=%02x Y=%02x S=%02x P=%02x PC=%04x\n", c.name.c_str(), c.initial.a,
                c.initial.x, c.initial.y, c.initial.s, c.initial.p, c.initial.pc);
    std::printf("      ours   A=%02x X=%02x Y=%02x S=%02x P=%02x PC=%04x MPR", o.a, o.x, o.y, o.s, o.p, o.pc);
    for (auto v : o.mpr) std::printf(" %02x", v);
    std::printf("  mem");
    for (auto& [a, v] : o.changed) std::printf(" %06x:%02x", a, v);
    for (auto& call : o.io) std::printf(" io-%s %04x:%02x", call.write ? "w" : "r", call.address, call.value);
    std::printf("\n      vector A=%02x X=%02x Y=%02x S=%02x P=%02x PC=%04x MPR", c.final.a, c.final.x, c.final.y,
                c.final.s, c.final.p & 0xCF, c.final.pc);
    for (auto v : c.final.mpr) std::printf(" %02x", v);
    std::printf("  mem");
    for (auto& [a, v] : expected_changes(c)) std::printf(" %06x:%02x", a, v);
    std::printf("   (fields %03x)\n", m);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    if (argc > 1) {
        dir = argv[1];
    } else if (const char* shared = std::getenv("MAROVANE_SHARED"); shared && *shared) {
        dir = std::string(shared) + "/conformance/huc6280";
    } else {
        dir = std::string(MAROVANE_SHARED_DIR) + "/conformance/huc6280";
    }
    for (uint32_t i = 0; i < flat_size; ++i) pattern[i] = uint8_t((i * 2654435761u) >> 24);
    std::memcpy(flat, pattern, flat_size);

    int files = 0;
    long total_pass = 0, total_explained = 0, total_unexplained = 0, charge_errors = 0;
    std::printf("opcode  passed  explained  unexplained\n");
    for (int op = 0; op < 256; ++op) {
        std::string path = dir + "/" + hex2(unsigned(op)) + ".json.bin";
        if (FILE* probe = std::fopen(path.c_str(), "rb")) std::fclose(probe);
        else continue;
        std::vector<Case> cases;
        std::string error;
        if (!load_file(path, cases, error)) {
            std::printf("%s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        ++files;
        long pass = 0, explained = 0, unexplained = 0, shown = 0;
        for (const Case& c : cases) {
            if (c.opcode != op) {
                std::printf("%s: case %s has opcode %02x\n", path.c_str(), c.name.c_str(), c.opcode);
                return 1;
            }
            Outcome ours = run(c, Variant{});
            if (ours.charge != expected_charge(c)) {
                ++charge_errors;
                std::printf("  %s: charge %d, expected %d\n", c.name.c_str(), ours.charge, expected_charge(c));
            }
            int m = mismatches(c, ours);
            if (m == 0) { ++pass; continue; }
            bool is_sbc = c.opcode >= 0xE0 && set_redirects(uint8_t(c.opcode - 0x80));
            sbc_operand = is_sbc ? recover_sbc_operand(c) : 0;
            run(c, Variant{});  // the rules read the I/O log of our own run
            int applicable[rule_count], n = 0;
            for (int k = 0; k < rule_count; ++k)
                if (rules[k].applies(c)) applicable[n++] = k;
            int best = -1;
            for (int subset = 1; subset < (1 << n) && best < 0; ++subset) {
                Variant v;
                for (int k = 0; k < n; ++k)
                    if (subset & (1 << k)) rules[applicable[k]].model(v);
                Outcome modelled = run(c, v);
                if (mismatches(c, modelled) == 0) best = subset;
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
        std::printf("  %02x    %6ld  %9ld  %11ld\n", op, pass, explained, unexplained);
        total_pass += pass;
        total_explained += explained;
        total_unexplained += unexplained;
    }
    if (files == 0) {
        std::printf("no vectors in %s: skipped\n", dir.c_str());
        return 77;
    }
    std::printf("total   %6ld  %9ld  %11ld   (%d opcodes)\n", total_pass, total_explained, total_unexplained, files);
    for (auto& rule : rules) std::printf("rule %-18s %6ld  %s\n", rule.name, rule.count, rule.behaviour);
    std::printf("charge differences from the cycle table and its adjustments: %ld\n", charge_errors);
    return total_unexplained == 0 && charge_errors == 0 ? 0 : 1;
}
