// The execution loop's bus: what the instruction set reaches memory and the
// devices through while the loop keeps the registers in locals, and the
// opcodes an idle loop may hold.
#pragma once
#include <cstdint>
#include "cpu/cpu.h"
#include "cpu/idle.h"
#include "cpu/memory.h"
#include "cpu/step.h"
#include "io/io_page.h"
#include "machine/machine.h"
#include "video/vdc.h"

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
    Machine& m;
    int32_t budget;      // the line's budget when the slice began
    uint32_t total;      // total_cycles when the slice began
    int32_t allowed;     // what the slice may charge, less what an early end left unused
    Count count{};       // what is left, the running instruction's charge taken
    Count begin{};       // the count before the running instruction
    uint32_t waits = 0;  // display controller waits charged in the slice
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
        m.cpu.cpu_regs.total_cycles = total + uint32_t(spent_before());
        m.cpu.cpu_regs.cycle_budget = budget - spent_before();
        m.cpu.cpu_regs.access_cycles = spent() - spent_before();
    }
    // The display controller holds the processor one cycle on every access.
    MAROVANE_STEP_INLINE void display_wait(uint16_t address) {
        if ((address & 0x1C00) != 0) return;
        count += 1;
        ++waits;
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
    MAROVANE_STEP_INLINE uint8_t read(uint16_t address) {
        uint8_t* block = m.map.page_table[address >> 13];
        if (block == io_marker_bank) {
            display_wait(address);
            sync_cycles();
            const uint8_t value = ::io_read(m, address);
            take_hold();
            after_io();
            return value;
        }
        return block[address & 0x1FFF];
    }
    // I/O goes through our own io_write, which brings the record up to date
    // first; everything else is the plain write, card ROM rule and all.
    MAROVANE_STEP_INLINE void write(uint16_t address, uint8_t value) {
        uint8_t* block = m.map.page_write_table[address >> 13];
        if (block) [[likely]] {
            block[address & 0x1FFF] = value;
            return;
        }
        if (m.map.page_table[address >> 13] == io_marker_bank) {
            io_write(address, value);
            return;
        }
        // A write to card ROM may select another block of a large card and
        // remap the code's page: the next slice aims its window anew.
        card_rom_write(m, m.map.page_bank[address >> 13], address & 0x1FFF);
        remapped = true;
        end_slice();
    }
    MAROVANE_STEP_INLINE void io_write(uint16_t address, uint8_t value) {
        display_wait(address);
        sync_cycles();
        ::io_write(m, address, value);
        take_hold();
        after_io();
    }
    // ST0, ST1 and ST2, the display controller's own stores: straight to it,
    // their wait in their count.
    MAROVANE_STEP_INLINE void vdc_store(int port, uint8_t value) {
        sync_cycles();
        ::vdc_write(m, port, value);
        take_hold();
        after_io();
    }
    // The controller kept the processor waiting for a VRAM slot: the wait is
    // the instruction's, like the access wait.
    MAROVANE_STEP_INLINE void take_hold() {
        int32_t& hold = m.cpu.cpu_regs.device_hold;
        if (hold == 0) [[likely]] return;
        count += hold;
        waits += uint32_t(hold);
        hold = 0;
    }
    // A block transfer's byte comes `cycles` into the instruction, the
    // waits so far on top.
    MAROVANE_STEP_INLINE void at_cycle(int32_t cycles, uint32_t waits_before) {
        count = begin.then(cycles + int32_t(waits - waits_before));
    }
    // A device may have asked for an interrupt in the middle of the
    // instruction (parking the budget as CLI does), or the timer may have
    // been started (its prescaler restarts when the instruction ends): the
    // slice takes the park over and ends after this instruction.
    MAROVANE_STEP_INLINE void after_io() {
        if (m.cpu.cpu_regs.cycle_budget != budget - spent_before()) [[unlikely]] {
            budget = spent_before() + m.cpu.cpu_regs.cycle_budget;
            end_slice();
        }
        if (m.timer.timer_prescaler_restart) [[unlikely]] end_slice();
    }
    // CLI, SEI, PLP, RTI and BRK: a device asking for an interrupt reads I
    // from the record, so the slice ends after them and the record is
    // brought up to date.
    MAROVANE_STEP_INLINE void i_may_change() { end_slice(); }
    MAROVANE_STEP_INLINE void map(int page, uint8_t bank) {
        m.cpu.cpu_regs.mpr[page] = bank;
        map_page(m, uint8_t(page), bank);
    }
    MAROVANE_STEP_INLINE uint8_t mpr(int page) const { return m.cpu.cpu_regs.mpr[page]; }
    // The budget as it stands is parked and the rest of the line set to 0,
    // and the slice ends after this instruction, as with the single step.
    MAROVANE_STEP_INLINE void release_i(bool old_i, bool new_i) {
        if (m.cpu.cpu_regs.pending_irq != 0 && old_i && !new_i) {
            m.cpu.cpu_regs.irq_recheck = 1;
            m.cpu.cpu_regs.saved_budget = budget - spent_before();
            budget = spent_before();
            end_slice();
        }
    }
    MAROVANE_STEP_INLINE void loop_back(uint16_t head) {
        if (skipped || !m.shortcuts.idle_skip) return;
        const int slot = head & 15;
        IdleMemory& idle = m.idle;
        if (idle.rejected_head[slot] == head && idle.rejected_wait[slot] != 0) {
            --idle.rejected_wait[slot];
            return;
        }
        watch = true;
        watch_head = head;
        end_slice();
    }
    void reject(uint16_t head) {
        IdleMemory& idle = m.idle;
        const int slot = head & 15;
        uint8_t& strikes = idle.rejected_strikes[slot];
        strikes = idle.rejected_head[slot] == head ? uint8_t(strikes < 8 ? strikes + 1 : 8) : 0;
        idle.rejected_head[slot] = head;
        idle.rejected_wait[slot] = (256u << strikes) - 1;
    }
    void accept(uint16_t head) {
        IdleMemory& idle = m.idle;
        const int slot = head & 15;
        if (idle.rejected_head[slot] == head) idle.rejected_strikes[slot] = 0;
    }
    // Zero page and stack, work RAM's first 512 bytes: never through the page
    // table. A bus that watches memory sees them here.
    MAROVANE_STEP_INLINE uint8_t low_ram(unsigned offset) const { return m.memory.work_ram[offset]; }
    MAROVANE_STEP_INLINE void set_low_ram(unsigned offset, uint8_t value) { m.memory.work_ram[offset] = value; }
};

}  // namespace cpu_step
