// Run-ahead: each frame the window shows the picture the game will draw k
// frames from now with the keys held as they are, which takes k frames of
// the game's own lag out of its answer to the keys. The machine itself
// never moves ahead: a second machine, a copy of it, runs the frames on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

constexpr int max_run_ahead = 2;

// After the real frame of `from` has run with input and its sound has been
// taken: makes `ahead` a copy of it and runs frames (0 to max_run_ahead)
// frames more there with input, never quitting, whose sound nobody hears;
// calls show with the newest picture that the real frame (when presented is
// true) or any of those presented, if any did.
void run_ahead(const Machine& from, Machine& ahead, const FrameInput& input, int frames, bool presented,
               void (*show)(void* context, const FrameOutput& frame), void* context);
