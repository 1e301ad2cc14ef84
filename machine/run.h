// One run of one card, and the reset of the whole machine.
#pragma once
#include <cstdint>
#include "cpu/cpu.h"

extern int32_t cpu_clock;          // 7,160,000
extern int32_t lines_per_frame;    // 263
extern int32_t cycles_per_line;    // 453
extern uint32_t timer_period;      // 1,024

int run_cartridge(const char* card_path, const char* backup_path);
void reset_machine(CpuRegs& regs);
