// Run-ahead: each frame the window shows the picture the game will draw k
// frames from now with the keys held as they are, which takes k frames of
// the game's own lag out of its answer to the keys. The machine itself
// never moves ahead: the frames run on are undone at once.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

constexpr int max_run_ahead = 2;

// After the real frame has run with input and its sound has been taken,
// with state the machine saved after it: runs frames (0 to max_run_ahead)
// frames more with input, never quitting, whose sound nobody hears; calls
// show with the newest picture that the real frame (when presented is true)
// or any of those presented, if any did; and loads state back, the backup
// RAM included, so that what the frames run on wrote goes with them.
// Returns 0, or -1 with the reason in *error when state does not load back
// (the machine then stands where the last frame run on left it).
int run_ahead(const FrameInput& input, int frames, bool presented, const std::vector<uint8_t>& state,
              void (*show)(void* context, const FrameOutput& frame), void* context, std::string* error);
