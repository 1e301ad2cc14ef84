// One frame's input, built the same way by every front end from what it
// sampled: the five pads, the quit key and the frame skip.
#pragma once
#include <cstdint>

#include "machine/machine.h"

constexpr int max_pads = 5;

// pads: pad word layout (I, II, Select, Run, Up, Right, Down, Left, III-VI),
// port 1 first. The devices plugged in and the mice's motion are the
// caller's to add.
FrameInput frame_input(const uint16_t (&pads)[max_pads], bool quit, int frame_skip);
