// The processor's instructions as text, the way its assemblers write them,
// with the card's labels where an operand names an address.
#pragma once
#include <cstdint>
#include <string>

struct Machine;
class Symbols;

// How an instruction's operand bytes read.
enum class Mode : uint8_t {
    implied,      // NOP
    accumulator,  // ASL A
    immediate,    // LDA #$12
    zero_page,    // LDA $12
    zero_page_x,  // LDA $12,X
    zero_page_y,  // LDX $12,Y
    absolute,     // LDA $1234
    absolute_x,   // LDA $1234,X
    absolute_y,   // LDA $1234,Y
    indirect,     // JMP ($1234)
    indirect_x,   // JMP ($1234,X)
    zp_indirect_x,  // LDA ($12,X)
    zp_indirect_y,  // LDA ($12),Y
    zp_indirect,    // LDA ($12)
    relative,       // BNE $E010
    zp_relative,    // BBR0 $12,$E010
    imm_zp,         // TST #$01,$12
    imm_zp_x,       // TST #$01,$12,X
    imm_abs,        // TST #$01,$1234
    imm_abs_x,      // TST #$01,$1234,X
    block,          // TII $2000,$2100,$0010
    undefined,      // no instruction: one byte that does nothing but take its time
};

struct OpcodeInfo {
    const char* mnemonic;
    Mode mode;
};
const OpcodeInfo& opcode_info(uint8_t op);
// Bytes an instruction of this mode takes, the opcode included.
int instruction_length(Mode mode);

struct Disassembly {
    int length;         // bytes, 1 to 7
    std::string text;   // "LDA ($20),Y", "BNE loop"
    uint16_t target;    // the address a branch or jump names, when has_target
    bool has_target;
};

// The instruction of these bytes at pc (up to 7 of them, the opcode first);
// labels from `symbols` when given, for the bank each address shows.
Disassembly disassemble(const uint8_t* bytes, uint16_t pc, const Symbols* symbols = nullptr,
                        const Machine* m = nullptr);
// The instruction at pc as the processor sees memory now.
Disassembly disassemble_at(const Machine& m, uint16_t pc, const Symbols* symbols = nullptr);
