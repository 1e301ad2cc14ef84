// The band-limited step: what a change of a channel's level looks like once
// nothing above half the output rate is left of it. A change at any time
// between two output frames is spread over the step_taps frames after it,
// from a table of the step at step_phases places between two frames.
#pragma once
#include <cstdint>

constexpr int step_taps = 64;
constexpr int step_phases = 256;
// A tap of 1 << step_shift carries the whole change.
constexpr int step_shift = 20;

struct StepTable {
    // taps[p][j]: the part of a unit change, p / step_phases of a frame
    // before frame i, that frame i + j takes; each row sums to 1 << step_shift.
    int32_t taps[step_phases + 1][step_taps];
};

const StepTable& step_table();
