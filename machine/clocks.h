// The console's clocks, named once: the processor's cycles a second, the
// lines of a frame and the cycles of a line, the timer's step.
#pragma once
#include <cstdint>

constexpr int32_t cpu_clock = 7160000;
constexpr int32_t lines_per_frame = 263;
constexpr int32_t frame_rate = 60;
// Truncated: 453.74 gives 453.
constexpr int32_t cycles_per_line = cpu_clock / (lines_per_frame * frame_rate);
// A frame's cycles, on the line clock.
constexpr uint32_t frame_cycles = uint32_t(lines_per_frame * cycles_per_line);
constexpr uint32_t timer_period = 1024;
