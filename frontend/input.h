// One frame's input, built the same way by every front end from what it
// sampled: the five pads, the quit key and the frame skip.
#pragma once
#include <cstdint>

#include "machine/machine.h"

constexpr int max_pads = 5;

// pads: pad byte layout (I, II, Select, Run, Up, Right, Down, Left), pad 1 first.
FrameInput frame_input(const uint8_t (&pads)[max_pads], bool quit, int frame_skip);
