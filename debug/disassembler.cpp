/*
 * Turns the bytes of one processor instruction into text, a length and, for direct jumps and
 * branches, the address it goes to. The first byte picks an entry of table, whose mode settles the
 * length and how the operand is written; opcode_info() gives that entry to callers that need no
 * text. disassemble() works on bytes already fetched, while disassemble_at() reads them from a
 * machine and passes them on. Addresses are shown as labels where the symbols have one for the
 * mapped bank, else in hex.
 */
#include "debug/disassembler.h"

#include <cstdio>

#include "debug/symbols.h"
#include "machine/machine.h"
#include "machine/peek.h"

namespace {

using M = Mode;
// Fills the opcodes that have no instruction. They need an entry because an opcode's value is its
// place in the table: 0x4C is entry 12 of the 0x40 row, and leaving one out would shift all after
// it.
constexpr OpcodeInfo u{"???", M::undefined};

// Row by row, as the opcode map lies: low nibble across.
constexpr OpcodeInfo table[256] = {
    // 0x00
    {"BRK", M::implied}, {"ORA", M::zp_indirect_x}, {"SXY", M::implied}, {"ST0", M::immediate},
    {"TSB", M::zero_page}, {"ORA", M::zero_page}, {"ASL", M::zero_page}, {"RMB0", M::zero_page},
    {"PHP", M::implied}, {"ORA", M::immediate}, {"ASL", M::accumulator}, u,
    {"TSB", M::absolute}, {"ORA", M::absolute}, {"ASL", M::absolute}, {"BBR0", M::zp_relative},
    // 0x10
    {"BPL", M::relative}, {"ORA", M::zp_indirect_y}, {"ORA", M::zp_indirect}, {"ST1", M::immediate},
    {"TRB", M::zero_page}, {"ORA", M::zero_page_x}, {"ASL", M::zero_page_x}, {"RMB1", M::zero_page},
    {"CLC", M::implied}, {"ORA", M::absolute_y}, {"INC", M::accumulator}, u,
    {"TRB", M::absolute}, {"ORA", M::absolute_x}, {"ASL", M::absolute_x}, {"BBR1", M::zp_relative},
    // 0x20
    {"JSR", M::absolute}, {"AND", M::zp_indirect_x}, {"SAX", M::implied}, {"ST2", M::immediate},
    {"BIT", M::zero_page}, {"AND", M::zero_page}, {"ROL", M::zero_page}, {"RMB2", M::zero_page},
    {"PLP", M::implied}, {"AND", M::immediate}, {"ROL", M::accumulator}, u,
    {"BIT", M::absolute}, {"AND", M::absolute}, {"ROL", M::absolute}, {"BBR2", M::zp_relative},
    // 0x30
    {"BMI", M::relative}, {"AND", M::zp_indirect_y}, {"AND", M::zp_indirect}, u,
    {"BIT", M::zero_page_x}, {"AND", M::zero_page_x}, {"ROL", M::zero_page_x}, {"RMB3", M::zero_page},
    {"SEC", M::implied}, {"AND", M::absolute_y}, {"DEC", M::accumulator}, u,
    {"BIT", M::absolute_x}, {"AND", M::absolute_x}, {"ROL", M::absolute_x}, {"BBR3", M::zp_relative},
    // 0x40
    {"RTI", M::implied}, {"EOR", M::zp_indirect_x}, {"SAY", M::implied}, {"TMA", M::immediate},
    {"BSR", M::relative}, {"EOR", M::zero_page}, {"LSR", M::zero_page}, {"RMB4", M::zero_page},
    {"PHA", M::implied}, {"EOR", M::immediate}, {"LSR", M::accumulator}, u,
    {"JMP", M::absolute}, {"EOR", M::absolute}, {"LSR", M::absolute}, {"BBR4", M::zp_relative},
    // 0x50
    {"BVC", M::relative}, {"EOR", M::zp_indirect_y}, {"EOR", M::zp_indirect}, {"TAM", M::immediate},
    {"CSL", M::implied}, {"EOR", M::zero_page_x}, {"LSR", M::zero_page_x}, {"RMB5", M::zero_page},
    {"CLI", M::implied}, {"EOR", M::absolute_y}, {"PHY", M::implied}, u,
    u, {"EOR", M::absolute_x}, {"LSR", M::absolute_x}, {"BBR5", M::zp_relative},
    // 0x60
    {"RTS", M::implied}, {"ADC", M::zp_indirect_x}, {"CLA", M::implied}, u,
    {"STZ", M::zero_page}, {"ADC", M::zero_page}, {"ROR", M::zero_page}, {"RMB6", M::zero_page},
    {"PLA", M::implied}, {"ADC", M::immediate}, {"ROR", M::accumulator}, u,
    {"JMP", M::indirect}, {"ADC", M::absolute}, {"ROR", M::absolute}, {"BBR6", M::zp_relative},
    // 0x70
    {"BVS", M::relative}, {"ADC", M::zp_indirect_y}, {"ADC", M::zp_indirect}, {"TII", M::block},
    {"STZ", M::zero_page_x}, {"ADC", M::zero_page_x}, {"ROR", M::zero_page_x}, {"RMB7", M::zero_page},
    {"SEI", M::implied}, {"ADC", M::absolute_y}, {"PLY", M::implied}, u,
    {"JMP", M::indirect_x}, {"ADC", M::absolute_x}, {"ROR", M::absolute_x}, {"BBR7", M::zp_relative},
    // 0x80
    {"BRA", M::relative}, {"STA", M::zp_indirect_x}, {"CLX", M::implied}, {"TST", M::imm_zp},
    {"STY", M::zero_page}, {"STA", M::zero_page}, {"STX", M::zero_page}, {"SMB0", M::zero_page},
    {"DEY", M::implied}, {"BIT", M::immediate}, {"TXA", M::implied}, u,
    {"STY", M::absolute}, {"STA", M::absolute}, {"STX", M::absolute}, {"BBS0", M::zp_relative},
    // 0x90
    {"BCC", M::relative}, {"STA", M::zp_indirect_y}, {"STA", M::zp_indirect}, {"TST", M::imm_abs},
    {"STY", M::zero_page_x}, {"STA", M::zero_page_x}, {"STX", M::zero_page_y}, {"SMB1", M::zero_page},
    {"TYA", M::implied}, {"STA", M::absolute_y}, {"TXS", M::implied}, u,
    {"STZ", M::absolute}, {"STA", M::absolute_x}, {"STZ", M::absolute_x}, {"BBS1", M::zp_relative},
    // 0xA0
    {"LDY", M::immediate}, {"LDA", M::zp_indirect_x}, {"LDX", M::immediate}, {"TST", M::imm_zp_x},
    {"LDY", M::zero_page}, {"LDA", M::zero_page}, {"LDX", M::zero_page}, {"SMB2", M::zero_page},
    {"TAY", M::implied}, {"LDA", M::immediate}, {"TAX", M::implied}, u,
    {"LDY", M::absolute}, {"LDA", M::absolute}, {"LDX", M::absolute}, {"BBS2", M::zp_relative},
    // 0xB0
    {"BCS", M::relative}, {"LDA", M::zp_indirect_y}, {"LDA", M::zp_indirect}, {"TST", M::imm_abs_x},
    {"LDY", M::zero_page_x}, {"LDA", M::zero_page_x}, {"LDX", M::zero_page_y}, {"SMB3", M::zero_page},
    {"CLV", M::implied}, {"LDA", M::absolute_y}, {"TSX", M::implied}, u,
    {"LDY", M::absolute_x}, {"LDA", M::absolute_x}, {"LDX", M::absolute_y}, {"BBS3", M::zp_relative},
    // 0xC0
    {"CPY", M::immediate}, {"CMP", M::zp_indirect_x}, {"CLY", M::implied}, {"TDD", M::block},
    {"CPY", M::zero_page}, {"CMP", M::zero_page}, {"DEC", M::zero_page}, {"SMB4", M::zero_page},
    {"INY", M::implied}, {"CMP", M::immediate}, {"DEX", M::implied}, u,
    {"CPY", M::absolute}, {"CMP", M::absolute}, {"DEC", M::absolute}, {"BBS4", M::zp_relative},
    // 0xD0
    {"BNE", M::relative}, {"CMP", M::zp_indirect_y}, {"CMP", M::zp_indirect}, {"TIN", M::block},
    {"CSH", M::implied}, {"CMP", M::zero_page_x}, {"DEC", M::zero_page_x}, {"SMB5", M::zero_page},
    {"CLD", M::implied}, {"CMP", M::absolute_y}, {"PHX", M::implied}, u,
    u, {"CMP", M::absolute_x}, {"DEC", M::absolute_x}, {"BBS5", M::zp_relative},
    // 0xE0
    {"CPX", M::immediate}, {"SBC", M::zp_indirect_x}, u, {"TIA", M::block},
    {"CPX", M::zero_page}, {"SBC", M::zero_page}, {"INC", M::zero_page}, {"SMB6", M::zero_page},
    {"INX", M::implied}, {"SBC", M::immediate}, {"NOP", M::implied}, u,
    {"CPX", M::absolute}, {"SBC", M::absolute}, {"INC", M::absolute}, {"BBS6", M::zp_relative},
    // 0xF0
    {"BEQ", M::relative}, {"SBC", M::zp_indirect_y}, {"SBC", M::zp_indirect}, {"TAI", M::block},
    {"SET", M::implied}, {"SBC", M::zero_page_x}, {"INC", M::zero_page_x}, {"SMB7", M::zero_page},
    {"SED", M::implied}, {"SBC", M::absolute_y}, {"PLX", M::implied}, u,
    u, {"SBC", M::absolute_x}, {"INC", M::absolute_x}, {"BBS7", M::zp_relative},
};

// An address as a label when the card has one for the bank it lies in.
std::string name(uint16_t address, int digits, const Symbols* symbols, const Machine* m) {
    if (symbols) {
        // The top three bits choose the mapping register, so 0xE123 is looked up in the bank held
        // by mpr[7], and its label can change when that register does. Without a machine the bank
        // is passed as -1.
        const int bank = m ? m->cpu.cpu_regs.mpr[address >> 13] : -1;
        if (const std::string* s = symbols->name_at(address, bank)) return *s;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, digits == 2 ? "$%02X" : "$%04X", address);
    return buf;
}

std::string hex2(uint8_t v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "$%02X", v);
    return buf;
}

}  // namespace

