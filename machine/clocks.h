// The console's clocks, named once. Everything runs from the 21,477,272.7 Hz
// crystal (315/88 MHz x 6): the processor at a third of it, the display's dot
// clock at a quarter, a third or a half; a line is 1,365 crystal periods.
#pragma once
#include <cstdint>

// The crystal as a fraction: 236,250,000 / 11 Hz.
constexpr uint64_t master_clock_num = 236250000;
constexpr uint64_t master_clock_den = 11;
// The processor: 78,750,000 / 11 Hz, 7,159,090.9 cycles a second.
constexpr uint64_t cpu_clock_num = master_clock_num / 3;
constexpr uint64_t cpu_clock_den = master_clock_den;
constexpr double cpu_clock = double(cpu_clock_num) / double(cpu_clock_den);

constexpr int32_t master_per_line = 1365;
constexpr int32_t cycles_per_line = master_per_line / 3;   // 455
// The colour encoder's control bit 2 chooses a frame of 263 lines; clear,
// 262.
constexpr int32_t short_frame_lines = 262;
constexpr int32_t long_frame_lines = 263;
constexpr int32_t max_frame_cycles = long_frame_lines * cycles_per_line;   // 119,665

constexpr uint32_t timer_period = 1024;

// Cycles to whole periods of a rate (samples, host nanoseconds): the count
// of periods of `rate` Hz within `cycles` processor cycles, truncated.
constexpr uint64_t cycles_to_periods(uint64_t cycles, uint64_t rate) {
    return cycles * rate * cpu_clock_den / cpu_clock_num;
}