// A uint8_t cannot index past the 256 entries, and the reference stays valid because the table is
// static.
const OpcodeInfo& opcode_info(uint8_t op) { return table[op]; }

int instruction_length(Mode mode) {
    // The opcode byte is counted too. With no default case, a compiler can warn when a Mode is
    // added without a length.
    switch (mode) {
    case M::implied: case M::accumulator: case M::undefined: return 1;
    case M::immediate: case M::zero_page: case M::zero_page_x: case M::zero_page_y:
    case M::zp_indirect_x: case M::zp_indirect_y: case M::zp_indirect: case M::relative: return 2;
    case M::absolute: case M::absolute_x: case M::absolute_y: case M::indirect: case M::indirect_x:
    case M::zp_relative: case M::imm_zp: case M::imm_zp_x: return 3;
    case M::imm_abs: case M::imm_abs_x: return 4;
    // The opcode and three 16-bit operands: 1 + 3 * 2.
    case M::block: return 7;
    }
    // For a value outside the enum; a length of 1 keeps a caller that advances by it moving.
    return 1;
}

Disassembly disassemble(const uint8_t* b, uint16_t pc, const Symbols* symbols, const Machine* m) {
    // b must hold the whole instruction, up to 7 bytes, and at least 3 in any case, since word
    // reads b[1] and b[2] even for a one-byte opcode.
    const OpcodeInfo& info = table[b[0]];
    // The 0 and false stand unless target() runs; has_target tells a jump to address 0 from no
    // target.
    Disassembly d{instruction_length(info.mode), info.mnemonic, 0, false};
    // Low byte first: 4C 00 E0 gives 0xE000.
    const uint16_t word = uint16_t(b[1] | b[2] << 8);
    // Zero page is the processor's 0x2000 page: its labels lie there.
    auto zp = [&](uint8_t offset) {
        // That page is mapped by mpr[1], so offset 0x10 is looked up as 0x2010 in its bank. With
        // no label the bare offset is shown, $10 and not $2010.
        if (symbols) {
            if (const std::string* s = symbols->name_at(uint16_t(0x2000 + offset), m ? m->cpu.cpu_regs.mpr[1] : -1))
                return *s;
        }
        return hex2(offset);
    };
    auto target = [&](uint16_t to) {
        // Fills d besides returning the text, so it is for operands that control goes to; data
        // addresses use name() and leave has_target false.
        d.target = to;
        d.has_target = true;
        return name(to, 4, symbols, m);
    };
    std::string op;
    switch (info.mode) {
    case M::implied: break;
    case M::accumulator: op = "A"; break;
    case M::immediate: op = "#" + hex2(b[1]); break;
    case M::zero_page: op = zp(b[1]); break;
    case M::zero_page_x: op = zp(b[1]) + ",X"; break;
    case M::zero_page_y: op = zp(b[1]) + ",Y"; break;
    case M::absolute:
        // Of the absolute opcodes only JSR (0x20) and JMP (0x4C) go to their operand; the others
        // access data there.
        op = (b[0] == 0x20 || b[0] == 0x4C) ? target(word) : name(word, 4, symbols, m);
        break;
    case M::absolute_x: op = name(word, 4, symbols, m) + ",X"; break;
    case M::absolute_y: op = name(word, 4, symbols, m) + ",Y"; break;
    // The operand is where the destination is stored, not the destination, so no target is set.
    case M::indirect: op = "(" + name(word, 4, symbols, m) + ")"; break;
    case M::indirect_x: op = "(" + name(word, 4, symbols, m) + ",X)"; break;
    case M::zp_indirect_x: op = "(" + zp(b[1]) + ",X)"; break;
    case M::zp_indirect_y: op = "(" + zp(b[1]) + "),Y"; break;
    case M::zp_indirect: op = "(" + zp(b[1]) + ")"; break;
    // The distance is signed and counts from the next instruction: at 0xE010, 80 FE gives 0xE012 -
    // 2 = 0xE010, a branch to itself. The cast wraps the sum to 16 bits.
    case M::relative: op = target(uint16_t(pc + 2 + int8_t(b[1]))); break;
    // Three bytes long, so it counts from pc + 3: at 0xE020, 0F 10 FA gives 0xE023 - 6 and reads
    // BBR0 $10,$E01D when no label fits.
    case M::zp_relative: op = zp(b[1]) + "," + target(uint16_t(pc + 3 + int8_t(b[2]))); break;
    case M::imm_zp: op = "#" + hex2(b[1]) + "," + zp(b[2]); break;
    case M::imm_zp_x: op = "#" + hex2(b[1]) + "," + zp(b[2]) + ",X"; break;
    // The immediate comes first, so the address is in b[2] and b[3] and word does not fit here.
    case M::imm_abs: op = "#" + hex2(b[1]) + "," + name(uint16_t(b[2] | b[3] << 8), 4, symbols, m); break;
    case M::imm_abs_x: op = "#" + hex2(b[1]) + "," + name(uint16_t(b[2] | b[3] << 8), 4, symbols, m) + ",X"; break;
    case M::block:
        // Source, destination and length. The length gets no symbols, or a count equal to a
        // labelled address would show as that label. Without labels 73 00 40 00 22 00 01 reads TII
        // $4000,$2200,$0100.
        op = name(word, 4, symbols, m) + "," + name(uint16_t(b[3] | b[4] << 8), 4, symbols, m) + "," +
             name(uint16_t(b[5] | b[6] << 8), 4, nullptr, nullptr);
        break;
    case M::undefined: op = hex2(b[0]) + " (undefined)"; break;
    }
    // An implied instruction leaves op empty and gets no trailing space.
    if (!op.empty()) d.text += " " + op;
    return d;
}

Disassembly disassemble_at(const Machine& m, uint16_t pc, const Symbols* symbols) {
    // Room for the longest instruction, the block transfer. The length is not known before the
    // opcode is read, so all seven are fetched.
    uint8_t bytes[7];
    // The cast wraps the address: at pc 0xFFFF the second byte comes from 0x0000.
    for (int i = 0; i < 7; ++i) bytes[i] = peek(m, uint16_t(pc + i));
    return disassemble(bytes, pc, symbols, &m);
}
